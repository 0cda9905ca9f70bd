// The minimap's blocks drawn through Minimap::draw into a frame buffer and read back.

#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/painter.h"
#include "mappooltest.h"

namespace {

constexpr int SIDE = 64;

class MinimapDrawGlTest : public MapPoolTest
{
protected:
    MinimapDrawGlTest() : MapPoolTest(SIDE) { }
};

TEST_F(MinimapDrawGlTest, OneBlockShowsItsColoursBlackAndTheBackground)
{
    // Red on tiles 69..71 of the block that starts at (64, 64).
    for (int y = 69; y <= 71; ++y)
        for (int x = 69; x <= 71; ++x) {
            const Position pos(x, y, 7);
            g_minimap.getBlock(pos).getTile(pos).color = 180;
        }
    // 64 tiles across from 32: the block at 0 is missing, the one at 64 fills the right half.
    g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP,
                       [] { g_minimap.draw(Rect(0, 0, SIDE, SIDE), Position(63, 63, 7), 1.f, Color(0, 0, 255)); });
    g_drawPool.draw();

    EXPECT_TRUE(colorNear(at(10, 10), Color(0, 0, 255))) << "background where no block is";
    EXPECT_TRUE(colorNear(at(40, 10), Color(0, 0, 255))) << "the block row above";
    EXPECT_TRUE(colorNear(at(38, 38), Color(255, 0, 0))) << "tile (70, 70)";
    EXPECT_TRUE(colorNear(at(50, 50), Color(0, 0, 0))) << "black where the block has no colour";
    EXPECT_TRUE(colorNear(at(33, 33), Color(0, 0, 0)));
    EXPECT_TRUE(colorNear(at(30, 40), Color(0, 0, 255)));
}

TEST_F(MinimapDrawGlTest, NothingButTheBackgroundOffTheMap)
{
    const Position pos(10, 10, 7);
    g_minimap.getBlock(pos).getTile(pos).color = 180;
    g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP,
                       [] { g_minimap.draw(Rect(0, 0, SIDE, SIDE), Position(10, 10, 16), 1.f, Color(0, 255, 0)); });
    g_drawPool.draw();
    EXPECT_TRUE(colorNear(at(32, 32), Color(0, 255, 0)));
}

} // namespace
