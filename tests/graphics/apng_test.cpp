/*
 * Tests for the APNG decoder: each test assembles a PNG chunk by chunk with PngBuilder, runs
 * loadApng on its bytes and compares the composed frames, delays and play count with what the
 * chunks describe. Pixels are compared as packed 0xRRGGBBAA words, so expectations read as colour
 * lists instead of byte arrays. A decode either returns 0 with each frame composed on the full
 * canvas, or -1 with an error text and no frames. As the cases use it, fctl takes width, height,
 * x, y, delay numerator, delay denominator, dispose and blend in that order.
 */
#include <gtest/gtest.h>

#include "graphics/apngcodec.h"
#include "graphics/image.h"
#include "pngbuilder.h"

namespace {

using Pixels = std::vector<uint32_t>; // 0xRRGGBBAA each

// NONE is a fully transparent black pixel, the value the dispose tests expect where a frame's
// rectangle was cleared.
constexpr uint32_t RED = 0xFF0000FF, GREEN = 0x00FF00FF, BLUE = 0x0000FFFF, NONE = 0;

// Packs each group of four RGBA bytes into one word with red in the top byte; the i + 3 < size
// bound drops a trailing group shorter than four bytes, so a truncated buffer shows up as a
// shorter list.
Pixels toPixels(const std::vector<uint8_t>& rgba)
{
    Pixels out;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        out.push_back(uint32_t(rgba[i]) << 24 | uint32_t(rgba[i + 1]) << 16 | uint32_t(rgba[i + 2]) << 8 | rgba[i + 3]);
    return out;
}

// Uses EXPECT rather than ASSERT, so a failed load is reported with the decoder's error text and
// the test goes on with whatever the ApngData holds.
ApngData decode(const PngBuilder& png)
{
    ApngData apng;
    std::string error;
    EXPECT_EQ(loadApng(std::span<const uint8_t>(png.bytes()), apng, &error), 0) << error;
    return apng;
}

std::vector<uint8_t> raw(uint32_t w, uint32_t h, const Pixels& p) { return PngBuilder::rawRgba(w, h, p); }

// A 2x1 canvas whose IDAT holds a red and a green pixel.
PngBuilder& start(PngBuilder& png, uint32_t frames) { return png.ihdr(2, 1, 8, 6).actl(frames, 3); }

} // namespace

TEST(Apng, DefaultImageIsFirstFrameWhenFcTLPrecedesIdat)
{
    PngBuilder png;
    // The first fcTL comes before IDAT, so the IDAT image is both the default image and frame 0;
    // the second frame is a 1x1 patch at x = 1 with blend 0, which turns the green pixel blue on
    // the carried-over canvas.
    start(png, 2)
        .fctl(2, 1, 0, 0, 1, 0, 0, 1)
        .idat(raw(2, 1, {RED, GREEN}))
        .fctl(1, 1, 1, 0, 7, 3, 0, 0)
        .fdat(raw(1, 1, {BLUE}))
        .iend();
    const ApngData apng = decode(png);
    EXPECT_EQ(apng.width, 2);
    EXPECT_EQ(apng.height, 1);
    EXPECT_EQ(apng.numFrames, 2u);
    // numPlays is the second acTL argument that start() passes, 3.
    EXPECT_EQ(apng.numPlays, 3u);
    EXPECT_EQ(toPixels(apng.defaultImage), (Pixels{RED, GREEN}));
    ASSERT_EQ(apng.frames.size(), 2u);
    EXPECT_EQ(toPixels(apng.frames[0]), (Pixels{RED, GREEN}));
    EXPECT_EQ(toPixels(apng.frames[1]), (Pixels{RED, BLUE}));
    // Delays are in milliseconds: a zero denominator counts as hundredths, so 1/0 gives 10, and
    // 7/3 s is 2333.33 ms, truncated to 2333.
    EXPECT_EQ(apng.delays, (std::vector<uint16_t>{10, 2333}));
}

