// The game widgets without a display: the minimap's zoom, camera, conversions and position
// anchors; the graph's samples, points, labels and warnings; the progress countdown on the
// frozen clock; the item, effect, missile and creature widgets' setters, getters and style keys.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/wyml/wymldocument.h"
#include "game/outfitcolors.h"
#include "gameui/uicreature.h"
#include "gameui/uieffect.h"
#include "gameui/uigraph.h"
#include "gameui/uiitem.h"
#include "gameui/uimapanchorlayout.h"
#include "gameui/uiminimap.h"
#include "gameui/uimissile.h"
#include "gameui/uiprogressrect.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpoolmanager.h"
#include "map/mapfixture.h"
#include "support/drawnobjects.h"
#include "support/logcheck.h"
#include "support/printers.h"

namespace {

WYMLNodePtr styleOf(const std::string& keys)
{
    // The name passed here is the one WYML error messages cite, so log expectations match
    // 'test.wyui' with the key's line.
    return WYMLDocument::parse("Style < UIWidget\n" + keys, "test.wyui")->childAt(0);
}

// Base fixture for every widget test here: the map fixture plus a warning reader that compares
// message text without the level prefix.
class UIWidgetsTest : public MapTest
{
protected:
    // The warnings logged so far, without their level prefix.
    std::vector<std::string> warnings()
    {
        // Only warning-level lines are taken, so errors that other tests expect through expectLog
        // never appear in these lists.
        std::vector<std::string> out = logged(Fw::LogWarning);
        // Strips the nine-character "WARNING: " prefix, so "WARNING: [UIGraph::setCapacity
        // (analyser)] ..." is compared as "[UIGraph::setCapacity (analyser)] ...". A line without
        // that prefix is kept whole.
        for (std::string& line : out)
            if (line.starts_with("WARNING: "))
                line.erase(0, 9);
        return out;
    }
};

// --- minimap --------------------------------------------------------------------------------

class UIMinimapTest : public UIWidgetsTest
{
protected:
    // Each minimap test starts with a 200 x 100 widget bound to the script global "m", with script
    // handlers that append every zoom and camera change to the shared log.
    void SetUp() override
    {
        UIWidgetsTest::SetUp();
        minimap = std::make_shared<UIMinimap>();
        minimap->setRect(Rect(0, 0, 200, 100));
        bind("m", minimap);
        // Logs the new zoom before the old one, so the first zoomIn from 0 gives "zoom 1 0".
        run("m.onZoomChange = function(self, z, old) log[#log + 1] = 'zoom ' .. z .. ' ' .. old end");
        // The old position is nil on the first camera set, which the handler writes as 'nil';
        // otherwise only the floors are logged, e.g. "camera 14 15".
        run("m.onCameraPositionChange = function(self, p, old) "
            "log[#log + 1] = 'camera ' .. p.z .. ' ' .. (old and old.z or 'nil') end");
    }
    // The widget is destroyed before the base fixture tears down.
    void TearDown() override
    {
        minimap->destroy();
        UIWidgetsTest::TearDown();
    }
    UIMinimapPtr minimap;
};

// The zoom runs from -5 to 5 and the scale is two to the zoom: five zoomIns from 0 reach zoom 5
// and a scale of 32, and a sixth is refused. Setting the current zoom returns true but raises no
// event, since the log holds only the five steps. Zoom -1 halves the scale, and -6 is below the
// minimum.
TEST_F(UIMinimapTest, ZoomStepsByPowersOfTwoWithinItsLimits)
{
    EXPECT_EQ(minimap->getZoom(), 0);
    EXPECT_EQ(minimap->getScale(), 1.f);
    EXPECT_EQ(minimap->getMinZoom(), -5);
    EXPECT_EQ(minimap->getMaxZoom(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(minimap->zoomIn());
    EXPECT_EQ(minimap->getScale(), 32.f);
    EXPECT_FALSE(minimap->zoomIn());
    EXPECT_TRUE(minimap->setZoom(5)) << "the current zoom";
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"zoom 1 0", "zoom 2 1", "zoom 3 2", "zoom 4 3", "zoom 5 4"}));
    EXPECT_TRUE(minimap->setZoom(-1));
    EXPECT_EQ(minimap->getScale(), 0.5f);
    EXPECT_FALSE(minimap->setZoom(-6));
}

