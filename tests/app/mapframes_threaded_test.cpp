// The frame loop's own preparation of the map pools, through the game client, over a busy
// walking scene with lights, mist and texts: each logic pass prepares the map pool while worker
// tasks prepare the light, the creature information and the foreground map, the main thread
// draws every frame with real textures, and the world changes between the passes.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/clientapi.h"
#include "app/driverpin.h"
#include "app/graphicalapplication.h"
#include "assets/spritemanager.h"
#include "assets/thingtypemanager.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "fixtures/map/busyscene.h"
#include "fwapi/fwapi.h"
#include "game/client.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "gameui/uimap.h"
#include "graphics/applicationdrawevents.h"
#include "graphics/drawpoolmanager.h"
#include "map/map.h"
#include "platform/platformwindow.h"
#include "support/tempdir.h"
#include "support/textfonts.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

namespace scene = fixtures::busyscene;

// g_app runs with g_client as its draw-event handler, started once as in the program.
class MapFramesThreadedTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!std::getenv("DISPLAY"))
            return;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        g_resources.init("qln_app_tests");
        g_app.setLuaRegistration(registerFrameworkLuaFunctions);
        Client::setLuaRegistration(registerClientLuaFunctions);
        Client::setMapWidgetRegistration(registerClientMapWidgetNames);
        frameloop::install(&g_app);
        std::vector<std::string> args = {"quillon"};
        // g_client is a static object: the handler's references must never delete it.
        const std::shared_ptr<ApplicationDrawEvents> client(&g_client, [](ApplicationDrawEvents*) {});
        g_app.init(args, new GraphicalApplicationContext(32, client));
        pinLoadedGraphicsDrivers();
        g_client.init();
        s_started = true;
    }
    static void TearDownTestSuite()
    {
        if (!s_started)
            return;
        g_app.deinit();
        g_client.terminate();
        g_app.terminate();
        frameloop::install(nullptr);
        s_started = false;
    }
    void SetUp() override
    {
        if (!s_started)
            GTEST_SKIP() << "no X display: run under Xvfb (source scripts/xvfb.sh)";
    }

    // Whether a map-side pool still holds a frame the main thread has not taken.
    static bool mapSideUndrawn()
    {
        for (const DrawPoolType type : {DrawPoolType::MAP, DrawPoolType::LIGHT, DrawPoolType::CREATURE_INFORMATION,
                                        DrawPoolType::FOREGROUND_MAP}) {
            const DrawPool* pool = g_drawPool.get(type);
            if (pool && pool->isEnabled() && pool->hasFrameToDraw())
                return true;
        }
        return false;
    }

    static inline bool s_started = false;
};

} // namespace

TEST_F(MapFramesThreadedTest, PrepareDrawPoolsOverAWalkingScene)
{
    constexpr int FRAMES = 1000;
    const TempDir dir;
    ASSERT_TRUE(g_resources.addSearchPath(dir.str(), true));
    g_game.setClientVersion(1098);
    dir.write("things.dat", fixtures::writeDat(scene::things(1098), fixtures::DatFormat{}));
    dir.write("things.spr", fixtures::sprOfImages(scene::sprites(), 32));
    ASSERT_TRUE(g_things.loadDat("/things"));
    ASSERT_TRUE(g_sprites.loadSpr("/things"));
    const TextFonts fonts;

    g_clock.freeze(true);
    g_clock.setMicros(int64_t{1'000'000} * 1'000'000);
    const Position camera(1000, 1000, scene::SURFACE);
    const std::vector<CreaturePtr> creatures = scene::fill(camera, 12, 10, 30);
    const auto local = std::make_shared<LocalPlayer>();
    local->setId(1);
    local->setName("self");
    local->setHealthPercent(100);
    g_game.setLocalPlayer(local);
    g_map.addThing(local, camera);
    g_map.addCreature(local);
    g_map.setLight(Light{40, 215});

    const auto map = std::make_shared<UIMap>();
    map->setId("gameMapPanel");
    const UIWidgetPtr& root = g_ui.getRootWidget();
    ASSERT_TRUE(root);
    root->addChild(map);
    map->setRect(Rect(0, 0, 480, 352));
    map->followCreature(local);
    map->getMapView()->setMistNow(0.5f);
    g_game.setOnline(true);

    g_window.show();
    for (int i = 0; i < 200 && !g_window.isVisible(); ++i) {
        g_window.poll();
        SDL_Delay(5);
    }
    ASSERT_TRUE(g_window.isVisible());
    std::atomic<int64_t> fakeMicros{0};
    g_app.setTiming([&fakeMicros] { return fakeMicros += 1000; }, [](int64_t) {}, [](int) {});
    const uint64_t composedBefore = g_app.getComposedFrames();

    std::atomic<bool> done{false};
    std::atomic<bool> stalled{false};
    int lightFrames = 0;
    std::thread logic([&] {
        const int16_t id = stdext::currentThreadId();
        g_logThreadId = id;
        g_scriptThreadId = id;
        for (int frame = 0; frame < FRAMES && !stalled; ++frame) {
            scene::step(creatures, camera, frame);
            g_clock.setMicros(g_clock.micros() + 16'000);
            // The main thread takes the last frame first, so that every pass prepares one.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (mapSideUndrawn() && !stalled) {
                if (std::chrono::steady_clock::now() > deadline)
                    stalled = true;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            lightFrames += g_client.canDraw(DrawPoolType::LIGHT);
            g_app.logicPass();
        }
        g_logThreadId = -1;
        g_scriptThreadId = -1;
        done = true;
    });
    while (!done)
        g_app.mainPass();
    logic.join();
    g_app.mainPass();

    EXPECT_FALSE(stalled) << "the main thread stopped taking frames";
    EXPECT_GE(g_app.getComposedFrames() - composedBefore, static_cast<uint64_t>(FRAMES / 2));
    EXPECT_EQ(lightFrames, FRAMES - 1) << "the light pool is due in the dark and in the mist once the first pass "
                                          "found the map widget";
    EXPECT_TRUE(g_drawPool.get(DrawPoolType::MAP)->getBeforeFrameBufferDraw()) << "the map frame buffer was drawn";

    g_game.setOnline(false);
    g_app.logicPass(); // offline: the client lets the widget go
    g_app.mainPass();
    map->destroy();
    for (const CreaturePtr& creature : creatures)
        creature->stopWalk();
    local->stopWalk();
    for (int i = 0; i < 4; ++i) {
        g_clock.setMicros(g_clock.micros() + 5'000'000);
        g_dispatcher.poll();
        g_drawDispatcher.poll();
    }
    g_game.setLocalPlayer(nullptr);
    g_map.clean();
    g_things.terminate();
    g_things.init();
    g_sprites.unload();
    g_window.hide();
    g_clock.freeze(false);
    g_resources.removeSearchPath(dir.str());
}
