// Map::findPath on a 256 x 256 map with walls and water, over live tiles in an aware range that
// covers it (floor 7) and over the same squares as minimap tiles (floor 8, beyond any aware
// floor), 200 fixed start and goal pairs. Beside it: a plain A* that reads the same tiles
// through the same queries with the same costs and estimate but keeps its nodes in
// std::unordered_map and its open list in std::priority_queue (both must find routes of equal
// cost), and, for context only, a flat-array A* over a grid computed beforehand.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/resourcemanager.h"
#include "game/gameconfig.h"
#include "game/item.h"
#include "map/map.h"
#include "map/minimap.h"
#include "map/tile.h"
#include "ratio.h"
#include "thingassets.h"

namespace {

constexpr int SIDE = 256;
constexpr int LEFT = 1000;
constexpr int TOP = 1000;
constexpr uint8_t LIVE_FLOOR = 7;
constexpr uint8_t MINIMAP_FLOOR = 8;
constexpr int PAIRS = 200;
// A smoke run (a checked build's, which passes --benchmark_min_time) searches this many only.
constexpr int SMOKE_PAIRS = 10;
int g_pairCount = PAIRS;
constexpr int LIMIT = 200'000;

enum : uint16_t { GROUND = 100, SLOW_GROUND = 101, WALL = 102, WATER = 103 };

std::optional<BenchThingAssets> g_assets;
std::vector<std::pair<Position, Position>> g_pairs;
// The speeds of the live floor's squares, 0 where findPath may not step.
std::vector<float> g_grid;

void loadThings()
{
    using namespace fixtures;
    const auto code = [](uint8_t attr) { return datCode(attr, 1098); };
    const auto one = [](std::vector<DatAttr> attrs) {
        DatGroup group;
        group.spriteIds = {1};
        DatRecord record;
        record.attrs = std::move(attrs);
        record.groups = {group};
        return record;
    };
    DatFile file;
    file.records[ThingCategoryItem] = {
        one({u16(code(ThingAttrGround), 100)}),
        one({u16(code(ThingAttrGround), 150)}),
        one({flag(code(ThingAttrOnBottom)), flag(code(ThingAttrNotWalkable))}),
        one({u16(code(ThingAttrGround), 100), flag(code(ThingAttrNotWalkable))}),
    };
    g_assets.emplace();
    g_assets->loadThings(file, {std::vector<uint8_t>(32 * 32 * 4, 255)});
}

// Grounds of two speeds, wall lines with gaps and round lakes; the minimap floor copies it.
void buildMap()
{
    g_map.init();
    g_map.setAwareRange({128, 128, 128, 128});
    g_map.setCentralPosition(Position(LEFT + 127, TOP + 127, LIVE_FLOOR));
    std::mt19937 random(7);
    std::uniform_int_distribution<int> percent(0, 99);
    const auto lake = [](int x, int y) {
        const int cx[] = {60, 180, 120, 40, 210};
        const int cy[] = {70, 60, 160, 200, 210};
        for (int i = 0; i < 5; ++i)
            if ((x - cx[i]) * (x - cx[i]) + (y - cy[i]) * (y - cy[i]) < 18 * 18)
                return true;
        return false;
    };
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            const Position pos(LEFT + x, TOP + y, LIVE_FLOOR);
            if (lake(x, y)) {
                g_map.addThing(Item::create(WATER), pos);
            } else {
                g_map.addThing(Item::create(percent(random) < 20 ? SLOW_GROUND : GROUND), pos);
                const bool wallLine = (x % 32 == 16 && y % 24 != 5) || (y % 40 == 20 && x % 28 != 9);
                if (wallLine || percent(random) < 6)
                    g_map.addThing(Item::create(WALL), pos);
            }
            g_minimap.updateTile(Position(pos.x, pos.y, MINIMAP_FLOOR), g_map.getTile(pos));
        }
}

// Fixed pairs of squares that are connected, so that every search ends at its goal.
void pickPairs()
{
    std::vector<int> component(SIDE * SIDE, -1);
    int components = 0;
    for (int i = 0; i < SIDE * SIDE; ++i) {
        if (component[i] >= 0 || g_grid[i] == 0)
            continue;
        std::vector<int> stack{i};
        component[i] = components;
        while (!stack.empty()) {
            const int j = stack.back();
            stack.pop_back();
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy) {
                    const int x = j % SIDE + dx;
                    const int y = j / SIDE + dy;
                    if (x < 0 || y < 0 || x >= SIDE || y >= SIDE || g_grid[y * SIDE + x] == 0 || component[y * SIDE + x] >= 0)
                        continue;
                    component[y * SIDE + x] = components;
                    stack.push_back(y * SIDE + x);
                }
        }
        ++components;
    }
    std::mt19937 random(11);
    std::uniform_int_distribution<int> square(0, SIDE * SIDE - 1);
    while (g_pairs.size() < static_cast<size_t>(g_pairCount)) {
        const int a = square(random);
        const int b = square(random);
        if (a != b && g_grid[a] != 0 && component[a] == component[b])
            g_pairs.emplace_back(Position(LEFT + a % SIDE, TOP + a / SIDE, LIVE_FLOOR),
                                 Position(LEFT + b % SIDE, TOP + b / SIDE, LIVE_FLOOR));
    }
}

