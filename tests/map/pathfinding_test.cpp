#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/stdext/exception.h"
#include "game/localplayer.h"
#include "mapfixture.h"

// Small maps drawn as rows of characters around a centre whose aware range covers them:
// '.' floor of speed 100, ',' floor of speed 150, '#' wall, 'w' water, 'r' a ramp (not
// pathable), 'c' a creature on floor, ' ' no tile.
class PathTest : public MapTest
{
protected:
    static constexpr Position CENTRE{100, 100, 7};

    void SetUp() override
    {
        MapTest::SetUp();
        g_map.setAwareRange({10, 10, 10, 10});
        g_map.setCentralPosition(CENTRE);
    }
    void TearDown() override
    {
        g_game.setLocalPlayer(nullptr);
        MapTest::TearDown();
    }

    // Row r, column c of the drawing lands on (origin.x + c, origin.y + r).
    void draw(const Position& origin, const std::vector<std::string>& rows)
    {
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                put(Position(origin.x + static_cast<int>(c), origin.y + static_cast<int>(r), origin.z), rows[r][c]);
    }
    void put(const Position& pos, char kind)
    {
        switch (kind) {
        case ' ': return;
        case ',': g_map.addThing(item(GROUND), pos); return;
        case 'w': g_map.addThing(item(WATER), pos); return;
        default: g_map.addThing(item(FULL_GROUND), pos);
        }
        if (kind == '#')
            g_map.addThing(item(WALL), pos);
        else if (kind == 'r')
            g_map.addThing(item(RAMP), pos);
        else if (kind == 'c')
            g_map.addThing(creature(static_cast<uint32_t>(pos.x * 1000 + pos.y)), pos);
    }
    // Minimap tiles by the same drawing: '.' seen floor, '#' seen but not walkable, ' ' unseen.
    static void drawMinimap(const Position& origin, const std::vector<std::string>& rows)
    {
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) {
                const Position pos(origin.x + static_cast<int>(c), origin.y + static_cast<int>(r), origin.z);
                if (rows[r][c] == '.')
                    g_minimap.getBlock(pos).getTile(pos) = {MinimapTileWasSeen, 12, 10};
                else if (rows[r][c] == '#')
                    g_minimap.getBlock(pos).getTile(pos) = {MinimapTileWasSeen | MinimapTileNotWalkable, 12, 10};
            }
    }

    static Position walk(Position pos, const std::vector<Qln::Direction>& path)
    {
        for (const Qln::Direction dir : path)
            pos = translatedToDirection(pos, dir);
        return pos;
    }
};

TEST_F(PathTest, FindPathCodes)
{
    draw(Position(99, 99, 7), {"...", "...", "..."});
    struct Case
    {
        const char* name;
        Position goal;
        int limit;
        int flags;
        Qln::PathFindResult code;
    };
    const Case cases[] = {
        {"same position", CENTRE, 100, 0, Qln::PathFindResultSamePosition},
        {"other floor", Position(100, 100, 6), 100, 0, Qln::PathFindResultImpossible},
        {"goal without a tile", Position(105, 100, 7), 100, 0, Qln::PathFindResultNoWay},
        {"goal without a tile, flag 8", Position(105, 100, 7), 100, 8, Qln::PathFindResultNoWay},
        {"limit 0", Position(101, 100, 7), 0, 0, Qln::PathFindResultTooFar},
        {"negative limit", Position(101, 100, 7), -5, 0, Qln::PathFindResultTooFar},
        // Nine nodes exist when the goal is popped: the limit counts them.
        {"limit reached before the goal", Position(101, 100, 7), 8, 0, Qln::PathFindResultTooFar},
        {"limit reached with the goal", Position(101, 100, 7), 9, 0, Qln::PathFindResultOk},
    };
    for (const Case& c : cases) {
        const auto [dirs, code] = g_map.findPath(CENTRE, c.goal, c.limit, c.flags);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(dirs.empty(), code != Qln::PathFindResultOk) << c.name;
    }
}

