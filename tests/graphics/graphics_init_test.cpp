#include <gtest/gtest.h>

#include "glsupport/gl_fixture.h"
#include "graphics/gl/gl.h"
#include "graphics/graphics.h"

#include <sstream>
#include <string>
#include <unordered_set>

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

// An extension counts as present only when the driver reports it: the frame-buffer entry points
// are chosen by these flags, and asking for every entry point GLEW knows would set the flag of
// any extension whose names the dispatch library merely resolves.
TEST_F(GraphicsInit, SeesOnlyTheExtensionsTheDriverReports)
{
    std::unordered_set<std::string> reported;
    std::istringstream words(g_graphics.getExtensions());
    for (std::string word; words >> word;)
        reported.insert(word);
    ASSERT_FALSE(reported.empty());

    const struct
    {
        const char* name;
        bool present;
    } cases[] = {
        {"GL_ARB_framebuffer_object", GLEW_ARB_framebuffer_object != 0},
        {"GL_EXT_framebuffer_object", GLEW_EXT_framebuffer_object != 0},
        {"GL_ARB_vertex_array_object", GLEW_ARB_vertex_array_object != 0},
        {"GL_NV_path_rendering", GLEW_NV_path_rendering != 0},
        {"GL_NV_command_list", GLEW_NV_command_list != 0},
        {"GL_ARB_bindless_texture", GLEW_ARB_bindless_texture != 0},
        {"GL_AMD_performance_monitor", GLEW_AMD_performance_monitor != 0},
        {"GL_INTEL_performance_query", GLEW_INTEL_performance_query != 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.present, reported.count(c.name) == 1) << c.name;

    const gl::FramebufferApi& api = gl::framebuffers();
    EXPECT_TRUE(api.gen && api.del && api.bind && api.texture2D && api.checkStatus && api.generateMipmap);
}

} // namespace
