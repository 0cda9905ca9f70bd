/*
 * Tests how the global map decides which positions lie in its aware area around the central
 * position: the square range, the floor window, and how other floors are projected onto the
 * centre's floor. Other tests check what falls out of that area when the centre moves or
 * removeUnawareThings runs: tiles, creatures and texts, and the block table that holds tiles. The
 * rest cover spectator queries by rectangle and pattern, coverage from the floor above, text
 * placement, and where attached widgets land on screen. g_map, g_game and the feature flags
 * outlive each test, so tests that change them set them back at the end. Texts reach the map only
 * when g_drawDispatcher.poll runs, so checks on texts come after a poll.
 */
#include <string>
#include <vector>

#include "game/animatedtext.h"
#include "game/statictext.h"
#include "mapfixture.h"
#include "platform/platformwindow.h"
#include "support/logexpect.h"
#include "ui/uiwidget.h"

namespace {

// Floor 7 is the surface limit that the floor-window test restores, so from this centre the window
// covers floors 0 to 7.
const Position CENTRE(100, 100, 7);

} // namespace

TEST_F(MapTest, AwarenessAroundTheCentre)
{
    EXPECT_EQ(g_map.getAwareRange(), (AwareRange{8, 6, 9, 7})) << "the default from the viewport 8 x 6";
    struct Case
    {
        Position centre;
        Position pos;
        bool aware;
    };
    // From (100, 100) the first six cases put the area at x 92..109 and y 94..107. Other floors
    // are projected by adding the floor difference to x and y: (101, 101, 6) seen from floor 7
    // loses 1, and (105, 104, 11) seen from floor 9 gains 2.
    const std::vector<Case> cases = {
        {CENTRE, {92, 94, 7}, true},
        {CENTRE, {109, 107, 7}, true},
        {CENTRE, {91, 100, 7}, false},
        {CENTRE, {110, 100, 7}, false},
        {CENTRE, {100, 93, 7}, false},
        {CENTRE, {100, 108, 7}, false},
        {CENTRE, {101, 101, 8}, false},         // floor 8 is outside the window above the sea
        {CENTRE, {101, 101, 6}, true},          // compared as (100, 100, 7)
        {{100, 100, 9}, {105, 104, 11}, true},  // compared as (107, 106, 9)
        {{100, 100, 9}, {106, 106, 11}, false}, // compared as (108, 108, 9)
        {{100, 100, 9}, {100, 100, 12}, false}, // below the window
        {{100, 100, 9}, {99, 99, 8}, true},
        {{0, 0, 9}, {0, 0, 8}, false}, // the walk to floor 9 leaves the world
    };
    for (const Case& c : cases) {
        g_map.setCentralPosition(c.centre);
        EXPECT_EQ(g_map.isAwareOfPosition(c.pos), c.aware) << c.centre.toString() << " " << c.pos.toString();
    }
    // Another range skips the floor window.
    g_map.setCentralPosition(CENTRE);
    // Under the default range this square is unaware only because of its floor, as the floor-8
    // case above shows.
    EXPECT_TRUE(g_map.isAwareOfPosition(Position(101, 101, 8), AwareRange{8, 6, 9, 8}));
}

TEST_F(MapTest, FloorWindowAboveAndBelowTheSeaFloor)
{
    struct Case
    {
        uint8_t centreFloor;
        uint8_t surfaceLimit;
        uint8_t first;
        uint8_t last;
    };
    // At or above the surface limit the window runs from floor 0 to the limit, wherever the centre
    // is. Below the limit it reaches two floors each way and is cut off at 15: floor 8 gives 6..10
    // and floor 14 gives 12..15.
    const std::vector<Case> cases = {
        {7, 7, 0, 7}, {0, 7, 0, 7}, {7, 10, 0, 10}, {8, 7, 6, 10}, {14, 7, 12, 15}, {15, 7, 13, 15},
    };
    for (const Case& c : cases) {
        g_map.setSurfaceFloorLimit(c.surfaceLimit);
        g_map.setCentralPosition(Position(100, 100, c.centreFloor));
        EXPECT_EQ(g_map.getFirstAwareFloor(), c.first) << int(c.centreFloor);
        EXPECT_EQ(g_map.getLastAwareFloor(), c.last) << int(c.centreFloor);
    }
    // The surface limit stays set on the shared map, so the next test gets the default 7 back.
    g_map.setSurfaceFloorLimit(7);
}

