/*
 * Keeps the program's time as offsets from one steady-clock start point taken by startPoint(),
 * hands out small per-thread ids and provides a cheap stopwatch. Clock::update copies a fresh
 * reading into the three cached atomics unless the clock is frozen. On x86 the stopwatch reads the
 * time-stamp counter against a base pair of counter and steady readings. The first stopwatchNanos
 * call at least 10 ms after that base stores the nanoseconds-per-tick ratio, and until then
 * readings come from the steady clock.
 */
#include "core/clock.h"

#include <chrono>

namespace {

using SteadyClock = std::chrono::steady_clock;

// The start point of every clock reading. A function-local static, so it is taken the
// first time anything asks, which is before any other static object reads the clock.
SteadyClock::time_point startPoint()
{
    static const SteadyClock::time_point start = SteadyClock::now();
    return start;
}

// Pre-incremented, so the first thread to ask gets 0.
std::atomic<int16_t> s_lastThreadId{-1};

// Taken during static initialisation, before any other object of the program reads the clock.
const SteadyClock::time_point s_programStart = startPoint();

} // namespace

Clock g_clock;
std::atomic<int16_t> g_scriptThreadId{-1};
std::atomic<int16_t> g_logThreadId{-1};
int16_t g_mainThreadId = stdext::currentThreadId();

int64_t Clock::nanosSinceStart()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - startPoint()).count();
}

int64_t Clock::realMicros() { return nanosSinceStart() / 1000; }
int64_t Clock::realMillis() { return nanosSinceStart() / 1000000; }

void Clock::update()
{
    if (isFrozen())
        return;
    setMicros(realMicros());
}

void Clock::setMicros(int64_t micros)
{
    // The three fields are stored separately, so another thread may briefly see them from
    // different calls; 1'234'567 micros gives 1234 millis and 1.234567 seconds.
    m_micros.exchange(micros, std::memory_order_relaxed);
    m_millis.exchange(micros / 1000, std::memory_order_relaxed);
    m_seconds.exchange(static_cast<float>(micros / 1e6), std::memory_order_relaxed);
}

namespace stdext {

int16_t currentThreadId()
{
    thread_local int16_t id = -1;
    if (id == -1)
        id = ++s_lastThreadId;
    return id;
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Taken together on first use; every converted stopwatch reading is offset from this pair.
struct StopwatchBase
{
    uint64_t ticks = __builtin_ia32_rdtsc();
    int64_t nanos = Clock::nanosSinceStart();
};
const StopwatchBase& stopwatchBase()
{
    static const StopwatchBase base;
    return base;
}
#endif

} // namespace

std::atomic<double> detail::nanosPerTick{0.0};

int64_t detail::stopwatchTicksToNanosUnmeasured(uint64_t ticks)
{
#if defined(__x86_64__) || defined(__i386__)
    double ratio = nanosPerTick.load(std::memory_order_relaxed);
    if (ratio <= 0.0) {
        // Not measured yet: one reading of each clock settles it once 10 ms have passed.
        stopwatchNanos();
        ratio = nanosPerTick.load(std::memory_order_relaxed);
        // Still under 10 ms: use a provisional ratio from the time passed so far, without storing
        // it; if the counter has not advanced, 1.0 treats ticks as nanoseconds.
        if (ratio <= 0.0) {
            const StopwatchBase& base = stopwatchBase();
            const uint64_t now = __builtin_ia32_rdtsc();
            const int64_t nanos = Clock::nanosSinceStart();
            ratio = now > base.ticks ? static_cast<double>(nanos - base.nanos) / static_cast<double>(now - base.ticks)
                                     : 1.0;
        }
    }
    return static_cast<int64_t>(static_cast<double>(ticks) * ratio);
#else
    return static_cast<int64_t>(ticks);
#endif
}

int64_t stopwatchNanos()
{
#if defined(__x86_64__) || defined(__i386__)
    const StopwatchBase& base = stopwatchBase();
    std::atomic<double>& nanosPerTick = detail::nanosPerTick;

    const uint64_t ticks = __builtin_ia32_rdtsc();
    const double ratio = nanosPerTick.load(std::memory_order_relaxed);
    if (ratio > 0.0)
        return base.nanos + static_cast<int64_t>(static_cast<double>(ticks - base.ticks) * ratio);
    const int64_t nanos = Clock::nanosSinceStart();
    // Storing only after 10 ms keeps a short interval from skewing the ratio; a ratio of 0.5 then
    // maps 2'000'000 ticks past the base to base.nanos + 1'000'000.
    if (nanos - base.nanos >= 10'000'000 && ticks > base.ticks)
        nanosPerTick.store(static_cast<double>(nanos - base.nanos) / static_cast<double>(ticks - base.ticks),
                           std::memory_order_relaxed);
    return nanos;
#else
    return Clock::nanosSinceStart();
#endif
}

void timer::restart() { m_startMicros = Clock::realMicros(); }
int64_t timer::elapsed_micros() const { return Clock::realMicros() - m_startMicros; }
int64_t timer::elapsed_millis() const { return (Clock::nanosSinceStart() / 1000 - m_startMicros) / 1000; }

} // namespace stdext
