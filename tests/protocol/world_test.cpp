#include <string>
#include <vector>

#include "core/eventdispatcher.h"
#include "core/stdext/exception.h"
#include "game/creature.h"
#include "game/item.h"
#include "gameserver/world.h"
#include "map/tile.h"
#include "protocol/protocoltest.h"

using gameserver::World;
using gameserver::WorldPalette;
using gameserver::WorldSetup;

// The generated island played through the client's parse loop: what the client's map ends up
// holding must be what the world holds.
class WorldGenerator : public ProtocolTest
{
protected:
    static constexpr uint16_t WATER = 101;

    void SetUp() override
    {
        ProtocolTest::SetUp();
        m_setup.seed = 11;
        m_setup.size = 40;
        m_setup.creatures = 8;
        useWorldClient({});
    }

    // The island's thing types under the version and features of the setup.
    void useWorldClient(std::initializer_list<int> features)
    {
        useClient(m_setup.clientVersion, features);
        m_setup.features.assign(features.begin(), features.end());
        writeFile("island.dat", gameserver::worldThingsDat());
        g_things.init();
        ASSERT_TRUE(g_things.loadDat("/island"));
        newProtocol();
    }

    static WorldPalette palette() { return gameserver::worldPalette(); }

    // The items the client holds on the square, bottom up, without the creatures.
    static std::vector<uint16_t> clientItems(const Position& pos)
    {
        std::vector<uint16_t> ids;
        if (const TilePtr& tile = g_map.getTile(pos))
            for (const ThingPtr& thing : tile->getThings())
                if (thing->isItem())
                    ids.push_back(uint16_t(thing->getId()));
        return ids;
    }

    // Every square in the player's view, and every creature in it, as the world has them.
    static void expectClientMatches(const World& world)
    {
        const Position centre = world.playerPosition();
        EXPECT_EQ(g_map.getCentralPosition(), centre);
        for (int x = centre.x - World::LEFT; x <= centre.x + World::RIGHT; ++x)
            for (int y = centre.y - World::TOP; y <= centre.y + World::BOTTOM; ++y)
                ASSERT_EQ(clientItems({x, y, 7}), world.itemsAt({x, y, 7})) << Position(x, y, 7).toString();
        for (size_t i = 0; i < world.creatureCount(); ++i) {
            const Position pos = world.creaturePosition(i);
            if (!g_map.isAwareOfPosition(pos))
                continue;
            const CreaturePtr creature = g_map.getCreatureById(world.creatureId(i));
            ASSERT_TRUE(creature) << i;
            EXPECT_EQ(creature->getPosition(), pos) << i;
            const TilePtr& tile = g_map.getTile(pos);
            ASSERT_TRUE(tile);
            EXPECT_GE(tile->getThingStackPos(creature), 0) << "on its tile";
        }
    }

    static std::string toHex(const std::string& bytes)
    {
        std::string out;
        for (const char b : bytes)
            out += fmt::format("{:02X} ", uint8_t(b));
        return out;
    }

    WorldSetup m_setup;
};

TEST_F(WorldGenerator, OneSeedGivesTheSameBytes)
{
    World first(m_setup, palette());
    World second(m_setup, palette());
    const std::vector<std::string> a = first.session(100'000);
    EXPECT_EQ(a, second.session(100'000));
    size_t total = 0;
    for (const std::string& body : a)
        total += body.size();
    EXPECT_GE(total, 100'000u);

    WorldSetup other = m_setup;
    other.seed = 12;
    EXPECT_NE(World(other, palette()).session(10'000), World(m_setup, palette()).session(10'000));
    EXPECT_NE(World(other, palette()).mapDescription(), World(m_setup, palette()).mapDescription());
}

TEST_F(WorldGenerator, TheDescriptionFillsTheMap)
{
    m_setup.size = 14; // smaller than the view: the shore shows
    World world(m_setup, palette());
    feedWithSentinel(world.mapDescription());
    expectClientMatches(world);
    EXPECT_EQ(m_player->getPosition(), world.playerPosition());
    const TilePtr& tile = g_map.getTile(world.playerPosition());
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->getThings().back(), m_player);
    // An island: water somewhere in view.
    bool water = false;
    for (const TilePtr& t : g_map.getTiles(7))
        water = water || (t->getGround() && t->getGround()->getId() == WATER);
    EXPECT_TRUE(water);
}

TEST_F(WorldGenerator, ASessionPlaysWithoutAFault)
{
    struct Case
    {
        const char* name;
        std::initializer_list<int> features;
    };
    for (const Case& c : {Case{"plain", {}}, Case{"positions, environment word, stack positions", {31, 13, 124}}}) {
        SCOPED_TRACE(c.name);
        useWorldClient(c.features);
        g_map.clean();
        World world(m_setup, palette());
        LogExpectation log;
        size_t bytes = 0;
        for (size_t count = 1; bytes < 300'000; ++count) {
            const std::string body = world.nextMessage();
            bytes += body.size();
            feed(body);
            g_dispatcher.poll();
            if (count % 37 == 0)
                expectClientMatches(world);
            ASSERT_FALSE(HasFailure()) << "message " << count << ": " << toHex(body.substr(0, 16));
        }
        log.check();
        expectClientMatches(world);
        EXPECT_EQ(m_player->getPosition(), world.playerPosition());
    }
}

TEST_F(WorldGenerator, StepsAreAnsweredAndCancelled)
{
    World world(m_setup, palette());
    feed(world.mapDescription());
    record({"onChangeWorldTime"});
    recordObject(m_player, {"onCancelWalk", "onWalk"}, "player.");
    // Northwards until the shore stops the player.
    std::string body;
    for (int step = 0; step < 100; ++step) {
        const Position before = world.playerPosition();
        body = world.walk(Qln::North);
        clearEvents();
        feedWithSentinel(body);
        if (uint8_t(body[0]) == 0xB5) {
            EXPECT_EQ(world.playerPosition(), before);
            EXPECT_EQ(events().front(), "player.onCancelWalk(0)");
            break;
        }
        EXPECT_EQ(world.playerPosition(), Position(before.x, before.y - 1, 7));
        EXPECT_EQ(m_player->getPosition(), world.playerPosition());
        EXPECT_EQ(g_map.getCentralPosition(), world.playerPosition());
        g_dispatcher.poll();
    }
    EXPECT_EQ(uint8_t(body[0]), 0xB5) << "the island ends";
    expectClientMatches(world);
    // A direction that is not a side is no step.
    EXPECT_EQ(uint8_t(world.walk(Qln::NorthEast)[0]), 0xB5);
}

TEST_F(WorldGenerator, SetupFile)
{
    const WorldSetup setup = gameserver::parseWorldSetup("world:\n  client-version: 1281\n  features:\n    - 31\n    - 124\n"
                                                         "  seed: 3\n  size: 20\n  creatures: 2\n");
    EXPECT_EQ(setup.clientVersion, 1281);
    EXPECT_EQ(setup.protocolVersion, 1281);
    EXPECT_EQ(setup.features, (std::vector<int>{31, 124}));
    EXPECT_TRUE(setup.hasFeature(124));
    EXPECT_EQ(setup.seed, 3u);
    EXPECT_EQ(setup.size, 20);
    EXPECT_EQ(setup.creatures, 2);
    EXPECT_THROW(gameserver::parseWorldSetup("island:\n  seed: 3\n"), stdext::exception);

    const WorldSetup shipped = gameserver::loadWorldSetup(gameserver::defaultWorldFile());
    EXPECT_GE(shipped.clientVersion, 740);
    EXPECT_GT(shipped.size, 0);
}
