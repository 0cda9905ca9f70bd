/*
 * Runs the script API's window suite against a real SDL window and graphics layer, which come up
 * once per process and stay up. Each test's fixture rebuilds resources, Lua and the framework
 * bindings around that window and undoes them afterwards. The Lua suite runs on a thread of its
 * own while the test thread serves it through MainThread. The suite reaches back through three
 * host functions: QLN_PASS blocks until one dispatcher-and-poll pass is done, QLN_EVENT queues SDL
 * events for the window, and QLN_INSPECT pushes native state onto the Lua stack. The remaining
 * tests drive key repeat under a frozen clock and read atlas statistics through a Lua expression.
 */
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "core/application.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "fwapi/fwapi.h"
#include "fwapi/scriptapplication.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/particlemanager.h"
#include "graphics/shadermanager.h"
#include "graphics/texturemanager.h"
#include "graphics/windowimageloader.h"
#include "platform/inputevent.h"
#include "platform/mouse.h"
#include "platform/sdl/sdlwindow.h"
#include "script/luabinder.h"
#include "script/luainterface.h"
#include "support/logexpect.h"

namespace {

// Both paths are built from QLN_SOURCE_DIR, so the suite's scripts and the shared data are found
// from the source tree wherever the test binary runs.
const std::string kWindowSuiteDir = std::string(QLN_SOURCE_DIR) + "/tests/lua/fwapi2";
const std::string kDataDir = std::string(QLN_SOURCE_DIR) + "/data";

// The cast relies on g_window being an SDLWindow; it is the only way here to reach the SDL handle
// and the cursor count.
SDLWindow& sdlWindow() { return static_cast<SDLWindow&>(g_window); }

// The process window and the graphics layer come up once and stay up: bringing SDL's video
// and the GL driver down and up again is nothing the program does.
bool windowUp(std::string* reason)
{
    // A function-local static is initialised once, so the first call does all the setup and every
    // later call only reads the stored result; a failure is never retried. An empty string means
    // the window is up. The video driver hint is set before SDL_InitSubSystem, since SDL reads it
    // when video starts.
    static const std::string s_failure = []() -> std::string {
        // Without DISPLAY there is no X server to open, so the reason is returned and each test
        // skips instead of failing.
        if (!std::getenv("DISPLAY"))
            return "no X display: run under Xvfb (source scripts/xvfb.sh)";
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return std::string("SDL video is not available: ") + SDL_GetError();
        g_window.init();
        g_graphics.setViewportSize(Size(320, 240));
        g_graphics.init();
        g_textures.init();
        installWindowImageLoader();
        g_window.show();
        // The poll runs before isVisible is read, so the check sees the events that showing the
        // window produced.
        g_window.poll();
        return g_window.isVisible() ? "" : "the window did not show";
    }();
    *reason = s_failure;
    return s_failure.empty();
}

// The main thread's side while a script runs on a thread of its own: it serves one pass (the
// window dispatcher, then the window's poll) each time the script asks and waits for it.
class MainThread
{
public:
    // Each call takes a ticket one past the last request and blocks until the served count reaches
    // it. The server sets m_served to the highest request it saw when its pass began, so one pass
    // can release several waiting tickets: with requests 1 and 2 pending, a pass with target 2
    // wakes both.
    void requestPass()
    {
        std::unique_lock lock(m_mutex);
        const int ticket = ++m_requested;
        m_cv.notify_all();
        // The wait releases the mutex while blocked, which lets serveUntilFinished take it and run
        // the pass.
        m_cv.wait(lock, [&] { return m_served >= ticket; });
    }

    // Outstanding requests are still served after this, because serveUntilFinished checks for
    // requests before it looks at m_finished.
    void finish()
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_cv.notify_all();
    }

