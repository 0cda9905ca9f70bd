/*
 * Tests MapView's layout and state logic. They cover how a requested visible dimension becomes the
 * tile size, render scale, draw dimension, frame rectangle and large-view flags. They also check
 * the source rectangle under walk and move offsets, camera following and pixel scrolling, and the
 * visible floors for each floor-view mode. Further cases cover how prepareFrame files tiles into
 * per-floor caches, floor fades, mapping screen points to squares, top tiles, covering, range,
 * light state, and highlighting as the keyboard modifiers change. Most tests place tiles with the
 * map fixture, build fresh views, and read back what prepareFrame left in the caches.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/logger.h"
#include "core/workerpool.h"
#include "game/lightview.h"
#include "graphics/drawpoolmanager.h"
#include "mapviewfixture.h"
#include "platform/platformwindow.h"

namespace {

// The default visible dimension of 15 x 11 around this square shows 93 to 107 across and 95 to 105
// down, and several tests check those edges.
const Position CAMERA(100, 100, 7);

TEST_F(MapViewTest, GeometryTable)
{
    struct Case
    {
        const char* name;
        Size request;
        bool limit;
        int maxTexture;
        Qln::AntialiasingMode antialiasing;
        Size visible;
        int tileSize;
        float scale;
        // `visible`, `tileSize` and `scale` are the values expected after the request. A rejected
        // request leaves the default 15 x 11, 32 and 1 in place.
        const char* error; // the line logged at error level, or none
    };
    const Case cases[] = {
        {"the defaults", Size(15, 11), true, 4096, Qln::AntialiasingDisabled, Size(15, 11), 32, 1.f, nullptr},
        {"an even side", Size(16, 11), true, 4096, Qln::AntialiasingDisabled, Size(15, 11), 32, 1.f,
         "visible dimension must be odd"},
        {"a negative side", Size(15, -3), true, 4096, Qln::AntialiasingDisabled, Size(15, 11), 32, 1.f,
         "visible dimension must be odd"},
        {"too small", Size(1, 1), true, 4096, Qln::AntialiasingDisabled, Size(15, 11), 32, 1.f, "reach max zoom in"},
        {"beyond the aware range, limited", Size(17, 13), true, 4096, Qln::AntialiasingDisabled, Size(15, 11), 32, 1.f,
         nullptr},
        {"beyond the aware range, unlimited", Size(17, 13), false, 4096, Qln::AntialiasingDisabled, Size(17, 13), 32,
         1.f, nullptr},
        {"a frame buffer above the texture limit", Size(17, 13), false, 600, Qln::AntialiasingDisabled, Size(15, 11),
         32, 1.f, "reached max zoom out"},
        {"201 x 151 halves", Size(201, 151), false, 4096, Qln::AntialiasingDisabled, Size(201, 151), 16, 0.5f, nullptr},
        {"203 x 151 quarters", Size(203, 151), false, 4096, Qln::AntialiasingDisabled, Size(203, 151), 8, 0.25f,
         nullptr},
        {"115 wide is not yet a large view", Size(115, 11), false, 4096, Qln::AntialiasingDisabled, Size(115, 11), 16,
         0.5f, nullptr},
        {"117 wide is", Size(117, 11), false, 4096, Qln::AntialiasingDisabled, Size(117, 11), 16, 0.5f, nullptr},
        {"anti-aliasing mode 2 doubles", Size(15, 11), true, 4096, Qln::AntialiasingSmoothRetro, Size(15, 11), 64, 2.f,
         nullptr},
        {"anti-aliasing mode 1 keeps", Size(15, 11), true, 4096, Qln::AntialiasingEnabled, Size(15, 11), 32, 1.f,
         nullptr},
    };
    // The map pool takes the scale and the large-view flag of the last geometry applied.
    g_drawPool.init();
    const DrawPool& pool = *g_drawPool.get(DrawPoolType::MAP);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_graphics.setMaxTextureSize(c.maxTexture);
        const auto view = std::make_shared<MapView>();
        view->setLimitVisibleDimension(c.limit);
        if (c.antialiasing != Qln::AntialiasingDisabled)
            view->setAntiAliasingMode(c.antialiasing);
        g_logger.clearHistory();
        // The history is cleared just before the request, so errors() holds only what this request
        // logged.
        view->setVisibleDimension(c.request);

        EXPECT_EQ(errors(), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        EXPECT_EQ(view->getVisibleDimension(), c.visible);
        EXPECT_EQ(view->getTileSize(), c.tileSize);
        EXPECT_FLOAT_EQ(view->getRenderScale(), c.scale);
        // For 15 x 11: draw 18 x 14, centre offset (8, 6), frame 18 x 32 = 576 by 14 x 32 = 448,
        // the same values the default view checks below.
        const Size draw = c.visible + Size(3, 3);
        EXPECT_EQ(view->getDrawDimension(), draw);
        EXPECT_EQ(view->getVirtualCenterOffset(), Point(draw.width() / 2 - 1, draw.height() / 2 - 1));
        EXPECT_EQ(view->getFrameRect(), Rect(0, 0, draw.width() * c.tileSize, draw.height() * c.tileSize));
        // A view counts as large only when its longer visible side exceeds 115. A large view
        // rebuilds on the worker pool and drops covered tiles.
        const bool large = std::max(c.visible.width(), c.visible.height()) > 115;
        EXPECT_EQ(view->isRebuildingOnWorkerPool(), large);
        EXPECT_EQ(view->isKeepingCoveredTiles(), !large);
        EXPECT_EQ(pool.isLargeView(), large);
        EXPECT_FLOAT_EQ(pool.getScaleFactor(), c.scale);
        EXPECT_EQ(view->isDrawingViewportEdge(), !c.limit && c.request.width() > 16)
            << "forced on beyond twice the aware range";
    }
    // The texture limit is put back to 4096 so later tests are not constrained by the 600 of one
    // case.
    g_graphics.setMaxTextureSize(4096);
    g_drawPool.terminate();

    const auto view = std::make_shared<MapView>();
    EXPECT_EQ(view->getFrameRect(), Rect(0, 0, 576, 448));
    EXPECT_EQ(view->getVirtualCenterOffset(), Point(8, 6));
    // 8 + 1 + 9 = 18 and 6 + 1 + 7 = 14, so the extent around the centre square spans the whole
    // draw dimension.
    EXPECT_EQ(view->getFrameInfo().viewExtent, (AwareRange{8, 6, 9, 7}));
    EXPECT_EQ(view->getDirectionRange(0), (AwareRange{9, 7, 9, 7}));
    EXPECT_EQ(view->getDirectionRange(1), (AwareRange{10, 6, 10, 6}));
    EXPECT_EQ(view->getDirectionRange(5), (AwareRange{10, 7, 10, 7}));
    EXPECT_EQ(view->getDirectionRange(8), (AwareRange{8, 6, 8, 6}));
    EXPECT_EQ(view->getViewRange(), view->getDirectionRange(8));
}

TEST_F(MapViewTest, SourceRectFollowsTheWalkAndTheMoveOffset)
{
    const auto view = std::make_shared<MapView>();
    view->setCameraPosition(CAMERA);
    // The source rectangle keeps the destination's size and starts one square of 32 into the 576 x
    // 448 frame.
    EXPECT_EQ(view->calcSourceRect(Size(480, 352)), Rect(32, 32, 480, 352)) << "one square in";
    EXPECT_EQ(view->calcSourceRect(Size(0, 0)), Rect(32, 32, 480, 352)) << "no destination: unshrunk";
    // A narrower destination is centred: (480 - 352) / 2 = 64 more across. For a flatter one, (352
    // - 240) / 2 = 56 more down.
    EXPECT_EQ(view->calcSourceRect(Size(352, 352)), Rect(32 + 64, 32, 352, 352)) << "narrower: centred";
    EXPECT_EQ(view->calcSourceRect(Size(480, 240)), Rect(32, 32 + 56, 480, 240)) << "flatter: centred";

    // 5 and -7 pixels stay within one square, so only the rectangle moves and the camera keeps its
    // square.
    view->movePixels(5, -7);
    EXPECT_EQ(view->calcSourceRect(Size(480, 352)), Rect(37, 25, 480, 352));
    EXPECT_EQ(view->getCameraPosition(), CAMERA);

    g_map.addThing(item(GROUND), CAMERA);
    g_map.addThing(item(GROUND), Position(101, 100, 7));
    const CreaturePtr walker = creature();
    walker->setSpeed(200);
    g_map.addThing(walker, CAMERA);
    view->followCreature(walker);
    // At speed 200 the east step starts with a walk offset of -32 across, so the source x is 32 -
    // 32 = 0. The earlier move offset of (5, -7) plays no part while a creature is followed.
    walker->walk(CAMERA, Position(101, 100, 7));
    ASSERT_EQ(walker->getWalkOffset(), Point(-32, 0));
    EXPECT_EQ(view->calcSourceRect(Size(480, 352)), Rect(0, 32, 480, 352)) << "the walk offset, not the move offset";
    walker->stopWalk();
}

TEST_F(MapViewTest, CameraFollowingAndScrolling)
{
    const auto view = std::make_shared<MapView>();
    const CreaturePtr first = creature(1);
    const CreaturePtr second = creature(2);
    g_map.addThing(first, CAMERA);
    g_map.addThing(second, Position(105, 100, 7));

    view->followCreature(first);
    EXPECT_TRUE(first->isCameraFollowing());
    // Flags are cleared first, so the refresh checked below comes from switching to the second
    // creature.
    view->clearRefreshFlags();
    view->followCreature(second);
    EXPECT_FALSE(first->isCameraFollowing());
    EXPECT_TRUE(second->isCameraFollowing());
    EXPECT_TRUE(view->mustRefreshVisibleTiles());
    EXPECT_EQ(view->getCameraPosition(), Position(105, 100, 7));

    view->followCreature(nullptr);
    EXPECT_FALSE(view->getFollowingCreature());
    EXPECT_FALSE(second->isCameraFollowing());
    EXPECT_EQ(view->getCameraPosition(), Position(105, 100, 7)) << "freed where the creature stood";

    view->clearRefreshFlags();
    // 20 pixels is less than a square of 32, so the visible tiles stay and only the rectangle is
    // refreshed.
    view->movePixels(20, 0);
    EXPECT_FALSE(view->mustRefreshVisibleTiles()) << "within the square";
    EXPECT_TRUE(view->mustRefreshRect());
    // The totals are 40 and -70. 40 / 32 gives 1 square east with 8 left over, and -70 / 32 gives
    // 2 squares north with -6 left over, since integer division truncates toward zero.
    view->movePixels(20, -70);
    EXPECT_EQ(view->getCameraPosition(), Position(106, 98, 7)) << "40 / 32 east, -70 / 32 north";
    EXPECT_EQ(view->getMoveOffset(), Point(8, -6));
    EXPECT_TRUE(view->mustRefreshVisibleTiles());
}

TEST_F(MapViewTest, FirstAndLastVisibleFloorPerMode)
{
    // A roof above the square south-east of the camera hides the upper floors; a roof far
    // away changes nothing.
    struct Case
    {
        const char* name;
        Qln::FloorViewMode mode;
        Position camera;
        Position roof;
        uint8_t first;
        uint8_t last;
    };
    // Floors above are drawn shifted one square up and left, so (101, 101, 6) sits over the
    // camera. The roof at (101, 99, 6), north-east of the camera, covers nothing there.
    const Case cases[] = {
        {"open sky", Qln::FloorViewNormal, CAMERA, Position(), 0, 7},
        {"a roof above", Qln::FloorViewNormal, CAMERA, Position(100, 100, 6), 7, 7},
        {"a roof on the covering square", Qln::FloorViewNormal, CAMERA, Position(101, 101, 6), 7, 7},
        {"a roof two floors up", Qln::FloorViewNormal, CAMERA, Position(102, 102, 5), 6, 7},
        {"a roof above a neighbour", Qln::FloorViewNormal, CAMERA, Position(101, 100, 6), 7, 7},
        {"a roof above a diagonal neighbour", Qln::FloorViewNormal, CAMERA, Position(101, 99, 6), 0, 7},
        {"mode 2 without a roof", Qln::FloorViewLocked, CAMERA, Position(), 7, 7},
        {"mode 3 ignores the roof", Qln::FloorViewAlways, CAMERA, Position(100, 100, 6), 0, 7},
        {"underground", Qln::FloorViewNormal, Position(100, 100, 9), Position(), 7, 11},
        {"deep underground", Qln::FloorViewNormal, Position(100, 100, 14), Position(), 12, 15},
        {"mode 2 underground", Qln::FloorViewLocked, Position(100, 100, 9), Position(), 9, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_map.clean();
        g_map.addThing(item(GROUND), c.camera);
        // The camera square and its eight neighbours get grounds, so the camera floor always files
        // nine tiles, whatever the roof does.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (dx != 0 || dy != 0)
                    g_map.addThing(item(GROUND), Position(c.camera.x + dx, c.camera.y + dy, c.camera.z));
        if (c.roof.isValid())
            g_map.addThing(item(GROUND), c.roof);
        const auto view = std::make_shared<MapView>();
        view->setFloorViewMode(c.mode);
        view->setCameraPosition(c.camera);
        view->prepareFrame();
        EXPECT_EQ(view->getCachedFirstVisibleFloor(), c.first);
        EXPECT_EQ(view->getCachedLastVisibleFloor(), c.last);
        EXPECT_EQ(view->getFloorCache(c.camera.z).drawTiles.size(), 9u);
    }

    const auto view = std::make_shared<MapView>();
    // With no camera the first visible floor is 7. A lock of 40 is limited to 15.
    EXPECT_EQ(view->calcFirstVisibleFloor(true), 7) << "no camera: the sea floor";
    view->lockVisibleFloor(40);
    EXPECT_EQ(view->calcFirstVisibleFloor(true), 15) << "a lock, capped at max-z";
}

TEST_F(MapViewTest, TilesAreFiledDiagonalByDiagonal)
{
    // Squares of the camera floor and of the floor above, which is drawn shifted one square.
    g_map.addThing(item(GROUND), CAMERA);
    g_map.addThing(item(GROUND), Position(99, 101, 7));
    g_map.addThing(item(GROUND), Position(101, 99, 7));
    // The top-left cell is the camera minus the centre offset (8, 6); one square further west lies
    // outside the 18 x 14 draw dimension.
    g_map.addThing(item(GROUND), Position(92, 94, 7)); // the top-left cell
    g_map.addThing(item(GROUND), Position(91, 94, 7)); // outside the draw dimension
    // With the one-square shift, this floor 6 tile stands at (109, 94), the top-right cell (92 +
    // 17, 94), and so is filed.
    g_map.addThing(item(PLAIN), Position(110, 95, 6));
    const auto view = std::make_shared<MapView>();
    view->setCameraPosition(CAMERA);
    view->prepareFrame();

    std::vector<Position> filed;
    for (const TilePtr& tile : view->getFloorCache(7).drawTiles)
        filed.push_back(tile->getPosition());
    // Diagonals run by x + y: 186 for (92, 94), then 200 for the other three, ordered by falling
    // y.
    EXPECT_EQ(filed, (std::vector<Position>{Position(92, 94, 7), Position(99, 101, 7), CAMERA, Position(101, 99, 7)}))
        << "by diagonal, each from bottom-left to top-right";
    ASSERT_EQ(view->getFloorCache(6).drawTiles.size(), 1u);
    EXPECT_EQ(view->getLowestFilledFloor(), 6);
    EXPECT_EQ(view->getHighestFilledFloor(), 7);
}

TEST_F(MapViewTest, CoveredTilesAndLightTiles)
{
    // (105, 100, 7) lies under four full grounds of floor 6; (108, 100, 7) does not.
    g_map.setLight(Light{255, 215});
    for (int x = 105; x <= 106; ++x)
        for (int y = 100; y <= 101; ++y)
            g_map.addThing(item(FULL_GROUND), Position(x, y, 6));
    const Position covered(105, 100, 7);
    const Position open(108, 100, 7);
    g_map.addThing(item(GROUND), covered);
    g_map.addThing(item(GROUND), open);
    g_map.addThing(item(PLAIN), CAMERA);

    const auto filed = [](const MapViewPtr& view, const Position& pos) {
        const auto& tiles = view->getFloorCache(pos.z).drawTiles;
        return std::any_of(tiles.begin(), tiles.end(), [&pos](const TilePtr& t) { return t->getPosition() == pos; });
    };
    struct Case
    {
        const char* name;
        Size dimension;
        Qln::FloorViewMode mode;
        bool coveredDrawn;
    };
    const Case cases[] = {
        {"a small view keeps covered tiles", Size(15, 11), Qln::FloorViewNormal, true},
        {"a large view skips them", Size(117, 117), Qln::FloorViewNormal, false},
        {"mode 4 draws them on the camera floor", Size(117, 117), Qln::FloorViewAlwaysTransparent, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto view = std::make_shared<MapView>();
        // Limits are lifted so 117 x 117 is accepted and the view is large. The worker pool
        // rebuild that large views use is turned off here, leaving the caches to be read straight
        // after prepareFrame.
        view->setLimitVisibleDimension(false);
        view->setVisibleDimension(c.dimension);
        view->setRebuildOnWorkerPool(false);
        view->setFloorViewMode(c.mode);
        view->setCameraPosition(CAMERA);
        view->prepareFrame();
        EXPECT_EQ(filed(view, covered), c.coveredDrawn);
        EXPECT_TRUE(filed(view, open));
        // Tiles on the floor above are filed in every case; only the covered tile on floor 7
        // depends on the view.
        EXPECT_TRUE(filed(view, Position(106, 101, 6)));
    }

    // Light tiles: full grounds, while lights are drawn and the world is dark.
    const auto view = std::make_shared<MapView>();
    view->setCameraPosition(CAMERA);
    view->prepareFrame();
    EXPECT_TRUE(view->getFloorCache(6).lightTiles.empty()) << "daylight";
    g_map.setLight(Light{100, 215});
    view->updateLight();
    // After the world darkens, a refresh is requested so the next prepareFrame rebuilds the caches
    // under the new light.
    view->requestVisibleTilesRefresh();
    view->prepareFrame();
    EXPECT_EQ(view->getFloorCache(6).lightTiles.size(), 4u);
    EXPECT_TRUE(view->getFloorCache(7).lightTiles.empty()) << "plain grounds are not";
    view->setDrawLights(false);
    view->prepareFrame();
    EXPECT_TRUE(view->getFloorCache(6).lightTiles.empty());
    // Daylight is put back for the tests that follow.
    g_map.setLight(Light{255, 215});
}

TEST_F(MapViewTest, FloorFades)
{
    // A roof over (102, 100): a step to its neighbour (101, 100) hides floors 0 to 6, fading out.
    g_map.addThing(item(GROUND), Position(102, 100, 6));
    for (int x = 95; x <= 106; ++x)
        g_map.addThing(item(GROUND), Position(x, 100, 7));
    const auto view = std::make_shared<MapView>();
    view->setFloorViewMode(Qln::FloorViewFade);
    view->setCameraPosition(CAMERA);
    view->prepareFrame();
    ASSERT_EQ(view->getCachedFirstVisibleFloor(), 0);
    EXPECT_EQ(view->getFadeKind(), 0);
    // A fresh view starts with its fades complete, kind 0, and floor 6 fully shown.
    EXPECT_FLOAT_EQ(view->getFadeLevel(6), 1.f) << "complete after a reset";

    view->setCameraPosition(Position(101, 100, 7));
    view->prepareFrame();
    ASSERT_EQ(view->getCachedFirstVisibleFloor(), 7);
    EXPECT_EQ(view->getFadeKind(), 2);
    EXPECT_FLOAT_EQ(view->getFadeLevel(6), 1.f) << "the fade-out starts";
    advance(250);
    // 250 ms takes the fade-out of floor 6 from 1 to 0.5, which suggests a fade of 500 ms.
    EXPECT_FLOAT_EQ(view->getFadeLevel(6), 0.5f);

    view->setCameraPosition(CAMERA);
    view->prepareFrame();
    ASSERT_EQ(view->getCachedFirstVisibleFloor(), 0);
    EXPECT_EQ(view->getFadeKind(), 1);
    EXPECT_FALSE(view->isFloorFadeFinished());
    // Stepping back one square turns the fade into a fade-in (kind 1) that starts from the current
    // 0.5, not from 0.
    EXPECT_FLOAT_EQ(view->getFadeLevel(6), 0.5f) << "a one-square step continues the fade";
    advance(250);
    // Flags are cleared before this frame, so the rebuild request checked below comes from the
    // finished fade.
    view->clearRefreshFlags();
    view->prepareFrame();
    EXPECT_FLOAT_EQ(view->getFadeLevel(6), 1.f);
    EXPECT_TRUE(view->isFloorFadeFinished());
    EXPECT_TRUE(view->mustRefreshVisibleTiles()) << "a finished fade asks for a rebuild";

    // The last: across the map, where the squared distance passes the range of an int.
    for (const Position& jump : {Position(104, 100, 7), Position(101, 100, 8), Position(65381, 65380, 7)}) {
        SCOPED_TRACE(jump.toString());
        view->setCameraPosition(Position(101, 100, 7));
        view->prepareFrame();
        advance(100);
        view->setCameraPosition(jump);
        view->prepareFrame();
        EXPECT_EQ(view->getFadeKind(), 0) << "a jump of 3 squares or a floor change completes the fades";
        const uint8_t first = view->getCachedFirstVisibleFloor();
        // After a completed fade, every visible floor is back at level 1.
        for (uint8_t z = first; z <= view->getCachedLastVisibleFloor(); ++z)
            EXPECT_FLOAT_EQ(view->getFadeLevel(z), 1.f);
    }
}

TEST_F(MapViewTest, AShiftLeavingTheMapFilesNothing)
{
    // An underground camera at the map's west edge: the column of x 0 lies at x -1 and -2 on
    // the two floors below, which no tile stands for.
    const Position edge(0, 100, 8);
    g_map.addThing(item(GROUND), edge);
    const auto view = std::make_shared<MapView>();
    view->setCameraPosition(edge);
    view->prepareFrame();
    // The camera on floor 8 shows down to floor 10, two below.
    ASSERT_EQ(view->getCachedLastVisibleFloor(), 10);
    EXPECT_EQ(view->getFloorCache(8).drawTiles.size(), 1u);
    // Only one tile exists, so every other floor's cache must stay empty: coordinates shifted
    // below x 0 must yield no tile.
    for (uint8_t z = 0; z < view->getFloorCaches().size(); ++z) {
        if (z != 8) {
            EXPECT_TRUE(view->getFloorCache(z).drawTiles.empty()) << int(z);
        }
    }
}

} // namespace

namespace {

TEST_F(MapViewTest, ScreenPointsToSquares)
{
    const auto view = std::make_shared<MapView>();
    const Rect dest(10, 20, 480, 352);
    // Without a camera, even the centre of the destination maps to no square.
    view->updateViewRect(dest);
    EXPECT_FALSE(view->getPosition(dest.center()).isValid()) << "no camera";

    view->setCameraPosition(CAMERA);
    view->updateViewRect(dest);
    EXPECT_EQ(view->getPosition(dest.center()), CAMERA);
    // 15 x 11 visible squares put the camera 7 across and 5 down from each corner: 100 - 7 = 93
    // and 100 - 5 = 95, and 107, 105 at the far corner.
    EXPECT_EQ(view->getPosition(dest.topLeft()), Position(93, 95, 7)) << "the first shown square";
    EXPECT_EQ(view->getPosition(dest.bottomRight()), Position(107, 105, 7));
    // One pixel left of the destination, and the row just below it (20 + 352), both map to no
    // square.
    EXPECT_FALSE(view->getPosition(Point(9, 20)).isValid()) << "outside";
    EXPECT_FALSE(view->getPosition(Point(10, 372)).isValid()) << "outside";

    // Near the map's corner the first squares fall below 0: one coordinate is enough.
    for (const Position& camera : {Position(5, 100, 7), Position(100, 3, 7), Position(2, 2, 7)}) {
        SCOPED_TRACE(camera.toString());
        view->setCameraPosition(camera);
        view->updateViewRect(dest);
        EXPECT_FALSE(view->getPosition(dest.topLeft()).isValid());
        EXPECT_EQ(view->getPosition(dest.center()), camera);
    }
}

TEST_F(MapViewTest, TopTileCoveringAndRange)
{
    g_map.addThing(item(GROUND), CAMERA);
    const Position below(100, 102, 7);
    // With the one-square up-left shift of the floor above, (101, 103, 6) is drawn over (100, 102,
    // 7).
    const Position above(101, 103, 6); // drawn over `below`
    g_map.addThing(item(GROUND), below);
    g_map.addThing(item(GROUND), above);

    const auto view = std::make_shared<MapView>();
    view->setCameraPosition(CAMERA);
    view->prepareFrame();
    ASSERT_EQ(view->getCachedFirstVisibleFloor(), 0);
    EXPECT_EQ(view->getTopTile(below), g_map.getTile(above)) << "the upper floor's clickable tile";
    EXPECT_EQ(view->getTopTile(CAMERA), g_map.getTile(CAMERA));
    EXPECT_FALSE(view->getTopTile(Position()));
    // Mode 4 gives the camera floor's own tile near the camera instead of the tile drawn over it.
    view->setFloorViewMode(Qln::FloorViewAlwaysTransparent);
    view->prepareFrame();
    EXPECT_EQ(view->getTopTile(below), g_map.getTile(below)) << "mode 4: near the camera, its own floor";
    EXPECT_EQ(view->getTopTile(Position(100, 103, 7)), nullptr) << "nothing there";

    // Covering: a floor holding only an item covers unless items are ignored.
    const Position under(110, 100, 7);
    g_map.addThing(item(PLAIN), Position(110, 100, 5));
    EXPECT_TRUE(view->isPositionCovered(under, false));
    EXPECT_FALSE(view->isPositionCovered(under, true));
    g_map.addThing(item(GROUND), Position(110, 100, 3));
    EXPECT_TRUE(view->isPositionCovered(under, true)) << "a ground";
    EXPECT_FALSE(view->isPositionCovered(Position(110, 100, 0), false)) << "floor 0";

    // The range is the 15 x 11 visible squares on the camera floor. One square past each edge, and
    // the floor above, fall outside.
    view->updateViewRect(Rect(0, 0, 480, 352));
    for (const auto& [pos, inside] : std::vector<std::pair<Position, bool>>{
             {Position(93, 95, 7), true},
             {Position(107, 105, 7), true},
             {Position(92, 100, 7), false},
             {Position(108, 100, 7), false},
             {Position(100, 94, 7), false},
             {Position(100, 106, 7), false},
             {Position(100, 100, 6), false},
         })
        EXPECT_EQ(view->isInRange(pos), inside) << pos.toString();
}

TEST_F(MapViewTest, LightState)
{
    struct Case
    {
        const char* name;
        uint8_t world;
        float minimumAmbient;
        bool drawLights;
        uint8_t intensity;
        bool enabled;
        bool fullFloor;
        bool pool;
    };
    const Case cases[] = {
        {"daylight", 255, 0.f, true, 255, false, false, false},
        {"a minimum ambient of 0.5", 255, 0.5f, true, 127, true, false, true},
        {"a minimum ambient above 1 is a level", 255, 100.f, true, 100, true, false, true},
        {"a minimum ambient never brightens", 40, 0.5f, true, 40, true, false, true},
        {"a bright ambient lights the floor", 255, 30.f, true, 30, true, true, true},
        {"lights switched off", 40, 0.f, false, 40, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_map.setLight(Light{c.world, 215});
        const auto view = std::make_shared<MapView>();
        view->setDrawLights(c.drawLights);
        view->setMinimumAmbientLight(c.minimumAmbient);
        EXPECT_EQ(view->getLightIntensity(), c.intensity);
        EXPECT_EQ(view->isLightViewEnabled(), c.enabled);
        EXPECT_EQ(view->isLightFullFloor(), c.fullFloor);
        EXPECT_EQ(view->isLightPoolEnabled(), c.pool);
        EXPECT_EQ(view->isDrawingLights(), c.drawLights) << "the flag takes the value given";
    }
    const auto view = std::make_shared<MapView>();
    EXPECT_EQ(view->getLightDimension(), Size(18, 14)) << "the draw dimension, wider than the aware range's 17 x 13";
    // 9 x 7 gives a draw dimension of 12 x 10, smaller than the aware range's 17 x 13, which is
    // used instead.
    view->setVisibleDimension(Size(9, 7));
    EXPECT_EQ(view->getLightDimension(), Size(17, 13)) << "the aware range's";
}

TEST_F(MapViewTest, HighlightFollowsTheModifiers)
{
    const Position below(100, 102, 7);
    const Position above(101, 103, 6);
    g_map.addThing(item(GROUND), CAMERA);
    g_map.addThing(item(GROUND), below);
    g_map.addThing(item(GROUND), above);
    const auto view = std::make_shared<MapView>();
    view->setCameraPosition(CAMERA);
    view->prepareFrame();

    view->highlightTileAt(below);
    // Highlighting does nothing until draw-highlight-target is turned on.
    EXPECT_FALSE(view->getHighlightedTile()) << "without draw-highlight-target";
    view->setDrawHighlightTarget(true);
    view->highlightTileAt(below);
    ASSERT_EQ(view->getHighlightedTile(), g_map.getTile(below));
    EXPECT_EQ(g_map.getTile(below)->getSelectionType(), Tile::SelectFiltered);
    EXPECT_FALSE(g_map.getTile(below)->getThing(0)->isMarked()) << "a filtered ground marks nothing";

    // The pointer (at the window's origin) over `below`: Shift selects through the floors.
    ASSERT_EQ(g_window.getMousePosition(), Point(0, 0));
    // The rectangle's centre is (0, -64), so the window origin lies 64 pixels, two squares, south
    // of the camera, which is `below`.
    view->updateViewRect(Rect(-240, -240, 480, 352));
    ASSERT_EQ(view->getMousePosition(), below);
    // Switching the modifier re-highlights under the pointer. It first clears the old tile, then
    // picks the upper floor's tile drawn over it, unfiltered.
    view->onKeyboardModifiers(true);
    EXPECT_FALSE(g_map.getTile(below)->isSelected()) << "the old highlight is cleared";
    ASSERT_EQ(view->getHighlightedTile(), g_map.getTile(above));
    EXPECT_EQ(g_map.getTile(above)->getSelectionType(), Tile::SelectUnfiltered);
    EXPECT_TRUE(g_map.getTile(above)->getThing(0)->isMarked()) << "an unfiltered selection marks the ground";
    // Clearing removes both the selection and the ground's mark from the last highlighted tile.
    view->clearHighlight();
    EXPECT_FALSE(g_map.getTile(above)->isSelected());
    EXPECT_FALSE(g_map.getTile(above)->getThing(0)->isMarked());
}

} // namespace
