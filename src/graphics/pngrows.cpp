/*
 * Turns the decompressed data of a PNG image into 8-bit RGBA rows. Each row is pulled through the
 * caller's read callback with its leading filter-type byte, unfiltered against the previous row of
 * the same pass, then converted by convertRow using the header and the palette and transparency
 * tables. unfilter picks a scalar routine by bytes per filter unit, or SSE2 routines for 3- and
 * 4-byte units where available. rawSize gives the byte count the decompressed stream must hold,
 * with or without Adam7 interlacing. blendOver composites RGBA pixels, source over destination.
 */
#include "graphics/pngrows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/stdext/bytes.h"

namespace png_detail {

namespace {

struct Pass
{
    uint32_t x, y, dx, dy;
};
// Each pass is its first column x, first row y, column step dx and row step dy; pass 2, for
// example, covers columns 4, 12, … of rows 0, 8, ….
constexpr Pass ADAM7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Counts the positions start, start+step, … below size by ceiling division. For example, size 10,
// start 4, step 8 gives (10-4+7)/8 = 1 (column 4 only); a start at or past size gives 0.
uint32_t passExtent(uint32_t size, uint32_t start, uint32_t step)
{
    return size > start ? (size - start + step - 1) / step : 0;
}

// Picks whichever of left a, above b and upper-left c lies closest to a+b-c; |b-c| is a's
// distance, |a-c| is b's. Ties prefer a, then b. Example a=10, b=20, c=12: distances 8, 2, 6, so
// it picks 20.
inline uint8_t paeth(int a, int b, int c)
{
    const int p = b - c;
    const int q = a - c;
    const int pa = std::abs(p);
    const int pb = std::abs(q);
    const int pc = std::abs(p + q);
    return uint8_t((pa <= pb && pa <= pc) ? a : pb <= pc ? b : c);
}

// U is the filter unit in bytes, and bytes before the first unit have a zero left neighbour. prev
// must hold n bytes (zeros for a first row). Types 1, 3 and 4 read already-restored bytes, so they
// run left to right in place.
template<uint32_t U> void unfilterUnit(uint8_t type, uint8_t* row, const uint8_t* prev, size_t n)
{
    switch (type) {
    case 0: return;
    case 1:
        for (size_t i = U; i < n; ++i)
            row[i] = uint8_t(row[i] + row[i - U]);
        return;
    case 2:
        for (size_t i = 0; i < n; ++i)
            row[i] = uint8_t(row[i] + prev[i]);
        return;
    case 3:
        // With a and c zero in the first unit, Average reduces to prev/2 and Paeth always yields
        // prev.
        for (size_t i = 0; i < U && i < n; ++i)
            row[i] = uint8_t(row[i] + (prev[i] >> 1));
        for (size_t i = U; i < n; ++i)
            row[i] = uint8_t(row[i] + ((row[i - U] + prev[i]) >> 1));
        return;
    case 4:
        for (size_t i = 0; i < U && i < n; ++i)
            row[i] = uint8_t(row[i] + prev[i]);
        for (size_t i = U; i < n; ++i)
            row[i] = uint8_t(row[i] + paeth(row[i - U], prev[i], prev[i - U]));
        return;
    default: fail(fmt::format("invalid filter type {}", type));
    }
}

// One row of samples to RGBA.
void convertRow(const Header& h, const Tables& t, const uint8_t* src, uint8_t* dst, uint32_t width)
{
    const bool trns = t.trnsSeen;
    // Sub-byte samples are packed from the high bit down. For d=2, sample 5 starts at bit 10, so
    // it is byte 1 shifted right by 4. scale stretches the top value to 255 (85 for d=2, 17 for
    // d=4). The grey transparency test compares the unscaled sample.
    if (h.depth < 8) {
        const uint32_t d = h.depth;
        const uint32_t mask = (1u << d) - 1;
        const uint32_t scale = 255 / mask;
        for (uint32_t i = 0; i < width; ++i, dst += 4) {
            const uint32_t bit = i * d;
            const uint32_t v = (src[bit >> 3] >> (8 - d - (bit & 7))) & mask;
            if (h.colorType == 3) {
                std::memcpy(dst, &t.palette[v * 4], 4);
            } else {
                dst[0] = dst[1] = dst[2] = uint8_t(v * scale);
                dst[3] = (trns && v == t.transparentGrey) ? 0 : 255;
            }
        }
        return;
    }
    if (h.depth == 8) {
        switch (h.colorType) {
        case 0:
            for (uint32_t i = 0; i < width; ++i, dst += 4) {
                const uint8_t g = src[i];
                dst[0] = dst[1] = dst[2] = g;
                dst[3] = (trns && g == t.transparentGrey) ? 0 : 255;
            }
            return;
        case 2:
            for (uint32_t i = 0; i < width; ++i, dst += 4, src += 3) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                dst[3] = (trns && src[0] == t.transparentRgb[0] && src[1] == t.transparentRgb[1] &&
                          src[2] == t.transparentRgb[2])
                             ? 0
                             : 255;
            }
            return;
        case 3:
            for (uint32_t i = 0; i < width; ++i, dst += 4)
                std::memcpy(dst, &t.palette[size_t(src[i]) * 4], 4);
            return;
        case 4:
            for (uint32_t i = 0; i < width; ++i, dst += 4, src += 2) {
                dst[0] = dst[1] = dst[2] = src[0];
                dst[3] = src[1];
            }
            return;
        // Colour type 6 at depth 8 is already RGBA and is copied whole.
        default: std::memcpy(dst, src, size_t(width) * 4); return;
        }
    }
    // 16-bit samples keep their high byte; transparency compares the full value.
    auto s16 = [](const uint8_t* p) { return stdext::loadBE<uint16_t>(p); };
    for (uint32_t i = 0; i < width; ++i, dst += 4) {
        switch (h.colorType) {
        case 0: {
            const uint8_t* p = src + i * 2;
            dst[0] = dst[1] = dst[2] = p[0];
            dst[3] = (trns && s16(p) == t.transparentGrey) ? 0 : 255;
            break;
        }
        case 2: {
            const uint8_t* p = src + i * 6;
            dst[0] = p[0];
            dst[1] = p[2];
            dst[2] = p[4];
            dst[3] = (trns && s16(p) == t.transparentRgb[0] && s16(p + 2) == t.transparentRgb[1] &&
                      s16(p + 4) == t.transparentRgb[2])
                         ? 0
                         : 255;
            break;
        }
        case 4: {
            const uint8_t* p = src + i * 4;
            dst[0] = dst[1] = dst[2] = p[0];
            dst[3] = p[2];
            break;
        }
        default: {
            const uint8_t* p = src + i * 8;
            dst[0] = p[0];
            dst[1] = p[2];
            dst[2] = p[4];
            dst[3] = p[6];
            break;
        }
        }
    }
}

#if defined(__SSE2__)
// Whole pixels of 3 or 4 bytes in the low bytes of 16-bit lanes; the filters that depend on
// the pixel to the left run one pixel per step, which is what bounds their speed.
template<uint32_t U> inline __m128i loadPixel(const uint8_t* p)
{
    // Only U bytes are read; the remaining 16-bit lanes stay zero.
    uint32_t v = 0;
    std::memcpy(&v, p, U);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
}

template<uint32_t U> inline void storePixel(uint8_t* p, __m128i v)
{
    // Lanes were masked to 0..255, so saturation never alters them. Only U bytes are written, so
    // the next pixel is not overwritten.
    const uint32_t x = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    std::memcpy(p, &x, U);
}

inline __m128i abs16(__m128i x)
{
    // The sign mask is all ones for negative lanes, so the xor and subtract form the
    // two's-complement negation.
    const __m128i negative = _mm_srai_epi16(x, 15);
    return _mm_sub_epi16(_mm_xor_si128(x, negative), negative);
}

// Relies on mask lanes being all ones or all zeros, as the compares produce.
inline __m128i select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template<uint32_t U> bool unfilterSimd(uint8_t type, uint8_t* row, const uint8_t* prev, size_t n)
{
    // Returning false hands rows that are not whole units, and unknown types, to the scalar
    // routine. a holds the last restored pixel and c the pixel above it, both zero at the start as
    // the first-unit rule needs. The byte mask keeps the 16-bit sums modulo 256.
    if (n % U != 0)
        return false;
    const __m128i byteMask = _mm_set1_epi16(0xFF);
    __m128i a = _mm_setzero_si128();
    __m128i c = _mm_setzero_si128();
    size_t i = 0;
    switch (type) {
    case 1:
        for (; i + U <= n; i += U) {
            a = _mm_and_si128(_mm_add_epi16(a, loadPixel<U>(row + i)), byteMask);
            storePixel<U>(row + i, a);
        }
        return true;
    case 2:
        // Up has no dependence on the left pixel, so it adds 16 bytes at a time with wrapping byte
        // addition; the tail goes byte by byte.
        for (; i + 16 <= n; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(x, b));
        }
        for (; i < n; ++i)
            row[i] = uint8_t(row[i] + prev[i]);
        return true;
    case 3:
        for (; i + U <= n; i += U) {
            const __m128i b = loadPixel<U>(prev + i);
            // In 16-bit lanes, a+b (up to 510) is halved without losing its ninth bit.
            const __m128i avg = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
            a = _mm_and_si128(_mm_add_epi16(avg, loadPixel<U>(row + i)), byteMask);
            storePixel<U>(row + i, a);
        }
        return true;
    case 4:
        for (; i + U <= n; i += U) {
            const __m128i b = loadPixel<U>(prev + i);
            // pa is b-c and pb is a-c, matching p and q of the scalar paeth. Selecting a first,
            // then b, then c keeps its tie order.
            __m128i pa = _mm_sub_epi16(b, c);
            __m128i pb = _mm_sub_epi16(a, c);
            __m128i pc = abs16(_mm_add_epi16(pa, pb));
            pa = abs16(pa);
            pb = abs16(pb);
            const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
            const __m128i nearest =
                select(_mm_cmpeq_epi16(smallest, pa), a, select(_mm_cmpeq_epi16(smallest, pb), b, c));
            a = _mm_and_si128(_mm_add_epi16(nearest, loadPixel<U>(row + i)), byteMask);
            storePixel<U>(row + i, a);
            // The pixel above this one becomes the upper-left of the next.
            c = b;
        }
        return true;
    default: return false;
    }
}
#endif

} // namespace

