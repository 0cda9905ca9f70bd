#include "core/eventdispatcher.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <exception>
#include <mutex>
#include <thread>

#include "core/blockpool.h"
#include "core/clock.h"
#include "core/eventsrun.h"
#include "core/logger.h"
#include "core/spinlock.h"
#include "core/stats.h"
#include "core/stdext/neverdestroyed.h"

namespace {

// Never destroyed: what is still queued when the process exits holds arbitrary objects, whose
// destructors would reach globals the static teardown has already destroyed. The program's stop
// shuts the dispatchers down before it.
stdext::NeverDestroyed<EventDispatcher> s_dispatcher(EventDispatcher::Options{.statsKind = 1});
stdext::NeverDestroyed<EventDispatcher> s_drawDispatcher(EventDispatcher::Options{.statsKind = 2});
stdext::NeverDestroyed<EventDispatcher> s_windowDispatcher(EventDispatcher::Options{.statsKind = 2,
                                                                                    .runMainThreadAtOnce = true});

} // namespace

constinit EventDispatcher& g_dispatcher = s_dispatcher.get();
constinit EventDispatcher& g_drawDispatcher = s_drawDispatcher.get();
constinit EventDispatcher& g_windowDispatcher = s_windowDispatcher.get();

namespace {

constexpr int EVENT_STATS_KIND = 3;
// The room a submit list takes at its first submission, so that bursts append without growing
// it. Only the slots of threads that submit take it: most of the slots of a dispatcher (one per
// worker thread, and three dispatchers) never see a submission.
constexpr size_t RESERVED_EVENTS = 2000;
// Rounds of deferred events one poll runs at most (see executeDeferred); the cut is logged once.
constexpr int MAX_DEFERRED_ROUNDS = 1000;
std::atomic<bool> g_deferredCycleLogged{false};

template<typename T> void reserveOnFirstUse(std::vector<T>& list)
{
    if (list.capacity() == 0)
        list.reserve(RESERVED_EVENTS);
}

int64_t eventNanos() { return stdext::stopwatchNanos(); }

// One slot per thread that may submit in bulk: the worker pool's threads, the main thread
// and the logic task, and the odd I/O thread besides.
size_t defaultSlotCount()
{
    const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    return static_cast<size_t>(std::clamp(hardware + 2, 4, 34));
}

// A failing callback is reported and the dispatcher goes on with the next one.
thread_local uint64_t t_eventsRun = 0;

template<typename F> void runGuarded(std::string_view name, F&& run)
{
    ++t_eventsRun;
    try {
        run();
    } catch (const std::exception& e) {
        g_logger.error("event '{}' failed: {}", name, e.what());
    } catch (...) {
        g_logger.error("event '{}' failed with an unknown exception", name);
    }
}

} // namespace

uint64_t eventsRunOnThisThread() { return t_eventsRun; }

// Each queue fills its own cache lines; the lock sits on a line of its own after the
// lists, so the poller reading one queue's lock does not steal another queue's lists.
struct alignas(64) EventDispatcher::ThreadQueue
{
    std::vector<EventPtr> events;
    std::vector<DeferredEvent> deferred;
    std::vector<DeferredEvent> finalDeferred; // run once deferred holds nothing more
    std::vector<Timer> scheduled;
    bool closed = false;
    alignas(64) SpinLock lock;
};

EventDispatcher::EventDispatcher() : EventDispatcher(Options{}) { }

EventDispatcher::EventDispatcher(Options options)
    : m_options(options), m_slotCount(options.slots ? options.slots : defaultSlotCount()),
      m_queues(std::make_unique<ThreadQueue[]>(m_slotCount))
{
    m_currentEvents.resize(m_slotCount);
}

EventDispatcher::~EventDispatcher()
{
    clearScheduled();
    for (size_t i = 0; i < m_slotCount; ++i)
        releaseTimers(m_queues[i].scheduled);
}

