/*
 * Binds the g_configs table to the ConfigManager object, and binds the members of the Config
 * class. The two steps sit apart in the registration order, with the class coming after the table.
 */
#include "core/configmanager.h"
#include "fwapi/apibinder.h"
#include "script/wymlcasts.h"

void fwapi::registerConfigs()
{
    Singleton("g_configs")
        .fn("getSettings", &ConfigManager::getSettings, &g_configs)
        .fn("get", &ConfigManager::get, &g_configs)
        .fn("loadSettings", &ConfigManager::loadSettings, &g_configs)
        .fn("load", &ConfigManager::load, &g_configs)
        .fn("unload", &ConfigManager::unload, &g_configs)
        .fn("create", &ConfigManager::create, &g_configs);
}

// A Config comes only from g_configs: the class has no create.
void fwapi::registerConfigClass()
{
    // Registered with the default LuaObject base. Each member is recorded as the class's script
    // name, then ':', then the member name.
    Class<Config>()
        .member("save", &Config::save)
        .member("setValue", &Config::setValue)
        .member("setList", &Config::setList)
        .member("getValue", &Config::getValue)
        .member("getList", &Config::getList)
        .member("exists", &Config::exists)
        .member("remove", &Config::remove)
        .member("setNode", &Config::setNode)
        .member("getNode", &Config::getNode)
        .member("getNodeSize", &Config::getNodeSize)
        .member("getOrCreateNode", &Config::getOrCreateNode)
        .member("mergeNode", &Config::mergeNode)
        .member("getFileName", &Config::getFileName)
        .member("clear", &Config::clear);
}