// A search keeps nothing of earlier ones: the first and a later search on threads that never
// searched find the way this thread finds.
TEST_F(PathTest, SearchesOnNewThreadsFindTheSameWay)
{
    draw(Position(95, 95, 7), {"...........", ".....#.....", ".....#.....", ".....#.....", ".....#.....", ".....#.....",
                               ".....#.....", ".....#.....", "..........."});
    const Position start(98, 100, 7), goal(102, 100, 7);
    const auto expected = g_map.findPath(start, goal, 1000, 0);
    ASSERT_EQ(std::get<1>(expected), Qln::PathFindResultOk);
    ASSERT_EQ(walk(start, std::get<0>(expected)), goal);
    ASSERT_GT(std::get<0>(expected).size(), 4u) << "around the wall";

    for (int i = 0; i < 2; ++i) {
        std::vector<std::tuple<Map::PathDirections, Qln::PathFindResult>> found;
        std::thread([&] {
            found.push_back(g_map.findPath(start, goal, 1000, 0));
            found.push_back(g_map.findPath(goal, start, 1000, 0));
            found.push_back(g_map.findPath(start, goal, 1000, 0));
        }).join();
        EXPECT_EQ(found[0], expected) << "first search of thread " << i;
        EXPECT_EQ(std::get<1>(found[1]), Qln::PathFindResultOk);
        EXPECT_EQ(walk(goal, std::get<0>(found[1])), start);
        EXPECT_EQ(found[2], expected) << "later search of thread " << i;
    }
}

// The search files the squares it meets in pages of 64 x 64 by their x and y: routes that
// must cross page edges (x and y 128) or run along the world's edge (x 0, whose west side is
// skipped) find the one shortest way of straight steps, and never step on a wall.
TEST_F(PathTest, RoutesAcrossPageEdgesAndAlongTheWorldEdge)
{
    struct Case
    {
        const char* name;
        Position centre;
        Position origin;
        std::vector<std::string> rows;
        Position start;
        Position goal;
        size_t steps;
    };
    const Case cases[] = {
        {"under a wall on x 128 and back",
         Position(128, 128, 7),
         Position(124, 124, 7),
         {"....#...", "....#...", "....#...", "....#...", "....#...", "....#...", "....#...", "........"},
         Position(126, 125, 7),
         Position(130, 125, 7),
         16},
        {"along x 0",
         Position(5, 5, 7),
         Position(0, 0, 7),
         {"....", ".###", "...."},
         Position(3, 0, 7),
         Position(3, 2, 7),
         8},
    };
    for (const Case& c : cases) {
        g_map.clean();
        g_map.setCentralPosition(c.centre);
        draw(c.origin, c.rows);
        const auto [dirs, code] = g_map.findPath(c.start, c.goal, 10000, 0);
        ASSERT_EQ(code, Qln::PathFindResultOk) << c.name;
        EXPECT_EQ(dirs.size(), c.steps) << c.name;
        Position pos = c.start;
        for (const Qln::Direction dir : dirs) {
            EXPECT_LT(dir, Qln::NorthEast) << c.name << ": a diagonal step costs more than two straight ones";
            pos = translatedToDirection(pos, dir);
            const TilePtr& tile = g_map.getTile(pos);
            ASSERT_TRUE(tile && tile->isWalkable()) << c.name << " steps on " << pos.toString();
        }
        EXPECT_EQ(pos, c.goal) << c.name;
    }
}

TEST_F(PathTest, DiagonalStepsCostThreeTimesAStraightOne)
{
    draw(Position(99, 99, 7), {"...", "...", "..."});
    // One diagonal step costs 3.0, two straight ones 2.0.
    auto [dirs, code] = g_map.findPath(CENTRE, Position(101, 101, 7), 1000, 0);
    ASSERT_EQ(code, Qln::PathFindResultOk);
    EXPECT_EQ(dirs.size(), 2u);
    EXPECT_EQ(walk(CENTRE, dirs), Position(101, 101, 7));

    // Around a slow square: three squares of 1.0 beat a straight one at 150 plus another.
    g_map.clean();
    draw(Position(100, 100, 7), {"..,.", "...."});
    std::tie(dirs, code) = g_map.findPath(Position(100, 100, 7), Position(103, 100, 7), 1000, 0);
    ASSERT_EQ(code, Qln::PathFindResultOk);
    EXPECT_EQ(dirs, (std::vector<Qln::Direction>{Qln::East, Qln::East, Qln::East})) << "1 + 1.5 + 1 < 1 + 3 + 3";
}

