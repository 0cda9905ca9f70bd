#pragma once

#include <string>
#include <string_view>

// The application object: the program's identity and command line, and its stop.
class Application
{
public:
    Application();
    virtual ~Application() = default;

    void setName(std::string_view name) { m_appName = name; }
    void setCompactName(std::string_view name) { m_appCompactName = name; }
    void setOrganizationName(std::string_view name) { m_organizationName = name; }
    const std::string& getName() const { return m_appName; }
    const std::string& getCompactName() const { return m_appCompactName; }
    const std::string& getOrganizationName() const { return m_organizationName; }
    const std::string& getCharset() const { return m_charset; }

    bool isRunning() const { return m_running; }
    bool isStopping() const { return m_stopping; }
    bool isTerminated() const { return m_terminated; }

    // Every argument after the program path, joined by blanks.
    std::string getStartupOptions() const { return m_startupOptions; }
    void setStartupOptions(std::string options) { m_startupOptions = std::move(options); }

    // Raises g_app.onExit, then asks the frame loop to stop.
    virtual void exit();
    // Raises g_app.onClose; exits unless a handler returned true.
    virtual void close();
    // Raises g_app.onRestart, then exits.
    virtual void restart();

    // What the running build is.
    static std::string getVersion();
    static std::string getBuildRevision();
    static std::string getBuildCommit();
    static std::string getOs();
    static std::string getBuildCompiler();
    static std::string getBuildArch();
    static std::string getBuildType();
    static std::string getBuildDate();

protected:
    std::string m_charset = "cp1252";
    std::string m_organizationName = "wyqn";
    std::string m_appName = "Quillon - Tessaly";
    std::string m_appCompactName = "quillon";
    std::string m_startupOptions;
    bool m_running = false;
    bool m_stopping = false;
    bool m_terminated = false;
};

extern Application* g_application;
