#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/animatedtext.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpoolmanager.h"
#include "mapviewfixture.h"
#include "support/printers.h"
#include "support/textfonts.h"

namespace {

// One rectangle a pass added: where, in which colour and at which opacity.
struct Drawn
{
    Rect rect;
    Color color;
    float opacity = 1.f;
    bool textured = false;
    bool operator==(const Drawn&) const = default;
};

// The rectangles a build adds to a pool, flushed ones first.
std::vector<Drawn> record(DrawPoolType type, const std::function<void()>& build)
{
    std::vector<Drawn> drawn;
    g_drawPool.preDraw(type, [&] {
        build();
        DrawPool* pool = g_drawPool.getCurrentPool();
        const auto collect = [&drawn](const DrawPool::ObjectList& list) {
            for (const DrawPool::DrawObject& object : list) {
                if (!object.coords)
                    continue;
                const std::vector<float>& v = object.coords->getVertices();
                for (size_t i = 0; i + 12 <= v.size(); i += 12) {
                    const Point topLeft(static_cast<int>(v[i]), static_cast<int>(v[i + 1]));
                    const Size size(static_cast<int>(v[i + 10] - v[i]), static_cast<int>(v[i + 11] - v[i + 1]));
                    drawn.push_back({Rect(topLeft, size), object.state.color, object.state.opacity,
                                     object.state.texture != nullptr || object.state.atlasLayer != nullptr});
                }
            }
        };
        collect(pool->getFlushedObjects());
        for (int order = 0; order < DRAW_ORDERS; ++order)
            collect(pool->getObjects(static_cast<uint8_t>(order)));
    });
    return drawn;
}

std::vector<Drawn> at(const std::vector<Drawn>& drawn, const Point& topLeft)
{
    std::vector<Drawn> found;
    for (const Drawn& d : drawn)
        if (d.rect.topLeft() == topLeft)
            found.push_back(d);
    return found;
}

const Position CAMERA(100, 100, 7);

class MapViewDrawTest : public MapViewTest
{
protected:
    void SetUp() override
    {
        MapViewTest::SetUp();
        g_drawPool.init();
    }
    void TearDown() override
    {
        g_drawPool.terminate();
        MapViewTest::TearDown();
    }

