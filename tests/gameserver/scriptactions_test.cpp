// Every player action of g_game from scripts against the loopback game server: one table of
// rows, each run with the game offline (nothing sent) and then online (its messages).
#include "scriptactions.h"

namespace {

class ScriptActions : public ScriptActionTest
{ };

} // namespace

TEST_F(ScriptActions, EveryGameActionSendsItsMessageAndNothingOffline) { runSteps("/gameactions.lua"); }
