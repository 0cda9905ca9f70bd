/*
 * Tests raising script handlers from native code: callGlobalField looks up a field of a global
 * table and calls it, while invokeLuaField and luaCallLuaField call fields of a bound object. Each
 * test sets up globals through run, raises from C++, and then checks what the scripts wrote, the
 * stack size and the logger history. Together the expectations define several behaviours: handler
 * tables stop at the first true; failures are logged and the caller's stack is restored; the
 * per-object presence cache skips fields known to be missing. Raises from a thread other than
 * g_scriptThreadId, or from inside an object's constructor, are refused with a warning.
 */
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/stats.h"
#include "script/shapes.h"
#include "support/luatest.h"

using GlobalFields = LuaTest;

// The handler joins its three arguments, so "1xtrue" shows that the integer, string and bool each
// reached Lua in order. The string pushed below must be the only value left, which proves the
// handler's three results were dropped.
TEST_F(GlobalFields, CallsTheFieldWithItsArgumentsAndDropsTheResults)
{
    run("g_game = { onGameStart = function(a, b, c) got = a .. b .. tostring(c) return 1, 2, 3 end }");
    g_lua.pushString("below");
    g_lua.callGlobalField("g_game", "onGameStart", 1, std::string("x"), true);
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();
    EXPECT_EQ(eval<std::string>("got"), "1xtrue");
}

// Neither a global table without the field nor an undefined global may log anything, and the bool
// form reports false for the missing field.
TEST_F(GlobalFields, MissingGlobalsAndFieldsAreSilent)
{
    run("g_game = {}");
    g_lua.callGlobalField("g_game", "onGameEnd");
    g_lua.callGlobalField("g_nothing", "onGameEnd", 1);
    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_game", "onClose"));
    EXPECT_TRUE(g_logger.history().empty());
}

// A caller that writes other names into one buffer reaches the site it remembered by the
// buffer's address: each name must still reach its own field, whatever its length and
// wherever it differs from the name before.
TEST_F(GlobalFields, NamesWrittenIntoOneBufferReachTheirOwnFields)
{
    std::vector<std::string> names;
    // Builds every all-'a' name of length 1 to 20, plus every variant with one 'b' at each
    // position. Consecutive names therefore differ either in length or at a single index anywhere
    // in the name.
    for (size_t length = 1; length <= 20; ++length) {
        const std::string base(length, 'a');
        names.push_back(base);
        for (size_t at = 0; at < length; ++at)
            names.push_back(std::string(base).replace(at, 1, "b"));
    }
    std::string chunk = "g_names = {}\n";
    for (const std::string& name : names)
        chunk += "g_names['" + name + "'] = function() got = '" + name + "' end\n";
    // Defines one function per name, each of which stores its own name in got.
    run(chunk);
    std::string buffer;
    // Reserving 32 bytes, more than the longest name of 20, lets assign reuse the same storage
    // each time; the ASSERT confirms this before every raise.
    buffer.reserve(32);
    const char* const address = buffer.data();
    for (const std::string& name : names) {
        buffer.assign(name);
        ASSERT_EQ(buffer.data(), address);
        g_lua.callGlobalField("g_names", buffer);
        // got must hold the name now in the buffer, not the one written into it before.
        EXPECT_EQ(eval<std::string>("got"), name);
    }
}

// onClose starts with a single function that returns true. onExit's two functions return nothing
// and false, so the bool form reports false after both have run.
TEST_F(GlobalFields, HandlerTablesStopAtTheFirstTrue)
{
    run("calls = '' g_app = { onClose = { function() calls = calls .. 'a' return true end } }"
        "g_app.onExit = { function() calls = calls .. 'x' end, function() calls = calls .. 'y' return false end }");
    EXPECT_TRUE(g_lua.callGlobalField<bool>("g_app", "onClose"));
    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_app", "onExit"));
    // The second true-returning function is never reached. The raise stops after 'a', so calls
    // becomes "axy" plus "a": four characters, with no 'b'.
    run("g_app.onClose[2] = function() calls = calls .. 'b' return true end");
    g_lua.callGlobalField("g_app", "onClose");
    EXPECT_EQ(eval<std::string>("calls:sub(1, 1)"), "a");
    EXPECT_EQ(eval<int>("#calls"), 4);
}

