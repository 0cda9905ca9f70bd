// Map::findPath on a 256 x 256 map with walls and water, over live tiles in an aware range that
// covers it (floor 7) and over the same squares as minimap tiles (floor 8, beyond any aware
// floor), 200 fixed start and goal pairs. The reference is A* as one writes it with standard
// tools, knowing nothing of the project: the speeds of the squares copied from the map into a
// plain array beforehand (not timed), costs, parents and closed marks in flat arrays, a binary
// heap (std::priority_queue), the same step costs and estimate; it returns the route's
// directions as findPath does. Both must find routes of equal cost; the two run in turn,
// search set by search set, and the figures are medians of five such repetitions.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <queue>
#include <random>
#include <string>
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

enum : uint16_t
{
    GROUND = 100,
    SLOW_GROUND = 101,
    WALL = 102,
    WATER = 103
};

std::optional<BenchThingAssets> g_assets;
std::vector<std::pair<Position, Position>> g_pairs;
// The speeds of each floor's squares, 0 where findPath may not step: the reference's array.
std::vector<float> g_grid;
std::vector<float> g_minimapGrid;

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
                    if (x < 0 || y < 0 || x >= SIDE || y >= SIDE || g_grid[y * SIDE + x] == 0 ||
                        component[y * SIDE + x] >= 0)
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

// The reference: A* over a plain array of speeds, by square index (y * SIDE + x).
class ArrayAStar
{
public:
    // The cost of the cheapest route, or -1 for none; its directions in `route`.
    float search(const std::vector<float>& grid, int start, int goal, std::vector<Qln::Direction>& route)
    {
        const int n = SIDE * SIDE;
        m_cost.assign(n, INFINITY);
        m_parent.assign(n, -1);
        m_closed.assign(n, 0);
        route.clear();
        const int gx = goal % SIDE;
        const int gy = goal / SIDE;
        const auto estimate = [gx, gy](int x, int y) {
            return std::sqrt(double(gy - y) * (gy - y) + double(gx - x) * (gx - x));
        };
        using Entry = std::pair<float, int>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
        m_cost[start] = 0;
        open.push({static_cast<float>(estimate(start % SIDE, start / SIDE)), start});
        while (!open.empty()) {
            const int i = open.top().second;
            open.pop();
            if (m_closed[i])
                continue;
            m_closed[i] = 1;
            if (i == goal)
                break;
            const int x = i % SIDE;
            const int y = i / SIDE;
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= SIDE || ny >= SIDE)
                        continue;
                    const int j = ny * SIDE + nx;
                    if (grid[j] == 0 || m_closed[j])
                        continue;
                    const float c = static_cast<float>(m_cost[i] + grid[j] * (dx != 0 && dy != 0 ? 3.0 : 1.0) / 100.0);
                    if (c < m_cost[j]) {
                        m_cost[j] = c;
                        m_parent[j] = i;
                        open.push({static_cast<float>(c + estimate(nx, ny)), j});
                    }
                }
        }
        if (!m_closed[goal])
            return -1.f;
        for (int i = goal; i != start; i = m_parent[i]) {
            const int p = m_parent[i];
            route.push_back(getDirectionFromPos(Position(p % SIDE, p / SIDE, 0), Position(i % SIDE, i / SIDE, 0)));
        }
        std::reverse(route.begin(), route.end());
        return m_cost[goal];
    }

private:
    std::vector<float> m_cost;
    std::vector<int> m_parent;
    std::vector<uint8_t> m_closed;
};

int indexOf(const Position& pos) { return (pos.y - TOP) * SIDE + (pos.x - LEFT); }

// The cost of a route over the reference's array, step by step as findPath sums it.
float routeCost(const std::vector<float>& grid, Position pos, const std::vector<Qln::Direction>& dirs)
{
    float cost = 0;
    for (const Qln::Direction dir : dirs) {
        pos = translatedToDirection(pos, dir);
        cost = static_cast<float>(cost + grid[indexOf(pos)] * (dir >= Qln::NorthEast ? 3.0 : 1.0) / 100.0);
    }
    return cost;
}

const std::vector<float>& gridOf(uint8_t z) { return z == LIVE_FLOOR ? g_grid : g_minimapGrid; }

