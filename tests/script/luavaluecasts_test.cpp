/*
 * Checks the conversions between Lua values and C++ types where bound functions are called. The
 * Casts fixture binds one "echo_" function per argument type, each turning what it received back
 * into text, so parameterised cases can compare that text or the cast error. Further tests cover
 * values returned to Lua, the stack after a failed pop, and Lua functions held by C++ as
 * std::function callbacks.
 */
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "script/shapes.h"
#include "support/luatest.h"
#include "support/printers.h"

// Fixed underlying types, one byte and four bytes wide, show that enums convert through their
// underlying integer.
enum SmallEnum : uint8_t
{
    SmallA = 1
};
enum WideEnum : int32_t
{
    WideA = 1
};

// Every argument cast through a bound function "echo_<type>" that returns what it received as
// text, so that the conversion is seen end to end.
class Casts : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        registerShapes();
        bindEcho<int>("int");
        bindEcho<int8_t>("int8");
        bindEcho<uint8_t>("uint8");
        bindEcho<int16_t>("int16");
        bindEcho<uint16_t>("uint16");
        bindEcho<uint32_t>("uint32");
        bindEcho<int64_t>("int64");
        bindEcho<uint64_t>("uint64");
        bindEcho<SmallEnum>("small");
        bindEcho<WideEnum>("wide");
        g_lua.bindGlobalFn("echo_float", [](float v) { return fmt::format("{}", v); });
        g_lua.bindGlobalFn("echo_bool", [](bool v) { return v ? std::string("true") : std::string("false"); });
        g_lua.bindGlobalFn("echo_string", [](const std::string& v) { return v; });
        g_lua.bindGlobalFn("echo_view", [](std::string_view v) { return std::string(v); });
        g_lua.bindGlobalFn("echo_shape",
                           [](const std::shared_ptr<Shape>& v) { return v ? v->kind() : std::string("empty"); });
        g_lua.bindGlobalFn("echo_object",
                           [](const LuaObjectPtr& v) { return v ? v->getClassName() : std::string("empty"); });
        g_lua.bindGlobalFn("echo_strings",
                           [](const std::vector<std::string>& v) { return fmt::format("{}", fmt::join(v, ",")); });
        g_lua.bindGlobalFn("echo_ints", [](const std::vector<int>& v) { return fmt::format("{}", fmt::join(v, ",")); });
        g_lua.bindGlobalFn("echo_shapes", [](const std::vector<std::shared_ptr<Shape>>& v) {
            std::string out;
            for (const auto& s : v)
                out += s ? s->kind() + "," : std::string("empty,");
            return out;
        });
        g_lua.bindGlobalFn("echo_set",
                           [](const std::set<std::string>& v) { return fmt::format("{}", fmt::join(v, ",")); });
        g_lua.bindGlobalFn("echo_map", [](const std::unordered_map<std::string, std::string>& v) {
            std::map<std::string, std::string> sorted(v.begin(), v.end());
            std::string out;
            for (const auto& [k, val] : sorted)
                out += k + "=" + val + ",";
            return out;
        });
        g_lua.bindGlobalFn("echo_bytemap", [](const std::map<uint16_t, uint8_t>& v) {
            std::string out;
            for (const auto& [k, val] : v)
                out += fmt::format("{}={},", k, val);
            return out;
        });
        g_lua.bindGlobalFn("echo_color",
                           [](const Color& c) { return fmt::format("{},{},{},{}", c.r(), c.g(), c.b(), c.a()); });
        g_lua.bindGlobalFn("echo_rect", [](const Rect& r) {
            return fmt::format("{},{},{},{}", r.left(), r.top(), r.right(), r.bottom());
        });
        g_lua.bindGlobalFn("echo_point", [](const Point& p) { return fmt::format("{},{}", p.x, p.y); });
        g_lua.bindGlobalFn("echo_size", [](const Size& s) { return fmt::format("{},{}", s.width(), s.height()); });
    }

    // Enums go through their underlying type and then long long, since std::to_string takes no
    // enum.
    template<typename T> void bindEcho(const std::string& name)
    {
        g_lua.bindGlobalFn("echo_" + name, [](T v) {
            if constexpr (std::is_enum_v<T>)
                return std::to_string(static_cast<long long>(static_cast<std::underlying_type_t<T>>(v)));
            else
                return std::to_string(v);
        });
    }
};

