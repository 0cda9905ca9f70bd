/*
 * Tests the support checks that fail a test for unexpected log output or for events left on
 * g_drawDispatcher. LogExpectation::forTest() holds the running test's declared messages. Each
 * case restarts it and logs. failuresOfCheck then runs check() with gtest failures intercepted, so
 * the failures are compared instead of failing this test. The listener tests rerun this binary
 * through runOwnTests on DISABLED_ child tests, which a normal run skips, and read the child's
 * exit code and output.
 */
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "support/logcheck.h"
#include "support/logexpect.h"
#include "support/process.h"

namespace {

// The failures the check of the running test's expectation reports, caught before they fail
// this test.
std::vector<std::string> failuresOfCheck()
{
    testing::TestPartResultArray results;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        LogExpectation::forTest().check();
    }
    std::vector<std::string> messages;
    for (int i = 0; i < results.size(); ++i)
        messages.emplace_back(results.GetTestPartResult(i).message());
    return messages;
}

} // namespace

TEST(LogExpectation, HoldsATestToWhatItDeclares)
{
    struct Case
    {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> failures; // each contains this text, in order
    };
    const Case cases[] = {
        {"an undeclared warning", [] { g_logger.warning("stray"); }, {"unexpected log message: WARNING: stray"}},
        {"an undeclared error", [] { g_logger.error("stray"); }, {"unexpected log message: ERROR: stray"}},
        {"information", [] { g_logger.info("fine"); }, {}},
        {"a declared warning",
         [] {
             // The third argument is the expected count; both messages contain "known".
             LogExpectation::forTest().expect(Fw::LogWarning, "known", 2);
             g_logger.warning("known one");
             g_logger.warning("known two");
         },
         {}},
        {"a declared warning logged too often",
         [] {
             LogExpectation::forTest().expect(Fw::LogWarning, "known");
             g_logger.warning("known one");
             g_logger.warning("known two");
         },
         {"expected 1 log message(s) containing \"known\", got 2"}},
        {"a declaration at another level",
         [] {
             LogExpectation::forTest().expect(Fw::LogError, "known");
             g_logger.warning("known");
         },
         {"unexpected log message: WARNING: known", "expected 1 log message(s) containing \"known\", got 0"}},
        {"a message the test looked for",
         [] {
             g_logger.error("looked for");
             EXPECT_TRUE(logged(Fw::LogError, "looked for"));
             // After the check with logged(), this later message passes too, since it also
             // contains the text.
             g_logger.error("looked for again");
         },
         {}},
        {"every message at a level the test read",
         [] {
             g_logger.error("read");
             g_logger.warning("not read");
             EXPECT_EQ(loggedAt(Fw::LogError).size(), 1u);
         },
         {"unexpected log message: WARNING: not read"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty expectation, so one case's messages don't fail the next.
        LogExpectation::forTest().restart();
        c.run();
        const std::vector<std::string> failures = failuresOfCheck();
        ASSERT_EQ(failures.size(), c.failures.size()) << testing::PrintToString(failures);
        for (size_t i = 0; i < failures.size(); ++i)
            EXPECT_NE(failures[i].find(c.failures[i]), std::string::npos) << failures[i];
    }
    // Clears the last case's record so this test's own check finds nothing.
    LogExpectation::forTest().restart();
}

// Run by the test below in a process of its own.
TEST(LogListenerChild, DISABLED_LogsAnUndeclaredWarning) { g_logger.warning("nobody declared this"); }

TEST(LogListener, FailsEveryTestThatLogsAnUndeclaredWarning)
{
    // The pattern runs only the child tests; the child's failure shows as a nonzero exit code and
    // in its output.
    const ProcessResult result = runOwnTests("LogListenerChild.*");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.output.find("unexpected log message: WARNING: nobody declared this"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("[  FAILED  ] LogListenerChild.DISABLED_LogsAnUndeclaredWarning ("), std::string::npos)
        << result.output;
}

namespace {

// Set only if the event queued by DISABLED_LeavesAnEvent ever runs; both child tests run in the
// same child process.
bool s_leftEventRan = false;

} // namespace

// Run by the test below in a process of their own, in this order.
TEST(DispatcherListenerChild, DISABLED_LeavesAnEvent)
{
    // Leaves one event queued when the test ends.
    g_drawDispatcher.addEvent([] { s_leftEventRan = true; });
}

TEST(DispatcherListenerChild, DISABLED_StartsClean)
{
    // The listener has emptied the queue between the two child tests.
    EXPECT_FALSE(g_drawDispatcher.hasPending());
    g_drawDispatcher.poll();
    EXPECT_FALSE(s_leftEventRan) << "the event the test before left was dropped unrun";
}

TEST(DispatcherListener, FailsATestThatLeavesEventsQueuedAndDropsThem)
{
    const ProcessResult result = runOwnTests("DispatcherListenerChild.*");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.output.find("the test left events queued on g_drawDispatcher"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("[  FAILED  ] DispatcherListenerChild.DISABLED_LeavesAnEvent ("), std::string::npos)
        << result.output;
    // The second child passes, so the dropped event did not run before or during it.
    EXPECT_NE(result.output.find("[       OK ] DispatcherListenerChild.DISABLED_StartsClean ("), std::string::npos)
        << result.output;
}