// Keys take effect in the order written. In the first style, zoom 6 is checked against the old
// maximum of 5 and refused before max-zoom raises it. In the second, the maximum is raised first,
// so zoom 6 is accepted.
TEST_F(UIMinimapTest, StyleKeysApplyInDocumentOrder)
{
    minimap->applyStyle(styleOf("  zoom: 6\n  max-zoom: 6\n"));
    EXPECT_EQ(minimap->getZoom(), 0) << "refused by the old maximum";
    EXPECT_EQ(minimap->getMaxZoom(), 6);
    minimap->applyStyle(styleOf("  max-zoom: 7\n  zoom: 6\n  min-zoom: -2\n"));
    EXPECT_EQ(minimap->getZoom(), 6);
    EXPECT_EQ(minimap->getMinZoom(), -2);
    // The expectation is registered before the call that logs the error.
    expectLog(Fw::LogError, "WYML error in 'test.wyui:2': failed to cast node value 'many' to type 'int'");
    // The cast error on the first key means min-zoom -3 is never applied, so the minimum stays at
    // -2.
    minimap->applyStyle(styleOf("  zoom: many\n  min-zoom: -3\n"));
    EXPECT_EQ(minimap->getMinZoom(), -2) << "a cast error stops the keys after it";
}

// A new minimap has no valid camera. floorUp is refused from there, while floorDown lands on floor
// 0 at x and y 65535.
TEST_F(UIMinimapTest, FloorsMoveTheCameraWithinZeroAndTheHighestFloor)
{
    EXPECT_FALSE(minimap->getCameraPosition().isValid());
    EXPECT_FALSE(minimap->floorUp()) << "floor 254 from the invalid floor";
    EXPECT_TRUE(minimap->floorDown());
    EXPECT_EQ(minimap->getCameraPosition(), Position(65535, 65535, 0));
    // Floor 0 is the top, so going up is refused.
    EXPECT_FALSE(minimap->floorUp());
    // Setting the position the camera already has raises no event: the log below has no entry for
    // it.
    minimap->setCameraPosition(Position(65535, 65535, 0));
    minimap->setCameraPosition(Position(100, 100, 15));
    // Floor 15 is the lowest the camera may reach, so floorDown is refused.
    EXPECT_FALSE(minimap->floorDown());
    EXPECT_TRUE(minimap->floorUp());
    // Three events in all: the first floorDown (old position nil), the jump from 0 to 15, and the
    // floorUp to 14.
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"camera 0 nil", "camera 15 0", "camera 14 15"}));
}

// Tiles on another floor than the camera's have no rectangle and the point (-1, -1). On the
// camera's floor, point-to-position must invert position-to-point at several zooms and offsets
// around the camera.
TEST_F(UIMinimapTest, TilePointsRectanglesAndPositionsAgree)
{
    minimap->setCameraPosition(Position(1000, 1000, 7));
    EXPECT_EQ(minimap->getTileRect(Position(1000, 1000, 6)), Rect());
    EXPECT_EQ(minimap->getTilePoint(Position(1000, 1000, 6)), Point(-1, -1));
    const Rect tile = minimap->getTileRect(Position(1000, 1000, 7));
    EXPECT_EQ(tile.width(), 32) << "at zoom 0 a tile is one pixel drawn but 32 wide as a rectangle";
    EXPECT_EQ(tile.height(), 32);
    for (const int zoom : {0, 1, 3}) {
        ASSERT_TRUE(minimap->setZoom(static_cast<int8_t>(zoom)));
        for (const Position& pos : {Position(1000, 1000, 7), Position(1003, 998, 7), Position(995, 1001, 7)}) {
            const Point point = minimap->getTilePoint(pos);
            EXPECT_EQ(minimap->getTilePosition(point), pos)
                << "zoom " << zoom << " point " << ::testing::PrintToString(point);
        }
    }
    // A zero-size rectangle leaves no map area, so both conversions fail: the position is invalid
    // and the point is the (-1, -1) sentinel.
    minimap->setRect(Rect(10, 10, 0, 0));
    EXPECT_FALSE(minimap->getTilePosition(Point(10, 10)).isValid()) << "no map area";
    EXPECT_EQ(minimap->getTilePoint(Position(1000, 1000, 7)), Point(-1, -1));
}

// With the limits stretched to the whole int8 range, the scale at zoom 127 or -128 must stay
// finite. The rectangles must not get a negative width, a far tile must still get a real point,
// and a point must still map to the camera's floor.
TEST_F(UIMinimapTest, HostileZoomLimitsKeepTheConversionsInRange)
{
    minimap->setCameraPosition(Position(1000, 1000, 7));
    minimap->setMaxZoom(127);
    minimap->setMinZoom(-128);
    for (const int zoom : {127, -128}) {
        ASSERT_TRUE(minimap->setZoom(static_cast<int8_t>(zoom)));
        EXPECT_TRUE(std::isfinite(minimap->getScale()));
        EXPECT_GE(minimap->getTileRect(Position(1000, 1000, 7)).width(), 0);
        EXPECT_NE(minimap->getTilePoint(Position(0, 0, 7)), Point(-1, -1));
        EXPECT_EQ(minimap->getTilePosition(Point(100, 50)).z, 7);
    }
}

