/*
 * Gives scripts the platform layer as g_platform: processes, files, URLs and directories, hardware
 * and operating system facts, and the device kind. getDevice returns a Platform::Device, which
 * reaches Lua through the pushLuaValue overload here as a table with two fields.
 */
#include "core/platform.h"
#include "fwapi/apibinder.h"

// The device record reaches scripts as {type = <device type>, os = <operating system>}.
int pushLuaValue(const Platform::Device& device)
{
    // createTable(0, 2) makes room for two named fields and no array part; the table stays on top
    // while its fields are filled.
    g_lua.createTable(0, 2);
    // Pushed as an integer, so scripts see a number rather than a name.
    g_lua.pushInteger(device.type);
    // Stores the value just pushed under the key type in the table.
    g_lua.setField("type");
    g_lua.pushInteger(device.os);
    g_lua.setField("os");
    // One value, the table, is left for the caller.
    return 1;
}

void fwapi::registerPlatform()
{
    Singleton("g_platform")
        .fn("spawnProcess", &Platform::spawnProcess, &g_platform)
        .fn("getProcessId", &Platform::getProcessId, &g_platform)
        .fn("isProcessRunning", &Platform::isProcessRunning, &g_platform)
        .fn("copyFile", &Platform::copyFile, &g_platform)
        .fn("fileExists", &Platform::fileExists, &g_platform)
        .fn("removeFile", &Platform::removeFile, &g_platform)
        .fn("killProcess", &Platform::killProcess, &g_platform)
        .fn("getTempPath", &Platform::getTempPath, &g_platform)
        .fn("openUrl", &Platform::openUrl, &g_platform)
        .fn("getCPUName", &Platform::getCPUName, &g_platform)
        .fn("getTotalSystemMemory", &Platform::getTotalSystemMemory, &g_platform)
        .fn("getMemoryUsage", &Platform::getMemoryUsage, &g_platform)
        .fn("getOSName", &Platform::getOSName, &g_platform)
        .fn("getFileModificationTime", &Platform::getFileModificationTime, &g_platform)
        .fn("getDevice", &Platform::getDevice, &g_platform)
        .fn("getDeviceShortName", &Platform::getDeviceShortName, &g_platform)
        .fn("getOsShortName", &Platform::getOsShortName, &g_platform)
        .fn("isDesktop", &Platform::isDesktop, &g_platform)
        .fn("isMobile", &Platform::isMobile, &g_platform)
        .fn("isBrowser", &Platform::isBrowser, &g_platform)
        .fn("isConsole", &Platform::isConsole, &g_platform)
        .fn("openDir", &Platform::openDir, &g_platform);
}