// A search at the largest coordinate passes over the squares beyond it instead of wrapping
// round to negative ones; unseen squares, accepted by flag 1, lead back.
TEST_F(PathTest, SearchesAtTheLargestCoordinate)
{
    constexpr int32_t LAST = std::numeric_limits<int32_t>::max();
    struct Case
    {
        Position start;
        Position goal;
        std::vector<Qln::Direction> dirs;
    };
    const Case cases[] = {
        {Position(LAST, 100, 7), Position(LAST - 1, 100, 7), {Qln::West}},
        {Position(100, LAST, 7), Position(100, LAST - 1, 7), {Qln::North}},
        {Position(LAST, LAST, 7), Position(LAST - 2, LAST, 7), {Qln::West, Qln::West}},
    };
    for (const Case& c : cases) {
        const auto [dirs, code] = g_map.findPath(c.start, c.goal, 100, Qln::PathFindAllowNotSeenTiles);
        ASSERT_EQ(code, Qln::PathFindResultOk) << c.start.toString();
        EXPECT_EQ(dirs, c.dirs) << c.start.toString();
    }
}

// The routes of many searches on a random map, with every flag and node limits that cut some
// short, summed into one number: a change of the search that picks another of two routes of
// equal cost, or another code, changes it. The number is the one the search gave when its
// routes were last known good.
TEST_F(PathTest, RoutesOfRandomSearchesStayTheSame)
{
    std::mt19937 random(3);
    const char kinds[] = "....,,,,..,#wrc ";
    std::vector<std::string> rows(21, std::string(21, '.'));
    for (std::string& row : rows)
        for (char& square : row)
            square = kinds[random() % (sizeof(kinds) - 1)];
    draw(Position(90, 90, 7), rows);

    const int flagSets[] = {0, 1, 2, 4, 8, 16, 6, 14};
    const int limits[] = {6, 40, 100000};
    uint64_t checksum = 1469598103934665603u;
    int found = 0;
    for (int i = 0; i < 400; ++i) {
        const Position start(90 + int(random() % 21), 90 + int(random() % 21), 7);
        const Position goal(90 + int(random() % 21), 90 + int(random() % 21), 7);
        const auto [dirs, code] = g_map.findPath(start, goal, limits[i % 3], flagSets[i % 8]);
        for (const Qln::Direction dir : dirs)
            checksum = (checksum ^ dir) * 1099511628211u;
        checksum = (checksum ^ (0x100u | code)) * 1099511628211u;
        found += code == Qln::PathFindResultOk;
    }
    EXPECT_GT(found, 100) << "routes found";
    EXPECT_EQ(checksum, 9036193350365233551u);
}

// A thread's searches file their squares in pages that later searches take over: a search
// that leaves more pages than are kept, searches elsewhere and the same search again all find
// what a first search finds.
TEST_F(PathTest, SearchesAfterFartherOnesFindTheSameWay)
{
    // A seen minimap corridor of 1,200 squares beyond the aware range, with a gap to go round.
    const Position west(2000, 500, 7), east(3199, 500, 7);
    drawMinimap(Position(2000, 499, 7), {std::string(1200, '.'), std::string(1200, '.')});
    drawMinimap(Position(2600, 500, 7), {"#"});
    draw(Position(99, 100, 7), {"....#...."});
    const auto far = g_map.findPath(west, east, 100000, 0);
    ASSERT_EQ(std::get<1>(far), Qln::PathFindResultOk);
    EXPECT_EQ(walk(west, std::get<0>(far)), east);
    const auto nearby = g_map.findPath(Position(99, 100, 7), Position(107, 100, 7), 1000, 0);
    EXPECT_EQ(std::get<1>(nearby), Qln::PathFindResultNoWay) << "the wall closes the row";
    EXPECT_EQ(g_map.findPath(Position(100, 100, 7), Position(102, 100, 7), 1000, 0),
              (std::tuple<Map::PathDirections, Qln::PathFindResult>{{Qln::East, Qln::East}, Qln::PathFindResultOk}));
    EXPECT_EQ(g_map.findPath(west, east, 100000, 0), far);
}

