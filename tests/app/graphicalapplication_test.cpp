#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/driverpin.h"
#include "app/entry.h"
#include "app/graphicalapplication.h"
#include "assets/spritemanager.h"
#include "assets/thingtypemanager.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "fixtures/assets/datwriter.h"
#include "fixtures/assets/spritewriter.h"
#include "fwapi/fwapi.h"
#include "game/game.h"
#include "graphics/applicationdrawevents.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/framebuffer.h"
#include "graphics/gl/gl.h"
#include "graphics/graphics.h"
#include "platform/sdl/sdlwindow.h"
#include "script/luabinder.h"
#include "script/luainterface.h"
#include "support/logcheck.h"
#include "support/tempdir.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

// Records what the frame loop asks of the game client; the draw tasks call it from pool threads.
class RecordingDrawEvents : public ApplicationDrawEvents
{
public:
    void preLoad() override { record("preload"); }
    void draw(DrawPoolType type) override
    {
        record("draw " + std::to_string(int(type)));
        if (duringDraw)
            duringDraw(type);
        // A frame that differs from the last one, so that the pool publishes it.
        const auto shade = static_cast<uint8_t>(++frames);
        g_drawPool.preDraw(type, [shade] { g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color(shade, 0, 0)); });
    }
    bool canDraw(DrawPoolType type) const override
    {
        const_cast<RecordingDrawEvents*>(this)->record("can " + std::to_string(int(type)));
        if (offline && type != DrawPoolType::FOREGROUND_UI)
            return false;
        auto* pool = g_drawPool.get(type);
        return pool && !pool->hasFrameToDraw();
    }
    bool requiresAsyncTextures() const override { return false; }
    bool forcesAsyncTextures() const override { return forceAsync; }
    void setLoadingAsyncTexture(bool loading) override { told = loading; }
    void doMapScreenshot(std::string) override { }

    std::vector<std::string> take()
    {
        std::lock_guard l(mutex);
        return std::exchange(calls, {});
    }

    bool forceAsync = false;
    // No game: the map side is never prepared.
    bool offline = false;
    // Runs on the thread that prepares the pool; set while no loop runs.
    std::function<void(DrawPoolType)> duringDraw;
    std::atomic<int> frames{0};
    int told = -1;

private:
    void record(std::string call)
    {
        std::lock_guard l(mutex);
        calls.push_back(std::move(call));
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

std::shared_ptr<RecordingDrawEvents> s_events;

// A key press in the application's window, as SDL queues it.
SDL_Event keyDown(SDL_Keycode key, SDL_Scancode scancode, Uint16 modifiers)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(static_cast<SDLWindow&>(g_window).sdlWindow());
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = key;
    e.key.keysym.mod = modifiers;
    return e;
}

// g_app is started once for the whole suite: the window and its context come up a single time,
// as in the program.
class GraphicalApplicationTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!std::getenv("DISPLAY"))
            return;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        g_resources.init("qln_app_tests");
        s_events = std::make_shared<RecordingDrawEvents>();
        std::vector<std::string> args = {"quillon"};
        g_app.setLuaRegistration(registerFrameworkLuaFunctions);
        g_app.init(args, new GraphicalApplicationContext(32, s_events));
        pinLoadedGraphicsDrivers();
        s_started = true;
    }

    static void TearDownTestSuite()
    {
        if (!s_started)
            return;
        g_app.deinit();
        g_app.terminate();
        s_events.reset();
        s_started = false;
    }

    void SetUp() override
    {
        if (!s_started)
            GTEST_SKIP() << "no X display: run under Xvfb (source scripts/xvfb.sh)";
        g_clock.freeze(true);
        // A second on from the last test: the map side is due again.
        s_now += 1000;
        g_clock.setMicros(s_now * 1000);
        g_app.setTiming([] { return s_fakeMicros; }, [this](int64_t micros) { limiterSleeps.push_back(micros); },
                        [this](int millis) { idleSleeps.push_back(millis); });
        g_lua.runBuffer("g_app = g_app or {} seen = {}\n"
                        "g_app.onFps = function(fps) table.insert(seen, 'fps ' .. fps) end\n"
                        "g_app.onClose = nil g_app.onExit = nil g_app.onRun = nil");
        s_events->take();
    }

    void TearDown() override
    {
        g_clock.freeze(false);
        if (s_started) {
            g_window.hide();
            pollUntil([] { return !g_window.isVisible(); });
            g_app.setHUDScale(1.0f);
            g_windowDispatcher.poll();
            g_dispatcher.poll(); // the root widget's relayout after a scale change
        }
    }

    static void pollUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 200 && !done(); ++i) {
            g_window.poll();
            SDL_Delay(5);
        }
    }

    static void showWindow()
    {
        g_window.show();
        pollUntil([] { return g_window.isVisible(); });
        ASSERT_TRUE(g_window.isVisible());
    }

    // An idle main pass at the given fake time; false when every attempt drew (late window events).
    static bool idlePassAt(int64_t micros)
    {
        s_fakeMicros = micros;
        for (int attempt = 0; attempt < 20; ++attempt) {
            const uint64_t composed = g_app.getComposedFrames();
            g_app.mainPass();
            if (g_app.getComposedFrames() == composed)
                return true;
        }
        return false;
    }

    // Draws one frame at the given fake time: the memory release schedule starts from it.
    static void drawFrameAt(int64_t micros)
    {
        s_fakeMicros = micros;
        g_window.requestRedraw();
        const uint64_t composed = g_app.getComposedFrames();
        g_app.mainPass();
        ASSERT_EQ(g_app.getComposedFrames(), composed + 1);
    }

    static std::string seen()
    {
        g_lua.evaluateExpression("table.concat(seen, ' ')");
        std::string s = g_lua.popString();
        g_lua.runBuffer("seen = {}");
        return s;
    }

    static inline bool s_started = false;
    static inline int64_t s_now = 1'000'000'000; // ms; moves forward across tests
    static inline int64_t s_fakeMicros = 0;
    std::vector<int64_t> limiterSleeps;
    std::vector<int> idleSleeps;
};

} // namespace

