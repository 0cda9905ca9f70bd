#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Base of the argument object handed to Application::init.
class ApplicationContext
{
public:
    virtual ~ApplicationContext() = default;
};

// The application object: identity, command line, the framework services every kind of
// application needs, one logic pass on demand, and the ordered stop.
//
// Threads: init, deinit and terminate run on the main thread; poll, exit, close and restart on
// the thread that owns scripts (the logic task while the frame loop runs).
class Application
{
public:
    // Services of higher layers that the base application starts, polls and stops. Core cannot
    // reach up into them, so the program's entry installs them before init. Unset hooks are
    // skipped.
    struct NetworkHooks
    {
        std::function<void()> pollConnections;  // run the ready network handlers
        std::function<void()> startProxyThread; // start the proxy I/O thread once
        std::function<void()> stopNetwork;      // stop the connections' I/O and empty their buffer pool
        std::function<void()> stopProxyThread;  // stop and join the proxy I/O thread, if it runs
    };

    // Settings and modules, until their managers are part of core.
    struct ServiceHooks
    {
        std::function<void()> createSettings;    // create the settings document and read config.ini
        std::function<void()> terminateSettings; // save the settings and drop every document
        std::function<void()> unloadModules;     // unload every module and empty the load queues
    };

    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual void init(std::vector<std::string>& args, ApplicationContext* context);
    virtual void deinit();
    virtual void terminate();
    virtual void run() = 0;
    virtual void poll();
    virtual void exit();
    virtual void close();
    virtual void restart();

    void setName(std::string_view name) { m_appName = name; }
    void setCompactName(std::string_view name) { m_appCompactName = name; }
    void setOrganizationName(std::string_view name) { m_organizationName = name; }

    bool isRunning() const { return m_running; }
    bool isStopping() const { return m_stopping; }
    bool isTerminated() const { return m_terminated; }
    const std::string& getName() const { return m_appName; }
    const std::string& getCompactName() const { return m_appCompactName; }
    const std::string& getOrganizationName() const { return m_organizationName; }
    const std::string& getCharset() const { return m_charset; }
    const std::string& getStartupOptions() const { return m_startupOptions; }
    const std::vector<std::string>& getStartupArgs() const { return m_startupArgs; }
    ApplicationContext* getContext() const { return m_context.get(); }

    // The status the program exits with after a normal stop (0 unless a script sets it, e.g. a
    // test suite that failed).
    void setExitCode(int code) { m_exitCode = code; }
    int getExitCode() const { return m_exitCode; }

    // What the running build is.
    static std::string getVersion() { return "4.x"; }
    static std::string getBuildRevision() { return "0.000"; }
    static std::string getBuildCommit() { return "desenv"; }
    static std::string getOs() { return "linux"; }
    static std::string getBuildCompiler();
    static std::string getBuildArch();
    static std::string getBuildType();
    static std::string getBuildDate();

    void setNetworkHooks(NetworkHooks hooks) { m_network = std::move(hooks); }
    void setServiceHooks(ServiceHooks hooks) { m_services = std::move(hooks); }
    // Registers the framework script API into the fresh Lua state during init.
    void setLuaRegistration(std::function<void()> registerLuaFunctions)
    {
        m_registerLuaFunctions = std::move(registerLuaFunctions);
    }

    // The startup options as logged: the value after "--encrypt" is a password and shows as "***".
    static std::string maskedStartupOptions(const std::vector<std::string>& args);

    // Close requests from outside that come within this time of the pending one are copies of
    // it (`timeout` signals the process, then its group), not a second request.
    static constexpr int64_t REQUEST_COPY_WINDOW_NANOS = 1'000'000'000;
    // A steady clock in nanoseconds that a signal handler may read.
    using RequestClock = int64_t (*)();

    // The process signal handler for SIGINT and SIGTERM. It only records the signal (nothing
    // else is async-signal-safe); the next logic pass turns it into one close request. A second
    // signal while that request has not been answered (a script that never returns) stops the
    // process at once, unless it is a copy of the first.
    static void exitSignalHandler(int signal);
    // A close request from the window, from any thread: posted to the logic task. A second one
    // before the first was answered stops the process at once, like a second signal, unless it
    // is a copy of the first.
    void requestClose();
    // For tests: the clock that tells copies of a close request from a second one (null: the
    // system's monotonic clock).
    static void setRequestClock(RequestClock clock);
    // Whether a close request (window or signal) waits for its answer. Set at once from any
    // thread, cleared when close() answers it: long jobs on the logic task, such as building a
    // page, ask it now and then and stop early so that the request is answered soon. Lock-free.
    static bool isCloseRequested();

    // Set while a guarded Lua garbage collection runs; shared with the periodic collection.
    static bool& collectionGuard();
    // Two full collections unless a guarded one is already running.
    static void guardedCollectGarbage();

protected:
    // Clock, connections, g_dispatcher, connections, clock.
    void basePoll();
    // deinit's work: scripts told, what is queued run, the dispatchers shut down and the
    // modules unloaded. Without `withWindowDispatcher` the main thread's dispatcher is left as
    // it is, its window work neither run nor refused: for a stop after the window is gone, on
    // any thread (only the main thread may poll or shut that dispatcher down).
    void deinitScripts(bool withWindowDispatcher);
    // Posts the close request for a recorded signal, once per application.
    void processPendingSignal();
    void registerLuaFunctions();
    // Raises a global field of g_app in scripts; the boolean the handler returned.
    static bool callAppHandler(std::string_view field);

    std::string m_charset = "cp1252";
    std::string m_organizationName = "wyqn";
    std::string m_appName = "Quillon - Tessaly";
    std::string m_appCompactName = "quillon";
    std::string m_startupOptions;
    std::vector<std::string> m_startupArgs;
    // Written by one thread and read by the other at loop boundaries (the main loop, the logic
    // task, the window callbacks).
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_stopping{false};
    bool m_signalHandled = false;
    int m_exitCode = 0;
    std::unique_ptr<ApplicationContext> m_context;
    NetworkHooks m_network;
    ServiceHooks m_services;
    std::function<void()> m_registerLuaFunctions;
};

// The one application object (the graphical application in the program).
extern Application* g_application;
