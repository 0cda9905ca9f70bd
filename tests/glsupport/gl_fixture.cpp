/*
 * Brings up, once per test process, a hidden 64x64 SDL window with an OpenGL 2.1 compatibility
 * context and initialises the graphics layer. The outcome, success or the reason for failure, is
 * cached in a function-local static that ensureGraphics reads. GLTest skips when that outcome is a
 * failure. Otherwise it resets the painter and unbinds frame buffers before each test, then
 * restores the same state and expects no pending GL error afterwards. PoolDrawTest also freezes
 * the clock, sizes the viewport, starts the draw pools and binds a square target, and undoes these
 * steps in reverse.
 */
#include "glsupport/gl_fixture.h"

#include <SDL2/SDL.h>

#include <cstdlib>

#include "core/clock.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/gl/gl.h"
#include "graphics/graphics.h"
#include "graphics/painter.h"
#include "platform/sdl/videostart.h"

namespace {

// ok is true only when every step succeeded; otherwise reason holds the first failure, and the
// handles for that step and later ones stay null.
struct Context
{
    bool ok = false;
    std::string reason;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

Context& context()
{
    // The lambda runs once, on the first call; later calls return the cached result, so a failed
    // setup is never retried.
    static Context s_context = [] {
        Context c;
        // Without either display variable, setup stops before touching SDL.
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
            c.reason = "no display (source scripts/xvfb.sh)";
            return c;
        }
        if (!videostart::start()) {
            c.reason = std::string("SDL video did not start: ") + SDL_GetError();
            return c;
        }
        // These attributes are set before the window and context exist, because SDL applies them
        // when it creates the context.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // Like the application's window: without depth and stencil buffers llvmpipe takes other
        // paths for the window than it takes for a window with them.
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        c.window = SDL_CreateWindow("graphics tests", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!c.window) {
            c.reason = std::string("no window: ") + SDL_GetError();
            return c;
        }
        c.context = SDL_GL_CreateContext(c.window);
        if (!c.context) {
            c.reason = std::string("no OpenGL context: ") + SDL_GetError();
            return c;
        }
        // The viewport matches the 64x64 window and is set before init runs.
        g_graphics.setViewportSize(Size(64, 64));
        g_graphics.init();
        // Only this path registers the terminate handler, so a failed setup never calls
        // g_graphics.terminate.
        c.ok = true;
        // The context and the display stay open until the process ends: closing them unloads
        // the driver, and the leak checker could then no longer tell the driver's own
        // allocations from ours.
        std::atexit([] { g_graphics.terminate(); });
        return c;
    }();
    return s_context;
}

} // namespace

bool ensureGraphics(std::string* reason)
{
    Context& c = context();
    // reason may be null, and it is written only on failure.
    if (!c.ok && reason)
        *reason = c.reason;
    return c.ok;
}

void resetGraphicsState()
{
    g_painter->resetState();
    g_painter->setTexture(0, 0);
    g_painter->setResolution(Size(64, 64));
    gl::bindFramebuffer(0);
}

void checkGraphicsState()
{
    // With no painter the graphics layer never came up, so the check is skipped.
    if (!g_painter)
        return;
    g_painter->resetState();
    gl::bindFramebuffer(0);
    g_painter->setResolution(Size(64, 64));
    // State is restored before the check, so a GL error raised by the test or by the restoring
    // calls fails the test.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

void GLTest::SetUp()
{
    std::string reason;
    // GTEST_SKIP returns from SetUp, so the state reset runs only when graphics are available.
    if (!ensureGraphics(&reason))
        GTEST_SKIP() << reason;
    resetGraphicsState();
}

void GLTest::TearDown() { checkGraphicsState(); }

// The target stays bound until something else binds, for example resetGraphicsState binding 0.
std::shared_ptr<FrameBuffer> GLTest::makeTarget(const Size& size)
{
    auto target = std::make_shared<FrameBuffer>();
    target->resize(size);
    target->bind();
    return target;
}

void PoolDrawTest::SetUp()
{
    GLTest::SetUp();
    // A skipped base SetUp leaves the clock unfrozen and the pools and target unmade.
    if (IsSkipped())
        return;
    g_clock.freeze(true);
    g_graphics.setViewportSize(Size(m_side, m_side));
    g_drawPool.setAtlasSizes(-1, -1);
    g_drawPool.init();
    // The target is made after the pools are initialised and the viewport is set to the same side.
    target = makeTarget(Size(m_side, m_side));
}

void PoolDrawTest::TearDown()
{
    // The pools end and the target is released before the base check runs its GL error test.
    if (g_painter) {
        g_drawPool.terminate();
        target.reset();
    }
    g_clock.freeze(false);
    GLTest::TearDown();
}

Color readPixel(int x, int y, int height)
{
    uint8_t rgba[4] = {};
    // GL counts rows from the bottom, so y is flipped: y=0 in a 64-high target reads row 63.
    glReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return Color(rgba[0], rgba[1], rgba[2], rgba[3]);
}

::testing::AssertionResult colorNear(const Color& actual, const Color& expected, int tolerance)
{
    // Each channel may differ by up to tolerance: with 2, a channel of 128 matches an expected
    // 126, but 129 does not.
    const int diffs[] = {actual.r() - expected.r(), actual.g() - expected.g(), actual.b() - expected.b(),
                         actual.a() - expected.a()};
    for (int d : diffs)
        if (std::abs(d) > tolerance)
            return ::testing::AssertionFailure()
                   << "got (" << int(actual.r()) << ", " << int(actual.g()) << ", " << int(actual.b()) << ", "
                   << int(actual.a()) << "), expected (" << int(expected.r()) << ", " << int(expected.g()) << ", "
                   << int(expected.b()) << ", " << int(expected.a()) << ")";
    return ::testing::AssertionSuccess();
}
