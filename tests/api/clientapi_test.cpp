#include <algorithm>
#include <fstream>
#include <memory>
#include <set>

#include "api/clientapitest.h"
#include "fixtures/assets/suiteassets.h"
#include "game/localplayer.h"
#include "core/eventdispatcher.h"
#include "map/map.h"
#include "support/tempdir.h"

namespace {

std::vector<std::string> expectedNames()
{
    std::ifstream in(std::string(QLN_SOURCE_DIR) + "/tests/api/data/clientapi_names.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            names.push_back(line);
    return names;
}

TEST_F(ClientApiTest, RegistersTheNamesOfTheApiInOrder)
{
    const std::vector<std::string> expected = expectedNames();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(registeredClientNames(), expected);
}

// The record must match what scripts see: every recorded name resolves, and no client table
// holds a function that was bound around the record. A name bound twice on one table (Tile's
// isCovered) holds one function.
TEST_F(ClientApiTest, RecordedNamesAreWhatScriptsSee)
{
    std::string tables;
    std::set<std::string> members;
    for (const std::string& name : registeredClientNames()) {
        if (name.starts_with("class ")) {
            const size_t colon = name.find(" : ");
            const std::string cls = name.substr(6, colon - 6);
            EXPECT_EQ(eval<std::string>(cls + ".__baseName"), name.substr(colon + 3)) << name;
            tables += "'" + cls + "',";
        } else if (name.find_first_of(".:") == std::string::npos && name.starts_with("g_")) {
            EXPECT_EQ(eval<std::string>("type(" + name + ")"), "table") << name;
            tables += "'" + name + "',";
        } else {
            std::string path = name;
            std::replace(path.begin(), path.end(), ':', '.');
            EXPECT_EQ(eval<std::string>("type(" + path + ")"), "function") << name;
            if (name.find_first_of(".:") != std::string::npos)
                members.insert(path);
        }
    }
    run("__fnCount = 0 for _, t in ipairs({" + tables + "}) do for k, v in pairs(_G[t]) do "
        "if type(v) == 'function' then __fnCount = __fnCount + 1 end end end");
    EXPECT_EQ(eval<size_t>("__fnCount"), members.size());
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