TEST_F(MapTest, SettingTheCentre)
{
    const auto view = std::make_shared<MapView>();
    // The view is registered so the test can read the refresh flags that a centre change sets.
    g_map.addMapView(view);
    g_map.setCentralPosition(CENTRE);
    EXPECT_EQ(g_map.getCentralPosition(), CENTRE);
    // With the flags cleared, the next check sees only what the later calls set.
    view->clearRefreshFlags();
    // 100 squares east is far past the 9-square reach, yet the tile is kept until the centre
    // actually changes.
    g_map.addThing(item(GROUND), Position(200, 100, 7));
    g_map.setCentralPosition(CENTRE);
    EXPECT_FALSE(view->mustRefreshVisibleTiles()) << "the same centre does nothing";
    EXPECT_TRUE(g_map.getTile(Position(200, 100, 7)));
    // A one-square move counts as a change, and the removal that follows drops the tile at x 200.
    g_map.setCentralPosition(Position(101, 100, 7));
    EXPECT_TRUE(view->mustRefreshVisibleTiles());
    EXPECT_FALSE(g_map.getTile(Position(200, 100, 7))) << "out of range now";
}

TEST_F(MapTest, RemovingUnawareThings)
{
    struct Case
    {
        const char* what;
        std::vector<Qln::GameFeature> features;
        AwareRange range;
        // Offsets east of the centre (1000, 1000, 7) and whether a tile there stays.
        std::vector<std::pair<int, bool>> tiles;
    };
    // Traces: the default range keeps 9 east and drops 10. With FeatureWideAwareTiles the east
    // reach is 4 x 9 = 36, so 36 stays and 37 goes. With a range of 64, 4 x 64 = 256 does not fit
    // a byte, so 255 is the last tile kept.
    const std::vector<Case> cases = {
        {"the aware range", {}, {8, 6, 9, 7}, {{9, true}, {10, false}, {36, false}}},
        {"FeatureKeepUnawareTiles keeps every tile",
         {Qln::FeatureKeepUnawareTiles},
         {8, 6, 9, 7},
         {{10, true}, {36, true}, {3000, true}}},
        {"FeatureWideAwareTiles: four times the range",
         {Qln::FeatureWideAwareTiles},
         {8, 6, 9, 7},
         {{10, true}, {36, true}, {37, false}}},
        {"FeatureWideAwareTiles with a range byte of 64: saturated",
         {Qln::FeatureWideAwareTiles},
         {64, 64, 64, 64},
         {{200, true}, {255, true}, {256, false}}},
    };
    const Position centre(1000, 1000, 7);
    for (const Case& c : cases) {
        // Each case starts again from version 1098 before it enables its own features.
        useVersion(1098, {});
        for (const Qln::GameFeature feature : c.features)
            g_game.enableFeature(feature);
        g_map.setCentralPosition(centre);
        // The tiles are placed after the range is set, and the removal below runs on an explicit
        // call.
        g_map.setAwareRange(c.range);
        for (const auto& [dx, stays] : c.tiles)
            g_map.addThing(item(GROUND), Position(centre.x + dx, centre.y, 7));
        g_map.removeUnawareThings();
        for (const auto& [dx, stays] : c.tiles)
            EXPECT_EQ(g_map.getTile(Position(centre.x + dx, centre.y, 7)) != nullptr, stays) << c.what << ", +" << dx;
        // The map is emptied so one case's tiles don't count in the next.
        g_map.clean();
    }
    useVersion(1098, {});
    // Puts the default range back for later tests.
    g_map.resetAwareRange();
}

