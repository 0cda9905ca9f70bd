// The client's kinds on the one binder: arguments, results and records.
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "api/clientapitest.h"
#include "api/luaconversions.h"
#include "assets/thingtype.h"
#include "assets/thingtypemanager.h"
#include "game/creature.h"
#include "game/item.h"
#include "game/light.h"
#include "game/outfit.h"
#include "game/position.h"
#include "game/scriptrecords.h"
#include "script/luabinder.h"

// The unjustified-kill counters as the game keeps them; outside the anonymous namespace, where
// the record's push finds it by its type as it finds the game's record.
struct Points
{
    // Each counter defaults to a different value, 1 through 7, so the table that points() pushes
    // shows which key carries which field.
    uint8_t killsDay = 1, killsDayRemaining = 2, killsWeek = 3, killsWeekRemaining = 4, killsMonth = 5,
            killsMonthRemaining = 6, skullTime = 7;
};

// Script class names come from the type name: the probe stays out of anonymous namespaces.
// What a member call on nil answers, one member per result kind.
class Probe : public LuaObject
{
public:
    // Each member returns a fixed value that differs from the nil default. For example, position
    // gives {1, 2, 3} on a live probe but nil on a nil call.
    Position position() const { return {1, 2, 3}; }
    Size size() const { return {4, 5}; }
    Rect rect() const { return {1, 2, 3, 4}; }
    Point point() const { return {6, 7}; }
    const Light& light() const { return m_light; }
    std::vector<int> list() const { return {1}; }
    std::string text() const { return "x"; }
    bool flag() const { return true; }
    uint32_t count() const { return 9; }
    const MarketData& market() const { return m_market; }
    const std::vector<NPCData>& npcs() const { return m_npcs; }
    // This is the only member with no result. On nil it yields no values at all, so it is checked
    // with select('#') instead of in the case list.
    void nothing() { }

private:
    // Both fields are 9, so Probe.create():light() reads {color = 9, intensity = 9}, which differs
    // from the nil default of color 215.
    Light m_light{9, 9};
    // The positional values arrive as name 'm', category 1, requiredLevel 2, restrictVocation 3,
    // showAs 4 and tradeAs 5, as RecordTablesHoldTheirKeys expects.
    MarketData m_market{"m", 1, 2, 3, 4, 5};
    // It holds one default-built record, so npcs() pushes a list of one table whose fields are all
    // empty strings or zeros.
    std::vector<NPCData> m_npcs{NPCData{}};
};

namespace {

// This is the whole logged line. Warning checks compare takeWarnings() entries to it for equality,
// so the prefix must match as well.
const std::string NIL_WARNING = "WARNING: Lua warning: member function call skipped because the passed object is nil";

// Binds Probe and global functions that return their argument unchanged. Each call therefore
// carries a script value into a C++ type and back, which shows what the conversion keeps, wraps or
// drops.
class Conversions : public ClientApiTest
{
protected:
    void SetUp() override
    {
        ClientApiTest::SetUp();
        g_lua.registerClass<Probe>();
        g_lua.bindClassStaticFn<Probe>("create", [] { return std::make_shared<Probe>(); });
        g_lua.bindClassMemberFn<Probe>("position", &Probe::position);
        g_lua.bindClassMemberFn<Probe>("size", &Probe::size);
        g_lua.bindClassMemberFn<Probe>("rect", &Probe::rect);
        g_lua.bindClassMemberFn<Probe>("point", &Probe::point);
        g_lua.bindClassMemberFn<Probe>("light", &Probe::light);
        g_lua.bindClassMemberFn<Probe>("list", &Probe::list);
        g_lua.bindClassMemberFn<Probe>("text", &Probe::text);
        g_lua.bindClassMemberFn<Probe>("flag", &Probe::flag);
        g_lua.bindClassMemberFn<Probe>("count", &Probe::count);
        g_lua.bindClassMemberFn<Probe>("market", &Probe::market);
        g_lua.bindClassMemberFn<Probe>("npcs", &Probe::npcs);
        g_lua.bindClassMemberFn<Probe>("nothing", &Probe::nothing);
        g_lua.bindGlobalFn("u32", [](uint32_t v) { return v; });
        g_lua.bindGlobalFn("u64", [](uint64_t v) { return v; });
        g_lua.bindGlobalFn("direction", [](Qln::Direction d) { return d; });
        g_lua.bindGlobalFn("ints", [](const std::vector<int>& v) { return v; });
        g_lua.bindGlobalFn("smallMap", [](const std::map<uint16_t, uint8_t>& m) { return m; });
        g_lua.bindGlobalFn("position", [](const Position& p) { return p; });
        g_lua.bindGlobalFn("light", [](const Light& l) { return l; });
        g_lua.bindGlobalFn("outfit", [](const Outfit& o) { return o; });
        g_lua.bindGlobalFn("isItem", [](const ItemPtr& item) { return item != nullptr; });
        // A tuple result spreads into separate script results, so select('#', pair()) is 2 and the
        // second result is 'b'.
        g_lua.bindGlobalFn("pair", [] { return std::make_tuple(4, std::string("b")); });
        // The null middle element leaves a hole at index 2, while index 3 still holds an item, so
        // each element keeps its position.
        g_lua.bindGlobalFn("withHole", [] { return std::vector<ItemPtr>{Item::create(0), nullptr, Item::create(0)}; });
        g_lua.bindGlobalFn("points", [] { return Points{}; });
        g_lua.bindGlobalFn("race", [] { return RaceType{5, "rat", Outfit{}, true}; });
        // Compares two script values deeply; a thrown error yields its text.
        run(R"(
            function same(a, b)
              if type(a) ~= type(b) then return false end
              if type(a) ~= 'table' then return a == b end
              for k, v in pairs(a) do if not same(v, b[k]) then return false end end
              for k in pairs(b) do if a[k] == nil then return false end end
              return true
            end
            function check(f, expected)
              local ok, value = pcall(f)
              if not ok then return 'error: ' .. tostring(value) end
              return same(value, expected) and 'ok' or 'got something else'
            end)");
    }