    void serveUntilFinished()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Wakes for either a new request or the end of the script; spurious wakeups fall back
            // into the wait through the predicate.
            m_cv.wait(lock, [&] { return m_requested > m_served || m_finished; });
            if (m_requested > m_served) {
                const int target = m_requested;
                // The mutex is not held while the dispatcher and window run; a request arriving
                // meanwhile raises m_requested past target and gets a pass of its own on the next
                // turn.
                lock.unlock();
                g_windowDispatcher.poll();
                g_window.poll();
                lock.lock();
                // target rather than m_requested is stored, so a request made during the pass is
                // not marked served by a pass that began before it.
                m_served = target;
                m_cv.notify_all();
            } else {
                return;
            }
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Counts of passes asked for and passes completed; m_served never passes m_requested.
    int m_requested = 0;
    int m_served = 0;
    bool m_finished = false;
};

// Marks the focus events the suite queues. The X server also moves the focus when windows of
// tests running beside this one appear, at moments of its own; those events are dropped so the
// suite sees only the focus changes it made.
constexpr int INJECTED_FOCUS = 0x51a;

// An SDL event filter: returning 1 keeps the event, 0 drops it. Only focus-gained and focus-lost
// window events are examined, and they survive only when data1 carries the mark that queueEvent
// writes. Every other event passes.
int dropForeignFocusEvents(void*, SDL_Event* event)
{
    if (event->type != SDL_WINDOWEVENT)
        return 1;
    const auto kind = event->window.event;
    if (kind != SDL_WINDOWEVENT_FOCUS_GAINED && kind != SDL_WINDOWEVENT_FOCUS_LOST)
        return 1;
    return event->window.data1 == INJECTED_FOCUS ? 1 : 0;
}

class FwApiWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string reason;
        // A skip leaves m_ready false, so TearDown undoes nothing that was never set up.
        if (!windowUp(&reason))
            GTEST_SKIP() << reason;
        // Installed for each test and removed first in TearDown, so the filter is only active
        // while the fixture runs.
        SDL_SetEventFilter(dropForeignFocusEvents, nullptr);
        ASSERT_TRUE(g_resources.init(nullptr));
        // g_application points at the fixture's own m_app, which lives exactly as long as the
        // test; TearDown sets it back to nullptr.
        g_application = &m_app;
        g_scriptThreadId = -1;
        g_lua.init();
        // Resource lookups ask Lua for the source path of the script that is running at that
        // moment.
        g_resources.setSourcePathProvider([] { return g_lua.getCurrentSourcePath(); });
        registerFrameworkLuaFunctions();
        // Clearing the history here makes the suite's "errors" count cover only this test's log
        // entries.
        g_logger.clearHistory();
        m_ready = true;
    }

    // Runs only after a full SetUp. The two polls run whatever the test left queued before the
    // subsystems that queued work could rely on are terminated.
    void TearDown() override
    {
        if (!m_ready)
            return;
        SDL_SetEventFilter(nullptr, nullptr);
        g_windowDispatcher.poll();
        g_dispatcher.poll();
        g_mouse.terminate();
        g_particles.terminate();
        g_lua.terminate();
        // The suite turns the textures' live reload on: its cycle stops with the cache. The
        // window dispatcher's shutdown runs what the released textures posted (their GL names'
        // deletion) and drops the cycle.
        g_textures.terminate();
        // windowUp never runs again, so the texture manager and the window dispatcher are brought
        // straight back up for the next test instead of being left down.
        g_textures.init();
        g_windowDispatcher.shutdown();
        g_windowDispatcher.init();
        g_lua.setWeakRefCounter(0);
        g_resources.setSourcePathProvider(nullptr);
        g_resources.terminate();
        g_application = nullptr;
        // Unfreezes the clock in case a test froze it.
        g_clock.freeze(false);
    }

    // SDL_PushEvent returns 1 when the event is queued and 0 when the filter drops it, so an
    // unmarked focus event would fail this assertion. ASSERT_EQ only returns from this helper, not
    // from the calling test.
    void pushEvent(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    // Keys are addressed to this window's id so the window treats them as its own.
    void pushKey(bool down, SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(sdlWindow().sdlWindow());
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        pushEvent(e);
    }

    // What the suite asks for with QLN_EVENT: the event as SDL would queue it.
    void queueEvent(const std::string& kind, int a, int b, int c)
    {
        const uint32_t id = SDL_GetWindowID(sdlWindow().sdlWindow());
        SDL_Event e{};
        if (kind == "size" || kind == "moved" || kind == "focus" || kind == "blur") {
            e.type = SDL_WINDOWEVENT;
            e.window.windowID = id;
            e.window.event = kind == "size"    ? SDL_WINDOWEVENT_SIZE_CHANGED
                             : kind == "moved" ? SDL_WINDOWEVENT_MOVED
                             : kind == "focus" ? SDL_WINDOWEVENT_FOCUS_GAINED
                                               : SDL_WINDOWEVENT_FOCUS_LOST;
            // Focus and blur carry the mark in data1 in place of a, which is what lets
            // dropForeignFocusEvents keep them.
            e.window.data1 = kind == "focus" || kind == "blur" ? INJECTED_FOCUS : a;
            e.window.data2 = b;
        } else if (kind == "motion") {
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = id;
            e.motion.x = a;
            e.motion.y = b;
        } else if (kind == "buttondown" || kind == "buttonup") {
            const bool down = kind == "buttondown";
            e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = id;
            e.button.button = static_cast<uint8_t>(a);
            e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
            // Every button event is queued as a single click.
            e.button.clicks = 1;
        } else if (kind == "keydown" || kind == "keyup") {
            pushKey(kind == "keydown", static_cast<SDL_Scancode>(a), b, static_cast<uint16_t>(c));
            return;
        } else {
            throw std::runtime_error("unknown event kind " + kind);
        }
        pushEvent(e);
    }

    // What the suite reads with QLN_INSPECT: state that no script name shows. Runs on the
    // script's thread while the main thread waits for the next request.
    void inspect(const std::string& what, const std::string& name)
    {
        if (what == "title") {
            g_lua.pushString(SDL_GetWindowTitle(sdlWindow().sdlWindow()));
        } else if (what == "sdlsize") {
            int w = 0, h = 0;
            SDL_GetWindowSize(sdlWindow().sdlWindow(), &w, &h);
            pushLuaValue(Size(w, h));
        } else if (what == "errors") {
            int errors = 0;
            for (const auto& m : g_logger.history())
                errors += m.level >= Fw::LogError;
            g_lua.pushInteger(errors);
        } else if (what == "vsync") {
            g_lua.pushBoolean(g_window.isVerticalSync());
        } else if (what == "cursorcount") {
            g_lua.pushInteger(sdlWindow().cursorDisplayCount());
        } else if (what == "renderer") {
            g_lua.pushString(g_graphics.getRenderer());
        } else if (what == "cached") {
            g_lua.pushBoolean(g_textures.isCached(g_resources.resolvePath(name)));
        } else if (what == "smooth") {
            const TexturePtr texture = g_textures.findCached(g_resources.resolvePath(name));
            g_lua.pushBoolean(texture && texture->isSmooth());
        } else if (what == "itemuniform") {
            const auto program = g_shaders.getShader(name);
            g_lua.pushBoolean(program && program->getUniformLocation(PainterShaderProgram::ITEM_ID_UNIFORM) >= 0);
        } else if (what == "multitextures") {
            const auto program = g_shaders.getShader(name);
            // A missing shader reads as -1, which a script can tell from a shader with no extra
            // textures.
            g_lua.pushInteger(program ? static_cast<int>(program->getMultiTextures().size()) : -1);
        } else {
            g_lua.pushNil();
        }
    }

    // Runs the suite on a thread of its own, as the logic task runs scripts, while this thread
    // serves as the main thread.
    void runSuiteOnLogicThread()
    {
        MainThread main;
        // Blocks the logic thread for one main-thread pass, then runs the logic thread's own
        // dispatcher so work posted back during the pass runs here.
        g_lua.bindGlobalFn("QLN_PASS", [&main] {
            main.requestPass();
            g_dispatcher.poll(); // the logic task's own dispatcher, as its loop polls it
        });
        g_lua.bindGlobalFn("QLN_EVENT",
                           [this](const std::string& kind, int a, int b, int c) { queueEvent(kind, a, b, c); });
        g_lua.setGlobalFunction("QLN_INSPECT", [this](LuaInterface* lua) {
            // The last argument is taken as name when two or more are passed; setTop(1) then drops
            // any others, leaving the first argument as what. QLN_INSPECT("cached", "/a.png")
            // gives what "cached" and name "/a.png"; QLN_INSPECT("title") leaves name empty.
            const std::string name = lua->stackSize() >= 2 ? popLuaValue<std::string>() : std::string();
            lua->setTop(1);
            const std::string what = popLuaValue<std::string>();
            inspect(what, name);
            return 1;
        });
        // An exception escaping a std::thread would call std::terminate, so it is caught on the
        // logic thread and rethrown here after the join.
        std::exception_ptr failure;
        std::thread logic([&] {
            try {
                // The global is set before the suite's entry script runs, so the scripts can see
                // they run under this host.
                g_lua.runBuffer("QLN_SUITE_HOST = true", "host");
                g_lua.runScriptFile("/init.lua");
            } catch (...) {
                failure = std::current_exception();
            }
            // finish is called on both paths; without it after an exception, serveUntilFinished
            // would wait forever and the join would never be reached.
            main.finish();
        });
        main.serveUntilFinished();
        logic.join();
        if (failure)
            std::rethrow_exception(failure);
    }

    // Evaluates one expression and pops its single result, leaving the Lua stack as it found it.
    template<typename T> T eval(const std::string& expression)
    {
        g_lua.evaluateExpression(expression);
        return popLuaValue<T>();
    }

    // The object g_application points at during each test.
    ScriptApplication m_app;
    bool m_ready = false;
};

