#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include <asio/basic_waitable_timer.hpp>

// The clock of every networking timer: the steady clock plus an offset that only tests move
// forward, so a 30-second timeout can be tested without waiting for it.
//
// The wait traits cap every wait of the event loops at MAX_WAIT: a loop blocked on a timer
// wakes that often, compares the expiry with now() again and so sees an advance promptly,
// also on an I/O thread that is blocked in its own run().
struct NetClock
{
    using duration = std::chrono::steady_clock::duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<NetClock, duration>;
    static constexpr bool is_steady = true;

    static constexpr std::chrono::milliseconds MAX_WAIT{5};

    static time_point now() noexcept
    {
        return time_point(std::chrono::steady_clock::now().time_since_epoch() +
                          duration(offset().load(std::memory_order_acquire)));
    }

    // Tests: moves the clock forward for every timer of every thread.
    static void advance(duration by) { offset().fetch_add(by.count(), std::memory_order_acq_rel); }

    struct WaitTraits
    {
        static duration to_wait_duration(const duration& d) { return std::min<duration>(d, MAX_WAIT); }
        static duration to_wait_duration(const time_point& t) { return to_wait_duration(t - now()); }
    };

private:
    static std::atomic<rep>& offset()
    {
        static std::atomic<rep> value{0};
        return value;
    }
};

using NetTimer = asio::basic_waitable_timer<NetClock, NetClock::WaitTraits>;