    MapViewPtr viewAt(const Position& camera)
    {
        auto view = std::make_shared<MapView>();
        view->setCameraPosition(camera);
        frame(*view);
        return view;
    }
    static void frame(MapView& view)
    {
        view.updateViewRect(Rect(0, 0, 480, 352));
        view.prepareFrame();
    }
    static std::vector<Drawn> drawMap(MapView& view)
    {
        return record(DrawPoolType::MAP, [&view] { view.draw(); });
    }
    void ground(const Position& pos) { g_map.addThing(item(GROUND), pos); }
};

// In fading mode a floor is drawn at its fade level, and a floor whose level is 0 ends the walk:
// nothing above it is drawn either.
TEST_F(MapViewDrawTest, FadingFloorsDrawAtTheirFadeLevel)
{
    // Grounds around both camera squares only, none where an upper floor's tiles are drawn.
    for (int x = 97; x <= 101; ++x)
        for (int y = 99; y <= 101; ++y)
            ground(Position(x, y, 7));
    g_map.addThing(item(FULL_GROUND), Position(101, 101, 6)); // a roof over the camera
    const Position upper(103, 103, 6);
    const Position top(106, 104, 5);
    ground(upper);
    ground(top);

    const auto view = std::make_shared<MapView>();
    view->setFloorViewMode(Qln::FloorViewFade);
    view->setFloorFading(500);
    view->setCameraPosition(CAMERA);
    frame(*view);
    ASSERT_EQ(view->getCachedFirstVisibleFloor(), 7);

    std::vector<Drawn> drawn = drawMap(*view);
    EXPECT_FALSE(at(drawn, view->transformPositionTo2D(CAMERA)).empty()) << "the camera floor";
    EXPECT_TRUE(at(drawn, view->transformPositionTo2D(upper)).empty()) << "faded out under the roof";
    EXPECT_TRUE(at(drawn, view->transformPositionTo2D(top)).empty()) << "and the floor above it";

    // Out from under the roof the upper floors fade in.
    const Position outside(98, 100, 7);
    view->setCameraPosition(outside);
    frame(*view);
    ASSERT_EQ(view->getCachedFirstVisibleFloor(), 0);
    drawn = drawMap(*view);
    EXPECT_TRUE(at(drawn, view->transformPositionTo2D(upper)).empty()) << "level 0 at the start of the fade";

    advance(250);
    drawn = drawMap(*view);
    const auto upperDrawn = at(drawn, view->transformPositionTo2D(upper));
    ASSERT_EQ(upperDrawn.size(), 1u);
    EXPECT_FLOAT_EQ(upperDrawn[0].opacity, 0.5f);
    const auto ground = at(drawn, view->transformPositionTo2D(outside));
    ASSERT_FALSE(ground.empty());
    EXPECT_FLOAT_EQ(ground[0].opacity, 1.f) << "the camera floor is not fading";

    advance(250);
    drawn = drawMap(*view);
    EXPECT_FLOAT_EQ(at(drawn, view->transformPositionTo2D(upper)).at(0).opacity, 1.f);
}

// With the floors above always shown transparent, tiles near the camera's column are nearly
// clear and the rest of the floor half so.
TEST_F(MapViewDrawTest, TransparentFloorsNearAndFar)
{
    const Position open(97, 100, 7); // nothing above it
    ground(open);
    const Position near(101, 101, 6);
    const Position far(106, 104, 6);
    g_map.addThing(item(FULL_GROUND), near);
    ground(far);
    const MapViewPtr view = viewAt(CAMERA);
    view->setFloorViewMode(Qln::FloorViewAlwaysTransparent);
    frame(*view);
    ASSERT_EQ(view->getCachedFirstVisibleFloor(), 7);

    const std::vector<Drawn> drawn = drawMap(*view);
    struct Case
    {
        Position pos;
        float opacity;
    };
    for (const Case& c : {Case{near, 0.16f}, Case{far, 0.7f}, Case{open, 1.f}}) {
        SCOPED_TRACE(testing::Message() << c.pos.x << "," << c.pos.y << "," << int(c.pos.z));
        const auto found = at(drawn, view->transformPositionTo2D(c.pos));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_FLOAT_EQ(found[0].opacity, c.opacity);
    }
}

// Black overlays over the whole frame: the shadow floor under the camera floor only, the
// underground tint for each floor below the sea floor drawn while the camera is on the surface.
TEST_F(MapViewDrawTest, ShadowFloorAndUndergroundTint)
{
    struct Case
    {
        const char* name;
        Position camera;
        uint8_t surfaceLimit;
        float shadow;
        std::vector<float> overlays; // opacities of the black frame rectangles, in draw order
    };
    const Case cases[] = {
        {"underground: shadow under the camera floor only", Position(100, 100, 8), 7, 0.5f, {0.5f}},
        {"underground without shadow: no overlay", Position(100, 100, 8), 7, 0.f, {}},
        {"surface: a tint per floor below the sea floor", CAMERA, 9, 0.f, {0.25f, 0.25f}},
        {"surface with shadow", CAMERA, 9, 0.5f, {0.25f, 0.25f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_map.clean();
        for (int z = 7; z <= 10; ++z)
            ground(Position(c.camera.x + (c.camera.z - z), c.camera.y + (c.camera.z - z), static_cast<uint8_t>(z)));
        g_map.setSurfaceFloorLimit(c.surfaceLimit);
        const MapViewPtr view = viewAt(c.camera);
        view->setShadowFloorIntensity(c.shadow);
        const std::vector<Drawn> drawn = drawMap(*view);
        std::vector<float> overlays;
        for (const Drawn& d : drawn)
            if (!d.textured && d.rect == view->getFrameRect() && d.color == Color::black)
                overlays.push_back(d.opacity);
        std::sort(overlays.begin(), overlays.end());
        std::vector<float> expected = c.overlays;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(overlays, expected);
        g_map.removeMapView(view);
    }
    g_map.setSurfaceFloorLimit(7);
}

// A camera on a floor the view keeps no cache for (set by a script, or a creature's position
// that the map never held) leaves the last picture as it was: no walk over the floors, in
// either pass, reaches past the cache.
TEST_F(MapViewDrawTest, CameraBeyondTheFloorsKeepsTheLastPicture)
{
    ground(CAMERA);
    g_map.addThing(item(LIGHTED), CAMERA);
    const auto drawLights = [](MapView& view) { record(DrawPoolType::LIGHT, [&view] { view.drawLights(); }); };
    for (const int z : {16, 100, 255}) {
        SCOPED_TRACE(z);
        const Position beyond(CAMERA.x, CAMERA.y, static_cast<uint8_t>(z));
        // From a picture of the map, and from none.
        const MapViewPtr seen = viewAt(CAMERA);
        const std::vector<Drawn> before = drawMap(*seen);
        ASSERT_FALSE(before.empty());
        seen->setCameraPosition(beyond);
        frame(*seen);
        EXPECT_EQ(drawMap(*seen), before);
        drawLights(*seen);
        EXPECT_LT(seen->getHighestFilledFloor(), seen->getFloorCaches().size());

        const MapViewPtr fresh = viewAt(beyond);
        EXPECT_TRUE(drawMap(*fresh).empty());
        drawLights(*fresh);
        EXPECT_LT(fresh->getHighestFilledFloor(), fresh->getFloorCaches().size());
        g_map.removeMapView(seen);
        g_map.removeMapView(fresh);
    }
}

// Under a roof the floors above the camera are not drawn at all.
TEST_F(MapViewDrawTest, NoQuadsForFloorsHiddenByARoof)
{
    ground(CAMERA);
    g_map.addThing(item(FULL_GROUND), Position(101, 101, 6));
    const Position upper(104, 103, 6);
    const Position higher(106, 104, 4);
    ground(upper);
    ground(higher);
    const MapViewPtr view = viewAt(CAMERA);
    ASSERT_EQ(view->getCachedFirstVisibleFloor(), 7);
    const std::vector<Drawn> drawn = drawMap(*view);
    EXPECT_FALSE(at(drawn, view->transformPositionTo2D(CAMERA)).empty());
    for (const Position& hidden : {upper, higher}) {
        EXPECT_TRUE(at(drawn, view->transformPositionTo2D(hidden)).empty())
            << hidden.x << "," << hidden.y << "," << int(hidden.z);
    }
    for (const Drawn& d : drawn)
        EXPECT_TRUE(d.textured) << "only the camera floor's ground: " << testing::PrintToString(d.rect);
    EXPECT_EQ(drawn.size(), 1u);
}

// A large view leaves out the tiles that the floor above hides completely: the pool holds only
// the covering ground at their place. Under a roof the floor above is not drawn, so nothing
// hides them; a small view always draws them.
TEST_F(MapViewDrawTest, NoQuadsForCompletelyCoveredTiles)
{
    // (105, 100, 7) lies under four full grounds of floor 6 (drawn one square up and left);
    // (105, 100, 6) shows at (104, 99, 7), where floor 7 has nothing.
    for (int x = 105; x <= 106; ++x)
        for (int y = 100; y <= 101; ++y)
            g_map.addThing(item(FULL_GROUND), Position(x, y, 6));
    const Position covered(105, 100, 7);
    const Position open(97, 100, 7);
    const Position upperOnly(104, 99, 7);
    ground(covered);
    ground(open);
    ground(CAMERA);
    struct Case
    {
        const char* name;
        Size dimension;
        bool roof;
        size_t quadsOverCovered; // the covered ground and the one above it
        bool upperFloor;
    };
    const Case cases[] = {
        {"a small view draws the covered tile", Size(15, 11), false, 2, true},
        {"a large view leaves it out", Size(117, 117), false, 1, true},
        {"under a roof nothing covers it", Size(117, 117), true, 1, false},
    };
    const Position roof(101, 101, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.roof)
            g_map.addThing(item(FULL_GROUND), roof);
        const auto view = std::make_shared<MapView>();
        view->setLimitVisibleDimension(false);
        view->setVisibleDimension(c.dimension);
        view->setRebuildOnWorkerPool(false);
        view->setCameraPosition(CAMERA);
        frame(*view);
        ASSERT_EQ(view->getCachedFirstVisibleFloor(), c.roof ? 7 : 0);
        const std::vector<Drawn> drawn = drawMap(*view);
        EXPECT_EQ(at(drawn, view->transformPositionTo2D(covered)).size(), c.quadsOverCovered);
        EXPECT_EQ(at(drawn, view->transformPositionTo2D(open)).size(), 1u);
        EXPECT_EQ(at(drawn, view->transformPositionTo2D(upperOnly)).size(), c.upperFloor ? 1u : 0u);
        g_map.removeMapView(view);
        if (c.roof)
            g_map.cleanTile(roof);
    }
}

// The foreground map's texts: a foreground tile's texts 5 pixels below its square's screen point,
// animated texts on the camera floor only.
TEST_F(MapViewDrawTest, TextsOnTheForegroundMap)
{
    const TextFonts fonts([this](std::string_view path, std::string_view contents) { writeFile(path, contents); });
    for (int x = 99; x <= 103; ++x)
        ground(Position(x, 100, 7));
    const MapViewPtr view = viewAt(CAMERA);
    const Rect widget(0, 0, 480, 352);
    const MapFrameInfo& f = view->getFrameInfo();
    const auto screen = [&](const Position& pos) {
        const Point p = view->transformPositionTo2D(pos);
        return Point(static_cast<int>(static_cast<float>(p.x - f.srcOrigin.x) * f.horizontalStretch) +
                         f.destRect.left(),
                     static_cast<int>(static_cast<float>(p.y - f.srcOrigin.y) * f.verticalStretch) + f.destRect.top());
    };
    const auto texts = [&] { return record(DrawPoolType::FOREGROUND_MAP, [&] { view->drawTexts(widget); }); };

    const Position marked(102, 100, 7);
    const TilePtr tile = g_map.getTile(marked);
    tile->setText("text", Color::white);
    view->addForegroundTile(tile);
    const std::vector<Drawn> own =
        record(DrawPoolType::FOREGROUND_MAP, [&] { tile->drawTexts(screen(marked) + Point(0, 5)); });
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(texts(), own);
    view->clearForegroundTiles();
    EXPECT_TRUE(texts().empty());

    // Animated texts join the map on the draw dispatcher.
    g_map.addAnimatedText(std::make_shared<AnimatedText>("12", 180), Position(101, 101, 6));
    drainDispatchers();
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
    EXPECT_TRUE(texts().empty()) << "the floor above";
    g_map.addAnimatedText(std::make_shared<AnimatedText>("34", 180), Position(101, 100, 7));
    drainDispatchers();
    EXPECT_FALSE(texts().empty()) << "the camera floor";
    advance(10000);
    drainDispatchers();
}

} // namespace
