#include <gtest/gtest.h>

#include "glsupport/gl_fixture.h"
#include "graphics/gl/gl.h"
#include "graphics/graphics.h"

namespace {

class GraphicsInit : public GLTest
{ };

// The window only makes the context current; Graphics::init loads the entry points past
// OpenGL 1.1, once, for the whole program.
TEST_F(GraphicsInit, LoadsTheLaterGlEntryPoints)
{
    EXPECT_TRUE(g_graphics.isInitialized());
    EXPECT_TRUE(GLEW_VERSION_2_0);
}

} // namespace