TEST_F(MapTest, RemovingUnawareTilesKeepsExactlyTheAwareOnes)
{
    // Tiles on every floor around the centre, across the aware area's edges and the world's:
    // what stays must be what isAwareOfPosition takes, square by square.
    struct Case
    {
        const char* what;
        Position centre;
        std::vector<Qln::GameFeature> features;
        AwareRange checked; // the range the removal uses: four times the set one with FeatureWideAwareTiles
        int reach;          // tiles from -reach to +reach squares around the centre
    };
    // Each reach goes past the range being checked: 18 and 12 are past the 9 east reach, and 46 is
    // past 36. The corner centres push squares past the world's edge.
    const std::vector<Case> cases = {
        {"above the sea", {1000, 1000, 7}, {}, {8, 6, 9, 7}, 18},
        {"underground", {1000, 1000, 12}, {}, {8, 6, 9, 7}, 12},
        {"the world's north-west corner", {2, 3, 7}, {}, {8, 6, 9, 7}, 12},
        {"the world's south-east corner underground", {65530, 65529, 12}, {}, {8, 6, 9, 7}, 12},
        {"FeatureWideAwareTiles ignores the floor window",
         {1000, 1000, 7},
         {Qln::FeatureWideAwareTiles},
         {32, 24, 36, 28},
         46},
    };
    for (const Case& c : cases) {
        useVersion(1098, {});
        for (const Qln::GameFeature feature : c.features)
            g_game.enableFeature(feature);
        g_map.setCentralPosition(c.centre);
        std::vector<Position> placed;
        for (int z = 0; z <= g_gameConfig.getMapMaxZ(); ++z)
            for (int dy = -c.reach; dy <= c.reach; ++dy)
                for (int dx = -c.reach; dx <= c.reach; ++dx) {
                    const Position pos(c.centre.x + dx, c.centre.y + dy, static_cast<uint8_t>(z));
                    // Only positions that getOrCreateTile accepts are recorded, so squares the map
                    // refuses drop out of the comparison.
                    if (g_map.getOrCreateTile(pos))
                        placed.push_back(pos);
                }
        g_map.removeUnawareThings();
        int kept = 0;
        for (const Position& pos : placed) {
            const bool aware = g_map.isAwareOfPosition(pos, c.checked);
            kept += aware ? 1 : 0;
            // ASSERT ends the test at the first square where the map and isAwareOfPosition
            // disagree.
            ASSERT_EQ(g_map.getTile(pos) != nullptr, aware) << c.what << " at " << pos.toString();
        }
        // No tile other than the kept ones may remain.
        EXPECT_EQ(g_map.getTiles().size(), size_t(kept)) << c.what;
        // Makes sure the comparison is not passed by an empty map.
        EXPECT_GT(kept, 0) << c.what;
        g_map.clean();
    }
    useVersion(1098, {});
}

TEST_F(MapTest, TheBlockFoundLastFollowsItsTable)
{
    // The map remembers the block it put a tile in last. A tile put in that block after the
    // block left its table, or after the table grew and moved its blocks, must land in the
    // table, not in the remembered place.
    const Position centre(1000, 1000, 7);
    g_map.setCentralPosition(centre);
    const Position first(centre.x - 3, centre.y, 7);
    const Position second(centre.x - 2, centre.y, 7);
    // Both tiles must share one block, or the test would not exercise the remembered block.
    ASSERT_EQ(TileBlock::keyOf(first), TileBlock::keyOf(second));

    // The block leaves the table once nothing in it is aware.
    ASSERT_TRUE(g_map.getOrCreateTile(first));
    // Moving far away leaves the block with nothing aware, so the removal takes it out of the
    // table.
    g_map.setCentralPosition(Position(5000, 5000, 7));
    ASSERT_FALSE(g_map.getTile(first));
    g_map.setCentralPosition(centre);
    const TilePtr again = g_map.getOrCreateTile(second);
    ASSERT_TRUE(again);
    EXPECT_EQ(g_map.getTile(second), again) << "a block dropped by the removal";

    // A thousand more blocks on the floor: the table grows and moves its entries.
    ASSERT_TRUE(g_map.getOrCreateTile(second));
    // 40 columns by 25 rows, each one block apart, gives a separate block per tile. The centre
    // stays put, so none of these far tiles are removed.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(
            g_map.getOrCreateTile(Position(2000 + (i % 40) * TileBlock::SIZE, 2000 + (i / 40) * TileBlock::SIZE, 7)));
    const TilePtr moved = g_map.getOrCreateTile(first);
    ASSERT_TRUE(moved);
    EXPECT_EQ(g_map.getTile(first), moved) << "a block moved by the table's growth";
    // The tile made before the growth must still be found after the entries moved.
    EXPECT_EQ(g_map.getTile(second), again);
    g_map.clean();
}

