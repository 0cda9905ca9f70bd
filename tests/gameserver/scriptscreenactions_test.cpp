// The store, market and feature screen actions called from scripts against the loopback game
// server: the client API suite's screenactions.lua, run by the script action host.
#include "fixtures/assets/cataloguewriter.h"
#include "script/luabinder.h"
#include "scriptactions.h"
#include "support/logexpect.h"

namespace {

class ScriptScreenActions : public ScriptActionTest
{
protected:
    void SetUp() override
    {
        ScriptActionTest::SetUp();
        // The script reads what a call logged.
        fwapi::registerLogger();
        // A classification comes only from the appearance catalogue, laid over the dat file;
        // a new session's thing types lose it again.
        g_lua.bindGlobalFn("hostClassifyItem", [this](uint16_t id, uint16_t classification) {
            fixtures::appearances::Appearances overlay;
            fixtures::appearances::Appearance classified = fixtures::appearance(id);
            classified.mutable_flags()->mutable_upgradeclassification()->set_upgrade_classification(classification);
            *overlay.add_object() = classified;
            writeFile("things/appearances.dat", overlay.SerializeAsString());
            const bool appearances = g_game.getFeature(Qln::FeatureOldAssetFiles);
            enable(Qln::FeatureOldAssetFiles);
            const bool loaded = g_things.loadAppearances("/things/appearances");
            enable(Qln::FeatureOldAssetFiles, appearances);
            return loaded && g_things.getThingType(id, ThingCategoryItem)->getClassification() == classification;
        });
    }
};

} // namespace

TEST_F(ScriptScreenActions, FeatureScreensFromScripts)
{
    expectLog(Fw::LogError, "256 entries given, at most 255 can be sent");
    runSteps("/screenactions.lua");
}
