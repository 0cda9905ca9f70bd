#include "core/framecounter.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/clock.h"

FrameCounter::FrameCounter()
    : FrameCounter(&Clock::realMicros, [](int64_t micros) { std::this_thread::sleep_for(std::chrono::microseconds(micros)); })
{
}

FrameCounter::FrameCounter(NowMicros nowMicros, SleepMicros sleepMicros)
    : m_nowMicros(std::move(nowMicros)), m_sleepMicros(std::move(sleepMicros))
{
    const int64_t now = m_nowMicros();
    m_secondStart = static_cast<uint32_t>(now / 1000);
    m_lastFrame = now;
}

bool FrameCounter::update()
{
    const uint16_t target = getTargetFps();
    const uint16_t limit = target != 0 ? target : getMaxFps();
    int64_t now = m_nowMicros();
    if (limit != 0) {
        // 1 ms is left spare for the sleep's own lateness. The difference is taken on the
        // low 32 bits, so it stays right when the counters wrap.
        const auto due = static_cast<uint32_t>(m_lastFrame + 1000000 / limit - now - 1000);
        const auto remaining = static_cast<int32_t>(due);
        if (remaining > 0) {
            m_sleepMicros(std::min<int64_t>(remaining, 1000000));
            now = m_nowMicros();
        }
    }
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
