// The map view's visible-tile rebuild over a filled map: the default 15 x 11 view and a
// 203 x 151 view, each single-threaded beside the parallel rebuild on a pool of four worker
// threads, in the same run; and the 203 x 151 view again while its camera steps one square
// to and fro, so that every cached tile changes its place.
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "core/resourcemanager.h"
#include "core/workerpool.h"
#include "game/gameconfig.h"
#include "game/item.h"
#include "map/map.h"
#include "map/mapview.h"
#include "map/tile.h"
#include "ratio.h"

namespace {

const Position CAMERA(1000, 1000, 7);
constexpr int HALF_WIDTH = 106;
constexpr int HALF_HEIGHT = 80;
constexpr unsigned THREADS = 4;

// Every square a 203 x 151 view draws holds a thing (without a type: the rebuild reads only the
// stacks and flags) on the camera floor and on the two floors above, shifted as the view draws
// them, so every floor's cache fills.
void fillMap()
{
    g_map.init();
    for (int z = CAMERA.z - 2; z <= CAMERA.z; ++z) {
        const int shift = CAMERA.z - z;
        for (int y = CAMERA.y - HALF_HEIGHT; y <= CAMERA.y + HALF_HEIGHT; ++y)
            for (int x = CAMERA.x - HALF_WIDTH; x <= CAMERA.x + HALF_WIDTH; ++x)
                g_map.createTile(Position(x + shift, y + shift, static_cast<uint8_t>(z)))->addThing(Item::create(0));
    }
}

std::unique_ptr<WorkerPool> g_four;

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

MapViewPtr makeView(const Size& dimension, bool parallel)
{
    const auto view = std::make_shared<MapView>();
    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(dimension);
    view->setRebuildPool(*g_four);
    view->setRebuildOnWorkerPool(parallel);
    view->setCameraPosition(CAMERA);
    view->prepareFrame();
    return view;
}

void rebuild(benchmark::State& state, const Size& dimension, bool parallel, bool stepping = false)
{
    const MapViewPtr view = makeView(dimension, parallel);
    size_t tiles = 0;
    for (const MapView::FloorCache& floor : view->getFloorCaches())
        tiles += floor.drawTiles.size();
    int steps = 0;
    const double processStart = processSeconds();
    for (auto _ : state) {
        if (stepping)
            view->setCameraPosition(Position(CAMERA.x + (++steps & 1), CAMERA.y, CAMERA.z));
        view->requestVisibleTilesRefresh();
        view->updateVisibleTiles();
        benchmark::DoNotOptimize(view->getFloorCache(CAMERA.z).drawTiles.data());
    }
    // The processor time of every thread of the program, the pool's included: what the
    // rebuild costs the machine, whatever the load.
    state.counters["cpu_ms_all_threads"] =
        benchmark::Counter((processSeconds() - processStart) * 1e3 / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * tiles));
}

void BM_RebuildDefaultSingle(benchmark::State& state) { rebuild(state, Size(15, 11), false); }
void BM_RebuildDefaultParallel(benchmark::State& state) { rebuild(state, Size(15, 11), true); }
void BM_RebuildLargeSingle(benchmark::State& state) { rebuild(state, Size(203, 151), false); }
void BM_RebuildLargeParallel(benchmark::State& state) { rebuild(state, Size(203, 151), true); }
void BM_RebuildSteppingSingle(benchmark::State& state) { rebuild(state, Size(203, 151), false, true); }
void BM_RebuildSteppingParallel(benchmark::State& state) { rebuild(state, Size(203, 151), true, true); }
BENCHMARK(BM_RebuildDefaultSingle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildDefaultParallel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildLargeSingle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildLargeParallel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildSteppingSingle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildSteppingParallel)->Unit(benchmark::kMillisecond);

void printRatio(MedianReporter& reporter, const char* what, const std::string& single, const std::string& parallel,
                const char* unit)
{
    const double a = reporter.millis[single];
    const double b = reporter.millis[parallel];
    if (a > 0 && b > 0)
        std::printf("%s: %.3f %s single-threaded, %.3f %s on %u worker threads (medians), single/parallel %.2fx%s\n",
                    what, a, unit, b, unit, THREADS, a / b,
                    std::string(what) == "visible-tile rebuild, 203 x 151 view" ? " (goal >= 2.5x with four free cores)"
                                                                                : "");
    const double cpuA = reporter.counters[single]["cpu_ms_all_threads"];
    const double cpuB = reporter.counters[parallel]["cpu_ms_all_threads"];
    if (cpuA > 0 && cpuB > 0)
        std::printf("  processor time of all threads per rebuild: %.3f ms single-threaded, %.3f ms parallel\n", cpuA,
                    cpuB);
}

} // namespace

int main(int argc, char** argv)
{
    initializeInterleaved(argc, argv, 9);
    g_resources.init(argv[0]);
    g_four = std::make_unique<WorkerPool>(THREADS);
    fillMap();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    printRatio(reporter, "visible-tile rebuild, 15 x 11 view", "BM_RebuildDefaultSingle", "BM_RebuildDefaultParallel",
               "us");
    printRatio(reporter, "visible-tile rebuild, 203 x 151 view", "BM_RebuildLargeSingle", "BM_RebuildLargeParallel",
               "ms");
    printRatio(reporter, "visible-tile rebuild, 203 x 151 view stepping to and fro", "BM_RebuildSteppingSingle",
               "BM_RebuildSteppingParallel", "ms");
    benchmark::Shutdown();
    g_map.clean();
    g_four.reset();
    g_resources.terminate();
    return 0;
}
