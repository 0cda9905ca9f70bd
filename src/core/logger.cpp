#include "core/logger.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logtap.h"
#include "core/stdstreams.h"

Logger g_logger;

namespace {

constexpr std::string_view s_prefixes[] = {"", "", "", "WARNING: ", "ERROR: ", "FATAL ERROR: "};

// Set once a fatal message is being handled; never cleared.
std::atomic<bool> s_fatal{false};

// Set while the log callback runs on this thread. What the callback logs (its own failure
// above all) is kept but not handed back to it, or a failing callback would feed itself forever.
thread_local bool s_inLogCallback = false;

template<typename F> void runLogCallback(F&& deliver)
{
    s_inLogCallback = true;
    try {
        deliver();
    } catch (...) {
        s_inLogCallback = false;
        throw;
    }
    s_inLogCallback = false;
}
static_assert(std::atomic<bool>::is_always_lock_free);

bool logToStderr()
{
    static const bool enabled = std::getenv("QUILLON_LOG_STDERR") != nullptr;
    return enabled;
}

// Set by the first line standard error did not take. Every line is still tried there (a full
// disk may get space again, a closed pipe costs one failed call); the failure is told once.
std::atomic<bool> s_stderrFailed{false};

// Writes a log line to standard error; the warning to log in its place when it is the first
// that failed, else "".
std::string writeToStderr(std::string_view text)
{
    const int error = stdstreams::writeLine(STDERR_FILENO, text);
    if (error == 0 || s_stderrFailed.exchange(true))
        return {};
    return fmt::format("The log cannot be written to standard error ({}): it goes on in the log history only",
                       std::generic_category().message(error));
}

bool onOtherThanLogThread()
{
    const int16_t logThread = g_logThreadId;
    return logThread != -1 && stdext::currentThreadId() != logThread;
}

// "void Foo::bar(int)" -> "Foo::bar"
std::string_view reduceFunctionName(std::string_view function)
{
    function = function.substr(0, function.find('('));
    const size_t blank = function.rfind(' ');
    return blank == std::string_view::npos ? function : function.substr(blank + 1);
}

// The tap of the tests, and whether one is set.
std::mutex s_tapMutex;
logtap::Tap s_tap;
std::atomic<bool> s_tapped{false};

} // namespace

void logtap::set(Tap tap)
{
    std::lock_guard lock(s_tapMutex);
    s_tapped.store(static_cast<bool>(tap), std::memory_order_release);
    s_tap = std::move(tap);
}

void Logger::log(Fw::LogLevel level, std::string_view message)
{
    if (s_tapped.load(std::memory_order_acquire) && !onOtherThanLogThread()) {
        logtap::Tap tap;
        {
            std::lock_guard lock(s_tapMutex);
            tap = s_tap;
        }
        if (tap)
            tap(level, message);
    }
    // Scripts pass any number; only the six levels have a prefix.
    if (level > Fw::LogFatal) {
        log(Fw::LogWarning, fmt::format("log level {} is not one of 0 to 5; message dropped: {}", int(level), message));
        return;
    }
    if (level == Fw::LogFatal)
        fatal(message);
    if (level < Fw::LogInfo || level < getLevel() || s_fatal.load(std::memory_order_relaxed))
        return;
    if (onOtherThanLogThread()) {
        g_dispatcher.addEvent([this, level, text = std::string(message)] { log(level, text); });
        return;
    }

    std::string text = std::string(s_prefixes[level]) + std::string(message);
    std::string stderrFailure;
    if (logToStderr())
        stderrFailure = writeToStderr(text);

    const int64_t when = std::time(nullptr);
    bool hasCallback;
    {
        std::lock_guard lock(m_mutex);
        if (m_history.size() >= MAX_HISTORY)
            m_history.pop_front();
        m_history.push_back({level, text, when});
        hasCallback = static_cast<bool>(m_onLog) && !s_inLogCallback;
    }
    // Never called from inside log: the callback may log itself or touch script state.
    if (hasCallback) {
        g_dispatcher.addEvent([this, level, text = std::move(text), when] {
            OnLogCallback onLog;
            {
                std::lock_guard lock(m_mutex);
                onLog = m_onLog;
            }
            if (onLog)
                runLogCallback([&] { onLog(level, text, when); });
        });
    }
    if (!stderrFailure.empty())
        log(Fw::LogWarning, stderrFailure);
}

void Logger::logFunc(Fw::LogLevel level, std::string_view message, std::string_view function)
{
    if (onOtherThanLogThread()) {
        g_dispatcher.addEvent([this, level, message = std::string(message), function = std::string(function)] {
            logFunc(level, message, function);
        });
        return;
    }

    const std::string_view name = reduceFunctionName(function);
    std::string text(message);
    if (!name.empty()) {
        TracebackHandler traceback;
        {
            std::lock_guard lock(m_mutex);
            traceback = m_traceback;
        }
        if (traceback)
            text += traceback();
        text += "\nat:\n\t[C++]: ";
        text += name;
    }
    log(level, text);
}

bool Logger::isFatalInProgress() { return s_fatal.load(std::memory_order_relaxed); }

void Logger::fatal(std::string_view what)
{
    thread_local bool handlingFatal = false;
    if (handlingFatal)
        std::_Exit(-1); // a fatal message raised while showing one
    handlingFatal = true;
    if (s_fatal.exchange(true)) {
        // Another thread is already ending the process.
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }

    std::string text = std::string(s_prefixes[Fw::LogFatal]) + std::string(what);
    // What standard error takes; the message box and the exit come whatever it does.
    stdstreams::writeLine(STDERR_FILENO, text);

    FatalHandler handler;
    {
        std::lock_guard lock(m_mutex);
        if (m_history.size() >= MAX_HISTORY)
            m_history.pop_front();
        m_history.push_back({Fw::LogFatal, std::move(text), std::time(nullptr)});
        handler = m_fatalHandler;
    }
    if (handler)
        handler(what);
    // Other threads may still run (the main thread draws while the logic task dies here):
    // static destructors would tear their objects down under them, and a pool joining its own
    // thread aborts. Leave without running any.
    std::fflush(nullptr);
    std::_Exit(-1);
}

void Logger::setOnLog(OnLogCallback onLog)
{
    std::lock_guard lock(m_mutex);
    m_onLog = std::move(onLog);
}

void Logger::setTracebackHandler(TracebackHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_traceback = std::move(handler);
}

void Logger::setFatalHandler(FatalHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_fatalHandler = std::move(handler);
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
    runLogCallback([&] {
        for (const auto& message : history)
            onLog(message.level, message.message, message.when);
    });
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
