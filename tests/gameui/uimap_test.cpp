#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/wyml/wymlnode.h"
#include "gameui/uimap.h"
#include "map/mapviewfixture.h"
#include "script/luabinder.h"
#include "support/deathtests.h"
#include "support/printers.h"

namespace {

// The protected handlers, for the tests.
class OpenMap : public UIMap
{
public:
    using UIMap::onMouseMove;
    using UIMap::onStyleApply;
};

class UIMapTest : public MapViewTest
{
protected:
    void SetUp() override
    {
        MapViewTest::SetUp();
        g_lua.registerClass<OpenMap, UIMap>();
    }
    std::shared_ptr<OpenMap> placed(const Rect& rect, int padding)
    {
        auto map = std::make_shared<OpenMap>();
        map->setPadding(padding);
        map->setRect(rect);
        drainDispatchers(); // the geometry event
        return map;
    }
};

const Position CAMERA(100, 100, 7);

// The widget keeps the map inside its padding with room for the outline, at the view's aspect
// unless told otherwise; its view is the map's while it lives.
TEST_F(UIMapTest, MapRectangleInsideThePadding)
{
    const auto map = placed(Rect(0, 0, 500, 400), 10);
    ASSERT_EQ(g_map.getMapViews().size(), 1u);
    EXPECT_EQ(g_map.getMapViews().front(), map->getMapView());
    EXPECT_FLOAT_EQ(map->getAspectRatio(), 15.f / 11.f);

    // 478 x 378 available; 15 / 11 of 378 is too wide, so the width decides.
    EXPECT_EQ(map->getMapRect(), Rect::fromEdges(11, 25, 488, 374));
    EXPECT_EQ(map->getScreenMapRect(), map->getMapRect()) << "at HUD scale 1";

    map->setKeepAspectRatio(false);
    EXPECT_EQ(map->getMapRect(), Rect::fromEdges(11, 11, 488, 388));
}

TEST_F(UIMapTest, TheViewLeavesTheMapWithTheWidget)
{
    std::weak_ptr<MapView> view;
    {
        const auto map = std::make_shared<UIMap>();
        view = map->getMapView();
        EXPECT_EQ(g_map.getMapViews().size(), 1u);
    }
    EXPECT_TRUE(g_map.getMapViews().empty());
    EXPECT_TRUE(view.expired());
}

TEST_F(UIMapTest, ZoomGivesTheVisibleDimension)
{
    struct Case
    {
        Size requested; // sets the aspect ratio
        int zoom;
        Size visible;
    };
    const Case cases[] = {
        {Size(11, 11), 12, Size(13, 13)}, // even sizes grow by one
        {Size(15, 11), 11, Size(15, 11)},
        {Size(15, 11), 9, Size(13, 9)}, // trunc(9 * 15 / 11) = 12, then odd
        {Size(21, 11), 5, Size(9, 5)},  // trunc(5 * 21 / 11) = 9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(c.requested) << " zoom " << c.zoom);
        const auto map = std::make_shared<UIMap>();
        map->setLimitVisibleDimension(false); // 13 rows pass the aware range
        map->setVisibleDimension(c.requested);
        EXPECT_FALSE(map->setZoom(c.zoom));
        EXPECT_EQ(map->getVisibleDimension(), c.visible);
    }
}

TEST_F(UIMapTest, MouseMovesHighlightTheTileUnderThePointer)
{
    g_map.addThing(item(GROUND), CAMERA);
    g_map.addThing(item(GROUND), Position(101, 100, 7));
    const auto map = placed(Rect(0, 0, 482, 354), 0);
    const MapViewPtr view = map->getMapView();
    view->setDrawHighlightTarget(true);
    map->setCameraPosition(CAMERA);
    view->updateViewRect(map->getScreenMapRect());
    view->prepareFrame();

    const Rect& rect = map->getScreenMapRect();
    const Point centre = rect.center();
    EXPECT_FALSE(map->onMouseMove(centre, Point(1, 0)));
    ASSERT_TRUE(view->getHighlightedTile());
    EXPECT_EQ(view->getHighlightedTile()->getPosition(), CAMERA);
    EXPECT_EQ(view->getMousePosition(), CAMERA);

    const Point right = centre + Point(view->getTileSize() * rect.width() / view->getFrameInfo().srcRect.width(), 0);
    map->onMouseMove(right, Point(32, 0));
    ASSERT_TRUE(view->getHighlightedTile());
    EXPECT_EQ(view->getHighlightedTile()->getPosition(), Position(101, 100, 7));
    EXPECT_FALSE(g_map.getTile(CAMERA)->isSelected()) << "the old tile lost its highlight";

    EXPECT_FALSE(map->onMouseMove(Point(rect.left() - 20, centre.y), Point(-1, 0))) << "outside the map";
    EXPECT_EQ(view->getMousePosition(), Position(101, 100, 7)) << "kept";
}

TEST_F(UIMapTest, DrawLightsStyle)
{
    const auto map = std::make_shared<OpenMap>();
    const auto style = WYMLNode::create("UIMap");
    const auto lights = WYMLNode::create("draw-lights");
    lights->setValue("false");
    style->addChild(lights);
    map->onStyleApply("UIMap", style);
    EXPECT_FALSE(map->getMapView()->isDrawingLights());
    lights->setValue("true");
    map->onStyleApply("UIMap", style);
    EXPECT_TRUE(map->getMapView()->isDrawingLights());
}

// Exits in a child process that starts afresh.
class UIMapExitDeathTest : public UIMapTest
{
    ThreadsafeDeathTests m_threadsafe;
};

// The process exits while the script state still holds the widget (a script ended it, or a
// library did): the state stays open, as closing it would release the widget into the map the
// static teardown has destroyed by then.
TEST_F(UIMapExitDeathTest, AWidgetOnlyTheScriptsHoldSurvivesTheExit)
{
    EXPECT_EXIT(
        {
            g_lua.pushSharedObject(std::make_shared<OpenMap>());
            g_lua.setGlobal("held");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
