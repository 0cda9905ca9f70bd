// The client against the loopback game server playing the generated island: the login, the
// map filled from the world's description, the player's steps answered by the world, a
// creature's move, and the logout.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "game/animatedtext.h"
#include "game/creature.h"
#include "game/effect.h"
#include "game/missile.h"
#include "gameserver/demosession.h"
#include "gameserver/world.h"
#include "graphics/drawpoolmanager.h"
#include "map/mapview.h"
#include "net/connection.h"
#include "net/netclock.h"
#include "net/outputmessage.h"
#include "protocol/worldclient.h"
#include "sessiontest.h"
#include "support/logexpect.h"

using gameserver::Step;
using gameserver::World;

namespace {

constexpr uint8_t WALK_NORTH = 0x65;
constexpr uint8_t WALK_WEST = 0x68;
constexpr uint8_t OP_CREATURE_MOVE = 0x6D;
constexpr uint8_t OP_CANCEL_WALK = 0xB5;

class IslandSession : public SessionTest
{
protected:
    // The island and the versions and features of the shipped world file, the island's thing
    // types on the client's side, and a server that plays the world: the description after
    // the game start, the answer to each step, and the end of the session after the logout.
    gameserver::ServerOptions islandOptions()
    {
        const gameserver::WorldSetup setup = gameserver::loadWorldSetup(gameserver::defaultWorldFile());
        std::vector<Qln::GameFeature> features;
        for (const int feature : setup.features)
            features.push_back(static_cast<Qln::GameFeature>(feature));
        gameserver::ServerOptions o = options(setup.clientVersion, features);
        writeFile("island.dat", gameserver::worldThingsDat());
        g_things.init();
        EXPECT_TRUE(g_things.loadDat("/island"));
        o.login.contentRevision = g_things.getContentRevision();
        m_world = std::make_unique<World>(setup, gameserver::worldPalette());
        o.script = {Step::send(loginSuccess() + opcode(ServerOpcode::EnterGame)), Step::send(m_world->mapDescription()),
                    Step::await(ClientOpcode::Logout), Step::close()};
        o.onClientMessage = [this](const std::string& body) -> std::vector<std::string> {
            const uint8_t opcode = body.empty() ? 0 : uint8_t(body[0]);
            if (opcode < WALK_NORTH || opcode > WALK_WEST)
                return {};
            const std::lock_guard lock(m_worldMutex);
            m_answers.push_back(m_world->walk(static_cast<Qln::Direction>(opcode - WALK_NORTH)));
            return {m_answers.back()};
        };
        return o;
    }

    // The local player's step as the client takes it: walked ahead at once, then sent. The
    // opcode of the server's answer once the client has read it, -1 when none came.
    int step(Qln::Direction direction)
    {
        const uint32_t received = g_game.getRecivedPacketsCount();
        const size_t answered = answers();
        g_game.getLocalPlayer()->preWalk(direction);
        const auto msg = std::make_shared<OutputMessage>();
        msg->addU8(static_cast<uint8_t>(WALK_NORTH + direction));
        g_game.getProtocolGame()->send(msg);
        if (!pollUntil([&] { return answers() > answered && g_game.getRecivedPacketsCount() > received; }))
            return -1;
        const std::lock_guard lock(m_worldMutex);
        return uint8_t(m_answers.back()[0]);
    }

    // The first message the generator makes within a few tries: some need a square that fits.
    static std::string firstOf(const std::function<std::string()>& make)
    {
        for (int attempt = 0; attempt < 100; ++attempt)
            if (std::string body = make(); !body.empty())
                return body;
        ADD_FAILURE() << "no message";
        return {};
    }

    size_t answers()
    {
        const std::lock_guard lock(m_worldMutex);
        return m_answers.size();
    }

    void expectMapMatches()
    {
        const std::lock_guard lock(m_worldMutex);
        worldclient::expectClientMatches(*m_world);
        EXPECT_EQ(g_game.getLocalPlayer()->getPosition(), m_world->playerPosition());
    }

    std::unique_ptr<World> m_world;
    // The server thread answers steps with the world while the test reads it.
    std::mutex m_worldMutex;
    std::vector<std::string> m_answers;
};

} // namespace

