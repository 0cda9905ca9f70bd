// Decodes arbitrary bytes the way the texture manager does for image files: a still image
// becomes a texture, an animation an AnimatedTexture with one frame per delay. Animations
// whose frames would decode beyond the limit are refused before they are decoded.
#include <cstdint>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "core/logger.h"
#include "graphics/animatedtexture.h"
#include "graphics/apngcodec.h"
#include "graphics/graphics.h"
#include "graphics/texturemanager.h"

namespace {

// As in the PNG target: repaired chunk CRCs let mutations reach the chunk contents.
void repairCrcs(std::vector<uint8_t>& b)
{
    size_t pos = 8;
    while (pos + 12 <= b.size()) {
        const uint32_t length = uint32_t(b[pos]) << 24 | uint32_t(b[pos + 1]) << 16 | uint32_t(b[pos + 2]) << 8 | b[pos + 3];
        if (length > b.size() - pos - 12)
            break;
        const uint32_t crc = uint32_t(crc32(0, b.data() + pos + 4, length + 4));
        uint8_t* out = b.data() + pos + 8 + length;
        out[0] = uint8_t(crc >> 24);
        out[1] = uint8_t(crc >> 16);
        out[2] = uint8_t(crc >> 8);
        out[3] = uint8_t(crc);
        pos += size_t(length) + 12;
    }
}

void check(const std::vector<uint8_t>& bytes)
{
    const TexturePtr texture = g_textures.loadTexture(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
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
    repairCrcs(bytes);
    check(bytes);
    g_logger.clearHistory();
    return 0;
}