// Both searches find routes of equal cost; a checksum of findPath's directions shows whether
// a change of findPath changed a route.
void checkEqualCosts()
{
    ArrayAStar reference;
    std::vector<Qln::Direction> route;
    for (const uint8_t z : {LIVE_FLOOR, MINIMAP_FLOOR}) {
        int found = 0;
        uint64_t checksum = 1469598103934665603u;
        for (const auto& [start, goal] : g_pairs) {
            const auto [dirs, code] = g_map.findPath(onFloor(start, z), onFloor(goal, z), LIMIT, 0);
            const float expected = reference.search(gridOf(z), indexOf(start), indexOf(goal), route);
            const float cost = code == Qln::PathFindResultOk ? routeCost(gridOf(z), start, dirs) : -1.f;
            if (std::fabs(expected - cost) > 1e-3f * std::max(1.f, expected)) {
                std::fprintf(stderr, "routes differ from %s to %s: findPath %.4f (code %d), reference %.4f\n",
                             start.toString().c_str(), goal.toString().c_str(), cost, int(code), expected);
                std::exit(1);
            }
            for (const Qln::Direction dir : dirs)
                checksum = (checksum ^ dir) * 1099511628211u;
            checksum = (checksum ^ 0xff) * 1099511628211u;
            found += code == Qln::PathFindResultOk;
        }
        std::printf(
            "floor %d (%s): %d of %d pairs have a route, of equal cost in both searches; routes checksum %016llx\n", z,
            z == LIVE_FLOOR ? "live tiles" : "minimap tiles", found, g_pairCount,
            static_cast<unsigned long long>(checksum));
    }
}

// The reference's arrays, read through the project's queries before anything is timed.
void takeGrids()
{
    g_grid.assign(SIDE * SIDE, 0.f);
    g_minimapGrid.assign(SIDE * SIDE, 0.f);
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            g_grid[y * SIDE + x] = speedAt(Position(LEFT + x, TOP + y, LIVE_FLOOR)).value_or(0.f);
            g_minimapGrid[y * SIDE + x] = speedAt(Position(LEFT + x, TOP + y, MINIMAP_FLOOR)).value_or(0.f);
        }
}

// findPath and the reference in turn, each over every pair.
void runInTurnOn(benchmark::State& state, uint8_t z)
{
    ArrayAStar reference;
    std::vector<Qln::Direction> route;
    const std::vector<float>& grid = gridOf(z);
    runInTurn(
        state,
        [&] {
            for (const auto& [start, goal] : g_pairs)
                benchmark::DoNotOptimize(g_map.findPath(onFloor(start, z), onFloor(goal, z), LIMIT, 0));
            return g_pairCount;
        },
        [&] {
            for (const auto& [start, goal] : g_pairs) {
                benchmark::DoNotOptimize(reference.search(grid, indexOf(start), indexOf(goal), route));
                benchmark::DoNotOptimize(route.data());
            }
            return g_pairCount;
        });
}

void BM_Live(benchmark::State& state) { runInTurnOn(state, LIVE_FLOOR); }
void BM_Minimap(benchmark::State& state) { runInTurnOn(state, MINIMAP_FLOOR); }
BENCHMARK(BM_Live)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Minimap)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    for (int i = 1; i < argc; ++i)
        smoke = smoke || std::string(argv[i]).rfind("--benchmark_min_time", 0) == 0;
    if (smoke)
        g_pairCount = SMOKE_PAIRS;
    initializeInterleaved(argc, argv, smoke ? 1 : 5);
    g_resources.init(argv[0]);
    loadThings();
    buildMap();
    takeGrids();
    pickPairs();
    checkEqualCosts();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nreference: A* over a plain array of the squares' speeds taken beforehand, std::priority_queue\n");
    const auto line = [&](const char* what, const char* name, bool goal) {
        const auto it = reporter.counters.find(name);
        if (it == reporter.counters.end() || it->second["ratio"] <= 0)
            return;
        auto& c = it->second;
        // Processor times of the benchmark thread, medians; the ratio is the median of the
        // pairs' ratios turned round: reference time over ours, above 1 is faster.
        std::printf("%s: findPath %.2f ms, reference %.2f ms for %d routes, reference/findPath %.2fx%s\n", what,
                    c["ours_ns"] * g_pairCount / 1e6, c["reference_ns"] * g_pairCount / 1e6, g_pairCount,
                    1.0 / c["ratio"], goal ? " (goal >= 1.5x)" : " (no goal)");
    };
    line("live tiles", "BM_Live", true);
    line("minimap tiles", "BM_Minimap", false);
    benchmark::Shutdown();
    g_map.clean();
    g_minimap.clean();
    g_things.terminate();
    g_assets.reset();
    g_resources.terminate();
    return 0;
}
