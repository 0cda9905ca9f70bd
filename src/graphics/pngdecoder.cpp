/*
 * Decodes PNG and APNG files held in memory into RGBA images. PngReader::run walks the chunks in
 * order, checking length, type and CRC of each. IDAT parts are gathered and decoded into the
 * default image when the first chunk of another kind arrives. For animations each fcTL opens a
 * frame whose fdAT parts are decoded at the next fcTL or at IEND. compose paints each frame onto
 * one shared canvas and stores a full copy of it, applying the frame's dispose step afterwards,
 * while account keeps the total decoded size within the global limit. loadApng wraps a run and
 * turns its errors into a return value and a message.
 */
#include "graphics/apngcodec.h"
#include "graphics/pngrows.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <istream>
#include <iterator>
#include <new>
#include <optional>

#include <fmt/format.h>
#include <zlib.h>

#include "core/stdext/bytes.h"

namespace {

using png_detail::DecodeError;
using png_detail::fail;

constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Deflate cannot expand data more than 1032 times (a 258-byte match per two bits).
constexpr uint64_t MAX_INFLATE_RATIO = 1032;

// Packs four characters most significant first, so a tag matches the type be32 reads from a chunk;
// constexpr lets it serve as a case label.
constexpr uint32_t tag(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

uint32_t be32(const uint8_t* p) { return stdext::loadBE<uint32_t>(p); }
uint16_t be16(const uint8_t* p) { return stdext::loadBE<uint16_t>(p); }

// Characters that cannot be printed become '?', so the name is safe to put in a message.
std::string tagName(uint32_t t)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const auto c = char(t >> (24 - 8 * i));
        s[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

// The data span points into the file buffer and is valid only while that buffer lives.
struct Chunk
{
    uint32_t type;
    std::span<const uint8_t> data;
};

// delay is held in milliseconds, computed from the fcTL fraction.
struct FrameControl
{
    uint32_t width, height, x, y;
    uint16_t delay;
    uint8_t dispose, blend;
};

enum : uint8_t
{
    DISPOSE_NONE = 0,
    DISPOSE_BACKGROUND = 1,
    DISPOSE_PREVIOUS = 2
};
enum : uint8_t
{
    BLEND_SOURCE = 0,
    BLEND_OVER = 1
};

// Compressed data of one image, possibly split over several chunks.
using DataParts = std::vector<std::span<const uint8_t>>;

// Feeds the parts of one zlib stream to inflate and hands out exactly the bytes asked for.
class Inflater
{
public:
    // The parts are referenced, not copied, so they must outlive the inflater.
    explicit Inflater(const DataParts& parts) : m_parts(parts)
    {
        if (inflateInit(&m_zs) != Z_OK)
            fail("zlib initialisation failed");
    }
    ~Inflater() { inflateEnd(&m_zs); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Fails unless exactly n bytes come out: the stream may neither end early nor run out of
    // input.
    void read(uint8_t* dst, size_t n)
    {
        m_zs.next_out = dst;
        m_zs.avail_out = static_cast<uInt>(n);
        while (m_zs.avail_out > 0) {
            if (m_ended)
                fail("image data is shorter than the image");
            // New input is fetched only when the current part is used up.
            if (m_zs.avail_in == 0 && !feed())
                fail("image data is truncated");
            step();
        }
    }

    // The stream must end exactly after the image, with a good checksum.
    void finish()
    {
        // One byte of room at a time: inflate must reach the stream end without writing anything,
        // which also makes zlib check the trailing checksum.
        uint8_t extra;
        while (!m_ended) {
            m_zs.next_out = &extra;
            m_zs.avail_out = 1;
            if (m_zs.avail_in == 0 && !feed())
                fail("image data is truncated");
            step();
            if (m_zs.avail_out == 0)
                fail("image data is longer than the image");
        }
    }

private:
    // Empty parts are skipped; false means every part has been used.
    bool feed()
    {
        while (m_next < m_parts.size()) {
            const auto part = m_parts[m_next++];
            if (!part.empty()) {
                m_zs.next_in = const_cast<Bytef*>(part.data());
                m_zs.avail_in = static_cast<uInt>(part.size());
                return true;
            }
        }
        return false;
    }

    void step()
    {
        const int r = inflate(&m_zs, Z_NO_FLUSH);
        if (r == Z_STREAM_END)
            m_ended = true;
        else if (r != Z_OK)
            fail(fmt::format("inflate failed: {}", m_zs.msg ? m_zs.msg : "error " + std::to_string(r)));
    }

    const DataParts& m_parts;
    size_t m_next = 0;
    // Zero-initialised so zlib uses its default allocator and starts with no input, as inflateInit
    // requires.
    z_stream m_zs{};
    bool m_ended = false;
};

class PngReader
{
public:
    // Indices past the end of PLTE read as opaque black, as other decoders show them.
    explicit PngReader(std::span<const uint8_t> file) : m_file(file)
    {
        // Only the alpha bytes are set; PLTE later fills the colour bytes and tRNS can lower the
        // alpha.
        for (size_t i = 0; i < 256; ++i)
            m_tables.palette[i * 4 + 3] = 255;
    }

    void run(ApngData& out);

private:
    Chunk nextChunk();
    void readHeader(const Chunk& c);
    void readPalette(const Chunk& c);
    void readTransparency(const Chunk& c);
    void readAnimationControl(const Chunk& c);
    FrameControl readFrameControl(const Chunk& c);
    void checkAncillary(const Chunk& c) const;
    void endImageData();
    void finishFrame();
    std::vector<uint8_t> decode(uint32_t width, uint32_t height, const DataParts& parts);
    void compose(FrameControl fc, const uint8_t* pixels);
    void account(uint64_t bytes);

    std::span<const uint8_t> m_file;
    size_t m_pos = 0;
    png_detail::Header m_header{};
    png_detail::Tables m_tables{};
    bool m_paletteSeen = false;
    uint32_t m_paletteEntries = 0; // also counts a true-colour image's suggested palette

    ApngData* m_out = nullptr;
    bool m_animated = false;
    uint32_t m_frameControls = 0;
    bool m_idatStarted = false, m_idatEnded = false;
    DataParts m_idat;
    std::optional<FrameControl> m_idatFrame; // fcTL that made the default image the first frame
    std::optional<FrameControl> m_frame;     // fcTL whose fdAT data is being gathered
    DataParts m_frameData;
    std::vector<uint8_t> m_canvas;
    uint64_t m_decodedBytes = 0;
};

// A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so 12 bytes besides the
// data; a 13-byte IHDR moves the position by 25.
Chunk PngReader::nextChunk()
{
    const size_t left = m_file.size() - m_pos;
    if (left < 12)
        fail("truncated chunk");
    const uint8_t* p = m_file.data() + m_pos;
    const uint32_t length = be32(p);
    // The length may not exceed 2^31 - 1 and must fit in what is left; left is at least 12, so
    // left - 12 cannot wrap.
    if (length > 0x7FFFFFFFu || length > left - 12)
        fail(fmt::format("chunk '{}' length {} exceeds the file", tagName(be32(p + 4)), length));
    const uint32_t type = be32(p + 4);
    for (int i = 4; i < 8; ++i) {
        // Clearing bit 0x20 folds lower case to upper, so each type byte must be a letter of
        // either case.
        const uint8_t ch = p[i] & ~0x20;
        if (ch < 'A' || ch > 'Z')
            fail("invalid chunk type");
    }
    // The CRC covers the type and the data but not the length.
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), p + 4, length + 4));
    if (crc != be32(p + 8 + length))
        fail(fmt::format("CRC mismatch in chunk '{}'", tagName(type)));
    m_pos += size_t(length) + 12;
    return {type, {p + 8, length}};
}

void PngReader::readHeader(const Chunk& c)
{
    // The first chunk after the signature must be a 13-byte IHDR.
    if (c.type != tag("IHDR") || c.data.size() != 13)
        fail("missing IHDR");
    const uint8_t* d = c.data.data();
    auto& h = m_header;
    h.width = be32(d);
    h.height = be32(d + 4);
    h.depth = d[8];
    h.colorType = d[9];
    h.interlace = d[12];
    if (h.width == 0 || h.height == 0 || h.width > png_limits::MAX_SIDE || h.height > png_limits::MAX_SIDE ||
        uint64_t(h.width) * h.height > png_limits::MAX_CANVAS_PIXELS)
        fail(fmt::format("unsupported image size {}x{}", h.width, h.height));
    bool depthOk = false;
    switch (h.colorType) {
    case 0: depthOk = h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8 || h.depth == 16; break;
    case 3: depthOk = h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8; break;
    case 2:
    case 4:
    case 6: depthOk = h.depth == 8 || h.depth == 16; break;
    default: break;
    }
    if (!depthOk)
        fail(fmt::format("invalid colour type {} with bit depth {}", h.colorType, h.depth));
    // Bytes 10 and 11 are the compression and filter methods, for which only 0 is defined;
    // interlace may be 0 or 1.
    if (d[10] != 0 || d[11] != 0 || h.interlace > 1)
        fail("unknown compression, filter or interlace method");
    // RGB has 3 channels, grey with alpha 2 and RGBA 4; grey and palette indices have 1.
    h.channels = h.colorType == 2 ? 3 : h.colorType == 4 ? 2 : h.colorType == 6 ? 4 : 1;
    h.bitsPerPixel = h.depth * h.channels;
    // Whole bytes per pixel, at least one: 16-bit RGBA gives 64 bits, so 8, while 1-bit grey gives
    // 1.
    h.filterUnit = (h.bitsPerPixel + 7) / 8;
}

void PngReader::readPalette(const Chunk& c)
{
    // At most one PLTE, and it must come before the image data.
    if (m_paletteSeen || m_idatStarted)
        fail("misplaced PLTE");
    if (m_header.colorType == 0 || m_header.colorType == 4)
        fail("PLTE in a greyscale image");
    const size_t n = c.data.size() / 3;
    if (c.data.size() % 3 != 0 || n == 0 || n > 256)
        fail("invalid PLTE length");
    m_paletteSeen = true;
    m_paletteEntries = static_cast<uint32_t>(n);
    // In true-colour images the entries are counted, for hIST, but not used as a colour table.
    if (m_header.colorType != 3)
        return; // a suggested palette for true-colour images
    m_tables.paletteSize = static_cast<uint32_t>(n);
    // Three colour bytes per entry go into four-byte slots, leaving alpha as set.
    for (size_t i = 0; i < n; ++i)
        std::memcpy(&m_tables.palette[i * 4], &c.data[i * 3], 3);
}

void PngReader::readTransparency(const Chunk& c)
{
    if (m_idatStarted)
        fail("tRNS after image data");
    auto& t = m_tables;
    switch (m_header.colorType) {
    case 3:
        // Needs a PLTE first; fewer alphas than entries leave the rest opaque.
        if (!m_paletteSeen || c.data.size() > t.paletteSize)
            fail("invalid tRNS for the palette");
        for (size_t i = 0; i < c.data.size(); ++i)
            t.palette[i * 4 + 3] = c.data[i];
        break;
    case 0:
        if (c.data.size() != 2)
            fail("invalid tRNS length");
        // One 16-bit grey sample, or below three 16-bit RGB samples, marks the colour shown as
        // transparent.
        t.transparentGrey = be16(c.data.data());
        break;
    case 2:
        if (c.data.size() != 6)
            fail("invalid tRNS length");
        for (int i = 0; i < 3; ++i)
            t.transparentRgb[i] = be16(c.data.data() + 2 * i);
        break;
    default: return; // images with an alpha channel have no use for it
    }
    t.trnsSeen = true;
}

void PngReader::readAnimationControl(const Chunk& c)
{
    // Silently ignored, so its frames and any later fcTL and fdAT are skipped.
    if (m_idatStarted)
        return; // an acTL after the image data does not make the file animated
    if (m_animated || c.data.size() != 8)
        fail("invalid acTL");
    m_out->numFrames = be32(c.data.data());
    m_out->numPlays = be32(c.data.data() + 4);
    if (m_out->numFrames == 0)
        fail("acTL with no frames");
    // Every frame becomes a whole canvas (plus the default image): refuse before decoding any.
    const uint64_t canvas = uint64_t(m_header.width) * m_header.height * 4;
    const uint64_t limit = png_limits::maxDecodedBytes();
    // Every frame stores a full canvas of four bytes per pixel, plus the default image: 10 frames
    // of 100x100 need 11 * 40000 = 440000 bytes within the limit.
    if (canvas * (uint64_t(m_out->numFrames) + 1) > limit)
        fail(fmt::format("animation too large: {} frames of {}x{} exceed the limit of {} bytes", m_out->numFrames,
                         m_header.width, m_header.height, limit));
    m_animated = true;
}

FrameControl PngReader::readFrameControl(const Chunk& c)
{
    if (c.data.size() != 26)
        fail("invalid fcTL length");
    // Counts every fcTL, including one before the image data, against the announced frame count.
    if (++m_frameControls > m_out->numFrames)
        fail("more fcTL chunks than acTL frames");
    const uint8_t* d = c.data.data();
    FrameControl fc{};
    // The first four bytes, the sequence number, are not read.
    fc.width = be32(d + 4);
    fc.height = be32(d + 8);
    fc.x = be32(d + 12);
    fc.y = be32(d + 16);
    const uint32_t num = be16(d + 20);
    uint32_t den = be16(d + 22);
    // A zero denominator means hundredths of a second: 3/0 is 30 ms, 1/10 is 100 ms. The product
    // fits 32 bits, since 65535 * 1000 is below 2^32.
    if (den == 0)
        den = 100;
    fc.delay = uint16_t(std::min<uint32_t>(num * 1000 / den, 0xFFFF));
    fc.dispose = d[24];
    fc.blend = d[25];
    // Summed in 64 bits, so a huge offset cannot wrap around and pass the test.
    if (fc.width == 0 || fc.height == 0 || uint64_t(fc.x) + fc.width > m_header.width ||
        uint64_t(fc.y) + fc.height > m_header.height)
        fail("frame outside the canvas");
    if (fc.dispose > DISPOSE_PREVIOUS || fc.blend > BLEND_OVER)
        fail("invalid frame dispose or blend operation");
    return fc;
}

// Ancillary chunks this reader does not use are skipped, but one whose length cannot be right
// marks a damaged file.
void PngReader::checkAncillary(const Chunk& c) const
{
    const size_t n = c.data.size();
    const int ct = m_header.colorType;
    long expected = -1;
    switch (c.type) {
    case tag("gAMA"): expected = 4; break;
    case tag("cHRM"): expected = 32; break;
    case tag("sRGB"):
    case tag("sTER"): expected = 1; break;
    case tag("pHYs"):
    case tag("oFFs"): expected = 9; break;
    case tag("tIME"): expected = 7; break;
    // bKGD is a palette index of one byte, a 16-bit grey or three 16-bit samples; sBIT has one
    // byte per channel, three for palette images.
    case tag("bKGD"): expected = ct == 3 ? 1 : (ct == 0 || ct == 4) ? 2 : 6; break;
    case tag("sBIT"): expected = ct == 0 ? 1 : ct == 4 ? 2 : ct == 6 ? 4 : 3; break;
    case tag("hIST"):
        // Without a palette the expected length is unknown, so hIST is left unchecked.
        if (!m_paletteSeen)
            return;
        expected = long(m_paletteEntries) * 2;
        break;
    case tag("iCCP"):
    case tag("iTXt"):
    case tag("tEXt"):
    case tag("zTXt"):
    case tag("eXIf"):
    case tag("pCAL"):
    case tag("sCAL"):
    case tag("sPLT"):
        // Chunks of varying length only need some content.
        if (n == 0)
            fail(fmt::format("empty '{}' chunk", tagName(c.type)));
        return;
    default: return;
    }
    if (long(n) != expected)
        fail(fmt::format("invalid '{}' chunk length {}", tagName(c.type), n));
}

void PngReader::account(uint64_t bytes)
{
    // A running total over the default image and every stored canvas copy.
    m_decodedBytes += bytes;
    const uint64_t limit = png_limits::maxDecodedBytes();
    if (m_decodedBytes > limit)
        fail(fmt::format("animation too large: its frames decode to more than the limit of {} bytes", limit));
}

std::vector<uint8_t> PngReader::decode(uint32_t width, uint32_t height, const DataParts& parts)
{
    uint64_t compressed = 0;
    for (const auto& p : parts)
        compressed += p.size();
    // Rejects an image before inflating when even maximal expansion of its data, with 64 bytes of
    // slack, cannot give rawSize bytes: 100 compressed bytes allow at most 164 * 1032 = 169248.
    if (png_detail::rawSize(m_header, width, height) > (compressed + 64) * MAX_INFLATE_RATIO)
        fail("image data is shorter than the image");
    Inflater inflater(parts);
    std::vector<uint8_t> pixels;
    // Rows are inflated on demand, and finish then requires the stream to end exactly there.
    png_detail::decodeRows(m_header, m_tables, width, height, pixels,
                           [&](uint8_t* dst, size_t n) { inflater.read(dst, n); });
    inflater.finish();
    return pixels;
}

void PngReader::compose(FrameControl fc, const uint8_t* pixels)
{
    const uint32_t cw = m_header.width;
    // For the first frame there is nothing beneath to blend over or to restore, so it is copied
    // and 'previous' acts as 'background'.
    if (m_out->frames.empty()) {
        fc.blend = BLEND_SOURCE;
        if (fc.dispose == DISPOSE_PREVIOUS)
            fc.dispose = DISPOSE_BACKGROUND;
    }
    // These images have no alpha, so every pixel is opaque and blending over gives the same result
    // as copying.
    if (!m_tables.trnsSeen && (m_header.colorType == 0 || m_header.colorType == 2 || m_header.colorType == 3))
        fc.blend = BLEND_SOURCE;
    // Allocated once, as transparent black, and carried from frame to frame.
    if (m_canvas.empty())
        m_canvas.assign(size_t(cw) * m_header.height * 4, 0);
    account(m_canvas.size());

    std::vector<uint8_t> before;
    // The canvas as it was before this frame, for restoring afterwards.
    if (fc.dispose == DISPOSE_PREVIOUS)
        before = m_canvas;
    for (uint32_t j = 0; j < fc.height; ++j) {
        uint8_t* dst = &m_canvas[(size_t(fc.y + j) * cw + fc.x) * 4];
        const uint8_t* src = pixels + size_t(j) * fc.width * 4;
        if (fc.blend == BLEND_SOURCE)
            std::memcpy(dst, src, size_t(fc.width) * 4);
        else
            png_detail::blendOver(dst, src, fc.width);
    }
    // The copy is stored before disposal, so the dispose step only shapes the canvas the next
    // frame starts from.
    m_out->frames.push_back(m_canvas);
    m_out->delays.push_back(fc.delay);
    if (fc.dispose == DISPOSE_BACKGROUND) {
        for (uint32_t j = 0; j < fc.height; ++j)
            std::memset(&m_canvas[(size_t(fc.y + j) * cw + fc.x) * 4], 0, size_t(fc.width) * 4);
    } else if (fc.dispose == DISPOSE_PREVIOUS) {
        m_canvas = std::move(before);
    }
}

void PngReader::endImageData()
{
    // Called for every chunk that follows the image data, but decodes only once.
    if (m_idatEnded)
        return;
    m_idatEnded = true;
    account(uint64_t(m_header.width) * m_header.height * 4);
    m_out->defaultImage = decode(m_header.width, m_header.height, m_idat);
    // When an fcTL came before the image data, the default image is also the first frame.
    if (m_idatFrame)
        compose(*m_idatFrame, m_out->defaultImage.data());
}

void PngReader::finishFrame()
{
    if (!m_frame)
        return;
    // A frame is its fcTL together with at least one fdAT.
    if (m_frameData.empty())
        fail("frame without data");
    const auto pixels = decode(m_frame->width, m_frame->height, m_frameData);
    compose(*m_frame, pixels.data());
    m_frame.reset();
    m_frameData.clear();
}

void PngReader::run(ApngData& out)
{
    m_out = &out;
    // m_out is set first, since acTL writes its counts through it.
    if (m_file.size() < 8 || std::memcmp(m_file.data(), SIGNATURE, 8) != 0)
        fail("not a PNG file");
    m_pos = 8;
    readHeader(nextChunk());

    for (;;) {
        if (m_pos == m_file.size())
            fail("missing IEND");
        const Chunk c = nextChunk();
        // The default image is decoded before this chunk is handled, so frames that follow are
        // composed after it.
        if (m_idatStarted && c.type != tag("IDAT"))
            endImageData();
        switch (c.type) {
        case tag("IHDR"): fail("duplicate IHDR");
        case tag("PLTE"): readPalette(c); break;
        case tag("tRNS"): readTransparency(c); break;
        case tag("acTL"): readAnimationControl(c); break;
        case tag("fcTL"): {
            // Frame chunks count only when a valid acTL came before the image data.
            if (!m_animated)
                break;
            const FrameControl fc = readFrameControl(c);
            if (!m_idatStarted) {
                // Only the first fcTL may come before the image data, and it must cover the whole
                // canvas.
                if (m_frameControls != 1 || fc.x != 0 || fc.y != 0 || fc.width != m_header.width ||
                    fc.height != m_header.height)
                    fail("the frame before the image data must cover the canvas");
                m_idatFrame = fc;
            } else {
                finishFrame();
                m_frame = fc;
            }
            break;
        }
        case tag("IDAT"):
            if (m_idatEnded)
                fail("image data chunks are not consecutive");
            // A palette image's pixels are indices, so PLTE must already be known.
            if (m_header.colorType == 3 && !m_paletteSeen)
                fail("palette image without PLTE");
            m_idatStarted = true;
            m_idat.push_back(c.data);
            break;
        case tag("fdAT"):
            if (!m_animated)
                break;
            if (!m_frame || c.data.size() < 4)
                fail("misplaced fdAT");
            // The first four bytes are the sequence number; the rest continues the frame's zlib
            // stream.
            m_frameData.push_back(c.data.subspan(4));
            break;
        case tag("IEND"):
            if (!m_idatStarted)
                fail("no image data");
            finishFrame();
            // Each announced frame must have had its fcTL by the end of the file.
            if (m_animated && m_frameControls != out.numFrames)
                fail(fmt::format("{} frames announced, {} found", out.numFrames, m_frameControls));
            // Any bytes after IEND are not read.
            return;
        default:
            // Bit 5 of the first type byte marks ancillary chunks; an unknown critical one cannot
            // be skipped.
            if (!(c.type & 0x20000000u))
                fail(fmt::format("unknown critical chunk '{}'", tagName(c.type)));
            checkAncillary(c);
            break;
        }
    }
}

} // namespace

