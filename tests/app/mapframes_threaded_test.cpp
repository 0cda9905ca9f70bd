// The frame loop's own preparation of the map pools, through the game client, over a busy
// walking scene with lights, mist and texts: each logic pass prepares the map pool while worker
// tasks prepare the light, the creature information and the foreground map, the main thread
// draws every frame with real textures, and the world changes between the passes. And which
// changes of a still scene make the loop prepare and show a frame, and which make it do neither.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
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
#include "game/effect.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "game/statictext.h"
#include "gameui/uimap.h"
#include "graphics/applicationdrawevents.h"
#include "graphics/drawpoolmanager.h"
#include "map/map.h"
#include "platform/platformwindow.h"
#include "support/logexpect.h"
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
        // One folder of thing files for the suite: the file system does not take a second
        // folder well once the first is gone.
        s_things = new TempDir;
        s_things->write("things.dat", fixtures::writeDat(scene::things(1098), fixtures::DatFormat{}));
        s_things->write("things.spr", fixtures::sprOfImages(scene::sprites(), 32));
        g_resources.addSearchPath(s_things->str(), true);
        g_game.setClientVersion(1098);
        s_loaded = g_things.loadDat("/things") && g_sprites.loadSpr("/things");
        s_started = true;
    }
    static void TearDownTestSuite()
    {
        if (!s_started)
            return;
        // The folder stays in the search path: unmounting it after the walking scene's frames
        // fails inside the file system.
        g_app.deinit();
        g_client.terminate();
        g_app.terminate();
        frameloop::install(nullptr);
        delete s_things;
        s_things = nullptr;
        s_started = false;
    }
    void SetUp() override
    {
        if (!s_started)
            GTEST_SKIP() << "no X display: run under Xvfb (source scripts/xvfb.sh)";
        allowMissingTypingIcon();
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

    // The scene's thing types for client 1098, loaded once for the suite.
    static void loadThings() { ASSERT_TRUE(s_loaded); }

    static inline bool s_started = false;
    static inline bool s_loaded = false;
    static inline TempDir* s_things = nullptr;
};

} // namespace

TEST_F(MapFramesThreadedTest, PrepareDrawPoolsOverAWalkingScene)
{
    constexpr int FRAMES = 1000;
    loadThings();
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
    g_dispatcher.poll(); // what the cleaning posted
    g_window.hide();
    g_clock.freeze(false);
}

