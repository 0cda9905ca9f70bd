#include "core/application.h"
#include "core/stdext/exception.h"
#include "script/api/apibinder.h"

// The first g_app batch. The graphical application adds the second batch to the same table
// later in the order (see registerFrameworkLuaFunctions).
void fwapi::registerApplication()
{
    // The functions hold the object; binding to no object would crash on the first call.
    if (!g_application)
        throw stdext::exception("the application object must exist before the script API is registered");
    Singleton("g_app")
        .fn("setName", &Application::setName, g_application)
        .fn("setCompactName", &Application::setCompactName, g_application)
        .fn("setOrganizationName", &Application::setOrganizationName, g_application)
        .fn("isRunning", &Application::isRunning, g_application)
        .fn("isStopping", &Application::isStopping, g_application)
        .fn("getName", &Application::getName, g_application)
        .fn("getCompactName", &Application::getCompactName, g_application)
        .fn("getVersion", &Application::getVersion)
        .fn("getBuildCompiler", &Application::getBuildCompiler)
        .fn("getBuildDate", &Application::getBuildDate)
        .fn("getBuildRevision", &Application::getBuildRevision)
        .fn("getBuildCommit", &Application::getBuildCommit)
        .fn("getBuildType", &Application::getBuildType)
        .fn("getBuildArch", &Application::getBuildArch)
        .fn("getOs", &Application::getOs)
        .fn("getStartupOptions", &Application::getStartupOptions, g_application)
        .fn("exit", &Application::exit, g_application)
        .fn("restart", &Application::restart, g_application);
}
