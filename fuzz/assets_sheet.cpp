// Random sprite-sheet files (the container and the LZMA stream) through g_spriteAppearances:
// the sheet is registered for ids 1 to its capacity and every sprite of it is cut.
//
// Input: the sprite type (one byte), then the sheet file. qln_make_fixtures writes the seeds.
#include <cstdint>

#include "assets/spriteappearances.h"
#include "assetsfuzz.h"
#include "graphics/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    assetsfuzz::tempDir();
    if (size < 1)
        return 0;
    const int spriteType = data[0];
    assetsfuzz::writeFile("sheets/fuzz.lzma", data + 1, size - 1);
    const int capacity = spritesheet::capacity(spriteType);
    // Registered one past its capacity, so the bounds check is reached too.
    auto sheet = std::make_shared<SpriteSheet>(1, capacity + 1, spriteType, "fuzz.lzma");
    g_spriteAppearances.setSheets({sheet}, capacity + 2, "/sheets/");
    for (int id = 1; id <= capacity + 1; ++id) {
        bool busy = false;
        if (const ImagePtr image = g_spriteAppearances.getSpriteImage(id, busy))
            assetsfuzz::sink = assetsfuzz::sink + image->getPixels()[0] + image->hasTransparentPixel();
        if (busy || sheet->state.load() != SpriteSheet::Loaded)
            break;
    }
    g_spriteAppearances.unload();
    g_logger.clearHistory();
    return 0;
}
