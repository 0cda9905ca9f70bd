/*
 * Decodes arbitrary bytes as an animated PNG, as given and again after repairPngCrcs rewrites a
 * copy, and traps when a successful decode leaves any image not width × height × 4 bytes or frame
 * and delay counts differ.
 */
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "graphics/apngcodec.h"
#include "pngcrc.h"

namespace {

void check(std::span<const uint8_t> file)
{
    ApngData apng;
    if (loadApng(file, apng) != 0)
        return;
    // Whatever decodes must be self-consistent.
    const size_t canvas = size_t(apng.width) * size_t(apng.height) * 4;
    if (apng.defaultImage.size() != canvas || apng.frames.size() != apng.delays.size())
        __builtin_trap();
    for (const auto& frame : apng.frames)
        if (frame.size() != canvas)
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    check({data, size});
    std::vector<uint8_t> repaired(data, data + size);
    repairPngCrcs(repaired);
    check(repaired);
    return 0;
}
