/*
 * Tests the Application lifecycle: startup option logging, the close, exit and restart paths
 * through Lua handlers on g_app, and the merging of signals and window closes into one close
 * request. It also tests the order in which service, network and Lua hooks run during init, deinit
 * and terminate, the guarded garbage collection, and the description of the build. TestApplication
 * has an empty run, so each test drives init, poll, close and terminate itself. Tests that expect
 * the process to end run their body in a child through EXPECT_EXIT, and they fix request times
 * through setRequestClock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/application.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/platform.h"
#include "core/resourcemanager.h"
#include "script/luainterface.h"
#include "support/logexpect.h"

namespace {

class TestApplication : public Application
{
public:
    // There is nothing to loop over, because the tests call poll themselves.
    void run() override { }
};

// An initialised application with a Lua state; scripts define g_app's handlers.
class ApplicationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_resources.init("qln_core_tests");
        g_logger.clearHistory();
        g_scriptThreadId = -1;
        g_platform.setDevice({Platform::Desktop, Platform::Linux});
    }

    void TearDown() override
    {
        // A test may have terminated the app already, and this check keeps teardown from
        // terminating it twice.
        if (!app.isTerminated())
            app.terminate();
        // Some tests switch the device to mobile, so it goes back to desktop for the next test.
        g_platform.setDevice({Platform::Desktop, Platform::Linux});
        // A deinit shut the program's dispatchers down: the next test finds them open.
        for (EventDispatcher* dispatcher : {&g_dispatcher, &g_drawDispatcher, &g_windowDispatcher})
            dispatcher->init();
    }

    void start(std::vector<std::string> args = {"quillon"})
    {
        app.init(args, nullptr);
        // Each handler appends its name to calls and returns the value given to handlers, and
        // onTerminate returns nothing. handlers(false, false) makes onClose and onExit return
        // false, so a close is not vetoed.
        g_lua.runBuffer(
            "g_app = {} calls = {}\n"
            "local function record(name, result) return function() table.insert(calls, name) return result end end\n"
            "function handlers(close, exit) g_app.onClose = record('close', close) g_app.onExit = record('exit', "
            "exit)\n"
            "  g_app.onTerminate = record('terminate') end\n"
            "handlers(false, false)");
    }

    std::string calls()
    {
        // The joined string is left on the Lua stack and popped. calls is then emptied, so the
        // next call reports only new entries.
        g_lua.evaluateExpression("table.concat(calls, ' ')");
        std::string result = g_lua.popString();
        g_lua.runBuffer("calls = {}");
        return result;
    }

    static std::vector<std::string> infoLines()
    {
        std::vector<std::string> lines;
        // Only info messages are kept, so the startup options line is compared without lines of
        // other levels.
        for (const auto& message : g_logger.history())
            if (message.level == Fw::LogInfo)
                lines.push_back(message.message);
        return lines;
    }

    TestApplication app;
};

} // namespace

TEST_F(ApplicationTest, StartupOptionsLoggedKeptAndSwitchingToMobile)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string options;
        std::vector<std::string> logged;
        bool mobile;
    };
    // The options string is each argument after the program name with a space before it, and the
    // log line adds its own space after the colon, which makes two. The argument after --encrypt
    // is masked even when it is another --encrypt, as the fourth case shows, and a trailing
    // --encrypt has nothing to mask. Only the exact argument -mobile switches the device: a path
    // containing mobile, or --no-mobile, does not.
    const std::vector<Case> cases = {
        {{"quillon"}, "", {}, false},
        {{"quillon", "a", "b"}, " a b", {"Startup options:  a b"}, false},
        // The password is kept for scripts but never logged.
        {{"quillon", "--encrypt", "s3cret", "--encrypt"},
         " --encrypt s3cret --encrypt",
         {"Startup options:  --encrypt *** --encrypt"},
         false},
        {{"quillon", "--encrypt", "--encrypt", "x"},
         " --encrypt --encrypt x",
         {"Startup options:  --encrypt *** x"},
         false},
        {{"quillon", "-mobile"}, " -mobile", {"Startup options:  -mobile"}, true},
        {{"quillon", "/home/u/my-mobile-data", "--no-mobile"},
         " /home/u/my-mobile-data --no-mobile",
         {"Startup options:  /home/u/my-mobile-data --no-mobile"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        TestApplication fresh;
        g_logger.clearHistory();
        g_platform.setDevice({Platform::Desktop, Platform::Linux});
        auto args = c.args;
        fresh.init(args, nullptr);
        EXPECT_EQ(fresh.getStartupOptions(), c.options);
        EXPECT_EQ(fresh.getStartupArgs(), c.args);
        EXPECT_EQ(infoLines(), c.logged);
        EXPECT_EQ(g_platform.getDevice(), (c.mobile ? Platform::Device{Platform::Mobile, Platform::Android}
                                                    : Platform::Device{Platform::Desktop, Platform::Linux}));
        fresh.terminate();
    }
    // Points g_application at the fixture's app, which outlives the local instances of the loop.
    g_application = &app;
}

TEST_F(ApplicationTest, CloseExitsUnlessOnCloseReturnsTrue)
{
    // The failure and the protected call's report of it, which quotes it.
    expectLog(Fw::LogError, "protected lua call failed");
    expectLog(Fw::LogError, "broken handler");
    start();
    // onClose returning true vetoes the close, so only close runs and the app does not stop.
    g_lua.runBuffer("handlers(true, false)");
    app.close();
    EXPECT_FALSE(app.isStopping());
    EXPECT_EQ(calls(), "close");

    // The error in onClose produces the two expected log lines, and the close goes on.
    g_lua.runBuffer("g_app.onClose = function() error('broken handler') end");
    app.close();
    EXPECT_TRUE(app.isStopping()) << "a failing handler does not veto";
}

TEST_F(ApplicationTest, ExitStopsEvenWhenOnExitReturnsTrue)
{
    start();
    // onExit's return value does not veto: once onClose returns false, exit runs and the app stops
    // anyway.
    g_lua.runBuffer("handlers(false, true)");
    app.close();
    EXPECT_EQ(calls(), "close exit");
    EXPECT_TRUE(app.isStopping());
}

TEST_F(ApplicationTest, SignalsBecomeOneCloseRequestOnTheLogicPass)
{
    start();
    g_lua.runBuffer("handlers(true, false)");
    // std::raise returns only after the signal's handler has run, so the check below sees whatever
    // that handler did at once.
    std::raise(SIGTERM);
    EXPECT_EQ(calls(), "") << "nothing runs inside the signal handler";
    app.poll(); // turns the signal into a posted close
    app.poll(); // runs it
    EXPECT_EQ(calls(), "close");
    // onClose returned true, so the app keeps running.
    EXPECT_FALSE(app.isStopping());

    // The handler acted once: later signals are ignored, even after a veto.
    std::raise(SIGINT);
    std::raise(SIGTERM);
    app.poll();
    app.poll();
    EXPECT_EQ(calls(), "");
}

TEST_F(ApplicationTest, SignalClosesTheApplicationWithoutAVeto)
{
    start();
    // With the default handlers both returning false, close and exit both run and the app stops.
    std::raise(SIGINT);
    app.poll();
    app.poll();
    EXPECT_EQ(calls(), "close exit");
    EXPECT_TRUE(app.isStopping());
    app.terminate();
    // std::signal returns the previous handler, so getting SIG_DFL back shows that terminate had
    // already put the default back.
    EXPECT_EQ(std::signal(SIGINT, SIG_DFL), SIG_DFL) << "terminate restores the default handling";
}

// The process ends after a restart whether or not the new one started, so a failure is logged.
TEST_F(ApplicationTest, RestartThatCannotStartTheNewProcessIsLoggedAndStillStops)
{
    start();
    g_lua.runBuffer("g_app.onRestart = function() table.insert(calls, 'restart') end");
    const auto executable = g_resources.getExecutablePath();
    // A path that cannot exist makes starting the new process fail.
    g_resources.setExecutablePath("/nonexistent/quillon");
    LogExpectation log;
    log.expect(Fw::LogError, "Unable to restart: the new process could not be started from '/nonexistent/quillon'");
    app.restart();
    log.check();
    g_resources.setExecutablePath(executable);
    // onRestart runs, and exit follows even though the restart failed.
    EXPECT_EQ(calls(), "restart exit");
    EXPECT_TRUE(app.isStopping());
}

// A settable request clock, in nanoseconds.
std::atomic<int64_t> s_requestNanos{0};
// Handed to setRequestClock, so tests place each request at an exact time instead of reading a
// real clock.
int64_t requestNanos() { return s_requestNanos.load(); }

TEST_F(ApplicationTest, ASecondCloseRequestBeforeTheAnswerStopsAtOnce)
{
    struct Case
    {
        const char* name;
        std::function<void(Application&)> first, second;
        int status;
        const char* message;
    };
    // Each factory returns an action that raises the given signal in this process.
    const auto signal = [](int number) { return [number](Application&) { std::raise(number); }; };
    const auto window = [](Application& a) { a.requestClose(); };
    const Case cases[] = {
        {"signals", signal(SIGTERM), signal(SIGINT), 128 + SIGINT,
         "ERROR: a second signal came before the close request was answered: stopping at once"},
        {"signal then window", signal(SIGINT), window, EXIT_FAILURE,
         "ERROR: the window was closed again before the close request was answered"},
        {"window twice", window, window, EXIT_FAILURE,
         "ERROR: the window was closed again before the close request was answered"},
    };
    start();
    Application::setRequestClock(requestNanos);
    for (const Case& c : cases) {
        // The block runs in a child process. The first request comes at 5,000,000,000 ns and the
        // second exactly REQUEST_COPY_WINDOW_NANOS later, so the second is not taken as a copy. A
        // second signal ends the child with 128 plus its number, and a second window close ends it
        // with EXIT_FAILURE.
        EXPECT_EXIT(
            {
                s_requestNanos = 5'000'000'000;
                c.first(app);
                s_requestNanos += Application::REQUEST_COPY_WINDOW_NANOS;
                c.second(app);
            },
            testing::ExitedWithCode(c.status), c.message)
            << c.name;
    }
    // Without this reset, later tests would keep reading the fixed test clock.
    Application::setRequestClock(nullptr);
}

// Copies of one request arrive together (`timeout` signals the process and then its group):
// they are one close request, answered once, and the program stops in order.
TEST_F(ApplicationTest, CopiesOfACloseRequestThatComeTogetherAreOneRequest)
{
    struct Case
    {
        const char* name;
        std::function<void(Application&)> first, second;
    };
    const auto signal = [](int number) { return [number](Application&) { std::raise(number); }; };
    const auto window = [](Application& a) { a.requestClose(); };
    const Case cases[] = {
        {"a signal to the process and its group", signal(SIGTERM), signal(SIGTERM)},
        {"two signals", signal(SIGTERM), signal(SIGINT)},
        {"a window closed twice", window, window},
        {"a signal and a window close", signal(SIGINT), window},
    };
    start();
    Application::setRequestClock(requestNanos);
    // The second request comes one nanosecond inside the copy window, so it must be merged with
    // the first.
    for (const Case& c : cases) {
        // In a child process: without the copies joined, the second request ends it at once.
        EXPECT_EXIT(
            {
                s_requestNanos = 5'000'000'000;
                c.first(app);
                s_requestNanos += Application::REQUEST_COPY_WINDOW_NANOS - 1;
                c.second(app);
                app.poll(); // a signal becomes a posted close
                app.poll(); // which runs here
                const std::string seen = calls();
                std::fprintf(stderr, "handlers: %s, stopping: %d\n", seen.c_str(), int(app.isStopping()));
                std::_Exit(seen == "close exit" && app.isStopping() ? 0 : 3);
            },
            testing::ExitedWithCode(0), "handlers: close exit, stopping: 1")
            << c.name;
    }
    Application::setRequestClock(nullptr);
}

TEST_F(ApplicationTest, ASignalEndsAFatalErrorStuckShowingItsMessage)
{
    start();
    // A message box that never returns, as one shown by a process that cannot draw it would.
    g_logger.setFatalHandler([](std::string_view) {
        // The handler signals the process and then waits forever, so only the signal path can end
        // it.
        std::raise(SIGTERM);
        for (;;)
            pause();
    });
    // The child must end with status 255 and print this error line.
    EXPECT_EXIT(g_logger.fatal("stuck"), testing::ExitedWithCode(255),
                "ERROR: a signal came while a fatal error was being shown: stopping at once");
    // Without this reset, later fatal errors would reach this handler, which never returns.
    g_logger.setFatalHandler(nullptr);
}

TEST_F(ApplicationTest, AnAnsweredWindowCloseAllowsTheNext)
{
    start();
    g_lua.runBuffer("handlers(true, false)");
    for (int i = 0; i < 3; ++i) {
        // Each poll answers the request before the next one comes, so none counts as a second
        // request, and onClose vetoes all three.
        app.requestClose();
        app.poll();
    }
    EXPECT_EQ(calls(), "close close close");
    EXPECT_FALSE(app.isStopping());
}

TEST_F(ApplicationTest, HooksRunInStartAndStopOrder)
{
    std::vector<std::string> order;
    // Each hook appends its name, so order shows when init, deinit and terminate call each one.
    auto record = [&order](std::string name) { return [&order, name] { order.push_back(name); }; };
    app.setServiceHooks({record("settings"), record("save settings"), record("modules")});
    app.setNetworkHooks({record("connections"), record("proxy"), record("stop network"), record("stop proxy")});
    app.setLuaRegistration(
        [&order] { order.push_back(g_lua.isInitialized() ? "lua api" : "lua api without a state"); });
    start();
    // init ran the first service hook, then the Lua registration with a state, then the proxy
    // hook; the other hooks waited.
    EXPECT_EQ(order, (std::vector<std::string>{"settings", "lua api", "proxy"}));

    order.clear();
    // Queued so that deinit's order shows where it runs pending dispatcher events.
    g_dispatcher.addEvent([&order] { order.push_back("event"); });
    app.deinit();
    EXPECT_EQ(calls(), "terminate");
    // deinit called the connections hook before and after the queued event, then the modules hook,
    // and it ran onTerminate.
    EXPECT_EQ(order, (std::vector<std::string>{"connections", "event", "connections", "connections", "connections",
                                               "modules"}));
    bool ran = false;
    g_dispatcher.addEvent([&ran] { ran = true; });
    g_dispatcher.poll();
    EXPECT_FALSE(ran) << "the dispatchers are shut down";

    order.clear();
    app.terminate();
    // terminate stopped the network, saved the settings and stopped the proxy in that order, and
    // it closed the Lua state.
    EXPECT_EQ(order, (std::vector<std::string>{"stop network", "save settings", "stop proxy"}));
    EXPECT_TRUE(app.isTerminated());
    EXPECT_FALSE(g_lua.isInitialized());
}

TEST_F(ApplicationTest, GarbageCollectionSkippedWhileAGuardedOneRuns)
{
    start();
    auto kilobytes = [] {
        g_lua.evaluateExpression("collectgarbage('count')");
        const double value = g_lua.toNumber();
        g_lua.pop();
        return value;
    };
    // With collection stopped, 200000 empty tables stay behind as garbage, which gives a large
    // count to measure against.
    g_lua.runBuffer("collectgarbage('stop') local t = {} for i = 1, 200000 do t[i] = {} end t = nil");
    const double before = kilobytes();

    // collectionGuard returns a reference, so setting it to true acts as if a collection were
    // already running.
    Application::collectionGuard() = true;
    Application::guardedCollectGarbage();
    // Keeping more than 90 percent of the earlier count shows that nothing was collected.
    EXPECT_GT(kilobytes(), before * 0.9) << "nothing was collected";
    EXPECT_TRUE(Application::collectionGuard()) << "the running collection keeps its guard";

    Application::collectionGuard() = false;
    Application::guardedCollectGarbage();
    // At least half of the memory is freed once the guard is clear, and the guard is clear again
    // afterward.
    EXPECT_LT(kilobytes(), before / 2);
    EXPECT_FALSE(Application::collectionGuard());
}

TEST(ApplicationBuild, DescribesTheRunningBuild)
{
    // These values hold for a Linux test build; the type depends on NDEBUG and the architecture is
    // checked only on x86-64.
    EXPECT_EQ(Application::getOs(), "linux");
    EXPECT_EQ(Application::getBuildRevision(), "0.000");
#ifdef NDEBUG
    EXPECT_EQ(Application::getBuildType(), "Release");
#else
    EXPECT_EQ(Application::getBuildType(), "Debug");
#endif
#if defined(__x86_64__)
    EXPECT_EQ(Application::getBuildArch(), "x64");
#endif
    // rfind at position 0 checks only for a prefix, gcc or clang followed by a space.
    EXPECT_EQ(Application::getBuildCompiler().rfind("gcc ", 0) == 0 ||
                  Application::getBuildCompiler().rfind("clang ", 0) == 0,
              true);
}
