#pragma once

#include <string>

#include <gtest/gtest.h>

#include "core/eventdispatcher.h"
#include "glsupport/gl_fixture.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/shadermanager.h"
#include "mapviewfixture.h"

// Map views drawn for real: skipped without a display, the draw pools on fresh atlases, and the
// graphics state checked after each test. `releaseGraphics` lets a test drop what still holds
// textures or shaders before they go.
class MapViewGlFixture : public MapViewTest
{
protected:
    void SetUp() override
    {
        MapViewTest::SetUp();
        std::string reason;
        if (!ensureGraphics(&reason))
            GTEST_SKIP() << reason;
        resetGraphicsState();
        g_drawPool.setAtlasSizes(-1, -1);
        g_drawPool.init();
        m_graphics = true;
    }
    void TearDown() override
    {
        if (m_graphics) {
            releaseGraphics();
            g_shaders.clear();
            g_windowDispatcher.poll();
            g_drawPool.terminate();
            checkGraphicsState();
        }
        MapViewTest::TearDown();
    }
    virtual void releaseGraphics() { }

    bool m_graphics = false;
};
