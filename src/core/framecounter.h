#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// Limits the rate of a loop and counts its frames per second. Times come straight from the
// steady clock (not the cached g_clock), since the limiter must see the time it slept.
//
// One thread calls update; the rate fields may be read and written from others.
class FrameCounter
{
public:
    using NowMicros = std::function<int64_t()>;
    using SleepMicros = std::function<void(int64_t)>;

    static constexpr uint16_t DEFAULT_TARGET_FPS = 60;

    FrameCounter();
    // For tests: a clock and a sleep of their own.
    FrameCounter(NowMicros nowMicros, SleepMicros sleepMicros);

    // Called at the end of every frame; may sleep to keep the limit. True when a second has
    // been completed, and getFps then holds that second's count.
    bool update();
    // What update would sleep if called now: the microseconds left of the current frame
    // (at most a second), or 0 or less when none are left or no limit is set.
    int64_t remainingMicros() const;
    // The limit in force: the target rate, else the maximum; 0 for none.
    uint16_t getLimit() const
    {
        const uint16_t target = getTargetFps();
        return target != 0 ? target : getMaxFps();
    }

    // Starts timing afresh from now, as if a frame had just ended.
    void resetLastFrame() { m_lastFrame = m_nowMicros(); }

    uint16_t getFps() const { return m_fps.load(std::memory_order_relaxed); }
    // The limit when no target is set; 0 means none.
    uint16_t getMaxFps() const { return m_maxFps.load(std::memory_order_relaxed); }
    void setMaxFps(uint16_t fps) { m_maxFps.store(fps, std::memory_order_relaxed); }
    // The rate aimed at; 0 leaves the maximum in charge.
    uint16_t getTargetFps() const { return m_targetFps.load(std::memory_order_relaxed); }
    void setTargetFps(uint16_t fps) { m_targetFps.store(fps, std::memory_order_relaxed); }
    uint16_t getFrames() const { return m_frames; }

private:
    NowMicros m_nowMicros;
    SleepMicros m_sleepMicros;
    std::atomic<uint16_t> m_maxFps{0};
    std::atomic<uint16_t> m_targetFps{DEFAULT_TARGET_FPS};
    std::atomic<uint16_t> m_fps{0};
    uint16_t m_frames = 0;
    uint32_t m_secondStart = 0; // milliseconds
    int64_t m_lastFrame = 0;    // microseconds
};
