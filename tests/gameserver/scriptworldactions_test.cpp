// The edge cases of the actions on the world that hang on script values, from the client API
// suite's worldactions.lua against the loopback game server.
#include "fixtures/assets/cataloguewriter.h"
#include "fwapi/fwapisteps.h"
#include "scriptactions.h"
#include "support/logexpect.h"

namespace {

class ScriptWorldActions : public ScriptActionTest
{
protected:
    void SetUp() override
    {
        ScriptActionTest::SetUp();
        // The suite's refusals are read back from the log.
        fwapi::registerLogger();
    }

    // A classification comes only from the appearance catalogue, laid over the dat file's type.
    void classify(uint16_t id)
    {
        writeFile("things/appearances.dat", fixtures::classificationOverlay(id, 2));
        enable(Qln::FeatureOldAssetFiles);
        ASSERT_TRUE(g_things.loadAppearances("/things/appearances"));
        enable(Qln::FeatureOldAssetFiles, false);
    }
};

} // namespace

TEST_F(ScriptWorldActions, ScriptValuesReachTheWorldActions)
{
    expectLog(Fw::LogError, "Auto walk path too great");
    expectLog(Fw::LogError, "got a thing with invalid stackpos", 2);
    expectLog(Fw::LogError, "ProtocolGame::sendMountStatus does not support the current protocol.");
    ASSERT_TRUE(session(1098, {}));
    classify(STACKABLE);
    runSteps("/worldactions.lua");
}
