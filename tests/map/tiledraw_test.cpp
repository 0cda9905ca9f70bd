// A tile's drawing read back from the map pool's recorded objects (no OpenGL): what is drawn,
// where and in which draw order; the culling at the view's edges; selection, text and timer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/client.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "game/statictext.h"
#include "gameui/uimap.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpoolmanager.h"
#include "mapviewfixture.h"
#include "support/drawnobjects.h"
#include "support/printers.h"
#include "support/textfonts.h"
#include "ui/uiwidget.h"

namespace {

// One drawn rectangle: its draw order, top-left corner and size.
struct Drawn
{
    // The index the object was recorded under in the pool; the cases expect 0 for grounds, 1 for
    // borders, 2 for walls, common things, creatures and effects, and 3 for effects drawn on top.
    int order;
    Point at;
    Size size;
    // Defaulted equality lets EXPECT_EQ compare whole vectors of rectangles.
    bool operator==(const Drawn&) const = default;
};

// googletest finds this PrintTo by argument-dependent lookup and uses it to print a Drawn in
// failure messages.
void PrintTo(const Drawn& d, std::ostream* os)
{
    *os << "{order " << d.order << " at " << d.at.x << "," << d.at.y << " size " << d.size.width() << "x"
        << d.size.height() << "}";
}

class TileDrawTest : public MapViewTest
{
protected:
    void SetUp() override
    {
        MapViewTest::SetUp();
        g_drawPool.setAtlasSizes(-1, -1);
        g_drawPool.init();
        // Built here, so that no first draw hands the build to the loader thread and draws
        // nothing.
        for (uint16_t id = GROUND; id <= SEE_THROUGH; ++id)
            ASSERT_TRUE(g_things.getThingType(id, ThingCategoryItem)->getTexture(0));
        ASSERT_TRUE(g_things.getThingType(OUTFIT, ThingCategoryCreature)->getTexture(0));
        ASSERT_TRUE(g_things.getThingType(SMALL_EFFECT, ThingCategoryEffect)->getTexture(0));
    }
    // Torn down in the reverse of SetUp's order: the pool goes before the base fixture.
    void TearDown() override
    {
        g_drawPool.terminate();
        MapViewTest::TearDown();
    }

