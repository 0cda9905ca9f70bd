/*
 * Finds module description files, keeps one module per name, and loads, unloads and reloads the
 * modules as a group. Discovery parses a file, refuses a second description of a name already
 * known, and files auto-load modules by priority. updateModuleLoadOrder keeps loaded modules at
 * the front of m_modules, which is what unloadModules and reloadModules walk. Live reload records
 * file times once; a cycle event then starts one worker scan at a time, and a changed file queues
 * an unload and load of its module back on the dispatcher.
 */
#include "core/modulemanager.h"

#include <algorithm>
#include <thread>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/string.h"
#include "core/workerpool.h"
#include "core/wyml/wymldocument.h"

ModuleManager g_modules;

ModuleManager::~ModuleManager()
{
    if (m_reloadEvent)
        m_reloadEvent->cancel();
    // A worker scan may still be using this object and will clear m_scanRunning when it ends, so
    // the destructor spins until then.
    while (m_scanRunning.load(std::memory_order_acquire))
        std::this_thread::yield();
}

void ModuleManager::discoverModules()
{
    // Only the auto-load map is rebuilt, so running discovery again adds no duplicate entries;
    // known modules stay in m_modules and are updated in place.
    m_autoLoadModules.clear();
    // Only folders directly under the root and the files directly inside them are looked at. For
    // example, folder "client" and file "client.wymod" give "/client/client.wymod".
    for (const std::string& folder : g_resources.listDirectoryFiles("/", false, false, false)) {
        for (const std::string& file : g_resources.listDirectoryFiles("/" + folder, false, false, false)) {
            if (!ResourceManager::isFileType(file, "wymod"))
                continue;
            const ModulePtr module = discoverModule("/" + folder + "/" + file);
            // The multimap keeps equal priorities in the order they were discovered and iterates
            // in ascending priority.
            if (module && module->isAutoLoad())
                m_autoLoadModules.emplace(module->getAutoLoadPriority(), module);
        }
    }
}

ModulePtr ModuleManager::discoverModule(const std::string& moduleFile)
{
    WYMLDocumentPtr doc;
    try {
        // Parse failures are logged with the file name and give null. The document step has its
        // own catch because at and childValue can also throw.
        doc = WYMLDocument::parseFile(moduleFile);
    } catch (const std::exception& e) {
        g_logger.error("Unable to discover module from file '{}': {}", stdext::escape_control(moduleFile), e.what());
        return nullptr;
    }
    return discoverModuleDocument(doc, moduleFile);
}

ModulePtr ModuleManager::discoverModuleDocument(const WYMLDocumentPtr& doc, const std::string& moduleFile)
{
    try {
        // A missing "Module" node or "name" child throws into the catch below, so the file is only
        // logged.
        const WYMLNodePtr node = doc->at("Module");
        const std::string name = node->childValue<std::string>("name");

        ModulePtr module = getModule(name);
        // The first module of a name counts; a second description of it elsewhere is refused
        // rather than silently replacing it (discovering the same file again updates it).
        if (module && !module->getDescriptionFile().empty() && module->getDescriptionFile() != node->source()) {
            // Keeps everything up to and including the last '/'. For example,
            // "/client/client.wymod" gives "/client/". A path without '/' gives "", because npos +
            // 1 wraps to 0.
            const auto folderOf = [](const std::string& file) { return file.substr(0, file.rfind('/') + 1); };
            g_logger.warning("Module '{}' in '{}' is ignored: a module of that name was found in '{}' first",
                             stdext::escape_control(name), stdext::escape_control(folderOf(node->source())),
                             stdext::escape_control(folderOf(module->getDescriptionFile())));
            return nullptr;
        }
        // A module that is already known is updated through the same object, so shared pointers
        // held elsewhere see the new description.
        const bool isNew = !module;
        if (isNew)
            module = std::make_shared<Module>(name, this);
        module->discover(node);
        // The module is appended only after discover succeeds, so a throwing discover leaves no
        // half-described module in the list.
        if (isNew)
            m_modules.push_back(module);
        return module;
    } catch (const std::exception& e) {
        g_logger.error("Unable to discover module from file '{}': {}", stdext::escape_control(moduleFile), e.what());
        return nullptr;
    }
}

void ModuleManager::autoLoadModules(int32_t maxPriority)
{
    // Iteration is in ascending order, so the break stops at the first priority above maxPriority.
    // Load failures are not reported here.
    for (const auto& [priority, module] : m_autoLoadModules) {
        if (priority > maxPriority)
            break;
        module->load();
    }
}

void ModuleManager::ensureModuleLoaded(std::string_view name)
{
    const ModulePtr module = getModule(name);
    // load also returns true for disabled or device-filtered modules, so only unknown modules and
    // real failures end the process.
    if (!module || !module->load())
        g_logger.fatal("Unable to load '{}' module", stdext::escape_control(name));
}

