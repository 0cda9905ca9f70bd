/*
 * Drives a generated island world from the server side through the client's protocol parser and
 * checks that the client's map, creatures, light and local player agree with what the World object
 * holds. The WorldGenerator fixture keeps one WorldSetup with a fixed seed, size and creature
 * count. It writes the island's thing types to a dat file and loads them before creating the
 * protocol, so useWorldClient runs again whenever the version or feature list changes. Each test
 * builds a World from m_setup and the palette, feeds the bodies the World produces, and compares
 * the result through expectClientMatches or through direct getters.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "core/eventdispatcher.h"
#include "core/stdext/exception.h"
#include "game/animatedtext.h"
#include "game/creature.h"
#include "game/effect.h"
#include "game/item.h"
#include "game/missile.h"
#include "gameserver/world.h"
#include "map/tile.h"
#include "protocol/protocoltest.h"
#include "protocol/worldclient.h"

using gameserver::World;
using gameserver::WorldPalette;
using gameserver::WorldSetup;
using worldclient::expectClientMatches;

// The generated island played through the client's parse loop: what the client's map ends up
// holding must be what the world holds.
class WorldGenerator : public ProtocolTest
{
protected:
    // The ground id the tests treat as water when they look for the shore in view.
    static constexpr uint16_t WATER = 101;

    // Every test starts from these defaults. A test that wants another size or version changes
    // m_setup before it constructs its World.
    void SetUp() override
    {
        ProtocolTest::SetUp();
        m_setup.seed = 11;
        m_setup.size = 40;
        m_setup.creatures = 8;
        // Loads the plain feature set, so a World can be built and fed straight away.
        useWorldClient({});
    }

    // The island's thing types under the version and features of the setup.
    void useWorldClient(std::initializer_list<Qln::GameFeature> features)
    {
        // The order of these steps matters. The client version and features come first, and the
        // setup records the same features so the world encodes for them. Only after that is the
        // dat written and loaded, and then a fresh protocol is made.
        useClient(m_setup.clientVersion, features);
        m_setup.features.assign(features.begin(), features.end());
        // The dat is written as island.dat, and loadDat is given the name without the .dat suffix.
        writeFile("island.dat", gameserver::worldThingsDat());
        g_things.init();
        ASSERT_TRUE(g_things.loadDat("/island"));
        newProtocol();
    }

    static WorldPalette palette() { return gameserver::worldPalette(); }

    // Renders each byte as two upper-case hex digits and a space, so the bytes 0x0A 0xFF give "0A
    // FF ". The uint8_t cast keeps bytes above 0x7F from printing as negative values.
    static std::string toHex(const std::string& bytes)
    {
        std::string out;
        for (const char b : bytes)
            out += fmt::format("{:02X} ", uint8_t(b));
        return out;
    }

    // The setup each World in a test is built from. useWorldClient writes its feature list.
    WorldSetup m_setup;
};

TEST_F(WorldGenerator, OneSeedGivesTheSameBytes)
{
    World first(m_setup, palette());
    World second(m_setup, palette());
    // session() returns a list of message bodies. The loop below checks that they add up to at
    // least the requested byte count, and two worlds built from one setup must yield equal lists.
    const std::vector<std::string> a = first.session(100'000);
    EXPECT_EQ(a, second.session(100'000));
    size_t total = 0;
    for (const std::string& body : a)
        total += body.size();
    EXPECT_GE(total, 100'000u);

    // Only the seed changes here, and that alone must change both the message stream and the
    // initial map description.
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
    // After the description alone, the local player stands where the world placed it and is the
    // last thing on its tile.
    EXPECT_EQ(m_player->getPosition(), world.playerPosition());
    const TilePtr& tile = g_map.getTile(world.playerPosition());
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->getThings().back(), m_player);
    // An island: water somewhere in view.
    bool water = false;
    // Only floor 7 is searched, because every square compared in these tests lies on that floor.
    for (const TilePtr& t : g_map.getTiles(7))
        water = water || (t->getGround() && t->getGround()->getId() == WATER);
    EXPECT_TRUE(water);
}

TEST_F(WorldGenerator, ASessionPlaysWithoutAFault)
{
    struct Case
    {
        const char* name;
        std::initializer_list<Qln::GameFeature> features;
    };
    // The same stream is played twice: once with no features, and once with the three features
    // that change how positions, environment and stack positions are encoded.
    for (const Case& c : {Case{"plain", {}}, Case{"positions, environment word, stack positions",
                                                  {Qln::FeatureMovePositions, Qln::FeatureEnvironmentWord,
                                                   Qln::FeatureAddStackPosition}}}) {
        SCOPED_TRACE(c.name);
        // Thing types and the protocol are reloaded for the case's features. The map is cleaned so
        // squares left by the previous case cannot affect the comparison.
        useWorldClient(c.features);
        g_map.clean();
        World world(m_setup, palette());
        LogExpectation log;
        size_t bytes = 0;
        // Messages are fed until 300,000 bytes have gone through. The full view is compared on
        // every 37th message rather than after each one.
        for (size_t count = 1; bytes < 300'000; ++count) {
            const std::string body = world.nextMessage();
            bytes += body.size();
            feed(body);
            // Runs the events the parse scheduled, so they have taken effect before the next body
            // or comparison.
            g_dispatcher.poll();
            if (count % 37 == 0)
                expectClientMatches(world);
            // Stops at the first message after which any failure is recorded, and shows its index
            // and first 16 bytes. substr also copes with bodies shorter than 16 bytes.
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
    // At most 100 steps are taken. The check after the loop fails if no refusal came within that
    // bound.
    for (int step = 0; step < 100; ++step) {
        const Position before = world.playerPosition();
        body = world.walk(Qln::North);
        // Events are cleared before feeding, so events().front() is this step's first event.
        clearEvents();
        feedWithSentinel(body);
        // A body that starts with 0xB5 is the world's refusal. The world keeps the position, and
        // the client must report that its walk was cancelled.
        if (uint8_t(body[0]) == 0xB5) {
            EXPECT_EQ(world.playerPosition(), before);
            EXPECT_EQ(events().front(), "player.onCancelWalk(0)");
            break;
        }
        // Otherwise the player moved one square north, so y drops by 1 on floor 7, and both the
        // client's player and its map centre followed.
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
    const WorldSetup setup =
        gameserver::parseWorldSetup("world:\n  client-version: 1281\n  features:\n    - 31\n    - 124\n"
                                    "  seed: 3\n  size: 20\n  creatures: 2\n");
    EXPECT_EQ(setup.clientVersion, 1281);
    // The text has no protocol version of its own, so protocolVersion takes the client version.
    EXPECT_EQ(setup.protocolVersion, 1281);
    EXPECT_EQ(setup.features, (std::vector<int>{Qln::FeatureMovePositions, Qln::FeatureAddStackPosition}));
    EXPECT_TRUE(setup.hasFeature(Qln::FeatureAddStackPosition));
    EXPECT_EQ(setup.seed, 3u);
    EXPECT_EQ(setup.size, 20);
    EXPECT_EQ(setup.creatures, 2);
    // A document whose root is not world: is rejected with stdext::exception.
    EXPECT_THROW(gameserver::parseWorldSetup("island:\n  seed: 3\n"), stdext::exception);

    // The shipped default file must load, with a client version of at least 740 and a positive
    // size.
    const WorldSetup shipped = gameserver::loadWorldSetup(gameserver::defaultWorldFile());
    EXPECT_GE(shipped.clientVersion, 740);
    EXPECT_GT(shipped.size, 0);
}

// What happens in view reaches the client's state: the effect on its square, the missile on
// its floor, the light's day cycle, a hit creature's health and its damage floating above it.
TEST_F(WorldGenerator, HappeningsReachTheClient)
{
    struct Case
    {
        const char* name;
        uint16_t protocol;
    };
    // The effect list from 1203; the damage in a text message from 900, an animated text before.
    for (const Case& c : {Case{"1098", 1098}, Case{"effect list", 1203}, Case{"animated texts", 860}}) {
        SCOPED_TRACE(c.name);
        useWorldClient({});
        // The protocol version is set apart from the client version to pick how effects and damage
        // are encoded. m_setup gets the same value, so the world encodes the way the client reads.
        g_game.setProtocolVersion(c.protocol);
        m_setup.protocolVersion = c.protocol;
        // Texts other tests left on their way out.
        g_drawDispatcher.poll();
        g_map.clean();
        World world(m_setup, palette());
        feed(world.mapDescription());
        LogExpectation log;

        int effects = 0;
        // Empty bodies from magicEffect are skipped and not fed. Up to 50 tries are allowed to
        // collect three effects.
        for (int i = 0; i < 50 && effects < 3; ++i) {
            const std::string body = world.magicEffect();
            if (body.empty())
                continue;
            feedWithSentinel(body);
            ++effects;
        }
        EXPECT_EQ(effects, 3);
        size_t placed = 0;
        // Counts effects of id 1 on floor 7. All three must be there, so each one landed on a
        // square the client holds.
        for (const TilePtr& tile : g_map.getTiles(7))
            for (const EffectPtr& effect : tile->getEffects())
                placed += effect->getId() == 1 ? 1 : 0;
        EXPECT_EQ(placed, 3u);

        std::string missile;
        while (missile.empty())
            missile = world.missile();
        feedWithSentinel(missile);
        ASSERT_EQ(g_map.getFloorMissiles(7).size(), 1u);
        EXPECT_EQ(g_map.getFloorMissiles(7).front()->getId(), 1u);

        // Down to the night and back up to noon, the map's light following every step.
        std::vector<int> intensities;
        // Thirty light steps must cover both ends of the cycle: the lowest intensity seen must be
        // 40 and the highest 250.
        for (int step = 0; step < 30; ++step) {
            feedWithSentinel(world.lightCycle());
            EXPECT_EQ(g_map.getLight().intensity, world.lightIntensity());
            EXPECT_EQ(g_map.getLight().color, world.lightColor());
            intensities.push_back(world.lightIntensity());
        }
        EXPECT_EQ(*std::min_element(intensities.begin(), intensities.end()), 40);
        EXPECT_EQ(*std::max_element(intensities.begin(), intensities.end()), 250);

        // A creature in view hit: its health, and its damage above it once the texts are drawn.
        size_t hit = world.creatureCount();
        std::string blow;
        for (size_t i = 0; i < world.creatureCount() && blow.empty(); ++i) {
            blow = world.hitCreature(i);
            hit = i;
        }
        ASSERT_FALSE(blow.empty()) << "a creature in view";
        feedWithSentinel(blow);
        const CreaturePtr creature = g_map.getCreatureById(world.creatureId(hit));
        ASSERT_TRUE(creature);
        EXPECT_EQ(creature->getHealthPercent(), world.creatureHealth(hit));
        EXPECT_LT(world.creatureHealth(hit), 100);
        // The damage text appears only after the draw dispatcher runs, which is why the poll comes
        // before the texts are counted.
        g_drawDispatcher.poll();
        ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
        EXPECT_EQ(g_map.getAnimatedTexts().front()->getText(), world.lastDamage());
        EXPECT_EQ(g_map.getAnimatedTexts().front()->getPosition(), world.lastDamagePosition());
        // Removes this case's text, so the next case counts exactly one of its own.
        g_map.cleanTexts();
        log.check();
    }
}

// The player's statistics reach the local player under each layout: wide health, capacity in
// hundredths, the total capacity, wide experience and level, the experience rates, soul and
// stamina, and the newer layout without the magic level and with the mana shield.
TEST_F(WorldGenerator, PlayerStatsReachTheLocalPlayer)
{
    struct Case
    {
        const char* name;
        uint16_t version;
        std::initializer_list<Qln::GameFeature> features;
    };
    for (const Case& c :
         {Case{"760", 760, {}}, Case{"1098", 1098, {}},
          Case{"1098 with the wide fields",
               1098,
               {Qln::FeatureDoubleFreeCapacity, Qln::FeatureDoubleExperience, Qln::FeatureTotalCapacity,
                Qln::FeatureSkillsBase, Qln::FeatureRegenerationTime, Qln::FeatureOfflineTrainingTime,
                Qln::FeatureDoubleHealth, Qln::FeatureStamina, Qln::FeatureExperienceBonus, Qln::FeatureDoubleLevel,
                Qln::FeatureSoul}},
          Case{"a rate as a double", 1090, {Qln::FeatureExperienceBonus}},
          Case{"1281", 1281, {Qln::FeatureTotalCapacity, Qln::FeatureDoubleHealth, Qln::FeatureExperienceBonus}}}) {
        SCOPED_TRACE(c.name);
        // Only statistics are fed in this test, so the protocol is rebuilt for the case's version
        // and features without reloading the island's thing types.
        useClient(c.version, c.features);
        newProtocol();
        m_setup.clientVersion = m_setup.protocolVersion = c.version;
        World world(m_setup, palette());
        LogExpectation log;
        feedWithSentinel(world.playerStats());
        const gameserver::StatsRecord& stats = world.stats();
        EXPECT_EQ(m_player->getHealth(), stats.health);
        EXPECT_EQ(m_player->getMaxHealth(), stats.maxHealth);
        EXPECT_EQ(m_player->getMana(), stats.mana);
        EXPECT_EQ(m_player->getMaxMana(), stats.maxMana);
        EXPECT_EQ(m_player->getFreeCapacity(), stats.freeCapacity);
        // Total capacity is expected only below 1281 with FeatureTotalCapacity on. In every other
        // case the player keeps 0.
        const bool totalCapacity = c.version < 1281 && g_game.getFeature(Qln::FeatureTotalCapacity);
        EXPECT_EQ(m_player->getTotalCapacity(), totalCapacity ? stats.totalCapacity : 0u);
        EXPECT_EQ(m_player->getExperience(), stats.experience);
        EXPECT_EQ(m_player->getLevel(), stats.level);
        EXPECT_EQ(m_player->getLevelPercent(), stats.levelPercent);
        // The 1281 layout has no magic level, so it is compared only below that version.
        if (c.version < 1281) {
            EXPECT_EQ(m_player->getMagicLevel(), stats.magicLevel);
        }
        log.check();
    }
}

// The player starts hurt; health and mana come back step by step until both are full, the
// player's health percentage on the map following, and then nothing more is sent.
TEST_F(WorldGenerator, ThePlayerRegenerates)
{
    World world(m_setup, palette());
    feed(world.mapDescription());
    LogExpectation log;
    // The statistics give the player its starting, hurt values. The player creature itself was
    // placed by the description.
    feedWithSentinel(world.playerStats());
    const CreaturePtr player = g_map.getCreatureById(World::PLAYER_ID);
    ASSERT_TRUE(player);
    EXPECT_LT(world.playerHealthPercent(), 100);
    EXPECT_EQ(player->getHealthPercent(), world.playerHealthPercent());
    int steps = 0;
    // Each body raises health and mana toward their maximum. An empty body means there is nothing
    // left to send, and 100 steps bound the loop.
    for (std::string body = world.regenerate(); !body.empty() && steps < 100; body = world.regenerate(), ++steps) {
        feedWithSentinel(body);
        EXPECT_EQ(m_player->getHealth(), world.stats().health);
        EXPECT_EQ(m_player->getMana(), world.stats().mana);
        EXPECT_EQ(player->getHealthPercent(), world.playerHealthPercent());
    }
    // More than one step shows that the player comes back gradually rather than all at once.
    EXPECT_GT(steps, 1);
    EXPECT_EQ(m_player->getHealth(), world.stats().maxHealth);
    EXPECT_EQ(m_player->getMana(), world.stats().maxMana);
    EXPECT_EQ(player->getHealthPercent(), 100);
    log.check();
}
