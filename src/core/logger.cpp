#include "core/logger.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

Logger g_logger;

namespace {

constexpr std::string_view s_prefixes[] = {"", "", "", "WARNING: ", "ERROR: ", "FATAL ERROR: "};

bool logToStderr()
{
    static const bool enabled = std::getenv("QUILLON_LOG_STDERR") != nullptr;
    return enabled;
}

} // namespace

void Logger::log(Fw::LogLevel level, std::string_view message)
{
    if (level < m_level || level < Fw::LogInfo) {
        if (level != Fw::LogFatal)
            return;
    }
    if (level == Fw::LogFatal)
        fatal(message);

    std::string text = std::string(s_prefixes[level]) + std::string(message);
    if (logToStderr())
        fmt::print(stderr, "{}\n", text);

    OnLogCallback onLog;
    const int64_t when = std::time(nullptr);
    {
        std::lock_guard lock(m_mutex);
        m_history.push_back({level, text, when});
        if (m_history.size() > MAX_HISTORY)
            m_history.pop_front();
        onLog = m_onLog;
    }
    if (onLog)
        onLog(level, text, when);
}

void Logger::logFunc(Fw::LogLevel level, std::string_view message, std::string_view function)
{
    log(level, message);
}

void Logger::fatal(std::string_view what)
{
    fmt::print(stderr, "{}{}\n", s_prefixes[Fw::LogFatal], what);
    std::fflush(stderr);
    std::exit(-1);
}

void Logger::setOnLog(OnLogCallback onLog)
{
    std::lock_guard lock(m_mutex);
    m_onLog = std::move(onLog);
}

void Logger::fireOldMessages()
{
    std::deque<LogMessage> history;
    OnLogCallback onLog;
    {
        std::lock_guard lock(m_mutex);
        history = m_history;
        onLog = m_onLog;
    }
    if (!onLog)
        return;
    for (const auto& message : history)
        onLog(message.level, message.message, message.when);
}

std::deque<LogMessage> Logger::history() const
{
    std::lock_guard lock(m_mutex);
    return m_history;
}

void Logger::clearHistory()
{
    std::lock_guard lock(m_mutex);
    m_history.clear();
}