// Searches keep what they read of the squares between them: a search after a change of the
// middle square of two rows sees the change, whatever changed.
TEST_F(PathTest, SearchesSeeEveryChangeOfASquare)
{
    const Position start(100, 100, 7), middle(101, 100, 7), goal(102, 100, 7);
    const std::vector<Qln::Direction> straight{Qln::East, Qln::East};
    const std::vector<Qln::Direction> around{Qln::South, Qln::East, Qln::East, Qln::North};
    const auto tile = [&] { return g_map.getTile(middle); };
    struct Case
    {
        const char* name;
        std::string row;
        int flags;
        std::function<void()> change;
        std::vector<Qln::Direction> before;
        std::vector<Qln::Direction> after;
    };
    const Case cases[] = {
        {"a wall put down", "...", 0, [] { g_map.addThing(item(WALL), Position(101, 100, 7)); }, straight, around},
        {"the wall taken away", ".#.", 0, [&] { g_map.removeThing(tile()->getThing(1)); }, around, straight},
        {"a creature steps on it", "...", 0, [] { g_map.addThing(creature(7), Position(101, 100, 7)); }, straight,
         around},
        {"the creature leaves", ".c.", 0, [&] { g_map.removeThing(tile()->getThing(1)); }, around, straight},
        {"a creature walks onto it", "...", 0, [&] { tile()->addWalkingCreature(creature(8)); }, straight, around},
        {"the creature lets others pass", ".c.", 2,
         [&] { std::static_pointer_cast<Creature>(tile()->getThing(1))->setPassable(true); }, around, straight},
        {"the ground changes type", "...", 0, [&] { tile()->getGround()->setId(SLOW_GROUND); }, straight, around},
        {"the ground taken away", "...", 0, [&] { g_map.removeThing(tile()->getGround()); }, straight, around},
        {"the square cleaned", "...", 0, [&] { g_map.cleanTile(middle); }, straight, around},
    };
    for (const Case& c : cases) {
        g_map.clean();
        draw(start, {c.row, "..."});
        EXPECT_EQ(std::get<0>(g_map.findPath(start, goal, 1000, c.flags)), c.before) << c.name;
        c.change();
        EXPECT_EQ(std::get<0>(g_map.findPath(start, goal, 1000, c.flags)), c.after) << c.name;
    }
}

// The thing types loaded again: what searches kept of the squares is read again with the new
// types, although no square changed.
TEST_F(PathTest, SearchesSeeThingTypesLoadedAgain)
{
    const Position start(100, 100, 7), goal(102, 100, 7);
    draw(start, {".,.", "..."});
    EXPECT_EQ(std::get<0>(g_map.findPath(start, goal, 1000, 0)), (std::vector<Qln::Direction>{Qln::East, Qln::East}));

    // The middle square's item is no ground any more; the others stay grounds of speed 100.
    using namespace fixtures;
    DatGroup group;
    group.spriteIds = {1};
    DatRecord plain;
    plain.groups = {group};
    DatRecord ground = plain;
    ground.attrs = {u16(datCode(ThingAttrGround, g_game.getClientVersion()), 100)};
    DatFile file;
    file.records[ThingCategoryItem] = std::vector<DatRecord>(FULL_GROUND - GROUND + 1, plain);
    file.records[ThingCategoryItem][FULL_GROUND - GROUND] = ground;
    ASSERT_TRUE(loadDat(file));
    EXPECT_EQ(std::get<0>(g_map.findPath(start, goal, 1000, 0)),
              (std::vector<Qln::Direction>{Qln::South, Qln::East, Qln::East, Qln::North}));
}

