#include "core/application.h"

#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <locale>

#include <fmt/format.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/periodicjobs.h"
#include "core/platform.h"
#include "core/resourcemanager.h"
#include "core/stdstreams.h"
#include "script/luavaluecasts.h"

Application* g_application = nullptr;

namespace {

// Written by the signal handler, read by the logic pass. A lock-free atomic store is all the
// handler does: no allocation, no lock, no logging.
std::atomic<int> s_pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Set when a close request from outside is made, cleared when close() answers it.
std::atomic<bool> s_closePending{false};
// The one signal that becomes a close request has come; later ones after the answer are ignored.
std::atomic<bool> s_signalTaken{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// When the pending close request was made, on the request clock (nanoseconds).
std::atomic<int64_t> s_closePendingSince{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);

int64_t monotonicNanos()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

std::atomic<Application::RequestClock> s_requestClock{monotonicNanos};

// What a close request from outside is to the one already pending. Copies of one request come
// together: `timeout` signals the process and then its group, a window manager may repeat a
// close. Async-signal-safe.
enum class Repeat
{
    None,
    Copy,
    Again
};
Repeat repeatOfPendingRequest()
{
    if (!s_closePending.load())
        return Repeat::None;
    const int64_t since = s_requestClock.load()() - s_closePendingSince.load();
    return since < Application::REQUEST_COPY_WINDOW_NANOS ? Repeat::Copy : Repeat::Again;
}

void markCloseRequestPending()
{
    // The time first: a copy arriving on another thread meanwhile measures from it.
    s_closePendingSince.store(s_requestClock.load()());
    s_closePending.store(true);
}

// Ends the process from a signal handler or while the logic task is stuck: only
// async-signal-safe calls, no destructors.
[[noreturn]] void stopAtOnce(const char* message, size_t length, int status)
{
    stdstreams::writeAll(STDERR_FILENO, std::string_view(message, length));
    ::_exit(status);
}

template<size_t N> [[noreturn]] void stopAtOnce(const char (&message)[N], int status)
{
    stopAtOnce(message, N - 1, status);
}

extern "C" void onExitSignal(int signal) { Application::exitSignalHandler(signal); }

} // namespace

Application::Application() { g_application = this; }

Application::~Application()
{
    if (g_application == this)
        g_application = nullptr;
}

std::string Application::getBuildCompiler()
{
#if defined(__clang__)
    return fmt::format("clang {}.{}.{}", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    return fmt::format("gcc {}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
    return "unknown";
#endif
}

std::string Application::getBuildArch()
{
#if defined(__x86_64__)
    return "x64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#else
    return "unknown";
#endif
}

std::string Application::getBuildType()
{
#ifdef NDEBUG
    return "Release";
#else
    return "Debug";
#endif
}

std::string Application::getBuildDate() { return __DATE__; }

bool& Application::collectionGuard()
{
    static bool guard = false;
    return guard;
}

void Application::guardedCollectGarbage()
{
    runGuarded(collectionGuard(), [] {
        g_lua.collectGarbage();
        g_lua.collectGarbage();
    });
}

std::string Application::maskedStartupOptions(const std::vector<std::string>& args)
{
    std::string options;
    bool maskNext = false;
    for (size_t i = 1; i < args.size(); ++i) {
        options += ' ';
        options += maskNext ? "***" : args[i];
        maskNext = !maskNext && args[i] == "--encrypt";
    }
    return options;
}

void Application::exitSignalHandler(int signal)
{
    if (signal != SIGINT && signal != SIGTERM)
        return;
    // The program is already ending with a fatal error, perhaps stuck showing it: nothing is
    // left to close in order.
    if (Logger::isFatalInProgress())
        stopAtOnce("ERROR: a signal came while a fatal error was being shown: stopping at once\n", 255);
    switch (repeatOfPendingRequest()) {
    case Repeat::Copy: return;
    case Repeat::Again:
        stopAtOnce("ERROR: a second signal came before the close request was answered: stopping at once\n",
                   128 + signal);
    case Repeat::None: break;
    }
    if (s_signalTaken.exchange(true))
        return;
    markCloseRequestPending();
    s_pendingSignal.store(signal, std::memory_order_relaxed);
}

void Application::requestClose()
{
    switch (repeatOfPendingRequest()) {
    case Repeat::Copy: return;
    case Repeat::Again:
        stopAtOnce("ERROR: the window was closed again before the close request was answered: stopping at once\n",
                   EXIT_FAILURE);
    case Repeat::None: break;
    }
    markCloseRequestPending();
    g_dispatcher.addEvent([this] { close(); });
}

bool Application::isCloseRequested() { return s_closePending.load(std::memory_order_relaxed); }

void Application::setRequestClock(RequestClock clock) { s_requestClock.store(clock ? clock : monotonicNanos); }

void Application::processPendingSignal()
{
    if (s_pendingSignal.exchange(0, std::memory_order_relaxed) == 0)
        return;
    if (m_signalHandled || m_stopping || m_terminated)
        return;
    m_signalHandled = true;
    g_dispatcher.addEvent([this] { close(); });
}

void Application::init(std::vector<std::string>& args, ApplicationContext* context)
{
    m_context.reset(context);

    s_closePending.store(false);
    s_signalTaken.store(false);
    std::signal(SIGTERM, onExitSignal);
    std::signal(SIGINT, onExitSignal);

    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");

    g_dispatcher.init();
    g_drawDispatcher.init();
    g_windowDispatcher.init();

    std::string startupOptions;
    for (size_t i = 1; i < args.size(); ++i)
        startupOptions += " " + args[i];
    if (!startupOptions.empty())
        g_logger.info("Startup options: {}", maskedStartupOptions(args));

    m_startupOptions = startupOptions;
    m_startupArgs = args;

    // Only the whole argument counts: "-mobile" inside a path or a longer option does not.
    if (std::find(args.begin() + std::min<size_t>(1, args.size()), args.end(), "-mobile") != args.end())
        g_platform.setDevice({Platform::Mobile, Platform::Android});

    if (m_services.createSettings)
        m_services.createSettings();

    g_lua.init();
    registerLuaFunctions();

    if (m_network.startProxyThread)
        m_network.startProxyThread();
}

void Application::registerLuaFunctions()
{
    if (m_registerLuaFunctions)
        m_registerLuaFunctions();
}

void Application::deinit() { deinitScripts(true); }

void Application::deinitScripts(bool withWindowDispatcher)
{
    callAppHandler("onTerminate");

    poll();
    Application::poll();

    g_drawDispatcher.shutdown();
    g_dispatcher.shutdown();
    if (withWindowDispatcher)
        g_windowDispatcher.shutdown();

    if (m_services.unloadModules)
        m_services.unloadModules();

    guardedCollectGarbage();
}

void Application::terminate()
{
    if (m_network.stopNetwork)
        m_network.stopNetwork();

    if (m_services.terminateSettings)
        m_services.terminateSettings();

    g_resources.terminate();

    if (g_lua.isInitialized())
        g_lua.terminate();

    if (m_network.stopProxyThread)
        m_network.stopProxyThread();

    m_terminated = true;

    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

void Application::poll() { basePoll(); }

void Application::basePoll()
{
    processPendingSignal();

    g_clock.update();
    if (m_network.pollConnections)
        m_network.pollConnections();
    g_dispatcher.poll();
    if (m_network.pollConnections)
        m_network.pollConnections();
    g_clock.update();
}

void Application::exit()
{
    callAppHandler("onExit");
    m_stopping = true;
}

void Application::close()
{
    // Answered only once onClose returns: a handler that never does can still be stopped.
    const bool keepRunning = callAppHandler("onClose");
    s_closePending.store(false);
    if (!keepRunning)
        exit();
}

void Application::restart()
{
    callAppHandler("onRestart");
    const std::vector<std::string> options(m_startupArgs.begin() + std::min<size_t>(1, m_startupArgs.size()),
                                           m_startupArgs.end());
    const std::string executable = g_resources.getExecutablePath().string();
    if (!g_platform.spawnProcess(executable, options))
        g_logger.error("Unable to restart: the new process could not be started from '{}'", executable);
    exit();
}

bool Application::callAppHandler(std::string_view field) { return g_lua.callGlobalField<bool>("g_app", field); }
