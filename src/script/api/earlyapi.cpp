/*
 * Binds a small part of g_app, g_dispatcher and g_logger straight through g_lua so that start-up
 * and shut-down scripts can run. The bindings go in before the full framework script API registers
 * its own.
 */
#include "script/api/earlyapi.h"

#include <string>

#include "core/application.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "script/luabinder.h"
#include "script/luainterface.h"

void registerEarlyLuaFunctions()
{
    // This pointer is stored inside each g_app binding, so g_application must be set before the
    // call and must outlive the bindings.
    Application* app = g_application;

    g_lua.registerSingletonClass("g_app");
    g_lua.bindSingletonFn("g_app", "getName", &Application::getName, app);
    g_lua.bindSingletonFn("g_app", "getCompactName", &Application::getCompactName, app);
    g_lua.bindSingletonFn("g_app", "getStartupOptions", &Application::getStartupOptions, app);
    // getOs is bound without an object, through the overload for plain callables.
    g_lua.bindSingletonFn("g_app", "getOs", &Application::getOs);
    g_lua.bindSingletonFn("g_app", "isRunning", &Application::isRunning, app);
    g_lua.bindSingletonFn("g_app", "isStopping", &Application::isStopping, app);
    g_lua.bindSingletonFn("g_app", "exit", &Application::exit, app);
    g_lua.bindSingletonFn("g_app", "setExitCode", &Application::setExitCode, app);
    g_lua.bindSingletonFn("g_app", "getExitCode", &Application::getExitCode, app);

    g_lua.registerSingletonClass("g_dispatcher");
    // A captureless lambda takes the stateless path of pushNativeCallable. The script function
    // arrives converted to Event::Callback.
    g_lua.bindSingletonFn("g_dispatcher", "addEvent", [](const Event::Callback& callback) { g_dispatcher.addEvent(callback); });
    g_lua.bindSingletonFn("g_dispatcher", "scheduleEvent",
                          [](const Event::Callback& callback, int delay) { g_dispatcher.scheduleEvent(callback, delay); });
    g_lua.bindSingletonFn("g_dispatcher", "cycleEvent",
                          [](const Event::Callback& callback, int delay) { g_dispatcher.cycleEvent(callback, delay); });

    // Each logger entry takes one string; any other argument fails the conversion with a cast
    // error.
    g_lua.registerSingletonClass("g_logger");
    g_lua.bindSingletonFn("g_logger", "info", [](const std::string& text) { g_logger.info(text); });
    g_lua.bindSingletonFn("g_logger", "warning", [](const std::string& text) { g_logger.warning(text); });
    g_lua.bindSingletonFn("g_logger", "error", [](const std::string& text) { g_logger.error(text); });
}
