// The game's answers to what the asset loaders ask through their context: the setup's sprite
// size, the frame loop's texture mode and the map side's redraw times.
#include <gtest/gtest.h>

#include <string>

#include "assets/assetcontext.h"
#include "assets/thinganimator.h"
#include "core/clock.h"
#include "fixtures/assets/datwriter.h"
#include "game/frameloop.h"
#include "game/gameconfig.h"
#include "game/redraw.h"
#include "support/luatest.h"

namespace {

// TearDown puts back every piece of shared state the tests change: the game config, the installed
// frame loop, the redraw state and the clock. It does this before the Lua fixture's own teardown.
class AssetContextTest : public LuaTest
{
protected:
    void TearDown() override
    {
        g_gameConfig.reset();
        frameloop::install(nullptr);
        redraw::markChanged();
        g_clock.freeze(false);
        LuaTest::TearDown();
    }
};

} // namespace

TEST_F(AssetContextTest, TheSpriteSizeIsTheSetupsAndTheTextureModeTheFrameLoops)
{
    // 32 is the size reported before any setup file is loaded, and again after reset.
    EXPECT_EQ(g_assetContext.getSpriteSize(), 32);
    writeFile("data/setup.wyml", "game:\n  sprite-size: 64\n");
    g_gameConfig.load();
    EXPECT_EQ(g_assetContext.getSpriteSize(), 64);
    g_gameConfig.reset();
    EXPECT_EQ(g_assetContext.getSpriteSize(), 32);

    EXPECT_FALSE(g_assetContext.isLoadingAsyncTexture());
    // The context reads the installed settings on every call, so changing the field after install
    // shows without installing again.
    StoredFrameLoopSettings settings;
    settings.loadingAsyncTexture = true;
    frameloop::install(&settings);
    EXPECT_TRUE(g_assetContext.isLoadingAsyncTexture());
    settings.loadingAsyncTexture = false;
    EXPECT_FALSE(g_assetContext.isLoadingAsyncTexture());
    settings.loadingAsyncTexture = true;
    // Once uninstalled, the settings' true value is ignored and the answer falls back to false.
    frameloop::install(nullptr);
    EXPECT_FALSE(g_assetContext.isLoadingAsyncTexture());
}

TEST_F(AssetContextTest, AnAnimationNotesItsNextPhaseForTheMapSide)
{
    // The frozen clock starts at 1'000'000 µs, which is 1000 ms.
    g_clock.freeze(true);
    g_clock.setMicros(1'000'000);
    ThingAnimator animator;
    animator.unserializeDat(
        2, fixtures::memoryStream(fixtures::writeDatAnimation({0, 0, 0, {{100, 100}, {100, 100}}}, 2)));
    // The first call starts the animation at 1000 ms, before the frame that collects the next-due
    // time begins.
    animator.getPhase();

    redraw::beginFrame();
    g_clock.setMicros(1'010'000);
    animator.getPhase();
    // 10 ms into a phase of 100 ms.
    EXPECT_EQ(redraw::nextDue(), 1100);
    EXPECT_FALSE(redraw::isDue(1099));
    EXPECT_TRUE(redraw::isDue(1100));
}