TEST_F(PathTest, FlagBitsRelaxTheMiddleSquare)
{
    // A corridor of three squares; everything around is aware and without tiles.
    struct Case
    {
        char middle;
        int flags;
        Qln::PathFindResult code;
    };
    const Case cases[] = {
        {'.', 0, Qln::PathFindResultOk},
        {' ', 0, Qln::PathFindResultNoWay},
        {' ', 4, Qln::PathFindResultNoWay},
        {' ', 8, Qln::PathFindResultNoWay},
        {' ', 4 | 8, Qln::PathFindResultOk},
        {'#', 0, Qln::PathFindResultNoWay},
        {'#', 8, Qln::PathFindResultOk},
        {'r', 0, Qln::PathFindResultNoWay},
        {'r', 4, Qln::PathFindResultOk},
        // A creature blocks walking too, unless creatures are ignored.
        {'c', 0, Qln::PathFindResultNoWay},
        {'c', 2, Qln::PathFindResultNoWay},
        {'c', 8, Qln::PathFindResultNoWay},
        {'c', 2 | 8, Qln::PathFindResultOk},
        {'c', 16, Qln::PathFindResultOk},
    };
    for (const Case& c : cases) {
        g_map.clean();
        draw(Position(99, 100, 7), {std::string(".") + c.middle + "."});
        const auto [dirs, code] = g_map.findPath(Position(99, 100, 7), Position(101, 100, 7), 1000, c.flags);
        EXPECT_EQ(code, c.code) << "'" << c.middle << "' with flags " << c.flags;
        if (code == Qln::PathFindResultOk) {
            EXPECT_EQ(dirs, (std::vector<Qln::Direction>{Qln::East, Qln::East})) << c.middle << " " << c.flags;
        }
    }

    // A creature on the goal: flag 16 lets the goal check pass.
    g_map.clean();
    draw(Position(99, 100, 7), {"..c"});
    EXPECT_EQ(std::get<1>(g_map.findPath(Position(99, 100, 7), Position(101, 100, 7), 1000, 0)),
              Qln::PathFindResultNoWay);
    EXPECT_EQ(std::get<1>(g_map.findPath(Position(99, 100, 7), Position(101, 100, 7), 1000, 16)),
              Qln::PathFindResultOk);
}

TEST_F(PathTest, MinimapTilesBeyondTheAwareRange)
{
    // The live corridor ends at 110 (the range's edge); the minimap goes on to 120.
    draw(Position(100, 100, 7), {"..........."});
    drawMinimap(Position(111, 100, 7), {".........."});
    auto [dirs, code] = g_map.findPath(CENTRE, Position(120, 100, 7), 10000, 0);
    ASSERT_EQ(code, Qln::PathFindResultOk);
    EXPECT_EQ(dirs, std::vector<Qln::Direction>(20, Qln::East));

    // Unseen minimap squares are crossed only with flag 1.
    g_minimap.getBlock(Position(115, 100, 7)).getTile(Position(115, 100, 7)) = {};
    EXPECT_EQ(std::get<1>(g_map.findPath(CENTRE, Position(120, 100, 7), 10000, 0)), Qln::PathFindResultNoWay);
    std::tie(dirs, code) = g_map.findPath(CENTRE, Position(120, 100, 7), 10000, 1);
    EXPECT_EQ(code, Qln::PathFindResultOk);
    EXPECT_EQ(walk(CENTRE, dirs), Position(120, 100, 7));

    // A goal the minimap knows as not walkable fails at once.
    drawMinimap(Position(121, 100, 7), {"#"});
    EXPECT_EQ(std::get<1>(g_map.findPath(CENTRE, Position(121, 100, 7), 10000, 15)), Qln::PathFindResultNoWay);
}

TEST_F(PathTest, SightLines)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> rows;
        Position from;
        Position to;
        bool clear;
    };
    const Position a(100, 100, 7);
    const Case cases[] = {
        {"open", {"....."}, a, Position(104, 100, 7), true},
        {"wall between", {"..#.."}, a, Position(104, 100, 7), false},
        {"wall at the end", {"....#"}, a, Position(104, 100, 7), false},
        {"wall at the start", {"#...."}, a, Position(104, 100, 7), true},
        {"wall at the start, reversed", {"#...."}, Position(104, 100, 7), a, false},
        {"diagonal through a wall", {"....", ".#..", "....", "...."}, a, Position(103, 103, 7), false},
        {"diagonal beside a wall", {"....", "..#.", "....", "...."}, a, Position(103, 103, 7), true},
        {"steep line", {"...", "...", ".#.", "...", "..."}, a, Position(102, 104, 7), false},
        {"steep line beside", {"...", "...", "#..", "...", "..."}, a, Position(102, 104, 7), true},
    };
    for (const Case& c : cases) {
        g_map.clean();
        draw(a, c.rows);
        EXPECT_EQ(g_map.isSightClear(c.from, c.to), c.clear) << c.name;
    }
    EXPECT_TRUE(g_map.isSightClear(a, a));

    // Between floors at the same square, the upper floor's square must be empty.
    g_map.clean();
    const Position upper(100, 100, 6);
    EXPECT_TRUE(g_map.isSightClear(a, upper)) << "no tile above";
    g_map.addThing(item(FULL_GROUND), upper);
    EXPECT_FALSE(g_map.isSightClear(a, upper));
    EXPECT_FALSE(g_map.isSightClear(upper, a));
    // Far apart coordinates do not overflow the line's arithmetic.
    EXPECT_TRUE(g_map.isSightClear(Position(0, 0, 7), Position(65000, 64000, 7)));
}

