/*
 * Tests the Lua table conversions of positions, outfits and lights in both directions.
 * pushLuaValue leaves a table that the fixture binds to the global v, and eval, popLuaValue or
 * readOutfit read a table back into the C++ record. The game features decide which outfit keys are
 * written and which are read, so the fixture turns the four it tests off after each test.
 * Out-of-range numbers wrap, strings holding digits are read as numbers, and other values read as
 * zero.
 */
#include <set>
#include <string>
#include <vector>

#include "api/luaconversions.h"
#include "api/recordconversions.h"
#include "game/game.h"
#include "game/light.h"
#include "game/outfit.h"
#include "game/outfitcolors.h"
#include "game/position.h"
#include "game/scriptrecords.h"
#include "script/luavaluecasts.h"
#include "support/luatest.h"

class RecordTables : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        // Registered in SetUp, before any push or eval, so the record conversions are in place for
        // each test.
        installRecordConversions();
    }

    void TearDown() override
    {
        setFeatures({});
        LuaTest::TearDown();
    }

    static void setFeatures(std::initializer_list<Qln::GameFeature> features)
    {
        // All four features are switched off first, so a case gets exactly its listed set and not
        // what the previous case left on.
        for (const Qln::GameFeature f :
             {Qln::FeatureMounts, Qln::FeatureAddons, Qln::FeatureWingsAuras, Qln::FeatureFamiliars})
            g_game.setFeature(f, false);
        for (const Qln::GameFeature f : features)
            g_game.enableFeature(f);
    }

    // Pushes the value as the global `v`.
    template<typename T> void push(const T& value)
    {
        // A record must push exactly one value: its table, or nil for an invalid position.
        EXPECT_EQ(pushLuaValue(value), 1);
        g_lua.setGlobal("v");
    }

    // Whether the value is refused; a refused value stays on the stack, and is popped here.
    template<typename T> bool refuses(const std::string& expression)
    {
        g_lua.evaluateExpression(expression);
        try {
            // On success the pop consumes the value; a failed cast throws with the value still on
            // the stack, so the catch pops it to keep the stack balanced.
            popLuaValue<T>();
            return false;
        } catch (const LuaBadValueCastException&) {
            g_lua.pop();
            return true;
        }
    }

    std::set<std::string> keysOfV()
    {
        // The keys go into a set, so the order in which pairs visits them does not matter.
        run("keys = {}; for k in pairs(v) do keys[#keys + 1] = k end");
        const auto keys = eval<std::vector<std::string>>("keys");
        return {keys.begin(), keys.end()};
    }
};

TEST_F(RecordTables, PositionsBothWays)
{
    push(Position());
    EXPECT_TRUE(eval<bool>("v == nil"));
    push(Position(65535, 65535, 7));
    EXPECT_EQ(eval<std::string>("v.x .. ',' .. v.y .. ',' .. v.z"), "65535,65535,7");
    push(Position(1, 65535, 255));
    EXPECT_EQ(eval<std::string>("v.x .. ',' .. v.y .. ',' .. v.z"), "1,65535,255");

    EXPECT_EQ(eval<Position>("{}"), Position(0, 0, 0));
    // z = 300 wraps to 44 (300 - 256), and the string '20' reads as 20.
    EXPECT_EQ(eval<Position>("{x = 10, y = '20', z = 300}"), Position(10, 20, 44));
    // Negative x stays -5, while a non-numeric string and a boolean both read as 0.
    EXPECT_EQ(eval<Position>("{x = -5, y = 'far', z = true}"), Position(-5, 0, 0));
    // 4294967297 is 2^32 + 1 and wraps to 1, and the unknown key w is ignored.
    EXPECT_EQ(eval<Position>("{x = 4294967297, y = 2, z = 3, w = 9}"), Position(1, 2, 3));
    // Not a table, nil included, is refused even though nil is the invalid position's form.
    EXPECT_TRUE(refuses<Position>("nil"));
    EXPECT_TRUE(refuses<Position>("'1,2,3'"));
}