// A plain anchor layout refuses position anchors with a warning. With a map-anchor layout, a child
// filled into a position takes that tile's rectangle and follows it through zoom changes.
TEST_F(UIMinimapTest, PositionAnchorsPlaceChildrenOnTheirTile)
{
    minimap->setCameraPosition(Position(1000, 1000, 7));
    // Children of a class the client registers: the plain widget class is the framework's.
    const UIWidgetPtr child = std::make_shared<UIItem>();
    // Adding a child before any draw gives the minimap the plain anchor layout.
    minimap->addChild(child);
    // The first draw makes the map-anchor layout; a child added earlier gave the minimap the
    // plain anchor layout, which position anchors refuse.
    minimap->anchorPosition(child, Fw::AnchorLeft, Position(1000, 1000, 7), Fw::AnchorLeft);
    EXPECT_EQ(warnings().size(), 1u) << "the other kind of layout is refused with a warning";
    // The refused call left no anchor on the child.
    EXPECT_FALSE(std::dynamic_pointer_cast<UIAnchorLayout>(minimap->getLayout())->hasAnchors(child));

    // Installed by hand because no draw has run here to create it.
    minimap->setLayout(std::make_shared<UIMapAnchorLayout>(minimap));
    minimap->fillPosition(child, Position(1002, 1001, 7));
    EXPECT_EQ(child->getRect(), minimap->getTileRect(Position(1002, 1001, 7)));
    minimap->zoomIn();
    EXPECT_EQ(child->getRect(), minimap->getTileRect(Position(1002, 1001, 7))) << "the anchors follow the zoom";

    // A 4 x 4 child centred in a tile keeps its size and lies inside the tile, with the gaps on
    // its left and right differing by at most one pixel from rounding.
    const UIWidgetPtr centred = std::make_shared<UIItem>();
    centred->resize(4, 4);
    minimap->addChild(centred);
    minimap->centerInPosition(centred, Position(1000, 1000, 7));
    const Rect tile = minimap->getTileRect(Position(1000, 1000, 7));
    EXPECT_TRUE(tile.contains(centred->getRect()))
        << ::testing::PrintToString(centred->getRect()) << " in " << ::testing::PrintToString(tile);
    EXPECT_EQ(centred->getWidth(), 4);
    EXPECT_NEAR(centred->getRect().left() - tile.left(), tile.right() - centred->getRect().right(), 1);

    // A position on another floor gives every edge 0, so the child moves to the origin instead of
    // keeping the old tile.
    minimap->fillPosition(child, Position(1002, 1001, 6));
    EXPECT_EQ(child->getRect().topLeft(), Point(0, 0)) << "every edge of another floor's tile computes 0";
    // Passes a null child; the test only needs the call to return.
    minimap->anchorPosition(nullptr, Fw::AnchorLeft, Position(1000, 1000, 7), Fw::AnchorLeft);
}

// --- graph ----------------------------------------------------------------------------------

class UIGraphTest : public UIWidgetsTest
{
protected:
    // The id "analyser" is what the graph's warnings print in brackets, e.g.
    // "[UIGraph::setCapacity (analyser)]".
    void SetUp() override
    {
        UIWidgetsTest::SetUp();
        graph = std::make_shared<UIGraph>();
        graph->setId("analyser");
    }
    // Copies one graph's sample deque into a vector so it can be compared with a literal list. The
    // at() call throws on a graph index that does not exist.
    std::vector<int32_t> samples(size_t graphIndex) const
    {
        const auto& deque = graph->getGraphs().at(graphIndex).samples;
        return {deque.begin(), deque.end()};
    }
    UIGraphPtr graph;
};