TEST_F(MapTest, UnawareCreaturesLeaveTheirTilesAndStayKnown)
{
    expectLog(Fw::LogWarning, "Unknown speak type: 0", 1); // texts of mode 0 stand for any speech
    g_map.setCentralPosition(CENTRE);
    const CreaturePtr far = creature(5);
    g_map.addCreature(far);
    // 20 squares east, well past the 9-square east reach.
    g_map.addThing(item(GROUND), Position(120, 100, 7));
    g_map.addThing(far, Position(120, 100, 7));
    const CreaturePtr near = creature(6);
    g_map.addCreature(near);
    // CENTRE has no ground here, so near is expected at stack position 0.
    g_map.addThing(near, CENTRE);

    const auto speech = std::make_shared<StaticText>();
    ASSERT_TRUE(speech->addMessage("far", 0, "hello"));
    const auto yell = std::make_shared<StaticText>();
    ASSERT_TRUE(yell->addMessage("far", 3, "HELLO"));
    g_map.addStaticText(speech, Position(120, 100, 7));
    g_map.addStaticText(yell, Position(120, 100, 7));
    // The texts are placed only on this draw step.
    g_drawDispatcher.poll();

    // Enabled after placement, so the removal keeps the far tile but still takes away what stands
    // on it.
    g_game.enableFeature(Qln::FeatureKeepUnawareTiles);
    g_map.removeUnawareThings();
    EXPECT_EQ(far->getRawStackPos(), -1) << "taken off its tile";
    EXPECT_TRUE(g_map.getTile(Position(120, 100, 7))) << "the tile stays with FeatureKeepUnawareTiles";
    EXPECT_EQ(g_map.getCreatureById(5), far) << "still known";
    EXPECT_EQ(g_map.getTile(CENTRE)->getThingStackPos(near), 0);
    g_drawDispatcher.poll();
    // Both texts are 20 squares east; only the mode-0 speech is removed and the mode-3 yell stays.
    EXPECT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{yell})) << "speech out of range goes";
    // Turned off again so later tests run without it.
    g_game.disableFeature(Qln::FeatureKeepUnawareTiles);
}

TEST_F(MapTest, SpectatorsInARectangle)
{
    g_map.setCentralPosition(CENTRE);
    useVersion(1098, {});
    const CreaturePtr a = creature(1);
    const CreaturePtr b = creature(2);
    const CreaturePtr twice = creature(3);
    const CreaturePtr above = creature(4);
    const CreaturePtr outside = creature(5);
    g_map.addThing(a, CENTRE);
    // b, added after a on the same tile, is stacked above it and so is listed first.
    g_map.addThing(b, CENTRE);
    // One creature in the stacks of two tiles is listed once.
    g_map.getOrCreateTile(Position(101, 100, 7))->addThing(twice);
    g_map.getOrCreateTile(Position(102, 100, 7))->addThing(twice);
    g_map.addThing(above, Position(100, 100, 6));
    g_map.addThing(outside, Position(110, 100, 7));

    // A reach of 1 west and 2 east on row 100 covers x 99..102. With 0 west the result is the
    // same, since nothing stands at 99.
    EXPECT_EQ(g_map.getSpectatorsInRangeEx(CENTRE, false, 1, 2, 0, 0), (std::vector<CreaturePtr>{b, a, twice}))
        << "top-down per tile, then east";
    EXPECT_EQ(g_map.getSpectatorsInRange(CENTRE, false, 2, 0), (std::vector<CreaturePtr>{b, a, twice}));
    // The creature on floor 6 comes first, before those on floor 7.
    EXPECT_EQ(g_map.getSpectatorsInRangeEx(CENTRE, true, 0, 2, 0, 0), (std::vector<CreaturePtr>{above, b, a, twice}))
        << "floors in ascending order";
    EXPECT_EQ(g_map.getSpectators(CENTRE, false).size(), 3u) << "the aware range: 110 is one past it";
    EXPECT_TRUE(g_map.getSpectatorsInRangeEx(Position(300, 300, 7), true, 1, 1, 1, 1).empty());
}

