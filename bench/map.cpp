// Tile lookups: the map's blocks of 32 x 32 slots per floor beside one Abseil hash map keyed
// by position holding the same tiles, at random positions of a filled 256 x 256 area on three
// floors.
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include "core/resourcemanager.h"
#include "game/gameconfig.h"
#include "map/map.h"
#include "map/tile.h"
#include "ratio.h"

namespace {

constexpr int SIDE = 256;
constexpr int LEFT = 1000;
constexpr int TOP = 2000;
constexpr uint8_t FLOORS[] = {6, 7, 8};
// Many more positions than any cache holds the tiles of: each lookup goes to a fresh square.
constexpr size_t LOOKUPS = size_t(1) << 20;

uint64_t keyOf(const Position& pos)
{
    return static_cast<uint64_t>(static_cast<uint32_t>(pos.x)) |
           static_cast<uint64_t>(static_cast<uint32_t>(pos.y)) << 16 | static_cast<uint64_t>(pos.z) << 32;
}

absl::flat_hash_map<uint64_t, TilePtr> g_byPosition;
std::vector<Position> g_positions;

const TilePtr s_noTile;

// Answers as the map does: a reference to the stored tile, or an empty one.
const TilePtr& hashedTile(const Position& pos)
{
    const auto it = g_byPosition.find(keyOf(pos));
    return it == g_byPosition.end() ? s_noTile : it->second;
}

void setUp()
{
    g_map.init();
    for (const uint8_t z : FLOORS)
        for (int y = TOP; y < TOP + SIDE; ++y)
            for (int x = LEFT; x < LEFT + SIDE; ++x) {
                const Position pos(x, y, z);
                g_byPosition.emplace(keyOf(pos), g_map.createTile(pos));
            }
    std::mt19937 random(41);
    std::uniform_int_distribution<int> offset(0, SIDE - 1);
    std::uniform_int_distribution<size_t> floor(0, std::size(FLOORS) - 1);
    for (size_t i = 0; i < LOOKUPS; ++i)
        g_positions.emplace_back(LEFT + offset(random), TOP + offset(random), FLOORS[floor(random)]);
}

void BM_MapGetTile(benchmark::State& state)
{
    for (auto _ : state)
        for (const Position& pos : g_positions)
            benchmark::DoNotOptimize(g_map.getTile(pos).get());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * LOOKUPS));
}
BENCHMARK(BM_MapGetTile)->Unit(benchmark::kMillisecond);

void BM_HashMapByPosition(benchmark::State& state)
{
    for (auto _ : state)
        for (const Position& pos : g_positions)
            benchmark::DoNotOptimize(hashedTile(pos).get());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * LOOKUPS));
}
BENCHMARK(BM_HashMapByPosition)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    initializeInterleaved(argc, argv, 9);
    g_resources.init(argv[0]);
    setUp();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double blocks = reporter.millis["BM_MapGetTile"];
    const double hashed = reporter.millis["BM_HashMapByPosition"];
    if (blocks > 0 && hashed > 0)
        std::printf("\n%zu lookups in %d x %d tiles on %zu floors: %.2f ms through the blocks, %.2f ms through a hash "
                    "map by position (medians), blocks/hash map %.2fx (goal >= 1.5x)\n",
                    LOOKUPS, SIDE, SIDE, std::size(FLOORS), blocks, hashed, hashed / blocks);
    benchmark::Shutdown();
    g_byPosition.clear();
    g_map.clean();
    g_resources.terminate();
    return 0;
}