TEST(Apng, DefaultImageOutsideTheAnimation)
{
    PngBuilder png;
    // IDAT before the first fcTL keeps the default image out of the animation: the only frame is
    // the fdAT one, and its delay of 1/10 s gives 100 ms.
    start(png, 1).idat(raw(2, 1, {RED, GREEN})).fctl(2, 1, 0, 0, 1, 10, 0, 0).fdat(raw(2, 1, {BLUE, BLUE})).iend();
    const ApngData apng = decode(png);
    EXPECT_EQ(toPixels(apng.defaultImage), (Pixels{RED, GREEN}));
    ASSERT_EQ(apng.frames.size(), 1u);
    EXPECT_EQ(toPixels(apng.frames[0]), (Pixels{BLUE, BLUE}));
    EXPECT_EQ(apng.delays, (std::vector<uint16_t>{100}));

    // The plain PNG loader reads the same bytes and yields the IDAT image, not the animation
    // frame.
    const auto image = Image::loadPNG(png.str());
    ASSERT_TRUE(image);
    EXPECT_EQ(toPixels(image->getPixels()), (Pixels{RED, GREEN}));
}

TEST(Apng, DelaysInMilliseconds)
{
    struct Case
    {
        uint16_t num, den, ms;
    };
    // Each case is numerator, denominator and expected milliseconds: 0/9 is 0, 3/1000 s is exactly
    // 3 ms, and 65535/1 s, 65,535,000 ms, comes back as 65535, the largest value a uint16_t delay
    // holds.
    for (const Case c : {Case{1, 0, 10}, Case{7, 3, 2333}, Case{0, 9, 0}, Case{3, 1000, 3}, Case{65535, 1, 65535}}) {
        SCOPED_TRACE(testing::Message() << c.num << "/" << c.den);
        PngBuilder png;
        png.ihdr(1, 1, 8, 6).actl(1, 0).fctl(1, 1, 0, 0, c.num, c.den, 0, 0).idat(raw(1, 1, {RED})).iend();
        EXPECT_EQ(decode(png).delays, (std::vector<uint16_t>{c.ms}));
    }
}

TEST(Apng, BlendOverMixesWithTheCanvas)
{
    struct Case
    {
        uint32_t canvas, source, expected;
    };
    // Each case puts the canvas colour in frame 0 and blends a 1x1 source over it with blend 1;
    // the first case checks the exact integer result of mixing two semi-transparent colours.
    const Case cases[] = {
        {0x0A141EC8, 0xC8643280, 0x744029E3}, // partial over partial: integer-exact mix
        {RED, 0x00FF0000, RED},               // fully transparent source leaves the canvas
        {NONE, 0x11223344, 0x11223344},       // empty canvas takes the source as it is
        {RED, 0x123456FF, 0x123456FF},        // opaque source replaces
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.canvas << " <- " << c.source);
        PngBuilder png;
        png.ihdr(1, 1, 8, 6)
            .actl(2, 0)
            .fctl(1, 1, 0, 0, 1, 1, 0, 1)
            .idat(raw(1, 1, {c.canvas}))
            .fctl(1, 1, 0, 0, 1, 1, 0, 1)
            .fdat(raw(1, 1, {c.source}))
            .iend();
        const ApngData apng = decode(png);
        ASSERT_EQ(apng.frames.size(), 2u);
        EXPECT_EQ(toPixels(apng.frames[0]), (Pixels{c.canvas})) << "the first frame always replaces";
        EXPECT_EQ(toPixels(apng.frames[1]), (Pixels{c.expected}));
    }
}

TEST(Apng, BlendSourceReplacesAlphaToo)
{
    PngBuilder png;
    start(png, 2)
        .fctl(2, 1, 0, 0, 1, 1, 0, 0)
        .idat(raw(2, 1, {RED, GREEN}))
        .fctl(1, 1, 0, 0, 1, 1, 0, 0)
        .fdat(raw(1, 1, {0x11223300}))
        .iend();
    // With blend 0 the source pixel, alpha 0 included, overwrites the canvas, so the red pixel
    // becomes the transparent 0x11223300 instead of showing through.
    EXPECT_EQ(toPixels(decode(png).frames[1]), (Pixels{0x11223300, GREEN}));
}

TEST(Apng, DisposeOperations)
{
    struct Case
    {
        uint8_t dispose;
        Pixels third;
    };
    // Frame 1 paints the left pixel blue, then is disposed; frame 2 paints the right pixel.
    const Case cases[] = {
        {0, {BLUE, BLUE}}, // none: frame 1 stays
        {1, {NONE, BLUE}}, // background: its rectangle is cleared
        {2, {RED, BLUE}},  // previous: back to the canvas before frame 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.dispose));
        PngBuilder png;
        start(png, 3)
            .fctl(2, 1, 0, 0, 1, 1, 0, 0)
            .idat(raw(2, 1, {RED, GREEN}))
            .fctl(1, 1, 0, 0, 1, 1, c.dispose, 0)
            .fdat(raw(1, 1, {BLUE}))
            .fctl(1, 1, 1, 0, 1, 1, 0, 0)
            .fdat(raw(1, 1, {BLUE}))
            .iend();
        const ApngData apng = decode(png);
        ASSERT_EQ(apng.frames.size(), 3u);
        // Disposal acts after a frame is shown, so frames[1] is the same for every dispose value
        // and only frames[2] tells the three cases apart.
        EXPECT_EQ(toPixels(apng.frames[1]), (Pixels{BLUE, GREEN}));
        EXPECT_EQ(toPixels(apng.frames[2]), c.third);
    }
}

