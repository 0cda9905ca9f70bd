/*
 * Checks that the appcallbacks entry points call the matching handlers on the Lua table g_app.
 * SetUp installs one handler per event that appends name(args) to a Lua events list. events()
 * joins that list with spaces, so a test can compare the order and arguments of the calls as one
 * string.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "script/appcallbacks.h"
#include "support/luatest.h"

namespace {

class AppCallbacks : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        run("g_app = {} events = {} "
            "local function note(name) return function(...) events[#events + 1] = name .. '(' .. table.concat({...}, "
            "',') .. ')' end end "
            "g_app.onRun = note('run') g_app.onFps = note('fps') g_app.onTerminate = note('terminate') "
            "g_app.onExit = note('exit') g_app.onRestart = note('restart')");
    }

    std::string events() { return eval<std::string>("table.concat(events, ' ')"); }
};

TEST_F(AppCallbacks, RaiseTheHandlersOfGApp)
{
    appcallbacks::onRun();
    appcallbacks::onFps(60);
    // The note handlers return nothing, so onExit and onRestart answer false even though their
    // handlers ran.
    EXPECT_FALSE(appcallbacks::onExit());
    EXPECT_FALSE(appcallbacks::onRestart());
    appcallbacks::onTerminate();
    EXPECT_EQ(events(), "run() fps(60) exit() restart() terminate()");
}

TEST_F(AppCallbacks, CloseAnswersWhatTheHandlerReturned)
{
    // With no handler the answer is false. When the handler returns true, that passes through.
    // When the handler raises an error, the answer is false and an error is logged.
    EXPECT_FALSE(appcallbacks::onClose()) << "no handler";
    run("g_app.onClose = function() return true end");
    EXPECT_TRUE(appcallbacks::onClose());
    run("g_app.onClose = function() error('broken handler') end");
    EXPECT_FALSE(appcallbacks::onClose());
    EXPECT_FALSE(logged(Fw::LogError).empty()) << "a failing handler is logged";
}

TEST_F(AppCallbacks, OtherThreadsAreRefusedWhileAScriptThreadIsRecorded)
{
    // Recording a script thread id one past the current thread makes this thread a foreign one.
    // Both calls are then refused with one warning each and no handler runs, and setting the id to
    // -1 clears the record.
    g_scriptThreadId = static_cast<int16_t>(stdext::currentThreadId() + 1);
    appcallbacks::onFps(30);
    EXPECT_FALSE(appcallbacks::onExit());
    g_scriptThreadId = -1;
    EXPECT_EQ(events(), "");
    EXPECT_EQ(logged(Fw::LogWarning).size(), 2u);
    appcallbacks::onFps(30);
    EXPECT_EQ(events(), "fps(30)");
}

} // namespace
