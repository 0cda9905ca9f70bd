/*
 * Decodes sheet files of the appearance catalogue into RGBA bitmaps and maps each sprite type to
 * its sprite size and per-sheet capacity. decode parses a short header with Reader, then runs the
 * rest through a raw LZMA1 decoder into a per-thread buffer sized for the largest bitmap. It
 * checks the bitmap's pixel offset, then converts each row with convertRow into the caller's
 * output in reversed row order.
 */
#include "assets/spritesheet.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/stdext/bytes.h"
#include "core/stdext/exception.h"

namespace spritesheet {
namespace {

// Width and height in units of 32 pixels, by sprite type.
constexpr uint8_t TypeSizes[36][2] = {
    {1, 1}, {1, 2}, {2, 1}, {2, 2}, {1, 3}, {1, 4},  {1, 6},  {1, 12}, {2, 3},  {2, 4},  {2, 6},  {2, 12},
    {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 6}, {3, 12}, {4, 1},  {4, 2},  {4, 3},  {4, 4},  {4, 6},  {4, 12},
    {6, 1}, {6, 2}, {6, 3}, {6, 4}, {6, 6}, {6, 12}, {12, 1}, {12, 2}, {12, 3}, {12, 4}, {12, 6}, {12, 12},
};

// No sheet decodes to more than MaxBitmapBytes, so a larger dictionary is never needed; the cap
// keeps a crafted header from making the decoder allocate gigabytes.
constexpr uint32_t MaxDictionary = 1u << 20;
// One row of 384 RGBA pixels: 1536 bytes.
constexpr size_t RowBytes = size_t{SpriteSheet::Side} * 4;

// The decoder and the output buffer of one thread, kept between sheets.
struct Decoder
{
    // The buffer holds MaxBitmapBytes, so any bitmap whose pixels end within it decodes in one
    // call.
    Decoder() : buffer(SpriteSheet::MaxBitmapBytes) { }
    // Frees the decoder's memory when the thread ends.
    ~Decoder() { lzma_end(&stream); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    lzma_stream stream = LZMA_STREAM_INIT;
    std::vector<uint8_t> buffer;
};

class Reader
{
public:
    explicit Reader(std::string_view data) : m_data(data) { }

    uint8_t byte()
    {
        if (m_pos >= m_data.size())
            throw stdext::exception("sprite sheet header is cut short");
        return static_cast<uint8_t>(m_data[m_pos++]);
    }
    void skip(size_t count)
    {
        // Compared as remaining bytes, so pos + count cannot wrap.
        if (m_data.size() - m_pos < count)
            throw stdext::exception("sprite sheet header is cut short");
        m_pos += count;
    }
    uint32_t u32()
    {
        // Little-endian: the first byte is the lowest.
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t{byte()} << (8 * i);
        return v;
    }
    std::string_view rest() const { return m_data.substr(m_pos); }

private:
    std::string_view m_data;
    size_t m_pos = 0;
};

// One row of BGRA pixels to RGBA; magenta becomes transparent black.
void convertRow(const uint8_t* src, uint8_t* dst)
{
    for (int x = 0; x < SpriteSheet::Side; ++x, src += 4, dst += 4) {
        uint32_t v;
        std::memcpy(&v, src, 4);
        // Loaded as one native word, so bytes B G R A put B in the low byte; magenta is blue and
        // red 255 with green 0, whatever the alpha.
        if ((v & 0x00FFFFFFu) == 0x00FF00FFu)
            v = 0;
        else
            v = (v & 0xFF00FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu);
        // Example: bytes 10 20 30 FF come out as 30 20 10 FF.
        std::memcpy(dst, &v, 4);
    }
}

} // namespace

Size spriteTypeSize(int spriteType)
{
    if (spriteType < 0 || spriteType >= 36)
        return {32, 32};
    // Example: type 1 is 1 x 2 units, so 32 wide and 64 high.
    return {TypeSizes[spriteType][0] * 32, TypeSizes[spriteType][1] * 32};
}

int capacity(int spriteType)
{
    const Size size = spriteTypeSize(spriteType);
    // Example: type 1 holds (384 / 64) * (384 / 32) = 6 * 12 = 72 sprites; type 35 holds one.
    return (SpriteSheet::Side / size.height()) * (SpriteSheet::Side / size.width());
}

void decode(std::string_view file, uint8_t* out)
{
    Reader in(file);
    // Skips zero bytes up to the first nonzero one, which is consumed with them.
    while (in.byte() == 0) { }
    in.skip(4);
    // A varint: bytes with the high bit set continue it, and the first byte without it ends it.
    while (in.byte() & 0x80) { }
    const uint8_t properties = in.byte();
    const uint32_t dictionary = in.u32();
    in.skip(8);

    lzma_options_lzma options{};
    // Example: a properties byte of 93 gives lc 3, lp 0, pb 2.
    options.lc = properties % 9;
    options.lp = properties / 9 % 5;
    options.pb = properties / 45;
    options.dict_size = std::min(dictionary, MaxDictionary);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    // Each thread keeps its decoder and buffer across sheets; the stream is initialised again for
    // every sheet.
    thread_local Decoder decoder;
    lzma_stream& stream = decoder.stream;
    const lzma_ret init = lzma_raw_decoder(&stream, filters);
    if (init != LZMA_OK)
        throw stdext::exception("failed to initialize lzma raw decoder result: {}", static_cast<int>(init));

    const std::string_view data = in.rest();
    stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
    stream.avail_in = data.size();
    stream.next_out = decoder.buffer.data();
    stream.avail_out = decoder.buffer.size();
    // One call with all the input; output that does not fit the buffer leaves the stream
    // unfinished, which is rejected below.
    const lzma_ret result = lzma_code(&stream, LZMA_RUN);
    const size_t decoded = decoder.buffer.size() - stream.avail_out;
    // At least 14 bytes, so the 4-byte pixel offset at byte 10 can be read.
    if (result != LZMA_STREAM_END || decoded < 14)
        throw stdext::exception("LZMA decompression failed");

    const uint8_t* bitmap = decoder.buffer.data();
    const uint64_t offset = stdext::loadLE<uint32_t>(bitmap + 10);
    // With MaxBitmapBytes this allows at most 122 bytes before the pixels.
    if (offset + SpriteSheet::PixelBytes > SpriteSheet::MaxBitmapBytes)
        throw stdext::exception("sprite sheet image offset out of bounds");
    // A stream that ends before the last pixel would leave bytes of an earlier sheet in the buffer.
    if (offset + SpriteSheet::PixelBytes > decoded)
        throw stdext::exception("LZMA decompression failed");

    // The bitmap's rows run bottom-up.
    const uint8_t* pixels = bitmap + offset;
    // Output row 0 comes from the last stored row.
    for (int row = 0; row < SpriteSheet::Side; ++row)
        convertRow(pixels + (SpriteSheet::Side - 1 - row) * RowBytes, out + row * RowBytes);
}

} // namespace spritesheet

Size SpriteSheet::getSpriteSize() const { return spritesheet::spriteTypeSize(spriteType); }

int SpriteSheet::getCapacity() const { return spritesheet::capacity(spriteType); }
