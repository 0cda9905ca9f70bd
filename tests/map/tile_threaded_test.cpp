#include <thread>
#include <vector>

#include "mapfixture.h"

// The map view's readers ask the covered tests of the same tiles from several threads at once;
// only the tiles' covered caches are written, and never torn.
class TileThreadedTest : public MapTest
{ };

TEST_F(TileThreadedTest, CoveredQueriesFromTwoThreads)
{
    constexpr int SIDE = 12;
    std::vector<TilePtr> tiles;
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            const Position pos(100 + x, 100 + y, 7);
            g_map.addThing(item(GROUND), pos);
            tiles.push_back(g_map.getTile(pos));
            // Every other column is covered by a full ground above it, every third row by a
            // large ground to the south-east of the square above.
            if (x % 2 == 0)
                g_map.addThing(item(FULL_GROUND), Position(pos.x + 1, pos.y + 1, 6));
            else if (y % 3 == 0)
                g_map.addThing(item(LARGE_GROUND), Position(pos.x + 2, pos.y + 2, 6));
        }

    std::vector<std::pair<bool, bool>> expected;
    for (const TilePtr& tile : tiles)
        expected.emplace_back(tile->isCovered(0), tile->isCompletelyCovered(0, true));

    const auto ask = [&tiles](std::vector<std::pair<bool, bool>>& answers) {
        for (int round = 0; round < 50; ++round) {
            answers.clear();
            for (const TilePtr& tile : tiles) {
                const bool completely = tile->isCompletelyCovered(0, round % 7 == 0);
                answers.emplace_back(tile->isCovered(0), completely);
            }
        }
    };
    std::vector<std::pair<bool, bool>> first;
    std::vector<std::pair<bool, bool>> second;
    std::thread other(ask, std::ref(second));
    ask(first);
    other.join();
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
}
