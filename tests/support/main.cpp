#include <gtest/gtest.h>

#include "support/logexpect.h"

namespace {

// Fails a test on a warning or error it did not declare.
class LogListener : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override { LogExpectation::forTest().restart(); }
    void OnTestEnd(const testing::TestInfo&) override { LogExpectation::forTest().check(); }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listeners hear a test's end last-added first: the check's failures reach the result before
    // the printer reports it.
    testing::UnitTest::GetInstance()->listeners().Append(new LogListener);
    return RUN_ALL_TESTS();
}
