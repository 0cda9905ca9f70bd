// The game session driven from scripts against the loopback game server: the steps of the
// client API suite's login.lua, each run and then polled until its condition holds, so the
// script calls reach a real peer while the test thread moves the network on.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/resourcemanager.h"
#include "sessiontest.h"

namespace {

const std::string kSuite = QLN_SOURCE_DIR "/tests/lua/clientapi";

class ScriptSession : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        ASSERT_TRUE(g_resources.addSearchPath(kSuite, true));
    }

    void TearDown() override
    {
        g_resources.removeSearchPath(kSuite);
        SessionTest::TearDown();
    }
};

} // namespace

TEST_F(ScriptSession, LoginPingsAndLogoutFromScripts)
{
    auto o = options(1098, {1, 62});
    // An unanswered ping stays in flight, so a second one has to wait.
    o.answerPings = false;
    o.holdOpen = true;
    o.script = {gameserver::Step::send(loginSuccess(PLAYER_ID, 75) + "\x0F")};
    start(std::move(o));

    g_lua.bindGlobalFn("serverMessages", [this](int opcode) {
        const auto messages = m_server->clientMessages();
        // The first message is the login.
        return static_cast<int>(std::count_if(messages.begin() + std::min<size_t>(1, messages.size()), messages.end(),
                                              [opcode](const std::string& m) { return !m.empty() && uint8_t(m[0]) == opcode; }));
    });
    run("QLN_SUITE_HOST = true GAME_PORT = " + std::to_string(m_server->port()));
    run("dofile('/harness.lua') __steps = dofile('/login.lua')");
    const int steps = eval<int>("#__steps");
    ASSERT_GT(steps, 0);
    for (int i = 1; i <= steps; ++i) {
        const std::string step = "__steps[" + std::to_string(i) + "]";
        run(step + ".run()");
        if (eval<bool>(step + ".done ~= nil")) {
            ASSERT_TRUE(pollUntil([&] { return eval<bool>(step + ".done()"); })) << "step " << i;
        }
    }
    run("T.finish()");
    EXPECT_EQ(eval<int>("QLN_SUITE_RESULT.failed"), 0);
    EXPECT_GT(eval<int>("QLN_SUITE_RESULT.passed"), 0);
}
