#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/geometry.h"

// Brings up the OpenGL side once a window with a current context exists, and owns the painter.
class Graphics
{
public:
    void init();
    void terminate();

    const std::string& getVendor() const { return m_vendor; }
    const std::string& getRenderer() const { return m_renderer; }
    const std::string& getVersion() const { return m_version; }
    const std::string& getExtensions() const { return m_extensions; }

    int getMaxTextureSize() const { return m_maxTextureSize; }
    // A limit below the driver's, set before init, is kept.
    void setMaxTextureSize(int size) { m_maxTextureSize = size; }
    int getAlphaBits() const { return m_alphaBits; }
    bool isInitialized() const { return m_initialized; }

    // The RGBA pixels of the bound frame buffer's lower-left corner of the given size, rows
    // bottom-up as OpenGL hands them. Main thread (the GL context).
    std::vector<uint8_t> readPixels(const Size& size) const;

    // Set by the main thread on resize; read by scripts and draw preparation on other threads.
    Size getViewportSize() const
    {
        const uint64_t packed = m_viewportSize.load(std::memory_order_relaxed);
        return {static_cast<int32_t>(packed >> 32), static_cast<int32_t>(packed & 0xFFFFFFFFu)};
    }
    void setViewportSize(const Size& size)
    {
        m_viewportSize.store(static_cast<uint64_t>(static_cast<uint32_t>(size.width())) << 32 |
                                 static_cast<uint32_t>(size.height()),
                             std::memory_order_relaxed);
    }

private:
    bool m_initialized = false;
    std::string m_vendor, m_renderer, m_version, m_extensions;
    int m_maxTextureSize = -1;
    int m_alphaBits = 0;
    std::atomic<uint64_t> m_viewportSize{~uint64_t{0}}; // width << 32 | height, both -1
};

extern Graphics g_graphics;
