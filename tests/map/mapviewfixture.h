#pragma once

#include <string>
#include <vector>

#include "core/logger.h"
#include "core/workerpool.h"
#include "mapfixture.h"

// Map views over the map fixture: the lines logged at error level, and a large filled map to
// compare the single-threaded and the parallel rebuild of the tile cache.
class MapViewTest : public MapTest
{
protected:
    static constexpr int LARGE_WIDTH = 203;
    static constexpr int LARGE_HEIGHT = 151;

    void TearDown() override
    {
        g_map.setLight(Light{0, 215});
        MapTest::TearDown();
    }

    // The logged lines of the level since the history was last cleared, without the prefix; the
    // test looks through them all, so they count as declared.
    static std::vector<std::string> logged(Fw::LogLevel level)
    {
        LogExpectation::acknowledge(level, "");
        std::vector<std::string> lines;
        for (const LogMessage& message : g_logger.history()) {
            if (message.level != level)
                continue;
            const size_t colon = message.message.find(": ");
            lines.push_back(colon == std::string::npos ? message.message : message.message.substr(colon + 2));
        }
        return lines;
    }
    static std::vector<std::string> errors() { return logged(Fw::LogError); }

    // Weather asked for without its textures, which no test folder holds: each request logs the
    // failed lookups.
    static void allowMissingWeatherTextures()
    {
        allowLog(Fw::LogError, "Unable to load texture '/data/images/weather/");
        allowLog(Fw::LogError, "Unable to load texture 'data/images/weather/");
        allowLog(Fw::LogError, "[C++ Weather] FAIL: Main texture not found at: /data/images/weather/");
        allowLog(Fw::LogError, "[Weather] Splash Texture Loaded: NO (");
    }

    // Grounds on every square a 203 x 151 view around `camera` draws, full grounds on every
    // fifth square of the floor above (covering some), items on every seventh square two floors
    // up, and lying corpses whose neighbours give up their creatures.
    void fillLargeMap(const Position& camera)
    {
        const int halfWidth = (LARGE_WIDTH + 3) / 2 + 2;
        const int halfHeight = (LARGE_HEIGHT + 3) / 2 + 2;
        for (int y = camera.y - halfHeight; y <= camera.y + halfHeight; ++y)
            for (int x = camera.x - halfWidth; x <= camera.x + halfWidth; ++x) {
                g_map.addThing(item(GROUND), Position(x, y, camera.z));
                const int cell = x * 31 + y * 17;
                if (cell % 5 == 0)
                    g_map.addThing(item(FULL_GROUND), Position(x + 1, y + 1, camera.z - 1));
                if (cell % 7 == 0)
                    g_map.addThing(item(PLAIN), Position(x + 2, y + 2, camera.z - 2));
                if (cell % 97 == 0)
                    g_map.addThing(item(CORPSE), Position(x, y, camera.z));
            }
    }

    // A 203 x 151 view over `camera`, rebuilt on the pool, or single-threaded without one.
    static MapViewPtr largeView(const Position& camera, WorkerPool* pool)
    {
        const auto view = std::make_shared<MapView>();
        view->setLimitVisibleDimension(false);
        view->setVisibleDimension(Size(LARGE_WIDTH, LARGE_HEIGHT));
        if (pool)
            view->setRebuildPool(*pool);
        view->setRebuildOnWorkerPool(pool != nullptr);
        view->setCameraPosition(camera);
        view->prepareFrame();
        return view;
    }

    // Every filed tile's position, floor by floor, light tiles after draw tiles, the filled
    // floors, and then the corpse marks of the draw tiles: those that leave their creatures
    // to a corpse, and each corpse's tile followed by the neighbours it draws for.
    static std::vector<Position> filing(const MapView& view)
    {
        std::vector<Position> filed;
        for (const MapView::FloorCache& floor : view.getFloorCaches()) {
            for (const TilePtr& tile : floor.drawTiles)
                filed.push_back(tile->getPosition());
            filed.emplace_back();
            for (const TilePtr& tile : floor.lightTiles)
                filed.push_back(tile->getPosition());
            filed.emplace_back();
        }
        filed.emplace_back(view.getLowestFilledFloor(), view.getHighestFilledFloor(), 0);
        for (const MapView::FloorCache& floor : view.getFloorCaches())
            for (const TilePtr& tile : floor.drawTiles) {
                if (!tile->drawsOwnCreatures())
                    filed.push_back(tile->getPosition());
                const std::vector<TilePtr>* neighbours = tile->getCorpseNeighbours();
                if (!neighbours || neighbours->empty())
                    continue;
                filed.emplace_back(0, 0, 0);
                filed.push_back(tile->getPosition());
                for (const TilePtr& neighbour : *neighbours)
                    filed.push_back(neighbour->getPosition());
                filed.emplace_back(0, 0, 0);
            }
        return filed;
    }

    static std::vector<Position> rebuild(const Position& camera, WorkerPool* pool)
    {
        return filing(*largeView(camera, pool));
    }
};
