#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/btree_map.h>

#include "core/event.h"
#include "core/stats.h"

// Runs callbacks on the thread that polls it: immediate events, scheduled and cyclic
// events, and deferred events that run at the end of the poll. Any thread may submit;
// each submitting thread appends to the queue of its slot (thread id modulo the slot
// count) under that queue's own spin lock, so threads rarely contend. One thread polls
// (and shuts down); a callback that throws is logged and the next one runs.
class EventDispatcher
{
public:
    struct Options
    {
        int statsKind = 2;                // statistics kind of "PollDispatcher"
        bool runMainThreadAtOnce = false; // add* from the main thread runs the callback at once
        size_t slots = 0;                 // 0: as many as the worker pool has threads
    };

    EventDispatcher();
    explicit EventDispatcher(Options options);
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // Opens the submit queues again after a shutdown; the queues exist from construction.
    void init();
    // Runs what is queued, then drops scheduled and deferred events and refuses all
    // later submissions: they return events that never run.
    void shutdown();
    void poll();
    // Both on the polling thread, between polls. Whether anything waits to run: events,
    // deferred and final deferred events and timers (cancelled ones not dropped yet included),
    // in the submit queues or in the lists a poll took them into. Other threads may submit at
    // any moment.
    bool hasPending() const;
    // Drops whatever waits without running it, and whatever the dropped callbacks' destructors
    // submit in turn: events read as cancelled, timers are released as by shutdown. The queues
    // stay open.
    void dropPending();

    EventPtr addEvent(Event::Callback callback) { return addEventEx("Event", std::move(callback)); }
    EventPtr addEventEx(std::string_view name, Event::Callback callback);
    ScheduledEventPtr scheduleEvent(Event::Callback callback, int delay)
    {
        return scheduleEventEx("ScheduledEvent", std::move(callback), delay);
    }
    ScheduledEventPtr scheduleEventEx(std::string_view name, Event::Callback callback, int delay);
    ScheduledEventPtr cycleEvent(Event::Callback callback, int delay)
    {
        return cycleEventEx("CycleEvent", std::move(callback), delay);
    }
    ScheduledEventPtr cycleEventEx(std::string_view name, Event::Callback callback, int delay);
    // scheduleEvent and scheduleEventEx for callers that keep no event: the timer runs and is
    // timed the same way, but no event object is made, so nothing can cancel or query it.
    void scheduleCallback(Event::Callback callback, int delay)
    {
        scheduleCallbackEx("ScheduledEvent", std::move(callback), delay);
    }
    void scheduleCallbackEx(std::string_view name, Event::Callback callback, int delay);
    void deferEvent(Event::Callback callback) { deferEventEx("DeferEvent", std::move(callback)); }
    void deferEventEx(std::string_view name, Event::Callback callback);
    // Defers a callback behind every round of deferred events: it runs in this poll once the
    // deferred events have nothing more to run (after the last round of a relayout, say), and
    // what it defers in turn still runs in the same poll.
    void deferFinalEvent(Event::Callback callback) { deferFinalEventEx("DeferFinalEvent", std::move(callback)); }
    void deferFinalEventEx(std::string_view name, Event::Callback callback);

    bool isDisabled() const { return m_disabled.load(std::memory_order_acquire); }
    size_t slotCount() const { return m_slotCount; }
    // Timers the schedule holds, cancelled ones not dropped yet included; those still in the
    // submit queues (until the next poll) are not counted.
    size_t scheduledCount() const { return m_fineCount + m_coarseCount + m_scheduled.size(); }

private:
    friend class ScheduledEvent;
    struct ThreadQueue;
    // One pending scheduled callback, small and moved by value. A timer submitted without an
    // event object carries its callback and name here; one with an object points to it, and
    // the object holds the callback and keeps itself alive through m_heldByDispatcher.
    struct Timer
    {
        Timer(int64_t fireTime, ScheduledEvent* event) : fireTime(fireTime), m_owner(reinterpret_cast<uintptr_t>(event))
        { }
        Timer(int64_t fireTime, Event::Callback callback, const std::string* name)
            : fireTime(fireTime), callback(std::move(callback)), m_owner(reinterpret_cast<uintptr_t>(name) | 1)
        { }
        ScheduledEvent* event() const { return m_owner & 1 ? nullptr : reinterpret_cast<ScheduledEvent*>(m_owner); }
        // The interned name of a timer without an event.
        const std::string& name() const { return *reinterpret_cast<const std::string*>(m_owner & ~uintptr_t{1}); }

        int64_t fireTime; // g_clock milliseconds
        Event::Callback callback;

    private:
        // The event, or the name with the low bit set: 48 bytes a timer, not 56.
        uintptr_t m_owner;
    };
    struct DeferredEvent
    {
        const std::string* name; // interned
        Event::Callback callback;
    };