void EventDispatcher::init()
{
    for (size_t i = 0; i < m_slotCount; ++i) {
        std::lock_guard lock(m_queues[i].lock);
        m_queues[i].closed = false;
    }
    m_disabled.store(false, std::memory_order_release);
}

void EventDispatcher::shutdown()
{
    if (isDisabled())
        return;
    do {
        executeEvents();
        merge();
    } while (hasCurrentEvents());

    // Close every queue while taking what it holds: an event appended before its queue
    // closed runs now, one submitted later gets the disabled path. None is lost.
    merge(true);
    executeEvents();

    clearScheduled();
    m_currentDeferred.clear();
    for (size_t i = 0; i < m_slotCount; ++i) {
        ThreadQueue& queue = m_queues[i];
        std::vector<Timer> scheduled;
        {
            std::lock_guard lock(queue.lock);
            queue.events.clear();
            queue.deferred.clear();
            queue.finalDeferred.clear();
            scheduled.swap(queue.scheduled);
        }
        // Outside the lock: what the callbacks held may submit to this queue as it goes.
        releaseTimers(scheduled);
    }
    m_cancelled = 0;
    m_disabled.store(true, std::memory_order_release);
    g_stats.addTimings(EVENT_STATS_KIND, m_batch);
}

bool EventDispatcher::hasPending() const
{
    if (hasCurrentEvents() || !m_currentDeferred.empty() || scheduledCount() > 0 || !m_requeued.empty())
        return true;
    for (size_t i = 0; i < m_slotCount; ++i) {
        ThreadQueue& queue = m_queues[i];
        std::lock_guard lock(queue.lock);
        if (!queue.events.empty() || !queue.deferred.empty() || !queue.finalDeferred.empty() ||
            !queue.scheduled.empty())
            return true;
    }
    return false;
}

void EventDispatcher::dropPending()
{
    const auto takeAll = [](auto& into, auto& from) {
        into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
        from.clear();
    };
    // What a dropped callback releases may submit again: rounds until a round finds nothing.
    while (hasPending()) {
        clearScheduled();
        std::vector<EventPtr> events;
        std::vector<DeferredEvent> deferred;
        for (auto& current : m_currentEvents)
            takeAll(events, current);
        takeAll(deferred, m_currentDeferred);
        for (size_t i = 0; i < m_slotCount; ++i) {
            ThreadQueue& queue = m_queues[i];
            std::vector<Timer> scheduled;
            {
                std::lock_guard lock(queue.lock);
                takeAll(events, queue.events);
                takeAll(deferred, queue.deferred);
                takeAll(deferred, queue.finalDeferred);
                scheduled.swap(queue.scheduled);
            }
            // Outside the lock, as the lists below: the callbacks' destructors may submit here.
            releaseTimers(scheduled);
        }
        // Whoever keeps an event sees it cancelled, and its callback goes now.
        for (const EventPtr& event : events)
            event->cancel();
    }
}

EventDispatcher::ThreadQueue& EventDispatcher::ownQueue() const
{
    return m_queues[static_cast<uint16_t>(stdext::currentThreadId()) % m_slotCount];
}

EventPtr EventDispatcher::addEventEx(std::string_view name, Event::Callback callback)
{
    if (isDisabled())
        return stdext::makePooledShared<Event>("Event", nullptr);
    if (m_options.runMainThreadAtOnce && stdext::currentThreadId() == g_mainThreadId) {
        if (callback)
            runGuarded(name, callback);
        return stdext::makePooledShared<Event>("Event", nullptr);
    }

    auto event = stdext::makePooledShared<Event>(name, std::move(callback));
    ThreadQueue& queue = ownQueue();
    {
        std::lock_guard lock(queue.lock);
        if (!queue.closed) {
            reserveOnFirstUse(queue.events);
            queue.events.push_back(event);
            return event;
        }
    }
    return stdext::makePooledShared<Event>("Event", nullptr);
}

bool EventDispatcher::submitTimer(Timer&& timer)
{
    ThreadQueue& queue = ownQueue();
    std::lock_guard lock(queue.lock);
    if (queue.closed)
        return false;
    reserveOnFirstUse(queue.scheduled);
    queue.scheduled.push_back(std::move(timer));
    return true;
}

