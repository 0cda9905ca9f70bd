/*
 * Builds PNG and APNG byte streams in memory for tests. PngBuilder writes the signature, then each
 * chunk in the order its methods are called, as length, type, data and CRC, with no ordering or
 * validity check of its own. Static helpers turn 0xRRGGBBAA values into filtered rows and deflate
 * compresses them. stillPng and animatedPng chain the chunk methods into complete files.
 */
#pragma once

// Builds small PNG/APNG files chunk by chunk for tests.

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

class PngBuilder
{
public:
    // Every stream starts with the eight-byte PNG signature, so the first chunk added follows it
    // directly.
    PngBuilder() { m_bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }

    PngBuilder& ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, uint8_t interlace = 0)
    {
        std::vector<uint8_t> d;
        be32(d, w);
        be32(d, h);
        d.insert(d.end(), {depth, colorType, 0, 0, interlace});
        return chunk("IHDR", d);
    }
    PngBuilder& actl(uint32_t frames, uint32_t plays)
    {
        std::vector<uint8_t> d;
        be32(d, frames);
        be32(d, plays);
        return chunk("acTL", d);
    }
    // fcTL and fdAT share the one m_sequence counter, so their sequence numbers rise across both
    // chunk kinds in the order they are written. The frame delay is num/den seconds.
    PngBuilder& fctl(uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint16_t num, uint16_t den, uint8_t dispose,
                     uint8_t blend)
    {
        std::vector<uint8_t> d;
        be32(d, m_sequence++);
        be32(d, w);
        be32(d, h);
        be32(d, x);
        be32(d, y);
        d.insert(d.end(), {uint8_t(num >> 8), uint8_t(num), uint8_t(den >> 8), uint8_t(den), dispose, blend});
        return chunk("fcTL", d);
    }
    // Raw (already filtered) rows, compressed into one IDAT or fdAT.
    PngBuilder& idat(const std::vector<uint8_t>& raw) { return chunk("IDAT", deflate(raw)); }
    PngBuilder& fdat(const std::vector<uint8_t>& raw)
    {
        std::vector<uint8_t> d;
        be32(d, m_sequence++);
        const auto z = deflate(raw);
        d.insert(d.end(), z.begin(), z.end());
        return chunk("fdAT", d);
    }
    PngBuilder& iend() { return chunk("IEND", {}); }

    // Writes the length big-endian, then the type and data. The CRC covers type and data but not
    // the length, which is why start is taken after the length is written.
    PngBuilder& chunk(const char* type, const std::vector<uint8_t>& data)
    {
        be32(m_bytes, uint32_t(data.size()));
        const size_t start = m_bytes.size();
        m_bytes.insert(m_bytes.end(), type, type + 4);
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        be32(m_bytes, uint32_t(crc32(0, m_bytes.data() + start, uInt(data.size() + 4))));
        return *this;
    }

    // Rows of RGBA pixels with filter type 0 before each.
    static std::vector<uint8_t> rawRgba(uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels)
    {
        std::vector<uint8_t> raw;
        for (uint32_t y = 0; y < h; ++y) {
            raw.push_back(0);
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t p = pixels[y * w + x]; // 0xRRGGBBAA
                raw.insert(raw.end(), {uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
            }
        }
        return raw;
    }
    // The same pixels split into the seven Adam7 passes, each row with filter type 0.
    static std::vector<uint8_t> rawAdam7Rgba(uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels)
    {
        // Each row holds one pass's x start, y start, x step and y step. A pass whose x start lies
        // at or past the width has no pixels and writes no rows, not even filter bytes. For a 1x1
        // image only the first pass writes anything: one row of 5 bytes.
        static constexpr uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        std::vector<uint8_t> raw;
        for (const auto& p : passes) {
            for (uint32_t y = p[1]; y < h; y += p[3]) {
                if (p[0] >= w)
                    break;
                raw.push_back(0);
                for (uint32_t x = p[0]; x < w; x += p[2]) {
                    const uint32_t v = pixels[y * w + x];
                    raw.insert(raw.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
                }
            }
        }
        return raw;
    }
    static std::vector<uint8_t> deflate(const std::vector<uint8_t>& raw, int level = 9)
    {
        // compressBound gives the largest possible output; compress2 then sets n to the real
        // compressed size, and the buffer is cut to that size.
        uLongf n = compressBound(uLong(raw.size()));
        std::vector<uint8_t> z(n);
        compress2(z.data(), &n, raw.data(), uLong(raw.size()), level);
        z.resize(n);
        return z;
    }

    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    std::string str() const { return {m_bytes.begin(), m_bytes.end()}; }

private:
    static void be32(std::vector<uint8_t>& v, uint32_t x)
    {
        v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
    }

    std::vector<uint8_t> m_bytes;
    uint32_t m_sequence = 0;
};

// 0xRRGGBBAA pixels as bytes.
inline std::vector<uint8_t> rgba(const std::vector<uint32_t>& pixels)
{
    std::vector<uint8_t> bytes;
    for (const uint32_t p : pixels)
        bytes.insert(bytes.end(), {uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    return bytes;
}

inline std::string stillPng(uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels)
{
    PngBuilder png;
    // Bit depth 8 with colour type 6 is RGBA, matching the four bytes per pixel that rawRgba
    // writes.
    png.ihdr(w, h, 8, 6).idat(PngBuilder::rawRgba(w, h, pixels)).iend();
    return png.str();
}

// An animation of 1x1 frames of the given colours; each delay in milliseconds.
inline std::string animatedPng(const std::vector<uint32_t>& colours, const std::vector<uint16_t>& delays,
                               uint32_t plays)
{
    // delays needs at least as many entries as colours. With a denominator of 1000, each delay
    // counts milliseconds.
    PngBuilder png;
    png.ihdr(1, 1, 8, 6).actl(uint32_t(colours.size()), plays);
    for (size_t i = 0; i < colours.size(); ++i) {
        png.fctl(1, 1, 0, 0, delays[i], 1000, 0, 0);
        const auto raw = PngBuilder::rawRgba(1, 1, {colours[i]});
        // The first frame's fcTL comes before IDAT, so the default image is also frame 0. Later
        // frames go in fdAT.
        if (i == 0)
            png.idat(raw);
        else
            png.fdat(raw);
    }
    png.iend();
    return png.str();
}