TEST(Apng, FirstFrameDisposePreviousClearsLikeBackground)
{
    PngBuilder png;
    start(png, 2)
        .fctl(2, 1, 0, 0, 1, 1, 2, 0)
        .idat(raw(2, 1, {RED, GREEN}))
        .fctl(1, 1, 1, 0, 1, 1, 0, 0)
        .fdat(raw(1, 1, {BLUE}))
        .iend();
    // With dispose 2 on the first frame there is no earlier canvas to go back to, so the 2x1
    // canvas is cleared and only frame 1's blue pixel at x = 1 remains.
    EXPECT_EQ(toPixels(decode(png).frames[1]), (Pixels{NONE, BLUE}));
}

TEST(Apng, FrameChunksWithoutAcTLAreIgnored)
{
    PngBuilder png;
    png.ihdr(2, 1, 8, 6)
        .fctl(2, 1, 0, 0, 1, 1, 0, 0)
        .idat(raw(2, 1, {RED, GREEN}))
        .fctl(1, 1, 0, 0, 1, 1, 0, 0)
        .fdat(raw(1, 1, {BLUE}))
        .iend();
    const ApngData apng = decode(png);
    // Without acTL the fcTL and fdAT chunks are skipped: the file decodes as a still image with
    // numFrames 1 and no frame list.
    EXPECT_EQ(apng.numFrames, 1u);
    EXPECT_TRUE(apng.frames.empty());
    EXPECT_EQ(toPixels(apng.defaultImage), (Pixels{RED, GREEN}));
}

