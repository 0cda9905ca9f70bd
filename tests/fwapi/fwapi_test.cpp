/*
 * Drives the framework's Lua bindings against a real Lua state. Each test gets a fresh state with
 * the framework functions registered, the fixture's ScriptApplication as the application object,
 * and resources initialised. TearDown clears queued events and dispatcher timers before the state
 * closes, because they hold script functions. The tests compare the registered names with a
 * recorded list, run the Lua suite, and call single bindings, checking values on both the Lua and
 * the C++ side and the exact warnings logged.
 */
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/application.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/modulemanager.h"
#include "core/platform.h"
#include "core/resourcemanager.h"
#include "fwapi/fwapi.h"
#include "fwapi/scriptapplication.h"
#include "script/luavaluecasts.h"
#include "sound/soundsource.h"
#include "support/apinames.h"
#include "support/logcheck.h"
#include "support/tempdir.h"

namespace {

// Folder of the Lua suite in the source tree; only LuaSuitePasses adds it as a search path, and
// removes it again at the end.
const std::string kSuiteDir = std::string(QLN_SOURCE_DIR) + "/tests/lua/fwapi";

// A fresh Lua state with the whole framework API, the application object and the
// virtual file system.
class FwApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g_resources.init(nullptr));
        // Bindings such as g_app reach this fixture's ScriptApplication through the global
        // pointer, which TearDown clears again.
        g_application = &m_app;
        g_scriptThreadId = -1;
        g_lua.init();
        // The resource manager asks the Lua state for the path of the running script; TearDown
        // removes this provider before the state and resources go.
        g_resources.setSourcePathProvider([] { return g_lua.getCurrentSourcePath(); });
        registerFrameworkLuaFunctions();
        // History is cleared so that logged() and the log checks see only this test's messages.
        g_logger.clearHistory();
    }

    void TearDown() override
    {
        // Every eval pops the value it pushed, so a test that leaves values on the Lua stack fails
        // here.
        EXPECT_EQ(g_lua.stackSize(), 0);
        // Queued events hold script functions; they must run (or go) before the state closes.
        g_logger.setOnLog(nullptr);
        // Modules are unloaded and the dispatcher polled while Lua is still alive, so any events
        // that are queued run before the state closes.
        g_modules.unloadModules();
        g_dispatcher.poll();
        // The timers the suite cancelled, or set for later, hold events that scripts keep.
        g_dispatcher.shutdown();
        // init after shutdown leaves a working dispatcher for the next test.
        g_dispatcher.init();
        g_lua.terminate();
        g_lua.setWeakRefCounter(0); // other suites expect the keys of a fresh process
        g_resources.setSourcePathProvider(nullptr);
        g_resources.terminate();
        g_application = nullptr;
    }

    void run(const std::string& code) { g_lua.runBuffer(code, "test"); }

    template<typename T> T eval(const std::string& expression)
    {
        // Evaluates on the Lua stack and pops the result as T, keeping the stack balanced for the
        // TearDown check.
        g_lua.evaluateExpression(expression);
        return popLuaValue<T>();
    }

    std::vector<std::string> logged(Fw::LogLevel level) const { return loggedAt(level); }

    ScriptApplication m_app;
};

TEST_F(FwApiTest, RegistersTheNamesOfTheApiInOrder)
{
    const std::vector<std::string> expected = readApiNames("tests/fwapi/data/fwapi_names.txt");
    // An empty or unreadable list would make the comparison meaningless, so it stops the test.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(registeredFrameworkNames(), expected);
}

TEST_F(FwApiTest, RecordedNamesAreWhatScriptsSee) { expectNamesAreWhatScriptsSee(registeredFrameworkNames()); }

// The same suite quillon runs on its data folder.
TEST_F(FwApiTest, LuaSuitePasses)
{
    ASSERT_TRUE(g_resources.addSearchPath(kSuiteDir, true));
    run("QLN_SUITE_HOST = true");
    // The suite's cases of refused input.
    expectLog(Fw::LogWarning, "regexMatch: the expression '(' cannot be used: missing ): (");
    expectLog(Fw::LogWarning, "regexMatch: refused a text of 100000 bytes with an expression of 2 bytes");
    expectLog(Fw::LogWarning, "log level 200 is not one of 0 to 5; message dropped: fwapi suite: level 200");
    expectLog(Fw::LogWarning, "log level 255 is not one of 0 to 5; message dropped: fwapi suite: level -1");
    // The last argument is how many times the message must appear during the run.
    expectLog(Fw::LogWarning, "member function call skipped because the passed object is nil", 7);
    // Without a graphics context no texture size is allowed.
    expectLog(Fw::LogError,
              "loading texture with size 29x29 failed, the maximum size allowed by the graphics card is -1x-1", 2);
    g_lua.runScriptFile("/init.lua");
    // The suite reports through a global table; when it never set that table, the fallbacks -1 and
    // 0 make both checks fail.
    EXPECT_EQ(eval<int>("QLN_SUITE_RESULT and QLN_SUITE_RESULT.failed or -1"), 0);
    EXPECT_GT(eval<int>("QLN_SUITE_RESULT and QLN_SUITE_RESULT.passed or 0"), 100);
    g_resources.removeSearchPath(kSuiteDir);
}