// Cases cover values below a thousand, thousands (K) and millions (KK), trailing ".0" dropped or
// kept, both signs, 999999 coming out as "1000.0K" because it is still below a million, and the
// int32 minimum, which has no positive int32 counterpart.
TEST(UIGraphValueText, ShortensThousandsAndMillions)
{
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {999, "999"},
        {1000, "1K"},
        {1500, "1.5K"},
        {-2500, "-2.5K"},
        {1234, "1.2K"},
        {12000, "12K"},
        {999999, "1000.0K"},
        {1000000, "1KK"},
        {2500000, "2.5KK"},
        {123456789, "123KK"},
        {0, "0"},
        {-999, "-999"},
        {2000000, "2KK"},
        {std::numeric_limits<int32_t>::min(), "-2147KK"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(UIGraph::formatValue(value), text) << value;
}

// createGraph returns the new count, which is also the new graph's 1-based index. With capacity 3,
// adding 1 to 4 drops the oldest sample. Lowering the capacity trims nothing until the next
// addValue, which then cuts down to two.
TEST_F(UIGraphTest, CapacityAndTheSmallValueFilter)
{
    EXPECT_EQ(graph->createGraph(), 1u);
    graph->setCapacity(3);
    for (const int v : {1, 2, 3, 4})
        graph->addValue(1, v);
    EXPECT_EQ(samples(0), (std::vector<int32_t>{2, 3, 4}));
    graph->setCapacity(2);
    EXPECT_EQ(samples(0).size(), 3u) << "cut only by the next addValue";
    graph->addValue(1, 5);
    EXPECT_EQ(samples(0), (std::vector<int32_t>{4, 5}));

    // A refused capacity leaves the old value of 2 and logs a single warning.
    graph->setCapacity(-1);
    EXPECT_EQ(graph->getCapacity(), 2u) << "a negative capacity is refused";
    EXPECT_EQ(warnings(), (std::vector<std::string>{"[UIGraph::setCapacity (analyser)] Capacity -1 out of range."}));

    graph->setCapacity(100);
    // Starts a run with a plain zero, leaving three samples.
    graph->addValue(1, 0);
    // With the filter on, the next ten small values after it are dropped, the eleventh is kept
    // (four samples), and the value after that is dropped again because the run counter restarted.
    for (int i = 0; i < 10; ++i)
        graph->addValue(1, 0, true);
    EXPECT_EQ(samples(0).size(), 3u) << "ten small values in a row dropped";
    graph->addValue(1, 0, true);
    EXPECT_EQ(samples(0).size(), 4u) << "the eleventh kept";
    graph->addValue(1, 1, true);
    EXPECT_EQ(samples(0).size(), 4u) << "the run started again";
    graph->addValue(1, 3, true);
    graph->addValue(1, 2, false);
    EXPECT_EQ(samples(0).back(), 2) << "without the filter every value goes in";
}

// Samples fill the padding rectangle. In 101 x 51, three samples go to x 0, 50 and 101. The lowest
// value sits at y 51 and the highest at 0, and 20 lands at 25, as half of 51 truncates. With no
// samples, the labels show the default range 0 to 1.
TEST_F(UIGraphTest, PointsFillThePaddingRectanglePerGraph)
{
    graph->setRect(Rect(0, 0, 101, 51));
    graph->clear(); // marks the recompute
    graph->recompute();
    EXPECT_EQ(graph->getBottomLabel(), "0");
    EXPECT_EQ(graph->getTopLabel(), "1");
    EXPECT_EQ(graph->getMiddleLabel(), "0.5");

    graph->createGraph();
    for (const int v : {10, 20, 30})
        graph->addValue(1, v);
    graph->recompute();
    EXPECT_EQ(graph->getGraphs()[0].points, (std::vector<Point>{{0, 51}, {50, 25}, {101, 0}}));
    EXPECT_EQ(graph->getBottomLabel(), "10");
    EXPECT_EQ(graph->getTopLabel(), "30");
    EXPECT_EQ(graph->getMiddleLabel(), "20");

    graph->clear();
    EXPECT_EQ(graph->getGraphsCount(), 0u);
    graph->createGraph();
    graph->createGraph();
    for (const int v : {0, 10})
        graph->addValue(1, v);
    for (const int v : {100, 200, 150})
        graph->addValue(2, v);
    graph->recompute();
    // Each graph is scaled to its own range and spread over the full width by its own sample
    // count: two samples reach the right edge at index 1, three at index 2.
    EXPECT_EQ(graph->getGraphs()[0].points, (std::vector<Point>{{0, 51}, {101, 0}}));
    EXPECT_EQ(graph->getGraphs()[1].points, (std::vector<Point>{{0, 51}, {50, 0}, {101, 25}}));
    EXPECT_EQ(graph->getBottomLabel(), "100");
    EXPECT_EQ(graph->getTopLabel(), "200");
    EXPECT_EQ(graph->getMiddleLabel(), "5");

    graph->addValue(1, 7);
    // With an empty rectangle, recompute leaves the flag set, so the points are built once the
    // widget has a size.
    graph->setRect(Rect(0, 0, 0, 0));
    graph->recompute();
    EXPECT_TRUE(graph->needsRecompute()) << "postponed while the rectangle is empty";
}

// Graph indexes are 1-based and checked against the count: 0, one past the end and the uint64
// maximum are each refused. Every method logs its own warning, and addValue's also carries a
// script example.
TEST_F(UIGraphTest, BadIndexesAreRefusedWithTheirWarnings)
{
    graph->addValue(1, 5);
    graph->setLineWidth(0, 2);
    graph->createGraph();
    graph->setLineColor(2, Color::red);
    graph->setInfoText(0, "x");
    graph->setInfoLineColor(3, Color::red);
    graph->setTextBackground(std::numeric_limits<uint64_t>::max(), Color::red);
    graph->setGraphVisible(2, false);
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{
                  "[UIGraph::addValue (analyser)] Graph of index 1 out of bounds. Use:\n"
                  "    if graph:getGraphsCount() == 0 then\n"
                  "        graph:createGraph()\n"
                  "        graph:setLineWidth(1, 1)\n"
                  "        graph:setLineColor(1, \"#FF0000\")\n"
                  "    end\n"
                  "    graph:addValue(1,value)",
                  "[UIGraph::setLineWidth (analyser)] Graph of index 0 out of bounds.",
                  "[UIGraph::setLineColor (analyser)] Graph of index 2 out of bounds.",
                  "[UIGraph::setInfoText (analyser)] Graph of index 0 out of bounds.",
                  "[UIGraph::setInfoLineColor (analyser)] Graph of index 3 out of bounds.",
                  "[UIGraph::setTextBackground (analyser)] Graph of index 18446744073709551615 out of bounds.",
                  "[UIGraph::setGraphVisible (analyser)] Graph of index 2 out of bounds.",
              }));
    // The refused calls changed nothing: the one graph created is still empty and visible.
    EXPECT_TRUE(graph->getGraphs()[0].samples.empty());
    EXPECT_TRUE(graph->getGraphs()[0].visible);
}

