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

void timer::restart() { m_startMicros = Clock::realMicros(); }
int64_t timer::elapsed_micros() const { return Clock::realMicros() - m_startMicros; }
int64_t timer::elapsed_millis() const { return (Clock::nanosSinceStart() / 1000 - m_startMicros) / 1000; }

} // namespace stdext
