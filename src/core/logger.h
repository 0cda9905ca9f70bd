#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "core/const.h"

struct LogMessage
{
    Fw::LogLevel level;
    std::string message; // with its level prefix
    int64_t when;        // seconds since the Unix epoch
};

// Where a trace form was called: the calling function's name.
#if defined(__has_builtin) && __has_builtin(__builtin_source_location)
#include <source_location>
using LogLocation = std::source_location;
#else
// Compilers without std::source_location (clang 14 with this library) give the plain name.
struct LogLocation
{
    static constexpr LogLocation current(const char* function = __builtin_FUNCTION()) { return {function}; }
    constexpr const char* function_name() const { return function; }
    const char* function = "";
};
#endif

// A format string that also records where it was written, for the trace forms.
template<typename... Args> struct TraceFormat
{
    template<typename S>
    consteval TraceFormat(const S& format, LogLocation where = LogLocation::current()) : format(format), where(where)
    { }
    fmt::format_string<Args...> format;
    LogLocation where;
};

// The process-wide message sink. Drops messages below the level, keeps the last 1000
// for scripts and hands each one to the callback set with setOnLog on the next poll of
// g_dispatcher. While a log thread is set, messages from other threads are re-posted to
// g_dispatcher and handled there, so they reach the history in dispatcher order.
// Writes to standard error only when QUILLON_LOG_STDERR is set, and for a fatal message. A line
// standard error does not take (a closed pipe, a full disk) is lost there alone: the first such
// failure is logged as a warning, and every later line is tried there again.
class Logger
{
public:
    using OnLogCallback = std::function<void(Fw::LogLevel, std::string_view, int64_t)>;
    // Returns the script traceback while native code called from a script runs, else "".
    using TracebackHandler = std::function<std::string()>;
    // Shows a fatal message to the user, e.g. in a message box; it is not prefixed.
    using FatalHandler = std::function<void(std::string_view)>;
    static constexpr size_t MAX_HISTORY = 1000;

    void log(Fw::LogLevel level, std::string_view message);
    void logFunc(Fw::LogLevel level, std::string_view message, std::string_view function);

    void fine(std::string_view what) { log(Fw::LogFine, what); }
    void debug(std::string_view what) { log(Fw::LogDebug, what); }
    void info(std::string_view what) { log(Fw::LogInfo, what); }
    void warning(std::string_view what) { log(Fw::LogWarning, what); }
    void error(std::string_view what) { log(Fw::LogError, what); }
    // Writes the message to standard error, shows it through the fatal handler and ends the
    // process with status -1 from the calling thread, whatever the level field, without
    // running static destructors under threads that still run.
    [[noreturn]] void fatal(std::string_view what);
    // True once a fatal message is being handled; safe to read from a signal handler.
    static bool isFatalInProgress();

    template<typename... Args>
    requires(sizeof...(Args) > 0) void fine(fmt::format_string<Args...> f, Args&&... args)
    {
        logFormatted(Fw::LogFine, f, std::forward<Args>(args)...);
    }
    template<typename... Args>
    requires(sizeof...(Args) > 0) void debug(fmt::format_string<Args...> f, Args&&... args)
    {
        logFormatted(Fw::LogDebug, f, std::forward<Args>(args)...);
    }
    template<typename... Args>
    requires(sizeof...(Args) > 0) void info(fmt::format_string<Args...> f, Args&&... args)
    {
        logFormatted(Fw::LogInfo, f, std::forward<Args>(args)...);
    }
    template<typename... Args>
    requires(sizeof...(Args) > 0) void warning(fmt::format_string<Args...> f, Args&&... args)
    {
        logFormatted(Fw::LogWarning, f, std::forward<Args>(args)...);
    }
    template<typename... Args>
    requires(sizeof...(Args) > 0) void error(fmt::format_string<Args...> f, Args&&... args)
    {
        logFormatted(Fw::LogError, f, std::forward<Args>(args)...);
    }
    template<typename... Args>
    requires(sizeof...(Args) > 0) [[noreturn]] void fatal(fmt::format_string<Args...> f, Args&&... args)
    {
        fatal(std::string_view(fmt::format(f, std::forward<Args>(args)...)));
    }

    // Messages followed by the script traceback (when called from a script) and the
    // calling function's name.
    void traceError(std::string_view what, LogLocation where = LogLocation::current())
    {
        trace(Fw::LogError, what, where);
    }
    void traceWarning(std::string_view what, LogLocation where = LogLocation::current())
    {
        trace(Fw::LogWarning, what, where);
    }
    void traceDebug(std::string_view what, LogLocation where = LogLocation::current())
    {
        trace(Fw::LogDebug, what, where);
    }
    template<typename... Args>
    requires(sizeof...(Args) > 0) void traceError(TraceFormat<std::type_identity_t<Args>...> f, Args&&... args)
    {
        trace(Fw::LogError, fmt::format(f.format, std::forward<Args>(args)...), f.where);
    }
    template<typename... Args>
    requires(sizeof...(Args) > 0) void traceWarning(TraceFormat<std::type_identity_t<Args>...> f, Args&&... args)
    {
        trace(Fw::LogWarning, fmt::format(f.format, std::forward<Args>(args)...), f.where);
    }
    template<typename... Args>
    requires(sizeof...(Args) > 0) void traceDebug(TraceFormat<std::type_identity_t<Args>...> f, Args&&... args)
    {
        trace(Fw::LogDebug, fmt::format(f.format, std::forward<Args>(args)...), f.where);
    }

    void setOnLog(OnLogCallback onLog);
    void fireOldMessages();
    void setLevel(Fw::LogLevel level) { m_level.store(level, std::memory_order_relaxed); }
    Fw::LogLevel getLevel() const { return m_level.load(std::memory_order_relaxed); }
    // Accepted for scripts; the logger writes no file.
    void setLogFile(std::string_view) { }

    void setTracebackHandler(TracebackHandler handler);
    void setFatalHandler(FatalHandler handler);

    std::deque<LogMessage> history() const;
    void clearHistory();

private:
    template<typename... Args> void logFormatted(Fw::LogLevel level, fmt::format_string<Args...> f, Args&&... args)
    {
        if (level < getLevel() || level < Fw::LogInfo)
            return;
        log(level, fmt::format(f, std::forward<Args>(args)...));
    }
    void trace(Fw::LogLevel level, std::string_view message, const LogLocation& where)
    {
        logFunc(level, message, where.function_name());
    }

    mutable std::mutex m_mutex;
    std::deque<LogMessage> m_history;
    OnLogCallback m_onLog;
    TracebackHandler m_traceback;
    FatalHandler m_fatalHandler;
    std::atomic<Fw::LogLevel> m_level{Fw::LogDebug};
};

extern Logger g_logger;
