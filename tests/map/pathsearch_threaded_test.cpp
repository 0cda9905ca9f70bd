// The asynchronous search: its result codes and the route it cuts at unseen squares, and its
// worker reading the minimap while this thread, the logic task, keeps changing the map.
#include <atomic>
#include <thread>
#include <vector>

#include "mapfixture.h"

namespace {

// Fixture for the asynchronous search; with the aware range of 10 around CENTRE, live tiles span x
// and y 90 to 110 and anything beyond is read from the minimap.
class AsyncPathTest : public MapTest
{
protected:
    static constexpr Position CENTRE{100, 100, 7};

    void SetUp() override
    {
        MapTest::SetUp();
        g_map.setAwareRange({10, 10, 10, 10});
        g_map.setCentralPosition(CENTRE);
    }

    // Lays floor on every square of the rectangle.
    static void floor(int x1, int y1, int x2, int y2, uint16_t id = FULL_GROUND)
    {
        for (int x = x1; x <= x2; ++x)
            for (int y = y1; y <= y2; ++y)
                g_map.addThing(item(id), Position(x, y, 7));
    }
    // Every square of the rectangle gets the given flags, colour 12 and 10. A later call
    // overwrites an earlier one, so a walled ring can be reopened at its centre.
    static void seenMinimap(int x1, int y1, int x2, int y2, uint8_t flags = MinimapTileWasSeen)
    {
        for (int x = x1; x <= x2; ++x)
            for (int y = y1; y <= y2; ++y) {
                const Position pos(x, y, 7);
                g_minimap.getBlock(pos).getTile(pos) = {flags, 12, 10};
            }
    }

    // Runs one search to its callback.
    PathFindResultPtr search(const Position& start, const Position& goal)
    {
        // Stays null if no callback is delivered, which the caller's ASSERT_TRUE catches.
        PathFindResultPtr got;
        int calls = 0;
        // The callback captures locals by reference, so it must run before this function returns.
        g_map.findPathAsync(start, goal, [&](const PathFindResultPtr& result) {
            got = result;
            ++calls;
        });
        // The worker finishes the search, but the callback runs only when the dispatcher is polled
        // on this thread; both calls are needed, in this order.
        g_workerPool.wait();
        g_dispatcher.poll();
        EXPECT_EQ(calls, 1);
        return got;
    }
};

TEST_F(AsyncPathTest, ResultCodes)
{
    floor(95, 95, 105, 105);
    // The goals at 103 and 104 carry a wall and a creature, so each is refused as a goal.
    g_map.addThing(item(WALL), Position(103, 100, 7));
    g_map.addThing(creature(), Position(104, 100, 7));
    struct Case
    {
        const char* name;
        Position goal;
        Qln::PathFindResult code;
    };
    const Case cases[] = {
        {"start is the goal", CENTRE, Qln::PathFindResultSamePosition},
        {"another floor", Position(102, 100, 6), Qln::PathFindResultNoWay},
        {"a wall on the goal", Position(103, 100, 7), Qln::PathFindResultNoWay},
        {"a creature on the goal", Position(104, 100, 7), Qln::PathFindResultNoWay},
        {"no tile at an aware goal", Position(108, 100, 7), Qln::PathFindResultNoWay},
        {"a route", Position(105, 105, 7), Qln::PathFindResultOk},
    };
    for (const Case& c : cases) {
        const PathFindResultPtr result = search(CENTRE, c.goal);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, c.code) << c.name;
        EXPECT_EQ(result->origin, CENTRE);
        EXPECT_EQ(result->destination, c.goal);
        if (c.code == Qln::PathFindResultOk) {
            Position pos = CENTRE;
            for (const Qln::Direction dir : result->path)
                pos = translatedToDirection(pos, dir);
            EXPECT_EQ(pos, c.goal);
        } else {
            EXPECT_TRUE(result->path.empty()) << c.name;
        }
    }
}

TEST_F(AsyncPathTest, ARouteIntoTheUnseenStopsBeforeIt)
{
    // Live floor to the range's edge at 110, seen minimap to 114, then nothing known.
    floor(100, 100, 110, 100);
    seenMinimap(111, 100, 114, 100);
    // The goal at 125 lies past every known square, yet the status is Ok with a shortened route.
    const PathFindResultPtr result = search(CENTRE, Position(125, 100, 7));
    ASSERT_EQ(result->status, Qln::PathFindResultOk);
    ASSERT_FALSE(result->path.empty());
    Position pos = CENTRE;
    for (const Qln::Direction dir : result->path) {
        pos = translatedToDirection(pos, dir);
        EXPECT_TRUE(g_map.getTile(pos) || g_minimap.getTile(pos).hasFlag(MinimapTileWasSeen)) << pos.toString();
    }
    EXPECT_EQ(pos, Position(114, 100, 7)) << "the last seen square";
}

TEST_F(AsyncPathTest, FiftyThousandPassesGiveUp)
{
    // A wide seen area and a goal walled in on the minimap.
    seenMinimap(130, 0, 400, 300);
    // A three by three ring of not walkable squares around the goal; the next line makes only its
    // centre walkable again, so no route reaches the goal.
    seenMinimap(299, 149, 301, 151, MinimapTileWasSeen | MinimapTileNotWalkable);
    seenMinimap(300, 150, 300, 150);
    // The seen area holds about 81,000 squares, more than the 50,000 passes, so the search stops
    // at its cap before running out of squares.
    const PathFindResultPtr result = search(Position(140, 150, 7), Position(300, 150, 7));
    EXPECT_EQ(result->status, Qln::PathFindResultNoWay);
    EXPECT_EQ(result->iterations, 50'000);
}

TEST_F(AsyncPathTest, CallbacksRunOnceOnTheLogicThreadWhileTheMapChanges)
{
    floor(90, 90, 110, 110);
    seenMinimap(111, 80, 200, 120);
    // Callbacks compare against this id to prove they run on the polling thread.
    const std::thread::id logic = std::this_thread::get_id();
    constexpr int SEARCHES = 8;
    std::atomic<int> calls{0};
    // Indexed by the i each callback captures by value; a count above 1 shows a repeated callback.
    std::vector<int> perSearch(SEARCHES, 0);
    for (int i = 0; i < SEARCHES; ++i)
        g_map.findPathAsync(CENTRE, Position(150 + i, 100, 7), [&, i](const PathFindResultPtr& result) {
            EXPECT_EQ(std::this_thread::get_id(), logic);
            EXPECT_EQ(result->status, Qln::PathFindResultOk);
            ++perSearch[static_cast<size_t>(i)];
            ++calls;
        });
    // Meanwhile the logic task rewrites tiles the workers read, and grows the block tables.
    for (int round = 0; round < 20; ++round) {
        // Rows 100 to 102 of the corridor the workers walk are rewritten in turn while searches
        // may still be running.
        for (int x = 111; x < 200; ++x)
            g_minimap.updateTile(Position(x, 100 + (round % 3), 7), nullptr);
        // A new, far position each round, 64 squares apart.
        g_minimap.updateTile(Position(1000 + round * 64, 1000, 7), nullptr);
        g_map.addThing(item(PLAIN), Position(95 + round % 10, 95, 7));
    }
    // No callback can have run before this poll, since only polling delivers them.
    g_workerPool.wait();
    g_dispatcher.poll();
    EXPECT_EQ(calls.load(), SEARCHES);
    EXPECT_EQ(perSearch, std::vector<int>(SEARCHES, 1));
}

} // namespace