TEST_F(IslandSession, TheClientPlaysTheIsland)
{
    LogExpectation log;
    record({"onGameStart", "onGameEnd", "onMapKnown"});
    start(islandOptions());
    login();
    ASSERT_TRUE(pollUntil([] { return g_game.isOnline(); }));
    ASSERT_TRUE(pollUntil([&] { return g_map.getCentralPosition() == m_world->playerPosition(); }));
    g_dispatcher.poll();
    EXPECT_EQ(events(), (std::vector<std::string>{"onGameStart()", "onMapKnown()"}));
    expectMapMatches();
    EXPECT_TRUE(m_server->errors().empty());

    // Northwards until the shore: each step confirmed with the edge that came into view, then
    // the refusal that takes the player back.
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    recordObject(player, {"onCancelWalk"}, "player.");
    int answer = 0;
    int steps = 0;
    for (; steps < 60; ++steps) {
        const Position before = player->getPosition();
        answer = step(Qln::North);
        ASSERT_NE(answer, -1) << "step " << steps;
        if (answer == OP_CANCEL_WALK) {
            EXPECT_EQ(player->getPosition(), before);
            break;
        }
        ASSERT_EQ(answer, OP_CREATURE_MOVE);
        EXPECT_EQ(player->getPosition(), Position(before.x, before.y - 1, before.z));
        EXPECT_FALSE(player->isPreWalking()) << "the server confirmed the step";
        expectMapMatches();
        ASSERT_FALSE(HasFailure()) << "step " << steps;
    }
    EXPECT_EQ(answer, OP_CANCEL_WALK) << "the island ends";
    EXPECT_GT(steps, 0);
    expectMapMatches();
    EXPECT_EQ(events().back().rfind("player.onCancelWalk(", 0), 0u) << events().back();

    // A creature in view steps: the client's creature walks.
    bool walked = false;
    for (int attempt = 0; attempt < 200 && !walked; ++attempt) {
        std::string body;
        CreaturePtr creature;
        {
            const std::lock_guard lock(m_worldMutex);
            const size_t index = size_t(attempt) % m_world->creatureCount();
            creature = g_map.getCreatureById(m_world->creatureId(index));
            body = m_world->moveCreature(index);
        }
        if (body.empty())
            continue;
        clearEvents();
        const bool move = uint8_t(body[0]) == OP_CREATURE_MOVE;
        if (move) {
            ASSERT_TRUE(creature) << "a creature that moves in view is known";
            recordObject(creature, {"onWalk"}, "creature.");
        }
        const uint32_t received = g_game.getRecivedPacketsCount();
        m_server->send(body);
        ASSERT_TRUE(pollUntil([&] { return g_game.getRecivedPacketsCount() > received; }));
        expectMapMatches();
        if (move) {
            ASSERT_FALSE(events().empty());
            EXPECT_EQ(events().front().rfind("creature.onWalk(", 0), 0u) << events().front();
            walked = true;
        }
    }
    EXPECT_TRUE(walked);

    // What happens in view shows in the client's state: an effect, a missile, the light, a
    // creature's health and its damage floating above it.
    std::vector<std::string> happenings;
    size_t hit = 0;
    {
        const std::lock_guard lock(m_worldMutex);
        happenings.push_back(firstOf([&] { return m_world->magicEffect(); }));
        happenings.push_back(firstOf([&] { return m_world->missile(); }));
        happenings.push_back(m_world->lightCycle());
        for (hit = 0; hit < m_world->creatureCount(); ++hit) {
            happenings.push_back(m_world->hitCreature(hit));
            if (!happenings.back().empty())
                break;
        }
    }
    ASSERT_FALSE(happenings.back().empty()) << "a creature in view";
    const uint32_t received = g_game.getRecivedPacketsCount();
    for (const std::string& body : happenings)
        m_server->send(body);
    ASSERT_TRUE(pollUntil([&] { return g_game.getRecivedPacketsCount() >= received + happenings.size(); }));
    g_drawDispatcher.poll();
    size_t effects = 0;
    for (const TilePtr& tile : g_map.getTiles(7))
        effects += tile->getEffects().size();
    EXPECT_EQ(effects, 1u);
    EXPECT_EQ(g_map.getFloorMissiles(7).size(), 1u);
    {
        const std::lock_guard lock(m_worldMutex);
        EXPECT_EQ(g_map.getLight().intensity, m_world->lightIntensity());
        const CreaturePtr creature = g_map.getCreatureById(m_world->creatureId(hit));
        ASSERT_TRUE(creature);
        EXPECT_EQ(creature->getHealthPercent(), m_world->creatureHealth(hit));
        ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
        EXPECT_EQ(g_map.getAnimatedTexts().front()->getText(), m_world->lastDamage());
        EXPECT_EQ(g_map.getAnimatedTexts().front()->getPosition(), m_world->lastDamagePosition());
    }

    // The logout: the server ends the session, the game ends once.
    clearEvents();
    g_game.safeLogout();
    ASSERT_TRUE(pollUntil([] { return !g_game.getProtocolGame(); }));
    EXPECT_EQ(events(), std::vector<std::string>{"onGameEnd()"});
    EXPECT_TRUE(pollUntil([&] { return m_server->isStopped(); }));
    EXPECT_TRUE(m_server->scriptDone());
    EXPECT_TRUE(m_server->errors().empty());
}

