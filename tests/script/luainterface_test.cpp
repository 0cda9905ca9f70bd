/*
 * Tests how the script interface loads and calls code. runScriptFile, dofile, loadfile, require
 * and dofiles all read from a virtual file system rooted at "/", and the current source path
 * follows nested script files. It also covers how protectedCall, callFunctions and native bindings
 * report failures. Files come from the fixture's writeFile and scripts run through run, eval and
 * errorOf; results are checked against globals, the stack and the logger history. Further tests
 * cover exception texts, result-count adjustment, coroutines and weak reference keys.
 */
#include <stdexcept>
#include <thread>

#include "script/luabinder.h"
#include "support/luatest.h"

using Scripts = LuaTest;

// A bare name is loaded from the root, and the chunk name becomes "@" followed by "/init.lua".
TEST_F(Scripts, RunScriptFileOutsideScriptsLoadsFromRootWithAtChunkName)
{
    writeFile("init.lua", "source = debug.getinfo(1, 'S').source; folder = nil");
    EXPECT_TRUE(g_lua.runScriptFile("init.lua"));
    EXPECT_EQ(eval<std::string>("source"), "@/init.lua");
}

// A missing file and a syntax error each log exactly one error. The missing file's message shows
// the bare name resolved to /missing.lua.
TEST_F(Scripts, RunScriptFileReportsMissingAndBrokenFiles)
{
    writeFile("broken.lua", "x = = 1");
    EXPECT_FALSE(g_lua.runScriptFile("missing.lua"));
    EXPECT_FALSE(g_lua.runScriptFile("/broken.lua"));
    const auto errors = logged(Fw::LogError);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("Failed to load script 'missing.lua': unable to open file '/missing.lua'"),
              std::string::npos);
    EXPECT_NE(errors[1].find("LUA ERROR: /broken.lua:1:"), std::string::npos) << errors[1];
}

// 'helper' is found next to main.lua in /mods/a with ".lua" appended, while a path starting with
// "/" is taken from the root. result joins "h", helper's chunk name and "!".
TEST_F(Scripts, DofileResolvesBareNamesAgainstTheRunningScriptsFolder)
{
    writeFile("mods/a/main.lua", "local a, b = dofile('helper'); result = a .. b .. dofile('/mods/b/other.lua')");
    writeFile("mods/a/helper.lua", "return 'h', debug.getinfo(1, 'S').source");
    writeFile("mods/b/other.lua", "return '!'");
    ASSERT_TRUE(g_lua.runScriptFile("/mods/a/main.lua"));
    EXPECT_EQ(eval<std::string>("result"), "h@/mods/a/helper.lua!");
}

TEST_F(Scripts, CurrentSourcePathIsTheFolderOfTheInnermostScriptFile)
{
    g_lua.bindGlobalFn("sourcePath", [] { return g_lua.getCurrentSourcePath(); });
    g_lua.bindGlobalFn("location", [] { return g_lua.getSourceLocation(1); });
    writeFile("mods/x/deep/probe.lua", "local path = sourcePath() return path");
    writeFile("mods/x/main.lua", "inner = dofile('deep/probe'); outer = sourcePath()\nwhere = location()");
    ASSERT_TRUE(g_lua.runScriptFile("/mods/x/main.lua"));
    // Inside the nested file the path is that file's folder. After dofile returns, main.lua's
    // folder is current again, and outside any file the path is empty.
    EXPECT_EQ(eval<std::string>("inner"), "/mods/x/deep");
    EXPECT_EQ(eval<std::string>("outer"), "/mods/x");
    EXPECT_EQ(eval<std::string>("where"), "/mods/x/main.lua:2");
    EXPECT_EQ(g_lua.getCurrentSourcePath(), "");
}

TEST_F(Scripts, CurrentSourcePathRefusesForeignThreads)
{
    // 77 is just some thread other than the current one, so the call is refused with one warning.
    g_scriptThreadId = 77;
    EXPECT_EQ(g_lua.getCurrentSourcePath(), "");
    g_scriptThreadId = -1;
    ASSERT_EQ(logged(Fw::LogWarning).size(), 1u);
    EXPECT_EQ(logged(Fw::LogWarning)[0],
              "WARNING: getCurrentSourcePath is being called outside the context of the lua call.");
}