// Each case makes the field fail in a different way, with two caller values pushed and an argument
// of 5. The bool form must return false, leave both values in order, and log an error that names
// the failure.
TEST_F(GlobalFields, FailuresAreLoggedAndTheStackIsRestored)
{
    struct Case
    {
        const char* field;
        const char* logged;
    };
    run("g_game = { onBroken = function() error('handler broke') end, onNumber = 42,"
        "onMixed = { function() end, 'text' }, onTwo = { function() return 1, 2 end } }");
    // onMixed's first function returns nothing, so the raise moves on to the string. onTwo's only
    // handler returns two values while the bool form asks for one.
    for (const Case& c : {Case{"onBroken", "handler broke"}, Case{"onNumber", "attempt to call a non function value"},
                          Case{"onMixed", "attempt to call a non function"},
                          Case{"onTwo", "function call didn't return the expected number of results"}}) {
        // Clearing the history per case makes errors.back() belong to this raise.
        g_logger.clearHistory();
        g_lua.pushInteger(1);
        g_lua.pushString("two");
        EXPECT_FALSE(g_lua.callGlobalField<bool>("g_game", c.field, 5));
        ASSERT_EQ(g_lua.stackSize(), 2) << c.field;
        EXPECT_EQ(g_lua.popString(), "two");
        EXPECT_EQ(popLuaValue<int>(), 1);
        const auto errors = logged(Fw::LogError);
        ASSERT_FALSE(errors.empty()) << c.field;
        EXPECT_TRUE(errors.back().starts_with("ERROR: protected lua call failed: ")) << errors.back();
        EXPECT_NE(errors.back().find(c.logged), std::string::npos) << errors.back();
    }
    // A script error gives two messages: the call's own and the raise's.
    g_logger.clearHistory();
    g_lua.callGlobalField("g_game", "onBroken");
    const auto errors = logged(Fw::LogError);
    // The script's own exception is logged first, before the message for the failed call.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].starts_with("ERROR: Lua exception: ")) << errors[0];
}

// Each global is a number, string, function or boolean. Raising a field on it must return false
// and log exactly one warning containing "not a table".
TEST_F(GlobalFields, GlobalsThatAreNotTablesWarnWithoutScriptErrors)
{
    run("g_num = 5; g_text = 'abc'; g_fn = print; g_true = true");
    for (const char* global : {"g_num", "g_text", "g_fn", "g_true"}) {
        g_logger.clearHistory();
        EXPECT_FALSE(g_lua.callGlobalField<bool>(global, "onEvent"));
        const auto warnings = logged(Fw::LogWarning);
        ASSERT_EQ(warnings.size(), 1u) << global;
        EXPECT_NE(warnings[0].find("not a table"), std::string::npos) << warnings[0];
    }
    // Metamethods run under protection; a failing one is logged, not raised.
    run("g_meta = setmetatable({}, { __index = function(t, k) if k == 'bad' then error('lookup broke') end "
        "return function() hit = k end end })");
    // __index returns a function that records the key, so this field is found through the
    // metamethod and hit becomes "onFine".
    g_lua.callGlobalField("g_meta", "onFine");
    EXPECT_EQ(eval<std::string>("hit"), "onFine");
    // The key 'bad' makes __index itself fail, and the raise must log the failure rather than
    // throw.
    g_lua.callGlobalField("g_meta", "bad");
    EXPECT_NE(logged(Fw::LogError).back().find("lookup broke"), std::string::npos);
}

TEST_F(GlobalFields, OnlyTheScriptThreadMayRaise)
{
    run("calls = 0 g_http = { onGet = function() calls = calls + 1 end }");
    // No script thread recorded: any thread raises.
    std::thread([] { g_lua.callGlobalField("g_http", "onGet"); }).join();
    EXPECT_EQ(eval<int>("calls"), 1);
    // From here on, only the main test thread counts as the script thread.
    g_scriptThreadId = stdext::currentThreadId();
    // This raise from another thread is refused. calls stays at 1 until the main thread's raise
    // brings it to 2, and exactly one warning names the global and the field.
    std::thread([] { g_lua.callGlobalField("g_http", "onGet", 1); }).join();
    g_lua.callGlobalField("g_http", "onGet");
    EXPECT_EQ(eval<int>("calls"), 2);
    const auto warnings = logged(Fw::LogWarning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "WARNING: callGlobalField(g_http, onGet) is being called outside the context of the lua call.");
}

