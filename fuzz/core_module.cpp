// Discovers a module from arbitrary description text: every key is read or refused with a
// logged error, and dependency questions end even on cyclic or self-naming lists.
#include <cstdint>
#include <string_view>

#include "core/logger.h"
#include "core/modulemanager.h"
#include "core/resourcemanager.h"
#include "core/wyml/wymldocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        g_logger.setLevel(Fw::LogFatal);
        return g_resources.init(nullptr); // no search path: wildcard script lists find nothing
    }();
    (void)started;

    WYMLDocumentPtr doc;
    try {
        doc = WYMLDocument::parse(std::string_view(reinterpret_cast<const char*>(data), size), "/fuzz/fuzz.wymod");
    } catch (const WYMLException&) {
        return 0;
    }
    ModuleManager modules;
    // Twice: the second description of the same name from the same file updates the module.
    for (int i = 0; i < 2; ++i) {
        const ModulePtr module = modules.discoverModuleDocument(doc, "/fuzz/fuzz.wymod");
        if (!module)
            break;
        module->hasDependency(module->getName(), true);
        module->isDependent();
        for (const std::string& dependency : module->getDependencies())
            module->hasDependency(dependency, true);
    }
    g_logger.clearHistory();
    return 0;
}
