/*
 * Gives scripts the module manager, g_modules, and the Module objects it returns: discovery and
 * automatic loading, loading by name, unloading, reloading and lookup.
 */
#include "core/modulemanager.h"
#include "fwapi/apibinder.h"

// getModule, getModules and getCurrentModule hand scripts Module objects, whose script members are
// the ones registerModuleClass binds.
void fwapi::registerModules()
{
    Singleton("g_modules")
        .fn("discoverModules", &ModuleManager::discoverModules, &g_modules)
        .fn("autoLoadModules", &ModuleManager::autoLoadModules, &g_modules)
        .fn("discoverModule", &ModuleManager::discoverModule, &g_modules)
        .fn("ensureModuleLoaded", &ModuleManager::ensureModuleLoaded, &g_modules)
        .fn("unloadModules", &ModuleManager::unloadModules, &g_modules)
        .fn("reloadModules", &ModuleManager::reloadModules, &g_modules)
        .fn("getModule", &ModuleManager::getModule, &g_modules)
        .fn("getModules", &ModuleManager::getModules, &g_modules)
        .fn("getCurrentModule", &ModuleManager::getCurrentModule, &g_modules)
        .fn("enableAutoReload", &ModuleManager::enableAutoReload, &g_modules);
}

// The reloadable flag is "isReloadble" to scripts: the modules of data sets call it so.
void fwapi::registerModuleClass()
{
    // Lifecycle calls with their canReload and canUnload guards, followed by the module's
    // descriptive fields, its sandbox and its auto-load settings.
    Class<Module>()
        .member("load", &Module::load)
        .member("unload", &Module::unload)
        .member("reload", &Module::reload)
        .member("canReload", &Module::canReload)
        .member("canUnload", &Module::canUnload)
        .member("isLoaded", &Module::isLoaded)
        .member("isReloadble", &Module::isReloadable)
        .member("isSandboxed", &Module::isSandboxed)
        .member("getDescription", &Module::getDescription)
        .member("getName", &Module::getName)
        .member("getAuthor", &Module::getAuthor)
        .member("getWebsite", &Module::getWebsite)
        .member("getVersion", &Module::getVersion)
        .member("getSandbox", &Module::getSandbox)
        .member("isAutoLoad", &Module::isAutoLoad)
        .member("getAutoLoadPriority", &Module::getAutoLoadPriority);
}
