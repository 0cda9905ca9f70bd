#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/const.h"

struct LogMessage
{
    Fw::LogLevel level;
    std::string message; // with its level prefix
    int64_t when;        // seconds since the Unix epoch
};

// The process-wide message sink. Keeps the last messages for scripts and hands each one
// to the script callback set with setOnLog.
class Logger
{
public:
    using OnLogCallback = std::function<void(Fw::LogLevel, std::string_view, int64_t)>;
    static constexpr size_t MAX_HISTORY = 1000;

    void log(Fw::LogLevel level, std::string_view message);
    void logFunc(Fw::LogLevel level, std::string_view message, std::string_view function);

    void fine(std::string_view what) { log(Fw::LogFine, what); }
    void debug(std::string_view what) { log(Fw::LogDebug, what); }
    void info(std::string_view what) { log(Fw::LogInfo, what); }
    void warning(std::string_view what) { log(Fw::LogWarning, what); }
    void error(std::string_view what) { log(Fw::LogError, what); }
    [[noreturn]] void fatal(std::string_view what);

    template<typename... Args>
        requires(sizeof...(Args) > 0)
    void fine(fmt::format_string<Args...> f, Args&&... args) { logFormatted(Fw::LogFine, f, std::forward<Args>(args)...); }
    template<typename... Args>
        requires(sizeof...(Args) > 0)
    void debug(fmt::format_string<Args...> f, Args&&... args) { logFormatted(Fw::LogDebug, f, std::forward<Args>(args)...); }
    template<typename... Args>
        requires(sizeof...(Args) > 0)
    void info(fmt::format_string<Args...> f, Args&&... args) { logFormatted(Fw::LogInfo, f, std::forward<Args>(args)...); }
    template<typename... Args>
        requires(sizeof...(Args) > 0)
    void warning(fmt::format_string<Args...> f, Args&&... args) { logFormatted(Fw::LogWarning, f, std::forward<Args>(args)...); }
    template<typename... Args>
        requires(sizeof...(Args) > 0)
    void error(fmt::format_string<Args...> f, Args&&... args) { logFormatted(Fw::LogError, f, std::forward<Args>(args)...); }
    template<typename... Args>
        requires(sizeof...(Args) > 0)
    [[noreturn]] void fatal(fmt::format_string<Args...> f, Args&&... args) { fatal(std::string_view(fmt::format(f, std::forward<Args>(args)...))); }

    void traceError(std::string_view what) { logFunc(Fw::LogError, what, {}); }
    void traceWarning(std::string_view what) { logFunc(Fw::LogWarning, what, {}); }
    void traceDebug(std::string_view what) { logFunc(Fw::LogDebug, what, {}); }

    void setOnLog(OnLogCallback onLog);
    void fireOldMessages();
    void setLevel(Fw::LogLevel level) { m_level = level; }
    Fw::LogLevel getLevel() const { return m_level; }

    std::deque<LogMessage> history() const;
    void clearHistory();

private:
    template<typename... Args>
    void logFormatted(Fw::LogLevel level, fmt::format_string<Args...> f, Args&&... args)
    {
        if (level < m_level)
            return;
        log(level, fmt::format(f, std::forward<Args>(args)...));
    }

    mutable std::recursive_mutex m_mutex;
    std::deque<LogMessage> m_history;
    OnLogCallback m_onLog;
    Fw::LogLevel m_level = Fw::LogDebug;
};

extern Logger g_logger;