TEST_F(MapTest, SpectatorsByPattern)
{
    g_map.setCentralPosition(CENTRE);
    const CreaturePtr corner = creature(1);
    const CreaturePtr middle = creature(2);
    const CreaturePtr beyond = creature(3);
    const CreaturePtr north = creature(4);
    g_map.addThing(corner, Position(99, 99, 7));
    g_map.addThing(middle, CENTRE);
    g_map.addThing(beyond, Position(102, 100, 7));
    g_map.addThing(north, Position(100, 99, 7));
    // The expected order runs row by row from north, west to east within a row. beyond, at x 102,
    // is outside every 3 x 3 pattern.
    const std::vector<CreaturePtr> square{corner, north, middle};

    // '1' and '+' both mark a cell, and a comma separates rows like a newline. For these symmetric
    // patterns, facing north or south gives the same result.
    for (const std::string pattern : {"111\n111\n111", "+++\n+++\n+++", "1+1\n+1+\n1+1", "111,111,111"})
        for (const Qln::Direction direction : {Qln::North, Qln::South})
            EXPECT_EQ(g_map.getSpectatorsByPattern(CENTRE, pattern, direction), square) << pattern;

    EXPECT_EQ(g_map.getSpectatorsByPattern(CENTRE, "-n-\n-+-\n---", Qln::North),
              (std::vector<CreaturePtr>{north, middle}));
    // Facing east, the N cell does not pick up north at (100, 99); only the centre cell does.
    EXPECT_EQ(g_map.getSpectatorsByPattern(CENTRE, "0N0\n010\n000", Qln::East), (std::vector<CreaturePtr>{middle}));
    EXPECT_EQ(g_map.getSpectatorsByPattern(CENTRE, "1", Qln::North), (std::vector<CreaturePtr>{middle}))
        << "a last row of one cell counts";

    {
        LogExpectation log;
        log.expect(Fw::LogError,
                   "Invalid pattern for getSpectatorsByPattern, width and height should be odd (height: 1 width: 4)");
        // A width of 4 is even, so the pattern has no centre cell.
        EXPECT_TRUE(g_map.getSpectatorsByPattern(CENTRE, "1111", Qln::North).empty());
    }
    {
        LogExpectation log;
        log.expect(Fw::LogError, "Invalid pattern for getSpectatorsByPattern: 11\n111");
        // Rows of different widths are refused with the whole pattern logged.
        EXPECT_TRUE(g_map.getSpectatorsByPattern(CENTRE, "11\n111", Qln::North).empty());
    }
    {
        LogExpectation log;
        log.expect(Fw::LogError, "(height: 0 width: 0)");
        EXPECT_TRUE(g_map.getSpectatorsByPattern(CENTRE, "", Qln::North).empty());
    }
}