Position onFloor(Position pos, uint8_t z)
{
    pos.z = z;
    return pos;
}

// What findPath knows of a square with no flags: its speed, or blocked.
std::optional<float> speedAt(const Position& pos)
{
    if (g_map.isAwareOfPosition(pos)) {
        const TilePtr& tile = g_map.getTile(pos);
        if (!tile || !tile->isWalkable(false) || tile->hasFlag(Tile::NotPathable) || tile->hasFlag(Tile::HasCreature))
            return std::nullopt;
        return static_cast<float>(tile->getGroundSpeed());
    }
    const MinimapTile tile = g_minimap.getTile(pos);
    if (!tile.wasSeen() || tile.hasFlag(MinimapTileNotWalkable) || tile.hasFlag(MinimapTileNotPathable))
        return std::nullopt;
    return static_cast<float>(tile.speed) * 10.f;
}

float estimate(const Position& pos, const Position& goal)
{
    return static_cast<float>(std::sqrt(double(goal.y - pos.y) * (goal.y - pos.y) + double(goal.x - pos.x) * (goal.x - pos.x)));
}

// The plain A*: std::unordered_map of nodes, std::priority_queue of (total, node).
float plainAStar(const Position& start, const Position& goal)
{
    struct Node
    {
        float cost;
        bool closed;
    };
    struct PositionHash
    {
        size_t operator()(const Position& p) const { return std::hash<uint64_t>()((uint64_t(uint32_t(p.x)) << 32) | (uint64_t(uint32_t(p.y)) << 8) | p.z); }
    };
    std::unordered_map<Position, Node, PositionHash> nodes;
    using Entry = std::pair<float, Position>;
    const auto greater = [](const Entry& a, const Entry& b) { return a.first > b.first; };
    std::priority_queue<Entry, std::vector<Entry>, decltype(greater)> open(greater);
    nodes[start] = {0.f, false};
    open.push({estimate(start, goal), start});
    while (!open.empty()) {
        const Position pos = open.top().second;
        open.pop();
        Node& node = nodes[pos];
        if (node.closed)
            continue;
        node.closed = true;
        if (pos == goal)
            return node.cost;
        const float cost = node.cost;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx == 0 && dy == 0)
                    continue;
                const Position next(pos.x + dx, pos.y + dy, pos.z);
                const std::optional<float> speed = speedAt(next);
                if (!speed)
                    continue;
                const float newCost = static_cast<float>(cost + *speed * (dx != 0 && dy != 0 ? 3.0 : 1.0) / 100.0);
                auto [it, inserted] = nodes.try_emplace(next, Node{newCost, false});
                if (!inserted) {
                    if (it->second.closed || it->second.cost <= newCost)
                        continue;
                    it->second.cost = newCost;
                }
                open.push({newCost + estimate(next, goal), next});
            }
    }
    return -1.f;
}

// For context: A* over a grid of speeds taken beforehand (0 blocked), flat arrays only.
float gridAStar(const Position& start, const Position& goal)
{
    const int n = SIDE * SIDE;
    static std::vector<float> cost;
    static std::vector<uint8_t> closed;
    cost.assign(n, 1e30f);
    closed.assign(n, 0);
    const auto index = [](int x, int y) { return (y - TOP) * SIDE + (x - LEFT); };
    using Entry = std::pair<float, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    cost[index(start.x, start.y)] = 0;
    open.push({estimate(start, goal), index(start.x, start.y)});
    const int target = index(goal.x, goal.y);
    while (!open.empty()) {
        const int i = open.top().second;
        open.pop();
        if (closed[i])
            continue;
        closed[i] = 1;
        if (i == target)
            return cost[i];
        const int x = LEFT + i % SIDE;
        const int y = TOP + i / SIDE;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                if ((dx == 0 && dy == 0) || x + dx < LEFT || x + dx >= LEFT + SIDE || y + dy < TOP || y + dy >= TOP + SIDE)
                    continue;
                const int j = index(x + dx, y + dy);
                if (g_grid[j] == 0)
                    continue;
                const float c = static_cast<float>(cost[i] + g_grid[j] * (dx != 0 && dy != 0 ? 3.0 : 1.0) / 100.0);
                if (c < cost[j]) {
                    cost[j] = c;
                    open.push({c + estimate(Position(x + dx, y + dy, goal.z), goal), j});
                }
            }
    }
    return -1.f;
}

