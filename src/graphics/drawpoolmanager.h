#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/geometry.h"

// The five draw pools, in drawing order.
enum class DrawPoolType : uint8_t
{
    MAP = 0,
    CREATURE_INFORMATION,
    LIGHT,
    FOREGROUND_MAP,
    FOREGROUND, // the UI
    LAST
};

// One layer of the frame: the logic side prepares a frame, the main thread draws it.
class DrawPool
{
public:
    bool isEnabled() const { return m_enabled.load(); }
    void setEnable(bool enabled) { m_enabled.store(enabled); }

    // A frame the logic side finished and the main thread has not drawn yet; it keeps the
    // logic side from preparing the pool twice in a row.
    bool hasFrameToDraw() const { return m_frameReady.load(); }
    // Logic side: the frame is prepared.
    void release() { m_frameReady.store(true); }

    // Main thread.
    void setFramebuffer(const Size& size);
    bool hasFrameBuffer() const;
    Size getFramebufferSize() const;

private:
    friend class DrawPoolManager;
    std::atomic<bool> m_enabled{true};
    std::atomic<bool> m_frameReady{false};
    mutable std::mutex m_mutex;
    Size m_framebufferSize{0, 0};
};

// The draw pools and the viewport they are drawn into.
class DrawPoolManager
{
public:
    static constexpr uint16_t DEFAULT_SPRITE_SIZE = 32;

    // A sprite size of 0 keeps the default.
    void init(uint16_t spriteSize);
    void terminate();
    bool isInitialized() const { return m_initialized; }

    DrawPool* get(DrawPoolType type) { return m_initialized ? &m_pools[static_cast<size_t>(type)] : nullptr; }
    uint16_t getSpriteSize() const { return m_spriteSize; }

    Size getViewportSize() const { std::lock_guard l(m_mutex); return m_viewportSize; }
    void setViewportSize(const Size& size) { std::lock_guard l(m_mutex); m_viewportSize = size; }

    // Main thread: draws each enabled pool's latest prepared frame, in pool order.
    void draw();

private:
    bool m_initialized = false;
    uint16_t m_spriteSize = DEFAULT_SPRITE_SIZE;
    std::array<DrawPool, static_cast<size_t>(DrawPoolType::LAST)> m_pools;
    mutable std::mutex m_mutex;
    Size m_viewportSize{0, 0};
    Size m_drawnSize{0, 0};
};

extern DrawPoolManager g_drawPool;