// A failed open and an error raised inside the chunk both reach the script without any "C++"
// prefix, and the native call depth is back to 0 afterwards.
TEST_F(Scripts, DofileFailuresAndChunkErrorsReachTheCaller)
{
    writeFile("fails.lua", "error('from chunk')");
    const std::string missing = errorOf("dofile('/nothere.lua')");
    EXPECT_EQ(missing.find("C++ call failed"), std::string::npos) << missing;
    EXPECT_NE(missing.find("unable to open file '/nothere.lua'"), std::string::npos) << missing;
    const std::string raised = errorOf("dofile('/fails.lua')");
    EXPECT_NE(raised.find("/fails.lua:1: from chunk"), std::string::npos) << raised;
    EXPECT_EQ(raised.find("C++"), std::string::npos) << raised;
    EXPECT_EQ(g_lua.nativeCallDepth(), 0);
}

// loadfile appends ".lua" and returns the chunk without running it; two calls then give 1 plus 2,
// which is 3.
TEST_F(Scripts, LoadfileReturnsTheChunkWithoutRunningIt)
{
    writeFile("lib/counter.lua", "count = (count or 0) + 1; return count");
    run("f = loadfile('/lib/counter')");
    EXPECT_TRUE(eval<bool>("count == nil"));
    EXPECT_EQ(eval<int>("f() + f()"), 3);
    EXPECT_NE(errorOf("loadfile('/lib/none')").find("unable to open file"), std::string::npos);
}

TEST_F(Scripts, RequireFindsModulesThroughTheVirtualFileSystem)
{
    writeFile("mods/m.lua", "return { name = 'm', source = debug.getinfo(1, 'S').source }");
    writeFile("mods/bad.lua", "return {");
    run("m = require('/mods/m')");
    EXPECT_EQ(eval<std::string>("m.name"), "m");
    EXPECT_EQ(eval<std::string>("m.source"), "@/mods/m.lua");

    // The loader hands its failure to require as "\n\t" and the error text.
    g_lua.getGlobal("package");
    g_lua.getField("loaders");
    // Takes the loader at index 5 of package.loaders. The two removes then drop loaders and
    // package from beneath it, leaving only the loader under its argument.
    g_lua.rawGeti(5);
    g_lua.remove(-2);
    g_lua.remove(-2);
    g_lua.pushString("/mods/bad");
    g_lua.protectedCall(1, 1);
    const std::string message = g_lua.popString();
    EXPECT_TRUE(message.starts_with("\n\t")) << message;
    EXPECT_NE(message.find("/mods/bad.lua:1:"), std::string::npos) << message;
}

TEST_F(Scripts, DownloadedFilesAreNeverLoadedAsScripts)
{
    writeFile("downloads/evil.lua", "pwned = true");
    writeFile("downloads/sub/evil.lua", "pwned = true");
    writeFile("ok/good.lua", "good = true");
    // Every loading function refuses paths under /downloads, including a doubled leading slash, an
    // extensionless name and a subfolder.
    for (const char* code : {"dofile('/downloads/evil.lua')", "loadfile('/downloads/evil')",
                             "dofile('//downloads/sub/evil')", "dofiles('/downloads')", "require('/downloads/evil')"}) {
        const std::string error = errorOf(code);
        EXPECT_NE(error.find("downloaded files cannot be run"), std::string::npos) << code << ": " << error;
    }
    // A recursive load of the root passes the downloads by and loads the rest.
    run("dofiles('', true)");
    EXPECT_TRUE(eval<bool>("good == true"));
    EXPECT_TRUE(eval<bool>("pwned == nil"));
}

TEST_F(Scripts, DofilesLoadsLuaFilesInOrderRecursivelyAndByContainedText)
{
    writeFile("d/b.lua", "order = (order or '') .. 'b'");
    writeFile("d/a.lua", "order = (order or '') .. 'a'");
    writeFile("d/notes.txt", "not lua");
    writeFile("d/sub/c.lua", "order = (order or '') .. 'c'");
    writeFile("d/sub/skip_me.lua", "order = (order or '') .. 'X'");
    // A non-recursive load runs only d's own .lua files, in name order a then b, and skips
    // notes.txt.
    run("dofiles('/d')");
    EXPECT_EQ(eval<std::string>("order"), "ab");
    // With recursion and the filter 'c', only files whose names contain "c" run.
    run("order = ''; dofiles('/d', true, 'c')");
    EXPECT_EQ(eval<std::string>("order"), "c");
    // A recursive load with no filter adds sub's files after d's own, in name order.
    run("order = ''; dofiles('/d', true)");
    EXPECT_EQ(eval<std::string>("order"), "abcX");
}

