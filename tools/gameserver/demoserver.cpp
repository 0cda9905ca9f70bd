// quillon-demoserver: the loopback game server playing the island, for the live demo
// (scripts/run.sh) and its screenshot test.
//
//   quillon-demoserver [--frozen] [--world FILE]
//
// It reads the world file (by default data/island/world.wyml) and the island's thing types
// beside it (island.dat), makes a fresh RSA key pair and listens on 127.0.0.1 on a free port.
// Its first line on standard output is "PORT MODULUS": the client is given the port and the
// key's decimal modulus (the exponent is 65537). It logs in any non-empty account with any
// character and password, one session at a time, and serves the island: the map, the
// player's statistics, steps and pings; between sessions it listens again on the same port.
// Unless --frozen, it walks the creatures on a timer, now and then shows a spark, and brings
// the player's health and mana back step by step; frozen or not, its own ping every 10 seconds
// keeps a session open for as long as the client stays. Each login, logout and fault is a line on
// standard output. SIGTERM or SIGINT closes the session and the listener and ends it with
// status 0.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "assets/thingtypemanager.h"
#include "core/resourcemanager.h"
#include "core/stdstreams.h"
#include "game/game.h"
#include "gameserver/demosession.h"
#include "gameserver/serverrsa.h"
#include "gameserver/world.h"

namespace {

constexpr auto TICK = std::chrono::milliseconds(50);
constexpr auto CREATURE_STEP_EVERY = std::chrono::milliseconds(400);
constexpr auto SPARK_EVERY = std::chrono::seconds(3);
constexpr auto REGENERATE_EVERY = std::chrono::seconds(2);

std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop.store(true); }

void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

struct Options
{
    bool frozen = false;
    std::filesystem::path world = gameserver::defaultWorldFile();
};

bool parse(int argc, char* argv[], Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--frozen")
            options.frozen = true;
        else if (arg == "--world" && i + 1 < argc)
            options.world = argv[++i];
        else
            return false;
    }
    return true;
}

// The client version, features and thing types of the world in this process: the message
// builder writes for them.
void useWorld(const gameserver::WorldSetup& setup, const std::filesystem::path& folder, const char* argv0)
{
    g_resources.init(argv0);
    if (!g_resources.addSearchPath(folder.string(), false))
        throw std::runtime_error("cannot read the folder " + folder.string());
    g_game.setClientVersion(setup.clientVersion);
    g_game.setProtocolVersion(setup.protocolVersion);
    for (const int feature : setup.features)
        g_game.enableFeature(static_cast<Qln::GameFeature>(feature));
    g_things.init();
    if (!g_things.loadDat("/island"))
        throw std::runtime_error("cannot load the island's thing types from " + (folder / "island.dat").string());
}

int run(const Options& options, const char* argv0)
{
    const gameserver::WorldSetup setup = gameserver::loadWorldSetup(options.world);
    useWorld(setup, std::filesystem::absolute(options.world).parent_path(), argv0);
    gameserver::World world(setup, gameserver::worldPalette());
    std::mutex worldMutex;
    const gameserver::RsaKeyPair rsa(1024);

    uint16_t port = 0;
    size_t nextCreature = 0;
    while (!g_stop.load()) {
        gameserver::DemoSession session(world, worldMutex, setup, rsa, port);
        if (port == 0) {
            port = session.port();
            say(std::to_string(port) + " " + rsa.modulus());
        }
        bool announced = false;
        auto lastStep = std::chrono::steady_clock::now();
        auto lastSpark = lastStep;
        auto lastRegeneration = lastStep;
        while (!g_stop.load() && !session.ended()) {
            std::this_thread::sleep_for(TICK);
            if (!session.loggedIn())
                continue;
            if (!announced) {
                announced = true;
                say("login: accepted");
            }
            const auto now = std::chrono::steady_clock::now();
            if (options.frozen || world.creatureCount() == 0)
                continue;
            if (now - lastStep >= CREATURE_STEP_EVERY) {
                lastStep = now;
                session.play([&] { return world.moveCreature(nextCreature++ % world.creatureCount()); });
            }
            if (now - lastSpark >= SPARK_EVERY) {
                lastSpark = now;
                session.play([&] { return world.magicEffect(); });
            }
            if (now - lastRegeneration >= REGENERATE_EVERY) {
                lastRegeneration = now;
                session.play([&] { return world.regenerate(); });
            }
        }
        session.server().stop();
        for (const std::string& fault : session.server().errors())
            say("fault: " + fault);
        if (session.server().scriptDone())
            say("logout: the session ended");
        else if (announced)
            say("closed: the session ended without a logout");
    }
    say("stopped");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // The first line on standard output is what the launching script reads: it must not go into
    // the listening socket because the launcher closed the descriptor.
    stdstreams::prepareProcess();
    Options options;
    if (!parse(argc, argv, options)) {
        std::fputs("usage: quillon-demoserver [--frozen] [--world FILE]\n", stderr);
        return 2;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    try {
        return run(options, argc > 0 ? argv[0] : nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillon-demoserver: %s\n", e.what());
        return 1;
    }
}