// The second g_app run reaches the application object itself, on the table of the first run.
TEST_F(FwApiTest, GraphicalApplicationNamesReachTheApplicationObject)
{
    m_app.fps = 42;
    // Both getters read the same fps field of the application object.
    EXPECT_EQ(eval<int>("g_app.getFps()"), 42);
    EXPECT_EQ(eval<int>("g_app.getGraphicsFps()"), 42);
    run("g_app.setMaxFps(300)");
    EXPECT_EQ(m_app.maxFps, 300);
    run("g_app.setMaxFps()");
    EXPECT_EQ(m_app.maxFps, 0) << "a missing rate arrives as 0";
    run("g_app.setTargetFps(25) g_app.resetTargetFps()");
    // resetTargetFps brings the target back to 0 after it was set to 25.
    EXPECT_EQ(m_app.targetFps, 0);
    run("g_app.setHUDScale(1.5) g_app.setStaticTextScale(0.5) g_app.doScreenshot('a.png')");
    EXPECT_TRUE(eval<bool>("g_app.isScaled()"));
    EXPECT_FLOAT_EQ(m_app.staticTextScale, 0.5f);
    EXPECT_EQ(m_app.screenshots, std::vector<std::string>{"a.png"});
    EXPECT_FALSE(eval<bool>("g_app.isEncrypted()"));
    EXPECT_EQ(eval<std::string>("type(g_app.getName)"), "function");
}

// Scripts pass any number as a level; only the six levels are logged.
TEST_F(FwApiTest, LogLevelsOutsideTheTableAreRefusedWithAWarning)
{
    LogExpectation log;
    // The level -1 is reported as 255, and level 4 is logged as an error.
    log.expect(Fw::LogWarning, "log level 200 is not one of 0 to 5; message dropped: far");
    log.expect(Fw::LogWarning, "log level 255 is not one of 0 to 5; message dropped: below");
    log.expect(Fw::LogError, "ERROR: in range");
    run("g_logger.log(200, 'far') g_logger.log(-1, 'below') g_logger.log(4, 'in range')");
}

// The user folder is named after the application as scripts set it up before the first call.
TEST_F(FwApiTest, UserFolderTakesTheApplicationsNamesAtTheFirstCall)
{
    TempDir home;
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string savedValue = saved ? saved : "";
    // The variable is saved first and restored below, so the redirect to the temporary home does
    // not leak into later tests.
    setenv("XDG_DATA_HOME", home.str().c_str(), 1);
    run("g_app.setOrganizationName('suite-org') g_app.setCompactName('cx')");
    const std::string dir = eval<std::string>("g_resources.getUserDir()");
    run("g_app.setCompactName('other')");
    // The first getUserDir call fixes the folder; changing the compact name afterwards does not
    // move it.
    EXPECT_EQ(eval<std::string>("g_resources.getUserDir()"), dir) << "kept from the first call";
    // The names are set back before later tests run.
    run("g_app.setOrganizationName('wyqn') g_app.setCompactName('quillon')");
    if (saved)
        setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    // The file system names the folder after the application alone on Linux.
    EXPECT_EQ(std::filesystem::path(dir), home.path() / "cx" / "");
    EXPECT_TRUE(std::filesystem::is_directory(dir));
}

// The delayed form opens from the logic task's dispatcher 50 ms later, never on the caller's
// thread at once.
TEST_F(FwApiTest, DelayedOpeningWaitsForTheDispatcher)
{
    std::vector<std::string> opened;
    g_platform.setLauncher([&opened](const std::string&, const std::vector<std::string>& args) {
        opened.insert(opened.end(), args.begin(), args.end());
        return true;
    });
    g_clock.freeze(true);
    // With the clock frozen, the test moves time by hand: 49 ms after the call the poll opens
    // nothing, and at 50 ms it hands the address to the launcher.
    g_clock.setMicros(7'000'000);
    EXPECT_TRUE(eval<bool>("g_platform.openUrl('https://example.com/a', false)"));
    EXPECT_TRUE(opened.empty());
    g_clock.setMicros(7'049'000);
    g_dispatcher.poll();
    EXPECT_TRUE(opened.empty());
    g_clock.setMicros(7'050'000);
    g_dispatcher.poll();
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/a"});
    g_clock.freeze(false);
    g_platform.setLauncher(nullptr);
}

