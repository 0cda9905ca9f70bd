#include <gtest/gtest.h>

#include "mapviewfixture.h"

// The parallel rebuild of a large view: worker tasks fill their own caches from the map while
// the test thread waits; the merged result is the single-threaded one.
class MapViewThreadedTest : public MapViewTest
{
};

TEST_F(MapViewThreadedTest, ParallelRebuildKeepsTheSingleThreadedOrder)
{
    const Position camera(300, 300, 7);
    fillLargeMap(camera);
    g_map.setLight(Light{100, 215});
    WorkerPool four(4);
    const std::vector<Position> single = rebuild(camera, nullptr);
    const std::vector<Position> parallel = rebuild(camera, &four);
    g_map.setLight(Light{255, 215});
    ASSERT_GT(single.size(), 206u * 154u);
    EXPECT_EQ(parallel, single);
}
