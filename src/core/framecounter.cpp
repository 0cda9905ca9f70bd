/*
 * Paces a loop and counts frames per second using the injected clock and sleep. Each update sleeps
 * the time left until the next frame is due, stamps the new frame end, and publishes the frame
 * count once more than 1000 ms have passed.
 */
#include "core/framecounter.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/clock.h"

FrameCounter::FrameCounter()
    : FrameCounter(&Clock::realMicros,
                   [](int64_t micros) { std::this_thread::sleep_for(std::chrono::microseconds(micros)); })
{ }

FrameCounter::FrameCounter(NowMicros nowMicros, SleepMicros sleepMicros)
    : m_nowMicros(std::move(nowMicros)), m_sleepMicros(std::move(sleepMicros))
{
    const int64_t now = m_nowMicros();
    m_secondStart = static_cast<uint32_t>(now / 1000);
    m_lastFrame = now;
}

int64_t FrameCounter::remainingMicros() const
{
    const uint16_t limit = getLimit();
    if (limit == 0)
        return 0;
    // 1 ms is left spare for the sleep's own lateness. The difference is taken on the low 32
    // bits, so it stays right when the counters wrap.
    const auto due = static_cast<uint32_t>(m_lastFrame + 1000000 / limit - m_nowMicros() - 1000);
    return std::min<int64_t>(static_cast<int32_t>(due), 1000000);
}

bool FrameCounter::update()
{
    if (const int64_t remaining = remainingMicros(); remaining > 0)
        m_sleepMicros(remaining);
    const int64_t now = m_nowMicros();
    m_lastFrame = now;
    ++m_frames;

    const auto nowMillis = static_cast<uint32_t>(now / 1000);
    if (nowMillis - m_secondStart > 1000) {
        m_fps.store(m_frames, std::memory_order_relaxed);
        m_frames = 0;
        m_secondStart = nowMillis;
        return true;
    }
    return false;
}
