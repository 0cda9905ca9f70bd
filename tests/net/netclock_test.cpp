#include <chrono>
#include <future>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "looprun.h"
#include "net/netclock.h"

using namespace std::chrono_literals;

namespace {

class NetClockTest : public ::testing::Test
{
protected:
    void SetUp() override { NetClock::freeze(true); }
    void TearDown() override { NetClock::freeze(false); }
};

} // namespace

TEST_F(NetClockTest, AFrozenClockMovesOnlyByAdvances)
{
    const NetClock::time_point start = NetClock::now();
    const auto real = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() == real) { }
    EXPECT_EQ(NetClock::now(), start) << "the real clock moved it";
    NetClock::advance(1500ms);
    EXPECT_EQ(NetClock::now() - start, 1500ms);
    NetClock::freeze(false);
    EXPECT_GT(NetClock::now() - start, 1500ms) << "thawed, it runs on from the real time";
}

// The loop has looked at its timers under the new time once the advance settled: a timer due
// then has completed, one due a nanosecond later has not.
TEST_F(NetClockTest, ALoopSeesAnAdvanceAtOnce)
{
    nettest::LoopRun run;
    NetTimer timer(run.context);
    timer.expires_after(30s);
    int fired = 0;
    timer.async_wait([&](const std::error_code& error) { fired += !error; });
    run.advance(30s - 1ns);
    EXPECT_EQ(fired, 0);
    run.advance(1ns);
    EXPECT_EQ(fired, 1);
}

// A loop blocked in run() on another thread waits for its earliest timer alone, an hour away
// here: the advance wakes it.
TEST_F(NetClockTest, AnAdvanceWakesALoopBlockedOnAnotherThread)
{
    asio::io_context loop;
    NetTimer timer(loop);
    timer.expires_after(1h);
    std::promise<std::error_code> fired;
    timer.async_wait([&fired](const std::error_code& error) { fired.set_value(error); });
    std::thread thread([&loop] { loop.run(); });
    std::future<std::error_code> done = fired.get_future();
    EXPECT_EQ(done.wait_for(0s), std::future_status::timeout);
    NetClock::advance(1h);
    // Generous: only a loop that never wakes waits this long.
    const bool woke = done.wait_for(30s) == std::future_status::ready;
    if (!woke)
        timer.cancel();
    thread.join();
    ASSERT_TRUE(woke) << "the advance did not wake the loop";
    EXPECT_FALSE(done.get());
}
