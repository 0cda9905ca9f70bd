#pragma once

#include <string>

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

    const Size& getViewportSize() const { return m_viewportSize; }
    void setViewportSize(const Size& size) { m_viewportSize = size; }

private:
    bool m_initialized = false;
    std::string m_vendor, m_renderer, m_version, m_extensions;
    int m_maxTextureSize = -1;
    int m_alphaBits = 0;
    Size m_viewportSize{-1, -1};
};

extern Graphics g_graphics;