TEST_F(GraphicalApplicationTest, HudScaleShrinksRootWidgetAndForegroundFrameBuffer)
{
    struct Case
    {
        float scale;
        Size expected;
    };
    for (const Case c : {Case{2.0f, {500, 400}}, Case{1.5f, {666, 533}}, Case{1.0f, {1000, 800}}}) {
        SCOPED_TRACE(c.scale);
        g_graphics.setViewportSize({1000, 800});
        g_app.setHUDScale(c.scale);
        EXPECT_EQ(g_ui.getRootWidget()->getRect().size(), c.expected);
        EXPECT_EQ(g_graphics.getViewportSize(), Size(1000, 800));
        g_windowDispatcher.poll(); // the frame buffer follows on the main thread
        EXPECT_EQ(g_drawPool.get(DrawPoolType::FOREGROUND_UI)->getFrameBuffer()->getSize(), c.expected);
        EXPECT_EQ(g_app.isScaled(), c.scale != 1.0f);
    }
    // The same scale again still re-applies the size.
    g_ui.getRootWidget()->setRect(Rect(0, 0, 10, 10));
    g_app.setHUDScale(1.0f);
    EXPECT_EQ(g_ui.getRootWidget()->getRect().size(), Size(1000, 800));
    EXPECT_FALSE(g_app.isOnInputEvent());
}

TEST_F(GraphicalApplicationTest, HiddenWindowSleepsInsteadOfDrawing)
{
    ASSERT_FALSE(g_window.isVisible());
    bool drawDispatcherRan = false;
    g_drawDispatcher.addEvent([&] { drawDispatcherRan = true; });

    g_app.logicPass();
    EXPECT_EQ(s_events->take(), std::vector<std::string>{}) << "no draw preparation";
    EXPECT_TRUE(drawDispatcherRan) << "the logic pass polls the draw dispatcher while hidden";

    s_fakeMicros += 2'000'000;
    g_app.mainPass();
    g_app.logicPass();
    EXPECT_EQ(idleSleeps, (std::vector<int>{10, 10, 10}));
    EXPECT_EQ(limiterSleeps, std::vector<int64_t>{});
    EXPECT_EQ(seen(), "") << "no frame counted, no onFps";
}

TEST_F(GraphicalApplicationTest, VisibleLogicPassPreparesEachPoolOncePerDrawnFrame)
{
    showWindow();
    g_drawPool.draw(); // nothing left undrawn
    g_app.logicPass();
    auto calls = s_events->take();
    const auto at = [&calls](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    for (const char* call : {"can 4", "can 0", "preload", "can 2", "can 3", "draw 2", "draw 3", "draw 0"})
        EXPECT_LT(at(call), long(calls.size())) << call;
    EXPECT_LT(at("preload"), at("draw 0"));
    EXPECT_EQ(idleSleeps, std::vector<int>{});

    // Nothing is prepared twice before the main thread has drawn it.
    g_app.logicPass();
    calls = s_events->take();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("draw", 0) == 0; }),
              0);

    g_drawPool.draw();
    g_clock.setMicros(g_clock.micros() + 1000000 / FrameCounter::DEFAULT_TARGET_FPS);
    g_app.logicPass();
    calls = s_events->take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "draw 0"), calls.end());
}

