// A long demo session in simulated time: the island's creatures step every 400 ms, a spark
// every 3 s, the player's health and mana come back every 2 s, a hit now and then, and the
// weather turns every 20 s, as the demo server and the demo module play them; a map view
// prepares its frames and the creature-information and text passes at 20 frames a second,
// all on the settable clock, and each frame hands the statistics the main pass's timings as a
// software renderer takes them (a few milliseconds: slow samples). Prints the heap in use each
// simulated minute, and the last minute's figure beside the middle minute's: a session that
// holds its memory levels off (the statistics keep at most their newest slow samples, which
// takes some minutes to fill) and stays near 1.0x after.
// Goal: the last minute within 1.02x of the middle one.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assets/thingtypemanager.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "core/stats.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "gameserver/world.h"
#include "graphics/drawpoolmanager.h"
#include "map/map.h"
#include "map/mapview.h"
#include "protocol/protocolgame.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator keeps its own books (its header is not always installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

#ifdef NDEBUG
constexpr int MINUTES = 30;
#else
// Checked builds only smoke-run the benchmarks: long enough to level off.
constexpr int MINUTES = 12;
#endif
constexpr int64_t FRAME_MS = 50;
constexpr int64_t STEP_MS = 400;
constexpr int64_t SPARK_MS = 3000;
constexpr int64_t REGENERATE_MS = 2000;
constexpr int64_t HIT_MS = 5000;
constexpr int64_t WEATHER_MS = 20000;
// The main pass's drawing and buffer swap on a software renderer, in microseconds.
constexpr int64_t DRAW_MICROS = 4000;
constexpr int64_t SWAP_MICROS = 1500;
constexpr double GOAL = 1.02;

size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

void advance(int64_t millis) { g_clock.setMicros(g_clock.micros() + millis * 1000); }

void pollDispatchers()
{
    g_dispatcher.poll();
    g_drawDispatcher.poll();
}

gameserver::WorldSetup setUp()
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quillon-bench-soak";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "island.dat", std::ios::binary | std::ios::trunc) << gameserver::worldThingsDat();
    g_resources.init(nullptr);
    g_resources.addSearchPath(dir.string(), false);
    gameserver::WorldSetup setup;
    setup.seed = 7;
    setup.size = 48;
    setup.creatures = 6;
    // Positions in creature moves, as the demo's world file asks.
    setup.features = {Qln::FeatureMovePositions};
    g_game.setClientVersion(setup.clientVersion);
    g_game.setProtocolVersion(setup.protocolVersion);
    for (const int feature : setup.features)
        g_game.enableFeature(static_cast<Qln::GameFeature>(feature));
    g_things.init();
    if (!g_things.loadDat("/island")) {
        std::fprintf(stderr, "the island's thing types do not load\n");
        std::exit(1);
    }
    g_map.init();
    g_drawPool.init();
    g_clock.freeze(true);
    g_clock.setMicros(1'000'000'000);
    std::filesystem::current_path(dir);
    return setup;
}

struct Session
{
    explicit Session(const gameserver::WorldSetup& setup) : world(setup, gameserver::worldPalette())
    {
        auto player = std::make_shared<LocalPlayer>();
        player->setId(gameserver::World::PLAYER_ID);
        player->setOsvIndicador(1);
        g_game.setLocalPlayer(player);
        protocol = std::make_shared<ProtocolGame>();
        protocol->setLocalPlayer(player);
        g_game.setProtocolGame(protocol);
        play(world.mapDescription());
        play(world.playerStats());
        view = std::make_shared<MapView>();
        view->updateViewRect(Rect(0, 0, 600, 460));
        view->followCreature(player);
        g_map.addMapView(view);
    }
    ~Session()
    {
        g_map.removeMapView(view);
        g_game.setProtocolGame(nullptr);
        g_game.setLocalPlayer(nullptr);
        g_map.clean();
        for (int round = 0; round < 3; ++round) {
            pollDispatchers();
            advance(5000);
        }
        pollDispatchers();
    }
    void play(const std::string& body)
    {
        if (!body.empty())
            protocol->onPlayerPacket(std::vector<uint8_t>(body.begin(), body.end()));
    }
    // One frame of simulated time: what the server sends in it, the tasks, and the passes.
    void frame()
    {
        const int64_t t = elapsed;
        elapsed += FRAME_MS;
        const auto due = [t](int64_t every) { return t / every != (t + FRAME_MS) / every; };
        if (due(STEP_MS))
            play(world.moveCreature(nextCreature++ % world.creatureCount()));
        if (due(SPARK_MS))
            play(world.magicEffect());
        if (due(REGENERATE_MS))
            play(world.regenerate());
        if (due(HIT_MS))
            play(world.hitCreature(nextCreature % world.creatureCount()));
        if (due(WEATHER_MS)) {
            raining = !raining;
            view->setWeather(raining ? "rain" : "clear", raining ? 0.6f : 0.f);
            view->setMist(raining ? 0.5f : 0.f);
        }
        advance(FRAME_MS);
        pollDispatchers();
        view->prepareFrame();
        g_drawPool.preDraw(DrawPoolType::MAP, [this] { view->draw(); });
        g_drawPool.preDraw(DrawPoolType::CREATURE_INFORMATION, [this] { view->drawCreatureInformation(); });
        g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, [this] { view->drawTexts(Rect(0, 0, 600, 460)); });
        g_drawPool.releaseSpareBuffers();
        g_stats.addTiming(2, "DrawPool", DRAW_MICROS);
        g_stats.addTiming(2, "SwapBuffers", SWAP_MICROS);
    }

    gameserver::World world;
    std::shared_ptr<ProtocolGame> protocol;
    MapViewPtr view;
    size_t nextCreature = 0;
    int64_t elapsed = 0;
    bool raining = false;
};

std::vector<size_t> g_minutes;

void BM_Session(benchmark::State& state)
{
    static const gameserver::WorldSetup setup = setUp();
    for (auto _ : state) {
        g_minutes.clear();
        Session session(setup);
        for (int minute = 0; minute < MINUTES; ++minute) {
            for (int64_t ms = 0; ms < 60'000; ms += FRAME_MS)
                session.frame();
            g_minutes.push_back(heapInUse());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * MINUTES * (60'000 / FRAME_MS));
}
BENCHMARK(BM_Session)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_minutes.empty())
        return 0;
    const double first = static_cast<double>(g_minutes.front());
    for (size_t i = 0; i < g_minutes.size(); ++i)
        std::printf("minute %3zu  heap %9.1f KiB  %+8.1f KiB since the first minute\n", i + 1,
                    static_cast<double>(g_minutes[i]) / 1024, (static_cast<double>(g_minutes[i]) - first) / 1024);
    const size_t middle = g_minutes.size() / 2;
    const double atMiddle = static_cast<double>(g_minutes[middle - (middle > 0 ? 1 : 0)]);
    const double last = static_cast<double>(g_minutes.back());
    std::printf("last minute %.1f KiB, minute %zu %.1f KiB: ratio %.3f (goal <= %.2f)\n", last / 1024,
                middle > 0 ? middle : 1, atMiddle / 1024, last / atMiddle, GOAL);
    return 0;
}
