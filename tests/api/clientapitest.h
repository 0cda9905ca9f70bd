#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/clientapi.h"
#include "assets/thingtypemanager.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/modulemanager.h"
#include "core/resourcemanager.h"
#include "fwapi/fwapi.h"
#include "fwapi/scriptapplication.h"
#include "game/game.h"
#include "map/map.h"
#include "script/luainterface.h"
#include "support/logexpect.h"
#include "support/luapop.h"

// A fresh Lua state with the framework API and the client API, as the program has it when its
// entry script starts.
class ClientApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g_resources.init(nullptr));
        g_application = &m_app;
        g_scriptThreadId = -1;
        g_lua.init();
        g_resources.setSourcePathProvider([] { return g_lua.getCurrentSourcePath(); });
        registerFrameworkLuaFunctions();
        registerClientLuaFunctions();
        g_things.init();
        g_logger.clearHistory();
        allowMissingTypingIcon();
    }

    void TearDown() override
    {
        EXPECT_EQ(g_lua.stackSize(), 0);
        g_things.terminate();
        g_game.setLocalPlayer(nullptr);
        g_game.setClientVersion(0);
        g_game.setProtocolVersion(0);
        g_logger.setOnLog(nullptr);
        g_modules.unloadModules();
        g_lua.terminate();
        g_lua.setWeakRefCounter(0);
        g_resources.setSourcePathProvider(nullptr);
        g_resources.terminate();
        g_application = nullptr;
    }

    void run(const std::string& code) { g_lua.runBuffer(code, "test"); }

    template<typename T> T eval(const std::string& expression)
    {
        g_lua.evaluateExpression(expression);
        return popLuaValue<T>();
    }

    // The messages logged at warning level and above since the last call.
    std::vector<std::string> takeWarnings()
    {
        std::vector<std::string> out;
        for (const auto& m : g_logger.history())
            if (m.level >= Fw::LogWarning)
                out.push_back(m.message);
        g_logger.clearHistory();
        return out;
    }

    ScriptApplication m_app;
};

// The same with the dispatcher and the map running on a frozen clock, for objects whose work is
// timed or posted.
class ClientApiWorldTest : public ClientApiTest
{
protected:
    void SetUp() override
    {
        ClientApiTest::SetUp();
        g_dispatcher.init();
        g_map.init();
        g_clock.freeze(true);
        g_clock.setMicros(1'000'000'000);
    }

    void TearDown() override
    {
        g_map.clean();
        g_dispatcher.poll();
        g_dispatcher.shutdown();
        g_dispatcher.init(); // open for the next test, as a process starts
        g_clock.freeze(false);
        ClientApiTest::TearDown();
    }

    void advance(int millis)
    {
        g_clock.setMicros(g_clock.micros() + int64_t{millis} * 1000);
        g_dispatcher.poll();
    }
};
