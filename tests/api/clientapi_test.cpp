#include <memory>

#include "api/clientapitest.h"
#include "fixtures/assets/suiteassets.h"
#include "game/localplayer.h"
#include "core/eventdispatcher.h"
#include "map/map.h"
#include "support/apinames.h"
#include "support/tempdir.h"

namespace {

TEST_F(ClientApiTest, RegistersTheNamesOfTheApiInOrder)
{
    const std::vector<std::string> expected = readApiNames("tests/api/data/clientapi_names.txt");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(registeredClientNames(), expected);
}

TEST_F(ClientApiTest, RecordedNamesAreWhatScriptsSee)
{
    expectNamesAreWhatScriptsSee(registeredClientNames());
}

// Every test fixture registers again: the same names, kept apart from the framework's list.
TEST_F(ClientApiTest, ARepeatedRegistrationRecordsTheSameNames)
{
    const std::vector<std::string> first = registeredClientNames();
    const size_t framework = registeredFrameworkNames().size();
    registerClientLuaFunctions();
    EXPECT_EQ(registeredClientNames(), first);
    EXPECT_EQ(registeredFrameworkNames().size(), framework) << "the client names stay out of the framework's list";
}

TEST_F(ClientApiTest, APushedLocalPlayerNamesItsOwnClass)
{
    g_game.setLocalPlayer(std::make_shared<LocalPlayer>());
    EXPECT_EQ(eval<std::string>("g_game.getLocalPlayer():getClassName()"), "LocalPlayer");
}

// The suite quillon runs on its data folder.
TEST_F(ClientApiTest, LuaSuitePasses)
{
    const std::string dir = std::string(QLN_SOURCE_DIR) + "/tests/lua/clientapi";
    ASSERT_TRUE(g_resources.addSearchPath(dir, true));
    TempDir assets;
    for (const auto& [name, bytes] : fixtures::clientApiSuiteFiles())
        assets.write(name, bytes);
    // The suites build small worlds through g_map, as the program has it after Client::init,
    // and leave tasks for the dispatcher (a creature's disappearance holds it until then).
    g_map.init();
    g_dispatcher.init();
    run("QLN_SUITE_HOST = true QLN_CLIENTAPI_ASSETS = '" + assets.str() + "'");
    g_lua.runScriptFile("/init.lua");
    EXPECT_EQ(eval<int>("QLN_SUITE_RESULT and QLN_SUITE_RESULT.failed or -1"), 0);
    EXPECT_GT(eval<int>("QLN_SUITE_RESULT and QLN_SUITE_RESULT.passed or 0"), 100);
    g_resources.removeSearchPath(dir);
    g_map.clean();
    g_dispatcher.poll();
    g_dispatcher.shutdown();
}

} // namespace