struct CastCase
{
    const char* call;
    const char* expected; // the text result, or "!<lua type>" for a cast error naming that type
};
// gtest uses this to name a failing case by its Lua call.
inline void PrintTo(const CastCase& c, std::ostream* os) { *os << c.call; }

class ArgumentCasts : public Casts, public ::testing::WithParamInterface<CastCase>
{ };

TEST_P(ArgumentCasts, ConvertOrRaiseTheCastError)
{
    const std::string call = GetParam().call;
    const std::string expected = GetParam().expected;
    // A "!" result means the call must fail with text that starts with the wrapped cast error
    // naming that Lua type.
    if (expected.starts_with("!")) {
        const std::string error = errorOf(call);
        EXPECT_TRUE(error.starts_with("C++ call failed: LUA ERROR: attempt to cast a '" + expected.substr(1) +
                                      "' lua value to '"))
            << call << ": " << error;
    } else {
        EXPECT_EQ(eval<std::string>(call), expected) << call;
    }
}

// Missing and nil arguments give zero. Strings are parsed with spaces and a hex prefix allowed, so
// ' 0x10 ' gives 16. Fractions are cut toward zero: 3.9 gives 3 and -3.9 gives -3. Out-of-range
// numbers wrap to the type's width: 4294967297 = 2^32 + 1 gives 1 as int, 300 - 256 = 44 as uint8,
// 200 - 256 = -56 as int8, 40000 - 65536 = -25536 as int16, and 999 - 3 * 256 = 231 for the
// byte-wide enum.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ArgumentCasts,
    ::testing::Values(CastCase{"echo_int(nil)", "0"}, CastCase{"echo_int()", "0"}, CastCase{"echo_int('12')", "12"},
                      CastCase{"echo_int(' 0x10 ')", "16"}, CastCase{"echo_int(3.9)", "3"},
                      CastCase{"echo_int(-3.9)", "-3"}, CastCase{"echo_int(4294967296)", "0"},
                      CastCase{"echo_int(4294967297)", "1"}, CastCase{"echo_int('abc')", "!string"},
                      CastCase{"echo_int(true)", "!boolean"}, CastCase{"echo_int({})", "!table"},
                      CastCase{"echo_int(print)", "!function"}, CastCase{"echo_int(Shape.create())", "!userdata"},
                      CastCase{"echo_uint8(300)", "44"}, CastCase{"echo_uint8(-1)", "255"},
                      CastCase{"echo_int8(200)", "-56"}, CastCase{"echo_uint16(65537)", "1"},
                      CastCase{"echo_uint16(-1)", "65535"}, CastCase{"echo_int16(40000)", "-25536"},
                      CastCase{"echo_uint32(-1)", "4294967295"}, CastCase{"echo_uint32(4294967296)", "0"},
                      CastCase{"echo_uint32('x')", "!string"}, CastCase{"echo_int64(-2^40)", "-1099511627776"},
                      CastCase{"echo_uint64(-1)", "18446744073709551615"},
                      CastCase{"echo_uint64(2^63)", "9223372036854775808"}, CastCase{"echo_uint64(nil)", "0"},
                      CastCase{"echo_small(999)", "231"}, CastCase{"echo_wide(70000)", "70000"},
                      CastCase{"echo_small(false)", "!boolean"}, CastCase{"echo_float('2.5')", "2.5"},
                      CastCase{"echo_float(nil)", "0"}, CastCase{"echo_float({})", "!table"}));

// Booleans follow Lua truth, so only nil and false are false, while 0 and '' are true. A string
// parameter takes a number as its text and any other value as an empty string, for std::string and
// std::string_view alike.
INSTANTIATE_TEST_SUITE_P(Texts, ArgumentCasts,
                         ::testing::Values(CastCase{"echo_bool(nil)", "false"}, CastCase{"echo_bool(0)", "true"},
                                           CastCase{"echo_bool('')", "true"}, CastCase{"echo_string(5)", "5"},
                                           CastCase{"echo_string(nil)", ""}, CastCase{"echo_string(true)", ""},
                                           CastCase{"echo_string({})", ""}, CastCase{"echo_view(print)", ""},
                                           CastCase{"echo_view(1.5)", "1.5"}));

