/*
 * Checks the worker pool from outside. It covers how the default thread count follows the hardware
 * thread count, and that futures deliver both return values and thrown exceptions. It also checks
 * that wait() and destruction finish every detached task, and that a task which never returns
 * cannot hold the process open once the shutdown limit has passed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include "core/workerpool.h"

TEST(WorkerPool, ThreadCountIsClamped)
{
    struct Case
    {
        unsigned hardware;
        unsigned expected;
    };
    // The cases show the count is one less than the hardware threads, but never below 2 and never
    // above 12: 0, 1 and 3 give 2, 8 gives 7, 13 and 64 give 12.
    for (const Case c : {Case{0, 2}, Case{1, 2}, Case{3, 2}, Case{4, 3}, Case{8, 7}, Case{13, 12}, Case{64, 12}})
        EXPECT_EQ(WorkerPool::defaultThreadCount(c.hardware), c.expected) << "hardware threads " << c.hardware;
}

TEST(WorkerPool, FuturesCarryResultsAndExceptions)
{
    WorkerPool pool(2);
    auto value = pool.submit_task([] { return 42; });
    auto failure = pool.submit_task([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_EQ(value.get(), 42);
    EXPECT_THROW(failure.get(), std::runtime_error);
}

TEST(WorkerPool, WaitCoversDetachedTasksAndDestructionRunsTheRest)
{
    std::atomic<int> done{0};
    {
        WorkerPool pool(3);
        for (int i = 0; i < 1000; ++i)
            pool.detach_task([&done] { ++done; });
        pool.wait();
        EXPECT_EQ(done.load(), 1000);
        // This second batch is not waited for, so destroying the pool at the end of the block must
        // still run all 1000 before done can reach 2000.
        for (int i = 0; i < 1000; ++i)
            pool.detach_task([&done] { ++done; });
    }
    EXPECT_EQ(done.load(), 2000);
}

// The logic loop's task never ends while the loop runs: a process that exits from inside a
// library then must not wait for it in the pool's static destructor.
TEST(WorkerPoolDeathTest, ATaskThatNeverEndsDoesNotHoldTheExit)
{
    // With a zero shutdown limit, deleting the pool finds the endless task still running, so the
    // process ends with EXIT_FAILURE and the message, and std::_Exit(0) is never reached.
    EXPECT_EXIT(
        {
            auto* pool = new WorkerPool(2);
            pool->setShutdownLimit(std::chrono::milliseconds(0));
            std::atomic<bool> started{false};
            pool->detach_task([&started] {
                started = true;
                for (;;)
                    pause();
            });
            while (!started)
                std::this_thread::yield();
            delete pool;
            std::_Exit(0);
        },
        testing::ExitedWithCode(EXIT_FAILURE), "ERROR: a worker task did not end at exit: stopping at once");
}