// --- progress -------------------------------------------------------------------------------

class UIProgressRectTest : public UIWidgetsTest
{
protected:
    // The widget is bound to the script global "p". Updates log percent, remaining and elapsed
    // milliseconds, e.g. "10 900 100", and finishing logs "finish".
    void SetUp() override
    {
        UIWidgetsTest::SetUp();
        progress = std::make_shared<UIProgressRect>();
        bind("p", progress);
        run("p.onProgressUpdate = function(self, pc, rem, el) log[#log + 1] = pc .. ' ' .. rem .. ' ' .. el end");
        run("p.onProgressFinish = function(self) log[#log + 1] = 'finish' end");
    }
    void TearDown() override
    {
        // Stops the timer and drops both the script's and the fixture's references before the base
        // teardown, so no pending update runs against a torn-down fixture.
        progress->stop();
        run("p = nil");
        progress.reset();
        UIWidgetsTest::TearDown();
    }
    // Runs the dispatcher's due events after each step of `millis`.
    static void runFor(int64_t millis, int64_t step = 100)
    {
        // t counts the time advanced so far; the last step may overshoot millis when it is not a
        // multiple of step.
        for (int64_t t = 0; t < millis; t += step) {
            advance(step);
            g_dispatcher.poll();
        }
    }
    UIProgressRectPtr progress;
};

TEST_F(UIProgressRectTest, CountsDownOnTheTimerAndFinishes)
{
    progress->setDuration(1000);
    // Starting logs the first update at once, with 0 % and the full duration remaining.
    progress->start();
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"0 1000 0"}));
    EXPECT_EQ(progress->getText(), "1.0s");
    runFor(1000);
    const std::vector<std::string> log = eventLog();
    // One update at start, ten timer updates (one per 100 ms step), then the finish: twelve
    // entries.
    ASSERT_EQ(log.size(), 12u);
    EXPECT_EQ(log[1], "10 900 100");
    EXPECT_EQ(log[5], "50 500 500");
    EXPECT_EQ(log[10], "100 0 1000");
    EXPECT_EQ(log[11], "finish");
    EXPECT_FALSE(progress->isRunning());
    EXPECT_EQ(progress->getTimeElapsed(), 1000u);
    // The time text is cleared once the countdown ends.
    EXPECT_EQ(progress->getText(), "");
    runFor(500);
    EXPECT_EQ(eventLog().size(), 12u) << "no timer left";
}

// A zero duration finishes inside start(), at 100 %. Resetting the script's log table lets the
// later checks count from empty.
TEST_F(UIProgressRectTest, ZeroDurationFinishesAtOnceAndStopCancels)
{
    progress->start();
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"100 0 0", "finish"}));
    EXPECT_EQ(progress->getPercent(), 100.f);
    run("log = {}");

    progress->setDuration(1000);
    progress->start();
    runFor(300);
    // After three 100 ms steps the widget stands at 30 % with four log entries: the start and
    // three updates. Stopping cancels the pending update, so nothing further is logged.
    progress->stop();
    EXPECT_EQ(progress->getPercent(), 30.f);
    runFor(1000);
    EXPECT_EQ(eventLog().size(), 4u) << "stop cancelled the pending update";
    EXPECT_EQ(progress->getTimeElapsed(), 300u);
    // 700 ms remain, written with two decimals because it is under a second.
    EXPECT_EQ(progress->getText(), "0.70s") << "a stopped widget keeps its text";
    progress->showTime(false);
    EXPECT_EQ(progress->getText(), "");
    progress->showTime(true);
    EXPECT_EQ(progress->getText(), "") << "nothing written while stopped";

    run("log = {}");
    progress->start();
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"0 1000 0"})) << "a new start begins from 0";
}