TEST_F(PathTest, MinimapColourFromTheLiveTileOrTheMinimap)
{
    draw(CENTRE, {",#"});
    EXPECT_EQ(g_map.getMinimapColor(CENTRE), 12);
    EXPECT_EQ(g_map.getMinimapColor(Position(101, 100, 7)), 40);
    const Position beyond(150, 100, 7);
    EXPECT_EQ(g_map.getMinimapColor(beyond), 255);
    g_minimap.getBlock(beyond).getTile(beyond).color = 77;
    EXPECT_EQ(g_map.getMinimapColor(beyond), 77);
}

TEST_F(PathTest, CanShootNeedsThePlayerInRangeAndASightLine)
{
    draw(CENTRE, {"....#."});
    EXPECT_FALSE(g_map.getTile(Position(103, 100, 7))->canShoot(5)) << "no local player";
    const auto player = std::make_shared<LocalPlayer>();
    player->setPosition(CENTRE);
    g_game.setLocalPlayer(player);
    const TilePtr& tile = g_map.getTile(Position(103, 100, 7));
    EXPECT_TRUE(tile->canShoot(3));
    EXPECT_FALSE(tile->canShoot(2));
    EXPECT_TRUE(tile->canShoot(0)) << "no range";
    EXPECT_FALSE(g_map.getTile(Position(105, 100, 7))->canShoot(7)) << "the wall";
}

using Entry = std::tuple<int, int, int, std::string>;

TEST_F(PathTest, FloodStartsWithTheStartAlone)
{
    draw(Position(99, 99, 7), {"...", "...", "..."});
    const Map::EveryPathResult result = g_map.findEveryPath(CENTRE, 0, {});
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result.at("100,100,7"), (Entry{0, 0, -1, ""}));

    // One step: straight squares cost their speed, diagonal ones three times it.
    const Map::EveryPathResult one = g_map.findEveryPath(CENTRE, 1, {});
    EXPECT_EQ(one.size(), 9u);
    EXPECT_EQ(one.at("101,100,7"), (Entry{100, 1, Qln::East, "100,100,7"}));
    EXPECT_EQ(one.at("101,101,7"), (Entry{300, 1, Qln::SouthEast, "100,100,7"}));
    const Map::EveryPathResult flat = g_map.findEveryPath(CENTRE, 1, {{"ignoreCost", "1"}});
    EXPECT_EQ(flat.at("101,101,7"), (Entry{1, 1, Qln::SouthEast, "100,100,7"}));
    EXPECT_EQ(flat.at("101,100,7"), (Entry{1, 1, Qln::East, "100,100,7"}));
}

TEST_F(PathTest, FloodStopsAtTheDestinationOrGoesOnByTheMargin)
{
    draw(CENTRE, {"..........."});
    const auto reached = [](const Map::EveryPathOptions& options) {
        std::vector<int> xs;
        for (const auto& [key, entry] : g_map.findEveryPath(CENTRE, 20, options))
            xs.push_back(std::stoi(key));
        std::sort(xs.begin(), xs.end());
        return xs;
    };
    EXPECT_EQ(reached({{"destination", "102,100,7"}}), (std::vector<int>{100, 101, 102}));
    EXPECT_EQ(reached({{"destination", "102,100,7"}, {"marginMin", ""}}),
              (std::vector<int>{100, 101, 102, 103, 104, 105, 106}));
    EXPECT_EQ(reached({{"destination", "102,100,7"}, {"marginMax", "0"}}).back(), 106) << "only the key counts";
    EXPECT_EQ(reached({{"destination", "102,100"}}).back(), 110) << "two numbers: no destination";
    EXPECT_EQ(reached({{"maxDistanceFrom", "100,100,7,3"}}).back(), 103);
    EXPECT_EQ(reached({{"maxDistanceFrom", "100,100,7,0"}}).back(), 110) << "distance 0: off";
    EXPECT_THROW(g_map.findEveryPath(CENTRE, 20, {{"destination", "1,a,3"}}), stdext::cast_exception);
    EXPECT_THROW(g_map.findEveryPath(CENTRE, 20, {{"maxDistanceFrom", "1,2,3,x"}}), stdext::cast_exception);
}