void ModuleManager::unloadModules()
{
    // The loop works on a copy because unload can reorder m_modules through updateModuleLoadOrder,
    // which would invalidate the iteration.
    const std::deque<ModulePtr> modules = m_modules;
    for (const ModulePtr& module : modules)
        module->unload();
}

void ModuleManager::reloadModules()
{
    // Dependents go first; the reload list is loaded in reverse order of unloading, so
    // dependencies load before the modules that need them.
    std::deque<ModulePtr> reloadList;
    // Each pass unloads only modules that no loaded module depends on, which frees their
    // dependencies for a later pass. For example, if A needs B, pass 0 unloads A and the list is
    // [A]; pass 1 unloads B and the list is [B, A], so B loads first. Modules still depended on
    // after ten passes stay loaded and are not reloaded.
    for (int pass = 0; pass < 10; ++pass) {
        const std::deque<ModulePtr> modules = m_modules;
        for (const ModulePtr& module : modules) {
            if (module->isLoaded() && module->isReloadable() && !module->isDependent()) {
                module->unload();
                reloadList.push_front(module);
            }
        }
    }
    for (const ModulePtr& module : reloadList)
        module->load();
}

ModulePtr ModuleManager::getModule(std::string_view name) const
{
    for (const ModulePtr& module : m_modules)
        if (module->getName() == name)
            return module;
    return nullptr;
}

void ModuleManager::updateModuleLoadOrder(const ModulePtr& module)
{
    // The module is erased before it is reinserted, so it appears only once.
    const auto it = std::find(m_modules.begin(), m_modules.end(), module);
    if (it != m_modules.end())
        m_modules.erase(it);
    if (module->isLoaded())
        m_modules.push_front(module);
    else
        m_modules.push_back(module);
}

void ModuleManager::enableAutoReload()
{
    if (m_liveReload)
        return;
    // The flag is set before anything else, so a later call returns early even if this one warns
    // about modules.
    m_liveReload = true;
    if (m_onAutoReloadEnabled)
        m_onAutoReloadEnabled();

    auto entries = std::make_shared<std::vector<WatchEntry>>();
    for (const ModulePtr& module : m_modules) {
        if (!module->isReloadable())
            continue;
        WatchEntry entry{module, {}};
        // The files watched are those under "/" plus the module's name. A file whose time reads as
        // 0 or less is not watched.
        for (const std::string& file : g_resources.listDirectoryFiles("/" + module->getName(), true, false, true)) {
            const int64_t time = g_resources.getFileTime(file);
            if (time > 0)
                entry.files.push_back(std::make_shared<FileInfo>(FileInfo{file, time}));
        }
        // A module with no watchable file is only warned about and left out of the scan.
        if (entry.files.empty())
            g_logger.warning("ERROR: unable to find any file for module({})", module->getName());
        else
            entries->push_back(std::move(entry));
    }
    scheduleScan(entries);
}

void ModuleManager::scheduleScan(const std::shared_ptr<const std::vector<WatchEntry>>& entries)
{
    m_reloadEvent = g_dispatcher.cycleEvent(
        [this, entries] {
            // exchange returns the earlier value. While a scan is still running, this cycle starts
            // none, so scans never overlap and the FileInfo times are written by one thread at a
            // time.
            if (m_scanRunning.exchange(true, std::memory_order_acq_rel))
                return;
            // The FileInfo records are shared, so a scan sees the times the previous one wrote.
            g_workerPool.detach_task([this, copy = *entries] { scan(copy); });
        },
        AUTO_RELOAD_INTERVAL);
}

void ModuleManager::scan(const std::vector<WatchEntry>& entries)
{
    for (const WatchEntry& entry : entries) {
        for (const std::shared_ptr<FileInfo>& file : entry.files) {
            const int64_t time = g_resources.getFileTime(file->path);
            // Only a time later than the one recorded counts as a change. The recorded time is
            // updated before the reload is queued, so the same change is not reported twice.
            if (file->time >= time)
                continue;
            file->time = time;
            // Only the logic thread turns the entry into an owning pointer; a module the manager
            // forgot meanwhile is not reloaded.
            g_dispatcher.addEvent([weakModule = entry.module] {
                const ModulePtr module = weakModule.lock();
                if (!module)
                    return;
                g_logger.info("Reloading {}", module->getName());
                module->unload();
                module->load();
            });
            // One reload per scan. Other changed files still have their old times and are found by
            // the next scans. The release store pairs with the acquire in the exchange and in the
            // destructor.
            m_scanRunning.store(false, std::memory_order_release);
            return;
        }
    }
    m_scanRunning.store(false, std::memory_order_release);
}