// The object form: the last result, read as the requested class; no result or nil gives an
// empty pointer, and a value of another kind throws after the stack is restored.
TEST_F(GlobalFields, ObjectResults)
{
    // Registering the shape classes lets the script create a shape with x 7, which each
    // object-returning field hands back.
    registerShapes();
    run("made = Shape.create(7)"
        "UIShape = { one = function() return made end, last = function() return 1, made end,"
        "  none = function() end, null = function() return nil end, failing = function() error('no shape') end }");
    struct Case
    {
        const char* field;
        bool object;
    };
    // 'last' returns 1 and then the shape, and the last result is read. 'missing' has no field.
    // 'failing' raises a script error.
    for (const Case& c : {Case{"one", true}, Case{"last", true}, Case{"none", false}, Case{"null", false},
                          Case{"missing", false}, Case{"failing", false}}) {
        // Declares the two error messages that the failing raise is expected to log.
        if (std::string_view(c.field) == "failing") {
            expectLog(Fw::LogError, "Lua exception: [string \"test\"]:1: no shape");
            expectLog(Fw::LogError, "protected lua call failed: LUA ERROR:");
        }
        // The sentinel shows that the object form leaves nothing of its own on the stack.
        g_lua.pushString("below");
        const std::shared_ptr<Shape> shape = g_lua.callGlobalField<std::shared_ptr<Shape>>("UIShape", c.field);
        EXPECT_EQ(g_lua.stackSize(), 1) << c.field;
        g_lua.pop();
        if (c.object) {
            ASSERT_TRUE(shape) << c.field;
            EXPECT_EQ(shape->getX(), 7);
        } else {
            EXPECT_FALSE(shape) << c.field;
        }
    }

    // Each create returns something the object form cannot read as a Shape: a number, a shape
    // followed by a string (the last result is read), or a plain table.
    for (const char* code :
         {"UIShape.create = function() return 42 end", "UIShape.create = function() return made, 'x' end",
          "UIShape.create = function() return {} end"}) {
        run(code);
        g_lua.pushString("below");
        // The cast exception is thrown only after the stack is back to the one sentinel.
        EXPECT_THROW(g_lua.callGlobalField<std::shared_ptr<Shape>>("UIShape", "create"), LuaBadValueCastException)
            << code;
        EXPECT_EQ(g_lua.stackSize(), 1) << code;
        g_lua.pop();
    }
}

// With the main thread recorded, a raise from another thread returns an empty pointer, replacing
// the shape set beforehand. create never runs, and exactly one warning is logged.
TEST_F(GlobalFields, ObjectResultsOffTheScriptThreadAreRefused)
{
    registerShapes();
    run("calls = 0 UIShape = { create = function() calls = calls + 1 return Shape.create(1) end }");
    g_scriptThreadId = stdext::currentThreadId();
    std::shared_ptr<Shape> shape = std::make_shared<Shape>();
    std::thread([&shape] { shape = g_lua.callGlobalField<std::shared_ptr<Shape>>("UIShape", "create"); }).join();
    EXPECT_FALSE(shape);
    EXPECT_EQ(eval<int>("calls"), 0);
    EXPECT_EQ(logged(Fw::LogWarning),
              std::vector<std::string>{
                  "WARNING: callGlobalField(UIShape, create) is being called outside the context of the lua call."});
}

// --- object fields ---------------------------------------------------------------------------

// Its script base (Square) differs from its native base (Shape).
class Raiser : public Shape
{
public:
    // Raises onBuilt from the constructor, before any shared_ptr owns the object; the construction
    // test expects false here and a single warning.
    Raiser() { constructed = invokeLuaField<bool>("onBuilt"); }
    bool constructed = false;
};

// Fixture with a registered Square of x 4, published to scripts as the global sq.
class ObjectFields : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        registerShapes();
        g_lua.registerClass<Raiser, Square>();
        // Counts every lookup of a field that reaches the class (the accessor comes first).
        run("lookups = {} setmetatable(Shape_fieldmethods, { __index = function(t, k) "
            "lookups[k] = (lookups[k] or 0) + 1 end })");
        // sq and square are the same object, so fields that scripts assign on sq are seen by
        // raises on square.
        square = std::make_shared<Square>(4);
        g_lua.pushSharedObject(square);
        g_lua.setGlobal("sq");
    }

    // Counts are stored under the field name prefixed with "get_", and the result is 0 when the
    // field was never looked up.
    int lookups(const std::string& field) { return eval<int>("lookups['get_" + field + "'] or 0"); }

    std::shared_ptr<Square> square;
};