void unfilter(uint8_t type, uint8_t* row, const uint8_t* prev, size_t length, uint32_t unit)
{
    // unit is the filter unit size; sizes 1, 2, 3, 4 and 6 have their own cases, and any other
    // value takes the 8-byte routine. Type 0 skips the SIMD attempt since it leaves the row as it
    // is.
    switch (unit) {
    case 1: return unfilterUnit<1>(type, row, prev, length);
    case 2: return unfilterUnit<2>(type, row, prev, length);
#if defined(__SSE2__)
    case 3:
        if (type != 0 && unfilterSimd<3>(type, row, prev, length))
            return;
        return unfilterUnit<3>(type, row, prev, length);
    case 4:
        if (type != 0 && unfilterSimd<4>(type, row, prev, length))
            return;
        return unfilterUnit<4>(type, row, prev, length);
#else
    case 3: return unfilterUnit<3>(type, row, prev, length);
    case 4: return unfilterUnit<4>(type, row, prev, length);
#endif
    case 6: return unfilterUnit<6>(type, row, prev, length);
    default: return unfilterUnit<8>(type, row, prev, length);
    }
}

uint64_t rawSize(const Header& h, uint32_t width, uint32_t height)
{
    // Every row carries one filter-type byte. An interlaced pass that is empty in either direction
    // adds no rows; a 1x1 image, for example, has only its first pass.
    if (h.interlace == 0)
        return uint64_t(height) * (rowBytes(h, width) + 1);
    uint64_t total = 0;
    for (const Pass& p : ADAM7) {
        const uint32_t pw = passExtent(width, p.x, p.dx);
        const uint32_t ph = passExtent(height, p.y, p.dy);
        if (pw && ph)
            total += uint64_t(ph) * (rowBytes(h, pw) + 1);
    }
    return total;
}

