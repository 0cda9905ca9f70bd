#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/logger.h"
#include "core/logtap.h"

// Holds a test to the warnings and errors it declares. Every warning or error logged since the
// start (or the last check) must match a declaration, and every declaration must be matched as
// often as it says; anything else fails the test. Lower levels are not looked at.
//
// The test main holds each test to one of these (LogExpectation::forTest()), checked when the
// test ends; a test may declare there or in one of its own. A message a test looked for through
// the helpers of logcheck.h counts as declared, as many times as it was logged.
class LogExpectation
{
public:
    LogExpectation() { g_logger.clearHistory(); }
    ~LogExpectation() { check(); }
    LogExpectation(const LogExpectation&) = delete;
    LogExpectation& operator=(const LogExpectation&) = delete;

    // The one the running test is held to.
    static LogExpectation& forTest()
    {
        // Never destroyed: nothing is checked after the last test.
        static LogExpectation* const expectation = new LogExpectation;
        return *expectation;
    }

    // A message at the level that contains the text, logged exactly `times` times.
    void expect(Fw::LogLevel level, std::string text, int times = 1)
    {
        m_expected.push_back({level, std::move(text), times});
    }

    // Messages at the level (any level for LogFine) that contain the text, logged any number of
    // times, for the rest of the test.
    static void acknowledge(Fw::LogLevel level, std::string_view text)
    {
        for (const Acknowledged& a : acknowledged())
            if (a.level == level && a.text == text)
                return;
        acknowledged().push_back({level, std::string(text)});
    }

    // Compares what was logged with the declarations, then forgets both.
    void check()
    {
        for (const LogMessage& m : g_logger.history()) {
            if (m.level < Fw::LogWarning)
                continue;
            bool declared = false;
            for (Expected& e : m_expected) {
                if (e.level == m.level && m.message.find(e.text) != std::string::npos) {
                    --e.remaining;
                    declared = true;
                    break;
                }
            }
            for (const Acknowledged& a : acknowledged())
                declared = declared || ((a.level == Fw::LogFine || a.level == m.level) &&
                                        m.message.find(a.text) != std::string::npos);
            if (!declared)
                ADD_FAILURE() << "unexpected log message: " << m.message;
        }
        for (const Expected& e : m_expected)
            if (e.remaining != 0)
                ADD_FAILURE() << "expected " << e.times << " log message(s) containing \"" << e.text << "\", got "
                              << e.times - e.remaining;
        m_expected.clear();
        g_logger.clearHistory();
    }

    // A new test: nothing logged, declared or acknowledged yet.
    void restart()
    {
        m_expected.clear();
        acknowledged().clear();
        g_logger.clearHistory();
    }

private:
    struct Expected
    {
        Fw::LogLevel level;
        std::string text;
        int times;
        int remaining = times;
    };
    struct Acknowledged
    {
        Fw::LogLevel level;
        std::string text;
    };
    static std::vector<Acknowledged>& acknowledged()
    {
        static std::vector<Acknowledged> list;
        return list;
    }
    std::vector<Expected> m_expected;
};

// Declares for the running test a message at the level that contains the text, logged exactly
// `times` times.
inline void expectLog(Fw::LogLevel level, std::string text, int times = 1)
{
    LogExpectation::forTest().expect(level, std::move(text), times);
}

// Declares for the running test a message at the level that contains the text, logged any number
// of times: for the traces that ride along with whatever the test does.
inline void allowLog(Fw::LogLevel level, std::string_view text) { LogExpectation::acknowledge(level, text); }

// Every creature made looks for its typing icon, which no data folder holds in a test that mounts
// none, unless a test before it in the process loaded one (the texture cache keeps it).
inline void allowMissingTypingIcon() { allowLog(Fw::LogError, "Unable to load texture '/images/game/console/typing'"); }

// The lines logged at one level while it lives, the ones the logger drops (debug) too, each
// without the location a trace form appends.
class LogTap
{
public:
    explicit LogTap(Fw::LogLevel level = Fw::LogDebug)
    {
        logtap::set([this, level](Fw::LogLevel logged, std::string_view message) {
            if (logged == level)
                m_lines.emplace_back(message.substr(0, message.find('\n')));
        });
    }
    ~LogTap() { logtap::set(nullptr); }
    LogTap(const LogTap&) = delete;
    LogTap& operator=(const LogTap&) = delete;

    // The lines since the last take.
    std::vector<std::string> take() { return std::exchange(m_lines, {}); }

private:
    std::vector<std::string> m_lines;
};
