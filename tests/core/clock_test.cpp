/*
 * Tests Clock and the thread ids. Clock keeps a cached time in microseconds that changes only
 * through setMicros or update, and derives milliseconds and seconds from it. A frozen clock
 * ignores update.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "core/clock.h"

TEST(Clock, DerivesMillisAndSecondsFromMicros)
{
    Clock clock;
    EXPECT_EQ(clock.millis(), 0);
    // 1999 µs truncates to 1 ms and is 0.001999 s.
    clock.setMicros(1999);
    EXPECT_EQ(clock.micros(), 1999);
    EXPECT_EQ(clock.millis(), 1);
    EXPECT_FLOAT_EQ(clock.seconds(), 0.001999f);
}

TEST(Clock, CachedUntilUpdateWhileRealReadingsMove)
{
    Clock clock;
    EXPECT_EQ(clock.micros(), 0);
    // realMicros reads the current time directly, while micros() stays at 0 until update is
    // called.
    EXPECT_GT(Clock::realMicros(), 0);
    clock.update();
    EXPECT_GT(clock.micros(), 0);
}

TEST(Clock, FrozenClockIgnoresUpdates)
{
    Clock clock;
    // A frozen clock still accepts setMicros; only update leaves it unchanged.
    clock.freeze(true);
    clock.setMicros(5000);
    clock.update();
    EXPECT_EQ(clock.millis(), 5);
}

TEST(ThreadIds, MainThreadIsZeroAndOthersDistinct)
{
    EXPECT_EQ(g_mainThreadId, 0);
    EXPECT_EQ(stdext::currentThreadId(), 0);

    constexpr int threads = 8;
    std::vector<int16_t> ids(threads);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&ids, i] { ids[i] = stdext::currentThreadId(); });
    for (auto& t : pool)
        t.join();
    // Eight threads must get eight different ids, none of them 0, which belongs to the main
    // thread.
    std::set<int16_t> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), size_t(threads));
    EXPECT_EQ(unique.count(0), 0u);
}