void EventDispatcher::releaseTimers(std::vector<Timer>& timers)
{
    // Taken out first: a callback let go here may run destructors that submit again.
    std::vector<Timer> taken;
    taken.swap(timers);
    for (Timer& timer : taken)
        dropEvent(timer);
}

bool EventDispatcher::dropEvent(Timer& timer)
{
    ScheduledEvent* event = timer.event();
    if (!event)
        return false;
    // Never to run: the callback goes now. Its holder is often the very object it captures (a
    // creature and its pending step), a pair that would otherwise keep each other alive once the
    // dispatcher lets go. Released first, so that the cancel is not counted as one to drop.
    const ScheduledEventPtr held = std::move(event->m_heldByDispatcher);
    event->cancel();
    return true;
}

ScheduledEventPtr EventDispatcher::schedule(std::string_view name, Event::Callback callback, int delay, int maxCycles)
{
    if (isDisabled())
        return stdext::makePooledShared<ScheduledEvent>(name, nullptr, delay, maxCycles);

    auto event = stdext::makePooledShared<ScheduledEvent>(name, std::move(callback), delay, maxCycles);
    event->m_dispatcher = this;
    // Held by itself before the queue can hand it to the poller; released again if refused.
    event->m_heldByDispatcher = event;
    if (submitTimer(Timer(event->fireTime(), event.get())))
        return event;
    event->m_heldByDispatcher.reset();
    return stdext::makePooledShared<ScheduledEvent>(name, nullptr, delay, maxCycles);
}

void EventDispatcher::scheduleCallbackEx(std::string_view name, Event::Callback callback, int delay)
{
    if (isDisabled())
        return;
    submitTimer(Timer(g_clock.millis() + delay, std::move(callback), Event::internName(name)));
}

ScheduledEventPtr EventDispatcher::scheduleEventEx(std::string_view name, Event::Callback callback, int delay)
{
    return schedule(name, std::move(callback), delay, 1);
}

ScheduledEventPtr EventDispatcher::cycleEventEx(std::string_view name, Event::Callback callback, int delay)
{
    return schedule(name, std::move(callback), delay, 0);
}

void EventDispatcher::deferEventEx(std::string_view name, Event::Callback callback)
{
    deferTo(&ThreadQueue::deferred, name, std::move(callback));
}

void EventDispatcher::deferFinalEventEx(std::string_view name, Event::Callback callback)
{
    deferTo(&ThreadQueue::finalDeferred, name, std::move(callback));
}

void EventDispatcher::deferTo(std::vector<DeferredEvent> ThreadQueue::*list, std::string_view name,
                              Event::Callback callback)
{
    if (isDisabled())
        return;
    DeferredEvent event{Event::internName(name), std::move(callback)};
    ThreadQueue& queue = ownQueue();
    std::lock_guard lock(queue.lock);
    if (!queue.closed)
        (queue.*list).push_back(std::move(event));
}

void EventDispatcher::poll()
{
    Stats::ScopedTimer timer(m_options.statsKind, "PollDispatcher");
    merge();
    dropCancelledWhenMost();
    executeEvents();
    executeScheduled();
    executeDeferred();
    g_stats.addTimings(EVENT_STATS_KIND, m_batch);
}

