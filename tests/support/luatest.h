#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "script/luainterface.h"
#include "script/luaobject.h"
#include "support/logcheck.h"
#include "support/luapop.h"
#include "support/tempdir.h"

// A fresh Lua state per test with the virtual root on a temporary folder.
class LuaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_resources.init("qln_script_tests");
        g_lua.init();
        ASSERT_TRUE(g_resources.init(nullptr));
        g_resources.addSearchPath(m_root.str(), true);
        g_logger.clearHistory();
        g_scriptThreadId = -1;
    }

    void TearDown() override
    {
        EXPECT_EQ(g_lua.stackSize(), 0) << "a test left values on the Lua stack";
        g_lua.terminate();
        g_resources.removeSearchPath(m_root.str());
        g_scriptThreadId = -1;
    }

    void run(std::string_view code) { g_lua.runBuffer(code, "test"); }

    template<typename T> T eval(const std::string& expression)
    {
        g_lua.evaluateExpression(expression);
        return popLuaValue<T>();
    }

    void writeFile(std::string_view path, std::string_view contents) { m_root.write(path, contents); }

    // Messages logged at a level since the test started.
    std::vector<std::string> logged(Fw::LogLevel level) const { return loggedAt(level); }

    // Runs code expected to fail in a protected call and returns the error text.
    std::string errorOf(std::string_view code)
    {
        run(std::string("__ok, __err = pcall(function() ") + std::string(code) + " end)");
        EXPECT_FALSE(eval<bool>("__ok")) << code;
        return eval<std::string>("tostring(__err)");
    }

    TempDir m_root;
};
