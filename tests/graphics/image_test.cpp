/*
 * Tests the PNG codec: loadApng decoding hand-built files and savePng encoding. PngBuilder
 * assembles chunks with correct lengths and CRCs, and rows() prepends filter bytes, so each test
 * controls exactly which header fields, chunks and filtered rows the reader sees. decodeDefault
 * runs loadApng and returns its RGBA8 default image. Writer tests read their output back through
 * both the codec and libspng, and compare the written zlib stream against zlib's own strategies.
 * The last test runs decoding and encoding on four threads at once to catch state shared between
 * calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <qrcodegen/qrcodegen.hpp>
#include <spng.h>
#include <zlib.h>

#include "core/logger.h"
#include "core/stdext/exception.h"
#include "graphics/apngcodec.h"
#include "graphics/image.h"
#include "pngbuilder.h"
#include "support/tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds w*h RGBA pixels from a seeded mt19937, so a given seed always gives the same image;
// colour bytes are a ramp in x and y plus noise of 0..6, wrapping at 256, and alpha is 255 two
// times in three, otherwise random.
Bytes noiseRgba(uint32_t w, uint32_t h, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); ++i) // smooth ramps with noise, so every filter gets chosen somewhere
        px[i] = uint8_t((i % 4 == 3) ? (rng() % 3 ? 255 : rng()) : (i / 4 % w) * 3 + (i / 4 / w) * 5 + rng() % 7);
    return px;
}

// Decodes with libspng as an independent reader into RGBA8, and returns an empty vector if the
// size query or the decode fails.
Bytes spngDecode(const Bytes& file)
{
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    size_t n = 0;
    Bytes out;
    if (spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &n) == 0) {
        out.resize(n);
        if (spng_decode_image(ctx, out.data(), n, SPNG_FMT_RGBA8, 0) != 0)
            out.clear();
    }
    spng_ctx_free(ctx);
    return out;
}

// Fails the current test when loadApng returns nonzero and shows its error text, but still returns
// whatever defaultImage holds.
Bytes decodeDefault(const Bytes& file)
{
    ApngData apng;
    std::string error;
    EXPECT_EQ(loadApng(std::span<const uint8_t>(file), apng, &error), 0) << error;
    return apng.defaultImage;
}

// Packs filtered row bytes for a w x h image with `bytesPerRow` sample bytes per row.
Bytes rows(const std::vector<Bytes>& rowData)
{
    // Each row gets a leading 0, filter type None, then its bytes unchanged, giving the unfiltered
    // scanline data that idat() is given.
    Bytes raw;
    for (const Bytes& r : rowData) {
        raw.push_back(0);
        raw.insert(raw.end(), r.begin(), r.end());
    }
    return raw;
}

} // namespace

TEST(PngReader, ColourTypesAndDepthsToRgba)
{
    struct Case
    {
        const char* name;
        uint32_t w;
        uint8_t depth, colorType;
        std::vector<std::pair<const char*, Bytes>> extra; // chunks before IDAT
        Bytes row;
        Bytes expected;
    };
    // Every case is a one-row image decoded to RGBA8. For example, 2-bit grey 0..3 scales by 85 to
    // 0, 85, 170, 255. In 4-bit grey, 0x7 expands to 0x77 = 119 and matches the tRNS key 7, so its
    // alpha is 0. In 16-bit grey each sample keeps its high byte, but tRNS compares all 16 bits,
    // so 0x1234 is clear while 0x1235 is opaque. Palette index 3 with a one-entry PLTE gives
    // opaque black.
    const Case cases[] = {
        {"1-bit grey", 2, 1, 0, {}, {0b01000000}, {0, 0, 0, 255, 255, 255, 255, 255}},
        {"2-bit grey",
         4,
         2,
         0,
         {},
         {0b00011011},
         {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
        {"4-bit grey with tRNS", 2, 4, 0, {{"tRNS", {0, 7}}}, {0x7F}, {119, 119, 119, 0, 255, 255, 255, 255}},
        {"16-bit grey keeps the high byte, tRNS at full depth",
         2,
         16,
         0,
         {{"tRNS", {0x12, 0x34}}},
         {0x12, 0x34, 0x12, 0x35},
         {0x12, 0x12, 0x12, 0, 0x12, 0x12, 0x12, 255}},
        {"palette with one tRNS entry",
         2,
         8,
         3,
         {{"PLTE", {1, 2, 3, 4, 5, 6}}, {"tRNS", {0}}},
         {0, 1},
         {1, 2, 3, 0, 4, 5, 6, 255}},
        {"palette index past PLTE", 2, 2, 3, {{"PLTE", {9, 8, 7}}}, {0b00110000}, {9, 8, 7, 255, 0, 0, 0, 255}},
        {"grey with alpha", 2, 8, 4, {}, {10, 20, 30, 40}, {10, 10, 10, 20, 30, 30, 30, 40}},
        {"16-bit grey with alpha", 1, 16, 4, {}, {0xAB, 0xCD, 0x80, 0x01}, {0xAB, 0xAB, 0xAB, 0x80}},
        {"RGB with tRNS", 2, 8, 2, {{"tRNS", {0, 1, 0, 2, 0, 3}}}, {1, 2, 3, 1, 2, 4}, {1, 2, 3, 0, 1, 2, 4, 255}},
        {"16-bit RGB", 1, 16, 2, {}, {1, 2, 3, 4, 5, 6}, {1, 3, 5, 255}},
        {"16-bit RGBA", 1, 16, 6, {}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 3, 5, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngBuilder png;
        // Height is 1, so the case's row is the whole image.
        png.ihdr(c.w, 1, c.depth, c.colorType);
        for (const auto& [type, data] : c.extra)
            png.chunk(type, data);
        png.idat(rows({c.row})).iend();
        EXPECT_EQ(decodeDefault(png.bytes()), c.expected);
    }
}

TEST(PngReader, UndoesEveryFilterType)
{
    // 2x2 RGB rows encoded with each filter; the expected pixels are known.
    const Bytes row0{10, 20, 30, 40, 50, 60};
    const Bytes row1{15, 25, 35, 45, 55, 65};
    // Row 0 is stored unfiltered and row 1 is encoded with the given type. a is the byte one RGB
    // pixel (3 bytes) to the left, b the byte above and c the byte above-left. pred holds the
    // None, Sub, Up, Average and Paeth predictors, and subtracting with uint8_t wrap-around gives
    // the filtered byte.
    auto filtered = [&](uint8_t type) {
        Bytes out{0};
        out.insert(out.end(), row0.begin(), row0.end());
        out.push_back(type);
        for (int i = 0; i < 6; ++i) {
            const int a = i >= 3 ? row1[i - 3] : 0, b = row0[i], c = i >= 3 ? row0[i - 3] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Paeth picks a, then b, then c on ties, as the PNG specification orders them.
            const int pred[5] = {0, a, b, (a + b) / 2, (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c};
            out.push_back(uint8_t(row1[i] - pred[type]));
        }
        return out;
    };
    for (uint8_t type = 0; type <= 4; ++type) {
        SCOPED_TRACE(int(type));
        PngBuilder png;
        png.ihdr(2, 2, 8, 2).idat(filtered(type)).iend();
        // Every filter type must give back the same pixels, with alpha 255 added to the RGB
        // samples.
        EXPECT_EQ(decodeDefault(png.bytes()),
                  (Bytes{10, 20, 30, 255, 40, 50, 60, 255, 15, 25, 35, 255, 45, 55, 65, 255}));
    }
}

TEST(PngReader, InterlacedImagesDecodeToTheirPixels)
{
    for (const auto& [w, h] : {std::pair{1u, 1u}, {3u, 5u}, {9u, 9u}, {17u, 2u}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        std::vector<uint32_t> pixels(size_t(w) * h);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint32_t(i * 0x01030507u + 0x10203040u);
        PngBuilder png;
        // Interlace method 1 is Adam7; rawAdam7Rgba lays the pixels out in its seven passes, and
        // the sizes include 1x1 and widths that leave passes partly filled.
        png.ihdr(w, h, 8, 6, 1).idat(PngBuilder::rawAdam7Rgba(w, h, pixels)).iend();
        // rawRgba of a (w*h)x1 image is one filter byte followed by every pixel in order; erasing
        // that byte leaves the expected RGBA stream.
        Bytes expected = PngBuilder::rawRgba(w * h, 1, pixels); // one row holding every pixel in order
        expected.erase(expected.begin());
        EXPECT_EQ(decodeDefault(png.bytes()), expected);
    }
}

TEST(PngReader, DamagedFilesAreRefused)
{
    const Bytes good = [] {
        PngBuilder p;
        p.ihdr(2, 2, 8, 6).idat(PngBuilder::rawRgba(2, 2, {1, 2, 3, 4})).iend();
        return p.bytes();
    }();
    ASSERT_EQ(decodeDefault(good).size(), 16u);
    // Offset of the IDAT length field: the 8-byte signature plus the 25-byte IHDR chunk (4 length,
    // 4 type, 13 data, 4 CRC).
    const size_t idatLengthAt = 8 + 25;
    auto mutate = [&](std::function<void(Bytes&)> f) {
        Bytes b = good;
        f(b);
        return b;
    };
    auto build = [](std::function<void(PngBuilder&)> f) {
        PngBuilder p;
        f(p);
        return p.bytes();
    };
    const Bytes raw = PngBuilder::rawRgba(2, 2, {1, 2, 3, 4});
    struct Case
    {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"empty", {}},
        {"bad signature", mutate([](Bytes& b) { b[1] = 'p'; })},
        {"truncated in IHDR", Bytes(good.begin(), good.begin() + 20)},
        {"truncated in IDAT", Bytes(good.begin(), good.end() - 16)},
        {"missing IEND", Bytes(good.begin(), good.end() - 12)},
        {"CRC mismatch", mutate([](Bytes& b) { b.back() ^= 1; })},
        {"chunk length past the end", mutate([&](Bytes& b) { b[idatLengthAt] = 0x7F; })},
        {"first chunk not IHDR", build([&](PngBuilder& p) {
             // gAMA comes before IHDR, but IHDR must be the first chunk.
             p.chunk("gAMA", {0, 0, 0, 1}).ihdr(2, 2, 8, 6).idat(raw).iend();
         })},
        {"zero width", build([&](PngBuilder& p) { p.ihdr(0, 2, 8, 6).idat(raw).iend(); })},
        {"canvas too large", build([&](PngBuilder& p) { p.ihdr(40000, 1, 8, 6).idat(raw).iend(); })},
        {"area too large", build([&](PngBuilder& p) { p.ihdr(30000, 30000, 8, 6).idat(raw).iend(); })},
        {"huge image from little data", build([&](PngBuilder& p) { p.ihdr(16384, 16384, 8, 6).idat(raw).iend(); })},
        {"bad depth for colour type", build([&](PngBuilder& p) { p.ihdr(2, 2, 4, 6).idat(raw).iend(); })},
        {"unknown interlace method", build([&](PngBuilder& p) { p.ihdr(2, 2, 8, 6, 2).idat(raw).iend(); })},
        {"unknown critical chunk",
         build([&](PngBuilder& p) { p.ihdr(2, 2, 8, 6).chunk("ABCD", {}).idat(raw).iend(); })},
        {"chunk type not letters",
         build([&](PngBuilder& p) { p.ihdr(2, 2, 8, 6).chunk("ab1d", {}).idat(raw).iend(); })},
        {"malformed gAMA", build([&](PngBuilder& p) { p.ihdr(2, 2, 8, 6).chunk("gAMA", {}).idat(raw).iend(); })},
        {"no image data", build([&](PngBuilder& p) { p.ihdr(2, 2, 8, 6).iend(); })},
        {"palette image without PLTE", build([&](PngBuilder& p) {
             // Colour type 3 needs a PLTE chunk before the image data.
             p.ihdr(2, 1, 8, 3).idat(rows({{0, 0}})).iend();
         })},
        {"tRNS longer than PLTE", build([&](PngBuilder& p) {
             // The palette has one entry but tRNS gives two alpha values.
             p.ihdr(2, 1, 8, 3).chunk("PLTE", {1, 2, 3}).chunk("tRNS", {0, 0}).idat(rows({{0, 0}})).iend();
         })},
        {"filter type 5", build([&](PngBuilder& p) {
             Bytes r = raw;
             // raw[0] is the first row's filter byte; valid types run 0..4.
             r[0] = 5;
             p.ihdr(2, 2, 8, 6).idat(r).iend();
         })},
        {"too little image data",
         build([&](PngBuilder& p) { p.ihdr(2, 2, 8, 6).idat(Bytes(raw.begin(), raw.end() - 1)).iend(); })},
        {"too much image data", build([&](PngBuilder& p) {
             Bytes r = raw;
             r.push_back(0);
             p.ihdr(2, 2, 8, 6).idat(r).iend();
         })},
        {"corrupt deflate data", build([&](PngBuilder& p) {
             Bytes z = PngBuilder::deflate(raw);
             // Flips every bit of the first byte after the 2-byte zlib header, damaging the
             // deflate data itself.
             z[2] ^= 0xFF;
             p.ihdr(2, 2, 8, 6).chunk("IDAT", z).iend();
         })},
        {"bad Adler-32", build([&](PngBuilder& p) {
             Bytes z = PngBuilder::deflate(raw);
             // The last four bytes of a zlib stream are the Adler-32 of the inflated data;
             // flipping one bit keeps the deflate data valid but breaks the checksum.
             z.back() ^= 1;
             p.ihdr(2, 2, 8, 6).chunk("IDAT", z).iend();
         })},
        {"IDAT chunks apart", build([&](PngBuilder& p) {
             const Bytes z = PngBuilder::deflate(raw);
             // The zlib stream is split over two IDAT chunks with a tEXt chunk between them, while
             // IDAT chunks must be consecutive.
             p.ihdr(2, 2, 8, 6)
                 .chunk("IDAT", Bytes(z.begin(), z.begin() + 4))
                 .chunk("tEXt", {'a', 0})
                 .chunk("IDAT", Bytes(z.begin() + 4, z.end()))
                 .iend();
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApngData apng;
        std::string error;
        // -1 means refused, and an error message must be given each time.
        EXPECT_EQ(loadApng(std::span<const uint8_t>(c.file), apng, &error), -1);
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(apng.defaultImage.empty());
        // Image::loadPNG takes the same bytes as a string and must refuse them too, returning
        // null.
        EXPECT_EQ(Image::loadPNG(std::string(c.file.begin(), c.file.end())), nullptr);
    }
}

TEST(PngReader, SplitImageDataAndUnknownAncillaryChunksAreAccepted)
{
    const Bytes raw = PngBuilder::rawRgba(2, 2, {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10});
    const Bytes z = PngBuilder::deflate(raw);
    PngBuilder png;
    // prVt is an ancillary chunk, marked by its lowercase first letter, that the reader must skip;
    // gAMA carries its proper 4 bytes.
    png.ihdr(2, 2, 8, 6).chunk("prVt", {1, 2, 3}).chunk("gAMA", {0, 0, 0xB1, 0x8F});
    // One IDAT chunk per compressed byte, then an empty IDAT, so the reader must join the stream
    // across chunk boundaries.
    for (uint8_t b : z)
        png.chunk("IDAT", {b});
    png.chunk("IDAT", {}).chunk("tEXt", {'k', 0, 'v'}).iend();
    EXPECT_EQ(decodeDefault(png.bytes()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));

    // A suggested palette with its histogram in a true-colour image.
    PngBuilder suggested;
    // PLTE and hIST may appear in a colour-type-6 image as a suggested palette; the pixels still
    // come from IDAT alone.
    suggested.ihdr(2, 2, 8, 6).chunk("PLTE", {1, 2, 3, 4, 5, 6}).chunk("hIST", {0, 1, 0, 2}).chunk("IDAT", z).iend();
    EXPECT_EQ(decodeDefault(suggested.bytes()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    // The istream overload, called without an error string, must give the same image.
    std::istringstream stream(suggested.str());
    ApngData fromStream;
    EXPECT_EQ(loadApng(stream, fromStream), 0);
    EXPECT_EQ(fromStream.defaultImage, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
}

TEST(PngReader, TransparentFlagFollowsAlpha)
{
    struct Case
    {
        std::vector<uint32_t> pixels;
        bool transparent;
    };
    // Pixels are written as 0xRRGGBBAA; an alpha of 0xFE counts as transparent just as 0x00 does.
    const Case cases[] = {
        {{0x000000FF, 0x000000FF}, false}, // black opaque pixels are not transparent
        {{0xFFFFFFFF, 0x123456FE}, true},
        {{0xFFFFFF00, 0xFFFFFFFF}, true},
    };
    for (const Case& c : cases) {
        PngBuilder png;
        png.ihdr(2, 1, 8, 6).idat(PngBuilder::rawRgba(2, 1, c.pixels)).iend();
        const auto image = Image::loadPNG(png.str());
        ASSERT_TRUE(image);
        // The pixel in hex names the failing case.
        EXPECT_EQ(image->hasTransparentPixel(), c.transparent) << std::hex << c.pixels[1];
        EXPECT_EQ(image->getSize(), Size(2, 1));
        EXPECT_EQ(image->getBpp(), 4);
    }
}

TEST(PngWriter, RoundTripsAndIsReadableByOtherDecoders)
{
    // Sizes run from 1x1 to wide and tall strips, each with its own seed.
    for (const auto& [w, h] : {std::pair{1u, 1u}, {3u, 2u}, {64u, 64u}, {300u, 7u}, {5u, 200u}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const Bytes px = noiseRgba(w, h, w * 31 + h);
        // savePng takes RGBA8 pixels and returns the whole file; the codec's own reader and
        // libspng must both read back the same bytes.
        const Bytes file = savePng(int(w), int(h), px.data());
        EXPECT_EQ(decodeDefault(file), px);
        EXPECT_EQ(spngDecode(file), px);
    }
    // A flat image compresses to almost nothing.
    const Bytes flat(256 * 256 * 4, 0x80);
    const Bytes file = savePng(256, 256, flat.data());
    // Raw, the flat image is 256*256*4 = 262144 bytes plus 256 filter bytes; under 1000 bytes
    // shows the repetition was found.
    EXPECT_LT(file.size(), 1000u);
    EXPECT_EQ(spngDecode(file), flat);
}

// The zlib stream of a written PNG: its IDAT chunks joined.
Bytes idatStream(const Bytes& file)
{
    // Walks the chunks from just past the 8-byte signature. Each chunk is a 4-byte big-endian
    // length, a 4-byte type, the data and a 4-byte CRC, hence the step of 12 + length. The walk
    // stops once fewer than 12 bytes remain and is applied only to files savePng wrote.
    Bytes z;
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const size_t length =
            size_t(file[pos]) << 24 | size_t(file[pos + 1]) << 16 | size_t(file[pos + 2]) << 8 | size_t(file[pos + 3]);
        if (std::string(file.begin() + long(pos) + 4, file.begin() + long(pos) + 8) == "IDAT")
            z.insert(z.end(), file.begin() + long(pos) + 8, file.begin() + long(pos + 8 + length));
        pos += 12 + length;
    }
    return z;
}

size_t deflatedSize(const Bytes& data, int strategy)
{
    z_stream zs{};
    // Level 9, a 32 KiB window (15 bits), memory level 9 and the given strategy; one Z_FINISH call
    // into a deflateBound-sized buffer, and the returned length includes the zlib header and
    // trailer.
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 15, 9, strategy), Z_OK);
    Bytes out(deflateBound(&zs, uLong(data.size())));
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = uInt(data.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    const size_t size = out.size() - zs.avail_out;
    deflateEnd(&zs);
    return size;
}

TEST(PngWriter, KeepsTheSmallestCodingOfItsRows)
{
    // Whatever filters it chose, no zlib strategy codes the same filtered rows smaller than the
    // file does. Grain defeats matching (Huffman coding alone wins there), flat runs favour run
    // lengths, a repeated pattern favours matching.
    struct Case
    {
        const char* name;
        uint32_t w, h;
        Bytes px;
    };
    std::mt19937 rng(5);
    Bytes grain(size_t(96) * 96 * 4), pattern(size_t(96) * 96 * 4);
    for (size_t i = 0; i < grain.size(); ++i) {
        const size_t x = i / 4 % 96, y = i / 4 / 96;
        // Grain is a gentle ramp plus Gaussian noise with sigma 3 and opaque alpha; the pattern
        // repeats every 7 pixels in x and every 5 in y.
        grain[i] = i % 4 == 3 ? 255 : uint8_t(60 + x + y / 2 + std::normal_distribution<float>(0.f, 3.f)(rng));
        pattern[i] = uint8_t((x % 7) * 30 + (y % 5) * 11 + i % 4);
    }
    const Case cases[] = {{"grain", 96, 96, grain},
                          {"ramps with noise", 80, 40, noiseRgba(80, 40, 11)},
                          {"pattern", 96, 96, pattern},
                          {"flat", 64, 64, Bytes(size_t(64) * 64 * 4, 0x40)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = savePng(int(c.w), int(c.h), c.px.data());
        ASSERT_EQ(decodeDefault(file), c.px);
        const Bytes z = idatStream(file);
        // The inflated stream must be exactly h rows of one filter byte plus w*4 sample bytes.
        Bytes rows(size_t(c.h) * (c.w * 4 + 1));
        uLongf rowsSize = uLongf(rows.size());
        ASSERT_EQ(uncompress(rows.data(), &rowsSize, z.data(), uLong(z.size())), Z_OK);
        ASSERT_EQ(rowsSize, rows.size());
        // The file's own zlib stream must be no larger than any of these four strategies applied
        // to the same filtered rows.
        for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE})
            EXPECT_LE(z.size(), deflatedSize(rows, strategy)) << "strategy " << strategy;
    }
}

TEST(PngWriter, ZlibWindowFitsTheData)
{
    // The first IDAT byte (zlib CMF) names the window: 0x08 is 256 bytes, 0x78 is 32 KiB.
    struct Case
    {
        int w, h;
        uint8_t cmf;
    };
    // CMF's high nibble is log2(window) - 8: 0x08 is 256 bytes, 0x18 is 512, 0x68 is 16 KiB and
    // 0x78 is 32 KiB. The filtered rows come to 5 bytes for 1x1, 4*65 = 260 for 16x4, 32*257 =
    // 8224 for 64x32 and 64*513 = 32832 for 128x64, each taking the smallest window that holds
    // them, capped at 32 KiB.
    for (const Case c : {Case{1, 1, 0x08}, Case{16, 4, 0x18}, Case{64, 32, 0x68}, Case{128, 64, 0x78}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const Bytes px = noiseRgba(uint32_t(c.w), uint32_t(c.h), 3);
        const Bytes file = savePng(c.w, c.h, px.data());
        ASSERT_GT(file.size(), 43u);
        // Offset 37 is the signature (8) plus IHDR (25) plus the IDAT length (4), which makes byte
        // 41 the first IDAT data byte.
        EXPECT_EQ(std::string(file.begin() + 37, file.begin() + 41), "IDAT");
        EXPECT_EQ(file[41], c.cmf);
        // zlib requires CMF*256 + FLG to be a multiple of 31.
        EXPECT_EQ((file[41] << 8 | file[42]) % 31, 0);
        EXPECT_EQ(spngDecode(file), px);
    }
}

TEST(PngWriter, RefusesEmptyImages)
{
    const uint8_t px[4] = {};
    // Zero or negative sizes must throw, and so must encodePNG on a 3-bytes-per-pixel image.
    EXPECT_THROW(savePng(0, 1, px), stdext::exception);
    EXPECT_THROW(savePng(1, -1, px), stdext::exception);
    EXPECT_THROW(Image(Size(2, 2), 3).encodePNG(), stdext::exception);
}

TEST(PngCodec, CallsOnSeveralThreadsAtOnce)
{
    // Palette and transparency tables differ per file; shared tables would mix them up.
    PngBuilder palette;
    // Four palette pixels alternate between index 0 and 1; tRNS gives entry 0 alpha 0x80 and
    // leaves entry 1 opaque.
    palette.ihdr(4, 1, 8, 3)
        .chunk("PLTE", {10, 20, 30, 40, 50, 60})
        .chunk("tRNS", {0x80})
        .idat(rows({{0, 1, 0, 1}}))
        .iend();
    PngBuilder grey;
    // The grey key 7 is clear and 8 stays opaque.
    grey.ihdr(4, 1, 8, 0).chunk("tRNS", {0, 7}).idat(rows({{7, 8, 7, 8}})).iend();
    // The expected results are computed once on this thread before any worker starts.
    const Bytes paletteExpected = decodeDefault(palette.bytes());
    const Bytes greyExpected = decodeDefault(grey.bytes());
    const Bytes px = noiseRgba(40, 40, 7);
    const Bytes encodedExpected = savePng(40, 40, px.data());

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // Four threads each decode 200 files and re-encode the noise image every 20 iterations. The
    // thread index offsets which source each iteration takes, so threads work on different files
    // at the same moment. Any difference from the single-thread results counts as a mismatch.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                ApngData a;
                const PngBuilder& src = (t + i) % 2 ? palette : grey;
                if (loadApng(std::span<const uint8_t>(src.bytes()), a) != 0 ||
                    a.defaultImage != ((t + i) % 2 ? paletteExpected : greyExpected))
                    ++mismatches;
                if (i % 20 == 0 && savePng(40, 40, px.data()) != encodedExpected)
                    ++mismatches;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
    // The single-thread results are pinned too, so a reader that gets every call wrong in the same
    // way still fails.
    EXPECT_EQ(paletteExpected, (Bytes{10, 20, 30, 0x80, 40, 50, 60, 255, 10, 20, 30, 0x80, 40, 50, 60, 255}));
    EXPECT_EQ(greyExpected, (Bytes{7, 7, 7, 0, 8, 8, 8, 255, 7, 7, 7, 0, 8, 8, 8, 255}));
}