TEST_F(PathTest, FloodEntersANotPathableDestinationButNotANotWalkableOne)
{
    draw(CENTRE, {"..r#"});
    EXPECT_TRUE(g_map.findEveryPath(CENTRE, 10, {{"destination", "102,100,7"}}).contains("102,100,7"));
    EXPECT_FALSE(g_map.findEveryPath(CENTRE, 10, {}).contains("102,100,7"));
    EXPECT_FALSE(g_map.findEveryPath(CENTRE, 10, {{"destination", "103,100,7"}, {"ignoreNonPathable", "1"}})
                     .contains("103,100,7"));
    EXPECT_TRUE(
        g_map.findEveryPath(CENTRE, 10, {{"ignoreNonPathable", "1"}, {"ignoreStairs", "1"}, {"ignoreNonWalkable", "1"}})
            .contains("103,100,7"));
}

TEST_F(PathTest, FloodCreaturesAndOptionValues)
{
    draw(CENTRE, {"..c.."});
    const Map::EveryPathResult last = g_map.findEveryPath(CENTRE, 10, {{"ignoreLastCreature", "1"}});
    EXPECT_EQ(last.at("102,100,7"), (Entry{200, 2, Qln::East, "101,100,7"})) << "the parent's total plus 100";
    EXPECT_FALSE(last.contains("103,100,7")) << "nothing beyond it";
    EXPECT_FALSE(g_map.findEveryPath(CENTRE, 10, {}).contains("102,100,7"));

    struct Case
    {
        const char* value;
        bool on;
    };
    for (const Case& c : {Case{"0", false}, Case{"", false}, Case{"false", true}, Case{"1", true}, Case{"yes", true}})
        EXPECT_EQ(g_map.findEveryPath(CENTRE, 10, {{"ignoreCreatures", c.value}}).contains("104,100,7"), c.on)
            << "'" << c.value << "'";
}

TEST_F(PathTest, FloodStairsByMinimapColour)
{
    // Beyond the aware range: seen, not pathable squares of four colours in a seen corridor.
    draw(CENTRE, {"..........."});
    drawMinimap(Position(111, 100, 7), {"........."});
    const std::pair<int, uint8_t> squares[] = {{112, 209}, {114, 210}, {116, 213}, {118, 214}};
    for (const auto& [x, color] : squares)
        g_minimap.getBlock(Position(x, 100, 7)).getTile(Position(x, 100, 7)) = {
            MinimapTileWasSeen | MinimapTileNotPathable, color, 10};
    const auto farthest = [](const Map::EveryPathOptions& options) {
        int best = 0;
        for (const auto& [key, entry] : g_map.findEveryPath(CENTRE, 40, options))
            best = std::max(best, std::stoi(key));
        return best;
    };
    EXPECT_EQ(farthest({}), 111);
    EXPECT_EQ(farthest({{"ignoreNonPathable", "1"}}), 113) << "209 is no stair, 210 is";
    EXPECT_EQ(farthest({{"ignoreNonPathable", "1"}, {"ignoreStairs", "1"}}), 119);
    EXPECT_EQ(farthest({{"ignoreNonPathable", "1"}, {"allowOnlyVisibleTiles", "1"}}), 110);
}

TEST_F(PathTest, FloodStopsAtItsNodeLimit)
{
    // Unseen squares everywhere beyond the aware range: only the node limit ends this flood.
    const Map::EveryPathResult result = g_map.findEveryPath(Position(3000, 3000, 7), 100000, {{"allowUnseen", "1"}});
    EXPECT_GT(result.size(), 100'000u);
    EXPECT_LT(result.size(), 250'001u);
    const std::vector<std::string> warnings = logged(Fw::LogWarning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("findEveryPath stopped after 250000 nodes"), std::string::npos) << warnings[0];
    g_logger.clearHistory();
}
