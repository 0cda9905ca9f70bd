/*
 * Tests the sprite-sheet loader end to end. Each test writes an LZMA-compressed bitmap sheet into
 * the fixture's files and registers it with g_spriteAppearances through setSheets. It then asks
 * for sprites by id and checks the cut images pixel by pixel. Helpers read and write pixels as
 * packed RGBA words with byte c in bits 8c to 8c+7, so colours compare as uint32 values.
 * Lower-level cases call spritesheet::decode directly on varied layouts and malformed files and
 * match the exact exception text. The rest covers the per-sheet load state (NotLoaded, Loading,
 * Loaded, Missing), lookup by id, PNG export and concurrent first requests from the worker pool.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "assettest.h"
#include "core/workerpool.h"
#include "fixtures/assets/sheetwriter.h"
#include "graphics/image.h"
#include "support/printers.h"

using namespace fixtures;
using testing::ElementsAre;

namespace {

// Packs the 4 bytes of pixel (x, y) in a row-major RGBA buffer of the given width, byte 0 lowest.
// With width 32, pixel (4, 0) reads bytes 16 to 19. The size_t cast keeps the offset from
// overflowing int.
uint32_t pixelAt(const uint8_t* pixels, int width, int x, int y)
{
    const uint8_t* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Inverse of pixelAt for a whole sheet, always using SheetSide as the row width. For example,
// 0x80102030 is stored as the bytes 0x30, 0x20, 0x10, 0x80.
void setPixel(SheetPixels& pixels, int x, int y, uint32_t rgba)
{
    for (int c = 0; c < 4; ++c)
        pixels[(static_cast<size_t>(y) * SheetSide + x) * 4 + c] = static_cast<uint8_t>(rgba >> (8 * c));
}

// Every pixel of the image holds the colour.
bool allOf(const Image& image, uint32_t rgba)
{
    // A width of 1 makes pixelAt's offset i * 4, so this walks every pixel in buffer order
    // whatever the image's shape.
    for (size_t i = 0; i < image.getPixelCount(); ++i)
        if (pixelAt(image.getPixelData(), 1, static_cast<int>(i), 0) != rgba)
            return false;
    return true;
}

} // namespace

class SpriteSheetTest : public AssetTest
{
protected:
    // Writes the sheet file and registers it alone, covering ids first to last.
    SpriteSheetPtr addSheet(const std::string& bytes, int spriteType, int first, int last)
    {
        // The name given to the SpriteSheet is resolved under the "/sheets/" path passed to
        // setSheets, so the file must sit in that directory.
        writeFile("sheets/sheet.lzma", bytes);
        auto sheet = std::make_shared<SpriteSheet>(first, last, spriteType, "sheet.lzma");
        // The sprite count is last + 1, so every id the sheet covers is below the count.
        g_spriteAppearances.setSheets({sheet}, last + 1, "/sheets/");
        return sheet;
    }

    // getSpriteImage reports through its busy out-parameter whether another request is decoding
    // the sheet. Any mismatch with expectBusy fails the test and names the id.
    ImagePtr sprite(int id, bool expectBusy = false)
    {
        bool busy = false;
        ImagePtr image = g_spriteAppearances.getSpriteImage(id, busy);
        EXPECT_EQ(busy, expectBusy) << "sprite " << id;
        return image;
    }
};

TEST_F(SpriteSheetTest, SpriteTypeTable)
{
    // The allowed side lengths. Each fits a whole number of times into the 384-pixel sheet.
    const int sides[] = {32, 64, 96, 128, 192, 384};
    // Types run through the widths, and for each width through the heights it allows.
    std::vector<Size> expected = {{32, 32}, {32, 64}, {64, 32}, {64, 64}};
    for (const int h : {96, 128, 192, 384})
        expected.emplace_back(32, h);
    for (const int h : {96, 128, 192, 384})
        expected.emplace_back(64, h);
    for (const int w : {96, 128, 192, 384})
        for (const int h : sides)
            expected.emplace_back(w, h);
    // 4 square-ish types, 4 tall 32-wide, 4 tall 64-wide and 4 widths times 6 heights gives 4 + 4
    // + 4 + 24 = 36.
    ASSERT_EQ(expected.size(), 36u);
    for (int type = 0; type < 36; ++type) {
        EXPECT_EQ(spritesheet::spriteTypeSize(type), expected[type]) << "type " << type;
        // Capacity counts whole tiles in a 384 x 384 sheet. Type 0 gives 12 * 12 = 144 and type 3
        // (64 x 64) gives 6 * 6 = 36.
        EXPECT_EQ(spritesheet::capacity(type), (384 / expected[type].width()) * (384 / expected[type].height()));
    }
    // Types outside 0..35 fall back to 32 x 32.
    for (const int type : {-1, 36, 1000})
        EXPECT_EQ(spritesheet::spriteTypeSize(type), Size(32, 32)) << "type " << type;
    EXPECT_EQ(spritesheet::capacity(3), 36);
    // The fallback applies to capacity too, so a negative type holds as many sprites as type 0.
    EXPECT_EQ(spritesheet::capacity(-5), 144);
}

TEST_F(SpriteSheetTest, CutsSpritesByOffset)
{
    // Type 0 from id 1: sprite 13 is offset 12, column 0 of the second row (y 32).
    addSheet(writeSheet(numberedSheet(32, 32)), 0, 1, 144);
    // Each tile of the numbered sheet is filled with numberedColour of its offset, which is what
    // allOf checks against.
    const ImagePtr thirteen = sprite(13);
    ASSERT_NE(thirteen, nullptr);
    EXPECT_EQ(thirteen->getSize(), Size(32, 32));
    EXPECT_TRUE(allOf(*thirteen, numberedColour(12)));
    EXPECT_FALSE(thirteen->hasTransparentPixel());
    EXPECT_TRUE(allOf(*sprite(144), numberedColour(143)));
    // Ids 0 and 145 lie outside the only registered sheet's range, so no sheet is found and the
    // result is null.
    EXPECT_EQ(sprite(0), nullptr);
    EXPECT_EQ(sprite(145), nullptr);

    // Type 3 from id 100 holds 36 sprites: 135 is the last, 136 is past it.
    addSheet(writeSheet(numberedSheet(64, 64)), 3, 100, 200);
    // 135 - 100 = offset 35, the last of the 36 slots.
    const ImagePtr last = sprite(135);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->getSize(), Size(64, 64));
    EXPECT_TRUE(allOf(*last, numberedColour(35)));
    EXPECT_TRUE(logged(Fw::LogError).empty());
    // Id 136 is inside the sheet's id range (100 to 200) but at offset 36, which reaches capacity.
    // The sheet is found, the cut is refused and an error naming offset and max is logged.
    EXPECT_EQ(sprite(136), nullptr);
    EXPECT_THAT(logged(Fw::LogError),
                ElementsAre("ERROR: Sprite id 136 is out of bounds for sheet sheet.lzma (offset 36, max 36)"));

    // A tall type: 32 x 96, 12 to a row, 4 rows.
    addSheet(writeSheet(numberedSheet(32, 96)), 4, 1, 48);
    // Id 14 is offset 13: with 12 tiles per row that is row 1, column 1.
    const ImagePtr tall = sprite(14);
    ASSERT_NE(tall, nullptr);
    EXPECT_EQ(tall->getSize(), Size(32, 96));
    EXPECT_TRUE(allOf(*tall, numberedColour(13)));
}

TEST_F(SpriteSheetTest, ColoursAndTransparency)
{
    SheetPixels pixels = numberedSheet(32, 32);
    // Sprite 1 (top-left): magenta with alpha 0 and with alpha 255, and a near-magenta.
    setPixel(pixels, 0, 0, 0x00FF00FF);
    // Both magenta pixels differ only in alpha, and the check below expects both to come back as
    // 0. The near-magenta pixel and the translucent one must pass through unchanged.
    setPixel(pixels, 1, 0, 0xFFFF00FF);
    setPixel(pixels, 2, 0, 0xFFFF01FF);
    setPixel(pixels, 3, 0, 0x80102030);
    // Sprite 2: 4 pixels of alpha 0; sprite 3: 5.
    for (int i = 0; i < 4; ++i)
        setPixel(pixels, 32 + i, 5, 0x00112233);
    for (int i = 0; i < 5; ++i)
        setPixel(pixels, 64 + i, 31, 0x00445566);
    addSheet(writeSheet(pixels), 0, 1, 144);

    const ImagePtr first = sprite(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pixelAt(first->getPixelData(), 32, 0, 0), 0u);
    EXPECT_EQ(pixelAt(first->getPixelData(), 32, 1, 0), 0u);
    EXPECT_EQ(pixelAt(first->getPixelData(), 32, 2, 0), 0xFFFF01FFu);
    EXPECT_EQ(pixelAt(first->getPixelData(), 32, 3, 0), 0x80102030u);
    EXPECT_EQ(pixelAt(first->getPixelData(), 32, 4, 0), numberedColour(0));
    // Clearing the magenta pixels to 0 does not by itself set the transparency flag.
    EXPECT_FALSE(first->hasTransparentPixel());

    // Four alpha-0 pixels leave the flag unset while five (sprite 3) set it, so the threshold lies
    // between those counts.
    EXPECT_FALSE(sprite(2)->hasTransparentPixel());
    const ImagePtr third = sprite(3);
    EXPECT_TRUE(third->hasTransparentPixel());
    // Rows are top-down: the bitmap's last row is the image's bottom.
    EXPECT_EQ(pixelAt(third->getPixelData(), 32, 4, 31), 0x00445566u);
    // Local x 5 is past the five written pixels, so it keeps the tile colour of offset 2.
    EXPECT_EQ(pixelAt(third->getPixelData(), 32, 5, 31), numberedColour(2));
}

TEST_F(SpriteSheetTest, FileLayouts)
{
    const SheetPixels pixels = numberedSheet(32, 32);
    const struct
    {
        const char* name;
        SheetOptions options;
    } cases[] = {
        {"plain", {}},
        {"padding", {.padding = 7}},
        {"one-byte varint", {.varint = "\x05"}},
        {"long varint", {.varint = "\xFF\xFF\xFF\x7F"}},
        {"header with zero bytes", {.header = std::string("\x01\x00\x00\x00\x00", 5)}},
        {"other lc, lp, pb", {.lc = 0, .lp = 2, .pb = 0}},
        {"lc 4, pb 4", {.lc = 4, .lp = 0, .pb = 4}},
        {"small dictionary", {.encoderDictionary = 4096}},
        {"huge dictionary in the header", {.headerDictionary = 0xFFFFFFFF}},
        {"pixel offset 0", {.pixelOffset = 0}},
        {"pixel offset 122", {.pixelOffset = 122}},
    };
    // Each case changes one property of the writer's output; decode must accept all of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(SpriteSheet::PixelBytes);
        spritesheet::decode(writeSheet(pixels, c.options), out.data());
        // Only an offset of 122 lines up with where the writer put the pixels, so only then does
        // the output match the sheet byte for byte.
        if (c.options.pixelOffset == 122) {
            EXPECT_TRUE(out == pixels);
        } else {
            // The bitmap's first bytes ("BM", green stays in place) become the bottom row.
            EXPECT_EQ(out[383 * 1536 + 1], 'M');
        }
    }
}

TEST_F(SpriteSheetTest, DecodeFailures)
{
    const SheetPixels pixels = numberedSheet(32, 32);
    std::string cutStream = writeSheet(pixels);
    // Dropping the last 20 bytes leaves a compressed stream that ends early.
    cutStream.resize(cutStream.size() - 20);
    const struct
    {
        const char* name;
        std::string file;
        std::string error;
    } cases[] = {
        {"pixel offset 123", writeSheet(pixels, {.pixelOffset = 123}), "sprite sheet image offset out of bounds"},
        {"pixel offset far away", writeSheet(pixels, {.pixelOffset = 0xFFFFFFFF}),
         "sprite sheet image offset out of bounds"},
        {"bitmap shorter than its pixels", writeSheet(pixels, {.bitmapBytes = 122 + 1000}),
         "LZMA decompression failed"},
        {"bitmap of 10 bytes", writeSheet(pixels, {.bitmapBytes = 10}), "LZMA decompression failed"},
        {"stream cut short", cutStream, "LZMA decompression failed"},
        {"bytes after the header are no stream",
         std::string("\x01\x02\x03\x04\x05\x06\x5D\x00\x00\x10\x00", 11) + std::string(8, '\0') +
             std::string(64, '\xAB'),
         "LZMA decompression failed"},
        {"pb of 5",
         std::string("\x01\x02\x03\x04\x05\x06", 6) + std::string(1, char(225)) + std::string(12, '\0') + "x",
         "failed to initialize lzma raw decoder result: 11"},
        {"zeros only", std::string(100, '\0'), "sprite sheet header is cut short"},
        {"header cut", std::string("\x09\x01\x02", 3), "sprite sheet header is cut short"},
        {"varint without end", std::string("\x09\x01\x02\x03\x04\x80\x80\x80", 8), "sprite sheet header is cut short"},
        {"empty file", "", "sprite sheet header is cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(SpriteSheet::PixelBytes);
        // Every case must throw. ADD_FAILURE is reached only if decode returns normally.
        try {
            spritesheet::decode(c.file, out.data());
            ADD_FAILURE() << "no exception";
        } catch (const stdext::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST_F(SpriteSheetTest, LoadFailuresAndRetries)
{
    // A failed decode is logged each time and tried again at the next request.
    std::string broken = writeSheet(numberedSheet(32, 32), {.pixelOffset = 123});
    const SpriteSheetPtr sheet = addSheet(broken, 0, 1, 144);
    EXPECT_EQ(sprite(1), nullptr);
    // After a failed decode the state returns to NotLoaded. The next request (sprite 2) therefore
    // decodes again and logs the error a second time.
    EXPECT_EQ(sheet->state.load(), SpriteSheet::NotLoaded);
    EXPECT_EQ(sprite(2), nullptr);
    EXPECT_THAT(
        logged(Fw::LogError),
        ElementsAre("ERROR: Failed to load single sprite sheet 'sheet.lzma': sprite sheet image offset out of bounds",
                    "ERROR: Failed to load single sprite sheet 'sheet.lzma': sprite sheet image offset out of bounds"));
    // Replacing the file with a good sheet lets the third request load it, with no
    // re-registration.
    writeFile("sheets/sheet.lzma", writeSheet(numberedSheet(32, 32)));
    EXPECT_NE(sprite(3), nullptr);
    EXPECT_EQ(sheet->state.load(), SpriteSheet::Loaded);

    // Another thread decoding the sheet: busy, no image.
    const SpriteSheetPtr other = addSheet(writeSheet(numberedSheet(32, 32)), 0, 1, 144);
    // Setting Loading by hand imitates another thread's decode. The request reports busy and
    // returns null without decoding, and resetting to NotLoaded lets the next request decode it.
    other->state = SpriteSheet::Loading;
    EXPECT_EQ(sprite(1, true), nullptr);
    other->state = SpriteSheet::NotLoaded;
    EXPECT_NE(sprite(1), nullptr);

    // A missing file is logged once; its sprites are never busy.
    g_logger.clearHistory();
    auto missing = std::make_shared<SpriteSheet>(1, 144, 0, "gone.lzma");
    g_spriteAppearances.setSheets({missing}, 145, "/sheets/");
    EXPECT_EQ(sprite(1), nullptr);
    EXPECT_EQ(sprite(2), nullptr);
    // Three attempts leave one log line and the state Missing, so a missing file is not looked for
    // again.
    EXPECT_FALSE(g_spriteAppearances.loadSpriteSheet(missing));
    EXPECT_EQ(missing->state.load(), SpriteSheet::Missing);
    EXPECT_THAT(logged(Fw::LogError),
                ElementsAre("ERROR: Failed to load single sprite sheet 'gone.lzma': file not found"));
}

TEST_F(SpriteSheetTest, SheetLookup)
{
    const auto sheet = [](int first, int last) { return std::make_shared<SpriteSheet>(first, last, 0, "s"); };
    // Ascending and disjoint, as catalogues list them.
    std::vector<SpriteSheetPtr> ascending = {sheet(1, 144), sheet(145, 180), sheet(200, 343)};
    // Ids 0, 181 to 199, 344 and -5 fall in gaps or outside every range and must give null.
    g_spriteAppearances.setSheets(ascending, 344, "/");
    const struct
    {
        int id;
        int sheet; // index into the list, -1: none
    } lookups[] = {{0, -1},   {1, 0},   {144, 0}, {145, 1},  {180, 1}, {181, -1},
                   {199, -1}, {200, 2}, {343, 2}, {344, -1}, {-5, -1}};
    for (const auto& l : lookups)
        EXPECT_EQ(g_spriteAppearances.getSheetBySpriteId(l.id), l.sheet < 0 ? nullptr : ascending[l.sheet]) << l.id;

    // Overlapping ranges: the first registered sheet that covers the id.
    std::vector<SpriteSheetPtr> overlapping = {sheet(100, 200), sheet(1, 150), sheet(150, 300)};
    // Id 120 lies in both [100, 200] and [1, 150], and list order picks index 0. Id 250 lies only
    // in the third.
    g_spriteAppearances.setSheets(overlapping, 301, "/");
    EXPECT_EQ(g_spriteAppearances.getSheetBySpriteId(120), overlapping[0]);
    EXPECT_EQ(g_spriteAppearances.getSheetBySpriteId(50), overlapping[1]);
    EXPECT_EQ(g_spriteAppearances.getSheetBySpriteId(250), overlapping[2]);
    // The sprite count and path are exactly what setSheets received, not derived from the ranges.
    EXPECT_EQ(g_spriteAppearances.getSpritesCount(), 301);
    EXPECT_EQ(g_spriteAppearances.getPath(), "/");
}

TEST_F(SpriteSheetTest, SavesSpritesAndSheetsAsPng)
{
    // With the write directory at the fixture root, the "/..." file names below resolve inside it.
    ASSERT_TRUE(g_resources.setWriteDir(m_root.str()));
    SheetPixels pixels = numberedSheet(64, 32);
    // Type 2 tiles are 64 x 32, 6 to a row, so x 70 is in sprite 2 at local x 6. The colour is
    // magenta with alpha 0x80.
    setPixel(pixels, 70, 3, 0x80FF00FF); // magenta: saved transparent
    addSheet(writeSheet(pixels), 2, 1, 72);

    g_spriteAppearances.saveSpriteToFile(2, "/sprite2.png");
    const ImagePtr savedSprite = Image::load("/sprite2.png");
    ASSERT_NE(savedSprite, nullptr);
    const ImagePtr original = sprite(2);
    EXPECT_EQ(savedSprite->getSize(), Size(64, 32));
    // The saved sprite equals the image getSpriteImage returns, so both already have the magenta
    // pixel cleared.
    EXPECT_EQ(savedSprite->getPixels(), original->getPixels());
    // Local (6, 3) is the magenta pixel written above, saved as 0.
    EXPECT_EQ(pixelAt(savedSprite->getPixelData(), 64, 6, 3), 0u);

    // Id 5 is in the same sheet, so the whole 384 x 384 sheet is saved.
    g_spriteAppearances.saveSheetToFileBySprite(5, "/sheet.png");
    const ImagePtr savedSheet = Image::load("/sheet.png");
    ASSERT_NE(savedSheet, nullptr);
    EXPECT_EQ(savedSheet->getSize(), Size(384, 384));
    // The saved sheet also has the magenta pixel cleared, so the expected buffer is zeroed there
    // before comparing.
    setPixel(pixels, 70, 3, 0);
    EXPECT_EQ(savedSheet->getPixels(), pixels);

    // Nothing is written for id 0 or an id no sheet holds.
    g_spriteAppearances.saveSpriteToFile(0, "/none.png");
    g_spriteAppearances.saveSpriteToFile(73, "/none.png");
    g_spriteAppearances.saveSheetToFileBySprite(0, "/none.png");
    g_spriteAppearances.saveSheetToFileBySprite(500, "/none.png");
    // None of the four calls may create the file.
    EXPECT_FALSE(g_resources.fileExists("/none.png"));
}

TEST_F(SpriteSheetTest, ThreadedFirstRequests)
{
    // Many threads ask for sprites of an undecoded sheet at once: one decodes it, the others are
    // busy until it is done, and every image they get is right.
    addSheet(writeSheet(numberedSheet(32, 32)), 0, 1, 144);
    std::atomic<int> wrong{0};
    std::atomic<int> images{0};
    std::vector<std::future<void>> done;
    // One task per pool thread, each making 50 requests.
    for (unsigned t = 0; t < g_workerPool.get_thread_count(); ++t) {
        done.push_back(g_workerPool.submit_task([&, t] {
            for (int round = 0; round < 50; ++round) {
                // The modulo keeps ids in 1 to 144, and t * 31 starts each thread on a different
                // run of ids.
                const int id = static_cast<int>((t * 31 + round) % 144) + 1;
                bool busy = false;
                const ImagePtr image = g_spriteAppearances.getSpriteImage(id, busy);
                // Busy answers are expected while another task decodes, so they count neither as
                // right nor wrong.
                if (busy)
                    continue;
                // A request that was not busy must return the tile of offset id - 1.
                if (!image || !allOf(*image, numberedColour(id - 1)))
                    ++wrong;
                ++images;
            }
        }));
    }
    // get() waits for each task and rethrows anything a task threw.
    for (auto& f : done)
        f.get();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(images.load(), 0);
    EXPECT_TRUE(logged(Fw::LogError).empty());
}