// The cost of findPath's route, step by step as it sums.
float routeCost(Position pos, const std::vector<Qln::Direction>& dirs)
{
    float cost = 0;
    for (const Qln::Direction dir : dirs) {
        pos = translatedToDirection(pos, dir);
        cost = static_cast<float>(cost + *speedAt(pos) * (dir >= Qln::NorthEast ? 3.0 : 1.0) / 100.0);
    }
    return cost;
}

void checkEqualCosts()
{
    for (const uint8_t z : {LIVE_FLOOR, MINIMAP_FLOOR}) {
        int found = 0;
        for (const auto& [start, goal] : g_pairs) {
            const auto [dirs, code] = g_map.findPath(onFloor(start, z), onFloor(goal, z), LIMIT, 0);
            const float plain = plainAStar(onFloor(start, z), onFloor(goal, z));
            const float cost = code == Qln::PathFindResultOk ? routeCost(onFloor(start, z), dirs) : -1.f;
            if (std::fabs(plain - cost) > 1e-3f * std::max(1.f, plain)) {
                std::fprintf(stderr, "routes differ from %s to %s: findPath %.4f (code %d), plain A* %.4f\n",
                             start.toString().c_str(), goal.toString().c_str(), cost, int(code), plain);
                std::exit(1);
            }
            found += code == Qln::PathFindResultOk;
        }
        std::printf("floor %d (%s): %d of %d pairs have a route, of equal cost in both searches\n", z,
                    z == LIVE_FLOOR ? "live tiles" : "minimap tiles", found, g_pairCount);
    }
}

void takeGrid()
{
    g_grid.assign(SIDE * SIDE, 0.f);
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x)
            g_grid[y * SIDE + x] = speedAt(Position(LEFT + x, TOP + y, LIVE_FLOOR)).value_or(0.f);
}

template<typename Search>
void runPairs(benchmark::State& state, uint8_t z, Search search)
{
    for (auto _ : state)
        for (const auto& [start, goal] : g_pairs)
            search(onFloor(start, z), onFloor(goal, z));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * g_pairCount);
}

void BM_FindPathLive(benchmark::State& state)
{
    runPairs(state, LIVE_FLOOR, [](const Position& a, const Position& b) { benchmark::DoNotOptimize(g_map.findPath(a, b, LIMIT, 0)); });
}
void BM_PlainAStarLive(benchmark::State& state)
{
    runPairs(state, LIVE_FLOOR, [](const Position& a, const Position& b) { benchmark::DoNotOptimize(plainAStar(a, b)); });
}
void BM_FindPathMinimap(benchmark::State& state)
{
    runPairs(state, MINIMAP_FLOOR, [](const Position& a, const Position& b) { benchmark::DoNotOptimize(g_map.findPath(a, b, LIMIT, 0)); });
}
void BM_PlainAStarMinimap(benchmark::State& state)
{
    runPairs(state, MINIMAP_FLOOR, [](const Position& a, const Position& b) { benchmark::DoNotOptimize(plainAStar(a, b)); });
}
void BM_GridAStar(benchmark::State& state)
{
    runPairs(state, LIVE_FLOOR, [](const Position& a, const Position& b) { benchmark::DoNotOptimize(gridAStar(a, b)); });
}
BENCHMARK(BM_FindPathLive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAStarLive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPathMinimap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAStarMinimap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridAStar)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    for (int i = 1; i < argc; ++i)
        smoke = smoke || std::string(argv[i]).rfind("--benchmark_min_time", 0) == 0;
    if (smoke)
        g_pairCount = SMOKE_PAIRS;
    initializeInterleaved(argc, argv, smoke ? 1 : 3);
    g_resources.init(argv[0]);
    loadThings();
    buildMap();
    takeGrid();
    pickPairs();
    checkEqualCosts();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto line = [&](const char* what, const char* mine, const char* plain) {
        const double a = reporter.millis[mine];
        const double b = reporter.millis[plain];
        if (a > 0 && b > 0)
            std::printf("%s: findPath %.2f ms, plain A* %.2f ms for %d routes (medians), findPath/plain %.2fx (goal >= 1.5x)\n",
                        what, a, b, g_pairCount, b / a);
        const double cpuA = reporter.cpuMillis[mine];
        const double cpuB = reporter.cpuMillis[plain];
        if (cpuA > 0 && cpuB > 0)
            std::printf("  processor time: findPath %.2f ms, plain A* %.2f ms, %.2fx\n", cpuA, cpuB, cpuB / cpuA);
    };
    std::printf("\n");
    line("live tiles", "BM_FindPathLive", "BM_PlainAStarLive");
    line("minimap tiles", "BM_FindPathMinimap", "BM_PlainAStarMinimap");
    if (const double grid = reporter.millis["BM_GridAStar"]; grid > 0)
        std::printf("context: a flat-array A* over a grid taken beforehand %.2f ms (no goal)\n", grid);
    benchmark::Shutdown();
    g_map.clean();
    g_minimap.clean();
    g_things.terminate();
    g_assets.reset();
    g_resources.terminate();
    return 0;
}
