// Talk, party, the VIP list, trade, reports and the quest tracker from scripts against the
// loopback game server: the edge cases of talkactions.lua, where a script value decides what
// the action sends.
#include "fwapi/fwapisteps.h"
#include "scriptactions.h"
#include "support/logexpect.h"

namespace {

class ScriptTalkActions : public ScriptActionTest
{
protected:
    void SetUp() override
    {
        ScriptActionTest::SetUp();
        // The refusals that only log are read back through g_logger (logs.lua).
        fwapi::registerLogger();
    }
};

} // namespace

TEST_F(ScriptTalkActions, TalkPartyVipTradeReportsAndTheTrackerFromScripts)
{
    expectLog(Fw::LogError, "message too large", 3);
    expectLog(Fw::LogError, "got a thing with invalid stackpos");
    expectLog(Fw::LogError, "256 entries given, at most 255 can be sent");
    runSteps("/talkactions.lua");
}