TEST_F(FwApiWindowTest, LuaSuitePassesWithScriptsOnOtherThreads)
{
    ASSERT_TRUE(g_resources.addSearchPath(kWindowSuiteDir, true));
    ASSERT_TRUE(g_resources.addSearchPath(kDataDir, false));
    // The suite's cases of missing and broken files.
    expectLog(Fw::LogError, "unable to load image '/missing.png': unable to open file '/missing.png': not found");
    expectLog(Fw::LogError, "unable to load cursor image file /missing");
    expectLog(Fw::LogError, "unable to load cursor suite-bad");
    expectLog(Fw::LogError, "Unable to load texture '/missing': unable to open file '/missing.png': not found", 2);
    expectLog(
        Fw::LogError,
        "Unable to load font from file '/fonts/none.wyfont': unable to open file '/fonts/none.wyfont': not found");
    expectLog(Fw::LogError, "could not load particles file /none.wyps: unable to open file '/none.wyps': not found");
    expectLog(Fw::LogError, "failed to create effect 'no-such-effect': effect type not found");
    expectLog(Fw::LogError, "failed to compile shader: "); // the driver's own words follow
    expectLog(Fw::LogError, "unable to load fragment shader 'suite broken'");
    expectLog(Fw::LogWarning, "member function call skipped because the passed object is nil", 3);
    runSuiteOnLogicThread();
    // The "or -1" turns a missing result table into a failure instead of a nil that cannot be read
    // as an int.
    EXPECT_EQ(eval<int>("QLN_SUITE_RESULT and QLN_SUITE_RESULT.failed or -1"), 0);
    // More than 80 passes guards against a suite that stopped early but failed nothing.
    EXPECT_GT(eval<int>("QLN_SUITE_RESULT and QLN_SUITE_RESULT.passed or 0"), 80);
    // The host functions, the suite and both evaluations together must leave the Lua stack empty.
    EXPECT_EQ(g_lua.stackSize(), 0);
    // The search paths are removed so later tests do not see the suite's files.
    g_resources.removeSearchPath(kDataDir);
    g_resources.removeSearchPath(kWindowSuiteDir);
}