TEST_F(Scripts, LoadFunctionWrapsStatementsAndKeepsFunctionTexts)
{
    // Statement text becomes a function whose first parameter is self, so f(t) sets t.hit.
    g_lua.loadFunction("self.hit = true");
    g_lua.setGlobal("f");
    run("t = {}; f(t)");
    EXPECT_TRUE(eval<bool>("t.hit"));
    g_lua.loadFunction("function(a, b) return a * b end");
    g_lua.pushInteger(6);
    g_lua.pushInteger(7);
    ASSERT_EQ(g_lua.protectedCall(2, 1), 1);
    EXPECT_EQ(popLuaValue<int>(), 42);
    // Empty text pushes nil, and no __func global is left behind.
    g_lua.loadFunction("");
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    EXPECT_TRUE(eval<bool>("__func == nil"));
    EXPECT_THROW(g_lua.loadFunction("x = = 1"), LuaException);
}

TEST_F(Scripts, EvaluateExpression)
{
    EXPECT_EQ(eval<int>("1 + 2"), 3);
    // An empty expression pushes nil and leaves no __exp global.
    g_lua.evaluateExpression("");
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    EXPECT_TRUE(eval<bool>("__exp == nil"));
}

// The exception text begins with "LUA ERROR:" and the script message and includes a traceback. The
// log holds one "Lua exception" line, and the caller's 123 remains on the stack.
TEST_F(Scripts, ProtectedCallLogsAndThrowsWithTraceback)
{
    g_lua.pushInteger(123); // a caller's value below the call survives the failure
    g_lua.loadBuffer("error('bad thing')", "@/x.lua");
    try {
        g_lua.protectedCall(0, 0);
        FAIL() << "no exception";
    } catch (const LuaException& e) {
        const std::string what = e.what();
        EXPECT_TRUE(what.starts_with("LUA ERROR:\n/x.lua:1: bad thing")) << what;
        EXPECT_NE(what.find("stack traceback:"), std::string::npos);
    }
    ASSERT_EQ(g_lua.stackSize(), 1);
    EXPECT_EQ(popLuaValue<int>(), 123);
    const auto errors = logged(Fw::LogError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("ERROR: Lua exception: /x.lua:1: bad thing")) << errors[0];
}

TEST_F(Scripts, ProtectedCallAdjustsTheResultCount)
{
    g_lua.loadBuffer("return 1, 2, 3", "t");
    // Wanting 2 of the 3 results keeps the first two, with 2 on top.
    EXPECT_EQ(g_lua.protectedCall(0, 2), 2);
    EXPECT_EQ(popLuaValue<int>(), 2);
    EXPECT_EQ(popLuaValue<int>(), 1);
    g_lua.loadBuffer("return 1", "t");
    // Wanting 3 when only 1 is returned pads with nil, so the top value is nil.
    EXPECT_EQ(g_lua.protectedCall(0, 3), 3);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop(3);
}

TEST(LuaExceptionText, NegativeLevelHasNoTraceback)
{
    // A level of -1 gives the message with no traceback appended.
    EXPECT_STREQ(LuaException("plain", -1).what(), "LUA ERROR:\nplain");
    EXPECT_STREQ(LuaBadValueCastException("table", "int").what(),
                 "LUA ERROR: attempt to cast a 'table' lua value to 'int'");
}

// A leading '!' in expected marks a failure whose text, without the '!', must appear in the last
// logged error; otherwise expected lists the values left, bottom first.
struct CallFunctionsCase
{
    const char* handler;
    int wantedResults;
    const char* expected; // values left, joined by ","; or the logged failure
};
inline void PrintTo(const CallFunctionsCase& c, std::ostream* os)
{
    *os << c.handler << " wanting " << c.wantedResults;
}

class CallFunctions : public LuaTest, public ::testing::WithParamInterface<CallFunctionsCase>
{ };

TEST_P(CallFunctions, HandlersAndFailures)
{
    const CallFunctionsCase& c = GetParam();
    run(std::string("calls = '' handler = ") + c.handler);
    g_lua.pushString("sentinel");
    g_lua.getGlobal("handler");
    g_lua.pushInteger(5);
    // Calls the handler with the single argument 5. The return value is the number of results left
    // above the sentinel, and a wanted count of -1 keeps them all.
    const int rets = g_lua.callFunctions(1, c.wantedResults);
    std::string values;
    // Reads from -rets up to -1, so values are joined bottom first and nil is spelled "nil".
    for (int i = rets; i >= 1; --i)
        values += (values.empty() ? "" : ",") + std::string(g_lua.isNil(-i) ? "nil" : g_lua.toString(-i));
    // A single boolean result is rendered as "true" or "false".
    if (g_lua.isBoolean(-1) && rets == 1)
        values = g_lua.toBoolean(-1) ? "true" : "false";
    g_lua.pop(rets);
    EXPECT_EQ(popLuaValue<std::string>(), "sentinel");
    const auto errors = logged(Fw::LogError);
    if (std::string_view(c.expected).starts_with("!")) {
        ASSERT_FALSE(errors.empty());
        EXPECT_TRUE(errors.back().starts_with("ERROR: protected lua call failed: LUA ERROR")) << errors.back();
        EXPECT_NE(errors.back().find(c.expected + 1), std::string::npos) << errors.back();
    } else {
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_EQ(values, c.expected);
    }
}