// Four thousand million milliseconds fit in uint32 but not in int32. Two steps of one thousand
// million reach exactly half way.
TEST_F(UIProgressRectTest, HugeDurationsKeepThePercentRight)
{
    progress->setDuration(4000000000u);
    progress->start();
    runFor(2000000000, 1000000000);
    EXPECT_EQ(progress->getPercent(), 50.f);
}

// Ten seconds and over show whole seconds; 1 to 10 seconds show one decimal, so 9999 rounds to
// "10.0s"; under a second shows two decimals, so 999 rounds to "1.00s". Zero gives no text.
TEST(UIProgressRectText, RemainingTimeTexts)
{
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {12345, "12s"}, {9999, "10.0s"}, {1500, "1.5s"}, {999, "1.00s"},
        {50, "0.05s"},  {0, ""},         {12400, "12s"}, {250, "0.25s"},
    };
    for (const auto& [millis, text] : cases)
        EXPECT_EQ(UIProgressRect::getTimeText(millis), text) << millis;
}

// The percent is kept within 0 to 100: NaN becomes 0 and infinities go to the nearer end. The
// style key goes through the same clamp, so 250 becomes 100.
TEST_F(UIProgressRectTest, PercentIsClampedWhateverTheScriptPasses)
{
    const std::vector<std::pair<float, float>> cases = {
        {150.f, 100.f},
        {-5.f, 0.f},
        {42.5f, 42.5f},
        {std::nanf(""), 0.f},
        {std::numeric_limits<float>::infinity(), 100.f},
        {-std::numeric_limits<float>::infinity(), 0.f},
    };
    for (const auto& [value, percent] : cases) {
        progress->setPercent(value);
        EXPECT_EQ(progress->getPercent(), percent) << value;
    }
    progress->applyStyle(styleOf("  percent: 250\n  duration: 300\n  show-time: false\n"));
    EXPECT_EQ(progress->getPercent(), 100.f);
    EXPECT_EQ(progress->getDuration(), 300u);
    EXPECT_FALSE(progress->isShowingTime());
}

// The triangles the pie adds, three corners each, in the order added.
std::vector<std::vector<Point>> pieTriangles(const UIProgressRectPtr& progress)
{
    // Each inner vector holds one triangle's three corners.
    std::vector<std::vector<Point>> out;
    // Drawn inside preDraw so the pie's objects are in the current pool when they are read back.
    g_drawPool.preDraw(DrawPoolType::FOREGROUND_UI, [&] {
        progress->drawSelf(DrawPoolType::FOREGROUND_UI);
        forEachDrawnObject(*g_drawPool.getCurrentPool(), [&](int, const DrawPool::DrawObject& object) {
            const std::vector<float>& v = object.coords->getVertices();
            // Six floats per triangle, as x and y for each corner. Any trailing floats short of
            // six are ignored, and the coordinates are truncated to whole pixels.
            for (size_t i = 0; i + 6 <= v.size(); i += 6)
                out.push_back({Point(static_cast<int>(v[i]), static_cast<int>(v[i + 1])),
                               Point(static_cast<int>(v[i + 2]), static_cast<int>(v[i + 3])),
                               Point(static_cast<int>(v[i + 4]), static_cast<int>(v[i + 5]))});
        });
    });
    return out;
}

// At 50 % the pie covers the left half with three triangles fanning from the centre (49, 49) of a
// 100 x 100 rectangle.
TEST_F(UIProgressRectTest, PieAtHalfIsThreeTrianglesOfTheLeftHalf)
{
    // The pool must be initialised for pieTriangles to draw, and is terminated at the end of the
    // test.
    g_drawPool.init();
    progress->setRect(Rect(0, 0, 100, 100));
    progress->setBackgroundColor(Color::red);
    progress->setPercent(50.f);
    EXPECT_EQ(pieTriangles(progress), (std::vector<std::vector<Point>>{
                                          {{49, 49}, {0, 100}, {53, 100}},
                                          {{49, 49}, {0, 0}, {0, 100}},
                                          {{49, 49}, {49, 0}, {0, 0}},
                                      }));
    progress->setPercent(100.f);
    // A finished pie draws nothing, and neither does one with showProgress off, even at 0 %.
    EXPECT_TRUE(pieTriangles(progress).empty());
    progress->showProgress(false);
    progress->setPercent(0.f);
    EXPECT_TRUE(pieTriangles(progress).empty());
    g_drawPool.terminate();
}

// --- item, effect, missile and creature -----------------------------------------------------

