#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/logger.h"
#include "support/logexpect.h"

// Looks through the logger's recent messages (level prefix included, e.g. "ERROR: "). The
// helpers here declare what they look for: a test that looks for a message expects it.
inline bool logged(Fw::LogLevel level, std::string_view text)
{
    LogExpectation::acknowledge(level, text);
    for (const LogMessage& m : g_logger.history())
        if (m.level == level && m.message.find(text) != std::string::npos)
            return true;
    return false;
}

// Looks through the logger's recent messages at any level.
inline bool logged(std::string_view text)
{
    LogExpectation::acknowledge(Fw::LogFine, text);
    for (const LogMessage& m : g_logger.history())
        if (m.message.find(text) != std::string::npos)
            return true;
    return false;
}

inline std::vector<std::string> loggedAt(Fw::LogLevel level)
{
    LogExpectation::acknowledge(level, "");
    std::vector<std::string> out;
    for (const LogMessage& m : g_logger.history())
        if (m.level == level)
            out.push_back(m.message);
    return out;
}