// A shared pointer parameter takes nil, and objects of an unrelated class, as null, so a Note
// passed where a Shape is expected prints "empty". Numbers, strings, tables and foreign userdata
// raise the cast error.
INSTANTIATE_TEST_SUITE_P(
    Objects, ArgumentCasts,
    ::testing::Values(CastCase{"echo_shape(Square.create())", "square"}, CastCase{"echo_shape(Note.create())", "empty"},
                      CastCase{"echo_shape(nil)", "empty"}, CastCase{"echo_shape(1)", "!number"},
                      CastCase{"echo_shape('x')", "!string"}, CastCase{"echo_object(Note.create())", "Note"},
                      CastCase{"echo_object(nil)", "empty"}, CastCase{"echo_object({})", "!table"},
                      CastCase{"echo_shape(io.stdout)", "!userdata"}, CastCase{"echo_object(io.stdout)", "!userdata"}));

// A sequence argument must be a table, and nil raises the error. Elements convert one by one:
// strings take any value, while for ints and shared pointers an element that does not convert is
// left out, so {1, 'x', 3} gives "1,3". A set drops the duplicate 'b'. Key 70000 becomes the
// uint16 key 70000 - 65536 = 4464, and the entry holding 'no' is skipped.
INSTANTIATE_TEST_SUITE_P(
    Containers, ArgumentCasts,
    ::testing::Values(CastCase{"echo_strings({1, 'a', true})", "1,a,"}, CastCase{"echo_strings(nil)", "!nil"},
                      CastCase{"echo_strings('a')", "!string"}, CastCase{"echo_ints({1, 'x', 3})", "1,3"},
                      CastCase{"echo_shapes({Square.create(), 5, Note.create(), 'x'})", "square,empty,"},
                      CastCase{"echo_set({'b', 'a', 'b'})", "a,b"},
                      CastCase{"echo_map({[1] = 'x', k = 2})", "1=x,k=2,"},
                      CastCase{"echo_bytemap({[1] = 2, [70000] = 3, [5] = 'no'})", "1=2,4464=3,"},
                      CastCase{"echo_map(nil)", "!nil"}));

// Colours come from a table of r, g, b and a, where a missing channel reads 0 and 256 wraps to 0,
// or from a hex string with alpha, an "rgb(...)" string or a colour name. nil gives opaque white,
// while '#0f0' and unknown names fail. Rectangles use right = x + width - 1 and bottom = y +
// height - 1, so {10, 20, 100, 50} gives 109 and 69, and nil gives 0,0,-1,-1. Strings need exactly
// the expected count of space-separated numbers, with no trailing space.
INSTANTIATE_TEST_SUITE_P(
    Geometry, ArgumentCasts,
    ::testing::Values(CastCase{"echo_color({r = 255, g = 0, b = 0})", "255,0,0,0"},
                      CastCase{"echo_color({r = 256, g = 1, b = 2, a = 3})", "0,1,2,3"},
                      CastCase{"echo_color(nil)", "255,255,255,255"},
                      CastCase{"echo_color('#ff000080')", "255,0,0,128"},
                      CastCase{"echo_color('rgb(0, 255, 0)')", "0,255,0,255"},
                      CastCase{"echo_color('#0f0')", "!string"}, CastCase{"echo_color('teal')", "0,255,255,255"},
                      CastCase{"echo_color('nocolour')", "!string"}, CastCase{"echo_color(true)", "!boolean"},
                      CastCase{"echo_rect({x = 10, y = 20, width = 100, height = 50})", "10,20,109,69"},
                      CastCase{"echo_rect(nil)", "0,0,-1,-1"}, CastCase{"echo_rect('1 2 3 4')", "1,2,3,5"},
                      CastCase{"echo_rect('1 2 3')", "!string"}, CastCase{"echo_rect('1 2 3 4 ')", "!string"},
                      CastCase{"echo_rect(false)", "!boolean"}, CastCase{"echo_point({x = -3})", "-3,0"},
                      CastCase{"echo_point('5 6')", "5,6"}, CastCase{"echo_point(nil)", "0,0"},
                      CastCase{"echo_point('5')", "!string"}, CastCase{"echo_size({width = 7, height = 8})", "7,8"},
                      CastCase{"echo_size(nil)", "0,0"}, CastCase{"echo_size('1 2 3')", "!string"},
                      CastCase{"echo_size(print)", "!function"}));