TEST_F(UIWidgetsTest, ItemIdsKeepTheirLowBitsAndEveryChangeIsReported)
{
    // Each setter raises onItemChange once: six calls, six log entries.
    const UIItemPtr widget = std::make_shared<UIItem>();
    bind("w", widget);
    run("w.onItemChange = function(self) log[#log + 1] = 'change ' .. self:getItemId() end");
    EXPECT_TRUE(widget->isDraggable());
    widget->setItemCount(5);
    // Setting a count with no item still raises the event, reporting id 0.
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"change 0"})) << "raised without an item too";

    // getItemId keeps only the low bits, so 65536 + PLAIN reads as PLAIN (logged as 104), while
    // the stored id keeps the value as given.
    widget->setItemId(65536 + PLAIN);
    EXPECT_EQ(widget->getItemId(), PLAIN);
    EXPECT_EQ(widget->getStoredItemId(), 65536 + PLAIN);
    const ItemPtr item = widget->getItem();
    // -1 is no valid id, so the id reads 0 but the same item object stays.
    widget->setItemId(-1);
    EXPECT_EQ(widget->getItemId(), 0) << "an id outside the table";
    EXPECT_EQ(widget->getItem(), item) << "the item is reused";
    // Id 0 removes the item and clears the stored id.
    widget->setItemId(0);
    EXPECT_EQ(widget->getItem(), nullptr);
    EXPECT_EQ(widget->getItemId(), 0);
    EXPECT_EQ(widget->getStoredItemId(), 0);
    widget->setItem(Item::create(OTHER));
    EXPECT_EQ(widget->getStoredItemId(), OTHER);
    widget->clearItem();
    EXPECT_EQ(eventLog(),
              (std::vector<std::string>{"change 0", "change 104", "change 0", "change 0", "change 105", "change 0"}));
}

// A non-stackable item reports a count of 1 whatever its subtype. Whether its subtype shows
// depends on the client version: 862 gives 1 and 863 gives 0. A splash shows its subtype.
TEST_F(UIWidgetsTest, ItemCountsAndSubtypesFollowTheType)
{
    const UIItemPtr widget = std::make_shared<UIItem>();
    EXPECT_EQ(widget->getItemCount(), 0);
    EXPECT_EQ(widget->getItemSubType(), 0);
    widget->setItemId(PLAIN);
    widget->setItemSubType(7);
    EXPECT_EQ(widget->getItemCountOrSubType(), 7);
    EXPECT_EQ(widget->getItemCount(), 1) << "not stackable";
    for (const auto& [version, subType] : {std::pair{862, 1}, std::pair{863, 0}}) {
        g_game.setClientVersion(static_cast<uint16_t>(version));
        EXPECT_EQ(widget->getItemSubType(), subType) << version;
    }
    widget->setItemId(SPLASH);
    EXPECT_EQ(widget->getItemSubType(), 7) << "a splash shows its subtype";

    // A count of 1 has no text; counts of a thousand and over are divided by 1000 with the
    // trailing zeros dropped, so 1250 gives "1.25k".
    const std::vector<std::pair<int, std::string>> texts = {{1, ""},      {2, "2"},        {999, "999"},
                                                            {1000, "1k"}, {1250, "1.25k"}, {65535, "65.535k"}};
    for (const auto& [count, text] : texts)
        EXPECT_EQ(UIItem::countText(count), text) << count;
}

// The item keys run before the widget's own keys: item-id and item-count each raise a change,
// giving two events, and width still applies afterwards.
TEST_F(UIWidgetsTest, ItemStyleKeysComeBeforeTheWidgetKeys)
{
    const UIItemPtr widget = std::make_shared<UIItem>();
    bind("w", widget);
    run("w.onItemChange = function(self) log[#log + 1] = 'change' end");
    widget->applyStyle(styleOf("  item-id: 104\n  item-count: 3\n  virtual: true\n  always-show-count: false\n  "
                               "item-visible: false\n  width: 40\n"));
    EXPECT_EQ(widget->getItemId(), PLAIN);
    EXPECT_EQ(widget->getItemCountOrSubType(), 3);
    EXPECT_TRUE(widget->isVirtual());
    EXPECT_FALSE(widget->isShowingCount());
    EXPECT_FALSE(widget->isItemVisible());
    EXPECT_EQ(widget->getWidth(), 40);
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"change", "change"}));

    // The cast error on item-count aborts the whole style, so width stays 40 and the failure is
    // logged as an error.
    widget->applyStyle(styleOf("  item-count: lots\n  width: 60\n"));
    EXPECT_EQ(widget->getWidth(), 40) << "a cast error stops the widget keys too";
    EXPECT_TRUE(::logged(Fw::LogError, "failed to apply style to widget"));
}