    // "ok" when the expression gives the expected value, else what happened.
    std::string check(const std::string& expression, const std::string& expected)
    {
        // The expression is wrapped in a function so that check's pcall catches conversion errors.
        // The expected text is script source, which same() compares deeply.
        return eval<std::string>("check(function() return " + expression + " end, " + expected + ")");
    }

    // Returns pcall's second result, which is the error message when the call throws. The
    // bad-argument test searches it for the cast text.
    std::string errorOf(const std::string& expression)
    {
        return eval<std::string>("select(2, pcall(function() return " + expression + " end))");
    }
};

TEST_F(Conversions, ArgumentsConvertByKind)
{
    struct Case
    {
        const char* expression;
        const char* expected;
    };
    // Numbers wrap to the target width: u32(-1) is 4294967295 and 2^32 is 0. direction(999) gives
    // 231, which is 999 minus 3 × 256, and key 70000 becomes 4464, which is 70000 minus 65536. A z
    // or color of 300 becomes 44. Non-numeric list and map entries drop out, and missing or
    // unusable record fields read as 0.
    const Case cases[] = {
        {"u32(-1)", "4294967295"},
        {"u32(2^32)", "0"},
        {"u32(nil)", "0"},
        {"u64(2^63)", "2^63"},
        {"direction(999)", "231"},
        {"direction('3')", "3"},
        {"ints({1, 'x', 3})", "{1, 3}"},
        {"ints({})", "{}"},
        {"smallMap({[1] = 2, [70000] = 3})", "{[1] = 2, [4464] = 3}"},
        {"smallMap({[1] = 'x', y = 2})", "{}"},
        {"position({x = 100, y = 200})", "{x = 100, y = 200, z = 0}"},
        {"position({})", "{x = 0, y = 0, z = 0}"},
        {"position({x = '7', y = {}, z = 300})", "{x = 7, y = 0, z = 44}"},
        {"position({x = 65535, y = 65535, z = 255})", "nil"},
        {"position({x = 65535, y = 65535, z = 7})", "{x = 65535, y = 65535, z = 7}"},
        {"light({color = 300})", "{color = 44, intensity = 0}"},
        {"outfit({type = 128, head = 5, addons = 3, mount = 9})",
         "{type = 128, auxType = 0, head = 5, body = 0, legs = 0, feet = 0}"},
        {"isItem(Item.create(0))", "true"},
        {"isItem(nil)", "false"},
        {"select('#', pair())", "2"},
        {"select(2, pair())", "'b'"},
        {"withHole()[2] == nil and withHole()[3] ~= nil", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(c.expression, c.expected), "ok") << c.expression;
    // None of these conversions logs a warning, including the lossy ones.
    EXPECT_TRUE(takeWarnings().empty());
}

TEST_F(Conversions, BadArgumentsNameTheScriptTypeAndTheLaterArgument)
{
    struct Case
    {
        const char* expression;
        const char* error;
    };
    // With two bad arguments, the message names the second argument's type, and both orders of
    // getAngleFromPos check this.
    const Case cases[] = {
        {"u32(true)", "attempt to cast a 'boolean' lua value"},
        {"position(nil)", "attempt to cast a 'nil' lua value"},
        {"position(5)", "attempt to cast a 'number' lua value"},
        {"light('x')", "attempt to cast a 'string' lua value"},
        {"outfit(true)", "attempt to cast a 'boolean' lua value"},
        {"ints(3)", "attempt to cast a 'number' lua value"},
        {"isItem(3)", "attempt to cast a 'number' lua value"},
        {"getAngleFromPos(true, 'x')", "attempt to cast a 'string' lua value"},
        {"getAngleFromPos('x', true)", "attempt to cast a 'boolean' lua value"},
    };
    for (const Case& c : cases)
        EXPECT_NE(errorOf(c.expression).find(c.error), std::string::npos)
            << c.expression << ": " << errorOf(c.expression);
}

// An object of another class where an item is expected arrives empty, so a bound member would
// skip its call with the nil warning.
TEST_F(Conversions, ACreatureWhereAnItemIsExpectedArrivesEmpty)
{
    run("creature = Creature.create()");
    // The creature converts to a null ItemPtr instead of raising an error.
    EXPECT_FALSE(eval<bool>("isItem(creature)"));
    // Drains the warnings logged so far, so only the next call's warning is compared.
    takeWarnings();
    run("Probe.nothing(creature)");
    EXPECT_EQ(takeWarnings(), std::vector<std::string>{NIL_WARNING});
}

TEST_F(Conversions, ANilObjectGivesTheDefaultOfEachResultKindWithOneWarning)
{
    struct Case
    {
        const char* member;
        const char* expected;
    };
    // Each result kind has its own default. An invalid position comes back as nil and a size as -1
    // by -1. Rects, points, counts and records come back as zeros, text as '', a flag as false,
    // and lists as {}.
    const Case cases[] = {
        {"position", "nil"},
        {"size", "{width = -1, height = -1}"},
        {"rect", "{x = 0, y = 0, width = 0, height = 0}"},
        {"point", "{x = 0, y = 0}"},
        {"light", "{color = 215, intensity = 0}"},
        {"list", "{}"},
        {"text", "''"},
        {"flag", "false"},
        {"count", "0"},
        {"market", "{category = 0, name = '', requiredLevel = 0, restrictVocation = 0, showAs = 0, tradeAs = 0}"},
        {"npcs", "{}"},
    };
    for (const Case& c : cases) {
        // Warnings are taken after every case, which shows that each nil call logs exactly one.
        EXPECT_EQ(check(std::string("Probe.") + c.member + "(nil)", c.expected), "ok") << c.member;
        EXPECT_EQ(takeWarnings(), std::vector<std::string>{NIL_WARNING}) << c.member;
    }
    // On nil, nothing gives no values. Its warning is drained next so that it does not reach the
    // later checks.
    EXPECT_EQ(eval<int>("select('#', Probe.nothing(nil))"), 0);
    takeWarnings();
    EXPECT_EQ(check("Probe.create():position()", "{x = 1, y = 2, z = 3}"), "ok");
    EXPECT_EQ(check("Probe.create():light()", "{color = 9, intensity = 9}"), "ok");
}

TEST_F(Conversions, UnsignedResultsArrivePositive)
{
    EXPECT_EQ(check("u32(4294967295)", "4294967295"), "ok");
    // 2^63 lies beyond the signed 64-bit range, so a positive result shows the value stayed
    // unsigned on the way back.
    EXPECT_EQ(check("u64(2^63) > 0", "true"), "ok");
}

TEST_F(Conversions, RecordTablesHoldTheirKeys)
{
    EXPECT_EQ(check("Probe.create():market()",
                    "{category = 1, name = 'm', requiredLevel = 2, restrictVocation = 3, showAs = 4, tradeAs = 5}"),
              "ok");
    EXPECT_EQ(check("Probe.create():npcs()",
                    "{{name = '', location = '', salePrice = 0, buyPrice = 0, currencyObjectTypeId = 0, "
                    "currencyQuestFlagDisplayName = ''}}"),
              "ok");
    EXPECT_EQ(check("points()", "{killsDay = 1, killsDayRemaining = 2, killsWeek = 3, killsWeekRemaining = 4, "
                                "killsMonth = 5, killsMonthRemaining = 6, skullTime = 7}"),
              "ok");
    EXPECT_EQ(check("race()", "{raceId = 5, name = 'rat', boss = true, "
                              "outfit = {type = 0, auxType = 0, head = 0, body = 0, legs = 0, feet = 0}}"),
              "ok");
}

// The id is kept only below the number of item types; before any load that is none.
TEST_F(Conversions, ItemCreateKeepsOnlyKnownIds)
{
    // Calls with no id, 0, -1 or an extra argument all still create an item. The second argument
    // is ignored, and every id reads back as 0.
    for (const char* call : {"Item.create()", "Item.create(0)", "Item.create(-1)", "Item.create(100, 'extra')"}) {
        const auto item = eval<ItemPtr>(call);
        ASSERT_TRUE(item) << call;
        EXPECT_EQ(item->getId(), 0u) << call;
    }
}

} // namespace