TEST_F(ObjectFields, MissingFieldIsLookedUpOnceThenSkipped)
{
    square->invokeLuaField("onMove", 1);
    EXPECT_EQ(lookups("onMove"), 1);
    // The first raise records onMove as absent, so the second raise makes no new lookup.
    EXPECT_FALSE(square->luaFieldPresence().at("onMove"));
    square->invokeLuaField("onMove", 2);
    EXPECT_EQ(lookups("onMove"), 1);
    // Assigning the handler marks the field present again.
    run("function sq:onMove(v) moved = v + self:getX() end");
    square->invokeLuaField("onMove", 3);
    // 3 plus the square's x of 4 gives 7.
    EXPECT_EQ(eval<int>("moved"), 7);
    // The uncached form looks up every time.
    EXPECT_EQ(square->luaCallLuaField("onOther"), -1);
    EXPECT_EQ(square->luaCallLuaField("onOther"), -1);
    EXPECT_EQ(lookups("onOther"), 2);
}

TEST_F(ObjectFields, HotFieldsKnowAMissingFieldUntilTheCacheChanges)
{
    // A HotField built once for onHot and reused by every check below.
    static const LuaObject::HotField hot("onHot");
    EXPECT_FALSE(square->isKnownMissing(hot)) << "never raised: not known";
    square->invokeLuaField(hot.view());
    EXPECT_TRUE(square->isKnownMissing(hot));
    EXPECT_TRUE(square->isKnownMissing(hot)) << "from the bit";
    // Assigning the handler changes the cache: the bit does not outlive it.
    run("function sq:onHot() hot = (hot or 0) + 1 end");
    EXPECT_FALSE(square->isKnownMissing(hot));
    square->invokeLuaField(hot.view());
    EXPECT_EQ(eval<int>("hot"), 1);
    // Any change made through the cache counts, a clear too.
    square->luaFieldPresence().insert_or_assign("onHot", false);
    EXPECT_TRUE(square->isKnownMissing(hot));
    square->luaFieldPresence().clear();
    EXPECT_FALSE(square->isKnownMissing(hot));
    // Marks onHot missing again, so the main thread's check after the foreign thread can answer
    // true.
    square->luaFieldPresence().insert_or_assign("onHot", false);
    // Off the script thread nothing is known: the raise reports the refusal there.
    g_scriptThreadId = stdext::currentThreadId();
    std::thread([this] { EXPECT_FALSE(square->isKnownMissing(hot)); }).join();
    EXPECT_TRUE(square->isKnownMissing(hot));
}

TEST_F(ObjectFields, ClassMethodsAreHandlersForSubclassesToo)
{
    // Clearing the stats makes the report hold only this test's calls.
    g_stats.clearAll();
    // Busy for some microseconds: a report lists nothing while every total is 0.
    run("function Shape:onPing(n) for i = 1, 200000 do end pinged = (pinged or '') .. self:kind() .. n end");
    square->invokeLuaField("onPing", 1);
    // Its constructor's raise is refused; the raise once it is owned is not.
    expectLog(Fw::LogWarning, "(Raiser):luaCallLuaField: Calling lua during object construction is not allowed.");
    auto raiser = std::make_shared<Raiser>();
    // Now that a shared_ptr owns raiser, its raise runs Shape:onPing; the expected text shows
    // self:kind() as "shape" for it and "square" for square.
    raiser->invokeLuaField("onPing", 2);
    square->invokeLuaField("onPing", 3);
    EXPECT_EQ(eval<std::string>("pinged"), "square1shape2square3");
    // Timed under the class of each object, whatever the field name's address.
    g_clock.update(); // the report's window ends at the clock
    // In the report each object's calls appear under its own class: Square with 2 calls and Raiser
    // with 1.
    const std::string report = g_stats.get(Stats::KIND_SCRIPT_CALLBACK, 100, false);
    EXPECT_NE(report.find("\nSquare:onPing|2|"), std::string::npos) << report;
    EXPECT_NE(report.find("\nRaiser:onPing|1|"), std::string::npos) << report;
}

TEST_F(ObjectFields, ValueFormsReadTheTopResultAndLeaveNothing)
{
    struct Case
    {
        const char* handler;
        bool asBool;
        const char* asString;
        bool fails = false; // each of the two raises logs the script error and the failed call
    };
    // A number reads as true and "42"; no result reads as false and "". A table reads as true but
    // as an empty string, and with two results the last is read. A handler table stops at its
    // first true and never reaches the erroring function, and a failing handler gives false and
    // "".
    for (const Case& c :
         {Case{"function() return 42 end", true, "42"}, Case{"function() end", false, ""},
          Case{"function() return {} end", true, ""}, Case{"function() return 1, 'last' end", true, "last"},
          Case{"function() return false end", false, ""},
          Case{"{ function() return true end, function() error('x') end }", true, ""},
          Case{"function() error('no') end", false, "", true}}) {
        if (c.fails) {
            expectLog(Fw::LogError, "Lua exception: [string \"test\"]:1: no", 2);
            expectLog(Fw::LogError, "protected lua call failed: LUA ERROR:", 2);
        }
        run(std::string("sq.onAsk = ") + c.handler);
        EXPECT_EQ(square->invokeLuaField<bool>("onAsk"), c.asBool) << c.handler;
        EXPECT_EQ(square->invokeLuaField<std::string>("onAsk"), c.asString) << c.handler;
        // Both value forms pop everything they pushed, whatever the handler returned.
        EXPECT_EQ(g_lua.stackSize(), 0) << c.handler;
    }
    // A missing field gives false in the bool form without recording anything in the presence
    // cache.
    EXPECT_FALSE(square->invokeLuaField<bool>("onAbsent"));
    EXPECT_FALSE(square->luaFieldPresence().contains("onAbsent")); // value forms leave the cache alone
}