    ThreadQueue& ownQueue() const;
    ScheduledEventPtr schedule(std::string_view name, Event::Callback callback, int delay, int maxCycles);
    // Appends to the caller's queue; false when the queue is closed.
    bool submitTimer(Timer&& timer);
    static void releaseTimers(std::vector<Timer>& timers);
    // Lets go of a timer's event, if it has one, which is never to run; true when it had one.
    static bool dropEvent(Timer& timer);
    // An event submitted here was cancelled while the dispatcher held it (polling thread).
    void countCancelled() { ++m_cancelled; }
    // Drops the cancelled events from the schedule once they outnumber the live timers: each
    // pass costs about as much as the cancellations since the last one, and cancelled events
    // never hold more than the live ones do (or a small floor), whatever their delays.
    void dropCancelledWhenMost();
    // Moves what the queues hold into the current lists; closing marks each queue so
    // that later submissions take the disabled path.
    void merge(bool close = false);
    void executeEvents();
    bool hasCurrentEvents() const;
    void insertScheduled(std::vector<Timer>& timers);
    void clearScheduled();
    void executeScheduled();
    // Runs the events of the tree whose fire time is at most `last`, in order, and erases them.
    void runTreeUpTo(int64_t last, int64_t& clock);
    void runBucket(int64_t fireTime, int64_t& clock);
    void runScheduled(Timer& timer, int64_t& clock);
    // Moves the blocks the base has come near from the coarse buckets to the fine ones.
    void cascade();
    // Starts the wheels again at `now` when they hold nothing, taking the tree's events that
    // fall within their reach.
    void rebase(int64_t now);
    // Moves the tree's events of [first, end) to the end of their buckets, in order.
    void takeFromTree(int64_t first, int64_t end);
    void appendFine(Timer&& timer);
    // The first millisecond of [from, end) whose fine bucket holds events, else end; the
    // range lies within the fine buckets' reach.
    int64_t nextFineTime(int64_t from, int64_t end) const;
    // Appends the named list of every queue to the current deferred events.
    void takeDeferred(std::vector<DeferredEvent> ThreadQueue::*list);
    void deferTo(std::vector<DeferredEvent> ThreadQueue::*list, std::string_view name, Event::Callback callback);
    void executeDeferred();

    std::atomic<bool> m_disabled{false};
    Options m_options;
    size_t m_slotCount;
    std::unique_ptr<ThreadQueue[]> m_queues;
    // The events taken from each slot's queue by the last merge.
    std::vector<std::vector<EventPtr>> m_currentEvents;
    std::vector<DeferredEvent> m_currentDeferred;
    // Scheduled events in fire-time order (the full 64-bit time), equal times in submit order.
    // Every event sits in one bucket, appended in submit order, and is never searched for:
    // those of the base's block and the next one in a fine bucket per millisecond; those of
    // the COARSE_SLOTS blocks after them in a coarse bucket per block, which moves to the fine
    // buckets as the base comes within a block of it, before anything newer can land there.
    // A B-tree keeps the rest: events beyond the coarse buckets' reach (hours away), which it
    // hands to their coarse bucket as that block comes within reach, and events already due
    // when they arrive (before the base), which run first.
    static constexpr int BLOCK_BITS = 12;
    static constexpr int64_t BLOCK = int64_t{1} << BLOCK_BITS;           // ms per block
    static constexpr size_t FINE_SLOTS = 2 * static_cast<size_t>(BLOCK); // two blocks
    static constexpr size_t COARSE_SLOTS = 256;                          // about 17 minutes
    static int64_t blockOf(int64_t fireTime) { return fireTime >> BLOCK_BITS; }
    std::vector<std::vector<Timer>> m_fine; // empty until the first event arrives
    std::vector<std::vector<Timer>> m_coarse;
    int64_t m_wheelBase = 0;  // the millisecond whose bucket runs next
    int64_t m_coarseFrom = 0; // the first block of the coarse buckets: the base's block + 2
    size_t m_fineCount = 0;
    size_t m_coarseCount = 0;
    // One bit per fine bucket that holds events: polls step over empty milliseconds by words.
    std::array<uint64_t, FINE_SLOTS / 64> m_fineBits{};
    absl::btree_multimap<int64_t, Timer> m_scheduled;
    // Events cancelled while held here, not yet run or dropped.
    size_t m_cancelled = 0;
    // Empty lists swapped with a queue's under its lock, then drained outside it.
    std::vector<Timer> m_spareScheduled;
    std::vector<DeferredEvent> m_spareDeferred;
    std::vector<Timer> m_requeued;
    Stats::Batch m_batch;
};

// The program's dispatchers are never destroyed: whatever is still queued when the process ends is
// left alone, not released into the static teardown.
extern EventDispatcher& g_dispatcher;
extern EventDispatcher& g_drawDispatcher;
extern EventDispatcher& g_windowDispatcher;