TEST_F(Casts, ResultPushes)
{
    // Green 0.5 is expected back as 127, so 0.5 * 255 = 127.5 is truncated.
    g_lua.bindGlobalFn("colour", [] { return Color::fromFloats(1.f, 0.5f, 0.f, 1.f); });
    g_lua.bindGlobalFn("rect", [] { return Rect::fromEdges(10, 20, 109, 69); });
    g_lua.bindGlobalFn("point", [] { return Point(-1, 2); });
    g_lua.bindGlobalFn("size", [] { return Size(3, 4); });
    g_lua.bindGlobalFn("u32", [] { return std::numeric_limits<uint32_t>::max(); });
    g_lua.bindGlobalFn("u64", [] { return std::numeric_limits<uint64_t>::max(); });
    g_lua.bindGlobalFn("i64", [] { return int64_t(-5); });
    g_lua.bindGlobalFn("u8", [] { return uint8_t(200); });
    g_lua.bindGlobalFn("small", [] { return static_cast<SmallEnum>(250); });
    g_lua.bindGlobalFn("wide", [] { return static_cast<WideEnum>(-7); });
    g_lua.bindGlobalFn("view", [] { return std::string_view("a\0b", 3); });
    g_lua.bindGlobalFn("shapes", [] {
        return std::vector<std::shared_ptr<Shape>>{std::make_shared<Square>(1), nullptr, std::make_shared<Shape>(2)};
    });
    g_lua.bindGlobalFn("nested", [] { return std::deque<std::vector<std::string>>{{"a"}, {}, {"b", "c"}}; });
    g_lua.bindGlobalFn("records", [] { return std::vector<std::tuple<int, std::string>>{{1, "x"}}; });
    g_lua.bindGlobalFn("dict", [] { return std::map<std::string, uint32_t>{{"k", 4000000000u}}; });
    g_lua.bindGlobalFn("empty", [] { return std::vector<int>(); });
    g_lua.bindGlobalFn("none", [] { return std::shared_ptr<Shape>(); });

    EXPECT_TRUE(eval<bool>("colour().r == 255 and colour().g == 127 and colour().b == 0 and colour().a == 255"));
    EXPECT_TRUE(eval<bool>("rect().x == 10 and rect().y == 20 and rect().width == 100 and rect().height == 50"));
    // Rectangles go back as x, y, width and height, the same fields the argument cast reads, so
    // rect() round-trips through echo_rect.
    EXPECT_EQ(eval<std::string>("echo_rect(rect())"), "10,20,109,69");
    EXPECT_TRUE(eval<bool>("point().x == -1 and point().y == 2 and size().width == 3 and size().height == 4"));
    // The uint64 maximum is expected to equal 2^64, so it reaches Lua as a floating number, which
    // cannot hold 2^64 - 1.
    EXPECT_TRUE(eval<bool>("u32() == 4294967295 and u64() == 2^64 and i64() == -5 and u8() == 200"));
    // Enums are pushed as their underlying value: 250 for the byte-wide type and -7 for the signed
    // one.
    EXPECT_TRUE(eval<bool>("small() == 250 and wide() == -7"));
    // The embedded zero byte is kept, so the Lua string has length 3.
    EXPECT_EQ(eval<int>("#view()"), 3);
    // A null element is pushed as nil in its own slot, so index 3 still holds the Shape.
    EXPECT_TRUE(eval<bool>("shapes()[1]:kind() == 'square' and shapes()[2] == nil and shapes()[3]:getX() == 2"));
    // Nested containers become nested tables, and an empty inner vector becomes an empty table.
    EXPECT_TRUE(eval<bool>("#nested()[1] == 1 and next(nested()[2]) == nil and nested()[3][2] == 'c'"));
    EXPECT_TRUE(eval<bool>("records()[1][1] == 1 and records()[1][2] == 'x'"));
    EXPECT_TRUE(eval<bool>("dict().k == 4000000000"));
    // An empty vector still gives a table, not nil.
    EXPECT_TRUE(eval<bool>("type(empty()) == 'table' and next(empty()) == nil"));
    // A null pointer gives exactly one nil result.
    EXPECT_TRUE(eval<bool>("none() == nil and select('#', none()) == 1"));
}

