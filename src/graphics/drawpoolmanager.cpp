#include "graphics/drawpoolmanager.h"

#include "graphics/gl/gl.h"
#include "graphics/matrix.h"
#include "graphics/painter.h"

DrawPoolManager g_drawPool;

void DrawPool::setFramebuffer(const Size& size)
{
    std::lock_guard l(m_mutex);
    m_framebufferSize = size;
}

bool DrawPool::hasFrameBuffer() const
{
    std::lock_guard l(m_mutex);
    return m_framebufferSize.width() > 0 && m_framebufferSize.height() > 0;
}

Size DrawPool::getFramebufferSize() const
{
    std::lock_guard l(m_mutex);
    return m_framebufferSize;
}

void DrawPoolManager::init(uint16_t spriteSize)
{
    if (spriteSize != 0)
        m_spriteSize = spriteSize;
    m_initialized = true;
}

void DrawPoolManager::terminate()
{
    for (auto& pool : m_pools) {
        pool.m_frameReady.store(false);
        pool.setFramebuffer({0, 0});
    }
    m_drawnSize = {0, 0};
    m_initialized = false;
}

void DrawPoolManager::draw()
{
    const Size size = getViewportSize();
    if (size != m_drawnSize && size.width() > 0 && size.height() > 0) {
        m_drawnSize = size;
        if (g_painter)
            g_painter->setResolution(size, Matrix3(2.0f / size.width(), 0.0f, 0.0f,
                                                   0.0f, -2.0f / size.height(), 0.0f,
                                                   -1.0f, 1.0f, 1.0f));
    }
    glClearColor(0.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    for (auto& pool : m_pools) {
        if (pool.isEnabled())
            pool.m_frameReady.store(false);
    }
}