// The delay a script stores is the one key repeats wait for; codes past the key table change
// nothing.
TEST_F(FwApiWindowTest, SetKeyDelayGovernsRepeatsOfKeysInTheTable)
{
    std::vector<InputEvent> presses;
    g_window.setOnInputEvent([&](const InputEvent& e) {
        if (e.type == Fw::KeyPressInputEvent)
            presses.push_back(e);
    });
    // With the clock frozen, key repeat depends only on the times pollAt sets.
    g_clock.freeze(true);
    // Sets the frozen clock to the given millisecond, then polls the window once.
    auto pollAt = [](int64_t millis) {
        g_clock.setMicros(millis * 1000);
        g_window.poll();
    };
    pollAt(10'000);
    g_lua.runBuffer("g_window.setKeyDelay(150, 200) g_window.setKeyDelay(151, 1) g_window.setKeyDelay(255, 1)", "test");

    // Pressed at 10'000 ms. The first repeat lands at 10'200, after the stored 200 ms; once the
    // delay is set to 30, the next one lands at 10'230.
    pushKey(true, SDL_SCANCODE_KP_9, SDLK_KP_9, KMOD_NONE);
    pollAt(10'000);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].keyCode, Fw::KeyNumpad9);
    pollAt(10'150);
    EXPECT_EQ(presses.size(), 1u) << "the stored delay of 200 ms has not passed";
    pollAt(10'200);
    EXPECT_EQ(presses.size(), 2u);

    g_lua.runBuffer("g_window.setKeyDelay(150, 30)", "test");
    pollAt(10'230);
    EXPECT_EQ(presses.size(), 3u);

    // The key is released and polled so no key is left held for later tests.
    pushKey(false, SDL_SCANCODE_KP_9, SDLK_KP_9, KMOD_NONE);
    pollAt(10'300);
    // The callback captures presses by reference, so it is cleared before that vector goes out of
    // scope.
    g_window.setOnInputEvent(nullptr);
}

// Each pool reports its own atlas, or "disabled" without one.
TEST_F(FwApiWindowTest, AtlasStatsNameEachPoolsAtlas)
{
    struct Case
    {
        int16_t mapSide, foregroundSide;
        std::string mapPart, foregroundPart;
    };
    // A negative side leaves that pool without an atlas, which the stats show as "disabled".
    const Case cases[] = {
        {512, 256, "map=size=512x512 cached=0 | nearest:", " | fg=size=256x256 cached=0 | nearest:"},
        {-1, 128, "map=disabled", " | fg=size=128x128 cached=0 | nearest:"},
        {64, -1, "map=size=64x64 cached=0 | nearest:", " | fg=disabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mapSide << " / " << c.foregroundSide);
        // The pools are built with the case's sizes and the stats are read while they exist;
        // terminate then removes them before the checks.
        g_drawPool.setAtlasSizes(c.mapSide, c.foregroundSide);
        g_drawPool.init();
        const std::string stats = eval<std::string>("g_atlas.getStats()");
        g_drawPool.terminate();
        EXPECT_TRUE(stats.starts_with(c.mapPart)) << stats;
        const size_t fg = stats.find(" | fg=");
        ASSERT_NE(fg, std::string::npos) << stats;
        EXPECT_TRUE(stats.substr(fg).starts_with(c.foregroundPart)) << stats;
        // A disabled foreground atlas has to be the whole rest of the string, with nothing after
        // it.
        if (c.foregroundSide < 0) {
            EXPECT_EQ(stats.substr(fg), " | fg=disabled");
        }
    }
    // The sizes are set but init is not called, so no pool exists and both parts read as disabled.
    g_drawPool.setAtlasSizes(0, 2048);
    EXPECT_EQ(eval<std::string>("g_atlas.getStats()"), "map=disabled | fg=disabled") << "no pools after terminate";
}

} // namespace