TEST_F(MapTest, CompletelyCoveredNeedsAllFourLargeGrounds)
{
    g_map.addThing(item(GROUND), CENTRE);
    bool undecided = false;
    // Seen from floor 6, CENTRE projects to (101, 101). A 2 x 2 ground covers it from any of the
    // four squares (101..102, 101..102).
    g_map.addThing(item(LARGE_GROUND), Position(101, 101, 6));
    g_map.addThing(item(LARGE_GROUND), Position(102, 102, 6));
    EXPECT_FALSE(g_map.isCompletelyCovered(CENTRE, undecided, 0)) << "two of the four";
    g_map.addThing(item(LARGE_GROUND), Position(102, 101, 6));
    g_map.addThing(item(LARGE_GROUND), Position(101, 102, 6));
    EXPECT_TRUE(g_map.isCompletelyCovered(CENTRE, undecided, 0)) << "all four";
    // The last argument is the first floor drawn: with 7, floor 6 is not drawn, so nothing covers.
    EXPECT_FALSE(g_map.isCompletelyCovered(CENTRE, undecided, 7)) << "the floor above is below the first floor";
    EXPECT_FALSE(undecided);

    // Full grounds around the square above: the one right above alone covers a flat tile.
    const Position flat(200, 200, 7);
    g_map.addThing(item(GROUND), flat);
    g_map.addThing(item(FULL_GROUND), Position(201, 201, 6));
    EXPECT_TRUE(g_map.isCompletelyCovered(flat, undecided, 0));
    // DISPLACED is drawn shifted by (4, 4) and spills past its square, so the single full ground
    // above is no longer enough.
    g_map.addThing(item(DISPLACED), flat);
    EXPECT_FALSE(g_map.isCompletelyCovered(flat, undecided, 0)) << "something sticks out: all four needed";
    for (const Position& pos : {Position(201, 200, 6), Position(200, 201, 6), Position(200, 200, 6)})
        g_map.addThing(item(FULL_GROUND), pos);
    EXPECT_TRUE(g_map.isCompletelyCovered(flat, undecided, 0));
}

TEST_F(MapTest, AnimatedTextsStackAtMostTwelvePixels)
{
    struct Case
    {
        int64_t elapsed;
        int offset;
    };
    // The offset of the second text shrinks as the first ages: 12 right away, 7 after 100 ms, and
    // none from 249 ms on.
    const std::vector<Case> cases = {{0, 12}, {100, 7}, {249, 0}, {250, 0}};
    int x = 0;
    for (const Case& c : cases) {
        // Each case uses a new square, so texts from earlier cases don't stack with its own.
        const Position pos(300 + x++, 300, 7);
        const auto first = std::make_shared<AnimatedText>("first", 1);
        g_map.addAnimatedText(first, pos);
        g_drawDispatcher.poll();
        advance(c.elapsed);
        const auto second = std::make_shared<AnimatedText>("second", 2);
        g_map.addAnimatedText(second, pos);
        g_drawDispatcher.poll();
        EXPECT_EQ(second->getOffset().y, c.offset) << c.elapsed << " ms later";
        const auto third = std::make_shared<AnimatedText>("third", 3);
        g_map.addAnimatedText(third, pos);
        g_drawDispatcher.poll();
        EXPECT_LE(third->getOffset().y, 12) << "never more than 12";
    }
}

TEST_F(MapTest, TextsMergeAndWaitForTheDrawStep)
{
    const auto first = std::make_shared<StaticText>();
    ASSERT_TRUE(first->addMessage("bob", 1, "hi"));
    const auto second = std::make_shared<StaticText>();
    ASSERT_TRUE(second->addMessage("bob", 1, "there"));
    g_map.addStaticText(first, CENTRE);
    g_map.addStaticText(second, CENTRE);
    EXPECT_TRUE(g_map.getStaticTexts().empty()) << "placed on the map-draw step";
    g_drawDispatcher.poll();
    // Both texts come from the same name and mode; the second joins the first instead of being
    // placed.
    EXPECT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{first}));
    EXPECT_EQ(first->getMessages().size(), 2u) << "merged";

    // With texts off, neither kind of text is placed on the draw step.
    m_settings.drawingTexts = false;
    g_map.cleanTexts();
    g_map.addStaticText(second, CENTRE);
    g_map.addAnimatedText(std::make_shared<AnimatedText>("5", 1), CENTRE);
    g_drawDispatcher.poll();
    EXPECT_TRUE(g_map.getStaticTexts().empty()) << "texts are off";
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
}

