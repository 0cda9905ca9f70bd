#include <gtest/gtest.h>

#include <utility>

#include "core/eventdispatcher.h"
#include "support/logexpect.h"

namespace {

// Fails a test on a warning or error it did not declare.
class LogListener : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override { LogExpectation::forTest().restart(); }
    void OnTestEnd(const testing::TestInfo&) override { LogExpectation::forTest().check(); }
};

// Fails a test that leaves work on one of the program's dispatchers: it would run in a later
// test, or wait for the end of the process, where the static teardown no longer releases it.
// Then drops it, so that the next test starts clean.
class DispatcherListener : public testing::EmptyTestEventListener
{
    void OnTestEnd(const testing::TestInfo&) override
    {
        const std::pair<const char*, EventDispatcher*> dispatchers[] = {
            {"g_dispatcher", &g_dispatcher},
            {"g_drawDispatcher", &g_drawDispatcher},
            {"g_windowDispatcher", &g_windowDispatcher},
        };
        for (const auto& [name, dispatcher] : dispatchers) {
            if (!dispatcher->hasPending())
                continue;
            ADD_FAILURE() << "the test left events queued on " << name
                          << ": poll or shut the dispatcher down before it ends";
            dispatcher->dropPending();
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listeners hear a test's end last-added first: the checks' failures reach the result before
    // the printer reports it.
    testing::UnitTest::GetInstance()->listeners().Append(new LogListener);
    testing::UnitTest::GetInstance()->listeners().Append(new DispatcherListener);
    return RUN_ALL_TESTS();
}
