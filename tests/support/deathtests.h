#pragma once

#include <string>

#include <gtest/gtest.h>

// While it lives, death tests run their child as a fresh start of the test executable
// ("threadsafe"): a forked child lacks the worker pool's threads, which its static teardown
// joins. The style before comes back when it goes.
class ThreadsafeDeathTests
{
public:
    ThreadsafeDeathTests() : m_before(GTEST_FLAG_GET(death_test_style))
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    ~ThreadsafeDeathTests() { GTEST_FLAG_SET(death_test_style, m_before); }
    ThreadsafeDeathTests(const ThreadsafeDeathTests&) = delete;
    ThreadsafeDeathTests& operator=(const ThreadsafeDeathTests&) = delete;

private:
    std::string m_before;
};
