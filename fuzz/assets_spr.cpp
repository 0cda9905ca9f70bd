// Random spr and cwm sprite files through the sprite manager, then every sprite id up to the
// count (and one past it) from the slots of either texture-loading mode.
//
// Input: one byte (bit 0: a cwm file, else spr; bit 1: FeatureWideSpriteIds; bit 2:
// FeatureSpriteAlpha; bit 3: asynchronous slots; bit 4: sprite size 64, else 32), then the file.
// qln_make_fixtures writes the seeds.
#include <algorithm>
#include <cstdint>

#include "assets/spritemanager.h"
#include "assetsfuzz.h"
#include "game/frameloop.h"
#include "game/game.h"
#include "graphics/image.h"

namespace {

StoredFrameLoopSettings g_settings;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    assetsfuzz::tempDir();
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const bool cwm = flags & 1;
    g_game.setFeature(Qln::FeatureWideSpriteIds, flags & 2);
    g_game.setFeature(Qln::FeatureSpriteAlpha, flags & 4);
    g_settings.loadingAsyncTexture = flags & 8;
    frameloop::install(&g_settings);
    assetsfuzz::useSpriteSize(flags & 16 ? 64 : 32);

    // Different names, so that a cwm file of an earlier input never hides an spr file.
    const std::string name = cwm ? "fuzz_cwm" : "fuzz_spr";
    assetsfuzz::writeFile(name + (cwm ? ".cwm" : ".spr"), data + 1, size - 1);
    if (g_sprites.loadSpr("/" + name)) {
        const uint32_t last = std::min<uint32_t>(static_cast<uint32_t>(g_sprites.getSpritesCount()), 4096) + 1;
        for (uint32_t id = 0; id <= last; ++id) {
            bool busy = false;
            if (const ImagePtr image = g_sprites.getSpriteImage(id, busy))
                assetsfuzz::sink =
                    assetsfuzz::sink + image->getPixels()[image->getPixels().size() - 1] + image->hasTransparentPixel();
        }
    }
    g_sprites.unload();
    g_logger.clearHistory();
    return 0;
}
