/*
 * Stress-tests EventDispatcher with many posting threads and a single polling thread, the one that
 * constructs the dispatcher and calls poll. In each test, THREADS threads post while the main
 * thread polls. The main thread then joins the posters and polls once more, so events appended
 * after the loop's last poll still run before anything is counted. Run counts are kept per event,
 * so a lost or doubled event shows up as a count other than one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/eventdispatcher.h"

namespace {

constexpr int THREADS = 8;

TEST(DispatcherThreaded, EveryEventPostedFromManyThreadsRunsExactlyOnce)
{
    constexpr int PER_THREAD = 100000;
    EventDispatcher dispatcher;
    // Each event bumps its own counter: a lost event leaves 0, a repeated one 2.
    std::vector<uint8_t> runs(THREADS * PER_THREAD, 0);
    std::atomic<int> finished{0};

    std::vector<std::thread> posters;
    for (int t = 0; t < THREADS; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < PER_THREAD; ++i) {
                const int index = t * PER_THREAD + i;
                // The lambda captures index by value, because i changes as soon as addEvent
                // returns.
                dispatcher.addEvent([&runs, index] { ++runs[index]; });
            }
            finished.fetch_add(1);
        });
    }
    // The poller runs beside the posters, so merges race with appends.
    while (finished.load() < THREADS)
        dispatcher.poll();
    for (auto& poster : posters)
        poster.join();
    // Drains whatever the posters appended after the loop's last poll.
    dispatcher.poll();

    int wrong = 0;
    for (uint8_t count : runs)
        wrong += count != 1;
    EXPECT_EQ(wrong, 0);
}

TEST(DispatcherThreaded, EventsPostedDuringShutdownRunOnceOrAreRefused)
{
    constexpr int PER_THREAD = 20000;
    EventDispatcher dispatcher;
    std::vector<std::vector<EventPtr>> returned(THREADS);
    // std::atomic can be neither copied nor moved, so each counter lives behind a unique_ptr, and
    // the address the events capture stays fixed while the vector grows.
    std::vector<std::unique_ptr<std::atomic<int>>> runs;
    for (int i = 0; i < THREADS * PER_THREAD; ++i)
        runs.push_back(std::make_unique<std::atomic<int>>(0));
    // Holds every poster back until all are created, so the posting overlaps both the polls and
    // the shutdown below.
    std::atomic<bool> go{false};

    std::vector<std::thread> posters;
    for (int t = 0; t < THREADS; ++t) {
        posters.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < PER_THREAD; ++i) {
                auto* counter = runs[t * PER_THREAD + i].get();
                // addEventEx hands back the event whether it was accepted or not; its name tells
                // which, as read below.
                returned[t].push_back(dispatcher.addEventEx("posted", [counter] { counter->fetch_add(1); }));
                // A scheduled run adds 100, so the count % 100 below keeps only the runs of the
                // posted event.
                dispatcher.scheduleEvent([counter] { counter->fetch_add(100); }, 0);
            }
        });
    }
    go = true;
    for (int i = 0; i < 20; ++i)
        dispatcher.poll();
    // shutdown comes while the posters are still posting, so later posts race with it.
    dispatcher.shutdown();
    for (auto& poster : posters)
        poster.join();
    dispatcher.poll();

    int lost = 0, repeated = 0, refusedButRan = 0;
    for (int t = 0; t < THREADS; ++t) {
        for (int i = 0; i < PER_THREAD; ++i) {
            const EventPtr& event = returned[t][i];
            const int count = runs[t * PER_THREAD + i]->load() % 100;
            const bool accepted = event->getName() == "posted";
            lost += accepted && count == 0;
            repeated += count > 1;
            refusedButRan += !accepted && count != 0;
            // An accepted event must report executed exactly when it ran once, and a refused one
            // must report not executed.
            EXPECT_EQ(event->isExecuted(), count == 1);
        }
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(repeated, 0);
    EXPECT_EQ(refusedButRan, 0);
}

TEST(DispatcherThreaded, DeferredAndScheduledEventsFromOtherThreadsRunOnce)
{
    // With the clock frozen, time moves only through setMicros, so this test alone decides when
    // scheduled events fall due.
    g_clock.freeze(true);
    g_clock.setMicros(5'000'000);
    constexpr int PER_THREAD = 5000;
    EventDispatcher dispatcher;
    std::atomic<int> deferred{0}, scheduled{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < THREADS; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < PER_THREAD; ++i) {
                dispatcher.deferEvent([&] { deferred.fetch_add(1); });
                // Delays of 0, 1 and 2 ms; each pass of the loop below moves the clock 1 ms before
                // polling.
                dispatcher.scheduleEvent([&] { scheduled.fetch_add(1); }, i % 3);
            }
            finished.fetch_add(1);
        });
    }
    int64_t millis = 5000;
    while (finished.load() < THREADS) {
        g_clock.setMicros(++millis * 1000);
        dispatcher.poll();
    }
    for (auto& poster : posters)
        poster.join();
    // 10 ms past the last loop time covers the largest delay, 2 ms, so every scheduled event is
    // due at the final poll.
    g_clock.setMicros((millis + 10) * 1000);
    dispatcher.poll();
    // Unfreezes the shared clock so later tests see real time again.
    g_clock.freeze(false);
    EXPECT_EQ(deferred.load(), THREADS * PER_THREAD);
    EXPECT_EQ(scheduled.load(), THREADS * PER_THREAD);
}

} // namespace
