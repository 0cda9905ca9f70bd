#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include <asio/basic_waitable_timer.hpp>
#include <asio/io_context.hpp>

// The clock of every networking timer: the steady clock plus an offset that only tests move
// forward, so a 30-second timeout can be tested without waiting for it.
//
// An event loop waits for its earliest timer and nothing else. Moving the clock wakes every
// loop that has network timers (each NetTimer makes its loop known), and the loop compares its
// due times with the new time at once.
struct NetClock
{
    using duration = std::chrono::steady_clock::duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<NetClock, duration>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept
    {
        const rep frozen = frozenAt().load(std::memory_order_acquire);
        const duration base = frozen != 0 ? duration(frozen) : std::chrono::steady_clock::now().time_since_epoch();
        return time_point(base + duration(offset().load(std::memory_order_acquire)));
    }

    // Tests: a frozen clock stands still but for advance(), so whether a timer is due does not
    // hang on how busy the machine is. Thawing lets it run on from the real time.
    static void freeze(bool frozen)
    {
        frozenAt().store(frozen ? std::chrono::steady_clock::now().time_since_epoch().count() : 0,
                         std::memory_order_release);
    }

    // Tests: moves the clock forward for every timer of every thread and wakes the loops.
    // Returns the number of this advance, for settled().
    static uint64_t advance(duration by);

    // Whether the loop has compared its timers with the clock since the advance numbered
    // `advance` (the completions of the timers that came due are then queued on it). A loop
    // without network timers has nothing to compare.
    static bool settled(asio::io_context& loop, uint64_t advance);

    // Whether the loop has a wake of an advance still to take: a loop that is polled only when
    // it has work counts it as work. Always false while the clock was never moved.
    static bool wakePending(asio::io_context& loop);

private:
    static std::atomic<rep>& offset()
    {
        static std::atomic<rep> value{0};
        return value;
    }
    // The steady clock's reading when frozen, 0 while it runs.
    static std::atomic<rep>& frozenAt()
    {
        static std::atomic<rep> value{0};
        return value;
    }
};

// A timer on the network clock, on a loop that advances of the clock wake.
class NetTimer : public asio::basic_waitable_timer<NetClock>
{
public:
    explicit NetTimer(asio::io_context& loop);
};
