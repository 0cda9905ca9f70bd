#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/wyml/wymlnode.h"
#include "script/luaobject.h"

class Module;
class ModuleManager;
using ModulePtr = std::shared_ptr<Module>;

// A folder of scripts described by one ".wymod" file. Loads, unloads and reloads its scripts in
// the one Lua state, optionally with a private global table (the sandbox) whose missing keys
// fall through to the real globals.
class Module : public LuaObject
{
public:
    static constexpr int DEFAULT_AUTOLOAD_PRIORITY = 9999;

    // A device entry; 0 in either half matches anything.
    struct DeviceFilter
    {
        int32_t type = 0;
        int32_t os = 0;
        bool operator==(const DeviceFilter&) const = default;
    };

    explicit Module(std::string name, ModuleManager* manager = nullptr);
    ~Module() override;

    // Reads the description from the "Module" node of a module file.
    void discover(const WYMLNodePtr& moduleNode);

    // True also when the module is disabled or filtered out for this device (it stays unloaded).
    bool load();
    void unload();
    bool reload();

    bool canReload() const { return m_reloadable && !isDependent(); }
    bool canUnload() const { return m_loaded && m_reloadable && !isDependent(); }
    // Some loaded module lists this one among its dependencies.
    bool isDependent() const;
    // The name is a dependency; with recursive, also a dependency of a dependency. A cycle
    // met on the way also answers true: loading through it could never finish.
    bool hasDependency(std::string_view name, bool recursive = false) const;

    bool isEnabled() const { return m_enabled; }
    bool isLoaded() const { return m_loaded; }
    bool isReloadable() const { return m_reloadable; }
    bool isSandboxed() const { return m_sandboxed; }
    bool isAutoLoad() const { return m_autoLoad; }
    int32_t getAutoLoadPriority() const { return m_autoLoadPriority; }
    const std::string& getName() const { return m_name; }
    // The description file the module was discovered from ("" before discover).
    const std::string& getDescriptionFile() const { return m_descriptionFile; }
    const std::string& getDescription() const { return m_description; }
    const std::string& getAuthor() const { return m_author; }
    const std::string& getWebsite() const { return m_website; }
    const std::string& getVersion() const { return m_version; }
    const std::vector<std::string>& getDependencies() const { return m_dependencies; }
    const std::vector<std::string>& getScripts() const { return m_scripts; }
    const std::vector<std::string>& getLoadLaterModules() const { return m_loadLaterModules; }
    const std::vector<DeviceFilter>& getDevices() const { return m_devices; }
    const std::string& getOnLoadChunkName() const { return m_onLoadChunkName; }
    const std::string& getOnLoadCode() const { return m_onLoadCode; }
    const std::string& getOnUnloadChunkName() const { return m_onUnloadChunkName; }
    const std::string& getOnUnloadCode() const { return m_onUnloadCode; }

    // Raw script method: pushes the sandbox table.
    int getSandbox(LuaInterface* lua);
    void pushSandbox();

    // "desktop" or "desktop:linux" as a filter; unknown names give 0.
    static DeviceFilter parseDevice(std::string_view text);

private:
    ModuleManager& manager() const;
    ModulePtr self();
    bool matchesDevice() const;
    void loadSteps();
    void addScripts(const WYMLNodePtr& scriptsNode);
    bool dependsOn(std::string_view name, std::unordered_set<const Module*>& onPath,
                   std::unordered_set<const Module*>& done) const;

    bool m_enabled = true;
    bool m_loaded = false;
    // Between the start and the end of load(): a script that loads modules again meets it.
    bool m_loading = false;
    bool m_autoLoad = false;
    bool m_reloadable = false;
    bool m_sandboxed = false;
    int32_t m_autoLoadPriority = 0;
    int m_sandboxEnv = -1;
    std::string m_onLoadChunkName, m_onLoadCode;
    std::string m_onUnloadChunkName, m_onUnloadCode;
    std::string m_name;
    std::string m_descriptionFile;
    std::string m_description, m_author, m_website, m_version;
    std::vector<std::string> m_dependencies;
    std::vector<std::string> m_scripts;
    std::vector<std::string> m_loadLaterModules;
    std::vector<DeviceFilter> m_devices;
    ModuleManager* m_manager;
};