TEST_F(FwApiTest, TextConversionsReportFailuresOnStandardError)
{
    struct Case
    {
        const char* call;
        bool fails;
    };
    const Case cases[] = {
        {"torect('10 20 30')", true}, {"torect('10 20 30 40 ')", true}, {"torect(nil)", true},
        {"topoint('1')", true},       {"tosize('abc')", true},          {"tocolor('nocolour')", true},
        {"torect('1 2 3 4')", false}, {"topoint('-5 7')", false},       {"tocolor('#ff000080')", false},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        run(std::string("local _ = ") + c.call);
        const std::string err = ::testing::internal::GetCapturedStderr();
        size_t lines = 0;
        for (size_t at = err.find("CAST ERROR: "); at != std::string::npos; at = err.find("CAST ERROR: ", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.fails ? 1u : 0u) << c.call << ": " << err;
        if (c.fails) {
            EXPECT_NE(err.find("failed to cast value of type '"), std::string::npos) << err;
        }
    }
    // Cast failures go to standard error only, never to the error log.
    EXPECT_TRUE(logged(Fw::LogError).empty());
}

TEST_F(FwApiTest, RegexMatchRefusesOversizedTextWithAWarning)
{
    // The 100000-byte text is refused, so the match returns an empty table and exactly one warning
    // names regexMatch.
    EXPECT_EQ(eval<int>("#regexMatch(string.rep('a', 100000), 'a+')"), 0);
    const auto warnings = logged(Fw::LogWarning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("regexMatch"), std::string::npos) << warnings[0];
}

TEST_F(FwApiTest, ShortSubnetPrefixIsAScriptErrorNotAHang)
{
    for (int prefix : {0, 1, 8, 15}) {
        // pcall turns the refused call into false plus an error object, whose text must mention
        // 'too short' for every prefix from 0 to 15.
        run("__ok, __err = pcall(listSubnetAddresses, 16777343, " + std::to_string(prefix) + ")");
        EXPECT_FALSE(eval<bool>("__ok")) << prefix;
        EXPECT_NE(eval<std::string>("tostring(__err)").find("too short"), std::string::npos) << prefix;
    }
}

TEST_F(FwApiTest, LogCallbackRunsOnDispatcherPollAndNilRemovesIt)
{
    // The callback receives level, message and time, and runs only when the dispatcher polls, not
    // at the log call.
    run("seen = {} g_logger.setOnLog(function(level, message, time) seen[#seen + 1] = {level, message, time} end)");
    expectLog(Fw::LogWarning, "WARNING: first");
    expectLog(Fw::LogWarning, "WARNING: second");
    run("g_logger.warning('first')");
    g_dispatcher.poll();
    ASSERT_EQ(eval<int>("#seen"), 1);
    // A warning reaches the callback as level 3.
    EXPECT_EQ(eval<int>("seen[1][1]"), 3);
    EXPECT_NE(eval<std::string>("seen[1][2]").find("first"), std::string::npos);
    EXPECT_GT(eval<double>("seen[1][3]"), 1.6e9); // seconds since 1970

    // Setting nil removes the callback, so the second warning, even after a poll, adds nothing.
    run("g_logger.setOnLog(nil) g_logger.warning('second')");
    g_dispatcher.poll();
    EXPECT_EQ(eval<int>("#seen"), 1);
}

TEST_F(FwApiTest, DispatcherRunsScriptFunctionsWhenPolled)
{
    g_clock.freeze(true);
    // At 1 s the first poll runs only the immediate event. At 1.1 s the 40 ms cycle and the 100 ms
    // event are both due, and the cycle runs first.
    g_clock.setMicros(1'000'000);
    run("ran = {} keep = function(tag) return function() ran[#ran + 1] = tag end end "
        "fns = {now = keep('now'), later = keep('later'), cycle = keep('cycle')} "
        "g_dispatcher.addEvent(fns.now) later = g_dispatcher.scheduleEvent(fns.later, 100) "
        "cycle = g_dispatcher.cycleEvent(fns.cycle, 40)");
    g_dispatcher.poll();
    EXPECT_EQ(eval<std::string>("table.concat(ran, ',')"), "now");
    g_clock.setMicros(1'100'000);
    g_dispatcher.poll();
    EXPECT_EQ(eval<std::string>("table.concat(ran, ',')"), "now,cycle,later");
    g_dispatcher.poll(); // a cycle runs once per poll
    EXPECT_EQ(eval<std::string>("table.concat(ran, ',')"), "now,cycle,later,cycle");
    EXPECT_EQ(eval<int>("cycle:cyclesExecuted()"), 2);
    EXPECT_TRUE(eval<bool>("later:isExecuted()"));
    // After cancel the cycle no longer runs, although another 100 ms pass.
    run("cycle:cancel()");
    g_clock.setMicros(1'200'000);
    g_dispatcher.poll();
    EXPECT_EQ(eval<std::string>("table.concat(ran, ',')"), "now,cycle,later,cycle");
    g_clock.freeze(false);
}

TEST_F(FwApiTest, MemberOnNilObjectWarnsAndYieldsDefault)
{
    // remainingTicks on nil yields 0 and logs exactly one warning.
    EXPECT_EQ(eval<int>("ScheduledEvent.remainingTicks(nil)"), 0);
    const auto warnings = logged(Fw::LogWarning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("member function call skipped because the passed object is nil"), std::string::npos);
}

// A member found in a class's table takes `self` of that class or of a class below it; an
// object of any other class is skipped like nil, also where the member is declared on a base.
TEST_F(FwApiTest, MembersTakeSelfOfTheClassWhoseTableHoldsThem)
{
    struct Case
    {
        const char* call;
        const char* expected; // a Lua expression
        bool warns;
    };
    const Case cases[] = {
        {"UIGridLayout.isUIGridLayout(UIGridLayout.create(nil))", "true", false},
        {"UIGridLayout.isUIGridLayout(UIVerticalLayout.create(nil))", "false", true},
        {"UILayout.isUIVerticalLayout(UIVerticalLayout.create(nil))", "true", false},
        // Found through the base's table: the base's own function, which takes any layout.
        {"UIBoxLayout.isUIGridLayout(UIGridLayout.create(nil))", "true", false},
        {"UIWidget.getId(UIVerticalLayout.create(nil))", "''", true},
        {"UIWidget.getText(UITextEdit.create())", "''", false},
        {"UITextEdit.getTextVirtualSize(UIWidget.create()).width", "-1", true},
        {"UITextEdit.setTextHidden(UIQrCode.create(), true)", "nil", true},
        {"ScheduledEvent.remainingTicks(g_dispatcher.addEvent(function() end))", "0", true},
    };
    for (const Case& c : cases) {
        // History is cleared for each case so that each case counts only its own warnings.
        g_logger.clearHistory();
        // The result is compared inside Lua, so one bool pop serves results of every type.
        EXPECT_TRUE(eval<bool>(std::string(c.call) + " == " + c.expected)) << c.call;
        size_t warnings = 0;
        for (const auto& m : logged(Fw::LogWarning))
            warnings += m.find("member function call skipped because the passed object is nil") != std::string::npos;
        EXPECT_EQ(warnings, c.warns ? 1u : 0u) << c.call;
    }
}

TEST_F(FwApiTest, ModuleGetSandboxOnNilWarns)
{
    // select('#') counts the returned values: a nil self returns none at all, not even nil.
    run("__n = select('#', Module.getSandbox(nil))");
    EXPECT_EQ(eval<int>("__n"), 0);
    const auto warnings = logged(Fw::LogWarning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("member function call skipped because the passed object is nil"), std::string::npos);
}

TEST_F(FwApiTest, ExitAndCloseRaiseApplicationEvents)
{
    run("events = {} g_app.onClose = function() events[#events + 1] = 'close' return true end "
        "g_app.onExit = function() events[#events + 1] = 'exit' end");
    // close runs onClose; a handler returning true keeps the application running and onExit is not
    // called.
    m_app.close();
    EXPECT_FALSE(m_app.isStopping()) << "a handler returning true keeps the application running";
    run("g_app.onClose = nil");
    // With no onClose handler, close stops the application and runs onExit, which gives the final
    // order close,exit.
    m_app.close();
    EXPECT_TRUE(eval<bool>("g_app.isStopping()"));
    EXPECT_EQ(eval<std::string>("table.concat(events, ',')"), "close,exit");
}

// The name is read as text up to its first zero byte.
TEST_F(FwApiTest, SoundSourceNameEndsAtAZeroByte)
{
    // The Lua string holds a zero byte before 'tail', and only 'music' reaches the sound source.
    run("source = SoundSource.create() source:setName('music\\0tail')");
    const auto source = eval<std::shared_ptr<SoundSource>>("source");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getName(), "music");
}

} // namespace
