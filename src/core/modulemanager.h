#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/module.h"

class ScheduledEvent;

// Every module ever discovered, the auto-load order, and the live reload that watches the
// modules' files.
class ModuleManager
{
public:
    static constexpr int AUTO_RELOAD_INTERVAL = 500; // ms between two scans at most
    static constexpr std::string_view LIVE_RELOAD_TITLE_SUFFIX = " (LIVE RELOAD ENABLED)";

    ModuleManager() = default;
    // Stops the live reload and waits for a scan in flight.
    ~ModuleManager();
    ModuleManager(const ModuleManager&) = delete;
    ModuleManager& operator=(const ModuleManager&) = delete;

    // Module files lie exactly one folder below the root of the virtual file system.
    void discoverModules();
    ModulePtr discoverModule(const std::string& moduleFile);
    // The same for a description already parsed; moduleFile names it in messages.
    ModulePtr discoverModuleDocument(const WYMLDocumentPtr& doc, const std::string& moduleFile);
    // Loads the auto-load modules with a priority up to maxPriority, lowest first.
    void autoLoadModules(int32_t maxPriority);
    // A missing module or a failed load ends the process.
    void ensureModuleLoaded(std::string_view name);
    // Most recently loaded first.
    void unloadModules();
    // Forgets every module and the auto-load order (at shut-down, after unloadModules).
    void clear()
    {
        m_modules.clear();
        m_autoLoadModules.clear();
        m_currentModule.reset();
    }
    void reloadModules();

    ModulePtr getModule(std::string_view name) const;
    std::deque<ModulePtr> getModules() const { return m_modules; }
    ModulePtr getCurrentModule() const { return m_currentModule; }
    void setCurrentModule(ModulePtr module) { m_currentModule = std::move(module); }

    // Watches the files of every reloadable module and reloads a module whose file changed.
    // Switched on once; later calls do nothing.
    void enableAutoReload();
    bool isAutoReloadEnabled() const { return m_liveReload; }
    // Called when the live reload is switched on; the application puts
    // LIVE_RELOAD_TITLE_SUFFIX after its name in the window title.
    void setOnAutoReloadEnabled(std::function<void()> callback) { m_onAutoReloadEnabled = std::move(callback); }

    // Loaded modules move to the front, unloaded ones to the back.
    void updateModuleLoadOrder(const ModulePtr& module);

private:
    struct FileInfo
    {
        std::string path;
        int64_t time;
    };
    // The scan runs on a worker thread with a copy of the entries, so an entry never owns its
    // module: the last reference to a module must go on the logic thread, because ~Module
    // releases the module's sandbox in the Lua state, which only that thread may touch.
    struct WatchEntry
    {
        std::weak_ptr<Module> module;
        std::vector<std::shared_ptr<FileInfo>> files;
    };

    void scheduleScan(const std::shared_ptr<const std::vector<WatchEntry>>& entries);
    void scan(const std::vector<WatchEntry>& entries);

    std::deque<ModulePtr> m_modules;
    std::multimap<int32_t, ModulePtr> m_autoLoadModules;
    ModulePtr m_currentModule;
    bool m_liveReload = false;
    std::atomic<bool> m_scanRunning{false};
    std::shared_ptr<ScheduledEvent> m_reloadEvent;
    std::function<void()> m_onAutoReloadEnabled;
};

extern ModuleManager g_modules;