template<typename T> static void appendTaken(std::vector<T>& current, std::vector<T>& taken)
{
    if (current.empty()) {
        current.swap(taken);
    } else {
        current.insert(current.end(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
        taken.clear();
    }
}

void EventDispatcher::merge(bool close)
{
    // Each queue's lists are swapped with the poller's empty ones under its lock, so a
    // submitting thread never waits for more than a few pointer moves, and the emptied
    // lists keep their capacity for the next round.
    for (size_t i = 0; i < m_slotCount; ++i) {
        ThreadQueue& queue = m_queues[i];
        {
            std::lock_guard lock(queue.lock);
            if (close)
                queue.closed = true;
            if (!queue.events.empty())
                queue.events.swap(m_currentEvents[i]);
            if (!queue.scheduled.empty())
                queue.scheduled.swap(m_spareScheduled);
        }
        insertScheduled(m_spareScheduled);
    }
}

void EventDispatcher::clearScheduled()
{
    for (auto& bucket : m_fine)
        releaseTimers(bucket);
    for (auto& bucket : m_coarse)
        releaseTimers(bucket);
    m_fineBits.fill(0);
    m_fineCount = 0;
    m_coarseCount = 0;
    for (auto& [fireTime, timer] : m_scheduled)
        dropEvent(timer);
    m_scheduled.clear();
    releaseTimers(m_spareScheduled);
    releaseTimers(m_requeued);
    m_cancelled = 0;
}

void EventDispatcher::dropCancelledWhenMost()
{
    // The floor keeps the passes over the buckets rare while few timers are pending.
    constexpr size_t MIN_CANCELLED = 256;
    if (m_cancelled < MIN_CANCELLED || m_cancelled * 2 <= scheduledCount())
        return;
    // Runs after a merge: every event counted sits in a bucket or the tree. Removal keeps the
    // order of the rest, which is their submit order within a bucket.
    const auto cancelled = [](Timer& timer) {
        const ScheduledEvent* event = timer.event();
        return event && event->isCanceled() && dropEvent(timer);
    };
    for (size_t word = 0; word < m_fineBits.size(); ++word) {
        for (uint64_t bits = m_fineBits[word]; bits; bits &= bits - 1) {
            const size_t slot = word * 64 + static_cast<size_t>(std::countr_zero(bits));
            std::vector<Timer>& bucket = m_fine[slot];
            m_fineCount -= std::erase_if(bucket, cancelled);
            if (bucket.empty())
                m_fineBits[word] &= ~(uint64_t{1} << (slot % 64));
        }
    }
    for (std::vector<Timer>& bucket : m_coarse)
        m_coarseCount -= std::erase_if(bucket, cancelled);
    absl::erase_if(m_scheduled, [&cancelled](auto& entry) { return cancelled(entry.second); });
    m_cancelled = 0;
}

void EventDispatcher::insertScheduled(std::vector<Timer>& timers)
{
    if (timers.empty())
        return;
    if (m_fine.empty()) {
        m_fine.resize(FINE_SLOTS);
        m_coarse.resize(COARSE_SLOTS);
        m_wheelBase = g_clock.millis();
        m_coarseFrom = blockOf(m_wheelBase) + 2;
    }
    for (Timer& timer : timers) {
        const int64_t fireTime = timer.fireTime;
        const int64_t block = blockOf(fireTime);
        if (fireTime >= m_wheelBase && block < m_coarseFrom) {
            appendFine(std::move(timer));
        } else if (fireTime >= m_wheelBase && block - m_coarseFrom < static_cast<int64_t>(COARSE_SLOTS)) {
            m_coarse[static_cast<uint64_t>(block) % COARSE_SLOTS].push_back(std::move(timer));
            ++m_coarseCount;
        } else {
            // A multimap inserts after every equal key, so equal fire times keep submit order.
            m_scheduled.emplace(fireTime, std::move(timer));
        }
    }
    timers.clear();
}

void EventDispatcher::appendFine(Timer&& timer)
{
    const auto slot = static_cast<uint64_t>(timer.fireTime) % FINE_SLOTS;
    m_fine[slot].push_back(std::move(timer));
    m_fineBits[slot / 64] |= uint64_t{1} << (slot % 64);
    ++m_fineCount;
}

int64_t EventDispatcher::nextFineTime(int64_t from, int64_t end) const
{
    for (int64_t t = from; t < end;) {
        const auto slot = static_cast<uint64_t>(t) % FINE_SLOTS;
        // The bits of this slot and the slots after it in its word.
        const uint64_t bits = m_fineBits[slot / 64] >> (slot % 64);
        if (bits)
            return std::min(end, t + std::countr_zero(bits));
        t += static_cast<int64_t>(64 - slot % 64);
    }
    return end;
}

void EventDispatcher::takeFromTree(int64_t first, int64_t end)
{
    if (m_scheduled.empty() || m_scheduled.rbegin()->first < first)
        return;
    const auto from = m_scheduled.lower_bound(first);
    auto to = from;
    for (; to != m_scheduled.end() && to->first < end; ++to) {
        const int64_t block = blockOf(to->first);
        if (block < m_coarseFrom) {
            appendFine(std::move(to->second));
        } else {
            m_coarse[static_cast<uint64_t>(block) % COARSE_SLOTS].push_back(std::move(to->second));
            ++m_coarseCount;
        }
    }
    m_scheduled.erase(from, to);
}

void EventDispatcher::cascade()
{
    while (blockOf(m_wheelBase) + 2 > m_coarseFrom) {
        auto& bucket = m_coarse[static_cast<uint64_t>(m_coarseFrom) % COARSE_SLOTS];
        m_coarseCount -= bucket.size();
        for (Timer& timer : bucket)
            appendFine(std::move(timer));
        bucket.clear();
        ++m_coarseFrom;
        // The block that comes within the coarse buckets' reach takes the tree's events first.
        const int64_t entering = m_coarseFrom + static_cast<int64_t>(COARSE_SLOTS) - 1;
        takeFromTree(entering * BLOCK, (entering + 1) * BLOCK);
    }
}

void EventDispatcher::rebase(int64_t now)
{
    m_wheelBase = now;
    m_coarseFrom = blockOf(now) + 2;
    takeFromTree(now, (m_coarseFrom + static_cast<int64_t>(COARSE_SLOTS)) * BLOCK);
}

bool EventDispatcher::hasCurrentEvents() const
{
    for (const auto& events : m_currentEvents) {
        if (!events.empty())
            return true;
    }
    return false;
}

void EventDispatcher::executeEvents()
{
    // Everything taken by the merge runs, slot by slot; what these callbacks submit waits
    // in the queues for the next merge.
    int64_t last = eventNanos();
    for (auto& events : m_currentEvents) {
        const size_t count = events.size();
        for (size_t i = 0; i < count; ++i) {
            // Events were made on other cores: fetch the next ones while this one runs.
            if (i + 4 < count) {
                const char* ahead = reinterpret_cast<const char*>(events[i + 4].get());
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + 64);
            }
            EventPtr event = std::move(events[i]);
            runGuarded(event->getName(), [&] { event->execute(); });
            const int64_t now = eventNanos();
            m_batch.add(event->getName(), (now - last) / 1000);
            last = now;
        }
        events.clear();
    }
}

void EventDispatcher::runScheduled(Timer& timer, int64_t& clock)
{
    ScheduledEvent* raw = timer.event();
    if (!raw) {
        // Runs once; what the callback holds is freed as soon as it has run.
        if (timer.callback) {
            runGuarded(timer.name(), timer.callback);
            timer.callback = nullptr;
        }
        const int64_t end = eventNanos();
        m_batch.add(timer.name(), (end - clock) / 1000);
        clock = end;
        return;
    }
    ScheduledEventPtr event = std::move(raw->m_heldByDispatcher);
    if (event->isCanceled() && m_cancelled > 0)
        --m_cancelled;
    runGuarded(event->getName(), [&] { event->execute(); });
    const int64_t end = eventNanos();
    m_batch.add(event->getName(), (end - clock) / 1000);
    clock = end;
    if (event->nextCycle()) {
        event->m_heldByDispatcher = event;
        timer.fireTime = event->fireTime();
        m_requeued.push_back(std::move(timer));
    }
}

void EventDispatcher::runTreeUpTo(int64_t last, int64_t& clock)
{
    auto it = m_scheduled.begin();
    for (; it != m_scheduled.end() && it->first <= last; ++it)
        runScheduled(it->second, clock);
    m_scheduled.erase(m_scheduled.begin(), it);
}

void EventDispatcher::runBucket(int64_t fireTime, int64_t& clock)
{
    const auto slot = static_cast<uint64_t>(fireTime) % FINE_SLOTS;
    auto& bucket = m_fine[slot];
    if (bucket.empty())
        return;
    // Run in place: only merges add to buckets, never the callbacks that run here. The
    // bucket keeps its capacity for the next time round the wheel.
    for (Timer& timer : bucket)
        runScheduled(timer, clock);
    m_fineCount -= bucket.size();
    bucket.clear();
    m_fineBits[slot / 64] &= ~(uint64_t{1} << (slot % 64));
}

void EventDispatcher::executeScheduled()
{
    const int64_t now = g_clock.millis();
    int64_t clock = eventNanos();
    if (m_fine.empty()) {
        runTreeUpTo(now, clock);
    } else {
        // Events that arrived already due (before the wheel's first millisecond) come first.
        if (!m_scheduled.empty() && m_scheduled.begin()->first < m_wheelBase)
            runTreeUpTo(std::min(now, m_wheelBase - 1), clock);
        while (m_wheelBase <= now) {
            if (m_fineCount == 0 && m_coarseCount == 0) {
                // Nothing within reach: jump to now, taking the tree's due events on the way.
                runTreeUpTo(now, clock);
                rebase(now);
                break;
            }
            // Step over the empty milliseconds, up to the next coarse bucket's coming down.
            const int64_t next = nextFineTime(m_wheelBase, std::min(now, (m_coarseFrom - 1) * BLOCK));
            if (next > m_wheelBase) {
                m_wheelBase = next;
                cascade();
            }
            runBucket(m_wheelBase, clock);
            if (m_wheelBase == now)
                break;
            ++m_wheelBase;
            cascade();
        }
    }

    // Cycles come back through the polling thread's own queue, so they re-enter the
    // schedule after what was scheduled before them with the same fire time.
    if (!m_requeued.empty()) {
        ThreadQueue& queue = ownQueue();
        std::unique_lock lock(queue.lock);
        if (queue.closed) {
            lock.unlock();
            releaseTimers(m_requeued);
            return;
        }
        queue.scheduled.insert(queue.scheduled.end(), std::make_move_iterator(m_requeued.begin()),
                               std::make_move_iterator(m_requeued.end()));
    }
    m_requeued.clear();
}

void EventDispatcher::takeDeferred(std::vector<DeferredEvent> ThreadQueue::*list)
{
    for (size_t i = 0; i < m_slotCount; ++i) {
        ThreadQueue& queue = m_queues[i];
        {
            std::lock_guard lock(queue.lock);
            if (!(queue.*list).empty())
                (queue.*list).swap(m_spareDeferred);
        }
        appendTaken(m_currentDeferred, m_spareDeferred);
    }
}

void EventDispatcher::executeDeferred()
{
    // Deferred events submitted while these run, from any thread, still run in this poll; a
    // cycle of events that keep deferring more (two layouts undoing each other) is cut after
    // many rounds, and its rest runs in the next poll, so the loop still turns.
    for (int round = 1;; ++round) {
        int64_t last = eventNanos();
        for (DeferredEvent& event : m_currentDeferred) {
            if (event.callback)
                runGuarded(*event.name, event.callback);
            const int64_t now = eventNanos();
            m_batch.add(*event.name, (now - last) / 1000);
            last = now;
        }
        m_currentDeferred.clear();

        takeDeferred(&ThreadQueue::deferred);
        // The final events run once a round leaves nothing else to run.
        if (m_currentDeferred.empty())
            takeDeferred(&ThreadQueue::finalDeferred);
        if (m_currentDeferred.empty())
            return;
        if (round == MAX_DEFERRED_ROUNDS) {
            if (!g_deferredCycleLogged.exchange(true, std::memory_order_relaxed)) {
                g_logger.warning("deferred events kept deferring more for {} rounds; the rest runs in the next poll",
                                 MAX_DEFERRED_ROUNDS);
            }
            return;
        }
    }
}