// read must fill exactly the count asked for. Pixels are appended to out, keeping what it already
// holds.
void decodeRows(const Header& h, const Tables& t, uint32_t width, uint32_t height, std::vector<uint8_t>& out,
                const std::function<void(uint8_t*, size_t)>& read)
{
    const size_t outStride = size_t(width) * 4;
    out.reserve(out.size() + outStride * height);
    // Output rows equal the unfiltered rows here, so the row above is the last one appended, or
    // zeros for the first row.
    if (h.interlace == 0 && h.colorType == 6 && h.depth == 8) {
        // Already RGBA: each row is unfiltered against the one appended before it.
        std::vector<uint8_t> row(outStride + 1);
        const std::vector<uint8_t> zeros(outStride, 0);
        for (uint32_t y = 0; y < height; ++y) {
            read(row.data(), outStride + 1);
            unfilter(row[0], row.data() + 1, y ? out.data() + out.size() - outStride : zeros.data(), outStride, 4);
            out.insert(out.end(), row.begin() + 1, row.end());
        }
        return;
    }

    const size_t maxRow = size_t(rowBytes(h, width));
    // Buffers fit a full-width row plus its type byte. prev starts zeroed to serve as the row
    // above the first. After each row the swap makes the row just restored the previous one.
    std::vector<uint8_t> cur(maxRow + 1), prev(maxRow + 1);
    std::vector<uint8_t> line(outStride);
    if (h.interlace == 0) {
        for (uint32_t y = 0; y < height; ++y) {
            read(cur.data(), maxRow + 1);
            unfilter(cur[0], cur.data() + 1, prev.data() + 1, maxRow, h.filterUnit);
            convertRow(h, t, cur.data() + 1, line.data(), width);
            out.insert(out.end(), line.begin(), line.end());
            cur.swap(prev);
        }
        return;
    }

    // Interlaced: the passes are decoded first, each into its own packed pixels (together
    // exactly the image's size), and the rows are then put together in order.
    struct PassPixels
    {
        uint32_t width = 0, height = 0;
        size_t offset = 0;
    };
    std::array<PassPixels, 7> passes{};
    size_t total = 0;
    for (size_t i = 0; i < 7; ++i) {
        const Pass& p = ADAM7[i];
        // Offsets accumulate pass by pass. For a 10x10 image, pass 1 is 2x2 pixels at offset 0,
        // and pass 2 is 1x2 pixels at offset 16.
        passes[i] = {passExtent(width, p.x, p.dx), passExtent(height, p.y, p.dy), total};
        total += size_t(passes[i].width) * passes[i].height * 4;
    }
    const auto packed = std::make_unique_for_overwrite<uint8_t[]>(total);
    for (size_t i = 0; i < 7; ++i) {
        const PassPixels& pass = passes[i];
        if (!pass.width || !pass.height)
            continue;
        const size_t rb = size_t(rowBytes(h, pass.width));
        // Each pass begins its own filter chain, so its first row unfilters against zeros.
        std::fill(prev.begin(), prev.end(), 0);
        for (uint32_t j = 0; j < pass.height; ++j) {
            read(cur.data(), rb + 1);
            unfilter(cur[0], cur.data() + 1, prev.data() + 1, rb, h.filterUnit);
            convertRow(h, t, cur.data() + 1, packed.get() + pass.offset + size_t(j) * pass.width * 4, pass.width);
            cur.swap(prev);
        }
    }
    for (uint32_t y = 0; y < height; ++y) {
        // Every pixel of the row belongs to exactly one of the passes that hold the row.
        for (size_t i = 0; i < 7; ++i) {
            const Pass& p = ADAM7[i];
            const PassPixels& pass = passes[i];
            // Row y lies in a pass when y is at or past its first row and on its row step. Pixel k
            // of that pass row then lands at column x + k·dx.
            if (!pass.width || y < p.y || (y - p.y) % p.dy != 0)
                continue;
            const uint8_t* src = packed.get() + pass.offset + size_t((y - p.y) / p.dy) * pass.width * 4;
            for (uint32_t k = 0; k < pass.width; ++k)
                std::memcpy(&line[(size_t(p.x) + size_t(k) * p.dx) * 4], src + size_t(k) * 4, 4);
        }
        out.insert(out.end(), line.begin(), line.end());
    }
}

// Composites non-premultiplied pixels. The output alpha, scaled by 65025, is d = 65025 -
// (255-b)(255-a), and each colour is weighted by its effective alpha over d. Example: a=128 over
// an opaque pixel gives d=65025 and alpha 255, so a source of 200 over a destination of 0 gives
// 32640·200/65025 ≈ 100.
void blendOver(uint8_t* dst, const uint8_t* src, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i, dst += 4, src += 4) {
        const uint32_t a = src[3];
        const uint32_t b = dst[3];
        if (a == 0)
            continue;
        // An opaque source or a fully transparent destination just takes the source pixel.
        if (a == 255 || b == 0) {
            std::memcpy(dst, src, 4);
            continue;
        }
        const uint32_t u = 255 - a;
        const uint32_t d = 65025 - (255 - b) * u;
        for (int c = 0; c < 3; ++c)
            dst[c] = uint8_t((a * 255 * src[c] + u * b * dst[c]) / d);
        dst[3] = uint8_t(d / 255);
    }
}

} // namespace png_detail