TEST_F(ObjectFields, HandlerTablesAndResultCounts)
{
    run("calls = '' sq.onHit = { function(self) calls = calls .. 'a' return true end, function() calls = calls .. 'b' "
        "end }");
    // The first handler returns true, so 'b' never runs.
    square->invokeLuaField("onHit");
    EXPECT_EQ(eval<std::string>("calls"), "a");
    EXPECT_EQ(g_lua.stackSize(), 0);
    run("sq.onMany = function(self, a, b) return self, a, b end");
    // luaCallLuaField leaves its results on the stack and returns their count: self, 1 and 2 make
    // 3, which the test then pops.
    const int rets = square->luaCallLuaField("onMany", 1, 2);
    EXPECT_EQ(rets, 3);
    g_lua.pop(rets);
}

TEST_F(ObjectFields, RaiseDuringConstructionIsRefused)
{
    auto raiser = std::make_shared<Raiser>();
    EXPECT_FALSE(raiser->constructed);
    const auto warnings = logged(Fw::LogWarning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "WARNING: (Raiser):luaCallLuaField: Calling lua during object construction is not allowed.");
    // An object never held by a shared_ptr is not refused as under construction: its raise looks
    // up onLoose and records it as absent.
    Shape loose;
    loose.invokeLuaField("onLoose");
    EXPECT_FALSE(loose.luaFieldPresence().at("onLoose"));
}

TEST_F(ObjectFields, ForeignThreadsTouchNeitherScriptsNorTheCache)
{
    run("calls = 0 sq.onTick = function() calls = calls + 1 end");
    // The cache is cleared so that any entry the foreign thread adds would show.
    square->luaFieldPresence().clear();
    g_scriptThreadId = stdext::currentThreadId();
    std::thread([this] {
        square->invokeLuaField("onTick");
        // Refused on the foreign thread: the uncached form reports 0 results and the bool form
        // false, and each of the three calls logs one warning.
        EXPECT_EQ(square->luaCallLuaField("onTick"), 0);
        EXPECT_FALSE(square->invokeLuaField<bool>("onTick"));
    }).join();
    EXPECT_EQ(eval<int>("calls"), 0);
    EXPECT_TRUE(square->luaFieldPresence().empty());
    const auto warnings = logged(Fw::LogWarning);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "WARNING: luaCallLuaField(onTick) is being called outside the context of the lua call.");
    // Back on the script thread, the same raise runs the handler.
    square->invokeLuaField("onTick");
    EXPECT_EQ(eval<int>("calls"), 1);
}

TEST_F(ObjectFields, FailedRaiseRestoresTheStack)
{
    run("sq.onFail = function() error('broken handler') end");
    expectLog(Fw::LogError, "Lua exception: [string \"test\"]:1: broken handler", 2);
    expectLog(Fw::LogError, "protected lua call failed: LUA ERROR:", 2);
    g_lua.pushString("keep");
    square->invokeLuaField("onFail", 1, 2);
    EXPECT_FALSE(square->invokeLuaField<bool>("onFail"));
    ASSERT_EQ(g_lua.stackSize(), 1);
    EXPECT_EQ(g_lua.popString(), "keep");
    EXPECT_TRUE(square->luaFieldPresence().at("onFail"));
}

// With no initialized interface, every form returns its empty value and the presence cache stays
// empty.
TEST(RaisesWithoutState, DoNothing)
{
    ASSERT_FALSE(g_lua.isInitialized());
    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_app", "onClose"));
    auto shape = std::make_shared<Shape>();
    shape->invokeLuaField("onGone");
    EXPECT_EQ(shape->luaCallLuaField("onGone"), 0);
    EXPECT_TRUE(shape->luaFieldPresence().empty());
}