TEST_F(RecordTables, OutfitKeysFollowTheFeatures)
{
    const std::set<std::string> base = {"type", "auxType", "head", "body", "legs", "feet"};
    struct Case
    {
        std::initializer_list<Qln::GameFeature> features;
        std::set<std::string> extra;
    };
    // Each case gives the features that are on and the keys they add to the six base keys;
    // FeatureWingsAuras alone adds four.
    const Case cases[] = {
        {{}, {}},
        {{Qln::FeatureAddons}, {"addons"}},
        {{Qln::FeatureMounts}, {"mount"}},
        {{Qln::FeatureFamiliars}, {"familiar"}},
        {{Qln::FeatureWingsAuras}, {"wings", "effects", "auras", "shaders"}},
        {{Qln::FeatureMounts, Qln::FeatureAddons, Qln::FeatureWingsAuras, Qln::FeatureFamiliars},
         {"addons", "mount", "familiar", "wings", "effects", "auras", "shaders"}},
    };
    Outfit outfit;
    outfit.type = 128;
    outfit.shader = "glow";
    for (const Case& c : cases) {
        setFeatures(c.features);
        push(outfit);
        std::set<std::string> expected = base;
        expected.insert(c.extra.begin(), c.extra.end());
        EXPECT_EQ(keysOfV(), expected);
    }
    // These read the table from the last case, where every feature is on.
    EXPECT_EQ(eval<int>("v.type"), 128);
    EXPECT_EQ(eval<std::string>("v.shaders"), "glow");
}

TEST_F(RecordTables, OutfitsFromScripts)
{
    setFeatures({Qln::FeatureMounts, Qln::FeatureAddons, Qln::FeatureWingsAuras, Qln::FeatureFamiliars});
    Outfit outfit = eval<Outfit>("{type = 128, auxType = 7, addons = 3, head = 0, body = 300, legs = '9', feet = 'x', "
                                 "mount = 5, familiar = 6, wings = 1, effects = 2, auras = 3, shaders = 12}");
    EXPECT_EQ(outfit.type, 128);
    EXPECT_EQ(outfit.auxType, 7);
    EXPECT_EQ(outfit.addons, 3);
    EXPECT_EQ(outfit.head, 0);
    EXPECT_EQ(outfit.headColor, Outfit().headColor) << "index 0 unchanged: the default colour stays";
    // body = 300 wraps to 44, and the colour is looked up for 44.
    EXPECT_EQ(outfit.body, 44);
    EXPECT_EQ(outfit.bodyColor, getOutfitColor(44));
    EXPECT_EQ(outfit.legs, 9);
    // 'x' is not a number, so feet reads as 0.
    EXPECT_EQ(outfit.feet, 0);
    EXPECT_EQ(outfit.mount, 5);
    EXPECT_EQ(outfit.familiar, 6);
    EXPECT_EQ(outfit.wings, 1);
    EXPECT_EQ(outfit.effects, 2);
    EXPECT_EQ(outfit.auras, 3);
    // A numeric shaders value is stored as the string "12".
    EXPECT_EQ(outfit.shader, "12");
    EXPECT_EQ(outfit.category, 4) << "never read";

    // An unchanged index keeps whatever colour the outfit holds.
    Outfit held;
    held.setHead(5);
    held.headColor = Color(1, 2, 3);
    held.shader = "old";
    // readOutfit reads the table on top of the stack into an existing outfit without popping it,
    // hence the pop after each call.
    g_lua.evaluateExpression("{head = 5}");
    EXPECT_TRUE(readOutfit(held));
    g_lua.pop();
    EXPECT_EQ(held.headColor, Color(1, 2, 3));
    EXPECT_EQ(held.shader, "") << "a missing shader clears the name";

    // Disabled features leave their fields alone.
    setFeatures({});
    held.mount = 77;
    held.addons = 2;
    // With every feature off, mount, addons and shaders are all skipped, so the shader keeps the
    // empty name from the read above.
    g_lua.evaluateExpression("{mount = 1, addons = 1, shaders = 'new'}");
    EXPECT_TRUE(readOutfit(held));
    g_lua.pop();
    EXPECT_EQ(held.mount, 77);
    EXPECT_EQ(held.addons, 2);
    EXPECT_EQ(held.shader, "");

    // A non-table makes readOutfit return false instead of throwing, whereas popLuaValue refuses
    // nil with an exception.
    g_lua.pushInteger(3);
    EXPECT_FALSE(readOutfit(held));
    g_lua.pop();
    EXPECT_TRUE(refuses<Outfit>("nil"));
}

TEST_F(RecordTables, LightsBothWays)
{
    push(Light{5, 100});
    EXPECT_EQ(eval<int>("v.color"), 100);
    EXPECT_EQ(eval<int>("v.intensity"), 5);
    EXPECT_EQ(keysOfV(), (std::set<std::string>{"color", "intensity"}));
    // Light's first member is intensity and its second is color, and color 300 wraps to 44.
    EXPECT_EQ(eval<Light>("{color = 300, intensity = 7}"), (Light{7, 44}));
    EXPECT_EQ(eval<Light>("{}"), (Light{0, 0}));
    EXPECT_TRUE(refuses<Light>("false"));
}
