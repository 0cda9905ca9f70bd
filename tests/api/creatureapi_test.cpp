// Creatures and the local player from scripts: what only the game model or the server can set
// up (icons, paperdolls), and the host of the local player suite.
#include "api/clientapitest.h"
#include "core/eventdispatcher.h"
#include "fixtures/assets/datwriter.h"
#include "game/creature.h"
#include "game/localplayer.h"
#include "game/paperdoll.h"
#include "map/map.h"
#include "script/luabinder.h"
#include "support/tempdir.h"

namespace {

const std::string kSuite = QLN_SOURCE_DIR "/tests/lua/clientapi";

TEST_F(ClientApiTest, CreatureIconsArriveAsTriples)
{
    const auto creature = std::make_shared<Creature>();
    pushLuaValue(creature);
    g_lua.setGlobal("creature");
    EXPECT_EQ(eval<int>("#creature:getIcons()"), 0);
    creature->setIcons({{1, 2, 300}, {4, 5, 6}});
    run("__icons = {} for _, i in ipairs(creature:getIcons()) do __icons[#__icons + 1] = "
        "table.concat(i, ' ') .. '/' .. #i end");
    EXPECT_EQ(eval<std::string>("table.concat(__icons, ',')"), "1 2 300/3,4 5 6/3");
    run("creature = nil");
}

TEST_F(ClientApiTest, CreaturePaperdollsById)
{
    const auto creature = std::make_shared<Creature>();
    const auto cape = std::make_shared<Paperdoll>(7, 1);
    pushLuaValue(creature);
    g_lua.setGlobal("creature");
    pushLuaValue(cape);
    g_lua.setGlobal("cape");
    run("creature:attachPaperdoll(cape)");
    EXPECT_EQ(eval<int>("#creature:getPaperdolls()"), 1);
    EXPECT_TRUE(eval<bool>("creature:getPaperdolls()[1] == cape and creature:getPaperdollById(7) == cape"));
    EXPECT_TRUE(eval<bool>("creature:getPaperdollById(8) == nil"));
    EXPECT_FALSE(eval<bool>("creature:detachPaperdollById(8)"));
    EXPECT_TRUE(eval<bool>("creature:detachPaperdollById(7)"));
    EXPECT_FALSE(eval<bool>("creature:detachPaperdollById(7)"));
    EXPECT_EQ(eval<int>("#creature:getPaperdolls()"), 0);
    run("creature, cape = nil, nil");
    g_dispatcher.poll();
}

// The local player suite, on a fresh player with a frozen clock and a map.
class LocalPlayerSuite : public ClientApiTest
{
protected:
    void SetUp() override
    {
        ClientApiTest::SetUp();
        g_map.init();
        g_clock.freeze(true);
        g_clock.setMicros(1'000'000'000);
        g_game.setLocalPlayer(std::make_shared<LocalPlayer>());
        ASSERT_TRUE(g_resources.addSearchPath(kSuite, true));
    }

    void TearDown() override
    {
        g_resources.removeSearchPath(kSuite);
        g_game.setLocalPlayer(nullptr);
        g_map.clean();
        // Pending walk events hold their creatures: let them run while the state lives.
        for (int round = 0; round < 3; ++round) {
            g_clock.setMicros(g_clock.micros() + 5'000'000);
            g_dispatcher.poll();
        }
        g_clock.freeze(false);
        ClientApiTest::TearDown();
    }
};

TEST_F(LocalPlayerSuite, ScriptsReachTheLocalPlayer)
{
    g_lua.bindGlobalFn("advanceClock", [](int millis) {
        g_clock.setMicros(g_clock.micros() + int64_t(millis) * 1000);
        g_dispatcher.poll();
    });
    // The suite's refused calls: a skill and a slot past their tables, members called on nil.
    expectLog(Fw::LogError, "invalid skill");
    expectLog(Fw::LogError, "invalid slot");
    expectLog(Fw::LogWarning, "member function call skipped because the passed object is nil", 14);
    run("QLN_SUITE_HOST = true dofile('/harness.lua') dofile('/logs.lua') T.run('/localplayer.lua') T.finish()");
    EXPECT_EQ(eval<int>("QLN_SUITE_RESULT.failed"), 0);
    EXPECT_GT(eval<int>("QLN_SUITE_RESULT.passed"), 50);
}

// The creature kinds suite: a player, a monster, an npc and the local player, which only the
// server makes, with thing types up to effect 13 (the invisible look) and a frozen clock.
class CreatureKindsSuite : public ClientApiWorldTest
{
protected:
    void SetUp() override
    {
        ClientApiWorldTest::SetUp();
        fixtures::DatFile file;
        file.records[ThingCategoryItem] = {fixtures::DatRecord{}};
        file.records[ThingCategoryCreature] = {fixtures::DatRecord{}};
        file.records[ThingCategoryEffect].resize(13);
        file.records[ThingCategoryMissile] = {fixtures::DatRecord{}};
        m_assets.write("things.dat", fixtures::writeDat(file, fixtures::DatFormat{}));
        g_game.setClientVersion(fixtures::DatFormat{}.clientVersion);
        ASSERT_TRUE(g_resources.addSearchPath(m_assets.str(), true));
        ASSERT_TRUE(g_things.loadDat("/things"));
        ASSERT_TRUE(g_resources.addSearchPath(kSuite, true));
        g_game.setLocalPlayer(std::make_shared<LocalPlayer>());
    }

    void TearDown() override
    {
        run("kinds = nil");
        g_game.setLocalPlayer(nullptr);
        g_resources.removeSearchPath(kSuite);
        g_resources.removeSearchPath(m_assets.str());
        advance(5000);
        ClientApiWorldTest::TearDown();
    }

    TempDir m_assets;
};

TEST_F(CreatureKindsSuite, ScriptsTellTheKindsAndSeeTheirLooks)
{
    run("kinds = {}");
    const std::pair<const char*, CreaturePtr> kinds[] = {{"player", std::make_shared<Player>()},
                                                         {"monster", std::make_shared<Monster>()},
                                                         {"npc", std::make_shared<Npc>()}};
    for (const auto& [name, creature] : kinds) {
        pushLuaValue(creature);
        g_lua.setGlobal("__kind");
        run(std::string("kinds.") + name + " = __kind __kind = nil");
    }
    // As the server sends a look: the category travels with it, which a script outfit lacks.
    g_lua.bindGlobalFn("setLook", [](const CreaturePtr& creature, int category, int auxType) {
        Outfit look;
        look.category = static_cast<uint8_t>(category);
        look.auxType = static_cast<uint16_t>(auxType);
        creature->setOutfit(look, false);
    });
    g_lua.bindGlobalFn("jumpHeight", [](const CreaturePtr& creature) { return creature->getJumpOffset().x; });
    g_lua.bindGlobalFn("advanceClock", [this](int millis) { advance(millis); });
    run("QLN_SUITE_HOST = true dofile('/harness.lua') dofile('/logs.lua') T.run('/creaturekinds.lua') T.finish()");
    EXPECT_EQ(eval<int>("QLN_SUITE_RESULT.failed"), 0);
    EXPECT_GT(eval<int>("QLN_SUITE_RESULT.passed"), 15);
}

} // namespace
