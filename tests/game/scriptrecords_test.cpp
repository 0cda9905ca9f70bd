#include <string>
#include <vector>

#include "api/recordconversions.h"
#include "game/light.h"
#include "game/position.h"
#include "game/scriptrecords.h"
#include "script/luavaluecasts.h"
#include "support/luatest.h"

// The game hands its records to scripts only through the pushers installed into it: each kind
// reaches its own pusher, also as the element of a list, and a kind without one leaves nil and
// an error, never a crash or a stack the caller does not expect.
class ScriptRecordPushers : public LuaTest
{
protected:
    void TearDown() override
    {
        // The client API's own pushers again, for the tests that follow in this process.
        installRecordConversions();
        LuaTest::TearDown();
    }
};

TEST_F(ScriptRecordPushers, EachKindReachesItsOwnPusher)
{
    scriptrecords::Pusher pushers[ScriptRecords::size] = {};
    pushers[ScriptRecords::indexOf<Position>()] = [](const void* record) {
        g_lua.pushInteger(static_cast<const Position*>(record)->x);
        return 1;
    };
    pushers[ScriptRecords::indexOf<Light>()] = [](const void* record) {
        g_lua.pushString("light " + std::to_string(static_cast<const Light*>(record)->intensity));
        return 1;
    };
    scriptrecords::install(pushers);

    EXPECT_EQ(pushLuaValue(Position(7, 8, 9)), 1);
    EXPECT_EQ(popLuaValue<int>(), 7);
    EXPECT_EQ(pushLuaValue(Light{5, 215}), 1);
    EXPECT_EQ(popLuaValue<std::string>(), "light 5");
    EXPECT_EQ(pushLuaValue(std::vector<Position>{{1, 2, 3}, {4, 5, 6}}), 1);
    EXPECT_EQ(popLuaValue<std::vector<int>>(), (std::vector<int>{1, 4}));
    EXPECT_TRUE(logged(Fw::LogError).empty());
}

TEST_F(ScriptRecordPushers, AKindWithoutAPusherLeavesNilAndAnError)
{
    const scriptrecords::Pusher none[ScriptRecords::size] = {};
    scriptrecords::install(none);

    EXPECT_EQ(pushLuaValue(Light{}), 1);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    EXPECT_EQ(logged(Fw::LogError).size(), 1u);
}