// The map side is prepared at most once per frame of the limit in force (a frame prepared more
// often would never be shown), the pass in between resting until it is due; without a limit
// every pass prepares it.
TEST_F(GraphicalApplicationTest, MapSideIsPreparedAtMostOncePerFrameOfTheLimit)
{
    showWindow();
    std::vector<int64_t> rests;
    g_app.setTiming([] { return s_fakeMicros; }, [this](int64_t micros) { limiterSleeps.push_back(micros); },
                    [this](int millis) { idleSleeps.push_back(millis); }, {},
                    [&rests](int64_t micros) { rests.push_back(micros); });
    struct Case
    {
        uint16_t maxFps, targetFps;
        int64_t after; // us since the last preparation
        bool prepared;
        int64_t rest; // us; 0: none
    };
    const Case cases[] = {
        {0, 60, 10000, false, 5666},  {0, 60, 15667, true, 0}, {0, 60, 16667, true, 0},
        {30, 0, 16667, false, 15666}, {30, 0, 32333, true, 0}, {0, 0, 1, true, 0},
    };
    // A pool keeps spare buffers once a frame it built has been drawn and replaced: two before
    // the cases, so that the first case does not depend on the tests that ran before it.
    for (int warm = 0; warm < 2; ++warm) {
        g_drawPool.draw();
        g_clock.setMicros(g_clock.micros() + 1'000'000);
        g_app.logicPass();
        s_events->take();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "max " << c.maxFps << ", target " << c.targetFps << ", after " << c.after);
        g_app.setMaxFps(c.maxFps);
        g_app.setTargetFps(c.targetFps);
        g_drawPool.draw();
        g_clock.setMicros(g_clock.micros() + 1'000'000);
        g_app.logicPass();
        const auto first = s_events->take();
        ASSERT_NE(std::find(first.begin(), first.end(), "draw 0"), first.end());
        g_drawPool.draw(); // every pool taken: only the pacing holds the map side back
        // The user interface waits to be drawn, so a pass without the map side prepares nothing.
        const auto shade = static_cast<uint8_t>(++s_events->frames);
        g_drawPool.preDraw(DrawPoolType::FOREGROUND_UI,
                           [shade] { g_drawPool.addFilledRect(Rect(0, 0, 4, 4), Color(0, shade, 0)); });
        ASSERT_TRUE(g_drawPool.get(DrawPoolType::FOREGROUND_UI)->hasFrameToDraw());
        rests.clear();
        const DrawPool* map = g_drawPool.get(DrawPoolType::MAP);
        const size_t spare = map->spareCoordsBuffers();
        ASSERT_GT(spare, 0u);
        g_clock.setMicros(g_clock.micros() + c.after);
        g_app.logicPass();
        const auto calls = s_events->take();
        EXPECT_EQ(std::find(calls.begin(), calls.end(), "draw 0") != calls.end(), c.prepared);
        if (!c.prepared) {
            EXPECT_EQ(map->spareCoordsBuffers(), spare) << "waiting for the map side is no idle spell";
        }
        EXPECT_EQ(rests, c.rest == 0 ? std::vector<int64_t>{} : std::vector<int64_t>{c.rest});
    }
    g_app.setMaxFps(0);
    g_app.setTargetFps(FrameCounter::DEFAULT_TARGET_FPS);
    g_drawPool.draw();
}

// A logic pass with nothing to prepare (no game, the user interface still waiting to be drawn)
// rests one graphics frame; one that prepares something goes straight on. The rest ends early
// at a wake-up from another thread, also one that came before it.
TEST_F(GraphicalApplicationTest, LogicPassWithNothingToPrepareRestsOneFrame)
{
    showWindow();
    std::vector<int64_t> rests;
    g_app.setTiming([] { return s_fakeMicros; }, [this](int64_t micros) { limiterSleeps.push_back(micros); },
                    [this](int millis) { idleSleeps.push_back(millis); }, {},
                    [&rests](int64_t micros) { rests.push_back(micros); });
    s_events->offline = true;
    g_drawPool.draw();
    g_drawPool.preDraw(DrawPoolType::FOREGROUND_UI, [] { g_drawPool.addFilledRect(Rect(0, 0, 4, 4), Color(7, 7, 7)); });
    ASSERT_TRUE(g_drawPool.get(DrawPoolType::FOREGROUND_UI)->hasFrameToDraw());

    g_app.logicPass();
    EXPECT_EQ(rests, std::vector<int64_t>{1000000 / FrameCounter::DEFAULT_TARGET_FPS});
    g_app.setTargetFps(25);
    g_app.logicPass();
    EXPECT_EQ(rests.back(), 40000) << "one frame at the rate in force";
    g_app.setTargetFps(FrameCounter::DEFAULT_TARGET_FPS);

    rests.clear();
    g_drawPool.draw();
    g_app.logicPass();
    EXPECT_EQ(rests, std::vector<int64_t>{}) << "the user interface was prepared";
    s_events->offline = false;
    g_drawPool.draw();
    g_app.logicPass();
    EXPECT_EQ(rests, std::vector<int64_t>{}) << "the map side was prepared";
    g_drawPool.draw();

    const auto restTakes = [] {
        const auto start = std::chrono::steady_clock::now();
        g_app.restUntilWoken(60'000'000);
        return std::chrono::steady_clock::now() - start;
    };
    g_app.wakeLogic();
    EXPECT_LT(restTakes(), std::chrono::seconds(30)) << "woken before the rest";
    std::thread waker([] { g_app.wakeLogic(); });
    EXPECT_LT(restTakes(), std::chrono::seconds(30)) << "woken during the rest";
    waker.join();
}

