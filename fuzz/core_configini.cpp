// Reads arbitrary text as config.ini: every line, however long or malformed, is read or
// skipped with a warning, and the memory limits never drop to nothing.
#include <cstdint>
#include <string_view>

#include "core/configmanager.h"
#include "core/logger.h"
#include "core/resourcemanager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_logger.setLevel(Fw::LogFatal);
    g_configs.resetAtlasSizes();
    g_configs.readConfigIniText(std::string_view(reinterpret_cast<const char*>(data), size), "config.ini");
    // Sizes are cut to their types with a warning; the limits stay positive.
    if (g_configs.getMaxAnimationSize() == 0 || g_resources.getFileSizeLimit() == 0)
        __builtin_trap();
    g_logger.clearHistory();
    return 0;
}
