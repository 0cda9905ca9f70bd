/*
 * Tests PeriodicJobs, which runs named jobs once their interval has passed, along with the
 * runGuarded helper, CategorySweep batching and the idle check. The fixture freezes g_clock so
 * runAt can set the time exactly before jobs.run() checks each job against it; TearDown unfreezes
 * the clock for other tests. The helper tests need no fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/periodicjobs.h"

namespace {

class PeriodicJobsTest : public testing::Test
{
protected:
    void SetUp() override { g_clock.freeze(true); }
    void TearDown() override { g_clock.freeze(false); }

    // Converts milliseconds to the clock's microseconds, then runs whatever jobs are due at that
    // moment.
    void runAt(int64_t millis)
    {
        g_clock.setMicros(millis * 1000);
        jobs.run();
    }

    PeriodicJobs jobs;
};

} // namespace

TEST_F(PeriodicJobsTest, JobsRunAnIntervalAfterStartAndAfterEachRun)
{
    std::vector<std::pair<std::string, int64_t>> ran;
    auto record = [&](std::string name) { return [&ran, name] { ran.emplace_back(name, g_clock.millis()); }; };
    runAt(500); // the timers count from the program's start, not from when the jobs were added
    jobs.add("things", PeriodicJobs::THING_TEXTURE_PURGE_INTERVAL, record("things"));
    jobs.add("cache", PeriodicJobs::TEXTURE_CACHE_PURGE_INTERVAL, record("cache"));
    jobs.add("lua", PeriodicJobs::GARBAGE_COLLECT_INTERVAL, record("lua"));

    // The expected list implies intervals of 2000 ms for things, 900000 for lua and 1800000 for
    // cache, counted from clock time zero: things runs at 2000 but not 1999, skips 2001 and 3999,
    // runs at 4500, then 899999 and 1799999 but not 1800000; two jobs due in the same run go in
    // the order they were added.
    for (int64_t t : {1999, 2000, 2001, 3999, 4500, 899'999, 900'000, 1'799'999, 1'800'000})
        runAt(t);
    EXPECT_EQ(ran, (std::vector<std::pair<std::string, int64_t>>{{"things", 2000},
                                                                 {"things", 4500},
                                                                 {"things", 899'999},
                                                                 {"lua", 900'000},
                                                                 {"things", 1'799'999},
                                                                 {"cache", 1'800'000},
                                                                 {"lua", 1'800'000}}));
}

TEST_F(PeriodicJobsTest, CollectionDueDuringAGuardedOneIsSkippedButRescheduled)
{
    bool guard = false;
    int collections = 0;
    // The work goes through runGuarded, which skips it while guard is already true, as if a
    // collection were in progress.
    jobs.add("lua", PeriodicJobs::GARBAGE_COLLECT_INTERVAL, [&] { runGuarded(guard, [&] { ++collections; }); });

    guard = true;
    // Due, but the guard is held, so the work is skipped and the guard left as it was.
    runAt(900'000);
    EXPECT_EQ(collections, 0);
    EXPECT_TRUE(guard) << "the running collection keeps its guard";
    guard = false;
    // Less than one interval after 900000, so the job is not even due: the skipped run still
    // restarted its timer.
    runAt(1'799'999);
    EXPECT_EQ(collections, 0) << "the timer restarted although nothing ran";
    // A full interval has passed; runGuarded takes the guard, runs the work and releases it.
    runAt(1'800'000);
    EXPECT_EQ(collections, 1);
    EXPECT_FALSE(guard);
}

TEST(RunGuarded, ReleasesTheGuardWhenTheWorkThrows)
{
    bool guard = false;
    // The guard is released when the work throws, and the exception still reaches the caller.
    EXPECT_THROW(runGuarded(guard, [] { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_FALSE(guard);
    bool sawGuard = false;
    // runGuarded returns true when it ran the work, and guard reads true while the work runs.
    EXPECT_TRUE(runGuarded(guard, [&] { sawGuard = guard; }));
    EXPECT_TRUE(sawGuard);
}

TEST(CategorySweep, VisitsBoundedBatchesAndTheCategoriesInTurn)
{
    // One category needing three batches, an empty one, a small one and one just over a batch.
    const std::vector<size_t> sizes = {1200, 0, 3, 501};
    CategorySweep sweep;
    std::vector<std::vector<size_t>> steps; // {category, first, last + 1} per step that visited
    for (int i = 0; i < 8; ++i) {
        std::vector<size_t> visited;
        int category = -1;
        // Each step visits at most 500 consecutive indices of the current category and moves to
        // the next category once it is finished, wrapping after the last.
        sweep.step([&](int c) { return sizes[c]; },
                   [&](int c, size_t index) {
                       category = c;
                       visited.push_back(index);
                   });
        if (!visited.empty())
            steps.push_back({size_t(category), visited.front(), visited.back() + 1, visited.size()});
        else
            steps.push_back({});
    }
    // Category 0 with 1200 items takes steps of 500, 500 and 200; category 1 uses one whole step
    // with no visits; categories 2 and 3 follow, and the eighth step starts over at category 0,
    // index 0.
    EXPECT_EQ(steps, (std::vector<std::vector<size_t>>{{0, 0, 500, 500},
                                                       {0, 500, 1000, 500},
                                                       {0, 1000, 1200, 200},
                                                       {}, // the empty category passes
                                                       {2, 0, 3, 3},
                                                       {3, 0, 500, 500},
                                                       {3, 500, 501, 1},
                                                       {0, 0, 500, 500}})); // and round again
}

TEST(CategorySweep, IdleLimitIsStrict)
{
    const int64_t now = 200'000;
    // Idle for 59000 or exactly 60000 ms is not over THING_TEXTURE_IDLE_MILLIS, while 61000 ms is,
    // so the comparison is strictly greater than.
    EXPECT_FALSE(isIdleLongerThan(now, now - 59'000, THING_TEXTURE_IDLE_MILLIS));
    EXPECT_FALSE(isIdleLongerThan(now, now - 60'000, THING_TEXTURE_IDLE_MILLIS));
    EXPECT_TRUE(isIdleLongerThan(now, now - 61'000, THING_TEXTURE_IDLE_MILLIS));
}