TEST_F(GraphicalApplicationTest, FrameLimitAndRateReportOncePerSecond)
{
    showWindow();
    struct Case
    {
        bool vsync;
        uint16_t maxFps;
        uint16_t targetFps;
        uint16_t processingTarget;
    };
    const Case cases[] = {{false, 0, 0, 0}, {true, 0, 0, 500}, {false, 30, 0, 500}, {false, 0, 50, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vsync << " " << c.maxFps << " " << c.targetFps);
        g_app.setTiming([] { return s_fakeMicros; }, [this](int64_t micros) { limiterSleeps.push_back(micros); },
                        [this](int millis) { idleSleeps.push_back(millis); });
        limiterSleeps.clear();
        g_window.setVerticalSync(c.vsync);
        g_app.setMaxFps(c.maxFps);
        g_app.setTargetFps(c.targetFps);

        g_app.mainPass(); // a frame ending at once: the limiter waits for the rest of it
        const uint16_t limit = c.targetFps ? c.targetFps : c.maxFps;
        if (limit)
            EXPECT_EQ(limiterSleeps, std::vector<int64_t>{1000000 / limit - 1000});
        else
            EXPECT_EQ(limiterSleeps, std::vector<int64_t>{});
        g_dispatcher.poll();
        EXPECT_EQ(seen(), "") << "no second completed yet";

        s_fakeMicros += 1'001'000;
        g_app.mainPass();
        EXPECT_EQ(g_app.getProcessingTargetFps(), c.processingTarget);
        EXPECT_EQ(g_app.getFps(), 2);
        g_dispatcher.poll();
        EXPECT_EQ(seen(), "fps 2");
    }
    g_window.setVerticalSync(false);
    g_app.setMaxFps(0);
    g_app.setTargetFps(FrameCounter::DEFAULT_TARGET_FPS);
}

// Idle, the picture on screen stands: a pass draws only what a pool published or what a
// redraw request asks for, and otherwise waits for input or the frame's deadline (here on the
// settable clock: a frame of 60 fps ending at once leaves 15666 us to wait).
TEST_F(GraphicalApplicationTest, IdleMainPassWaitsForInputInsteadOfDrawing)
{
    showWindow();
    std::vector<int64_t> waits;
    bool inputArrives = false;
    g_app.setTiming([] { return s_fakeMicros; }, [this](int64_t micros) { limiterSleeps.push_back(micros); },
                    [this](int millis) { idleSleeps.push_back(millis); },
                    [&](int64_t micros) {
                        waits.push_back(micros);
                        if (inputArrives) {
                            SDL_Event e = keyDown(SDLK_a, SDL_SCANCODE_A, KMOD_NONE);
                            EXPECT_EQ(SDL_PushEvent(&e), 1);
                        }
                        // The window's own wait where input comes: it returns at once for
                        // queued input, however long the frame has left.
                        return inputArrives && g_window.waitForEvents(micros);
                    });
    // The first pass that waits: showing the window asks for redraws, and a busy X server may
    // deliver such window events late.
    const auto idlePass = [&] {
        for (int attempt = 0; attempt < 20; ++attempt) {
            waits.clear();
            limiterSleeps.clear();
            const uint64_t composed = g_app.getComposedFrames();
            g_app.mainPass();
            if (!waits.empty()) {
                EXPECT_EQ(g_app.getComposedFrames(), composed) << "nothing new: not drawn again";
                return true;
            }
        }
        return false;
    };

    ASSERT_TRUE(idlePass());
    EXPECT_EQ(waits, std::vector<int64_t>{15666});
    EXPECT_EQ(limiterSleeps, std::vector<int64_t>{15666}) << "the settable clock stood still: the limiter sleeps it";

    // A published frame and a redraw request are drawn without waiting.
    waits.clear();
    const uint64_t composed = g_app.getComposedFrames();
    g_drawPool.preDraw(DrawPoolType::FOREGROUND_UI, [] { g_drawPool.addFilledRect(Rect(0, 0, 4, 4), Color(9, 9, 9)); });
    ASSERT_TRUE(g_drawPool.get(DrawPoolType::FOREGROUND_UI)->hasFrameToDraw());
    g_app.mainPass();
    EXPECT_EQ(g_app.getComposedFrames(), composed + 1);
    g_window.requestRedraw();
    g_app.mainPass();
    EXPECT_EQ(g_app.getComposedFrames(), composed + 2);
    EXPECT_EQ(waits, std::vector<int64_t>{});

    // A pool without a frame buffer that publishes nothing over nothing (asked to repaint
    // before a game starts) changes nothing: its frame is taken without drawing.
    DrawPool* light = g_drawPool.get(DrawPoolType::LIGHT);
    g_drawPool.repaint(DrawPoolType::LIGHT);
    g_drawPool.preDraw(DrawPoolType::LIGHT, [] {});
    g_drawPool.draw(); // whatever the light pool held before is gone
    g_drawPool.repaint(DrawPoolType::LIGHT);
    g_drawPool.preDraw(DrawPoolType::LIGHT, [] {});
    ASSERT_TRUE(light->hasFrameToDraw());
    ASSERT_TRUE(idlePass());
    EXPECT_FALSE(light->hasFrameToDraw());

    // Input during the wait ends it at once: the pass returns without counting a frame, and
    // the next one hands the key to the window's input.
    g_app.setTargetFps(1);
    inputArrives = true;
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(idlePass());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900)) << "woken, not timed out";
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_GT(waits.front(), 900000);
    EXPECT_EQ(limiterSleeps, std::vector<int64_t>{}) << "no frame counted";
    inputArrives = false;
    g_app.mainPoll();
    EXPECT_TRUE(g_window.isKeyPressed(Fw::KeyA));

    // A wake-up from another thread (the logic task publishing a frame) ends the wait as well.
    std::thread([] { g_window.wakeUp(); }).join();
    EXPECT_TRUE(g_window.waitForEvents(10'000'000));
    g_app.mainPoll(); // takes the wake-up, which is no input
    g_app.setTargetFps(FrameCounter::DEFAULT_TARGET_FPS);
}

