// The game widgets drawn through their drawSelf into a frame buffer and read back, each at a few
// sizes: the minimap around its camera, the progress pie, the graph lines and hover boxes, and
// items, effects, missiles and creatures in their frame buffers (every fixture sprite is one flat
// colour).
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "gameui/uicreature.h"
#include "gameui/uieffect.h"
#include "gameui/uigraph.h"
#include "gameui/uiitem.h"
#include "gameui/uimapanchorlayout.h"
#include "gameui/uiminimap.h"
#include "gameui/uimissile.h"
#include "gameui/uiprogressrect.h"
#include "map/mappooltest.h"
#include "script/luabinder.h"
#include "support/logcheck.h"
#include "support/printers.h"
#include "ui/uimanager.h"

namespace {

constexpr int SIDE = 128;
const Color SPRITE(200, 100, 50);
const Color BLACK(0, 0, 0);

class UIWidgetsGlTest : public MapPoolTest
{
protected:
    UIWidgetsGlTest() : MapPoolTest(SIDE) { }

    void drawWidget(const UIWidgetPtr& widget)
    {
        target.draw([&] { widget->drawSelf(DrawPoolType::FOREGROUND_UI); });
    }
    void clearTarget()
    {
        target.draw([] { g_drawPool.addFilledRect(Rect(0, 0, SIDE, SIDE), Color(0, 0, 0)); });
    }
    // Built here rather than by a first draw, which builds only the phase it shows.
    static void buildAllPhases(uint16_t id, ThingCategory category)
    {
        ThingType* type = g_things.getThingType(id, category).get();
        ASSERT_TRUE(type);
        for (int phase = 0; phase < type->getAnimationPhases(); ++phase)
            ASSERT_TRUE(type->buildPhaseTexture(phase));
    }
    Color at(const Point& p) const { return target.colorAt(p.x, p.y); }
};

TEST_F(UIWidgetsGlTest, MinimapShowsTheBlocksColoursAtTheirTilePoints)
{
    const Position red(1002, 1001, 7);
    const Position other(997, 998, 7);
    g_minimap.getBlock(red).getTile(red).color = 180;
    g_minimap.getBlock(other).getTile(other).color = 180;
    for (const auto& [rect, zoom] :
         {std::pair{Rect(0, 0, 64, 64), 0}, std::pair{Rect(8, 16, 100, 80), 2}, std::pair{Rect(0, 0, SIDE, SIDE), 3}}) {
        const auto minimap = std::make_shared<UIMinimap>();
        minimap->setRect(rect);
        minimap->setColor(Color(0, 0, 255));
        minimap->setCameraPosition(Position(1000, 1000, 7));
        ASSERT_TRUE(minimap->setZoom(static_cast<int8_t>(zoom)));
        drawWidget(minimap);
        EXPECT_TRUE(std::dynamic_pointer_cast<UIMapAnchorLayout>(minimap->getLayout())) << "made by the first draw";
        for (const Position& pos : {red, other}) {
            const Point point = minimap->getTilePoint(pos);
            EXPECT_TRUE(colorNear(at(point), Color(255, 0, 0)))
                << ::testing::PrintToString(rect) << " zoom " << zoom << " at " << ::testing::PrintToString(point);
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
        for (const auto& [percent, filled] : {std::pair{0.f, 0b1111}, std::pair{25.f, 0b1110}, std::pair{50.f, 0b1100},
                                              std::pair{75.f, 0b1000}, std::pair{100.f, 0b0000}}) {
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
        EXPECT_TRUE(colorNear(at(rect.topLeft()), BLACK))
            << "the padding stays clear " << ::testing::PrintToString(rect);

        widget->setColor(Color(255, 255, 255, 0));
        target.draw([] { g_drawPool.addFilledRect(Rect(0, 0, SIDE, SIDE), Color(0, 0, 0)); });
        drawWidget(widget);
        EXPECT_TRUE(colorNear(at(area.center()), BLACK))
            << "a transparent colour hides the item " << ::testing::PrintToString(rect);
    }
}

TEST_F(UIWidgetsGlTest, DisplacedItemHasItsDisplacementCancelled)
{
    makeOpaque(DISPLACED);
    const auto widget = std::make_shared<UIItem>();
    widget->setRect(Rect(0, 0, 64, 64));
    widget->setItemId(DISPLACED);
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
    widget->setColor(Color(255, 255, 255, 0)); // the item itself hidden: only the frame shows
    // The translucent rectangles lie 3 px inside each other: the number of layers over a pixel
    // tells how many were drawn. Columns sampled at x = 1, 4, 7, 10 and 13 of the middle row.
    const auto layers = [&](int side) {
        widget->setRect(Rect(0, 0, side, side));
        target.draw([] { g_drawPool.addFilledRect(Rect(0, 0, SIDE, SIDE), Color(0, 0, 0)); });
        drawWidget(widget);
        std::vector<int> blues;
        for (int x = 1; x < std::min(side / 2, 14); x += 3)
            blues.push_back(at(Point(x, side / 2)).b());
        return blues;
    };
    widget->setId("item1");
    const std::vector<int> large = layers(34);
    ASSERT_EQ(large.size(), 5u);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_GT(large[i], large[i - 1] + 10) << "layer " << i + 1 << " of four";
    EXPECT_NEAR(large[4], large[3], 3) << "no fifth layer";
    EXPECT_GT(large[0], 30);

    const std::vector<int> small = layers(12);
    ASSERT_EQ(small.size(), 2u);
    EXPECT_GT(small[1], small[0] + 10) << "two layers in 12 px";
    const std::vector<int> smaller = layers(10);
    ASSERT_EQ(smaller.size(), 2u);
    EXPECT_NEAR(smaller[1], smaller[0], 3) << "one layer in 10 px: the next would be 4 wide";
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
        const Point middle = graph->getGraphs()[0].points[0] +
                             (graph->getGraphs()[0].points[1] - graph->getGraphs()[0].points[0]) / Point(2, 2);
        EXPECT_TRUE(colorNear(at(middle), Color(255, 0, 0), 40)) << ::testing::PrintToString(rect);
        EXPECT_TRUE(colorNear(at(Point(rect.left() + 4, rect.top() + 4)), BLACK)) << "off the line";
        EXPECT_TRUE(colorNear(at(Point(rect.right() - 4, rect.bottom())), BLACK)) << "the hidden flat graph";

        // Widths a script may pass that no line has: nothing drawn, and no OpenGL error.
        for (const int width : {0, -3}) {
            graph->setLineWidth(1, width);
            target.draw([] { g_drawPool.addFilledRect(Rect(0, 0, SIDE, SIDE), Color(0, 0, 0)); });
            target.draw([&] { graph->drawSelf(DrawPoolType::FOREGROUND_UI); });
            EXPECT_TRUE(colorNear(at(middle), BLACK)) << width;
        }
    }
}

// Effects and missiles draw at their natural size into a frame buffer scaled into the padding
// rectangle; unlike an item, they take no tint from the widget's colour.
TEST_F(UIWidgetsGlTest, EffectsAndMissilesFillThePaddingRectangle)
{
    for (const uint16_t id : {SMALL_EFFECT, LARGE_EFFECT})
        buildAllPhases(id, ThingCategoryEffect);
    buildAllPhases(1, ThingCategoryMissile);
    const auto smallEffect = std::make_shared<UIEffect>();
    smallEffect->setEffectId(SMALL_EFFECT);
    const auto largeEffect = std::make_shared<UIEffect>();
    largeEffect->setEffectId(LARGE_EFFECT);
    const auto missile = std::make_shared<UIMissile>();
    missile->setMissileId(1);
    const std::tuple<const char*, std::shared_ptr<UIThingWidget>, std::function<void(bool)>> widgets[] = {
        {"effect of one sprite", smallEffect, [&](bool visible) { smallEffect->setEffectVisible(visible); }},
        {"effect of 2 x 2 sprites", largeEffect, [&](bool visible) { largeEffect->setEffectVisible(visible); }},
        {"missile", missile, [&](bool visible) { missile->setMissileVisible(visible); }},
    };
    for (const auto& [name, widget, setVisible] : widgets) {
        for (const Rect& rect : {Rect(0, 0, 32, 32), Rect(10, 20, 64, 48), Rect(0, 0, 100, 40)}) {
            const std::string where = std::string(name) + " in " + ::testing::PrintToString(rect);
            widget->setRect(rect);
            widget->setPadding(3);
            widget->setColor(Color::white);
            setVisible(true);
            clearTarget();
            drawWidget(widget);
            const Rect area = widget->getPaddingRect();
            for (const Point& p : {area.center(), area.topLeft(), area.bottomRight()})
                EXPECT_TRUE(colorNear(at(p), SPRITE)) << where << " at " << ::testing::PrintToString(p);
            EXPECT_TRUE(colorNear(at(rect.topLeft()), BLACK)) << "the padding stays clear: " << where;

            widget->setColor(Color(255, 255, 255, 0));
            clearTarget();
            drawWidget(widget);
            EXPECT_TRUE(colorNear(at(area.center()), SPRITE)) << "the widget's colour is not applied: " << where;

            setVisible(false);
            clearTarget();
            drawWidget(widget);
            EXPECT_TRUE(colorNear(at(area.center()), BLACK)) << "hidden: " << where;
        }
    }
}

// The info boxes follow the pointer as the UI manager routes its moves: the graph is hovered
// while the pointer is over it and shows the sample nearest to the pointer's x.
TEST_F(UIWidgetsGlTest, GraphHoverBoxesFollowThePointer)
{
    Point pointer(-100, -100);
    // The root and the routing raise script events on plain widgets.
    g_lua.registerClass<UIWidget>();
    g_ui.init();
    g_ui.setPointerPositionReader([&pointer] { return pointer; });
    const UIWidgetPtr root = g_ui.getRootWidget();
    root->setRect(Rect(0, 0, SIDE, SIDE));
    const auto graph = std::make_shared<UIGraph>();
    root->addChild(graph);
    graph->setRect(Rect(10, 10, 101, 51));
    graph->setShowLabels(false);
    graph->createGraph();
    const Color red(255, 0, 0);
    const Color green(0, 255, 0);
    const Color blue(0, 0, 255);
    graph->setLineColor(1, red);
    graph->setInfoLineColor(1, green);
    graph->setTextBackground(1, blue);
    for (const int v : {10, 20, 30})
        graph->addValue(1, v);
    const auto moveTo = [&](const Point& to) {
        InputEvent event;
        event.type = Fw::MouseMoveInputEvent;
        event.mouseDelta = to - pointer;
        event.mousePosition = to;
        pointer = to;
        g_ui.inputEvent(event);
    };
    const auto drawGraph = [&] {
        clearTarget();
        drawWidget(graph);
        return graph->getGraphs()[0];
    };

    // Samples at x 10, 60.5 and 111: the pointer picks the nearest. A point left of the middle
    // has its box 10 px to its right, one at or right of the middle 10 px to its left.
    struct Case
    {
        int pointerX;
        int32_t index;
        int lineX;
        bool boxRight;
    };
    for (const Case& c : {Case{20, 0, 10, true}, Case{70, 1, 60, false}, Case{105, 2, 111, false}}) {
        moveTo(Point(c.pointerX, 40));
        ASSERT_TRUE(graph->isHovered()) << c.pointerX;
        const UIGraph::Graph drawn = drawGraph();
        EXPECT_EQ(drawn.hoveredIndex, c.index) << c.pointerX;
        EXPECT_EQ(drawn.infoLine.first, Point(c.lineX, 10)) << c.pointerX;
        const Rect& box = drawn.infoBox;
        if (c.boxRight)
            EXPECT_EQ(box.left(), c.lineX + 10) << c.pointerX;
        else
            EXPECT_EQ(box.right(), c.lineX - 10) << c.pointerX;
        const Point boxInside(box.right() - 2, box.top() + box.height() / 2);
        EXPECT_TRUE(colorNear(at(boxInside), blue)) << "the info box " << c.pointerX;
        const Rect& marker = drawn.pointMarker;
        EXPECT_TRUE(colorNear(at(marker.center()), red)) << "the point marker " << c.pointerX;
        EXPECT_TRUE(colorNear(at(Point(drawn.markerFrame.left(), marker.center().y)), Color::white))
            << "the marker frame " << c.pointerX;
        // A smoothed line one pixel wide on a pixel edge shares its colour with the columns
        // beside its x: together they hold one full line.
        if (c.lineX < graph->getRect().right()) {
            int green = 0;
            for (int x = c.lineX - 1; x <= c.lineX + 1; ++x)
                green += at(Point(x, 12)).g();
            EXPECT_NEAR(green, 255, 30) << "the info line " << c.pointerX;
        }
    }

    // Away from the graph: nothing hovered, nothing of the info drawn.
    const Rect lastBox = graph->getGraphs()[0].infoBox;
    moveTo(Point(120, 120));
    EXPECT_FALSE(graph->isHovered());
    drawGraph();
    EXPECT_TRUE(colorNear(at(Point(lastBox.right() - 2, lastBox.top() + lastBox.height() / 2)), BLACK));

    graph->destroy();
    g_ui.setPointerPositionReader(nullptr);
    g_ui.terminate();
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
        widget->setCreatureSize(static_cast<uint8_t>(size));
        target.draw([] { g_drawPool.addFilledRect(Rect(0, 0, SIDE, SIDE), Color(0, 0, 0)); });
        drawWidget(widget);
        EXPECT_EQ(widget->getRect(), Rect(0, 0, size, size));
        EXPECT_TRUE(colorNear(at(Point(size / 2, size / 2)), SPRITE))
            << "the creature in the middle of its square " << size;
        EXPECT_TRUE(colorNear(at(Point(size + 4, size + 4)), BLACK)) << "nothing outside the square " << size;

        // An image colour other than white marks the creature with the pulsing overlay.
        widget->setImageColor(Color(0, 0, 255));
        drawWidget(widget);
        EXPECT_EQ(widget->getCreature()->getMarkedBaseColor(), Color(0, 0, 255));
        EXPECT_GT(at(Point(size / 2, size / 2)).b(), SPRITE.b() + 20) << size;
    }
}

} // namespace
