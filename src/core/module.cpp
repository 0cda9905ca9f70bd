/*
 * Loads a script module whose fields discover reads from its description node: load runs its
 * dependencies first, then its scripts and onLoad code, and unload runs the onUnload code and
 * empties what the module left behind. A sandboxed module runs inside its own table, whose
 * metatable sends reads that miss on to the global environment, so its globals stay in that table.
 * While loading, package.loaded[name] holds the sandbox, and the manager is told which module is
 * current. Dependency cycles are found with a depth-first search before any dependency is loaded.
 */
#include "core/module.h"

#include <algorithm>

#include "core/clock.h"
#include "core/logger.h"
#include "core/modulemanager.h"
#include "core/platform.h"
#include "core/resourcemanager.h"
#include "core/stdext/string.h"
#include "script/luaexception.h"
#include "script/luainterface.h"

namespace {

// The last "." and what follows, within the last path component.
std::string withoutExtension(std::string path)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // The dot must come after the last slash, so "a.b/c" stays whole while "mods/x.lua" becomes
    // "mods/x".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.erase(dot);
    return path;
}

void appendItems(const WYMLNodePtr& node, std::vector<std::string>& out)
{
    // A missing node adds nothing.
    if (!node)
        return;
    for (const WYMLNodePtr& item : node->children())
        out.push_back(item->value<std::string>());
}

// Sets package.loaded[name] to the value on top of the stack, which is popped.
void setPackageLoaded(const std::string& name)
{
    g_lua.getGlobal("package");
    g_lua.getField("loaded");
    // Stack is value, package, loaded: moving loaded under both and popping package leaves loaded
    // under value.
    g_lua.insert(-3);
    g_lua.pop(1);
    // stack: loaded, value
    g_lua.setField(name);
    // setField has taken the value; this pops loaded.
    g_lua.pop(1);
}

void setThreadGlobals(int envRef)
{
    g_lua.getRef(envRef);
    g_lua.replace(LuaInterface::GLOBALS_INDEX);
}

void restoreThreadGlobals() { setThreadGlobals(g_lua.getGlobalEnvironment()); }

// Compiles and runs code under a chunk name. A chunk takes the running thread's global table
// as its environment when it is compiled, so code compiled while the sandbox is the thread's
// global table runs inside the sandbox.
void runChunk(const std::string& code, const std::string& chunkName)
{
    g_lua.loadBuffer(code, chunkName);
    g_lua.protectedCall(0, 0);
}

} // namespace

Module::Module(std::string name, ModuleManager* manager) : m_name(std::move(name)), m_manager(manager)
{
    if (!g_lua.isInitialized())
        return;
    // Sandbox table, then its metatable with __index set to the global environment; setMetatable
    // attaches the metatable and ref pops the sandbox. Without Lua the reference keeps its initial
    // value and no sandbox exists.
    g_lua.newTable();
    g_lua.newTable();
    g_lua.getRef(g_lua.getGlobalEnvironment());
    g_lua.setField("__index");
    g_lua.setMetatable();
    m_sandboxEnv = g_lua.ref();
}

Module::~Module()
{
    // Only a reference actually taken is released, and only while Lua still runs.
    if (m_sandboxEnv >= 0 && g_lua.isInitialized())
        g_lua.unref(m_sandboxEnv);
}

ModuleManager& Module::manager() const { return m_manager ? *m_manager : g_modules; }

ModulePtr Module::self() { return std::static_pointer_cast<Module>(shared_from_this()); }

Module::DeviceFilter Module::parseDevice(std::string_view text)
{
    // "type:os"; a text without ':' sets only the type, and a field left at 0 matches any device
    // in matchesDevice.
    const std::vector<std::string> parts = stdext::split(text, ":");
    DeviceFilter filter;
    if (!parts.empty())
        filter.type = Platform::getDeviceTypeByName(parts[0]);
    if (parts.size() > 1)
        filter.os = Platform::getOsByName(parts[1]);
    return filter;
}