// The main pass decides whether a pool's frame changes the picture while builders go on
// publishing (a pool that nothing keeps from publishing over an undrawn frame, as the creature
// information): it must look at a published frame only under the pool's lock. Run under the
// thread sanitizer, an unlocked look shows as a race.
TEST_F(GraphicalApplicationTest, MainPassesLookAtFramesWhileABuilderPublishesThem)
{
    constexpr int FRAMES = 3000;
    showWindow();
    DrawPool* pool = g_drawPool.get(DrawPoolType::CREATURE_INFORMATION);
    ASSERT_FALSE(pool->hasFrameBuffer());
    std::atomic<bool> built{false};
    std::thread builder([&built] {
        // Empty and drawn frames in turn: both ways of the main pass's decision.
        for (int frame = 0; frame < FRAMES; ++frame)
            g_drawPool.preDraw(DrawPoolType::CREATURE_INFORMATION, [frame] {
                if (frame % 3 != 0)
                    g_drawPool.addFilledRect(Rect(frame % 50, 0, 2, 2), Color(0, 200, 0));
            });
        built = true;
    });
    while (!built)
        g_app.mainPass();
    builder.join();
    g_app.mainPass();
    EXPECT_FALSE(pool->hasFrameToDraw()) << "the last frame was taken";
    EXPECT_EQ(pool->getShownFrame(), pool->getPublishedFrame());
    g_drawPool.preDraw(DrawPoolType::CREATURE_INFORMATION, [] {});
    g_drawPool.draw();
}

// The pools need not cover the window: what a frame leaves uncovered shows the background,
// never what an older frame left there (a strip of old map beside the new one, the last map
// under the login window after a fault). The old frame's pixels are put in the window's buffer
// by hand: a band that no pool covers now.
TEST_F(GraphicalApplicationTest, EveryComposedFrameStartsFromAClearedScreen)
{
    showWindow();
    const Size size = g_window.getSize();
    g_graphics.setViewportSize(size);
    g_app.setHUDScale(1.0f); // the pools' frame buffers follow the window
    g_windowDispatcher.poll();
    g_app.mainPass(); // whatever was waiting is drawn
    const auto greenPixels = [size] {
        const std::vector<uint8_t> pixels = g_graphics.readPixels(size);
        int green = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            green += pixels[i] == 0 && pixels[i + 1] == 255 && pixels[i + 2] == 0;
        return green;
    };

    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(greenPixels(), size.width() * size.height()) << "the old frame, everywhere";
    g_window.requestRedraw();
    const uint64_t composed = g_app.getComposedFrames();
    g_app.mainPass();
    ASSERT_EQ(g_app.getComposedFrames(), composed + 1);
    EXPECT_EQ(greenPixels(), 0) << "the composed frame keeps none of it";
}

// Task bars and tools that find windows by name see the application's title.
TEST_F(GraphicalApplicationTest, TheWindowCarriesTheApplicationsTitle)
{
    EXPECT_EQ(std::string(SDL_GetWindowTitle(static_cast<SDLWindow&>(g_window).sdlWindow())), g_app.getName());
}