    // The rectangles the build adds to the map pool, order by order, each in adding order.
    static std::vector<Drawn> record(const std::function<void()>& build)
    {
        std::vector<Drawn> drawn;
        // The build runs inside `preDraw` for the map pool, so its draws land in the pool read
        // back below.
        g_drawPool.preDraw(DrawPoolType::MAP, [&] {
            build();
            forEachDrawnObject(*g_drawPool.getCurrentPool(), [&](int order, const DrawPool::DrawObject& object) {
                const std::vector<float>& v = object.coords->getVertices();
                // Each rectangle takes twelve floats; the first pair is read as the top-left
                // corner and the last pair as the opposite corner. For example, 64, 64 … 96, 96
                // gives at (64, 64) size 32x32. The bound skips any trailing partial group.
                for (size_t i = 0; i + 12 <= v.size(); i += 12) {
                    const Point topLeft(static_cast<int>(v[i]), static_cast<int>(v[i + 1]));
                    const Size size(static_cast<int>(v[i + 10] - v[i]), static_cast<int>(v[i + 11] - v[i + 1]));
                    drawn.push_back({order, topLeft, size});
                }
            });
        });
        return drawn;
    }
    // `getTile` requires the tile to exist already; by default only DrawThings is asked for.
    static std::vector<Drawn> drawTile(const Position& pos, const Point& at, uint32_t flags = Tile::DrawThings)
    {
        return record([&] { g_map.getTile(pos)->draw(at, flags); });
    }
    // Items are added through the map in list order, so they follow the normal insertion rules.
    void place(const Position& pos, std::initializer_list<uint16_t> ids)
    {
        for (uint16_t id : ids)
            g_map.addThing(item(id), pos);
    }
};

const Position POS(100, 100, 7);
// One square, 32 px on each side.
const Size ONE(32, 32);

TEST_F(TileDrawTest, StackOrderElevationAndDrawOrders)
{
    struct Case
    {
        const char* name;
        std::vector<uint16_t> ids;
        std::vector<Drawn> drawn;
    };
    const Point p(64, 64);
    // Each thing is drawn shifted up and left by the elevation of the items below it: the second
    // ELEVATED lands at 64 - 8 = 56, the PLAIN at 64 - 16 = 48, and with four ELEVATED items the
    // shift stops at 24, at 40. The large ground's 64x64 rectangle starts one square up and left
    // of the point.
    const Case cases[] = {
        {"ground, border, wall: orders 0, 1, 2", {GROUND, BORDER, WALL}, {{0, p, ONE}, {1, p, ONE}, {2, p, ONE}}},
        {"a large ground is order 2", {LARGE_GROUND}, {{2, Point(32, 32), Size(64, 64)}}},
        {"common things rise by the elevation below, the newest last",
         {GROUND, ELEVATED, ELEVATED, PLAIN},
         {{0, p, ONE}, {2, p, ONE}, {2, Point(56, 56), ONE}, {2, Point(48, 48), ONE}}},
        {"the rise stops at max-elevation",
         {ELEVATED, ELEVATED, ELEVATED, ELEVATED, PLAIN},
         {{2, p, ONE},
          {2, Point(56, 56), ONE},
          {2, Point(48, 48), ONE},
          {2, Point(40, 40), ONE},
          {2, Point(40, 40), ONE}}},
        {"on-top things start again from 0", {GROUND, ELEVATED, TOP}, {{0, p, ONE}, {2, p, ONE}, {2, p, ONE}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty square.
        g_map.cleanTile(POS);
        for (uint16_t id : c.ids)
            g_map.addThing(item(id), POS);
        EXPECT_EQ(drawTile(POS, p), c.drawn);
        // The anchor kept by the tile is the point the last draw was given.
        EXPECT_EQ(g_map.getTile(POS)->getDrawAnchor(), p);
    }
}

TEST_F(TileDrawTest, FillColourDrawsOnlyItsRectangle)
{
    place(POS, {GROUND, PLAIN});
    const TilePtr tile = g_map.getTile(POS);
    tile->setFill(Color(255, 0, 0, 255));
    std::vector<Color> colours;
    const auto drawn = record([&] {
        tile->draw(Point(10, 20), Tile::DrawThings);
        // Read inside the build, while the map pool is current.
        for (const auto& object : g_drawPool.getCurrentPool()->getObjects(0))
            colours.push_back(object.state.color);
    });
    // With a fill the tile draws a single rectangle in the fill colour and skips its things.
    EXPECT_EQ(drawn, (std::vector<Drawn>{{0, Point(10, 20), ONE}}));
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours[0].rgba(), Color(255, 0, 0, 255).rgba());
    tile->setFill(Color(0, 0, 0, 0));
    // Ground and plain item are drawn again.
    EXPECT_EQ(drawTile(POS, Point(10, 20)).size(), 2u) << "the all-zero colour removes the fill";
}

TEST_F(TileDrawTest, EffectsDrawOnTopWhenTheSettingSaysSo)
{
    place(POS, {GROUND});
    g_map.addThing(effect(SMALL_EFFECT), POS);
    EXPECT_EQ(drawTile(POS, Point(0, 0)), (std::vector<Drawn>{{0, Point(0, 0), ONE}, {2, Point(0, 0), ONE}}));
    m_settings.drawingEffectsOnTop = true;
    // The setting moves the effect from order 2 to order 3; it is restored afterwards for later
    // tests.
    EXPECT_EQ(drawTile(POS, Point(0, 0)), (std::vector<Drawn>{{0, Point(0, 0), ONE}, {3, Point(0, 0), ONE}}));
    m_settings.drawingEffectsOnTop = false;
}

TEST_F(TileDrawTest, CorpseNeighboursDrawTheirCreaturesAfterTheCorpse)
{
    // A 2 x 2 corpse on (101, 101) lies over (100, 100): that square's creature is drawn by
    // the corpse's tile, after the corpse.
    const Position corpse(101, 101, 7);
    // Every tile of the corpse's 2x2 area needs a ground for this setup.
    for (const Position& pos : {POS, Position(101, 100, 7), Position(100, 101, 7), corpse})
        place(pos, {GROUND});
    place(corpse, {CORPSE});
    g_map.addThing(creature(), POS);
    for (const Position& pos : {POS, Position(101, 100, 7), Position(100, 101, 7), corpse})
        g_map.getTile(pos)->markCorpseNeighbours();
    // markCorpseNeighbours runs in collection order: the corpse's tile comes last.
    EXPECT_FALSE(g_map.getTile(POS)->drawsOwnCreatures());
    ASSERT_TRUE(g_map.getTile(corpse)->getCorpseNeighbours());
    // The three other squares of the corpse's area.
    EXPECT_EQ(g_map.getTile(corpse)->getCorpseNeighbours()->size(), 3u);

    const auto drawn = record([&] {
        g_map.getTile(POS)->draw(Point(0, 0), Tile::DrawThings);
        g_map.getTile(corpse)->draw(Point(32, 32), Tile::DrawThings);
    });
    // POS's own draw adds only its ground; the corpse tile, drawn at (32, 32), adds its ground,
    // then the 64x64 corpse one square up-left, then POS's creature.
    EXPECT_EQ(
        drawn,
        (std::vector<Drawn>{
            {0, Point(0, 0), ONE}, {0, Point(32, 32), ONE}, {2, Point(0, 0), Size(64, 64)}, {2, Point(0, 0), ONE}}))
        << "the creature at its own tile's anchor, after the corpse";

    g_map.getTile(POS)->markCorpseNeighbours();
    // Marking POS alone undoes its hand-over.
    EXPECT_TRUE(g_map.getTile(POS)->drawsOwnCreatures()) << "the next collection restores it";
}

TEST_F(TileDrawTest, CullingAtTheViewRangeEdges)
{
    // The default view range around (100, 100, 7): 8 left and right, 6 up and down.
    const Position camera(100, 100, 7);
    // Left, top, right and bottom squares around the camera.
    const AwareRange range{8, 6, 8, 6};
    struct Case
    {
        const char* name;
        Position pos;
        std::vector<uint16_t> ids;
        uint32_t flagsLeft; // of things, lights and information
    };
    const uint32_t all = Tile::DrawThings | Tile::DrawLights | Tile::DrawBars | Tile::DrawNames | Tile::DrawManaBar;
    const Case cases[] = {
        {"inside", Position(107, 105, 7), {GROUND}, all},
        {"a flat ground on the right edge", Position(108, 100, 7), {GROUND}, 0},
        {"a wide thing on the right edge", Position(108, 100, 7), {HUGE}, all},
        {"a flat ground beyond the right edge", Position(109, 100, 7), {GROUND}, 0},
        {"a tall thing beyond the right edge", Position(109, 100, 7), {HUGE}, all},
        {"the left edge", Position(92, 100, 7), {HUGE}, 0},
        {"one in from the left", Position(93, 100, 7), {GROUND}, all},
        {"a flat ground on the bottom edge", Position(100, 106, 7), {GROUND}, 0},
        {"a tall thing on the bottom edge", Position(100, 106, 7), {LARGE_GROUND}, all},
        {"a light keeps its light", Position(109, 100, 7), {LIGHTED}, Tile::DrawLights},
        {"a floor up, shifted one square", Position(108, 99, 6), {GROUND}, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_map.cleanTile(c.pos);
        for (uint16_t id : c.ids)
            g_map.addThing(item(id), c.pos);
        uint32_t flags = all;
        // `canRender` returns whether anything is left to draw and clears from flags the parts to
        // skip, so the pair is checked together.
        EXPECT_EQ(g_map.getTile(c.pos)->canRender(flags, camera, range), c.flagsLeft != 0);
        EXPECT_EQ(flags, c.flagsLeft);
    }
}

TEST_F(TileDrawTest, Selection)
{
    place(POS, {GROUND});
    const TilePtr tile = g_map.getTile(POS);
    tile->select(Tile::SelectFiltered);
    EXPECT_TRUE(tile->isSelected());
    // The filtered rule finds nothing to mark on a bare ground.
    EXPECT_FALSE(tile->getThing(0)->isMarked()) << "nothing a player would look at";
    tile->unselect();
    tile->select(Tile::SelectUnfiltered);
    EXPECT_TRUE(tile->getThing(0)->isMarked()) << "the top of the stack";
    // Unfiltered, the top of a ground-only stack is index 0.
    EXPECT_EQ(tile->getSelectedStackPos(), 0);
    tile->unselect();
    EXPECT_FALSE(tile->isSelected());
    EXPECT_FALSE(tile->getThing(0)->isMarked());
    EXPECT_EQ(tile->getSelectedStackPos(), -1) << "the filtered rule again";

    place(POS, {PLAIN});
    tile->select(Tile::SelectFiltered);
    // The plain item at index 1 is marked by the filtered rule.
    EXPECT_TRUE(tile->getThing(1)->isMarked());
    tile->unselect();
}

TEST_F(TileDrawTest, TextAndTimerRegisterWithTheMapView)
{
    g_lua.registerClass("UIWidget");
    const auto mapWidget = std::make_shared<UIMap>();
    const MapViewPtr view = mapWidget->getMapView();
    place(POS, {GROUND});
    const TilePtr tile = g_map.getTile(POS);

    tile->setText("no widget", Color::white);
    advance(g_game.getServerBeat());
    drainDispatchers();
    // Without a map widget the text is kept, but no view receives the tile.
    EXPECT_TRUE(view->getForegroundTiles().empty()) << "no map widget: kept, not registered";

    g_client.setMapWidget(mapWidget);
    g_logger.clearHistory();
    tile->setTimer(300001, Color::white);
    // A timer over the 300000 ms limit is refused with a warning and reads 0.
    EXPECT_EQ(logged(Fw::LogWarning), std::vector<std::string>{"Max tile timer value is 300000 (300s)!"});
    EXPECT_EQ(tile->getTimer(), 0);
    tile->setTimer(300000, Color::white);
    EXPECT_EQ(tile->getTimer(), 300000);
    advance(g_game.getServerBeat() - 1);
    drainDispatchers();
    // Registration happens only a full server beat later.
    EXPECT_TRUE(view->getForegroundTiles().empty()) << "one server beat later";
    advance(1);
    drainDispatchers();
    EXPECT_EQ(view->getForegroundTiles(), std::vector<TilePtr>{tile});
    // The timer counts down with the clock: 300000 less one beat.
    EXPECT_EQ(tile->getTimer(), 300000 - g_game.getServerBeat());
    tile->setText("again", Color::white);
    EXPECT_EQ(tile->getText(), "again");

    // 20 s from now, 7.5 s later: one decimal.
    tile->setTimer(20000, Color::white);
    advance(7500);
    record([&] { tile->drawTexts(Point(64, 64)); });
    // Read after a draw at this moment: 20000 - 7500 = 12500 ms left, shown as seconds with one
    // decimal.
    EXPECT_EQ(tile->getTimerText(), "12.5");
    advance(12500);
    EXPECT_EQ(tile->getTimer(), 0);
    advance(1);
    // Past expiry, the timer stays clamped at 0.
    EXPECT_EQ(tile->getTimer(), 0) << "never negative";

    g_map.cleanTile(POS);
    // The clean does not unregister the tile at once.
    EXPECT_EQ(view->getForegroundTiles().size(), 1u);
    advance(g_game.getServerBeat());
    drainDispatchers();
    EXPECT_TRUE(view->getForegroundTiles().empty()) << "a clean removes it a beat later";
    EXPECT_EQ(tile->getText(), "again") << "the text object stays";
    g_client.setMapWidget(nullptr);
}

} // namespace

namespace {

TEST_F(TileDrawTest, AWalkingCreatureDrawsAtItsWalkOffset)
{
    // A step north from (100, 101) to (100, 100), the fixture outfit's one drawn direction: the
    // creature stands in the new square's stack while the square it came from draws it,
    // shifted by what is left of the step.
    const Position from(100, 101, 7);
    place(POS, {GROUND});
    place(from, {GROUND});
    const CreaturePtr walker = creature();
    walker->setSpeed(220);
    g_map.addThing(walker, POS);
    advance(5000);
    drainDispatchers();
    walker->walk(from, POS);
    ASSERT_TRUE(walker->isWalking());
    // At the start of the step the creature is one whole square (32 px) south of its destination.
    ASSERT_EQ(walker->getWalkOffset(), Point(0, 32));
    ASSERT_EQ(walker->getWalkingTile(), g_map.getTile(from));

    const auto both = [&] {
        return record([&] {
            g_map.getTile(POS)->draw(Point(64, 64), Tile::DrawThings);
            g_map.getTile(from)->draw(Point(64, 96), Tile::DrawThings);
        });
    };
    // The creature is drawn at its destination plus the walk offset: 64 + 32 = 96 from the square
    // it left, and POS's own draw skips it.
    EXPECT_EQ(both(), (std::vector<Drawn>{{0, Point(64, 64), ONE}, {0, Point(64, 96), ONE}, {2, Point(64, 96), ONE}}))
        << "by the square it came from, not twice";

    // Three quarters of the step leaves less than half a square, so the offset is between 0 and
    // 16.
    advance(walker->getStepDuration(true) * 3 / 4);
    drainDispatchers();
    const int left = walker->getWalkOffset().y;
    ASSERT_GT(left, 0);
    ASSERT_LT(left, 16);
    EXPECT_EQ(walker->getWalkingTile(), g_map.getTile(from)) << "a step north keeps its square to the end";
    EXPECT_EQ(both(),
              (std::vector<Drawn>{{0, Point(64, 64), ONE}, {0, Point(64, 96), ONE}, {2, Point(64, 64 + left), ONE}}));

    advance(walker->getStepDuration(true));
    drainDispatchers();
    ASSERT_FALSE(walker->isWalking());
    // With the walk over, POS's stack draws it at POS's own point.
    EXPECT_EQ(both(), (std::vector<Drawn>{{0, Point(64, 64), ONE}, {0, Point(64, 96), ONE}, {2, Point(64, 64), ONE}}))
        << "standing in its own stack";
}

TEST_F(TileDrawTest, TheLocalPlayerDrawsOnItsPreWalkDestination)
{
    const Position from(100, 101, 7);
    place(POS, {GROUND});
    place(from, {GROUND});
    const auto player = std::make_shared<LocalPlayer>();
    player->setId(1);
    Outfit outfit;
    outfit.type = OUTFIT;
    player->setOutfit(outfit, false);
    g_game.setLocalPlayer(player);
    g_map.addThing(player, from);

    const auto both = [&] {
        return record([&] {
            g_map.getTile(POS)->draw(Point(64, 64), Tile::DrawThings);
            g_map.getTile(from)->draw(Point(64, 96), Tile::DrawThings);
        });
    };
    player->preWalk(Qln::North);
    ASSERT_TRUE(player->isPreWalking());
    // The step counts as done at once, so the player is not walking while the pre-walk is still
    // pending.
    ASSERT_FALSE(player->isWalking()) << "without a pace the step shows as done at once";
    const auto drawn = both();
    // The drawing was captured before the local player is cleared, so the global is reset whatever
    // the expectations find.
    g_game.setLocalPlayer(nullptr);
    EXPECT_EQ(drawn, (std::vector<Drawn>{{0, Point(64, 64), ONE}, {0, Point(64, 96), ONE}, {2, Point(64, 64), ONE}}))
        << "on the square it walks to, once";
}

TEST_F(TileDrawTest, TheTimerDrawsAboveTheTextAndTheTextBelow)
{
    const TextFonts fonts([this](std::string_view path, std::string_view contents) { writeFile(path, contents); });
    const Point at(300, 300); // far from the edges: no box moves a text
    // What a static text of the same string draws at the point, for comparison.
    const auto alone = [](const std::string& text, const Point& point) {
        StaticText reference;
        reference.setText(text);
        return record([&] { reference.drawText(point, Rect()); });
    };
    const auto join = [](std::vector<Drawn> a, const std::vector<Drawn>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case
    {
        const char* name;
        bool timer;
        bool text;
        int timerShift;
        int textShift;
    };
    const Case cases[] = {
        {"the text alone on the point", false, true, 0, 0},
        {"the timer alone on the point", true, false, 0, 0},
        {"both: the timer 8 px up, the text 8 px down", true, true, -8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_map.cleanTile(POS);
        place(POS, {GROUND});
        const TilePtr tile = g_map.getTile(POS);
        if (c.text)
            tile->setText("text", Color::white);
        if (c.timer)
            tile->setTimer(20000, Color::white);
        advance(7500);
        const auto drawn = record([&] { tile->drawTexts(at); });
        std::vector<Drawn> expected;
        if (c.timer) {
            EXPECT_EQ(tile->getTimerText(), "12.5");
            // The timer's glyphs come first, then the text's.
            expected = alone("12.5", Point(at.x, at.y + c.timerShift));
        }
        if (c.text)
            expected = join(expected, alone("text", Point(at.x, at.y + c.textShift)));
        // Guards against a pass where both vectors are empty and compare equal.
        ASSERT_FALSE(expected.empty()) << "the font draws glyphs";
        EXPECT_EQ(drawn, expected);
        // The text is cleared and the clock moved past the timer's expiry, so the next case starts
        // without either.
        if (c.text)
            tile->setText("", Color::white);
        advance(20000);
        drainDispatchers();
    }
}

} // namespace
