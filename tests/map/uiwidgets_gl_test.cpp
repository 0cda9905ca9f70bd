// The game widgets drawn through their drawSelf into a frame buffer and read back, each at a few
// sizes: the minimap around its camera, the progress pie, and items in their frame buffers (every
// fixture sprite is one flat colour).
#include <memory>
#include <string>

#include "glsupport/pooltarget.h"
#include "map/uiitem.h"
#include "map/uimapanchorlayout.h"
#include "map/uiminimap.h"
#include "map/uiprogressrect.h"
#include "mapfixture.h"
#include "support/logcheck.h"
#include "support/printers.h"

namespace {

constexpr int SIDE = 128;
const Color SPRITE(200, 100, 50);
const Color BLACK(0, 0, 0);

class UIWidgetsGlTest : public MapTest
{
protected:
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

    void drawWidget(const UIWidgetPtr& widget)
    {
        target.draw([&] { widget->drawSelf(DrawPoolType::FOREGROUND_UI); });
    }
    Color at(const Point& p) const { return target.colorAt(p.x, p.y); }

    PoolTarget target;
};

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
        const Point empty = minimap->getTilePoint(Position(1000, 1000, 7));
        EXPECT_FALSE(colorNear(at(empty), Color(255, 0, 0))) << "the camera's own tile has no colour";
        minimap->destroy();
    }
}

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
        EXPECT_TRUE(colorNear(at(rect.topLeft()), BLACK)) << "the padding stays clear " << ::testing::PrintToString(rect);

        widget->setColor(Color(255, 255, 255, 0));
        target.draw([] { g_drawPool.addFilledRect(Rect(0, 0, SIDE, SIDE), Color(0, 0, 0)); });
        drawWidget(widget);
        EXPECT_TRUE(colorNear(at(area.center()), BLACK)) << "a transparent colour hides the item " << ::testing::PrintToString(rect);
    }
}

TEST_F(UIWidgetsGlTest, LargeItemIsScaledWholeIntoTheWidget)
{
    makeOpaque(HUGE);
    const auto widget = std::make_shared<UIItem>();
    widget->setRect(Rect(0, 0, 96, 96));
    widget->setItemId(HUGE);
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
    widget->getItem()->setDecoration(2);
    widget->setItemVisible(true);
    widget->setColor(Color(255, 255, 255, 0)); // the item itself hidden: only the frame shows
    for (const auto& [id, side, framed] : {std::tuple{"item1", 34, true}, std::tuple{"item2", 12, true},
                                            std::tuple{"item3", 10, true}, std::tuple{"slot", 34, false}}) {
        widget->setId(id);
        widget->setRect(Rect(0, 0, side, side));
        target.draw([] { g_drawPool.addFilledRect(Rect(0, 0, SIDE, SIDE), Color(0, 0, 0)); });
        drawWidget(widget);
        const Color edge = at(Point(0, side / 2));
        EXPECT_EQ(edge.b() > 20, framed) << id << " " << side;
        EXPECT_EQ(widget->getItem()->isGlowSuppressed(), framed) << id;
    }
    // Rectangles 3 px in each: with 34 px, four layers overlap in the middle, with 10 px one.
    widget->setId("item4");
    widget->setRect(Rect(0, 0, 34, 34));
    target.draw([] { g_drawPool.addFilledRect(Rect(0, 0, SIDE, SIDE), Color(0, 0, 0)); });
    drawWidget(widget);
    EXPECT_GT(at(Point(17, 17)).b(), at(Point(1, 17)).b() + 20) << "the layers add up towards the middle";
}

} // namespace