TEST_F(GraphicalApplicationTest, IdlePassesHandFreeMemoryBackAfterTheFirstFrameAndThenRarely)
{
    showWindow();
    int releases = 0;
    g_app.setMemoryRelease([&] { ++releases; });

    constexpr int64_t start = 5'000'000'000;
    ASSERT_TRUE(idlePassAt(start));
    EXPECT_EQ(releases, 0) << "no frame drawn since the schedule began";
    drawFrameAt(start);

    constexpr int64_t delay = GraphicalApplication::MEMORY_RELEASE_DELAY;
    constexpr int64_t interval = GraphicalApplication::MEMORY_RELEASE_INTERVAL;
    ASSERT_TRUE(idlePassAt(start + delay - 1));
    EXPECT_EQ(releases, 0);
    ASSERT_TRUE(idlePassAt(start + delay));
    EXPECT_EQ(releases, 1) << "the first rest after start-up";
    ASSERT_TRUE(idlePassAt(start + delay + 1));
    ASSERT_TRUE(idlePassAt(start + delay + interval - 1));
    EXPECT_EQ(releases, 1) << "not on every idle pass";
    ASSERT_TRUE(idlePassAt(start + delay + interval));
    EXPECT_EQ(releases, 2);

    g_app.setMemoryRelease({});
    g_dispatcher.poll(); // the rate reports of the clock's jumps
}

