// The world generator's long session (at least 20 MB of server message bodies: full map
// descriptions, the player's steps with their edge slices, creature moves, items put down and
// taken away) parsed from memory by the game protocol into the live world model, without
// script handlers, in turn with the reference: memcpy of the same bytes, laid end to end, in
// pieces of 64 KB. Then one full map description alone, for context.
// Goal: the session at 1/300 of the copy's bandwidth or better.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assets/thingtypemanager.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "gameserver/world.h"
#include "map/map.h"
#include "protocol/protocolgame.h"
#include "ratio.h"

namespace {

#ifdef NDEBUG
constexpr size_t SESSION_BYTES = 21 * 1000 * 1000;
#else
// Checked builds only smoke-run the benchmarks: a short session keeps that quick.
constexpr size_t SESSION_BYTES = 1000 * 1000;
#endif
// The dispatchers run between batches of messages, as the client's loop and its map-draw step
// do between reads.
constexpr size_t MESSAGES_PER_POLL = 64;
constexpr double GOAL = 1.0 / 300;

std::vector<std::vector<uint8_t>> g_bodies;
std::vector<uint8_t> g_description;
// The bodies end to end, for the reference.
std::vector<uint8_t> g_bulk;
size_t g_totalBytes = 0;
constexpr size_t PIECE_BYTES = 64 * 1024;

void loadWorld()
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quillon-bench-mapsession";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "island.dat", std::ios::binary | std::ios::trunc) << gameserver::worldThingsDat();
    g_resources.init(nullptr);
    g_resources.addSearchPath(dir.string(), false);
    g_game.setClientVersion(1098);
    g_game.setProtocolVersion(1098);
    g_things.init();
    if (!g_things.loadDat("/island")) {
        std::fprintf(stderr, "the island's thing types do not load\n");
        std::exit(1);
    }
    g_map.init();
    // Parse errors would append to "packet.log" in the current folder.
    std::filesystem::current_path(dir);
}

void generate()
{
    gameserver::WorldSetup setup;
    setup.seed = 5;
    setup.size = 64;
    setup.creatures = 12;
    gameserver::World world(setup, gameserver::worldPalette());
    for (const std::string& body : world.session(SESSION_BYTES)) {
        g_bodies.emplace_back(body.begin(), body.end());
        g_totalBytes += body.size();
        g_bulk.insert(g_bulk.end(), body.begin(), body.end());
    }
    const std::string description = world.mapDescription();
    g_description.assign(description.begin(), description.end());
}

void pollDispatchers()
{
    g_clock.update(); // nothing while frozen
    g_dispatcher.poll();
    g_drawDispatcher.poll();
}

// A fresh session: an empty map, a new local player and protocol.
std::shared_ptr<ProtocolGame> newSession()
{
    g_game.setOnline(false);
    g_map.clean();
    pollDispatchers();
    auto player = std::make_shared<LocalPlayer>();
    player->setId(gameserver::World::PLAYER_ID);
    g_game.setLocalPlayer(player);
    auto protocol = std::make_shared<ProtocolGame>();
    protocol->setLocalPlayer(player);
    g_game.setProtocolGame(protocol);
    return protocol;
}

void BM_Session(benchmark::State& state)
{
    std::shared_ptr<ProtocolGame> protocol;
    std::vector<uint8_t> target(PIECE_BYTES);
    measureInTurn(
        state,
        [&](bool ours) {
            if (ours)
                protocol = newSession();
        },
        [&] {
            size_t count = 0;
            for (const std::vector<uint8_t>& body : g_bodies) {
                protocol->onPlayerPacket(body);
                if (++count % MESSAGES_PER_POLL == 0)
                    pollDispatchers();
            }
            pollDispatchers();
            return g_totalBytes;
        },
        [&] {
            for (size_t pos = 0; pos < g_bulk.size(); pos += PIECE_BYTES) {
                std::memcpy(target.data(), g_bulk.data() + pos, std::min(PIECE_BYTES, g_bulk.size() - pos));
                benchmark::ClobberMemory();
            }
            return g_totalBytes;
        });
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g_bodies.size()));
}
BENCHMARK(BM_Session)->Unit(benchmark::kMillisecond);

// One full description over the map it describes: every square cleaned and read again.
void BM_FullDescription(benchmark::State& state)
{
    const auto protocol = newSession();
    protocol->onPlayerPacket(g_description);
    for (auto _ : state) {
        protocol->onPlayerPacket(g_description);
        pollDispatchers();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_description.size()));
}
BENCHMARK(BM_FullDescription)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    loadWorld();
    generate();
    InTurnReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("%zu messages, %.1f MB, full description %zu bytes\n", g_bodies.size(), double(g_totalBytes) / 1e6,
                g_description.size());
    reporter.print("BM_Session", "session parse", "memcpy of the same bytes in 64 KB pieces",
                   InTurnReporter::Reads::Speed, GOAL, "byte");

    // Pending creature events (disappearances, step ends) hold their creatures: let them run.
    g_game.setProtocolGame(nullptr);
    g_game.setLocalPlayer(nullptr);
    g_map.clean();
    g_clock.freeze(true);
    for (int round = 0; round < 3; ++round) {
        pollDispatchers();
        g_clock.setMicros(g_clock.micros() + 5'000'000);
    }
    pollDispatchers();
    return 0;
}
