// Decodes arbitrary bytes the way the texture manager does for image files: a still image
// becomes a texture, an animation an AnimatedTexture with one frame per delay. Animations
// whose frames would decode beyond the limit are refused before they are decoded.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/logger.h"
#include "graphics/animatedtexture.h"
#include "graphics/apngcodec.h"
#include "graphics/graphics.h"
#include "graphics/texturemanager.h"
#include "pngcrc.h"

namespace {

void check(const std::vector<uint8_t>& bytes)
{
    const TexturePtr texture =
        g_textures.loadTexture(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!texture || !texture->isAnimatedTexture())
        return;
    const auto& animated = static_cast<const AnimatedTexture&>(*texture);
    // No frames at all when the canvas exceeds the texture size; never a single one.
    if (animated.getFrameCount() == 1 || animated.getCurrentFrame() != 0 || animated.isFinished())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        g_logger.setLevel(Fw::LogFatal);
        g_graphics.setMaxTextureSize(4096);
        png_limits::setMaxDecodedBytes(uint64_t(16) << 20); // keeps each run small
        return true;
    }();
    (void)started;

    std::vector<uint8_t> bytes(data, data + size);
    check(bytes);
    repairPngCrcs(bytes);
    check(bytes);
    g_logger.clearHistory();
    return 0;
}
