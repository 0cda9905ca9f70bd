#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "mapviewfixture.h"

// The parallel rebuild of a large view: worker tasks and the test thread share it; the
// result, with the corpse marks, is the single-threaded one.
class MapViewThreadedTest : public MapViewTest
{ };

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

// A view kept from one parallel rebuild to the next puts its tiles into the slots of the last
// one: after camera moves, floor changes and map changes it still files what a new
// single-threaded view files, and lets go of the tiles the map released.
TEST_F(MapViewThreadedTest, AKeptViewFollowsTheCameraAndTheMap)
{
    const Position camera(300, 300, 7);
    fillLargeMap(camera);
    g_map.setLight(Light{100, 215});
    WorkerPool four(4);
    const MapViewPtr view = largeView(camera, &four);

    // A corpse's tile near the camera, and a plain tile beside the camera.
    Position corpse;
    for (int x = camera.x; !corpse.isValid(); ++x)
        if ((x * 31 + camera.y * 17) % 97 == 0)
            corpse = Position(x, camera.y, camera.z);
    const Position cleaned(camera.x - 3, camera.y + 2, camera.z);
    ASSERT_TRUE(g_map.getTile(corpse)->hasFlag(Tile::HasLyingCorpse));
    ASSERT_FALSE(g_map.getTile(cleaned)->hasFlag(Tile::HasLyingCorpse));
    std::weak_ptr<Tile> released = g_map.getTile(cleaned);

    struct Step
    {
        const char* name;
        Position camera;
        std::function<void()> change;
    };
    const auto corpseThing = [&corpse] {
        for (const ThingPtr& thing : g_map.getTile(corpse)->getThings())
            if (thing->isLyingCorpse())
                return thing;
        return ThingPtr();
    };
    const Step steps[] = {
        {"unchanged", camera, nullptr},
        {"a step east", Position(camera.x + 1, camera.y, camera.z), nullptr},
        {"a tile cleaned off the map", Position(camera.x + 1, camera.y, camera.z), [&] { g_map.cleanTile(cleaned); }},
        {"a corpse taken away", Position(camera.x + 1, camera.y, camera.z),
         [&] { ASSERT_TRUE(g_map.removeThing(corpseThing())); }},
        {"a jump", Position(camera.x - 4, camera.y + 3, camera.z), nullptr},
        {"a floor up", Position(camera.x - 4, camera.y + 3, camera.z - 1), nullptr},
        {"back down", camera, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.change) {
            step.change();
            // As the map asks of the views it knows.
            view->requestCoveringCacheReset();
        }
        view->setCameraPosition(step.camera);
        view->requestVisibleTilesRefresh();
        view->prepareFrame();
        const std::vector<Position> kept = filing(*view);
        EXPECT_EQ(kept, rebuild(step.camera, nullptr));
    }
    EXPECT_TRUE(released.expired()) << "the view let go of the cleaned tile";
    g_map.setLight(Light{255, 215});
}
