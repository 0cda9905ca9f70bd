#pragma once

#include <atomic>
#include <cstdint>

// Time since the program started, cached once per loop pass so that all work within a
// pass sees the same "now". Tests may set the cached value by hand.
class Clock
{
public:
    void update();

    int64_t micros() const { return m_micros.load(std::memory_order_relaxed); }
    int64_t millis() const { return m_millis.load(std::memory_order_relaxed); }
    float seconds() const { return m_seconds.load(std::memory_order_relaxed); }

    // Fresh readings, not cached.
    static int64_t realMicros();
    static int64_t realMillis();
    static int64_t nanosSinceStart();

    // For tests: pretend that `micros` microseconds have passed since the start point.
    // The next update() overwrites it again unless the clock is frozen.
    void setMicros(int64_t micros);
    // A frozen clock ignores update(), so that a test fully controls time.
    void freeze(bool frozen) { m_frozen.store(frozen, std::memory_order_relaxed); }
    bool isFrozen() const { return m_frozen.load(std::memory_order_relaxed); }

private:
    std::atomic<int64_t> m_micros{0};
    std::atomic<int64_t> m_millis{0};
    std::atomic<float> m_seconds{0.f};
    std::atomic<bool> m_frozen{false};
};

extern Clock g_clock;

namespace stdext {

// Small per-thread ids: 0 for the main thread (recorded during static initialisation),
// then 1, 2, ... in the order threads first ask.
int16_t currentThreadId();

// A steady reading in nanoseconds for timing work, as cheap as the machine allows. In a
// virtual machine a steady-clock reading costs as much as a small piece of work; the
// processor's time-stamp counter costs a third of that and is scaled by a ratio measured
// against the steady clock once 10 ms have passed since the first reading (until then the
// steady clock is read). Only differences between two readings mean anything.
int64_t stopwatchNanos();

// The raw reading behind stopwatchNanos, for the hottest timers: subtract two and convert the
// difference with stopwatchTicksToNanos.
inline uint64_t stopwatchTicks()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_ia32_rdtsc();
#else
    return static_cast<uint64_t>(stopwatchNanos());
#endif
}
namespace detail {
// Nanoseconds per tick, 0 until measured.
extern std::atomic<double> nanosPerTick;
int64_t stopwatchTicksToNanosUnmeasured(uint64_t ticks);
} // namespace detail
inline int64_t stopwatchTicksToNanos(uint64_t ticks)
{
#if defined(__x86_64__) || defined(__i386__)
    const double ratio = detail::nanosPerTick.load(std::memory_order_relaxed);
    if (ratio > 0.0)
        return static_cast<int64_t>(static_cast<double>(ticks) * ratio);
#endif
    return detail::stopwatchTicksToNanosUnmeasured(ticks);
}

// A stopwatch over the steady clock, independent of the cached g_clock.
class timer
{
public:
    timer() { restart(); }
    void restart();
    int64_t elapsed_micros() const;
    int64_t elapsed_millis() const;
    float elapsed_seconds() const { return elapsed_micros() / 1e6f; }

private:
    int64_t m_startMicros;
};

} // namespace stdext

// The thread allowed to call into scripts, and the thread that handles log messages;
// -1 while none is set (before and after the frame loop). Set by the logic task, read by every
// thread that logs or calls into scripts.
extern std::atomic<int16_t> g_scriptThreadId;
extern std::atomic<int16_t> g_logThreadId;
// The main thread's small id, recorded during static initialisation.
extern int16_t g_mainThreadId;
