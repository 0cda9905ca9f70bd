/*
 * Exercises the global logger g_logger: level filtering with the WARNING: and ERROR: prefixes, the
 * bounded history and its replay, the onLog callback that runs later through g_dispatcher,
 * hand-off of messages from other threads, caller and traceback decoration, and the fatal path.
 * Every test shares the one logger and dispatcher, so the fixture resets callbacks, level and
 * history before and after each test. Death tests run the fatal path in a child process and match
 * what it writes to standard error.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"

namespace {

class LoggerTest : public testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override
    {
        // Puts g_logThreadId back to -1 in case the test pinned it to its own thread, then runs
        // tasks still queued on the dispatcher so they do not run inside the next test.
        g_logThreadId = -1;
        g_dispatcher.poll();
        reset();
    }
    // Removes the callback and traceback handler, sets the threshold to LogDebug and empties the
    // history, so each test starts from the same logger state.
    static void reset()
    {
        g_logger.setOnLog(nullptr);
        g_logger.setTracebackHandler(nullptr);
        g_logger.setLevel(Fw::LogDebug);
        g_logger.clearHistory();
    }
    // Keeps only the text of each stored entry, in history order, so tests can compare whole
    // sequences at once.
    static std::vector<std::string> texts()
    {
        std::vector<std::string> out;
        for (const LogMessage& message : g_logger.history())
            out.push_back(message.message);
        return out;
    }
};

// One row: the threshold set on the logger, the level of the single message logged under it, and
// the text expected in the history.
struct LevelCase
{
    Fw::LogLevel setLevel;
    Fw::LogLevel level;
    const char* stored; // nullptr: dropped
};

TEST_F(LoggerTest, LevelsFilterAndPrefix)
{
    // Info messages carry no prefix, while Warning and Error get "WARNING: " and "ERROR: "; a
    // message below the threshold is dropped, and the rows also expect Fine and Debug messages to
    // be dropped even with the threshold at LogFine.
    const LevelCase cases[] = {
        {Fw::LogFine, Fw::LogFine, nullptr},      {Fw::LogFine, Fw::LogDebug, nullptr},
        {Fw::LogDebug, Fw::LogInfo, "m"},         {Fw::LogDebug, Fw::LogWarning, "WARNING: m"},
        {Fw::LogDebug, Fw::LogError, "ERROR: m"}, {Fw::LogWarning, Fw::LogInfo, nullptr},
        {Fw::LogError, Fw::LogWarning, nullptr},  {Fw::LogError, Fw::LogError, "ERROR: m"},
    };
    for (const LevelCase& c : cases) {
        // Prints the row's two levels as numbers when an expectation inside the loop fails.
        SCOPED_TRACE(testing::Message() << "set " << int(c.setLevel) << ", message " << int(c.level));
        g_logger.clearHistory();
        g_logger.setLevel(c.setLevel);
        g_logger.log(c.level, "m");
        const auto history = g_logger.history();
        if (!c.stored) {
            EXPECT_TRUE(history.empty());
            continue;
        }
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].message, c.stored);
        EXPECT_EQ(history[0].level, c.level);
        // The stamp is compared with std::time with five seconds of slack, so it is wall-clock
        // Unix seconds.
        EXPECT_NEAR(history[0].when, std::time(nullptr), 5);
    }
}

TEST_F(LoggerTest, NamedAndFormattedFormsUseTheirLevels)
{
    g_logger.fine("fine {}", 0);
    g_logger.debug("debug");
    g_logger.info("info {}", 1);
    g_logger.warning("warn {}-{}", 2, "x");
    g_logger.error("error");
    // fine and debug fall under the LogDebug threshold set by reset, so only three of the five
    // calls are stored, and placeholders are filled in argument order.
    EXPECT_EQ(texts(), (std::vector<std::string>{"info 1", "WARNING: warn 2-x", "ERROR: error"}));
}

TEST_F(LoggerTest, HistoryKeepsTheLastThousandAndReplaysThemInOrder)
{
    // 1001 messages overflow MAX_HISTORY by one, so the oldest, m1, is evicted and the history
    // holds m2 through m1001.
    for (int i = 1; i <= 1001; ++i)
        g_logger.info("m{}", i);
    const auto history = g_logger.history();
    ASSERT_EQ(history.size(), Logger::MAX_HISTORY);
    EXPECT_EQ(history.front().message, "m2");
    EXPECT_EQ(history.back().message, "m1001");

    std::vector<std::string> replayed;
    g_logger.setOnLog([&](Fw::LogLevel, std::string_view text, int64_t) { replayed.emplace_back(text); });
    // Replay calls the callback directly for each stored entry, oldest first, and leaves the
    // history in place.
    g_logger.fireOldMessages();
    ASSERT_EQ(replayed.size(), Logger::MAX_HISTORY) << "replayed at once, not through the dispatcher";
    EXPECT_EQ(replayed.front(), "m2");
    EXPECT_EQ(replayed.back(), "m1001");
    EXPECT_EQ(g_logger.history().size(), Logger::MAX_HISTORY) << "replay keeps the history";
}

TEST_F(LoggerTest, WhatTheCallbackLogsIsKeptButNotHandedBackToIt)
{
    // A script callback that fails logs its failure: handed back, it would fail again at every
    // poll for good.
    std::vector<std::string> seen;
    g_logger.setOnLog([&](Fw::LogLevel, std::string_view text, int64_t) {
        seen.emplace_back(text);
        g_logger.error("lua function callback failed: expired");
    });
    g_logger.warning("careful");
    // Several polls give a delivery of the callback's own error the chance to appear; seen must
    // still hold only the first warning.
    for (int i = 0; i < 5; ++i)
        g_dispatcher.poll();
    EXPECT_EQ(seen, std::vector<std::string>{"WARNING: careful"});
    EXPECT_EQ(texts().back(), "ERROR: lua function callback failed: expired");

    seen.clear();
    // Counts every stored entry, the callback's own error included.
    const size_t before = g_logger.history().size();
    g_logger.fireOldMessages();
    g_dispatcher.poll();
    // Replay calls the callback once per entry and each call logs another error; none of those
    // reach the callback at the next poll, so seen holds exactly before entries.
    EXPECT_EQ(seen.size(), before) << "the replay's own failures are not replayed";

    // Outside the callback, messages reach it again.
    seen.clear();
    g_logger.info("later");
    g_dispatcher.poll();
    EXPECT_EQ(seen.front(), "later");
}

TEST_F(LoggerTest, CallbackRunsAtTheNextDispatcherPollWithLevelTextAndTime)
{
    std::vector<std::tuple<Fw::LogLevel, std::string, int64_t>> seen;
    g_logger.setOnLog(
        [&](Fw::LogLevel level, std::string_view text, int64_t when) { seen.emplace_back(level, text, when); });
    g_logger.warning("careful");
    // Delivery is deferred: the log call only posts a task, so nothing is seen until the
    // dispatcher polls.
    EXPECT_TRUE(seen.empty());
    g_dispatcher.poll();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(std::get<0>(seen[0]), Fw::LogWarning);
    EXPECT_EQ(std::get<1>(seen[0]), "WARNING: careful");
    // The time handed to the callback is the same stamp stored in the history entry.
    EXPECT_EQ(std::get<2>(seen[0]), g_logger.history().back().when);

    // Cleared before the poll: the posted task finds no callback.
    g_logger.info("dropped");
    g_logger.setOnLog(nullptr);
    g_dispatcher.poll();
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(LoggerTest, MessagesFromOtherThreadsAreHandledOnTheLogThread)
{
    // With the log thread pinned to the test's thread, log calls from any other thread are queued
    // for it instead of stored on the spot.
    g_logThreadId = stdext::currentThreadId();
    std::thread([] {
        for (int i = 0; i < 3; ++i)
            g_logger.info("worker {}", i);
        g_logger.traceError("traced");
    }).join();
    // After the join all four messages are still pending; the poll stores them in the order they
    // were made.
    EXPECT_TRUE(g_logger.history().empty());
    g_dispatcher.poll();
    const auto stored = texts();
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0], "worker 0");
    EXPECT_EQ(stored[2], "worker 2");
    // rfind at position 0 is a prefix test: the entry starts with the message, the at: line and
    // the [C++] marker, while the worker's function name after it is not compared.
    EXPECT_EQ(stored[3].rfind("ERROR: traced\nat:\n\t[C++]: ", 0), 0u) << stored[3];

    g_logger.info("own thread");
    // On the log thread itself a message is stored at once, with no poll needed.
    EXPECT_EQ(texts().back(), "own thread");
}

TEST_F(LoggerTest, TraceFormsAddTheCallerAndTheScriptTraceback)
{
    g_logger.traceError("plain");
    g_logger.traceWarning("formatted {}", 7);
    // Dropped like a plain debug message under the LogDebug threshold.
    g_logger.traceDebug("dropped");
    // Once a traceback handler is set, its text is placed between the message and the caller's
    // location.
    g_logger.setTracebackHandler([] { return std::string("\nstack traceback:\n\tinit.lua:3: in main chunk"); });
    g_logger.traceError("scripted");

    // The location is the fully qualified name of this test's body, with return type and
    // parameters left out.
    const std::string location =
        "\nat:\n\t[C++]: {anonymous}::LoggerTest_TraceFormsAddTheCallerAndTheScriptTraceback_Test::TestBody";
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "ERROR: plain" + location,
                           "WARNING: formatted 7" + location,
                           "ERROR: scripted\nstack traceback:\n\tinit.lua:3: in main chunk" + location,
                       }));
}

TEST_F(LoggerTest, LogFuncReducesTheFunctionName)
{
    // Each row pairs a signature as passed in with the stored text: return type, static and the
    // parameter list are stripped, template arguments kept, a name without parentheses kept whole,
    // and an empty name adds no location.
    const std::pair<const char*, const char*> cases[] = {
        {"void Foo::bar(int, char)", "x\nat:\n\t[C++]: Foo::bar"},
        {"static std::string ns::Type<int>::make()", "x\nat:\n\t[C++]: ns::Type<int>::make"},
        {"_ZN6Logger10traceErrorEv", "x\nat:\n\t[C++]: _ZN6Logger10traceErrorEv"},
        {"", "x"},
    };
    for (const auto& [function, expected] : cases) {
        g_logger.clearHistory();
        g_logger.logFunc(Fw::LogInfo, "x", function);
        EXPECT_EQ(texts(), std::vector<std::string>{expected}) << function;
    }
}

TEST_F(LoggerTest, SetLogFileChangesNothing)
{
    // The name is accepted and the history is unchanged; the file system is not checked.
    g_logger.setLogFile("quillon.log");
    g_logger.info("still here");
    EXPECT_EQ(texts(), std::vector<std::string>{"still here"});
}

// Death tests here use the threadsafe style, in which the child re-runs the test binary up to the
// statement instead of forking the running process.
class LoggerDeathTest : public LoggerTest
{
protected:
    void SetUp() override
    {
        LoggerTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(LoggerDeathTest, FatalReachesStandardErrorAndExitsWithMinusOne)
{
    // Exit code 255 is -1 as seen through the eight-bit exit status; the third argument is a
    // regular expression matched against the child's standard error.
    EXPECT_EXIT(g_logger.fatal("disk on fire"), testing::ExitedWithCode(255), "FATAL ERROR: disk on fire");
    EXPECT_EXIT(g_logger.fatal("code {}", 12), testing::ExitedWithCode(255), "FATAL ERROR: code 12");
    // Whatever the level field says.
    EXPECT_EXIT(
        {
            g_logger.setLevel(Fw::LogFatal);
            g_logger.log(Fw::LogFatal, "via log");
        },
        testing::ExitedWithCode(255), "FATAL ERROR: via log");
}

TEST_F(LoggerDeathTest, FatalShowsTheInstalledMessageBox)
{
    // The handler runs after the FATAL ERROR line is written and receives the bare message without
    // its prefix.
    EXPECT_EXIT(
        {
            g_logger.setFatalHandler([](std::string_view message) { fmt::print(stderr, "box<{}>\n", message); });
            g_logger.fatal("bad data");
        },
        testing::ExitedWithCode(255), "FATAL ERROR: bad data\nbox<bad data>");
}

TEST_F(LoggerDeathTest, FatalRaisedWhileShowingAFatalMessageStillExits)
{
    // A handler that calls fatal again must not loop or hang: the child still exits with 255 and
    // the first message is shown.
    EXPECT_EXIT(
        {
            g_logger.setFatalHandler([](std::string_view message) { g_logger.fatal("again: {}", message); });
            g_logger.fatal("first");
        },
        testing::ExitedWithCode(255), "FATAL ERROR: first");
}

TEST_F(LoggerDeathTest, EnvironmentVariableCopiesMessagesToStandardError)
{
    // The child inherits the variable; a warning does not end the process, so the block exits with
    // 0 itself and the warning must show on standard error.
    setenv("QUILLON_LOG_STDERR", "1", 1);
    EXPECT_EXIT(
        {
            g_logger.warning("seen");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "WARNING: seen");
    // Unset so later tests do not copy their messages to standard error.
    unsetenv("QUILLON_LOG_STDERR");
}

} // namespace