// The island's description again, but naming a floor the map does not have: the client logs a
// parse error for that message and plays on. A view following the player keeps drawing the
// island, and the messages after it are read as ever.
TEST_F(IslandSession, ADescriptionOffTheFloorsIsAParseError)
{
    record({"onChangeWorldTime", "onTeleport"});
    start(islandOptions());
    login();
    ASSERT_TRUE(pollUntil([] { return g_game.isOnline(); }));
    ASSERT_TRUE(pollUntil([&] { return g_map.getCentralPosition() == m_world->playerPosition(); }));
    g_dispatcher.poll();
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    const Position home = player->getPosition();

    g_drawPool.init();
    const auto view = std::make_shared<MapView>();
    view->followCreature(player);
    view->updateViewRect(Rect(0, 0, 480, 352));
    const auto frame = [&view] {
        view->prepareFrame();
        g_drawPool.preDraw(DrawPoolType::MAP, [&view] { view->draw(); });
        g_drawPool.preDraw(DrawPoolType::LIGHT, [&view] { view->drawLights(); });
    };
    const auto tilesFiled = [&view] {
        size_t tiles = 0;
        for (const MapView::FloorCache& floor : view->getFloorCaches())
            tiles += floor.drawTiles.size();
        return tiles;
    };
    frame();
    const size_t filed = tilesFiled();
    ASSERT_GT(filed, 0u);

    std::string description;
    {
        const std::lock_guard lock(m_worldMutex);
        description = m_world->mapDescription();
    }
    ASSERT_EQ(uint8_t(description[0]), 0x64);
    for (const int z : {16, 100, 255}) {
        SCOPED_TRACE(z);
        std::string hostile = description;
        hostile[5] = char(z); // the floor of the position record after the opcode
        clearEvents();
        LogExpectation log;
        log.expect(Fw::LogError, fmt::format("position {},{},{} is not on the map", home.x, home.y, z));
        const uint32_t received = g_game.getRecivedPacketsCount();
        m_server->send(hostile + gameserver::sentinel());
        m_server->send(gameserver::sentinel());
        ASSERT_TRUE(pollUntil([&] { return g_game.getRecivedPacketsCount() >= received + 2; }));
        g_dispatcher.poll();
        frame();
        log.check();
        EXPECT_EQ(events(), std::vector<std::string>{"onChangeWorldTime(23, 59)"}) << "only the message after it";
        EXPECT_TRUE(g_game.isOnline());
        EXPECT_TRUE(g_game.getProtocolGame());
        EXPECT_EQ(player->getPosition(), home);
        EXPECT_EQ(g_map.getCentralPosition(), home);
        EXPECT_EQ(tilesFiled(), filed);
        EXPECT_LT(view->getHighestFilledFloor(), view->getFloorCaches().size());
    }
    g_drawPool.terminate();
    EXPECT_TRUE(m_server->errors().empty());
}