void Module::discover(const WYMLNodePtr& moduleNode)
{
    m_descriptionFile = moduleNode->source();
    m_description = moduleNode->childValue<std::string>("description", "none");
    m_author = moduleNode->childValue<std::string>("author", "none");
    m_website = moduleNode->childValue<std::string>("website", "none");
    m_version = moduleNode->childValue<std::string>("version", "none");
    m_enabled = moduleNode->childValue<bool>("enabled", true);
    m_autoLoad = moduleNode->childValue<bool>("autoload", false);
    m_reloadable = moduleNode->childValue<bool>("reloadable", true);
    m_sandboxed = moduleNode->childValue<bool>("sandboxed", false);
    // Keys that are absent take these defaults: "none" for the texts, enabled, not autoloaded,
    // reloadable, not sandboxed.
    m_autoLoadPriority = moduleNode->childValue<int>("autoload-priority", DEFAULT_AUTOLOAD_PRIORITY);

    if (const WYMLNodePtr devices = moduleNode->get("devices")) {
        for (const WYMLNodePtr& item : devices->children()) {
            const std::string text = item->value<std::string>();
            // Empty device entries are skipped.
            if (!text.empty())
                m_devices.push_back(parseDevice(text));
        }
    }
    appendItems(moduleNode->get("dependencies"), m_dependencies);
    if (const WYMLNodePtr scripts = moduleNode->get("scripts"))
        addScripts(scripts);
    appendItems(moduleNode->get("load-later"), m_loadLaterModules);

    const auto readCode = [](const WYMLNodePtr& node, std::string& chunkName, std::string& code) {
        if (!node)
            return;
        code = node->value<std::string>();
        // The "@" makes Lua report the chunk as a file name in error messages, with the tag of the
        // node after it.
        chunkName = "@" + node->source() + ":[" + node->tag() + "]";
    };
    readCode(moduleNode->get("@onLoad"), m_onLoadChunkName, m_onLoadCode);
    readCode(moduleNode->get("@onUnload"), m_onUnloadChunkName, m_onUnloadCode);
}

void Module::addScripts(const WYMLNodePtr& scriptsNode)
{
    for (const WYMLNodePtr& item : scriptsNode->children()) {
        // Paths are resolved against the description file and lose their extension; an entry
        // ending in "*" stands for every .lua file listed under that directory, and names already
        // present are not added twice.
        std::string script =
            withoutExtension(stdext::resolve_relative_path(item->value<std::string>(), scriptsNode->source()));
        if (!script.ends_with('*')) {
            m_scripts.push_back(std::move(script));
            continue;
        }
        script.pop_back();
        if (script.ends_with('/'))
            script.pop_back();
        for (const std::string& file : g_resources.listDirectoryFiles(script, true, false, true)) {
            if (!ResourceManager::isFileType(file, "lua"))
                continue;
            std::string name = withoutExtension(file);
            if (std::find(m_scripts.begin(), m_scripts.end(), name) == m_scripts.end())
                m_scripts.push_back(std::move(name));
        }
    }
}

bool Module::matchesDevice() const
{
    // No device entries means every device.
    if (m_devices.empty())
        return true;
    const Platform::Device device = g_platform.getDevice();
    return std::any_of(m_devices.begin(), m_devices.end(), [&](const DeviceFilter& f) {
        return (f.type == 0 || f.type == device.type) && (f.os == 0 || f.os == device.os);
    });
}

bool Module::load()
{
    // Disabled, already loaded or not matching this device all count as success for the caller.
    if (m_loaded || !m_enabled)
        return true;
    if (!matchesDevice())
        return true;
    // A module counts as loaded only at the end: one of its own scripts that loads modules
    // must not start its load again.
    if (m_loading) {
        g_logger.error("Module '{}' is already loading: it is not loaded again", stdext::escape_control(m_name));
        return false;
    }
    m_loading = true;
    // Clears m_loading on every way out, thrown exceptions included.
    struct Done
    {
        bool& loading;
        ~Done() { loading = false; }
    } done{m_loading};

    const stdext::timer timer;
    ModulePtr me = self();
    manager().setCurrentModule(me);
    pushSandbox();
    // pushSandbox gives nil without a sandbox, so package.loaded[name] is then nil while the
    // scripts run.
    setPackageLoaded(m_name);

    try {
        loadSteps();
    } catch (const std::exception& e) {
        // On failure package.loaded[name] is cleared and m_loaded stays false; globals are put
        // back because loadSteps may have thrown while the sandbox was the thread's global table.
        g_lua.pushNil();
        setPackageLoaded(m_name);
        if (m_sandboxed)
            restoreThreadGlobals();
        g_logger.error("Unable to load module '{}': {}", stdext::escape_control(m_name), e.what());
        manager().setCurrentModule(nullptr);
        return false;
    }

    m_loaded = true;
    g_logger.debug("Loaded module '{}' ({:.2f}s)", m_name, static_cast<double>(timer.elapsed_millis()) / 1000.0);
    manager().updateModuleLoadOrder(me);

    // Load-later modules start only once this one counts as loaded; one that is missing is logged
    // and does not make this load fail.
    for (const std::string& name : m_loadLaterModules) {
        const ModulePtr later = manager().getModule(name);
        if (!later)
            g_logger.error("Unable to find module '{}' required by '{}'", stdext::escape_control(name),
                           stdext::escape_control(m_name));
        else if (!later->isLoaded())
            later->load();
    }
    manager().setCurrentModule(nullptr);
    return true;
}

