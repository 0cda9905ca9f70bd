#include <gtest/gtest.h>

#include <cstdint>

#include "assets/assettest.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "game/client.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "gameui/uimap.h"
#include "graphics/drawpoolmanager.h"
#include "map/map.h"
#include "protocol/protocolgame.h"
#include "script/luainterface.h"
#include "ui/uimanager.h"

namespace {

// The frame loop asks the client which pools to prepare: the user interface and the texts over
// the map only once their refresh delay has passed since they last published (or a repaint
// made them due), the map and the light whenever they have been drawn.
TEST(ClientDrawHooks, DelayedPoolsArePreparedOnlyWhenDue)
{
    g_clock.freeze(true);
    g_clock.setMicros(50'000'000);
    g_drawPool.init();
    g_game.setOnline(true);
    struct Case
    {
        DrawPoolType type;
        int64_t elapsedMillis;
        bool prepared;
    };
    const Case cases[] = {
        {DrawPoolType::FOREGROUND_UI, 99, false},
        {DrawPoolType::FOREGROUND_UI, 100, true},
        {DrawPoolType::FOREGROUND_MAP, 1, false},
        {DrawPoolType::FOREGROUND_MAP, 2, true},
        {DrawPoolType::MAP, 0, true},
        {DrawPoolType::LIGHT, 0, false}, // no map widget
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " after " << c.elapsedMillis << " ms");
        g_clock.setMicros((50'000 + c.elapsedMillis) * 1000);
        EXPECT_EQ(g_client.canDraw(c.type), c.prepared);
    }

    g_clock.setMicros(50'000'000);
    g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
    EXPECT_TRUE(g_client.canDraw(DrawPoolType::FOREGROUND_UI)) << "a repaint is due at once";
    g_drawPool.get(DrawPoolType::MAP)->setEnable(false);
    EXPECT_FALSE(g_client.canDraw(DrawPoolType::MAP));

    g_game.setOnline(false);
    g_drawPool.terminate();
    g_clock.freeze(false);
}

// Without a game there is no map: only the user interface is prepared, so an idle client
// builds nothing else.
TEST(ClientDrawHooks, OfflineOnlyTheUserInterfaceIsPrepared)
{
    g_clock.freeze(true);
    g_clock.setMicros(70'000'000);
    g_drawPool.init();
    ASSERT_FALSE(g_game.isOnline());
    g_clock.setMicros(70'000'000 + 100'000); // every delay has passed
    for (const DrawPoolType type :
         {DrawPoolType::MAP, DrawPoolType::CREATURE_INFORMATION, DrawPoolType::LIGHT, DrawPoolType::FOREGROUND_MAP})
        EXPECT_FALSE(g_client.canDraw(type)) << int(type);
    EXPECT_TRUE(g_client.canDraw(DrawPoolType::FOREGROUND_UI));

    g_drawPool.terminate();
    g_clock.freeze(false);
}

class ClientLifecycle : public AssetTest
{
protected:
    void SetUp() override
    {
        AssetTest::SetUp();
        allowMissingTypingIcon();
    }
};

// Starting and stopping the client leave no session behind; stopping also drops the protocol.
TEST_F(ClientLifecycle, InitAndTerminateResetTheSession)
{
    g_game.setLocalPlayer(std::make_shared<LocalPlayer>());
    g_game.setProtocolGame(std::make_shared<ProtocolGame>());
    g_game.setGMActions({1});
    g_client.terminate();
    EXPECT_FALSE(g_game.getLocalPlayer());
    EXPECT_FALSE(g_game.getProtocolGame());
    EXPECT_FALSE(g_game.isGM());

    g_game.setLocalPlayer(std::make_shared<LocalPlayer>());
    g_game.setGMActions({1});
    expectLog(Fw::LogError, "Failed to read config wyml '/data/setup': unable to open file '/data/setup.wyml'");
    g_client.init();
    EXPECT_FALSE(g_game.getLocalPlayer());
    EXPECT_FALSE(g_game.isGM());
}

} // namespace

namespace {

// The light pool is prepared only for a map widget whose view shows lights over a dark map,
// or whose mist is on.
TEST_F(ClientLifecycle, TheLightPoolFollowsTheMapWidget)
{
    g_drawPool.init();
    g_game.setOnline(true);
    EXPECT_FALSE(g_client.canDraw(DrawPoolType::LIGHT)) << "no map widget";
    const auto map = std::make_shared<UIMap>();
    g_client.setMapWidget(map);
    g_map.setLight(Light{255, 215});
    map->getMapView()->updateLight();
    EXPECT_FALSE(g_client.canDraw(DrawPoolType::LIGHT)) << "full daylight";
    g_map.setLight(Light{40, 215});
    map->getMapView()->updateLight();
    EXPECT_TRUE(g_client.canDraw(DrawPoolType::LIGHT)) << "dark, lights drawn";
    map->setDrawLights(false);
    EXPECT_FALSE(g_client.canDraw(DrawPoolType::LIGHT)) << "lights off";
    g_game.setOnline(false);
    EXPECT_FALSE(g_client.canDraw(DrawPoolType::LIGHT)) << "offline";
    g_client.setMapWidget(nullptr);
    g_map.setLight(Light{0, 215});
    g_drawPool.terminate();
}

// The widget is found by its id while online, looked up again each frame until it exists, and
// dropped offline and once destroyed.
TEST_F(ClientLifecycle, TheMapWidgetIsFoundByItsId)
{
    g_lua.registerClass("UIWidget");
    g_lua.registerClass("UIMap", "UIWidget");
    g_ui.init();
    g_game.setOnline(true);
    g_client.preLoad();
    EXPECT_FALSE(g_client.getMapWidget()) << "no gameMapPanel";
    const auto map = std::make_shared<UIMap>();
    map->setId("gameMapPanel");
    const auto panel = std::make_shared<UIWidget>();
    g_ui.getRootWidget()->addChild(panel);
    panel->addChild(map);
    g_client.preLoad();
    EXPECT_EQ(g_client.getMapWidget(), map) << "found anywhere under the root";
    map->destroy();
    g_client.preLoad();
    EXPECT_FALSE(g_client.getMapWidget()) << "a destroyed widget is dropped";
    g_client.setMapWidget(std::make_shared<UIMap>());
    g_game.setOnline(false);
    g_client.preLoad();
    EXPECT_FALSE(g_client.getMapWidget()) << "dropped offline";
    g_ui.terminate();
    // The panel's children changed: its deferred pass over them holds it until it runs.
    g_dispatcher.poll();
}

TEST_F(ClientLifecycle, InitAndTerminateRunInOrder)
{
    std::vector<std::string> steps;
    Client::setStepLog(&steps);
    // No data folder: each start misses the setup file.
    expectLog(Fw::LogError, "Failed to read config wyml '/data/setup': unable to open file '/data/setup.wyml'", 2);
    g_client.init();
    EXPECT_EQ(steps,
              (std::vector<std::string>{"registerLuaFunctions", "registerMapWidget", "loadGameConfig", "initMap",
                                        "resetGameStates", "releaseShader", "reserveSpriteSheets", "initThings"}));
    steps.clear();
    g_client.terminate();
    EXPECT_EQ(steps, (std::vector<std::string>{"dropMapWidget", "resetGameStates", "releaseProtocol", "cleanMap",
                                               "terminateThings", "unloadSprites", "clearShaders", "clearPaperdolls",
                                               "releaseFonts"}));
    Client::setStepLog(nullptr);
    g_client.init();
}

} // namespace