// The same as the first description of a session, which places the player where it says: the
// player is not placed off the floors and a view following it draws nothing beyond its floors.
// The next description, which the server sends once the client has drawn, places it.
TEST_F(IslandSession, AFirstDescriptionOffTheFloorsPlacesNobody)
{
    // Without a graphics context the textures the description brings are refused, and said so.
    expectLog(Fw::LogError, "the maximum size allowed by the graphics card is -1x-1", 4);
    constexpr uint8_t OP_TYPING = 0x38;
    g_drawPool.init();
    for (const int z : {16, 255}) {
        SCOPED_TRACE(z);
        gameserver::ServerOptions o = islandOptions();
        const std::string description = m_world->mapDescription();
        std::string hostile = description;
        hostile[5] = char(z); // the floor of the position record after the opcode
        o.script = {Step::send(loginSuccess() + opcode(ServerOpcode::EnterGame)),
                    Step::send(hostile),
                    Step::await(OP_TYPING),
                    Step::send(description),
                    Step::await(ClientOpcode::Logout),
                    Step::close()};
        const Position home = m_world->playerPosition();
        start(std::move(o));
        login();
        const LocalPlayerPtr player = g_game.getLocalPlayer();
        const auto view = std::make_shared<MapView>();
        view->followCreature(player);
        view->updateViewRect(Rect(0, 0, 480, 352));
        const auto frame = [&view] {
            view->prepareFrame();
            g_drawPool.preDraw(DrawPoolType::MAP, [&view] { view->draw(); });
            g_drawPool.preDraw(DrawPoolType::LIGHT, [&view] { view->drawLights(); });
        };
        {
            LogExpectation log;
            log.expect(Fw::LogError, fmt::format("position {},{},{} is not on the map", home.x, home.y, z));
            ASSERT_TRUE(pollUntil([&] {
                frame();
                return g_game.getRecivedPacketsCount() >= 2;
            }));
            frame();
            log.check();
            EXPECT_TRUE(g_game.isOnline());
            EXPECT_FALSE(player->getPosition().isValid()) << "placed nowhere";
            EXPECT_LT(view->getHighestFilledFloor(), view->getFloorCaches().size());
        }
        player->sendTyping();
        ASSERT_TRUE(pollUntil([&] {
            frame();
            return player->getPosition() == home;
        }));
        EXPECT_EQ(g_map.getCentralPosition(), home);
        view->followCreature(nullptr);
        g_game.forceLogout();
        m_server.reset();
    }
    g_drawPool.terminate();
}

// The demo server's session in a frozen world says nothing of its own: its pings keep the
// client's reads, each limited to 30 seconds on the network clock, from timing out for as long
// as the client stays. The logout still ends it.
TEST_F(IslandSession, ADemoSessionWithNothingHappeningStaysOpen)
{
    islandOptions(); // the island's versions, features and thing types on the client's side
    gameserver::DemoSession session(*m_world, m_worldMutex, gameserver::loadWorldSetup(gameserver::defaultWorldFile()),
                                    *s_rsa, 0);
    record({"onConnectionError", "onGameEnd"});
    g_game.loginWorld("demo", "demo", "Island", "127.0.0.1", session.port(), "demo", "", "", "");
    ASSERT_TRUE(pollUntil([] { return g_game.isOnline(); }));
    ASSERT_TRUE(pollUntil([&] { return g_map.getCentralPosition() == m_world->playerPosition(); }));
    clearEvents();

    struct Thaw
    {
        ~Thaw() { NetClock::freeze(false); }
    } thaw;
    NetClock::freeze(true);
    const std::chrono::seconds every = gameserver::DemoSession::KEEP_ALIVE;
    int answered = 0;
    for (auto waited = every; waited <= 3 * std::chrono::seconds(Connection::TIMEOUT_SECONDS); waited += every) {
        SCOPED_TRACE(waited.count());
        NetClock::advance(every);
        // The ping and its answer, or the client gone.
        pollUntil([&] { return session.server().pingAnswers() > answered || !g_game.getProtocolGame(); });
        ASSERT_TRUE(g_game.getProtocolGame()) << "the session ended: " << ::testing::PrintToString(events());
        answered = session.server().pingAnswers();
    }
    EXPECT_TRUE(g_game.isOnline());
    EXPECT_TRUE(events().empty()) << events().front();

    g_game.safeLogout();
    ASSERT_TRUE(pollUntil([] { return !g_game.getProtocolGame(); }));
    EXPECT_EQ(events(), std::vector<std::string>{"onGameEnd()"});
    EXPECT_TRUE(pollUntil([&] { return session.ended(); }));
    EXPECT_TRUE(session.server().scriptDone());
    EXPECT_TRUE(session.server().errors().empty());
}