// A still scene: the frame loop prepares the map side only when something drawn changed or is
// due to change, and shows a frame only when the picture changed. Each change runs as a
// dispatcher event (as the game's handlers and timers run), then the clock goes on by the
// case's time, one 16 ms pass of both loops at a time.
TEST_F(MapFramesThreadedTest, OnlyChangesThatAreDrawnShowAFrame)
{
    loadThings();
    const TextFonts fonts;

    g_clock.freeze(true);
    g_clock.setMicros(int64_t{2'000'000} * 1'000'000);
    const Position camera(1000, 1000, scene::SURFACE);
    scene::fill(camera, 12, 10, 0);
    const auto local = std::make_shared<LocalPlayer>();
    local->setId(1);
    local->setName("self");
    local->setHealthPercent(100);
    g_game.setLocalPlayer(local);
    g_map.addThing(local, camera);
    g_map.addCreature(local);
    g_map.setLight(Light{255, 215});
    // One creature beside the player, one on a floor below that the view does not show.
    const auto makeCreature = [](uint32_t id, const Position& pos) {
        const auto creature = std::make_shared<Monster>();
        creature->setId(id);
        creature->setName("crab " + std::to_string(id));
        creature->setHealthPercent(80);
        Outfit outfit;
        outfit.type = scene::OUTFIT;
        creature->setOutfit(outfit, false);
        g_map.addThing(creature, pos);
        g_map.addCreature(creature);
        return creature;
    };
    const Position below(camera.x, camera.y, static_cast<uint8_t>(camera.z + 2));
    const CreaturePtr near = makeCreature(0x40000001, Position(camera.x + 1, camera.y, camera.z));
    const CreaturePtr hidden = makeCreature(0x40000002, below);

    const auto map = std::make_shared<UIMap>();
    map->setId("gameMapPanel");
    const UIWidgetPtr& root = g_ui.getRootWidget();
    ASSERT_TRUE(root);
    root->addChild(map);
    map->setRect(Rect(0, 0, 480, 352));
    map->followCreature(local);
    g_game.setOnline(true);

    g_window.show();
    for (int i = 0; i < 200 && !g_window.isVisible(); ++i) {
        g_window.poll();
        SDL_Delay(5);
    }
    ASSERT_TRUE(g_window.isVisible());
    std::atomic<int64_t> fakeMicros{0};
    g_app.setTiming([&fakeMicros] { return fakeMicros += 1000; }, [](int64_t) {}, [](int) {});
    const int16_t threadId = stdext::currentThreadId();
    g_logThreadId = threadId;
    g_scriptThreadId = threadId;

    // Both loops on this thread, the logic pass first: the main pass shows what it published.
    const auto run = [](int64_t millis) {
        for (int64_t t = 0; t < millis; t += 16) {
            g_clock.setMicros(g_clock.micros() + 16'000);
            g_app.logicPass();
            g_app.mainPass();
        }
    };
    const auto moveTo = [](const CreaturePtr& creature, const Position& to) {
        g_map.removeThing(creature);
        g_map.addThing(creature, to);
    };

    struct Case
    {
        const char* what;
        std::function<void()> change;
        int64_t millis;
        int minFrames;
        int maxFrames;
        // Preparations of the map side allowed (-1: any).
        int maxPreparations;
    };
    const Case cases[] = {
        {"nothing moves", nullptr, 2000, 0, 0, 2},
        {"an event that changes nothing drawn", [] {}, 500, 0, 0, 3},
        {"a creature out of view steps", [&] { moveTo(hidden, Position(below.x + 1, below.y, below.z)); }, 500, 0, 0,
         3},
        {"nothing moves again", nullptr, 1000, 0, 0, 1},
        {"a creature in view steps", [&] { moveTo(near, Position(camera.x + 2, camera.y, camera.z)); }, 500, 1, 2, -1},
        {"its health bar changes", [&] { near->setHealthPercent(40); }, 500, 1, 2, -1},
        {"a text appears",
         [&] {
             const auto text = std::make_shared<StaticText>();
             text->addMessage("crab", 1, "hello");
             g_map.addStaticText(text, Position(camera.x + 2, camera.y, camera.z));
         },
         500, 1, 3, -1},
        {"the text ends", nullptr, 8000, 1, 4, -1},
        {"an effect plays its phases",
         [&] {
             const auto effect = Effect::create();
             effect->setId(scene::EFFECT);
             g_map.addThing(effect, Position(camera.x - 2, camera.y, camera.z));
         },
         2000, 3, 60, -1},
        {"after the effect nothing moves", nullptr, 2000, 0, 0, 2},
        {"the world light darkens",
         [] {
             g_map.setLight(Light{40, 215});
         },
         500, 1, 2, -1},
        {"the widget grows", [&] { map->setRect(Rect(0, 0, 512, 384)); }, 500, 1, 2, -1},
        {"the player steps and the camera follows", [&] { moveTo(local, Position(camera.x - 1, camera.y, camera.z)); },
         500, 1, 3, -1},
        {"at last nothing moves", nullptr, 2000, 0, 0, 2},
    };
    run(2000); // the first frames of the scene
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t composed = g_app.getComposedFrames();
        const uint64_t prepared = g_app.getMapSidePreparations();
        if (c.change)
            g_dispatcher.addEvent(c.change);
        run(c.millis);
        const auto frames = static_cast<int>(g_app.getComposedFrames() - composed);
        EXPECT_GE(frames, c.minFrames);
        EXPECT_LE(frames, c.maxFrames);
        if (c.maxPreparations >= 0) {
            EXPECT_LE(static_cast<int>(g_app.getMapSidePreparations() - prepared), c.maxPreparations);
        }
    }

    g_logThreadId = -1;
    g_scriptThreadId = -1;
    g_game.setOnline(false);
    g_app.logicPass();
    g_app.mainPass();
    map->destroy();
    for (int i = 0; i < 4; ++i) {
        g_clock.setMicros(g_clock.micros() + 5'000'000);
        g_dispatcher.poll();
        g_drawDispatcher.poll();
    }
    g_game.setLocalPlayer(nullptr);
    g_map.clean();
    g_dispatcher.poll(); // what the cleaning posted
    g_window.hide();
    g_clock.freeze(false);
}
