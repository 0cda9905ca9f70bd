/*
 * Exercises EventDispatcher against a frozen global clock. Each test submits callbacks through one
 * or more of its entry points: immediate, deferred, final deferred, timed one-shot, timed cycle
 * and callback-only timers. It then moves the clock with setMillis, calls poll, and compares what
 * ran, and in what order, against an expected list. SetUp freezes g_clock at 1000 ms, so every
 * fire time is the submit millisecond plus the delay, and nothing runs until a poll comes at or
 * after that time. Other tests cover shutdown, init, dropPending and hasPending, cancellation,
 * release of captured state, exception logging, per-name stats and g_windowDispatcher's
 * main-thread shortcut.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stats.h"
#include "support/logcheck.h"
#include "support/logexpect.h"

namespace {

// Freezes the clock for each test so time moves only through setMillis, and gives each test a
// fresh dispatcher plus a record of callback names in the order they ran.
class Dispatcher : public testing::Test
{
protected:
    // Freezing comes before setMillis(1000), so 1000 stays the clock value until a test moves it;
    // every delay in these tests counts from there.
    void SetUp() override
    {
        g_clock.freeze(true);
        setMillis(1000);
    }
    // Unfreezes so other suites see a live clock again.
    void TearDown() override { g_clock.freeze(false); }

    // g_clock takes microseconds, so milliseconds are scaled by 1000; values lower than the
    // current one are allowed and used to step the clock back.
    static void setMillis(int64_t millis) { g_clock.setMicros(millis * 1000); }

    // The fixture dispatcher is built with statsKind 2, the kind whose report a later test reads
    // for PollDispatcher; dispatchers built locally pass only slots = 2.
    EventDispatcher dispatcher{{.statsKind = 2, .slots = 3}};
    // Names pushed by callbacks as they run; comparing it to a list checks both which ran and
    // their order.
    std::vector<std::string> ran;
};

// Delays 0, 10, 20 and 30 are submitted out of order. At 1000 only f0 is due; at 1009 none of the
// 10 ms group is due. At 1010, a10, d10 and g10 run in submit order, and the jump to 2000 runs
// b20, then c30 before e30 as submitted.
TEST_F(Dispatcher, ScheduledEventsFireInTimeOrderAndEqualTimesInSubmitOrder)
{
    const std::vector<std::pair<std::string, int>> submitted = {{"c30", 30}, {"a10", 10}, {"b20", 20}, {"d10", 10},
                                                                {"e30", 30}, {"f0", 0},   {"g10", 10}};
    for (const auto& [name, delay] : submitted)
        dispatcher.scheduleEvent([this, name] { ran.push_back(name); }, delay);

    // A zero delay is due in the very poll that follows its submit at the same millisecond.
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"f0"}));
    setMillis(1009);
    dispatcher.poll();
    EXPECT_EQ(ran.size(), 1u) << "nothing is due before its fire time";
    setMillis(1010);
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"f0", "a10", "d10", "g10"}));
    setMillis(2000);
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"f0", "a10", "d10", "g10", "b20", "c30", "e30"}));
}

// Four events share fire time 1100 though submitted at different clock values: 1000+100, 1050+50,
// 1050+50 from another thread, and 1099+1. They must run in submit order, and 'later' at 1150 must
// run after them all.
TEST_F(Dispatcher, EqualFireTimesKeepSubmitOrderAcrossPollsAndThreads)
{
    // Fire time 1100 for all: earlier ones already sit in the ordered set when later ones arrive.
    dispatcher.scheduleEvent([this] { ran.push_back("first"); }, 100);
    dispatcher.scheduleEvent([this] { ran.push_back("later"); }, 150);
    // Polling between submits makes each later timer arrive after the earlier ones were already
    // taken in.
    dispatcher.poll();
    setMillis(1050);
    dispatcher.scheduleEvent([this] { ran.push_back("second"); }, 50);
    dispatcher.poll();
    // Submitted from a separate thread and joined before the next poll, so its order against
    // 'second' is fixed.
    std::thread([this] { dispatcher.scheduleEvent([this] { ran.push_back("third"); }, 50); }).join();
    dispatcher.poll();
    setMillis(1099);
    // With no poll between this submit and the jump to 2000, 'fourth' is taken in by the same poll
    // that runs it.
    dispatcher.scheduleEvent([this] { ran.push_back("fourth"); }, 1);
    setMillis(2000);
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third", "fourth", "later"}));
}

// Fire times near and far, in the past and after a jump of the clock, run in one order.
TEST_F(Dispatcher, FarAndPastFireTimesKeepTheOrder)
{
    // Fire times are 11000 for far and far2, 1005 for near, 980 for past, 5095 for edge, 5096 for
    // beyond and 1000 for now; edge and beyond straddle a delay of 4096.
    const std::vector<std::pair<std::string, int>> submitted = {
        {"far", 10000}, {"near", 5}, {"past", -20}, {"far2", 10000}, {"edge", 4095}, {"beyond", 4096}, {"now", 0}};
    for (const auto& [name, delay] : submitted)
        dispatcher.scheduleEvent([this, name] { ran.push_back(name); }, delay);
    dispatcher.poll();
    // Both past (980) and now (1000) are due at once, in fire-time order.
    EXPECT_EQ(ran, (std::vector<std::string>{"past", "now"}));
    setMillis(1005);
    dispatcher.poll();
    // far3 shares the fire time of far and far2 and follows them; late is long overdue.
    setMillis(7000);
    // far3 fires at 7000+4000 = 11000, equal to far and far2. late fires at 2000, so this poll
    // runs it ahead of edge (5095) and beyond (5096); near already ran at 1005.
    dispatcher.scheduleEvent([this] { ran.push_back("far3"); }, 4000);
    dispatcher.scheduleEvent([this] { ran.push_back("late"); }, -5000);
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"past", "now", "near", "late", "edge", "beyond"}));
    // At 1,000,000 ms the three 11000 timers run, far3 last because it was submitted last.
    setMillis(1'000'000);
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"past", "now", "near", "late", "edge", "beyond", "far", "far2", "far3"}));
    // The clock may be set back: what was scheduled since waits for its own time.
    setMillis(500);
    dispatcher.scheduleEvent([this] { ran.push_back("back"); }, 10);
    dispatcher.poll();
    EXPECT_EQ(ran.size(), 9u);
    setMillis(510);
    dispatcher.poll();
    EXPECT_EQ(ran.back(), "back");
}

// Timers scheduled without an event object share one order and one timing with event objects.
TEST_F(Dispatcher, CallbacksWithoutEventsShareTheScheduleOfEvents)
{
    // Stats are global, so they are cleared to count only this test's runs.
    g_stats.clearAll();
    const std::vector<std::pair<std::string, int>> submitted = {
        {"far", 10000}, {"a10", 10}, {"past", -20}, {"b10", 10}, {"c10", 10}, {"now", 0}, {"far2", 10000}};
    for (size_t i = 0; i < submitted.size(); ++i) {
        const auto& [name, delay] = submitted[i];
        auto run = [this, name = name] { ran.push_back(name); };
        // Odd indexes go through the event-object path as 'object' and even ones through the
        // callback-only path as 'plain', giving 4 plain (indexes 0, 2, 4, 6) and 3 object.
        if (i % 2)
            dispatcher.scheduleEventEx("object", run, delay);
        else
            dispatcher.scheduleCallbackEx("plain", run, delay);
    }
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"past", "now"}));
    setMillis(1010);
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"past", "now", "a10", "b10", "c10"}));
    setMillis(20000);
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"past", "now", "a10", "b10", "c10", "far", "far2"}));
    // The kind 3 report holds a line per callback name that starts with the name and its run
    // count, expected here as 4 for plain and 3 for object.
    const std::string report = g_stats.get(3, 100, false);
    EXPECT_NE(report.find("\nplain|4|"), std::string::npos) << report;
    EXPECT_NE(report.find("\nobject|3|"), std::string::npos) << report;
}

// Pending timers, queued or already in the schedule, hold their callbacks (and event objects
// themselves) only until the dispatcher drops them.
TEST_F(Dispatcher, PendingTimersReleaseWhatTheyHoldOnShutdownAndDestruction)
{
    // One pass ends in destruction of the dispatcher alone, the other in shutdown followed by
    // destruction.
    for (const bool shutdown : {false, true}) {
        // Every callback captures held, so watch expires only when every pending copy of a
        // callback is gone.
        auto held = std::make_shared<int>(0);
        const std::weak_ptr<int> watch = held;
        std::weak_ptr<ScheduledEvent> scheduled, queued;
        {
            EventDispatcher local{{.slots = 2}};
            local.scheduleCallback([held] {}, 100);
            // scheduled keeps a weak view of the event object so its release can be checked
            // alongside the captures.
            scheduled = local.scheduleEvent([held] {}, 100);
            // Minutes and hours away: held by the schedule's later reaches.
            local.scheduleCallback([held] {}, 10 * 60 * 1000);
            local.scheduleCallback([held] {}, 5 * 3600 * 1000);
            // Takes the four timers submitted so far out of the submit queue; the two submitted
            // after it stay queued.
            local.poll();
            local.scheduleCallback([held] {}, 50);
            queued = local.scheduleEvent([held] {}, 50);
            // Drops the test's own reference, so from here only the dispatcher keeps held alive.
            held.reset();
            EXPECT_FALSE(watch.expired());
            EXPECT_FALSE(scheduled.expired());
            if (shutdown) {
                // Shutdown alone must release every capture before the dispatcher is destroyed. A
                // callback submitted after shutdown never runs, which the empty ran at the end
                // checks.
                local.shutdown();
                local.scheduleCallback([this] { ran.push_back("after shutdown"); }, 0);
                local.poll();
                EXPECT_TRUE(watch.expired());
            }
        }
        // Once the scope ends, destruction has dropped whatever shutdown did not, in both passes.
        EXPECT_TRUE(watch.expired());
        EXPECT_TRUE(scheduled.expired());
        EXPECT_TRUE(queued.expired());
    }
    EXPECT_TRUE(ran.empty());
}

// Timers of every reach (this millisecond, seconds, minutes, hours, and already due),
// submitted while the clock moves in frames, strides, leaps and steps back, run when due in
// the order of their fire times, equal times in submit order; cancelled ones never run.
TEST_F(Dispatcher, TimersOfEveryReachRunInOrderAsTheClockMoves)
{
    // One expected timer in the test's model: its fire time, the id its callback pushes, and the
    // event object for even ids so cancellation can be modelled.
    struct Pending
    {
        int64_t fireTime;
        int id;
        ScheduledEventPtr event;
    };
    std::vector<Pending> pending;
    std::vector<int> expected, got;
    // A fixed seed and a linear congruential step make every run submit, cancel and move the clock
    // the same way; the low 8 bits are dropped before the modulo.
    uint32_t seed = 7;
    const auto random = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int64_t>((seed >> 8) % n);
    };
    // Delays on the edges of the schedule's reaches, and spread within them.
    const int64_t block = 4096;
    // Delays just below, at and just above multiples of block (1, 2, 256 and 258 of them), one
    // hour, and two negative delays that are due at once.
    const std::vector<int64_t> edges = {
        0,           1,           block - 1,       block,     block + 1, 2 * block, 2 * block + 1, 256 * block - 1,
        256 * block, 258 * block, 258 * block + 1, 3'600'000, -1,        -5000};
    int64_t now = 1000;
    int nextId = 0;
    // Records each submit in the model with fire time now + delay. Odd ids use the callback-only
    // path, which returns no object, so they can never be cancelled here.
    const auto submit = [&](int64_t delay) {
        const int id = nextId++;
        Pending entry{now + delay, id, nullptr};
        if (id % 2)
            dispatcher.scheduleCallback([&got, id] { got.push_back(id); }, static_cast<int>(delay));
        else
            entry.event = dispatcher.scheduleEvent([&got, id] { got.push_back(id); }, static_cast<int>(delay));
        pending.push_back(std::move(entry));
    };
    // Moves the clock, polls, then derives what should have run. Entries due at or before now
    // leave pending, and the uncancelled ones go to due. A stable sort by fire time keeps submit
    // order among equal times, which is the order the dispatcher must match.
    const auto pollAt = [&](int64_t millis) {
        now = millis;
        setMillis(now);
        dispatcher.poll();
        std::vector<Pending> due;
        // Cancelled entries leave the model without being expected, so a cancelled timer that ran
        // would show as an extra id in got.
        std::erase_if(pending, [&](Pending& p) {
            if (p.fireTime > now)
                return false;
            if (!p.event || !p.event->isCanceled())
                due.push_back(std::move(p));
            return true;
        });
        std::stable_sort(due.begin(), due.end(),
                         [](const Pending& a, const Pending& b) { return a.fireTime < b.fireTime; });
        for (const Pending& p : due)
            expected.push_back(p.id);
    };

    // HasFailure ends the loop early so one mismatch is not followed by hundreds of cascading
    // ones.
    for (int round = 0; round < 600 && !HasFailure(); ++round) {
        // Each round submits 0 to 11 timers: a quarter from the edge list, the rest spread up to
        // 10 s, 20 min or 3 h away.
        for (int64_t n = random(12); n > 0; --n) {
            switch (random(4)) {
            case 0: submit(edges[static_cast<size_t>(random(static_cast<uint32_t>(edges.size())))]); break;
            case 1: submit(random(10'000)); break;
            case 2: submit(random(20 * 60 * 1000)); break;
            default: submit(random(3 * 3600 * 1000)); break;
            }
        }
        // About one round in eight picks a random pending entry to cancel; if the pick has no
        // event object, nothing is cancelled.
        if (random(8) == 0 && !pending.empty()) {
            if (const auto& event = pending[static_cast<size_t>(random(static_cast<uint32_t>(pending.size())))].event)
                event->cancel();
        }
        // Of 20 outcomes, 12 advance one 16 ms frame, 5 a stride up to 10 s, 2 a leap up to 2 h,
        // and 1 steps back up to 3 s.
        const int64_t move = random(20);
        if (move < 12)
            pollAt(now + 16);
        else if (move < 17)
            pollAt(now + random(10'000));
        else if (move < 19)
            pollAt(now + random(2 * 3600 * 1000));
        else
            pollAt(now - random(3000));
        // ASSERT stops the test at the first mismatch, reporting the round and the clock value.
        ASSERT_EQ(got, expected) << "round " << round << " at " << now;
    }
    // A final leap 4 h ahead is past the longest delay (3 h), so every model entry must be due and
    // pending must end empty.
    pollAt(now + 4 * 3600 * 1000);
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(pending.empty());
}

// Many timers minutes away, fired frame by frame: each runs in the first poll at or after its
// fire time, none is lost.
TEST_F(Dispatcher, ManyLongTimersRunInTheFrameTheyFallDue)
{
    // 100,000 callbacks with fire times spread over 10 minutes from 1000 are polled every 16 ms.
    // Each checks that it ran no earlier than its fire time, less than one frame after it, and not
    // before a timer with an earlier fire time.
    constexpr int count = 100'000;
    constexpr int64_t span = 10 * 60 * 1000;
    int64_t now = 1000, lastFireTime = 0;
    int ran = 0, early = 0, late = 0, outOfOrder = 0;
    uint32_t seed = 11;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Scales the 32-bit seed into [0, span) as seed * span >> 32; for example, a seed of 2^31
        // gives 300000 ms.
        const int64_t fireTime = now + static_cast<int64_t>((uint64_t{seed} * span) >> 32);
        dispatcher.scheduleCallback(
            [&, fireTime] {
                ++ran;
                early += g_clock.millis() < fireTime;
                late += g_clock.millis() >= fireTime + 16;
                // The comparison is strict, so equal fire times do not count as out of order.
                outOfOrder += fireTime < lastFireTime;
                lastFireTime = fireTime;
            },
            static_cast<int>(fireTime - now));
    }
    // Polls every 16 ms until past the last possible fire time (1000 + span); the poll after the
    // loop covers the final clock value.
    while (now <= 1000 + span) {
        dispatcher.poll();
        now += 16;
        setMillis(now);
    }
    dispatcher.poll();
    EXPECT_EQ(ran, count);
    EXPECT_EQ(early, 0);
    EXPECT_EQ(late, 0);
    EXPECT_EQ(outOfOrder, 0);
}

// An event kept by the object its callback captures (a creature and its pending step) lets go
// of the callback once the dispatcher drops it unrun: the pair is freed, not leaked.
TEST_F(Dispatcher, DroppedEventsFreeTheHoldersTheirCallbacksCapture)
{
    // Like a creature, it schedules again as it goes: while the dispatcher lets go of it.
    struct Holder
    {
        // The destructor runs while this dispatcher drops its events, so it submits into a
        // dispatcher that is shutting down or being destroyed.
        EventDispatcher* dispatcher = nullptr;
        // step and cycle hold the holder's own events, while those events' callbacks hold the
        // holder; only the dispatcher dropping the callbacks can break the loop.
        ScheduledEventPtr step;
        ScheduledEventPtr cycle;
        ~Holder()
        {
            // More than the queue's first reservation: its list grows as it is emptied.
            for (int i = 0; i < 1000; ++i)
                dispatcher->scheduleCallback([] {}, 10 + i);
        }
    };
    // Four passes: freed by shutdown or by destruction, with the events still queued or already
    // taken into the schedule by a poll.
    for (const bool shutdown : {false, true})
        for (const bool polled : {false, true}) {
            SCOPED_TRACE(std::string(shutdown ? "shutdown" : "destruction") +
                         (polled ? ", in the schedule" : ", queued"));
            std::weak_ptr<Holder> watch;
            {
                EventDispatcher local{{.slots = 2}};
                auto holder = std::make_shared<Holder>();
                holder->dispatcher = &local;
                watch = holder;
                holder->step = local.scheduleEvent([holder] {}, 100);
                holder->cycle = local.cycleEvent([holder] {}, 30);
                if (polled)
                    local.poll();
                // From here the holder's only owners are the callbacks inside its own two events.
                holder.reset();
                EXPECT_FALSE(watch.expired()) << "pending events keep what they capture";
                if (shutdown) {
                    local.shutdown();
                    // Shutdown must free the holder even though its destructor submits 1000 more
                    // callbacks to the same dispatcher.
                    EXPECT_TRUE(watch.expired());
                }
            }
            EXPECT_TRUE(watch.expired());
        }
}

// All are submitted in the same millisecond: the immediate event runs first though added last,
// then the zero delay timer, then the deferred event.
TEST_F(Dispatcher, ZeroDelayRunsAfterThePollsImmediateEvents)
{
    dispatcher.scheduleEvent([this] { ran.push_back("scheduled"); }, 0);
    dispatcher.deferEvent([this] { ran.push_back("deferred"); });
    dispatcher.addEvent([this] { ran.push_back("immediate"); });
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"immediate", "scheduled", "deferred"}));
}

TEST_F(Dispatcher, FireTimesKeepTheirOrderPastTheSigned32BitMillisecond)
{
    // edge is 2^31 ms. Starting 20 ms before it, 'late' fires 10 ms past it, so a fire time or
    // remaining time kept in signed 32 bits would wrap.
    const int64_t edge = int64_t{1} << 31;
    setMillis(edge - 20);
    auto late = dispatcher.scheduleEvent([this] { ran.push_back("late"); }, 30); // fire time past the edge
    auto early = dispatcher.scheduleEvent([this] { ran.push_back("early"); }, 5);
    dispatcher.poll();
    setMillis(edge - 15);
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"early"}));
    // At edge-15 the late event fires at edge+10, 25 ms away.
    EXPECT_EQ(late->remainingTicks(), 25);
    setMillis(edge + 10);
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"early", "late"}));
}

TEST_F(Dispatcher, CycleRunsOncePerPollAndAdvancesByExactlyOneDelay)
{
    int runs = 0;
    auto cycle = dispatcher.cycleEvent([&] { ++runs; }, 100);
    // A cycle has unlimited cycles (maxCycles 0); made at 1000 with delay 100, it first fires at
    // 1100.
    EXPECT_EQ(cycle->maxCycles(), 0);
    EXPECT_EQ(cycle->ticks(), 1100);

    // At 1350, fire times 1100, 1200 and 1300 are overdue. One run per poll catches up over three
    // polls, and the next fire time becomes 1400, not 1350 + 100.
    setMillis(1350); // three cycles overdue
    for (int poll = 1; poll <= 5; ++poll) {
        dispatcher.poll();
        EXPECT_EQ(runs, std::min(poll, 3)) << "poll " << poll;
    }
    EXPECT_EQ(cycle->cyclesExecuted(), 3);
    EXPECT_EQ(cycle->ticks(), 1400);
    // isExecuted is true once a cycle has run, though it stays scheduled.
    EXPECT_TRUE(cycle->isExecuted());

    setMillis(1400);
    dispatcher.poll();
    EXPECT_EQ(runs, 4);
}

TEST_F(Dispatcher, OneShotRunsOnceThenReleasesItsCallback)
{
    auto held = std::make_shared<int>(0);
    // A one-shot has maxCycles 1; three polls at 5000 run it once, and use_count 1 afterwards
    // shows the dispatcher let go of the captured pointer.
    auto once = dispatcher.scheduleEvent([held] { ++*held; }, 10);
    EXPECT_EQ(once->maxCycles(), 1);
    setMillis(5000);
    for (int i = 0; i < 3; ++i)
        dispatcher.poll();
    EXPECT_EQ(*held, 1);
    EXPECT_EQ(once->cyclesExecuted(), 1);
    EXPECT_EQ(held.use_count(), 1) << "the callback's captures are freed once it has run";
}

TEST_F(Dispatcher, CancelledEventsNeverRun)
{
    auto immediate = dispatcher.addEvent([this] { ran.push_back("immediate"); });
    auto scheduled = dispatcher.scheduleEvent([this] { ran.push_back("scheduled"); }, 10);
    immediate->cancel();
    dispatcher.poll();
    // Cancelled after the first poll took it into the schedule, still before its fire time of
    // 1010.
    scheduled->cancel();
    setMillis(2000);
    dispatcher.poll();

    EXPECT_TRUE(ran.empty());
    // The ScheduledEventPtr is converted to EventPtr so both objects are checked through the same
    // base.
    for (const EventPtr& event : {immediate, EventPtr(scheduled)}) {
        EXPECT_TRUE(event->isCanceled());
        EXPECT_FALSE(event->isExecuted());
    }
}

TEST_F(Dispatcher, CancelDuringThePollStopsLaterEventsAndCyclesItself)
{
    EventPtr second;
    ScheduledEventPtr scheduled, cycle;
    int cycleRuns = 0;
    // Runs before 'second' and the zero delay timer in the same poll and cancels both, so neither
    // runs.
    dispatcher.addEvent([&] {
        ran.push_back("first");
        second->cancel();
        scheduled->cancel();
    });
    second = dispatcher.addEvent([this] { ran.push_back("second"); });
    scheduled = dispatcher.scheduleEvent([this] { ran.push_back("scheduled"); }, 0);
    // Cancelling itself while its callback runs must not destroy the running callback.
    auto big = std::make_shared<std::vector<int>>(1000, 7);
    cycle = dispatcher.cycleEvent(
        [&, big] {
            ++cycleRuns;
            cycle->cancel();
            EXPECT_EQ(big->at(999), 7);
        },
        0);

    // Three polls 1 ms apart give the zero delay cycle chances to run again, yet it must run once.
    for (int i = 0; i < 3; ++i) {
        dispatcher.poll();
        setMillis(1000 + i + 1);
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
    EXPECT_EQ(cycleRuns, 1);
    // use_count 1 shows the cancelled cycle's callback, and its copy of big, were released.
    EXPECT_EQ(big.use_count(), 1);
}

// Cancel-heavy schedules, as when every ping answer cancels the next ping and schedules it
// again: between polls each live event is cancelled and scheduled anew `churn` times, in an order
// that turns each poll. What the dispatcher keeps (its schedule, and the event objects, which
// the block pool holds at their peak) is bounded by the live events, not by the cancellations
// and their delays; the live events still run at their time, equal times in submit order.
TEST_F(Dispatcher, CancelledEventsHoldNoMoreThanTheLiveOnes)
{
    struct Schedule
    {
        const char* name;
        int delay; // ms
        size_t live;
        int churn; // reschedules of each live event between two polls
        bool cycle;
    };
    const Schedule schedules[] = {
        {"ping answered at once, seconds away", 1000, 1, 50, false},
        {"minutes away", 10 * 60 * 1000, 1, 50, false},
        {"hours away", 5 * 60 * 60 * 1000, 1, 50, false},
        {"many live timers, each moved every poll", 5000, 700, 1, false},
        {"cycles stopped and started again", 200, 4, 30, true},
    };
    constexpr int POLLS = 300;
    constexpr int64_t STEP = 16; // ms between polls
    for (const Schedule& schedule : schedules) {
        SCOPED_TRACE(schedule.name);
        EventDispatcher local{{.slots = 2}};
        int64_t now = 1000;
        setMillis(now);
        std::vector<ScheduledEventPtr> live(schedule.live);
        std::vector<std::weak_ptr<ScheduledEvent>> made; // every event made, pruned as they go
        std::vector<size_t> fired;
        std::vector<size_t> lastOrder;
        // Bound on schedule size and live objects: 2 * live + 512, so 1912 for the 700-timer case,
        // which makes 210,000 events over 300 polls.
        const size_t bound = 2 * schedule.live + 512;
        for (int poll = 0; poll < POLLS; ++poll) {
            lastOrder.clear();
            for (int round = 0; round < schedule.churn; ++round) {
                for (size_t n = 0; n < schedule.live; ++n) {
                    // The starting slot shifts by one each poll, so the order of cancels and
                    // reschedules turns.
                    const size_t slot = (n + static_cast<size_t>(poll)) % schedule.live;
                    if (live[slot])
                        live[slot]->cancel();
                    auto run = [&fired, slot] { fired.push_back(slot); };
                    live[slot] = schedule.cycle ? local.cycleEvent(run, schedule.delay)
                                                : local.scheduleEvent(run, schedule.delay);
                    made.push_back(live[slot]);
                    // Only the last round's events stay live, so only their submit order is
                    // expected to run.
                    if (round == schedule.churn - 1)
                        lastOrder.push_back(slot);
                }
            }
            local.poll();
            // Forgets events whose objects were freed, so made.size() counts objects still alive.
            std::erase_if(made, [](const std::weak_ptr<ScheduledEvent>& event) { return event.expired(); });
            ASSERT_LE(local.scheduledCount(), bound) << "poll " << poll;
            ASSERT_LE(made.size(), bound) << "poll " << poll;
            now += STEP;
            setMillis(now);
        }
        // Each event is cancelled and replaced one 16 ms poll after submit, while every delay is
        // at least 200 ms, so nothing fired.
        EXPECT_TRUE(fired.empty()) << "each live event was moved on before its time";
        // The last round's events were submitted at now - 16 with this delay, so they are all due
        // and run in lastOrder.
        setMillis(now + schedule.delay);
        local.poll();
        EXPECT_EQ(fired, lastOrder);
        // At the same clock value the cycles must not run again; afterwards only cycles remain
        // scheduled, one per live slot.
        local.poll(); // cycles come back to the schedule through the queue
        EXPECT_EQ(fired.size(), lastOrder.size());
        EXPECT_EQ(local.scheduledCount(), schedule.cycle ? schedule.live : 0);
    }
}

// The immediate event defers 'from immediate' during the first pass, so it runs in the first
// deferred round right after 'deferred 1'; the chain 2, 3 follows in later rounds of the same
// poll.
TEST_F(Dispatcher, DeferredEventsPostedByDeferredEventsRunInTheSamePoll)
{
    dispatcher.deferEvent([this] {
        ran.push_back("deferred 1");
        dispatcher.deferEvent([this] {
            ran.push_back("deferred 2");
            dispatcher.deferEvent([this] { ran.push_back("deferred 3"); });
        });
    });
    dispatcher.addEvent([this] { dispatcher.deferEvent([this] { ran.push_back("from immediate"); }); });
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"deferred 1", "from immediate", "deferred 2", "deferred 3"}));
}

TEST_F(Dispatcher, DeferredEventsThatKeepDeferringMoreAreCutAndGoOnInTheNextPoll)
{
    // Two passes that undo each other defer one another forever: each poll still returns.
    int runs = 0;
    // Defers a copy of itself each time it runs, so the chain never ends by itself.
    std::function<void()> again = [&] {
        ++runs;
        dispatcher.deferEvent(again);
    };
    dispatcher.deferEvent(again);
    dispatcher.poll();
    const int firstPoll = runs;
    // At least 100 links must run in one poll before the chain is cut with a warning.
    EXPECT_GE(firstPoll, 100) << "ordinary chains still finish in one poll";
    EXPECT_TRUE(logged(Fw::LogWarning, "deferred events kept deferring more"));
    dispatcher.poll();
    // The second poll runs about as many links as the first, at most one more.
    EXPECT_GE(runs - firstPoll, firstPoll) << "the cut chain goes on, one bounded share per poll";
    EXPECT_LE(runs - firstPoll, firstPoll + 1);

    // Its rest waits between polls in the list the poll took it into.
    EXPECT_TRUE(dispatcher.hasPending());
    // dropPending discards the waiting link and with it the whole chain, so the next poll runs
    // nothing.
    dispatcher.dropPending();
    EXPECT_FALSE(dispatcher.hasPending());
    const int dropped = runs;
    dispatcher.poll();
    EXPECT_EQ(runs, dropped);
}

TEST_F(Dispatcher, FinalEventsRunOnceTheDeferredRoundsHaveNothingMore)
{
    // Deferred in the first round, behind rounds that keep deferring; what a final event defers
    // runs in the same poll, and a final event it defers runs after that.
    dispatcher.deferFinalEvent([this] { ran.push_back("final before"); });
    dispatcher.deferEvent([this] {
        ran.push_back("round 1");
        dispatcher.deferFinalEvent([this] {
            ran.push_back("final");
            dispatcher.deferEvent([this] { ran.push_back("deferred by final"); });
            dispatcher.deferFinalEvent([this] { ran.push_back("final again"); });
        });
        dispatcher.deferEvent([this] {
            ran.push_back("round 2");
            dispatcher.deferEvent([this] { ran.push_back("round 3"); });
        });
    });
    // 'final before' waits until rounds 1 to 3 stop deferring. 'final', deferred from round 1,
    // follows it. What 'final' defers runs as an ordinary round before 'final again'.
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"round 1", "round 2", "round 3", "final before", "final",
                                             "deferred by final", "final again"}));
    ran.clear();
    // A second poll finds nothing left: every deferred and final event ran in the first.
    dispatcher.poll();
    EXPECT_TRUE(ran.empty());
}

// A final event deferred before shutdown is dropped unrun, one deferred after it is refused, and
// init does not bring either back.
TEST_F(Dispatcher, ShutdownDropsFinalEventsAndRefusesNewOnes)
{
    dispatcher.deferFinalEvent([this] { ran.push_back("final"); });
    dispatcher.shutdown();
    dispatcher.deferFinalEvent([this] { ran.push_back("final late"); });
    dispatcher.init();
    dispatcher.poll();
    EXPECT_TRUE(ran.empty());
}

// Every way a callback waits, in the submit queues or in the schedule, counts as pending and is
// dropped unrun: what it captured is freed, and the queues take new events as before.
TEST_F(Dispatcher, PendingCallbacksOfEveryKindAreSeenAndDroppedUnrun)
{
    using Submit = std::function<void(EventDispatcher&, std::function<void()>)>;
    struct Case
    {
        const char* name;
        Submit submit;
        // Without the poll a timer waits in a submit queue; with it, the timer sits in the
        // schedule, so both places are checked for pending work.
        bool pollFirst; // a poll moves timers from the queues into the schedule
    };
    // Builds a Submit that schedules a one-shot timer with the given delay.
    const auto timer = [](int delay) {
        return [delay](EventDispatcher& d, std::function<void()> f) { d.scheduleEvent(std::move(f), delay); };
    };
    const Case cases[] = {
        {"event", [](EventDispatcher& d, std::function<void()> f) { d.addEvent(std::move(f)); }, false},
        {"event of another thread",
         [](EventDispatcher& d, std::function<void()> f) { std::thread([&] { d.addEvent(std::move(f)); }).join(); },
         false},
        {"deferred", [](EventDispatcher& d, std::function<void()> f) { d.deferEvent(std::move(f)); }, false},
        {"final deferred", [](EventDispatcher& d, std::function<void()> f) { d.deferFinalEvent(std::move(f)); }, false},
        {"timer, queued", timer(10), false},
        {"timer without an event, queued",
         [](EventDispatcher& d, std::function<void()> f) { d.scheduleCallback(std::move(f), 10); }, false},
        {"timer, scheduled", timer(10), true},
        {"timer minutes away", timer(10 * 60 * 1000), true},
        {"timer hours away", timer(5 * 3600 * 1000), true},
        {"cycle that ran", [](EventDispatcher& d, std::function<void()> f) { d.cycleEvent(std::move(f), 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(dispatcher.hasPending());
        auto held = std::make_shared<int>(0);
        const std::weak_ptr<int> watch = held;
        int runs = 0;
        c.submit(dispatcher, [held, &runs] { ++runs; });
        // Now only the submitted callback holds held, so watch expiring after dropPending shows
        // the callback itself was destroyed.
        held.reset();
        if (c.pollFirst)
            dispatcher.poll();
        const int runsBefore = runs;
        EXPECT_TRUE(dispatcher.hasPending());

        dispatcher.dropPending();
        EXPECT_TRUE(watch.expired()) << "the callback went with its event";
        EXPECT_FALSE(dispatcher.hasPending());
        // Six hours past 1000 exceeds every case's delay (at most 5 h), so any timer that survived
        // the drop would run here.
        setMillis(1000 + 6 * 3600 * 1000);
        dispatcher.poll();
        EXPECT_EQ(runs, runsBefore);

        // The dispatcher still takes and runs new events after dropPending.
        dispatcher.addEvent([this] { ran.push_back("after"); });
        dispatcher.poll();
        EXPECT_EQ(ran, (std::vector<std::string>{"after"})) << "the queues stay open";
        ran.clear();
        // Resets the clock for the next case, since all cases share the fixture's dispatcher.
        setMillis(1000);
    }
}

// What a dropped callback's captures submit as they go is dropped too; an event kept by its
// submitter reads as cancelled.
TEST_F(Dispatcher, DropPendingAlsoDropsWhatTheDroppedSubmitAndCancelsKeptEvents)
{
    // Its destructor submits an immediate event and a zero delay timer; it runs when dropPending
    // destroys the last callback that captures it.
    struct Resubmits
    {
        EventDispatcher* dispatcher;
        std::vector<std::string>* ran;
        ~Resubmits()
        {
            dispatcher->addEvent([ran = ran] { ran->push_back("submitted while dropped"); });
            dispatcher->scheduleCallback([ran = ran] { ran->push_back("scheduled while dropped"); }, 0);
        }
    };
    auto resubmits = std::make_shared<Resubmits>(Resubmits{&dispatcher, &ran});
    // Both callbacks hold resubmits; after the reset they are its only owners.
    const EventPtr kept = dispatcher.addEvent([resubmits] {});
    const ScheduledEventPtr keptTimer = dispatcher.scheduleEvent([resubmits] {}, 100);
    resubmits.reset();

    // Dropping frees both callbacks, which runs the destructor and its two submits; those must be
    // dropped too, leaving nothing pending.
    dispatcher.dropPending();
    EXPECT_FALSE(dispatcher.hasPending());
    // Events the caller still holds read as cancelled once dropped.
    EXPECT_TRUE(kept->isCanceled());
    EXPECT_TRUE(keptTimer->isCanceled());
    setMillis(2000);
    dispatcher.poll();
    EXPECT_TRUE(ran.empty());
}

// Unlike deferred events, an immediate event added while immediate events run waits for the next
// poll.
TEST_F(Dispatcher, ImmediateEventsPostedByImmediateEventsRunAtTheNextPoll)
{
    dispatcher.addEvent([this] {
        ran.push_back("outer");
        dispatcher.addEvent([this] { ran.push_back("inner"); });
    });
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"outer"}));
    dispatcher.poll();
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(Dispatcher, WindowDispatcherRunsMainThreadCallbacksAtOnceAndOthersAtItsPoll)
{
    int runs = 0;
    // On the main thread, g_windowDispatcher runs the callback inside addEvent. The returned event
    // has the default name 'Event' and does not read as executed.
    auto event = g_windowDispatcher.addEvent([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(event->getName(), "Event");
    EXPECT_FALSE(event->isExecuted());

    EventPtr fromWorker;
    // From another thread the callback is queued; it runs at the window dispatcher's next poll and
    // then reads as executed.
    std::thread([&] { fromWorker = g_windowDispatcher.addEvent([&] { ++runs; }); }).join();
    EXPECT_EQ(runs, 1);
    g_windowDispatcher.poll();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(fromWorker->isExecuted());

    // Other dispatchers queue main-thread callbacks as usual.
    dispatcher.addEvent([&] { ++runs; });
    EXPECT_EQ(runs, 2);
}

TEST_F(Dispatcher, ShutdownRunsQueuedEventsThenRefusesEverything)
{
    // Shutdown runs queued immediate events, including one added while draining, but not the zero
    // delay timer or the deferred event, and leaves the dispatcher disabled.
    dispatcher.addEvent([this] {
        ran.push_back("queued");
        dispatcher.addEvent([this] { ran.push_back("posted while draining"); });
    });
    dispatcher.scheduleEvent([this] { ran.push_back("scheduled"); }, 0);
    dispatcher.deferEvent([this] { ran.push_back("deferred"); });
    dispatcher.shutdown();
    EXPECT_EQ(ran, (std::vector<std::string>{"queued", "posted while draining"}));
    EXPECT_TRUE(dispatcher.isDisabled());

    // After shutdown, submits still return objects. The immediate one keeps the default name
    // instead of 'late', and the timer keeps its name and delay. remainingTicks follows the clock,
    // 50 at 1000 and 20 at 1030, yet nothing runs.
    auto added = dispatcher.addEventEx("late", [this] { ran.push_back("late"); });
    auto scheduled = dispatcher.scheduleEventEx(
        "later", [this] { ran.push_back("later"); }, 50);
    dispatcher.deferEvent([this] { ran.push_back("deferred late"); });
    EXPECT_EQ(added->getName(), "Event");
    EXPECT_EQ(scheduled->getName(), "later");
    EXPECT_EQ(scheduled->delay(), 50);
    EXPECT_EQ(scheduled->remainingTicks(), 50);
    setMillis(1030);
    EXPECT_EQ(scheduled->remainingTicks(), 20);
    setMillis(2000);
    dispatcher.poll();
    // Only the two events run during shutdown are in ran.
    EXPECT_EQ(ran.size(), 2u);
    EXPECT_FALSE(scheduled->isExecuted());

    // init reopens the dispatcher, so new events run again.
    dispatcher.init();
    dispatcher.addEvent([this] { ran.push_back("reopened"); });
    dispatcher.poll();
    EXPECT_EQ(ran.back(), "reopened");
}

TEST_F(Dispatcher, ThrowingCallbacksAreLoggedAndTheNextEventRuns)
{
    // expectLog sets how many of each error are expected, badCycle twice; history is cleared so
    // the comparison below sees only this test's messages.
    expectLog(Fw::LogError, "event 'bad' failed: boom");
    expectLog(Fw::LogError, "event 'badCycle' failed with an unknown exception", 2);
    expectLog(Fw::LogError, "event 'DeferEvent' failed: deferred boom");
    g_logger.clearHistory();
    dispatcher.addEventEx("bad", [] { throw std::runtime_error("boom"); });
    dispatcher.addEvent([this] { ran.push_back("after"); });
    // A cycle of 10 from 1000 fires at 1010 and 1020, throwing each time.
    auto cycle = dispatcher.cycleEventEx(
        "badCycle", [] { throw 42; }, 10);
    dispatcher.deferEvent([] { throw std::logic_error("deferred boom"); });
    dispatcher.deferEvent([this] { ran.push_back("deferred after"); });
    setMillis(1010);
    dispatcher.poll();
    setMillis(1020);
    dispatcher.poll();

    EXPECT_EQ(ran, (std::vector<std::string>{"after", "deferred after"}));
    EXPECT_EQ(cycle->cyclesExecuted(), 2) << "a failing cycle keeps its schedule";
    std::vector<std::string> messages;
    for (const LogMessage& message : g_logger.history())
        messages.push_back(message.message);
    // The first poll logs immediate, then timer, then deferred failures; the second adds only the
    // cycle's next failure. Deferred events carry the default name 'DeferEvent'.
    EXPECT_EQ(messages, (std::vector<std::string>{"ERROR: event 'bad' failed: boom",
                                                  "ERROR: event 'badCycle' failed with an unknown exception",
                                                  "ERROR: event 'DeferEvent' failed: deferred boom",
                                                  "ERROR: event 'badCycle' failed with an unknown exception"}));
}

TEST_F(Dispatcher, EmptyCallbacksDoNothing)
{
    // Null callbacks are accepted by every entry point; the events returned never read as
    // executed, and the window dispatcher's immediate path does not throw.
    auto event = dispatcher.addEvent(nullptr);
    auto scheduled = dispatcher.scheduleEvent(nullptr, 0);
    dispatcher.deferEvent(nullptr);
    dispatcher.poll();
    EXPECT_FALSE(event->isExecuted());
    EXPECT_FALSE(scheduled->isExecuted());
    EXPECT_NO_THROW(g_windowDispatcher.addEvent(nullptr));
}

TEST_F(Dispatcher, ExecutedEventsAreTimedByName)
{
    g_stats.clearAll();
    for (int i = 0; i < 3; ++i)
        dispatcher.addEventEx("tick", [] {});
    dispatcher.scheduleEventEx(
        "tock", [] {}, 0);
    dispatcher.poll();
    // Three runs named tick and one named tock show in the kind 3 report with their counts. The
    // poll itself is counted under PollDispatcher in kind 2, the statsKind given to the fixture's
    // dispatcher.
    const std::string report = g_stats.get(3, 100, false);
    EXPECT_NE(report.find("\ntick|3|"), std::string::npos) << report;
    EXPECT_NE(report.find("\ntock|1|"), std::string::npos) << report;
    EXPECT_NE(g_stats.get(2, 100, false).find("\nPollDispatcher|1|"), std::string::npos);
}

} // namespace
