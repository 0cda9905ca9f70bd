#pragma once

#include <functional>
#include <memory>
#include <string>

#include "glsupport/gl_fixture.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"

// The draw pools made for one bound frame buffer, for fixtures that draw through a pool and read
// the pixels back. The foreground map pool draws straight into the bound target.
class PoolTarget
{
public:
    // False with the reason when no display or GL is available.
    bool open(const Size& size, std::string* reason)
    {
        if (!ensureGraphics(reason))
            return false;
        resetGraphicsState();
        g_graphics.setViewportSize(size);
        g_drawPool.setAtlasSizes(-1, -1);
        g_drawPool.init();
        m_target = std::make_shared<FrameBuffer>();
        m_target->resize(size);
        m_target->bind();
        m_height = size.height();
        return true;
    }
    void close()
    {
        if (!m_target)
            return;
        g_drawPool.terminate();
        m_target.reset();
        checkGraphicsState();
    }

    void draw(const std::function<void()>& build) const
    {
        g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, build);
        g_drawPool.draw();
    }
    Color pixel(int x, int y) const { return readPixel(x, y, m_height); }
    // Colour channels only: a direct draw into the target leaves its alpha alone.
    Color colorAt(int x, int y) const
    {
        Color c = pixel(x, y);
        c.setAlpha(uint8_t{255});
        return c;
    }

private:
    std::shared_ptr<FrameBuffer> m_target;
    int m_height = 0;
};