void Module::loadSteps()
{
    // Dependencies load before the sandbox is switched in, so each runs in its own environment; a
    // dependency that names itself, is missing, leads back to this module or fails throws, which
    // load catches.
    for (const std::string& depName : m_dependencies) {
        if (depName == m_name)
            throw stdext::exception("cannot depend on itself");
        const ModulePtr dep = manager().getModule(depName);
        if (!dep)
            throw stdext::exception("dependency '{}' was not found", depName);
        if (dep->hasDependency(m_name, true))
            throw stdext::exception("dependency '{}' is recursively depending on itself", depName);
        if (!dep->isLoaded() && !dep->load())
            throw stdext::exception("dependency '{}' has failed to load", depName);
    }

    // Scripts and onLoad code are compiled while the sandbox is the thread's global table, so what
    // they define lands in the sandbox.
    if (m_sandboxed)
        setThreadGlobals(m_sandboxEnv);
    for (const std::string& script : m_scripts)
        g_lua.runScript(script);
    if (!m_onLoadCode.empty())
        runChunk(m_onLoadCode, m_onLoadChunkName);
    if (m_sandboxed)
        restoreThreadGlobals();
}

void Module::unload()
{
    if (!m_loaded)
        return;
    if (m_sandboxed)
        setThreadGlobals(m_sandboxEnv);
    // A failing onUnload is logged; the unload still goes on.
    if (!m_onUnloadCode.empty()) {
        try {
            runChunk(m_onUnloadCode, m_onUnloadChunkName);
        } catch (const std::exception& e) {
            if (m_sandboxed)
                restoreThreadGlobals();
            g_logger.error("Unable to unload module '{}': {}", stdext::escape_control(m_name), e.what());
        }
    }
    if (m_sandboxed)
        restoreThreadGlobals();

    // Empty the sandbox; assigning nil to an existing key is allowed during traversal.
    pushSandbox();
    if (g_lua.isTable()) {
        g_lua.pushNil();
        // next pushes key and value; the value is popped and the key copied, so with nil on top
        // the stack is sandbox, key, key, nil and rawSet(-4) clears sandbox[key] without going
        // through the metatable, leaving the key for the next step.
        while (g_lua.next(-2)) {
            g_lua.pop(1);
            g_lua.pushValue(-1);
            g_lua.pushNil();
            g_lua.rawSet(-4);
        }
    }
    // Pops the sandbox, or the nil pushed when there is none.
    g_lua.pop(1);

    g_lua.pushNil();
    setPackageLoaded(m_name);
    m_loaded = false;
    manager().updateModuleLoadOrder(self());
}

bool Module::reload()
{
    unload();
    // unload does nothing for a module that is not loaded, so this is then a plain load.
    return load();
}

bool Module::isDependent() const
{
    // Only loaded modules that list this name directly count.
    for (const ModulePtr& module : manager().getModules())
        if (module->isLoaded() && module->hasDependency(m_name, false))
            return true;
    return false;
}

bool Module::hasDependency(std::string_view name, bool recursive) const
{
    if (std::find(m_dependencies.begin(), m_dependencies.end(), name) != m_dependencies.end())
        return true;
    if (!recursive)
        return false;
    // Fresh sets for each query, so no state is kept between searches.
    std::unordered_set<const Module*> onPath, done;
    return dependsOn(name, onPath, done);
}

// Depth-first: onPath holds the current chain and done holds modules searched without success.
// Meeting a module already on the chain also returns true, so any cycle reachable from here counts
// as a dependency; names of missing modules are skipped.
bool Module::dependsOn(std::string_view name, std::unordered_set<const Module*>& onPath,
                       std::unordered_set<const Module*>& done) const
{
    if (std::find(m_dependencies.begin(), m_dependencies.end(), name) != m_dependencies.end())
        return true;
    onPath.insert(this);
    for (const std::string& depName : m_dependencies) {
        const ModulePtr dep = manager().getModule(depName);
        if (!dep || done.contains(dep.get()))
            continue;
        if (onPath.contains(dep.get()) || dep->dependsOn(name, onPath, done))
            return true;
    }
    onPath.erase(this);
    done.insert(this);
    return false;
}

int Module::getSandbox(LuaInterface*)
{
    // Script binding: one result, the sandbox or nil.
    pushSandbox();
    return 1;
}

void Module::pushSandbox()
{
    // A negative reference means no sandbox was created.
    if (m_sandboxEnv >= 0)
        g_lua.getRef(m_sandboxEnv);
    else
        g_lua.pushNil();
}
