#include "core/application.h"

#include "script/appcallbacks.h"

Application* g_application = nullptr;

Application::Application() = default;

void Application::exit()
{
    appcallbacks::onExit();
    m_stopping = true;
}

void Application::close()
{
    if (!appcallbacks::onClose())
        exit();
}

void Application::restart()
{
    appcallbacks::onRestart();
    exit();
}

std::string Application::getVersion() { return "4.0"; }

std::string Application::getBuildRevision() { return "0.000"; }

std::string Application::getBuildCommit() { return "desenv"; }

std::string Application::getOs() { return "linux"; }

std::string Application::getBuildCompiler()
{
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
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

// __DATE__ is "Mmm dd yyyy" with the day padded by a blank.
std::string Application::getBuildDate() { return __DATE__; }
