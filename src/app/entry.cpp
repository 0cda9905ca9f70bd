/*
 * Starts the Linux desktop client, runs its loop and stops it in a fixed order. runApplication
 * prepares heap, platform and resources, finds the work directory, answers a help request, wires
 * hooks into g_app, initialises the application and the client, and runs init.lua. It then blocks
 * in g_app.run and tears everything down afterwards.
 */
#include "app/entry.h"

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <memory>
#include <system_error>

#include <unistd.h>

#include "api/clientapi.h"
#include "app/driverpin.h"
#include "app/graphicalapplication.h"
#include "app/startup.h"
#include "assets/thingtypemanager.h"
#include "core/configmanager.h"
#include "core/heap.h"
#include "core/logger.h"
#include "core/modulemanager.h"
#include "core/periodicjobs.h"
#include "core/platform.h"
#include "core/resourcemanager.h"
#include "core/stdstreams.h"
#include "fwapi/fwapi.h"
#include "game/client.h"
#include "game/frameloop.h"
#include "game/gameconfig.h"
#include "net/connection.h"
#include "net/http.h"
#include "net/proxymanager.h"
#include "platform/platformwindow.h"
#include "script/luainterface.h"

namespace {

// Prefers the /proc/self/exe link, which names the real binary whatever path started it; falls
// back to argv0 made absolute, treating a null argv0 as an empty string.
std::filesystem::path executablePath(const char* argv0)
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        path = std::filesystem::absolute(argv0 ? argv0 : "", error);
    return path;
}

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    // An empty value counts as unset, so DISPLAY set to nothing does not pass.
    return value && *value;
}

// Without a display the video layer may fall back to a driver that draws nowhere, and the
// program would run unseen and never be closed.
bool hasDisplay() { return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("SDL_VIDEODRIVER"); }

// Called before g_app.init, so every hook is set before the application starts up.
void installHooks(GraphicalApplication& app)
{
    app.setNetworkHooks({
        [] { Connection::poll(); },
        [] {
            // Starts the proxy thread only if it is not running; a failed start is logged and
            // start-up goes on.
            if (!g_proxy.isRunning() && !g_proxy.start())
                g_logger.error("The proxy thread could not be started; proxies stay unavailable.");
        },
        [] { Connection::terminate(); },
        [] { g_proxy.terminate(); },
    });
    app.setServiceHooks({
        [] {
            g_configs.createSettings();
            g_configs.readConfigIni("config.ini");
        },
        [] { g_configs.terminate(); },
        [] {
            g_modules.unloadModules();
            g_modules.clear();
        },
    });
    installThingTextureHooks(app);
    app.setLuaRegistration(registerFrameworkLuaFunctions);
    Client::setLuaRegistration(registerClientLuaFunctions);
    Client::setMapWidgetRegistration(registerClientMapWidgetNames);
    frameloop::install(&app);
    g_modules.setOnAutoReloadEnabled(
        [&app] { g_window.setTitle(app.getName() + std::string(ModuleManager::LIVE_RELOAD_TITLE_SUFFIX)); });
}

} // namespace

void installThingTextureHooks(GraphicalApplication& app)
{
    // Starts from the current hooks so that any already set are kept and only the two thing-type
    // hooks are replaced.
    GraphicalApplication::TextureHooks hooks = app.getTextureHooks();
    hooks.thingTypeCount = [](int category) {
        return category >= 0 && category < ThingLastCategory
                   ? g_things.getThingTypes(static_cast<ThingCategory>(category)).size()
                   : size_t{0};
    };
    hooks.purgeThingType = [](int category, size_t index, int64_t now) {
        if (category < 0 || category >= ThingLastCategory)
            return;
        const ThingTypeList& types = g_things.getThingTypes(static_cast<ThingCategory>(category));
        // Skips indices past the end and empty entries; each remaining type drops textures idle
        // longer than THING_TEXTURE_IDLE_MILLIS.
        if (index < types.size() && types[index])
            types[index]->purgeTextures(now, THING_TEXTURE_IDLE_MILLIS);
    };
    app.setTextureHooks(std::move(hooks));
}

int runApplication(int argc, char* argv[])
{
    heap::configure();
    std::vector<std::string> args = startup::arguments(argc, argv);

    g_platform.setDevice({Platform::Desktop, Platform::Linux});

    g_resources.init(args.empty() ? nullptr : args[0].c_str());

    const std::filesystem::path exe = executablePath(args.empty() ? nullptr : args[0].c_str());
    g_resources.setExecutablePath(exe);
    if (!exe.empty()) {
        std::error_code ignored;
        // Removes a leftover binary with the same path plus ".old", e.g. /usr/bin/client.old; a
        // missing file is the common case, and its error is ignored.
        std::filesystem::remove(exe.string() + ".old", ignored);
    }

    if (!g_resources.findWorkDir("init.lua"))
        g_logger.fatal("Unable to find work directory, the application cannot be initialized.");

    // Checked before the display test, so usage prints without a window.
    if (startup::isHelpRequest(args)) {
        // A reader that has gone or a full disk fails the request, not the process.
        const int error = stdstreams::writeAll(STDOUT_FILENO, startup::usageText(args.empty() ? "" : args[0]));
        return error == 0 ? 0 : EXIT_FAILURE;
    }

    if (!hasDisplay())
        g_logger.fatal("Unable to open the window: no display (DISPLAY and WAYLAND_DISPLAY are not set).");

    // g_client is a static object: the handler's references must never delete it.
    std::shared_ptr<ApplicationDrawEvents> client(&g_client, [](ApplicationDrawEvents*) {});
    auto* context = new GraphicalApplicationContext(g_gameConfig.getSpriteSize(), client);

    installHooks(g_app);
    g_app.init(args, context);
    // Right after init, once the window exists and its drivers are loaded.
    pinLoadedGraphicsDrivers();

    g_client.init();

    if (!g_http.init())
        g_logger.error("The HTTP thread could not be started; downloads stay unavailable.");

    // init.lua is found in the work directory located above; failing to run it ends the process.
    if (!g_lua.runScriptFile("init.lua"))
        g_logger.fatal("Unable to run script init.lua!");

    g_app.run();

    // Stops the application first, then the client, then terminates the application and finally
    // the HTTP thread.
    g_app.deinit();
    g_client.terminate();
    g_app.terminate();
    g_http.terminate();

    // Drops the handle; the no-op deleter leaves g_client untouched.
    client.reset();
    std::fflush(stdout);
    return g_app.getExitCode();
}
