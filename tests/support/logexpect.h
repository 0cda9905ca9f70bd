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
class LogExpectation
{
public:
    LogExpectation() { g_logger.clearHistory(); }
    ~LogExpectation() { check(); }
    LogExpectation(const LogExpectation&) = delete;
    LogExpectation& operator=(const LogExpectation&) = delete;

    // A message at the level that contains the text, logged exactly `times` times.
    void expect(Fw::LogLevel level, std::string text, int times = 1) { m_expected.push_back({level, std::move(text), times}); }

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

private:
    struct Expected
    {
        Fw::LogLevel level;
        std::string text;
        int times;
        int remaining = times;
    };
    std::vector<Expected> m_expected;
};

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