// Memory taken and freed again after a release waits for the next one only until resident
// memory is seen to have grown: measured once per check interval against the least measured
// since the release; memory that stays in use becomes the new measure and is not released
// again and again.
TEST_F(GraphicalApplicationTest, IdlePassesReleaseAgainWhenResidentMemoryGrewSinceTheLastRelease)
{
    showWindow();
    constexpr size_t MiB = 1024 * 1024;
    constexpr size_t growth = GraphicalApplication::MEMORY_RELEASE_GROWTH;
    int releases = 0, measures = 0;
    size_t resident = 100 * MiB, afterRelease = 0; // 0: the release hands nothing back
    g_app.setMemoryRelease(
        [&] {
            ++releases;
            if (afterRelease != 0)
                resident = afterRelease;
        },
        [&] {
            ++measures;
            return resident;
        });

    constexpr int64_t start = 7'000'000'000;
    constexpr int64_t check = GraphicalApplication::MEMORY_CHECK_INTERVAL;
    drawFrameAt(start);
    afterRelease = 90 * MiB;
    int64_t now = start + GraphicalApplication::MEMORY_RELEASE_DELAY;
    ASSERT_TRUE(idlePassAt(now));
    ASSERT_EQ(releases, 1) << "the first rest after start-up";

    struct Step
    {
        int64_t after;       // since the previous step
        size_t resident;     // measured from this step on
        size_t afterRelease; // what a release leaves (0: nothing handed back)
        int releases;        // in all, after the step's idle pass
        int measures;        // by the step's idle pass: one to check, one after a release
        const char* what;
    };
    const Step steps[] = {
        {check, 90 * MiB + growth - 1, 0, 1, 1, "grown by less than the growth"},
        {check / 2, 90 * MiB + growth, 0, 1, 0, "grown enough, but measured at most once per check interval"},
        {check / 2, 90 * MiB + growth, 90 * MiB, 2, 2, "grown enough: released"},
        {check, 80 * MiB, 0, 2, 1, "shrunk: the least measure"},
        {check, 80 * MiB + growth, 0, 3, 2, "grown from the least measure since the release"},
        {check, 80 * MiB + growth, 0, 3, 1, "the release handed nothing back: in use, the new measure"},
        {check, 80 * MiB + 2 * growth - 1, 0, 3, 1, "in use grew on, by less than the growth"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        now += step.after;
        resident = step.resident;
        afterRelease = step.afterRelease;
        const int measuresBefore = measures;
        ASSERT_TRUE(idlePassAt(now));
        EXPECT_EQ(releases, step.releases);
        EXPECT_EQ(measures - measuresBefore, step.measures);
    }

    g_app.setMemoryRelease({});
    g_dispatcher.poll(); // the rate reports of the clock's jumps
}

TEST_F(GraphicalApplicationTest, PeriodicJobsSweepThingTypesInBoundedBatches)
{
    const std::vector<size_t> sizes = {1200, 0, 3, 501};
    std::vector<std::pair<int, size_t>> visited; // by the current run
    std::vector<std::string> runs;               // "category:first-last" per run that visited
    std::vector<int64_t> cachePurges;
    int64_t lastNow = 0;
    g_app.setTextureHooks({{},
                           [&](int category) { return sizes[category]; },
                           [&](int category, size_t index, int64_t now) {
                               lastNow = now;
                               visited.emplace_back(category, index);
                           },
                           [&](int64_t now) { cachePurges.push_back(now); }});
    auto runAt = [&](int64_t t) {
        g_clock.setMicros(t * 1000);
        g_app.periodicJobs();
        if (visited.empty())
            return;
        runs.push_back(std::to_string(visited.front().first) + ":" + std::to_string(visited.front().second) + "-" +
                       std::to_string(visited.back().second));
        for (const auto& v : visited)
            EXPECT_EQ(v.first, visited.front().first) << "one category per run";
        visited.clear();
    };
    int64_t t = s_now + 10'000'000; // every timer is due
    runAt(t);
    EXPECT_EQ(cachePurges, std::vector<int64_t>{t});
    for (int i = 0; i < 7; ++i) {
        runAt(t += 1999); // too early
        runAt(t += 1);
    }
    EXPECT_EQ(runs, (std::vector<std::string>{"0:0-499", "0:500-999", "0:1000-1199", "2:0-2", "3:0-499", "3:500-500",
                                              "0:0-499"}))
        << "the empty category 1 costs one run that visits nothing";
    EXPECT_EQ(lastNow, t);
    EXPECT_EQ(cachePurges.size(), 1u);
    s_now = t + 10'000'000;
    g_app.setTextureHooks({});
}

TEST_F(GraphicalApplicationTest, InstalledHooksReleaseIdleThingTextures)
{
    // Items 100 and 101 of a written dat file, each one sprite.
    TempDir dir;
    ASSERT_TRUE(g_resources.addSearchPath(dir.str(), true));
    g_game.setClientVersion(1098);
    g_things.init();
    fixtures::DatFile file;
    file.records[ThingCategoryItem] = {fixtures::DatRecord{}, fixtures::DatRecord{}};
    fixtures::DatFormat format;
    dir.write("things.dat", fixtures::writeDat(file, format));
    dir.write("things.spr", fixtures::sprOfImages({fixtures::maskStripes(32), fixtures::maskStripes(32)}, 32));
    ASSERT_TRUE(g_things.loadDat("/things"));
    ASSERT_TRUE(g_sprites.loadSpr("/things"));
    const GraphicalApplication::TextureHooks saved = g_app.getTextureHooks();
    installThingTextureHooks(g_app);

    const ThingTypePtr idle = g_things.getThingType(100, ThingCategoryItem);
    const ThingTypePtr used = g_things.getThingType(101, ThingCategoryItem);
    int64_t t = s_now + 10'000'000;
    g_clock.setMicros(t * 1000);
    std::weak_ptr<Texture> idleTexture = idle->getTexture(0);
    const std::weak_ptr<Texture> usedTexture = used->getTexture(0);
    ASSERT_FALSE(idleTexture.expired());
    t += 60'000;
    // The sweep goes on from wherever earlier runs left it: enough runs to visit every table.
    for (int run = 0; run < 8; ++run) {
        g_clock.setMicros((t += 2000) * 1000);
        used->getTexture(0);
        g_app.periodicJobs();
    }
    EXPECT_TRUE(idleTexture.expired()) << "released";
    EXPECT_EQ(idle->getTextureCells(0).size(), 1u) << "the cells stay";
    EXPECT_FALSE(usedTexture.expired()) << "used within the minute";
    idleTexture = idle->getTexture(0);
    EXPECT_FALSE(idleTexture.expired()) << "built again at the next request";

    g_app.setTextureHooks(saved);
    g_things.terminate();
    g_sprites.unload();
    g_game.setClientVersion(0);
    g_resources.removeSearchPath(dir.str());
    s_now = t + 10'000'000;
}

TEST_F(GraphicalApplicationTest, LoadingAsyncTexturesForcedByTheClient)
{
    for (bool force : {false, true}) {
        s_events->forceAsync = force;
        g_app.setLoadingAsyncTexture(false);
        EXPECT_EQ(g_app.isLoadingAsyncTexture(), force);
        EXPECT_EQ(s_events->told, int(force));
    }
    s_events->forceAsync = false;
    g_app.setLoadingAsyncTexture(false);
}

TEST_F(GraphicalApplicationTest, OnCloseMayVetoAndTheInputFlagIsClearedAfterwards)
{
    GraphicalApplication app; // a second object, so that g_app never starts stopping here
    g_lua.bindGlobalFn("probeInputFlag", [&app] { return app.isOnInputEvent(); });
    g_lua.runBuffer("g_app.onClose = function() table.insert(seen, tostring(probeInputFlag())) return veto end");
    g_lua.runBuffer("veto = true");
    app.close();
    EXPECT_EQ(seen(), "true");
    EXPECT_FALSE(app.isStopping());
    EXPECT_FALSE(app.isOnInputEvent());
    g_lua.runBuffer("veto = false");
    app.close();
    EXPECT_EQ(seen(), "true");
    EXPECT_TRUE(app.isStopping());
    g_application = &g_app;
}

TEST_F(GraphicalApplicationTest, AltF4ClosesThroughTheApplication)
{
    showWindow();
    g_lua.runBuffer("g_app.onClose = function() table.insert(seen, 'close') end\n"
                    "g_app.onRun = function() table.insert(seen, 'run') end");
    SDL_Event e = keyDown(SDLK_F4, SDL_SCANCODE_F4, KMOD_LALT);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    g_app.mainPoll();
    EXPECT_EQ(seen(), "") << "the close request waits for the logic pass";
    g_dispatcher.poll();
    EXPECT_EQ(seen(), "close");
    EXPECT_TRUE(g_app.isStopping());

    // A loop asked to stop returns at once and leaves the flags clear.
    g_clock.freeze(false);
    g_app.run();
    EXPECT_EQ(seen(), "run");
    EXPECT_FALSE(g_app.isStopping());
    EXPECT_FALSE(g_app.isRunning());
    EXPECT_EQ(g_scriptThreadId, -1);
}

// Whoever runs the logic task (the loop, or a test beside its own main passes), the main thread
// hands it the window's input: handled on the main thread, the script handlers would be refused.
TEST_F(GraphicalApplicationTest, InputPolledWhileAnotherThreadOwnsTheScriptsWaitsForIt)
{
    showWindow();
    g_lua.runBuffer(
        "g_ui.getRootWidget().onKeyDown = function(self, key) table.insert(seen, 'key ' .. key) return true end",
        "test");
    std::atomic<int16_t> logicId{-1};
    std::thread([&logicId] { logicId = stdext::currentThreadId(); }).join();
    g_scriptThreadId = logicId.load();
    SDL_Event e = keyDown(SDLK_b, SDL_SCANCODE_B, KMOD_NONE);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    g_app.mainPoll();
    g_scriptThreadId = -1; // this thread plays the logic task from here on
    EXPECT_EQ(seen(), "") << "not handled by the main thread";
    g_dispatcher.poll();
    EXPECT_EQ(seen(), "key " + std::to_string(Fw::KeyB));
    g_lua.runBuffer("g_ui.getRootWidget().onKeyDown = nil", "test");
}

// The loop's flags are written by the main thread and the logic task and read by any thread,
// here one that shares no lock with the loop: it waits until a loop reads the time while it
// runs, asks it to stop through the logic dispatcher and sees it end.
TEST_F(GraphicalApplicationTest, OtherThreadsReadTheLoopFlagsWhileItRuns)
{
    std::promise<void> inLoop;
    std::atomic<bool> inLoopTold{false};
    std::promise<void> ended;
    std::atomic<bool> sawRunning{false};
    std::atomic<bool> sawEnd{false};
    // Generous: only a loop that never starts or never ends waits this long.
    constexpr auto guard = std::chrono::seconds(30);
    std::thread watcher([&, inLoopSeen = inLoop.get_future(), endSeen = ended.get_future()]() mutable {
        if (inLoopSeen.wait_for(guard) == std::future_status::ready)
            sawRunning = g_app.isRunning();
        g_dispatcher.addEvent([] { g_app.exit(); });
        if (endSeen.wait_for(guard) == std::future_status::ready)
            sawEnd = !g_app.isRunning();
    });
    // Called by both loops, the logic task's also before the flag is set.
    const auto now = [&] {
        if (g_app.isRunning() && !inLoopTold.exchange(true))
            inLoop.set_value();
        return s_fakeMicros;
    };
    g_app.setTiming(
        now, [](int64_t) {}, [](int) {});
    g_clock.freeze(false);
    g_app.run();
    g_app.setTiming([] { return s_fakeMicros; }, [](int64_t) {}, [](int) {}); // the hook's locals end here
    ended.set_value();
    watcher.join();
    EXPECT_TRUE(sawRunning);
    EXPECT_TRUE(sawEnd);
    EXPECT_FALSE(g_app.isStopping());
    EXPECT_EQ(g_app.getExitCode(), 0);
    EXPECT_EQ(g_scriptThreadId, -1);
}

// An exception out of the logic pass (a draw task's, handed on by the pass) would leave the main
// loop drawing with nobody to hear a close request: the whole loop stops, with a failure status.
TEST_F(GraphicalApplicationTest, AnExceptionOutOfTheLogicPassStopsTheLoopWithAFailureStatus)
{
    for (const DrawPoolType failing : {DrawPoolType::MAP, DrawPoolType::LIGHT}) {
        SCOPED_TRACE(int(failing));
        g_logger.clearHistory();
        s_events->duringDraw = [failing](DrawPoolType type) {
            if (type == failing)
                throw std::runtime_error("draw failed");
        };
        // Without the stop, only this ends the loop, and run() then throws.
        std::mutex mutex;
        std::condition_variable returnedChanged;
        bool returned = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (!returnedChanged.wait_for(lock, std::chrono::seconds(30), [&] { return returned; }))
                g_app.exit();
        });
        g_app.setTiming([] { return s_fakeMicros; }, [](int64_t) {}, [](int) {}); // called by both loops
        g_clock.freeze(false);
        EXPECT_NO_THROW(g_app.run());
        {
            std::lock_guard lock(mutex);
            returned = true;
        }
        returnedChanged.notify_one();
        watchdog.join();
        s_events->duringDraw = nullptr;
        EXPECT_NE(g_app.getExitCode(), 0);
        EXPECT_TRUE(logged(Fw::LogError, "The logic pass failed and the application stops: draw failed"));
        EXPECT_FALSE(g_app.isRunning());
        EXPECT_FALSE(g_app.isStopping());
        g_app.setExitCode(0);
    }
}
