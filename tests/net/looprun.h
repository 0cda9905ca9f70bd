#pragma once

#include <chrono>
#include <functional>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "net/netclock.h"

namespace nettest {

// Stops the network clock while it lives, so that only advances move it: a test that is not about
// timeouts sees none however slow the machine is.
class FrozenNetClock
{
public:
    FrozenNetClock() { NetClock::freeze(true); }
    ~FrozenNetClock() { NetClock::freeze(false); }
    FrozenNetClock(const FrozenNetClock&) = delete;
    FrozenNetClock& operator=(const FrozenNetClock&) = delete;
};

// An event loop that the test thread runs.
struct LoopRun
{
    asio::io_context context;

    void runFor(std::chrono::milliseconds time)
    {
        const auto deadline = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < deadline) {
            if (context.stopped())
                context.restart();
            context.run_for(std::chrono::milliseconds(2));
        }
    }

    // Runs the loop until the condition holds; false when it still does not after the time.
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (context.stopped())
                context.restart();
            context.run_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Moves the network clock on and runs the loop until it has compared its timers with the
    // new time and run what that and everything queued before started.
    void advance(NetClock::duration by)
    {
        const uint64_t advance = NetClock::advance(by);
        ASSERT_TRUE(waitUntil([&] { return NetClock::settled(context, advance); }))
            << "the loop did not look at its timers";
        if (context.stopped())
            context.restart();
        context.poll();
    }

    // Runs the loop until what was queued on it so far has run.
    void settle() { advance(NetClock::duration::zero()); }
};

} // namespace nettest
