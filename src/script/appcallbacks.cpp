/*
 * Forwards each g_app script event through g_lua.callGlobalField. The bool forms return the
 * handler's result converted to bool.
 */
#include "script/appcallbacks.h"

#include "script/luavaluecasts.h"

namespace appcallbacks {

void onRun() { g_lua.callGlobalField("g_app", "onRun"); }

void onFps(uint16_t fps) { g_lua.callGlobalField("g_app", "onFps", fps); }

void onTerminate() { g_lua.callGlobalField("g_app", "onTerminate"); }

bool onExit() { return g_lua.callGlobalField<bool>("g_app", "onExit"); }

bool onClose() { return g_lua.callGlobalField<bool>("g_app", "onClose"); }

bool onRestart() { return g_lua.callGlobalField<bool>("g_app", "onRestart"); }

} // namespace appcallbacks
