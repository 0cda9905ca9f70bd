// A random sound catalogue: the input is the index text followed by up to three soundbank files,
// each part after a line "--bank--"; the index may name the banks "bank0.dat" to "bank2.dat".
// The load must end with a result and the names it stored must read back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzzdata.h"
#include "sound/soundmanager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr std::string_view separator = "\n--bank--\n";
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view parts[4];
    int count = 0;
    while (count < 3) {
        const size_t at = input.find(separator);
        if (at == std::string_view::npos)
            break;
        parts[count++] = input.substr(0, at);
        input.remove_prefix(at + separator.size());
    }
    parts[count++] = input;

    writeFuzzFile("catalog-sound.json", parts[0]);
    for (int i = 0; i < 3; ++i)
        writeFuzzFile("bank" + std::to_string(i) + ".dat", i + 1 < count ? parts[i + 1] : std::string_view());

    g_sounds.loadClientFiles("/");
    for (const auto& [id, name] : g_sounds.getCatalog().audioFileNames)
        if (g_sounds.getAudioFileNameById(static_cast<int>(id)) != name)
            std::abort();
    return 0;
}