// An unknown effect id keeps the current effect and its id. Id 0 removes the effect, while a
// negative id makes a new effect that keeps id 0.
TEST_F(UIWidgetsTest, EffectAndMissileIdsOutsideTheTable)
{
    const UIEffectPtr effect = std::make_shared<UIEffect>();
    EXPECT_EQ(effect->getEffectId(), 0);
    effect->setEffectId(LARGE_EFFECT);
    effect->setEffectId(70000);
    EXPECT_EQ(effect->getEffectId(), LARGE_EFFECT) << "an invalid id keeps the effect's own";
    effect->setEffectId(0);
    EXPECT_EQ(effect->getEffect(), nullptr);
    effect->setEffectId(-7);
    EXPECT_NE(effect->getEffect(), nullptr);
    EXPECT_EQ(effect->getEffectId(), 0) << "a new effect keeps id 0";

    // A missile widget reports direction 8 until a missile exists, and a direction set before then
    // is not kept. Loading a missile faces it south (2). Loading an unknown id leaves id 0 and
    // resets the direction to 2 even though 5 was set before.
    const UIMissilePtr missile = std::make_shared<UIMissile>();
    EXPECT_EQ(missile->getDirection(), 8);
    missile->setDirection(3);
    EXPECT_EQ(missile->getDirection(), 8) << "nothing kept without a missile";
    missile->setMissileId(1);
    EXPECT_EQ(missile->getMissileId(), 1);
    EXPECT_EQ(missile->getDirection(), 2);
    missile->setDirection(5);
    missile->setMissileId(99);
    EXPECT_EQ(missile->getMissileId(), 0);
    EXPECT_EQ(missile->getDirection(), 2) << "faces south again";
    // The style sets the missile before its direction, so direction 6 sticks.
    missile->applyStyle(styleOf("  missile-id: 1\n  direction: 6\n  missile-visible: false\n"));
    EXPECT_EQ(missile->getDirection(), 6);
    EXPECT_FALSE(missile->isMissileVisible());
    EXPECT_TRUE(missile->isDraggable());
}

TEST_F(UIWidgetsTest, CreatureWidgetKeepsItsOutfitAndDirection)
{
    // Creature widgets are not draggable, unlike the item and missile widgets.
    const UICreaturePtr widget = std::make_shared<UICreature>();
    EXPECT_FALSE(widget->isDraggable());
    EXPECT_EQ(widget->getDirection(), 8);
    widget->setRect(Rect(10, 20, 100, 60));
    // Setting the creature size makes the rectangle a square of that side, keeping its top-left
    // corner: (10, 20, 100, 60) becomes (10, 20, 48, 48).
    widget->setCreatureSize(48);
    EXPECT_EQ(widget->getRect(), Rect(10, 20, 48, 48));
    EXPECT_EQ(widget->getCreatureSize(), 48);

    // Set before any creature exists. The creature the next style makes takes this direction.
    widget->setDirection(1);
    // Only a colour, then a direction, for an outfit of no type yet.
    expectLog(Fw::LogWarning, "Creature::setOutfit - Invalid thing type for creature 0.", 2);
    // A colour key alone creates the creature. Its outfit still has no type, hence the two
    // warnings registered above. The head index maps to its colour through getOutfitColor.
    widget->applyStyle(styleOf("  outfit-head: 5\n"));
    ASSERT_NE(widget->getCreature(), nullptr) << "made for the key";
    EXPECT_EQ(widget->getOutfit().head, 5);
    EXPECT_EQ(widget->getOutfit().headColor, getOutfitColor(5));
    EXPECT_EQ(widget->getCreature()->getDirection(), 1);

    // outfit-id sets the type and gives the outfit the creature category.
    widget->applyStyle(styleOf("  outfit-id: 1\n  outfit-direction: 3\n  creature-center: false\n"));
    EXPECT_EQ(widget->getOutfit().type, 1);
    EXPECT_EQ(widget->getOutfit().category, ThingCategoryCreature);
    EXPECT_FALSE(widget->isCentered());

    // Clearing the creature resets the outfit to the default and the reported direction to 8.
    widget->setCreature(nullptr);
    EXPECT_EQ(widget->getOutfit(), Outfit());
    EXPECT_EQ(widget->getDirection(), 8);
    const CreaturePtr walker = creature();
    walker->setDirection(0);
    // A creature passed in brings its own outfit with it.
    widget->setCreature(walker);
    EXPECT_EQ(widget->getOutfit(), walker->getOutfit());
    widget->setCreature(nullptr);
    // Setting an outfit with no creature makes a new one, which takes the direction last held (0,
    // from the walker).
    widget->setOutfit(walker->getOutfit());
    EXPECT_EQ(widget->getCreature()->getDirection(), 0) << "the direction survived setCreature(nil)";
}

} // namespace
