#pragma once

#include <string>
#include <vector>

// Puts the whole framework script API into the Lua state: global functions, singleton tables
// and script classes, in their one fixed order. Called once after g_lua.init() and before any
// script runs; g_application must be set.
void registerFrameworkLuaFunctions();

// Every name the last registration bound, in order: "torect" for a global function, "g_clock"
// for a new singleton table, "g_clock.micros" for its functions, "class Config : LuaObject"
// for a class, "Config:save" for a member and "LoginHttp.create" for a class function.
const std::vector<std::string>& registeredFrameworkNames();

namespace fwapi {
// Sends the names the registration wrappers record to the list (the client API keeps its own);
// null returns them to the framework's list.
void recordInto(std::vector<std::string>* list);
} // namespace fwapi
