// The game widgets drawn through their drawSelf into a frame buffer and read back, each at a few
// sizes: the minimap around its camera, the progress pie, the graph lines, and items and creatures
// in their frame buffers (every fixture sprite is one flat colour).
#include <algorithm>
#include <memory>
#include <vector>
#include <string>

#include "glsupport/pooltarget.h"
#include "map/uicreature.h"
#include "map/uigraph.h"
#include "map/uiitem.h"
#include "map/uimapanchorlayout.h"
#include "map/uiminimap.h"
#include "map/uiprogressrect.h"
#include "mapfixture.h"
#include "support/logcheck.h"
#include "support/printers.h"

namespace {

// Width and height of the read-back buffer in pixels; each black pass fills all of it and every
// widget rect stays inside, e.g. the minimap's Rect(8, 16, 100, 80) reaches x 108 and y 96.
constexpr int SIDE = 128;
// Each fixture sprite is flat, so any pixel a sprite covers, however scaled, should read back near
// this colour.
const Color SPRITE(200, 100, 50);
const Color BLACK(0, 0, 0);

class UIWidgetsGlTest : public MapTest
{
protected:
    // If the frame buffer cannot be opened, the test is skipped with the target's reason rather
    // than failed, so every test body may rely on an open SIDE by SIDE target.
    void SetUp() override
    {
        MapTest::SetUp();
        std::string reason;
        if (!target.open(Size(SIDE, SIDE), &reason))
            GTEST_SKIP() << reason;
    }
    void TearDown() override
    {
        target.close();
        MapTest::TearDown();
    }

    // Draws only the widget's own drawSelf in one target pass and clears nothing; tests that look
    // for black first run a pass that fills the whole buffer black.
    void drawWidget(const UIWidgetPtr& widget)
    {
        target.draw([&] { widget->drawSelf(DrawPoolType::FOREGROUND_UI); });
    }
    Color at(const Point& p) const { return target.colorAt(p.x, p.y); }