// Each case breaks one rule, about chunk counts, chunk order, frame geometry, dispose or blend
// values, or data length.
TEST(Apng, InconsistentAnimationsAreRefused)
{
    struct Case
    {
        const char* name;
        std::function<void(PngBuilder&)> build;
    };
    const auto frame = raw(1, 1, {BLUE});
    const Case cases[] = {
        {"fewer fcTL than acTL",
         [&](PngBuilder& p) {
             start(p, 3).idat(raw(2, 1, {RED, GREEN})).fctl(1, 1, 0, 0, 1, 1, 0, 0).fdat(frame);
         }},
        {"more fcTL than acTL",
         [&](PngBuilder& p) {
             start(p, 1)
                 .idat(raw(2, 1, {RED, GREEN}))
                 .fctl(1, 1, 0, 0, 1, 1, 0, 0)
                 .fdat(frame)
                 .fctl(1, 1, 1, 0, 1, 1, 0, 0)
                 .fdat(frame);
         }},
        {"frame past the right edge",
         [&](PngBuilder& p) {
             start(p, 1).idat(raw(2, 1, {RED, GREEN})).fctl(1, 1, 2, 0, 1, 1, 0, 0).fdat(frame);
         }},
        {"offset wrapping around",
         [&](PngBuilder& p) {
             // An x of 0xFFFFFFFF plus width 1 wraps to 0 in 32-bit arithmetic, so the edge check
             // must still see this frame as past the canvas.
             start(p, 1).idat(raw(2, 1, {RED, GREEN})).fctl(1, 1, 0xFFFFFFFF, 0, 1, 1, 0, 0).fdat(frame);
         }},
        {"empty frame",
         [&](PngBuilder& p) {
             start(p, 1).idat(raw(2, 1, {RED, GREEN})).fctl(0, 1, 0, 0, 1, 1, 0, 0).fdat(frame);
         }},
        {"frame without data",
         [&](PngBuilder& p) {
             // The second fcTL follows the first directly, leaving frame 1 without fdAT data.
             start(p, 2)
                 .idat(raw(2, 1, {RED, GREEN}))
                 .fctl(1, 1, 0, 0, 1, 1, 0, 0)
                 .fctl(1, 1, 0, 0, 1, 1, 0, 0)
                 .fdat(frame);
         }},
        {"fdAT before any fcTL",
         [&](PngBuilder& p) {
             start(p, 1).idat(raw(2, 1, {RED, GREEN})).fdat(frame).fctl(1, 1, 0, 0, 1, 1, 0, 0).fdat(frame);
         }},
        {"first frame smaller than canvas",
         [&](PngBuilder& p) { start(p, 1).fctl(1, 1, 0, 0, 1, 1, 0, 0).idat(raw(1, 1, {RED})); }},
        {"no frames",
         [&](PngBuilder& p) {
             start(p, 0).idat(raw(2, 1, {RED, GREEN}));
         }},
        {"unknown dispose",
         [&](PngBuilder& p) {
             start(p, 1).idat(raw(2, 1, {RED, GREEN})).fctl(1, 1, 0, 0, 1, 1, 3, 0).fdat(frame);
         }},
        {"unknown blend",
         [&](PngBuilder& p) {
             start(p, 1).idat(raw(2, 1, {RED, GREEN})).fctl(1, 1, 0, 0, 1, 1, 0, 2).fdat(frame);
         }},
        {"frame data too short",
         [&](PngBuilder& p) {
             // The fcTL announces 2x1 pixels, but the fdAT holds only one pixel.
             start(p, 1).idat(raw(2, 1, {RED, GREEN})).fctl(2, 1, 0, 0, 1, 1, 0, 0).fdat(frame);
         }},
        {"IDAT after frames",
         [&](PngBuilder& p) {
             start(p, 1)
                 .idat(raw(2, 1, {RED, GREEN}))
                 .fctl(1, 1, 0, 0, 1, 1, 0, 0)
                 .fdat(frame)
                 .idat(raw(2, 1, {RED, GREEN}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngBuilder png;
        c.build(png);
        png.iend();
        ApngData apng;
        std::string error;
        // Besides -1 and an error text, frames must be empty, even in cases such as IDAT after
        // frames where earlier frames did decode.
        EXPECT_EQ(loadApng(std::span<const uint8_t>(png.bytes()), apng, &error), -1);
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(apng.frames.empty());
    }
}

TEST(Apng, AnimationsWhoseFramesExceedTheLimitAreRefused)
{
    // 100 frames of a 16x16 canvas decode to 100 KiB; the file itself stays tiny.
    const auto animation = [](uint32_t frames, bool honest) {
        PngBuilder png;
        png.ihdr(16, 16, 8, 6).actl(frames, 0);
        // A dishonest file announces the full count in acTL but writes only two frames; a refusal
        // with the size message rather than a frame count error shows the limit is judged on the
        // announced count.
        const uint32_t written = honest ? frames : 2;
        for (uint32_t i = 0; i < written; ++i) {
            png.fctl(16, 16, 0, 0, 1, 10, 0, 0);
            const auto raw = PngBuilder::rawRgba(16, 16, Pixels(256, RED));
            if (i == 0)
                png.idat(raw);
            else
                png.fdat(raw);
        }
        png.iend();
        return png;
    };
    struct Case
    {
        const char* name;
        uint64_t limit;
        uint32_t frames;
        bool decodes;
        const char* error;
    };
    // 100 frames of 16x16 RGBA are 100 * 16 * 16 * 4 = 102400 bytes: a 102 KiB limit admits them,
    // a 100 KiB limit refuses them, and 0xFFFFFFFF announced frames are refused even under a 1 GiB
    // limit.
    const Case cases[] = {
        {"within the limit", 102 * 1024, 100, true, ""},
        {"announced frames beyond the limit", 100 * 1024, 100, false,
         "animation too large: 100 frames of 16x16 exceed the limit of 102400 bytes"},
        {"a huge announced count", 1u << 30, 0xFFFFFFFF, false, "animation too large: 4294967295 frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is process-wide state in png_limits, so it is set per case and put back to the
        // default after the loop; later tests would otherwise decode under the last case's limit.
        png_limits::setMaxDecodedBytes(c.limit);
        ApngData apng;
        std::string error;
        const PngBuilder png = animation(c.frames, c.decodes);
        EXPECT_EQ(loadApng(std::span<const uint8_t>(png.bytes()), apng, &error), c.decodes ? 0 : -1);
        // In the admitted case the expected text is empty, and find of an empty string always
        // succeeds, so only the refused cases check the message.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(apng.frames.size(), c.decodes ? c.frames : 0u);
    }
    png_limits::setMaxDecodedBytes(png_limits::DEFAULT_MAX_DECODED_BYTES);
}
