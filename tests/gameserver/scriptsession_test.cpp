// The game session driven from scripts against the loopback game server: the steps of the
// client API suite's login.lua, each run and then polled until its condition holds, so the
// script calls reach a real peer while the test thread moves the network on.
#include <gtest/gtest.h>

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
    auto o = options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker});
    // An unanswered ping stays in flight, so a second one has to wait.
    o.answerPings = false;
    o.holdOpen = true;
    o.script = {gameserver::Step::send(loginSuccess(PLAYER_ID, 75) + opcode(ServerOpcode::EnterGame))};
    start(std::move(o));

    bindServerMessages();
    run("QLN_SUITE_HOST = true GAME_PORT = " + std::to_string(m_server->port()));
    run("dofile('/harness.lua')");
    runScriptSteps("/login.lua");
}
