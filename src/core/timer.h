#pragma once

#include <cstdint>

#include "core/clock.h"

// A stopwatch over the cached g_clock milliseconds, so that tests that set the clock
// control it. A timer built before the clock's first update starts at 0.
class Timer
{
public:
    Timer() { restart(); }
    // A timer that counts from the given clock milliseconds.
    explicit Timer(int64_t startTicks) : m_startTicks(startTicks) { }

    void restart()
    {
        m_startTicks = g_clock.millis();
        m_stopped = false;
    }
    void stop() { m_stopped = true; }
    void adjust(int64_t millis) { m_startTicks += millis; }

    int64_t startTicks() const { return m_startTicks; }
    int64_t ticksElapsed() const { return g_clock.millis() - m_startTicks; }
    float timeElapsed() const { return static_cast<float>(ticksElapsed()) / 1000.f; }
    bool running() const { return !m_stopped; }

private:
    int64_t m_startTicks = 0;
    bool m_stopped = false;
};