TEST_F(MapTest, AttachedWidgetsFollowTheirOwnersOnTheScreen)
{
    // UIWidget is registered as a script class before any widget is made.
    g_lua.registerClass("UIWidget");
    const auto view = std::make_shared<MapView>();
    view->setCameraPosition(CENTRE);
    // The default geometry: centre offset (8, 6), 32 pixels a square; the shown part starts one
    // square in, at (32, 32), and is drawn unstretched.
    view->updateViewRect(Rect(10, 20, 480, 352));
    ASSERT_EQ(view->getFrameInfo().srcOrigin, Point(32, 32));

    g_map.addThing(item(GROUND), Position(99, 100, 7));
    g_map.addThing(item(GROUND), CENTRE);
    g_map.addThing(item(GROUND), Position(101, 100, 7));
    const TilePtr tile = g_map.getTile(Position(101, 100, 7));
    const auto label = std::make_shared<UIWidget>();
    label->setRect(Rect(0, 0, 40, 10));
    tile->attachWidget(label);

    const CreaturePtr walker = creature(3);
    walker->setSpeed(200);
    g_map.addThing(walker, CENTRE);
    const auto name = std::make_shared<UIWidget>();
    name->setRect(Rect(0, 0, 50, 12));
    name->setMarginLeft(3);
    name->setMarginRight(1);
    name->setMarginTop(2);
    walker->attachWidget(name);
    const auto hidden = std::make_shared<UIWidget>();
    hidden->setRect(Rect(1, 1, 5, 5));
    hidden->hide();
    tile->attachWidget(hidden);

    // Half a jump of height 10 over 100 ms is its top; then a step east begins (offset -32).
    walker->jump(10, 100);
    advance(50);
    g_dispatcher.poll();
    ASSERT_FLOAT_EQ(walker->getJumpOffset().x, 10.f);
    // The step from (99, 100) starts one square, -32 pixels, behind CENTRE.
    walker->walk(Position(99, 100, 7), CENTRE);
    ASSERT_EQ(walker->getWalkOffset(), Point(-32, 0));

    g_map.updateAttachedWidgets(view);
    EXPECT_EQ(label->getRect().topLeft(), Point(266, 180)) << "(8 - 100 + 101) x 32 - 32 + 10, 6 x 32 - 32 + 20";
    EXPECT_EQ(label->getRect().size(), Size(40, 10));
    EXPECT_EQ(name->getRect().topLeft(), Point(210, 170))
        << "256 - 32 + (-32 + 16) - 10 + 10 + 3 - 1, 192 - 32 - 2 - 10 + 20 + 2";
    // A hidden widget keeps the rect it was given.
    EXPECT_EQ(hidden->getRect().topLeft(), Point(1, 1)) << "hidden widgets stay";

    // The rects are computed at density 2, and the density is set back before the checks so later
    // tests get 1.
    g_window.setDisplayDensity(2.f);
    g_map.updateAttachedWidgets(view);
    g_window.setDisplayDensity(1.f);
    EXPECT_EQ(label->getRect().topLeft(), Point(133, 90)) << "halved by the HUD scale";
    EXPECT_EQ(name->getRect().topLeft(), Point(105, 85));
    // Ends the walk so that no walk events are left pending for teardown.
    walker->stopWalk();
}

TEST_F(MapTest, CameraMovesReachTheViews)
{
    const auto view = std::make_shared<MapView>();
    g_map.addMapView(view);
    const CreaturePtr followed = creature();
    followed->setSpeed(200);
    g_map.addThing(item(GROUND), CENTRE);
    g_map.addThing(item(GROUND), Position(101, 100, 7));
    g_map.addThing(followed, CENTRE);
    view->followCreature(followed);
    // With the flags cleared, the next check sees only what notifyCameraMove sets.
    view->clearRefreshFlags();

    g_map.notifyCameraMove();
    EXPECT_TRUE(view->mustRefreshRect());
    EXPECT_EQ(view->getViewRange(), (AwareRange{8, 6, 8, 6})) << "standing, the default geometry";
    followed->walk(CENTRE, Position(101, 100, 7));
    g_map.notifyCameraMove();
    // While the followed creature walks east, the range widens sideways from 8 to 10.
    EXPECT_EQ(view->getViewRange(), (AwareRange{10, 6, 10, 6})) << "walking east";
    followed->stopWalk();
}