// A nil handler gives no results with -1, or nil padding when 2 are wanted. A handler table stops
// at its first true, so the third function's error is never reached. A table entry returning two
// results where one is wanted fails, as does a non-function entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallFunctions,
    ::testing::Values(
        CallFunctionsCase{"function(x) return x, x * 2 end", -1, "5,10"},
        CallFunctionsCase{"function(x) return x end", 2, "!function call didn't return the expected number of results"},
        CallFunctionsCase{"nil", -1, ""}, CallFunctionsCase{"nil", 2, "nil,nil"},
        CallFunctionsCase{"42", -1, "!attempt to call a non function value"},
        CallFunctionsCase{"{ function() end, function() return true end, function() error('never') end }", 1, "true"},
        CallFunctionsCase{"{ function() return false end, function() end }", -1, "false"},
        CallFunctionsCase{"{ function() end }", 0, ""},
        CallFunctionsCase{"{ function() return 1, 2 end }", 1,
                          "!function call didn't return the expected number of results"},
        CallFunctionsCase{"{ 'text' }", 1, "!attempt to call a non function"},
        CallFunctionsCase{"function() error('inside') end", 1, "!inside"}));

struct ThrowCase
{
    int kind;
    const char* prefix;
};
inline void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.prefix; }

class NativeExceptions : public LuaTest, public ::testing::WithParamInterface<ThrowCase>
{ };

TEST_P(NativeExceptions, BecomeScriptErrorsWithTraceback)
{
    // Kind 0 throws stdext::exception, kind 1 std::runtime_error, and any other kind a plain int;
    // each must appear to the script with its own prefix.
    const int kind = GetParam().kind;
    g_lua.bindGlobalFn("explode", [kind](int) {
        if (kind == 0)
            throw stdext::exception("boom {}", 1);
        if (kind == 1)
            throw std::runtime_error("boom 2");
        throw 3;
    });
    const std::string error = errorOf("explode(1, 2, 3)");
    EXPECT_TRUE(error.starts_with(GetParam().prefix)) << error;
    EXPECT_NE(error.find("stack traceback:"), std::string::npos) << error;
    // The native call depth returns to 0 even after the exception.
    EXPECT_EQ(g_lua.nativeCallDepth(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NativeExceptions,
                         ::testing::Values(ThrowCase{0, "C++ call failed: boom 1"},
                                           ThrowCase{1, "C++ std::exception: boom 2"},
                                           ThrowCase{2, "Unknown C++ exception"}));

TEST_F(Scripts, NativeFunctionsWorkInsideCoroutines)
{
    g_lua.bindGlobalFn("twice", [](int v) { return v * 2; });
    run("co = coroutine.create(function(a) local b = coroutine.yield(twice(a)) return twice(b) end)"
        "_, r1 = coroutine.resume(co, 4); _, r2 = coroutine.resume(co, 10)");
    // twice(4) is yielded as 8; the second resume passes 10 into b, and the coroutine returns
    // twice(b), which is 20.
    EXPECT_EQ(eval<int>("r1"), 8);
    EXPECT_EQ(eval<int>("r2"), 20);
}

TEST_F(Scripts, WeakKeysStartAtOneWrapAndSkipKeysStillHeld)
{
    run("f = function() end");
    g_lua.getGlobal("f");
    // The first weak key is 1.
    EXPECT_EQ(g_lua.weakRef(), 1);
    g_lua.setWeakRefCounter(2147483645);
    g_lua.getGlobal("f");
    const LuaFunctionRef held(g_lua.weakRef());
    // With the counter set to 2147483645, the next key is 2147483646, and it stays held by the
    // LuaFunctionRef.
    EXPECT_EQ(held.key(), 2147483646);
    g_lua.getGlobal("f");
    // The next weak reference then gets 0.
    EXPECT_EQ(g_lua.weakRef(), 0);
    // After another wrap the key of the living reference is passed over.
    g_lua.setWeakRefCounter(2147483645);
    g_lua.getGlobal("f");
    // After the counter is set back, the next weak reference gets 0 again while the held key is
    // still alive.
    EXPECT_EQ(g_lua.weakRef(), 0);
}
