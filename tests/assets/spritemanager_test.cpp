/*
 * Exercises the sprite manager against spr and cwm files built by the fixture writers: run-length
 * records decoded into images, header and id failures with their logged errors, and the read slots
 * that follow the texture mode. The fixture writes a file under the sprite size and features in
 * use, loads it through g_sprites, and fetches images by id while expecting no busy slot. Sprite
 * size, version and asynchronous textures must be set before a load or reset, since decoding and
 * slot count follow them. Several tests give g_sprites a Lua table that counts the load events.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "assettest.h"
#include "core/workerpool.h"
#include "fixtures/assets/spritewriter.h"
#include "game/client.h"
#include "graphics/image.h"

using namespace fixtures;
using testing::ElementsAre;

namespace {

// Reads the pixel at a flat index, four bytes per pixel, in the byte order of the image data.
Rgba pixel(const Image& image, int index)
{
    const uint8_t* p = image.getPixelData() + static_cast<size_t>(index) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Compares all four channels, so a transparent pixel never equals an opaque colour with the same
// RGB.
bool operator==(const Rgba& a, const Rgba& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Counts pixels whose alpha byte is nonzero, so a partly transparent pixel counts as opaque here.
int opaquePixels(const Image& image)
{
    int count = 0;
    for (size_t i = 0; i < image.getPixelCount(); ++i)
        count += image.getPixelData()[i * 4 + 3] != 0;
    return count;
}

std::vector<Rgba> repeat(size_t count, Rgba colour) { return std::vector<Rgba>(count, colour); }

const Rgba Red{255, 0, 0};
const Rgba Green{0, 255, 0};
const Rgba Blue{0, 0, 255};
// Transparent pixels are expected to read back with all four bytes zero.
const Rgba Clear{0, 0, 0, 0};

} // namespace

class SpriteManagerTest : public AssetTest
{
protected:
    // Writes an spr file of the records under the feature set in use and loads it.
    bool loadSprites(std::vector<std::optional<std::string>> records, const std::string& name = "sprites")
    {
        SprFile file;
        file.sprites = std::move(records);
        // The count field width must follow FeatureWideSpriteIds, because the loader reads the
        // count in the width that feature selects.
        file.wideCount = hasFeature(Qln::FeatureWideSpriteIds);
        writeFile(name + ".spr", writeSpr(file));
        // The path carries no extension; when both exist, the .cwm file of the same name is used
        // and the .spr one is not tried.
        return g_sprites.loadSpr("/" + name);
    }

    bool loadCwm(const CwmFile& file, const std::string& name = "sprites")
    {
        writeFile(name + ".cwm", writeCwm(file));
        return g_sprites.loadSpr("/" + name);
    }

    ImagePtr sprite(uint32_t id)
    {
        bool busy = false;
        ImagePtr image = g_sprites.getSpriteImage(id, busy);
        // Tests call this on one thread with no slot held, so a busy result means a slot was left
        // taken.
        EXPECT_FALSE(busy) << "sprite " << id;
        return image;
    }
};

TEST_F(SpriteManagerTest, DecodesRecords)
{
    // A coloured count of 5000 copies 4096 pixels and reads the next run header from the bytes
    // of pixel 4096: 2 transparent pixels, then one green one.
    std::string cut = sprRuns({{0, repeat(4096, Red), 5000}}, false);
    cut += bytes({2, 0, 1, 0, 0, 255, 0});
    // Zero padding brings the record to the length a 5000-pixel run would take: 904 more pixels of
    // three bytes beyond the 4096 written, minus the seven bytes just added.
    cut.append(904 * 3 - 7, '\0');
    std::vector<Rgba> rgba = repeat(1024, {10, 20, 30});
    // Alpha 128 on one pixel must set the transparency flag even though every pixel still counts
    // as opaque.
    rgba[7].a = 128;

    // opaque is the expected count of pixels with nonzero alpha and transparent the expected
    // hasTransparentPixel; the cases show that up to four transparent pixels, leading or trailing,
    // leave that flag unset while five set it, and that a record cut inside its coloured bytes
    // yields no drawn pixel.
    const struct
    {
        const char* name;
        int spriteSize;
        bool alpha; // FeatureSpriteAlpha
        std::string record;
        int opaque;
        bool transparent;
        std::vector<std::pair<int, Rgba>> pixels;
    } cases[] = {
        {"full, three bytes a pixel",
         32,
         false,
         sprRuns({{0, repeat(1024, {1, 2, 3})}}, false),
         1024,
         false,
         {{0, {1, 2, 3}}, {1023, {1, 2, 3}}}},
        {"coloured count cut to 4096",
         128,
         false,
         cut,
         4097,
         true,
         {{4095, Red}, {4096, Clear}, {4097, Clear}, {4098, Green}, {4099, Clear}}},
        {"runs stop early",
         32,
         false,
         sprRuns({{10, repeat(5, Blue)}}, false),
         5,
         true,
         {{9, Clear}, {10, Blue}, {14, Blue}, {15, Clear}}},
        {"4 transparent pixels", 32, false, sprRuns({{4, repeat(1020, Red)}}, false), 1020, false, {{4, Red}}},
        {"5 transparent pixels",
         32,
         false,
         sprRuns({{5, repeat(1019, Red)}}, false),
         1019,
         true,
         {{4, Clear}, {5, Red}}},
        {"4 pixels left at the end", 32, false, sprRuns({{0, repeat(1020, Red)}}, false), 1020, false, {{1020, Clear}}},
        {"alpha below 255",
         32,
         true,
         sprRuns({{0, rgba}}, true),
         1024,
         true,
         {{7, {10, 20, 30, 128}}, {8, {10, 20, 30}}}},
        {"alpha all 255", 32, true, sprRuns({{0, repeat(1024, Green)}}, true), 1024, false, {{0, Green}}},
        {"coloured bytes cut short", 32, false, sprRuns({{3, repeat(9, Red), 10}}, false), 0, true, {{3, Clear}}},
        {"transparent run past the image", 32, false, sprRuns({{2000, {}}}, false), 0, true, {}},
        {"no pixel data", 32, false, "", 0, true, {}},
        {"less than a run header", 32, false, bytes({0, 0, 1}), 0, true, {}},
        {"runs beyond the image are dropped",
         32,
         false,
         sprRuns({{1000, repeat(30, Red)}, {0, repeat(5, Blue)}}, false),
         24,
         true,
         {{999, Clear}, {1000, Red}, {1023, Red}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useSpriteSize(c.spriteSize);
        // With FeatureSpriteAlpha the records carry four bytes a pixel, so the feature and the
        // writer's alpha argument must agree.
        useVersion(1098, c.alpha ? std::initializer_list<Qln::GameFeature>{Qln::FeatureSpriteAlpha}
                                 : std::initializer_list<Qln::GameFeature>{});
        // The single record becomes sprite 1; ids count from 1.
        ASSERT_TRUE(loadSprites({c.record}));
        const ImagePtr image = sprite(1);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getSize(), Size(c.spriteSize, c.spriteSize));
        EXPECT_EQ(opaquePixels(*image), c.opaque);
        EXPECT_EQ(image->hasTransparentPixel(), c.transparent);
        for (const auto& [index, expected] : c.pixels)
            EXPECT_TRUE(pixel(*image, index) == expected) << "pixel " << index;
    }
    EXPECT_TRUE(logged(Fw::LogError).empty());
}

TEST_F(SpriteManagerTest, LoadsSprFiles)
{
    // The Lua table receives the onLoadSpr event, and each call appends the name it is given.
    run("loads = {}; g_sprites = { onLoadSpr = function(name) loads[#loads + 1] = name end }");
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "32-bit count" : "16-bit count");
        useVersion(1098, wide ? std::initializer_list<Qln::GameFeature>{Qln::FeatureWideSpriteIds}
                              : std::initializer_list<Qln::GameFeature>{});
        SprFile file;
        file.signature = 0x1234ABCD;
        file.wideCount = wide;
        // A nullopt record writes no data for sprite 2, which then gives no image while still
        // counting towards the total of 3.
        file.sprites = {sprRuns({{0, {Red}}}, false), std::nullopt, sprRuns({{1, {Green}}}, false)};
        writeFile("things.spr", writeSpr(file));
        ASSERT_TRUE(g_sprites.loadSpr("/things.spr"));
        EXPECT_TRUE(g_sprites.isLoaded());
        EXPECT_EQ(g_sprites.getSprSignature(), 0x1234ABCDu);
        EXPECT_EQ(g_sprites.getSpritesCount(), 3);
        EXPECT_TRUE(pixel(*sprite(1), 0) == Red);
        EXPECT_EQ(sprite(2), nullptr); // an empty sprite
        EXPECT_TRUE(pixel(*sprite(3), 1) == Green);
        // Id 0 lies below the first sprite and gives no image.
        EXPECT_EQ(sprite(0), nullptr);
    }
    // The extension is appended when missing.
    ASSERT_TRUE(g_sprites.loadSpr("/things"));
    // Each successful load raises the event once with the extension added, so the third name is
    // /things.spr too.
    EXPECT_EQ(eval<std::string>("table.concat(loads, ',')"), "/things.spr,/things.spr,/things.spr");

    // Neither file: false, nothing logged, no event.
    EXPECT_FALSE(g_sprites.loadSpr("/missing"));
    // A failed load clears the previous file's state: not loaded, signature 0.
    EXPECT_FALSE(g_sprites.isLoaded());
    EXPECT_EQ(g_sprites.getSprSignature(), 0u);
    EXPECT_EQ(eval<int>("#loads"), 3);

    // A header cut short.
    writeFile("cut.spr", bytes({1, 2, 3, 4, 5}));
    // Five bytes cannot hold the four-byte signature plus the sprite count, so the read fails and
    // no event fires.
    EXPECT_FALSE(g_sprites.loadSpr("/cut"));
    EXPECT_THAT(logged(Fw::LogError),
                ElementsAre("ERROR: Failed to load sprites from '/cut.spr': in file '/cut.spr': read failed"));
    // The sprites of the earlier file are gone after the failure.
    EXPECT_EQ(sprite(1), nullptr);
    EXPECT_EQ(eval<int>("#loads"), 3);
}

TEST_F(SpriteManagerTest, LoadsCwmFiles)
{
    useSpriteSize(64);
    // Both events are given handlers, so a load raising the spr event would show as 'spr' in the
    // list.
    run("loads = {}; g_sprites = { onLoadCWMSpr = function(name) loads[#loads + 1] = name end, "
        "onLoadSpr = function() loads[#loads + 1] = 'spr' end }");
    // "7" and "007" are the same id: the later entry wins.
    ASSERT_TRUE(loadCwm({1, 9, {{"7", pngOf(64, Red)}, {"3", pngOf(64, Blue)}, {"007", pngOf(64, Green)}}}));
    EXPECT_EQ(eval<std::string>("table.concat(loads, ',')"), "/sprites.cwm");
    EXPECT_TRUE(g_sprites.isLoaded());
    // The count comes from the header (9), not from the three entries, and a cwm file reports
    // signature 0.
    EXPECT_EQ(g_sprites.getSpritesCount(), 9);
    EXPECT_EQ(g_sprites.getSprSignature(), 0u);
    const ImagePtr seven = sprite(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->getSize(), Size(64, 64));
    // Index 4095 is the last pixel of the 64 by 64 image.
    EXPECT_TRUE(pixel(*seven, 4095) == Green);
    EXPECT_TRUE(pixel(*sprite(3), 0) == Blue);
    // An id within the count but without an entry gives no image.
    EXPECT_EQ(sprite(4), nullptr);
    EXPECT_TRUE(logged(Fw::LogError).empty());
}

TEST_F(SpriteManagerTest, CwmFailures)
{
    // Counts cwm load events; no failing case may raise one.
    run("loads = 0; g_sprites = { onLoadCWMSpr = function() loads = loads + 1 end }");
    const struct
    {
        const char* name;
        CwmFile file;
        // An empty error marks the truncation case, whose message the loop builds.
        std::string error;
    } cases[] = {
        {"version 2", {2, 1, {{"1", pngOf(64, Red)}}}, "Invalid CWM file version - /sprites.cwm"},
        {"no sprites", {1, 0, {{"1", pngOf(64, Red)}}}, "Failed to load sprites from '/sprites.cwm' - no sprites"},
        {"id not a number",
         {1, 1, {{"x1", pngOf(64, Red)}}},
         "Failed to load sprites from '/sprites.cwm': invalid stoi argument"},
        {"empty id",
         {1, 1, {{"", pngOf(64, Red)}}},
         "Failed to load sprites from '/sprites.cwm': invalid stoi argument"},
        {"id out of range",
         {1, 1, {{"2147483648", pngOf(64, Red)}}},
         "Failed to load sprites from '/sprites.cwm': stoi argument out of range"},
        {"index cut short",
         {
             1,
             3,
             {{"1", pngOf(64, Red)}},
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty log so ElementsAre sees only its own error.
        g_logger.clearHistory();
        useSpriteSize(64);
        std::string bytes = writeCwm(c.file);
        if (c.error.empty())
            bytes.resize(12); // inside the first entry
        writeFile("sprites.cwm", bytes);
        EXPECT_FALSE(g_sprites.loadSpr("/sprites"));
        EXPECT_FALSE(g_sprites.isLoaded());
        EXPECT_THAT(logged(Fw::LogError),
                    ElementsAre("ERROR: " + (c.error.empty() ? "Failed to load sprites from '/sprites.cwm': in file "
                                                               "'/sprites.cwm': read failed"
                                                             : c.error)));
        EXPECT_EQ(sprite(1), nullptr);
    }
    EXPECT_EQ(eval<int>("loads"), 0);

    // Id texts read as the standard conversion reads them.
    useSpriteSize(64);
    // std::stoi skips leading spaces, stops at the first non-digit and accepts a sign, so ' 12x'
    // gives 12, '+5' gives 5 and '-0' gives 0.
    ASSERT_TRUE(loadCwm({1, 3, {{" 12x", pngOf(64, Red)}, {"+5", pngOf(64, Green)}, {"-0", pngOf(64, Blue)}}}));
    EXPECT_NE(sprite(12), nullptr);
    EXPECT_NE(sprite(5), nullptr);
    // Unlike an spr file, a cwm file can make id 0 readable.
    EXPECT_TRUE(pixel(*sprite(0), 0) == Blue);
}

TEST_F(SpriteManagerTest, CwmNeedsLargeSprites)
{
    // With 32-pixel sprites a cwm file fails and the spr file of the same name is not tried.
    writeFile("sprites.cwm", writeCwm({1, 1, {{"1", pngOf(64, Red)}}}));
    // Loading other.spr first leaves a loaded file that the failing cwm load must discard.
    ASSERT_TRUE(loadSprites({sprRuns({{0, {Red}}}, false)}, "other"));
    writeFile("sprites.spr", writeSpr({0x1, {sprRuns({{0, {Red}}}, false)}, std::nullopt, false}));
    g_logger.clearHistory();
    EXPECT_FALSE(g_sprites.loadSpr("/sprites"));
    EXPECT_FALSE(g_sprites.isLoaded());
    EXPECT_THAT(logged(Fw::LogError),
                ElementsAre("ERROR: Change your sprite size to 64x64 or larger for CWM support '/sprites.cwm'"));
    // Nothing of the file loaded before stays readable.
    EXPECT_EQ(sprite(1), nullptr);
}

TEST_F(SpriteManagerTest, UnloadKeepsTheLoadedFlag)
{
    ASSERT_TRUE(loadSprites({sprRuns({{0, {Red}}}, false), sprRuns({{0, {Green}}}, false)}));
    ASSERT_NE(sprite(2), nullptr);
    // unload drops sprites, signature and slots, but isLoaded stays true, unlike after a failed
    // load.
    g_sprites.unload();
    EXPECT_TRUE(g_sprites.isLoaded());
    EXPECT_EQ(g_sprites.getSprSignature(), 0u);
    EXPECT_EQ(g_sprites.getSpritesCount(), 0);
    EXPECT_EQ(g_sprites.getOpenSlots(), 0);
    EXPECT_EQ(sprite(1), nullptr);
    EXPECT_EQ(sprite(2), nullptr);
}

TEST_F(SpriteManagerTest, BadIdsAndRecords)
{
    // Sprite 2's address points at the last bytes of the file: its record is cut.
    SprFile file;
    file.sprites = {sprRuns({{0, {Red}}}, false), sprRuns({{0, {Green}}}, false)};
    std::string bytes = writeSpr(file);
    // Dropping the last two bytes keeps sprite 2's address inside the file but cuts its record, so
    // the file loads and only reading sprite 2 fails.
    bytes.resize(bytes.size() - 2);
    writeFile("sprites.spr", bytes);
    ASSERT_TRUE(g_sprites.loadSpr("/sprites"));

    // Past the count: no image, no read of the pixel data as an address.
    EXPECT_EQ(sprite(3), nullptr);
    // The largest id must not wrap round into a valid index.
    EXPECT_EQ(sprite(0xFFFFFFFF), nullptr);
    EXPECT_TRUE(logged(Fw::LogError).empty());

    // A read error gives no image and frees the slot.
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "asynchronous" : "synchronous");
        useAsyncTextures(async);
        // reset reopens the slots in the texture mode just chosen.
        g_sprites.reset();
        g_logger.clearHistory();
        EXPECT_EQ(sprite(2), nullptr);
        EXPECT_THAT(logged(Fw::LogError),
                    ElementsAre("ERROR: Failed to get sprite id 2: in file '/sprites.spr': read failed"));
        // Sprite 1 still reads, so the failed request released its slot.
        EXPECT_TRUE(pixel(*sprite(1), 0) == Red);
    }

    // A cwm entry past the end of the file, likewise.
    useSpriteSize(64);
    useAsyncTextures(false);
    // The third value, 1 << 20, puts entry 2 beyond the end of the written file.
    CwmFile cwm{1, 2, {{"1", pngOf(64, Red)}, {"2", pngOf(64, Green), 1u << 20}}};
    ASSERT_TRUE(loadCwm(cwm));
    g_logger.clearHistory();
    EXPECT_EQ(sprite(2), nullptr);
    EXPECT_THAT(logged(Fw::LogError),
                ElementsAre("ERROR: Failed to get sprite id 2: in file '/sprites.cwm': read failed"));
    EXPECT_TRUE(pixel(*sprite(1), 0) == Red);
    // Bytes that are no PNG: no image.
    cwm.entries[1] = {"2", "not a png"};
    ASSERT_TRUE(loadCwm(cwm));
    EXPECT_EQ(sprite(2), nullptr);
}

TEST_F(SpriteManagerTest, SlotsFollowTheTextureMode)
{
    const int threads = static_cast<int>(g_workerPool.get_thread_count());
    // At least two pool threads are needed so the asynchronous slot count differs from the single
    // synchronous slot.
    ASSERT_GE(threads, 2);
    ASSERT_TRUE(loadSprites({sprRuns({{0, {Red}}}, false)}));
    // Without asynchronous loading one slot holds the whole file in memory.
    EXPECT_EQ(g_sprites.getOpenSlots(), 1);
    // The overwrite shows that reads come from the bytes held in memory, not from the disk.
    writeFile("sprites.spr", "changed on disk");
    EXPECT_TRUE(pixel(*sprite(1), 0) == Red);

    // The file is written again before the reset so the reopened slots find a valid file.
    ASSERT_TRUE(loadSprites({sprRuns({{0, {Red}}}, false)}));
    useAsyncTextures(true);
    g_sprites.reset();
    // Asynchronous mode opens one slot per pool thread.
    EXPECT_EQ(g_sprites.getOpenSlots(), threads);
    EXPECT_TRUE(pixel(*sprite(1), 0) == Red);
}

TEST_F(SpriteManagerTest, ThreadedRequestsOnOwnSlots)
{
    std::vector<std::optional<std::string>> records;
    for (int i = 0; i < 64; ++i)
        records.emplace_back(sprRuns({{static_cast<uint16_t>(i), repeat(8, {static_cast<uint8_t>(i), 1, 2})}}, false));
    ASSERT_TRUE(loadSprites(records));
    useAsyncTextures(true);
    g_sprites.reset();

    // Each pool thread reads through its own stream: every request gives the right sprite.
    std::atomic<int> wrong{0};
    std::atomic<int> read{0};
    std::vector<std::future<void>> done;
    // One task per pool thread, each making 20 passes over all 64 ids.
    for (unsigned t = 0; t < g_workerPool.get_thread_count(); ++t) {
        done.push_back(g_workerPool.submit_task([&] {
            for (int round = 0; round < 20; ++round) {
                for (uint32_t id = 1; id <= 64; ++id) {
                    // Two threads whose numbers fall on one slot may meet: the later one is busy.
                    bool busy = false;
                    const ImagePtr image = g_sprites.getSpriteImage(id, busy);
                    if (busy)
                        continue;
                    if (!image || pixel(*image, static_cast<int>(id - 1)).r != id - 1)
                        ++wrong;
                    ++read;
                }
            }
        }));
    }
    for (auto& f : done)
        f.get();
    EXPECT_EQ(wrong.load(), 0);
    // At least one request must have found its slot free.
    EXPECT_GT(read.load(), 0);
}

TEST_F(SpriteManagerTest, ThreadedContendedSlotReportsBusy)
{
    ASSERT_TRUE(loadSprites({sprRuns({{0, {Red}}}, false)}));
    // Without asynchronous loading every thread uses slot 0.
    const auto request = [] {
        bool busy = false;
        const ImagePtr image = g_sprites.getSpriteImage(1, busy);
        return std::make_pair(image != nullptr, busy);
    };
    {
        // holdSlot claims slot 0 for this thread; a second claim fails while it is held.
        auto hold = g_sprites.holdSlot();
        ASSERT_TRUE(hold);
        EXPECT_FALSE(g_sprites.holdSlot());
        std::pair<bool, bool> other;
        // A request from another thread then finds the slot taken and reports busy with no image;
        // once the hold ends with the block, the same request succeeds.
        std::thread([&] { other = request(); }).join();
        EXPECT_EQ(other, std::make_pair(false, true));
    }
    std::pair<bool, bool> other;
    std::thread([&] { other = request(); }).join();
    EXPECT_EQ(other, std::make_pair(true, false));
}

TEST_F(SpriteManagerTest, ClientTextureSlots)
{
    // Sheets are expected only from protocol 1281 on and only without FeatureOldAssetFiles;
    // protocols 0 and 1280 never use them.
    const struct
    {
        uint16_t protocol;
        bool oldAssets; // FeatureOldAssetFiles
        bool sheets;
    } cases[] = {
        {1280, false, false}, {1280, true, false}, {1281, false, true},
        {1281, true, false},  {1400, false, true}, {0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.protocol << (c.oldAssets ? " with" : " without")
                                        << " FeatureOldAssetFiles");
        g_game.setProtocolVersion(c.protocol);
        g_game.setFeature(Qln::FeatureOldAssetFiles, c.oldAssets);
        EXPECT_EQ(g_client.requiresAsyncTextures(), c.sheets);
        // requiresAsyncTextures and forcesAsyncTextures must agree in every case.
        EXPECT_EQ(g_client.forcesAsyncTextures(), c.sheets);
    }

    // With the sheets in use, sprite requests go to them and not to the sprite file.
    ASSERT_TRUE(loadSprites({sprRuns({{0, {Red}}}, false)}));
    g_game.setProtocolVersion(1281);
    g_game.setFeature(Qln::FeatureOldAssetFiles, false);
    // With sheets in use no sprite comes from the loaded spr file; with FeatureOldAssetFiles the
    // file is read again.
    EXPECT_EQ(sprite(1), nullptr);
    g_game.setFeature(Qln::FeatureOldAssetFiles, true);
    EXPECT_NE(sprite(1), nullptr);

    // A change of the texture mode reopens the loaded file's slots.
    useAsyncTextures(true);
    // Changing the client's loading mode reopens the slots, one per pool thread and then one
    // again, and the sprite still reads afterwards.
    g_client.setLoadingAsyncTexture(true);
    EXPECT_EQ(g_sprites.getOpenSlots(), static_cast<int>(g_workerPool.get_thread_count()));
    useAsyncTextures(false);
    g_client.setLoadingAsyncTexture(false);
    EXPECT_EQ(g_sprites.getOpenSlots(), 1);
    EXPECT_NE(sprite(1), nullptr);
}
