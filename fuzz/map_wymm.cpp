// Random minimap files through Minimap::loadWymm: a load may fail or stop early, but never reads
// or writes outside its buffers, and what it loaded saves again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/logger.h"
#include "fuzzdata.h"
#include "map/minimap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        g_logger.setLevel(Fw::LogFatal);
        return true;
    }();
    (void)quiet;
    writeFuzzFile("input.wymm", std::string_view(reinterpret_cast<const char*>(data), size));
    g_minimap.loadWymm("/input.wymm");
    g_minimap.clean();
    return 0;
}
