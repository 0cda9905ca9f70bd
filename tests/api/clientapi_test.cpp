/*
 * Checks the client Lua API as the fixture registers it on a fresh Lua state. The registered names
 * must match a recorded list in order, and each name must resolve as scripts see it. Registering a
 * second time must record the same names and leave the framework's list unchanged. A pushed object
 * must report its own class name. The Lua suite must run from its data folder against assets
 * written to a temporary directory, with every refused call and missing file logging exactly the
 * messages listed.
 */
#include <memory>

#include "api/clientapitest.h"
#include "core/eventdispatcher.h"
#include "fixtures/assets/suiteassets.h"
#include "game/localplayer.h"
#include "graphics/graphics.h"
#include "map/map.h"
#include "support/apinames.h"
#include "support/tempdir.h"

namespace {

TEST_F(ClientApiTest, RegistersTheNamesOfTheApiInOrder)
{
    // Checks that the list is not empty, so a missing or empty file cannot pass by matching an
    // empty registration.
    const std::vector<std::string> expected = readApiNames("tests/api/data/clientapi_names.txt");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(registeredClientNames(), expected);
}

TEST_F(ClientApiTest, RecordedNamesAreWhatScriptsSee) { expectNamesAreWhatScriptsSee(registeredClientNames()); }

// Every test fixture registers again: the same names, kept apart from the framework's list.
TEST_F(ClientApiTest, ARepeatedRegistrationRecordsTheSameNames)
{
    // SetUp has already registered once, so the call below is the second registration.
    const std::vector<std::string> first = registeredClientNames();
    const size_t framework = registeredFrameworkNames().size();
    registerClientLuaFunctions();
    EXPECT_EQ(registeredClientNames(), first);
    EXPECT_EQ(registeredFrameworkNames().size(), framework) << "the client names stay out of the framework's list";
}

TEST_F(ClientApiTest, APushedLocalPlayerNamesItsOwnClass)
{
    g_game.setLocalPlayer(std::make_shared<LocalPlayer>());
    // The script sees the class of the object pushed, LocalPlayer.
    EXPECT_EQ(eval<std::string>("g_game.getLocalPlayer():getClassName()"), "LocalPlayer");
}

// The suite quillon runs on its data folder.
TEST_F(ClientApiTest, LuaSuitePasses)
{
    // The suite's scripts, including init.lua, are found through this search path. If it cannot be
    // added, nothing below can run.
    const std::string dir = std::string(QLN_SOURCE_DIR) + "/tests/lua/clientapi";
    ASSERT_TRUE(g_resources.addSearchPath(dir, true));
    // The fixture assets are written to a temporary directory. Its path reaches the scripts
    // through a Lua global.
    TempDir assets;
    for (const auto& [name, bytes] : fixtures::clientApiSuiteFiles())
        assets.write(name, bytes);
    // The suites build small worlds through g_map, as the program has it after Client::init,
    // and leave tasks for the dispatcher (a creature's disappearance holds it until then).
    g_map.init();
    g_dispatcher.init();
    // The suite's images become textures whichever tests ran before it.
    g_graphics.setMaxTextureSize(4096);
    // Both globals are set before init.lua runs, so the suite can read them. The path is spliced
    // into a single-quoted Lua string.
    run("QLN_SUITE_HOST = true QLN_CLIENTAPI_ASSETS = '" + assets.str() + "'");
    // The suite's cases of refused calls and missing files.
    struct Expected
    {
        Fw::LogLevel level;
        const char* text;
        int times;
    };
    // Each message the suite provokes on purpose, with its level and how often it occurs. All are
    // registered before the suite runs, since they are logged during runScriptFile.
    const Expected expected[] = {
        {Fw::LogWarning, "Lua warning: member function call skipped because the passed object is nil", 86},
        {Fw::LogError, "AttachedEffectManager::getInstance(5, 4): invalid thing with id or category.", 1},
        {Fw::LogError, "AttachedEffectManager::getInstance(0, 0): invalid thing with id or category.", 1},
        {Fw::LogError, "font 'verdana-11px-rounded' not found", 3},
        {Fw::LogError, "font 'verdana-11px-antialised' not found", 1},
        {Fw::LogError, "Unable to send extended opcode 7, extended opcodes are not enabled", 1},
        {Fw::LogError, "invalid thing type client id 100 in category 0", 1},
        {Fw::LogError, "invalid thing type category 4", 1},
        {Fw::LogError,
         "Failed to read dat '/no-such-things.dat': unable to open file '/no-such-things.dat': not found'", 1},
        {Fw::LogError, "invalid thing type client id 104 in category 0", 1},
        {Fw::LogWarning, "[UIGraph::addValue (analyser)] Graph of index 1 out of bounds. Use:", 1},
        {Fw::LogWarning, "[UIGraph::setLineWidth (analyser)] Graph of index 0 out of bounds.", 1},
        {Fw::LogWarning, "cannot anchor to a map position: its layout is not a map anchor layout", 4},
        {Fw::LogWarning, "Max tile timer value is 300000 (300s)!", 1},
        {Fw::LogError, "got a thing with invalid stackpos", 1},
        {Fw::LogError,
         "Unable to load texture '/no-such-setSkullTexture': unable to open file '/no-such-setSkullTexture.png': not "
         "found",
         1},
        {Fw::LogError,
         "Unable to load texture '/no-such-setShieldTexture': unable to open file '/no-such-setShieldTexture.png': not "
         "found",
         1},
        {Fw::LogError,
         "Unable to load texture '/no-such-setEmblemTexture': unable to open file '/no-such-setEmblemTexture.png': not "
         "found",
         1},
        {Fw::LogError,
         "Unable to load texture '/no-such-setTypeTexture': unable to open file '/no-such-setTypeTexture.png': not "
         "found",
         1},
        {Fw::LogError,
         "Unable to load texture '/no-such-setIconTexture': unable to open file '/no-such-setIconTexture.png': not "
         "found",
         1},
        {Fw::LogError,
         "Unable to load texture '/no-such-setIconsTexture': unable to open file '/no-such-setIconsTexture.png': not "
         "found",
         1},
        {Fw::LogError,
         "Unable to load texture '/no-such-setTypingIconTexture': unable to open file "
         "'/no-such-setTypingIconTexture.png': not found",
         1},
        {Fw::LogWarning, "Creature::setOutfit - Invalid thing type for creature 0.", 1},
        {Fw::LogError, "AttachedEffectManager::registerByThing(10, other): has already been registered.", 1},
        {Fw::LogError, "AttachedEffectManager::getById(999): not found.", 1},
        {Fw::LogError, "AttachedEffectManager::getById(11): invalid thing with id 5000.", 1},
        {Fw::LogError, "AttachedEffectManager::registerByImage(12, glow): Texture(/no/such/glow) not found.", 1},
        {Fw::LogError, "AttachedEffectManager::getInstance(1, 4): invalid thing with id or category.", 1},
        {Fw::LogError, "AttachedEffectManager::getInstance(2, 2): invalid thing with id or category.", 1},
        {Fw::LogError, "PaperdollManager::register(3, 7): has already been registered.", 1},
        {Fw::LogError, "PaperdollManager::getById(999): not found.", 1},
        {Fw::LogError, "PaperdollManager::getById(4): invalid thing with id 5000.", 1},
        {Fw::LogError, "PaperdollManager::getById(3): not found.", 1},
        {Fw::LogError, "AttachedEffectManager::getById(10): not found.", 1},
        {Fw::LogError, "PaperdollManager::getById(4): not found.", 1},
        {Fw::LogError, "font 'no-such-font' not found", 1},
    };
    // Each entry is handed to expectLog with its level, text and count.
    for (const Expected& e : expected)
        expectLog(e.level, e.text, e.times);
    g_lua.runScriptFile("/init.lua");
    // If the suite never sets QLN_SUITE_RESULT, this reads -1 rather than 0 and fails.
    EXPECT_EQ(eval<int>("QLN_SUITE_RESULT and QLN_SUITE_RESULT.failed or -1"), 0);
    // If the result is missing, this reads 0. Requiring more than 100 passes also fails a suite
    // that stops early.
    EXPECT_GT(eval<int>("QLN_SUITE_RESULT and QLN_SUITE_RESULT.passed or 0"), 100);
    // Removed so that later tests cannot resolve files from the suite's folder.
    g_resources.removeSearchPath(dir);
    g_map.clean();
    // This fixture derives from ClientApiTest, not the world fixture, so it repeats that teardown
    // here. Pending tasks run before the dispatcher shuts down, and init reopens it for the next
    // test.
    g_dispatcher.poll();
    g_dispatcher.shutdown();
    g_dispatcher.init();
}

} // namespace
