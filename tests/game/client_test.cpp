#include <gtest/gtest.h>

#include <cstdint>

#include "assets/assettest.h"
#include "core/clock.h"
#include "game/client.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "graphics/drawpoolmanager.h"
#include "protocol/protocolgame.h"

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
        {DrawPoolType::FOREGROUND_UI, 99, false},  {DrawPoolType::FOREGROUND_UI, 100, true},
        {DrawPoolType::FOREGROUND_MAP, 1, false},  {DrawPoolType::FOREGROUND_MAP, 2, true},
        {DrawPoolType::MAP, 0, true},              {DrawPoolType::LIGHT, 0, true},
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
    for (const DrawPoolType type : {DrawPoolType::MAP, DrawPoolType::CREATURE_INFORMATION, DrawPoolType::LIGHT,
                                    DrawPoolType::FOREGROUND_MAP})
        EXPECT_FALSE(g_client.canDraw(type)) << int(type);
    EXPECT_TRUE(g_client.canDraw(DrawPoolType::FOREGROUND_UI));

    g_drawPool.terminate();
    g_clock.freeze(false);
}

class ClientLifecycle : public AssetTest
{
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
    g_client.init();
    EXPECT_FALSE(g_game.getLocalPlayer());
    EXPECT_FALSE(g_game.isGM());
}

} // namespace