TEST_F(Casts, PopLuaValueLeavesAFailedValueOnTheStack)
{
    g_lua.pushBoolean(true);
    // The throw leaves the boolean on the stack, so it is popped here for TearDown's stack check.
    EXPECT_THROW(popLuaValue<int>(), LuaBadValueCastException);
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();
}

class HeldFunctions : public Casts
{
protected:
    void SetUp() override
    {
        Casts::SetUp();
        // The callbacks are stored in fixture members so the test can call them from C++ after the
        // Lua call has returned.
        g_lua.bindGlobalFn("keep", [this](const std::function<void()>& f) { kept = f; });
        g_lua.bindGlobalFn(
            "keepLog", [this](const std::function<void(Fw::LogLevel, std::string_view, int64_t)>& f) { keptLog = f; });
    }

    std::function<void()> kept;
    std::function<void(Fw::LogLevel, std::string_view, int64_t)> keptLog;
};

TEST_F(HeldFunctions, HeldWeaklyAndCalledUnderProtection)
{
    // The extra results 1, 2 and 3 are dropped and cause no error.
    run("calls = 0; handler = function() calls = calls + 1; return 1, 2, 3 end; keep(handler)");
    kept();
    kept();
    EXPECT_EQ(eval<int>("calls"), 2);
    EXPECT_TRUE(logged(Fw::LogError).empty());
    // A function held nowhere else expires with the next collection.
    run("keep(function() calls = calls + 100 end)");
    g_lua.collectGarbage();
    kept();
    EXPECT_EQ(eval<int>("calls"), 2);
    const auto errors = logged(Fw::LogError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("ERROR: lua function callback failed: LUA ERROR: attempt to call an expired lua "
                                      "function from C++,did you forget to hold a reference for that function?"))
        << errors[0];
}

TEST_F(HeldFunctions, ErrorsAreLoggedTwiceAndNeverThrown)
{
    run("f = function() error('callback broke') end; keep(f)");
    // A Lua error inside the callback is not thrown into C++. It is logged twice, first as a Lua
    // exception and then as a failed callback carrying the error text.
    EXPECT_NO_THROW(kept());
    const auto errors = logged(Fw::LogError);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].starts_with("ERROR: Lua exception: ")) << errors[0];
    EXPECT_TRUE(errors[1].starts_with("ERROR: lua function callback failed: LUA ERROR:\n")) << errors[1];
    EXPECT_NE(errors[1].find("callback broke"), std::string::npos);
}

TEST_F(HeldFunctions, NilGivesAnEmptyCallbackAndOtherValuesFail)
{
    run("keep(print)");
    EXPECT_TRUE(static_cast<bool>(kept));
    run("keep(nil)");
    // nil clears the stored callback.
    EXPECT_FALSE(static_cast<bool>(kept));
    EXPECT_NE(errorOf("keep(5)").find("attempt to cast a 'number' lua value to 'std::function<void ()>'"),
              std::string::npos);
    // A callable table is still a table, so it is rejected.
    EXPECT_NE(errorOf("keep(setmetatable({}, {__call = print}))").find("'table' lua value"), std::string::npos);
}

TEST_F(HeldFunctions, LogCallbackReceivesLevelMessageAndTime)
{
    run("keepLog(function(level, message, time) got = {level, message, time} end)");
    // The embedded zero byte must survive the trip into Lua, and the level arrives there as a
    // number.
    keptLog(Fw::LogWarning, std::string_view("a\0b", 3), 1700000000);
    EXPECT_TRUE(eval<bool>("got[1] == 3 and got[2] == 'a\\0b' and got[3] == 1700000000"));
}
