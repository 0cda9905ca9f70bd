#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/geometry.h"

// One LZMA-compressed sheet of the appearance catalogue: a 384 x 384 RGBA bitmap holding a run
// of consecutive sprite ids of one sprite size, filled row by row.
struct SpriteSheet
{
    static constexpr int Side = 384;
    static constexpr size_t PixelBytes = size_t{Side} * Side * 4; // 589,824
    // The decoded bitmap: the pixels and at most a 122-byte header before them.
    static constexpr size_t MaxBitmapBytes = PixelBytes + 122;

    enum State : int
    {
        NotLoaded = 0,
        Loading = 1,
        Loaded = 2,
        Missing = 3
    };

    SpriteSheet(int firstId, int lastId, int spriteType, std::string file)
        : firstId(firstId), lastId(lastId), spriteType(spriteType), file(std::move(file))
    { }

    // Width and height of one sprite of this sheet, and how many it holds.
    Size getSpriteSize() const;
    int getCapacity() const;

    int firstId;
    int lastId; // cut to the capacity when registered
    int spriteType;
    // Decides which thread decodes the sheet; pixels are complete before it becomes Loaded.
    std::atomic<int> state{NotLoaded};
    std::unique_ptr<uint8_t[]> pixels; // PixelBytes, RGBA rows top-down, once Loaded
    std::string file;                  // relative to the catalogue directory
};

using SpriteSheetPtr = std::shared_ptr<SpriteSheet>;

namespace spritesheet {

// The size of one sprite of a sheet by its sprite type; types outside 0 to 35 are 32 x 32.
Size spriteTypeSize(int spriteType);
// Sprites one sheet of the type holds: (384 / width) x (384 / height).
int capacity(int spriteType);

// Decodes a whole sheet file (padding, header, varint, LZMA properties, raw LZMA1 stream) into
// RGBA rows top-down, PixelBytes at `out`: blue and red exchanged, magenta (255, 0, 255) made
// fully transparent whatever its alpha, the bottom-up rows put top-down. Throws
// stdext::exception on any fault of the file. Each thread decodes with its own buffers.
void decode(std::string_view file, uint8_t* out);

} // namespace spritesheet