    PoolTarget target;
};

// Both tiles get the same colour value, expected to read red; red lies 2 east and 1 south of the
// camera, other 3 west and 2 north, and each rect and zoom puts them at other pixels, which
// getTilePoint reports.
TEST_F(UIWidgetsGlTest, MinimapShowsTheBlocksColoursAtTheirTilePoints)
{
    const Position red(1002, 1001, 7);
    const Position other(997, 998, 7);
    g_minimap.getBlock(red).getTile(red).color = 180;
    g_minimap.getBlock(other).getTile(other).color = 180;
    for (const auto& [rect, zoom] : {std::pair{Rect(0, 0, 64, 64), 0}, std::pair{Rect(8, 16, 100, 80), 2},
                                     std::pair{Rect(0, 0, SIDE, SIDE), 3}}) {
        const auto minimap = std::make_shared<UIMinimap>();
        minimap->setRect(rect);
        minimap->setColor(Color(0, 0, 255));
        minimap->setCameraPosition(Position(1000, 1000, 7));
        ASSERT_TRUE(minimap->setZoom(static_cast<int8_t>(zoom)));
        drawWidget(minimap);
        EXPECT_TRUE(std::dynamic_pointer_cast<UIMapAnchorLayout>(minimap->getLayout())) << "made by the first draw";
        for (const Position& pos : {red, other}) {
            const Point point = minimap->getTilePoint(pos);
            EXPECT_TRUE(colorNear(at(point), Color(255, 0, 0))) << ::testing::PrintToString(rect) << " zoom " << zoom << " at " << ::testing::PrintToString(point);
        }
        // The camera's own tile was never coloured, so a widget that painted its whole area red
        // would fail here.
        const Point empty = minimap->getTilePoint(Position(1000, 1000, 7));
        EXPECT_FALSE(colorNear(at(empty), Color(255, 0, 0))) << "the camera's own tile has no colour";
        minimap->destroy();
    }
}

// Each quarter is sampled q = side / 4 in from two edges, e.g. side 41 gives q = 10 and points
// 31,10, 31,31, 10,31, 10,10; bit i of filled says whether quarters[i] is green, so 25 % (0b1110)
// leaves only top-right black and 50 % (0b1100) both right quarters.
TEST_F(UIWidgetsGlTest, ProgressPieCoversThePartStillToRun)
{
    for (const int side : {100, 41}) {
        const auto progress = std::make_shared<UIProgressRect>();
        progress->setRect(Rect(0, 0, side, side));
        progress->setBackgroundColor(Color(0, 255, 0));
        const int q = side / 4;
        const Point topRight(side - q, q);
        const Point bottomRight(side - q, side - q);
        const Point bottomLeft(q, side - q);
        const Point topLeft(q, q);
        for (const auto& [percent, filled] :
             {std::pair{0.f, 0b1111}, std::pair{25.f, 0b1110}, std::pair{50.f, 0b1100}, std::pair{75.f, 0b1000},
              std::pair{100.f, 0b0000}}) {
            progress->setPercent(percent);
            // Black under each percent, so a quarter the pie no longer covers cannot keep the last
            // round's green.
            target.draw([] { g_drawPool.addFilledRect(Rect(0, 0, SIDE, SIDE), Color(0, 0, 0)); });
            drawWidget(progress);
            const Point quarters[] = {topRight, bottomRight, bottomLeft, topLeft};
            for (int i = 0; i < 4; ++i) {
                const bool expected = (filled >> i & 1) != 0;
                EXPECT_TRUE(colorNear(at(quarters[i]), expected ? Color(0, 255, 0) : BLACK))
                    << "side " << side << " percent " << percent << " quarter " << i;
            }
        }
    }
}

// Padding 2 shrinks the area on every side; its corners and centre must all be sprite colour, also
// for the wide 100 by 40 rect, so the sprite covers the whole area rather than a square in it.
TEST_F(UIWidgetsGlTest, ItemFillsThePaddingRectangleAtEverySize)
{
    makeOpaque(PLAIN);
    for (const Rect& rect : {Rect(0, 0, 32, 32), Rect(10, 20, 64, 64), Rect(0, 0, 100, 40)}) {
        const auto widget = std::make_shared<UIItem>();
        widget->setRect(rect);
        widget->setPadding(2);
        widget->setItemId(PLAIN);
        target.draw([] { g_drawPool.addFilledRect(Rect(0, 0, SIDE, SIDE), Color(0, 0, 0)); });
        drawWidget(widget);
        const Rect area = widget->getPaddingRect();
        EXPECT_TRUE(colorNear(at(area.center()), SPRITE)) << ::testing::PrintToString(rect);
        EXPECT_TRUE(colorNear(at(area.topLeft()), SPRITE)) << ::testing::PrintToString(rect);
        EXPECT_TRUE(colorNear(at(area.bottomRight()), SPRITE)) << ::testing::PrintToString(rect);
        // The rect's own top-left pixel lies in the 2 px padding, outside the area, so it keeps
        // the black.
        EXPECT_TRUE(colorNear(at(rect.topLeft()), BLACK)) << "the padding stays clear " << ::testing::PrintToString(rect);

        widget->setColor(Color(255, 255, 255, 0));
        target.draw([] { g_drawPool.addFilledRect(Rect(0, 0, SIDE, SIDE), Color(0, 0, 0)); });
        drawWidget(widget);
        EXPECT_TRUE(colorNear(at(area.center()), BLACK)) << "a transparent colour hides the item " << ::testing::PrintToString(rect);
    }
}

TEST_F(UIWidgetsGlTest, DisplacedItemHasItsDisplacementCancelled)
{
    makeOpaque(DISPLACED);
    const auto widget = std::make_shared<UIItem>();
    widget->setRect(Rect(0, 0, 64, 64));
    widget->setItemId(DISPLACED);
    // Points one pixel in from each corner of the 64 px widget: a sprite that kept its
    // displacement would leave the 62 row and column black.
    target.draw([] { g_drawPool.addFilledRect(Rect(0, 0, SIDE, SIDE), Color(0, 0, 0)); });
    drawWidget(widget);
    // Drawn 4 px up and left of its point, the sprite would leave a strip at the right and bottom.
    for (const Point& p : {Point(1, 1), Point(62, 62), Point(62, 1), Point(1, 62)})
        EXPECT_TRUE(colorNear(at(p), SPRITE)) << ::testing::PrintToString(p);
}

TEST_F(UIWidgetsGlTest, LargeItemIsScaledWholeIntoTheWidget)
{
    makeOpaque(HUGE);
    const auto widget = std::make_shared<UIItem>();
    widget->setRect(Rect(0, 0, 96, 96));
    widget->setItemId(HUGE);
    // No black pass: only sprite pixels are checked, at 4, 48 and 92 on the diagonal, near the
    // top-left, centre and bottom-right of the 96 px widget.
    drawWidget(widget);
    // Three by three sprites: the frame buffer is 96 wide and shows all of them.
    for (const Point& p : {Point(4, 4), Point(48, 48), Point(92, 92)})
        EXPECT_TRUE(colorNear(at(p), SPRITE)) << ::testing::PrintToString(p);
}

TEST_F(UIWidgetsGlTest, GlowFrameOfItemWidgetsShrinksWithTheirSize)
{
    makeOpaque(PLAIN);
    const auto widget = std::make_shared<UIItem>();
    widget->setItemId(PLAIN);
    // Decoration 2 under the id item1 draws the frame; with the item hidden, a pixel's blue on
    // black tells how many frame layers cover it.
    widget->getItem()->setDecoration(2);
    widget->setColor(Color(255, 255, 255, 0)); // the item itself hidden: only the frame shows
    // The translucent rectangles lie 3 px inside each other: the number of layers over a pixel
    // tells how many were drawn. Columns sampled at x = 1, 4, 7, 10 and 13 of the middle row.
    const auto layers = [&](int side) {
        widget->setRect(Rect(0, 0, side, side));
        target.draw([] { g_drawPool.addFilledRect(Rect(0, 0, SIDE, SIDE), Color(0, 0, 0)); });
        drawWidget(widget);
        std::vector<int> blues;
        // From x = 1 every 3 px while x < min(side / 2, 14): side 34 gives 1, 4, 7, 10, 13, while
        // 12 and 10 give only 1 and 4, since side / 2 is 6 and 5.
        for (int x = 1; x < std::min(side / 2, 14); x += 3)
            blues.push_back(at(Point(x, side / 2)).b());
        return blues;
    };
    widget->setId("item1");
    const std::vector<int> large = layers(34);
    ASSERT_EQ(large.size(), 5u);
    // Each of x = 4, 7 and 10 lies one layer deeper than the sample before; x = 13 is still inside
    // the fourth layer.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_GT(large[i], large[i - 1] + 10) << "layer " << i + 1 << " of four";
    EXPECT_NEAR(large[4], large[3], 3) << "no fifth layer";
    EXPECT_GT(large[0], 30);

    const std::vector<int> small = layers(12);
    ASSERT_EQ(small.size(), 2u);
    // At 12 px the second layer's side is 12 - 2 × 3 = 6, so it is drawn and x = 4 reads brighter
    // than x = 1.
    EXPECT_GT(small[1], small[0] + 10) << "two layers in 12 px";
    const std::vector<int> smaller = layers(10);
    ASSERT_EQ(smaller.size(), 2u);
    EXPECT_NEAR(smaller[1], smaller[0], 3) << "one layer in 10 px: the next would be 4 wide";
    // While the frame is drawn the item reports its own glow suppressed; under another id the flag
    // is cleared and x = 1 stays pure black.
    EXPECT_TRUE(widget->getItem()->isGlowSuppressed());

    widget->setId("slot");
    EXPECT_EQ(layers(34)[0], 0) << "no frame for other ids";
    EXPECT_FALSE(widget->getItem()->isGlowSuppressed());
}

TEST_F(UIWidgetsGlTest, GraphLinesRunThroughTheirPointsAtEverySize)
{
    for (const Rect& rect : {Rect(0, 0, 60, 40), Rect(20, 30, 100, 90)}) {
        const auto graph = std::make_shared<UIGraph>();
        graph->setRect(rect);
        // Called twice for graphs 1 and 2: graph 1 rises from 0 to 10, red and 3 px wide; graph 2
        // stays flat at 5 but hidden, so only red may show.
        graph->createGraph();
        graph->createGraph();
        graph->setLineColor(1, Color(255, 0, 0));
        graph->setLineWidth(1, 3);
        graph->setLineColor(2, Color(0, 255, 0));
        graph->setLineWidth(2, 3);
        graph->setGraphVisible(2, false);
        for (const int v : {0, 10})
            graph->addValue(1, v);
        for (const int v : {5, 5})
            graph->addValue(2, v);
        target.draw([] { g_drawPool.addFilledRect(Rect(0, 0, SIDE, SIDE), Color(0, 0, 0)); });
        target.draw([&] { graph->drawSelf(DrawPoolType::FOREGROUND_UI); });
        // From the bottom-left corner to the top-right one.
        const Point middle = graph->getGraphs()[0].points[0] + (graph->getGraphs()[0].points[1] - graph->getGraphs()[0].points[0]) / Point(2, 2);
        // getGraphs()[0] holds graph 1's points, the red line; its midpoint is checked with a
        // looser tolerance of 40.
        EXPECT_TRUE(colorNear(at(middle), Color(255, 0, 0), 40)) << ::testing::PrintToString(rect);
        EXPECT_TRUE(colorNear(at(Point(rect.left() + 4, rect.top() + 4)), BLACK)) << "off the line";
        EXPECT_TRUE(colorNear(at(Point(rect.right() - 4, rect.bottom())), BLACK)) << "the hidden flat graph";

        // Widths a script may pass that no line has: nothing drawn, and no OpenGL error.
        for (const int width : {0, -3}) {
            // The same data redrawn over fresh black with width 0, then -3: the midpoint that was
            // red must now read black.
            graph->setLineWidth(1, width);
            target.draw([] { g_drawPool.addFilledRect(Rect(0, 0, SIDE, SIDE), Color(0, 0, 0)); });
            target.draw([&] { graph->drawSelf(DrawPoolType::FOREGROUND_UI); });
            EXPECT_TRUE(colorNear(at(middle), BLACK)) << width;
        }
    }
}

TEST_F(UIWidgetsGlTest, CreatureDrawsInItsSquare)
{
    // Built here rather than on the loader thread that a first draw would start.
    ASSERT_TRUE(g_things.getThingType(OUTFIT, ThingCategoryCreature)->getTexture(0));
    for (const int size : {48, 96}) {
        const auto widget = std::make_shared<UICreature>();
        widget->setRect(Rect(0, 0, 120, 120));
        Outfit outfit;
        outfit.category = ThingCategoryCreature;
        outfit.type = OUTFIT;
        widget->setDirection(0); // the fixture's outfit has one pattern column: north's
        widget->setOutfit(outfit);
        // Resizes the widget to a square of this side at its origin, replacing the 120 px rect,
        // e.g. 48 gives Rect(0, 0, 48, 48), the middle sampled at 24,24 and 52,52 just outside.
        widget->setCreatureSize(static_cast<uint8_t>(size));
        target.draw([] { g_drawPool.addFilledRect(Rect(0, 0, SIDE, SIDE), Color(0, 0, 0)); });
        drawWidget(widget);
        EXPECT_EQ(widget->getRect(), Rect(0, 0, size, size));
        EXPECT_TRUE(colorNear(at(Point(size / 2, size / 2)), SPRITE)) << "the creature in the middle of its square " << size;
        EXPECT_TRUE(colorNear(at(Point(size + 4, size + 4)), BLACK)) << "nothing outside the square " << size;

        // An image colour other than white marks the creature with the pulsing overlay.
        widget->setImageColor(Color(0, 0, 255));
        // No black pass: the middle pixel is drawn over again, and its blue must now exceed the
        // sprite's 50 by more than 20.
        drawWidget(widget);
        EXPECT_EQ(widget->getCreature()->getMarkedBaseColor(), Color(0, 0, 255));
        EXPECT_GT(at(Point(size / 2, size / 2)).b(), SPRITE.b() + 20) << size;
    }
}

} // namespace