int loadApng(std::span<const uint8_t> file, ApngData& out, std::string* error)
{
    // Reset on entry and again on failure, so a failed call leaves no partial frames behind.
    out = ApngData{};
    try {
        PngReader reader(file);
        reader.run(out);
        // IHDR follows the 8-byte signature, its length and its type, so width and height sit at
        // offsets 16 and 20; run only returns after reading them.
        out.width = int(be32(file.data() + 16));
        out.height = int(be32(file.data() + 20));
        return 0;
    } catch (const DecodeError& e) {
        if (error)
            *error = e.what();
    } catch (const std::bad_alloc&) {
        if (error)
            *error = "out of memory";
    }
    out = ApngData{};
    return -1;
}

int loadApng(std::istream& in, ApngData& out, std::string* error)
{
    // The whole stream is read into memory before decoding.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return loadApng(std::span<const uint8_t>(bytes), out, error);
}

namespace png_limits {

namespace {
// Atomic and read at each check, so the limit can be changed from another thread between or during
// decodes.
std::atomic<uint64_t> s_maxDecodedBytes{DEFAULT_MAX_DECODED_BYTES};
}

void setMaxDecodedBytes(uint64_t bytes) { s_maxDecodedBytes.store(bytes, std::memory_order_relaxed); }
uint64_t maxDecodedBytes() { return s_maxDecodedBytes.load(std::memory_order_relaxed); }

} // namespace png_limits
