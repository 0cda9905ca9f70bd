// Thing-type textures built on images without a GPU, from sprite files written by the fixture
// writers, and thing-type drawing checked on the recorded lists of a draw pool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "fixtures/assets/cataloguewriter.h"
#include "fixtures/assets/sheetwriter.h"
#include "game/lightview.h"
#include "graphics/drawpoolmanager.h"
#include "support/poolgate.h"
#include "support/printers.h"
#include "thingtexturetest.h"

TEST_F(ThingTextureTest, OneByOneItemHasOneCell)
{
    ThingType& type = loadOne(ThingCategoryItem, group(1, 1, 1, 1), {sprite(edges(3, 4, 20, 30), colourOf(1))});
    const TexturePtr texture = type.getTexture(0);
    ASSERT_TRUE(texture);
    const Image& image = imageOf(texture);
    EXPECT_EQ(image.getSize(), Size(32, 32));
    EXPECT_EQ(pixelAt(image, 3, 4), packed(colourOf(1)));
    EXPECT_EQ(pixelAt(image, 2, 4), 0u) << "transparent pixels stay blank";
    EXPECT_EQ(type.getTextureCells(0),
              std::vector<ThingTextureCell>({{edges(3, 4, 20, 30), edges(0, 0, 31, 31), Point(3, 4)}}));
    EXPECT_EQ(type.getTexture(0), texture) << "built once";
    EXPECT_TRUE(texture->isAtlasCacheAllowed());
    EXPECT_EQ(type.getExactSize(), 29) << "32 less the smaller box offset";
}

TEST_F(ThingTextureTest, TwoLayerCreatureFillsFiveSlotsPerPattern)
{
    // 2 x 2 tiles, layers 0 and 1, four x patterns: ids 1..32, tile (w, h) of layer l and
    // pattern x at index ((x * 2 + l) * 2 + h) * 2 + w.
    ThingType& type = loadOne(ThingCategoryCreature, group(2, 2, 2, 4), numbered(32));
    const ThingTextureLayout layout = type.getTextureLayout(32);
    EXPECT_EQ(layout.slots, 5);
    EXPECT_EQ(layout.need, 80u);
    EXPECT_EQ(layout.cols, 8);
    EXPECT_EQ(layout.rows, 16);

    const TexturePtr texture = type.getTexture(0);
    ASSERT_TRUE(texture);
    const Image& image = imageOf(texture);
    EXPECT_EQ(image.getSize(), Size(256, 512));
    const auto cells = type.getTextureCells(0);
    ASSERT_EQ(cells.size(), 20u);
    // Four cells of 64 x 64 per row: cell 5 (slot 1, pattern 1) starts the second row's second.
    EXPECT_EQ(cells[5].cellRect, edges(64, 64, 127, 127));
    EXPECT_EQ(cells[19].cellRect, edges(192, 256, 255, 319));
    // Tile (0, 0) of a sprite lies at the cell's bottom right: pattern 1, layer 0 is id 9.
    EXPECT_EQ(pixelAt(image, 64 + 32, 32), packed(colourOf(9)));
    EXPECT_EQ(pixelAt(image, 64, 0), packed(colourOf(12))) << "tile (1, 1) at the top left";
    // No sprite of layer 1 holds a mask colour: the masked cells stay empty.
    EXPECT_FALSE(cells[5].box.isValid());
    EXPECT_EQ(pixelAt(image, 64, 64), 0u);
}

TEST_F(ThingTextureTest, GridSearch)
{
    struct Case
    {
        ThingCategory category;
        uint8_t width, height, layers, px, py, pz;
        int spriteSize;
        int cols, rows;
        uint64_t need;
        bool valid;
    };
    const Case cases[] = {
        {ThingCategoryItem, 1, 1, 1, 1, 1, 1, 32, 1, 1, 1, true},
        {ThingCategoryItem, 1, 1, 1, 3, 1, 1, 32, 2, 2, 3, true}, // 4 tiles: the squarer grid
        {ThingCategoryItem, 1, 1, 3, 4, 2, 1, 32, 2, 4, 8, true}, // layers share one slot
        {ThingCategoryItem, 3, 1, 1, 2, 1, 1, 32, 4, 2, 8, true}, // width 3 takes 4 columns
        {ThingCategoryItem, 1, 2, 1, 2, 1, 1, 32, 2, 2, 4, true},
        {ThingCategoryCreature, 1, 1, 2, 4, 1, 1, 32, 4, 8, 20, true},
        {ThingCategoryCreature, 1, 1, 1, 4, 1, 1, 32, 2, 2, 4, true}, // one layer: no mask slots
        {ThingCategoryCreature, 2, 2, 2, 4, 1, 1, 32, 8, 16, 80, true},
        {ThingCategoryItem, 2, 2, 1, 16, 16, 1, 32, 32, 32, 1024, true}, // exactly S x S tiles
        {ThingCategoryItem, 2, 2, 1, 16, 16, 2, 32, 32, 32, 2048, false},
        {ThingCategoryItem, 2, 2, 1, 16, 16, 1, 64, 32, 32, 1024, true},
        {ThingCategoryEffect, 1, 1, 1, 64, 64, 1, 32, 32, 32, 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.width) << "x" << int(c.height) << " layers " << int(c.layers)
                                        << " patterns " << int(c.px) << "x" << int(c.py) << "x" << int(c.pz) << " S "
                                        << c.spriteSize);
        ThingType& type = loadOne(c.category, group(c.width, c.height, c.layers, c.px, c.py, c.pz), {});
        const ThingTextureLayout layout = type.getTextureLayout(c.spriteSize);
        EXPECT_EQ(layout.need, c.need);
        EXPECT_EQ(layout.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(layout.cols, c.cols);
            EXPECT_EQ(layout.rows, c.rows);
        }
    }
}

TEST_F(ThingTextureTest, MaskPassesTurnEachColourWhite)
{
    // Layer 1 holds the four mask colours in its quadrants, and a red one step off in a corner.
    Pixels masks = sprite(edges(0, 0, 15, 15), {255, 0, 0, 255});
    const Pixels others[] = {
        sprite(edges(16, 0, 31, 15), {0, 255, 0, 255}), sprite(edges(0, 16, 15, 31), {0, 0, 255, 255}),
        sprite(edges(16, 16, 30, 31), {255, 255, 0, 255}), sprite(edges(31, 16, 31, 31), {254, 0, 0, 255})};
    for (const Pixels& p : others)
        for (size_t i = 0; i < p.size(); i += 4)
            if (p[i + 3] != 0)
                std::copy(p.begin() + long(i), p.begin() + long(i) + 4, masks.begin() + long(i));
    ThingType& type = loadOne(ThingCategoryCreature, group(1, 1, 2, 1), {filledImage(32, colourOf(1)), masks});
    ASSERT_TRUE(type.getTexture(0));
    const Image& image = imageOf(type.getTexture(0));
    EXPECT_EQ(image.getSize(), Size(64, 128)) << "5 tiles: 2 x 4";
    const auto cells = type.getTextureCells(0);
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(cells[0].box, edges(0, 0, 31, 31)) << "slot 0: layer 0 as it is";
    EXPECT_EQ(pixelAt(image, 5, 5), packed(colourOf(1)));
    const struct
    {
        const char* colour;
        Rect box;
    } slots[] = {{"red", edges(32, 0, 47, 15)},
                 {"green", edges(16, 32, 31, 47)},
                 {"blue", edges(32, 48, 47, 63)},
                 {"yellow", edges(16, 80, 30, 95)}};
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(slots[s - 1].colour);
        const ThingTextureCell& cell = cells[size_t(s)];
        EXPECT_EQ(cell.box, slots[s - 1].box);
        EXPECT_EQ(cell.boxOffset, Point(cell.box.left() - cell.cellRect.left(), cell.box.top() - cell.cellRect.top()));
        EXPECT_EQ(pixelAt(image, cell.box.left(), cell.box.top()), 0xFFFFFFFFu) << "opaque white";
        int visible = 0;
        for (int y = cell.cellRect.top(); y <= cell.cellRect.bottom(); ++y)
            for (int x = cell.cellRect.left(); x <= cell.cellRect.right(); ++x)
                visible += pixelAt(image, x, y) != 0;
        EXPECT_EQ(visible, cell.box.area()) << "nothing of another colour";
    }
}

TEST_F(ThingTextureTest, EmptyCellKeepsTheInvertedBoxAndOpaqueFollowsTheImage)
{
    // A 1 x 2 item with two x patterns: pattern 1's sprites are missing (ids past the count).
    ThingType& type =
        loadOne(ThingCategoryItem, group(1, 2, 1, 2), {filledImage(32, colourOf(1)), filledImage(32, colourOf(2))});
    ASSERT_TRUE(type.getTexture(0));
    const auto cells = type.getTextureCells(0);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].box, edges(0, 0, 31, 63));
    EXPECT_EQ(cells[1].box, edges(63, 63, 32, 0)) << "right, bottom, left, top of the cell";
    EXPECT_EQ(cells[1].boxOffset, Point(31, 63));
    EXPECT_EQ(type.getOpaque(), 1) << "no transparent pixel";

    // Transparency at the first tile, or an opacity below 1, decides 0 at the first build.
    useVersion(1098, {Qln::FeatureSpriteAlpha});
    Pixels half = filledImage(32, {9, 9, 9, 128});
    ThingType& translucent = loadOne(ThingCategoryItem, group(1, 1, 1, 1), {half});
    ASSERT_TRUE(translucent.getTexture(0));
    EXPECT_EQ(translucent.getOpaque(), 0);
    EXPECT_TRUE(imageOf(translucent.getTexture(0)).hasTransparentPixel());

    useVersion(1098, {});
    ThingType& faded = loadOne(ThingCategoryItem, group(1, 1, 1, 1), {filledImage(32, colourOf(1))});
    writeFile("o.wyml", writeOverrides({{"items", {{"100", {{"opacity", "0.5"}}}}}}));
    ASSERT_TRUE(g_things.loadWyml("/o.wyml"));
    EXPECT_EQ(faded.getOpaque(), -1);
    ASSERT_TRUE(faded.getTexture(0));
    EXPECT_EQ(faded.getOpaque(), 0);
}

TEST_F(ThingTextureTest, CustomImageInPhaseZeroOnly)
{
    // A 16 x 48 custom image: smaller than the 32 x 32 layout in width, larger in height.
    Image custom(Size(16, 48));
    for (int y = 2; y < 48; ++y)
        custom.setPixel(5, y, Color(0, 0, 255));
    const std::vector<uint8_t> png = custom.encodePNG();
    writeFile("images/stone.png", std::string(png.begin(), png.end()));
    ThingType& type = loadOne(ThingCategoryItem, group(1, 1, 1, 1, 1, 1, 2),
                              {filledImage(32, colourOf(1)), filledImage(32, colourOf(2))});
    writeFile("o.wyml", writeOverrides({{"items", {{"100", {{"image", "/images/stone"}}}}}}));
    ASSERT_TRUE(g_things.loadWyml("/o.wyml"));

    ASSERT_TRUE(type.getTexture(0));
    const Image& first = imageOf(type.getTexture(0));
    EXPECT_EQ(first.getSize(), Size(32, 48)) << "padded to the layout's width";
    EXPECT_EQ(pixelAt(first, 5, 40), packed({0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(first, 20, 5), 0u) << "no sprite copied";
    EXPECT_EQ(type.getTextureCells(0)[0].box, edges(5, 2, 5, 31)) << "scanned within the cell";

    ASSERT_TRUE(type.getTexture(1));
    EXPECT_EQ(pixelAt(imageOf(type.getTexture(1)), 20, 5), packed(colourOf(2))) << "sprites in phase 1";

    // A custom image that cannot be read leaves the sprites.
    ThingType& other = loadOne(ThingCategoryItem, group(1, 1, 1, 1), {filledImage(32, colourOf(1))});
    writeFile("o.wyml", writeOverrides({{"items", {{"100", {{"image", "/images/none"}}}}}}));
    expectLog(Fw::LogError, "unable to load image '/images/none.png': unable to open file '/images/none.png'");
    ASSERT_TRUE(g_things.loadWyml("/o.wyml"));
    ASSERT_TRUE(other.getTexture(0));
    EXPECT_EQ(pixelAt(imageOf(other.getTexture(0)), 20, 5), packed(colourOf(1)));
}

TEST_F(ThingTextureTest, BusySourceAbandonsTheBuildAndTheNextRequestRetries)
{
    ThingType& type = loadOne(ThingCategoryItem, group(1, 1, 1, 1), {filledImage(32, colourOf(1))});
    {
        const auto hold = g_sprites.holdSlot();
        ASSERT_TRUE(hold);
        EXPECT_FALSE(type.getTexture(0));
        EXPECT_TRUE(type.getTextureCells(0).empty()) << "nothing stored";
        EXPECT_FALSE(type.isTextureBuildRunning());
    }
    EXPECT_TRUE(type.getTexture(0));
}

TEST_F(ThingTextureTest, OversizedOrSizelessTypesBuildNothingAndLogOnce)
{
    ThingType& big = loadOne(ThingCategoryItem, group(2, 2, 1, 16, 16, 2), {});
    EXPECT_FALSE(big.getTexture(0));
    EXPECT_FALSE(big.getTexture(0));
    const auto errors = logged(Fw::LogError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "ERROR: Thing  (100, item) has no texture layout: size 2x2, patterns 16x16x2, 1 layer slots, "
                         "2048 tiles needed of at most 1024");
}

TEST_F(ThingTextureTest, AsynchronousBuildRunsEveryPhaseOnAWorker)
{
    useAsyncTextures(true);
    ThingType& type = loadOne(ThingCategoryEffect, group(1, 1, 1, 1, 1, 1, 3), numbered(3));
    // The build goes to a worker; a fast worker may already have finished it when this returns.
    (void)type.getTexture(1);
    g_workerPool.wait();
    for (int phase = 0; phase < 3; ++phase) {
        ASSERT_TRUE(type.getTexture(phase)) << phase;
        EXPECT_EQ(pixelAt(imageOf(type.getTexture(phase)), 0, 0), packed(colourOf(phase + 1)));
    }
    EXPECT_FALSE(type.isTextureBuildRunning());
}

TEST_F(ThingTextureTest, TwoThreadsRequestingOneTypeStartOneBuild)
{
    useAsyncTextures(true);
    ThingType& type = loadOne(ThingCategoryEffect, group(1, 1, 1, 1, 1, 1, 4), numbered(4));
    std::atomic<int> ready{0};
    std::vector<TexturePtr> seen[2];
    const auto request = [&](int t) {
        ++ready;
        while (ready.load() < 2) { }
        for (int i = 0; i < 20000 && seen[t].size() < 4; ++i)
            if (TexturePtr texture = type.getTexture(int(seen[t].size())))
                seen[t].push_back(texture);
    };
    std::thread a(request, 0), b(request, 1);
    a.join();
    b.join();
    g_workerPool.wait();
    for (int phase = 0; phase < 4; ++phase) {
        const TexturePtr stored = type.getTexture(phase);
        ASSERT_TRUE(stored);
        for (const auto& list : seen) {
            if (size_t(phase) < list.size()) {
                EXPECT_EQ(list[size_t(phase)], stored) << "a second build would have made another texture";
            }
        }
    }
}

// The build waits on a worker while the types are dropped: the type must go at once on this
// thread (its destructor releases Lua state), never later with the build on the worker.
TEST_F(ThingTextureTest, DroppedTypeGoesOnItsOwnThreadWhileItsBuildWaitsThreaded)
{
    useAsyncTextures(true);
    ThingType& type = loadOne(ThingCategoryEffect, group(1, 1, 1, 1, 1, 1, 3), numbered(3));
    const std::weak_ptr<ThingType> watched = std::static_pointer_cast<ThingType>(type.shared_from_this());

    // Every pool thread waits on the gate, so the build stays queued.
    PoolGate gate;

    EXPECT_FALSE(type.getTexture(0));
    EXPECT_TRUE(type.isTextureBuildRunning());
    g_things.terminate();
    EXPECT_TRUE(watched.expired());

    gate.open();
    g_workerPool.wait();
}

TEST_F(ThingTextureTest, PurgeReleasesIdleTexturesAndKeepsTheCells)
{
    ThingType& type = loadOne(ThingCategoryEffect, group(1, 1, 1, 1, 1, 1, 2), numbered(2));
    const int64_t start = g_clock.millis();
    const TexturePtr first = type.getTexture(0);
    ASSERT_TRUE(first);
    ASSERT_TRUE(type.getTexture(1));
    EXPECT_FALSE(type.purgeTextures(start + 60'000, 60'000)) << "60 s is not more than 60 s";
    EXPECT_TRUE(type.purgeTextures(start + 60'001, 60'000));
    const auto cells = type.getTextureCells(1);
    EXPECT_EQ(cells.size(), 1u) << "the cells stay";
    EXPECT_FALSE(type.purgeTextures(start + 90'000, 60'000)) << "nothing left to release";

    const TexturePtr again = type.getTexture(0);
    ASSERT_TRUE(again);
    EXPECT_NE(again, first) << "built again";
    EXPECT_EQ(type.getTextureCells(1), cells);
}

TEST_F(ThingTextureTest, TextureStateBeginsWithTheFirstRequest)
{
    // Before any request a type reports no texture work; the request makes the state and
    // records its use.
    ThingType& type = loadOne(ThingCategoryItem, group(1, 1, 1, 1), numbered(1));
    EXPECT_EQ(type.getLastTextureUse(), 0);
    EXPECT_FALSE(type.isTextureBuildRunning());
    EXPECT_EQ(type.getOpaque(), -1);
    EXPECT_TRUE(type.getTextureCells(0).empty());
    EXPECT_FALSE(type.purgeTextures(g_clock.millis() + 60'001, 60'000));

    const int64_t start = g_clock.millis();
    ASSERT_TRUE(type.getTexture(0));
    EXPECT_GE(type.getLastTextureUse(), start);
    EXPECT_EQ(type.getOpaque(), 1);
    EXPECT_EQ(type.getTextureCells(0).size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Catalogue types: sprites from the sheets.

class SheetTextureTest : public ThingTextureTest
{
protected:
    // Item 100 of the groups, sheets of 32 x 64 sprites from id 1 and of 32 x 32 from id 100
    // and of 64 x 64 from id 500, all numbered; sprites from the sheets from here on.
    ThingType& loadCatalogue(std::initializer_list<GroupSpec> groups)
    {
        CatalogueDir dir;
        *dir.appearances.add_object() = appearance(100, groups, "crate");
        dir.sheets = {{"tall.lzma", 1, 1, 72}, {"small.lzma", 0, 100, 243}, {"big.lzma", 3, 500, 535}};
        dir.sheetFiles = {{"tall.lzma", writeSheet(numberedSheet(32, 64))},
                          {"small.lzma", writeSheet(numberedSheet(32, 32))},
                          {"big.lzma", writeSheet(numberedSheet(64, 64))}};
        for (const auto& [name, contents] : writeCatalogue(dir))
            writeFile("things/" + name, contents);
        EXPECT_TRUE(g_things.loadAppearances("/things/"));
        g_game.setProtocolVersion(1281);
        return *g_things.getThingType(100, ThingCategoryItem);
    }
};

TEST_F(SheetTextureTest, SheetSpritesMeetTheCellsBottomRight)
{
    // Pattern 0: a 32 x 64 sprite (sheet index 0) fills the 1 x 2 cell; pattern 1: a 32 x 32
    // sprite (index 1 of its sheet) fills the lower tile; pattern 2: a 64 x 64 sprite is cut to
    // its right half's bottom... its bottom-right 32 x 64.
    ThingType& type = loadCatalogue({{.patternX = 3, .spriteIds = {1, 101, 500}}});
    ASSERT_EQ(type.getSize(), Size(1, 2));
    ASSERT_TRUE(type.getTexture(0));
    const Image& image = imageOf(type.getTexture(0));
    EXPECT_EQ(image.getSize(), Size(64, 128)); // 3 cells of 1 x 2: 2 x 4 tiles
    const auto cells = type.getTextureCells(0);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].box, edges(0, 0, 31, 63));
    EXPECT_EQ(pixelAt(image, 0, 0), numberedColour(0));
    EXPECT_EQ(cells[1].box, edges(32, 32, 63, 63));
    EXPECT_EQ(pixelAt(image, 32, 32), numberedColour(1));
    EXPECT_EQ(pixelAt(image, 32, 31), 0u);
    EXPECT_EQ(cells[2].box, edges(0, 64, 31, 127)) << "clipped to the cell";
    EXPECT_EQ(pixelAt(image, 0, 64), numberedColour(0));
    EXPECT_EQ(pixelAt(image, 32, 64), 0u) << "nothing written beside the cell";
    EXPECT_TRUE(logged(Fw::LogError).empty());
}

TEST_F(SheetTextureTest, CatalogueOpacityHoldsOverTheFirstBuild)
{
    // The catalogue calls the frames not opaque. The sprite covers its whole cell, so a build
    // alone would decide 1; the texture state the first request makes starts decided.
    ThingType& type = loadCatalogue({{.spriteIds = {1}}});
    EXPECT_EQ(type.getOpaque(), 0);
    const TexturePtr texture = type.getTexture(0);
    ASSERT_TRUE(texture);
    EXPECT_FALSE(imageOf(texture).hasTransparentPixel());
    EXPECT_EQ(type.getOpaque(), 0);
}

TEST_F(SheetTextureTest, MissingSheetSpriteLogsAndEveryRequestRetries)
{
    ThingType& type = loadCatalogue({{.patternX = 2, .spriteIds = {1, 999}}});
    g_logger.clearHistory();
    EXPECT_FALSE(type.getTexture(0));
    EXPECT_THAT(logged(Fw::LogError),
                testing::ElementsAre("ERROR: Failed to fetch sprite id 999 for thing crate (100, item), layer 0, "
                                     "pattern 1x0x0, frame 0"));
    EXPECT_FALSE(type.getTexture(0));
    EXPECT_EQ(logged(Fw::LogError).size(), 2u);
    EXPECT_TRUE(type.getTextureCells(0).empty());
}

TEST_F(SheetTextureTest, TypeWithoutSizeBuildsNothing)
{
    // Its first sprite lies in no sheet: the size stays -1 x -1.
    ThingType& type = loadCatalogue({{.spriteIds = {9000}}});
    g_logger.clearHistory();
    ASSERT_EQ(type.getSize(), Size(-1, -1));
    EXPECT_FALSE(type.getTexture(0));
    EXPECT_FALSE(type.getTexture(0));
    EXPECT_EQ(logged(Fw::LogError).size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Drawing on the recorded lists of a pool.

TEST_F(ThingDrawRecordTest, ScreenRectangleFromBoxDisplacementAndScale)
{
    // A 2 x 2 item whose visible pixels start at (5, 12) of its top-left tile, displaced by (8, 4).
    const std::vector<Pixels> tiles(4, sprite(edges(5, 12, 31, 31), colourOf(1)));
    ThingType& type =
        loadOne(ThingCategoryItem, group(2, 2, 1, 1), tiles, {pair16(datCode(ThingAttrDisplacement, 1098), 8, 4)});
    const Rect box = edges(5, 12, 63, 63);
    struct Case
    {
        float scale;
        Rect dest;
    };
    const Case cases[] = {
        {1.f, Rect(100 + 5 - 32 - 8, 200 + 12 - 32 - 4, 59, 52)},
        {2.f, Rect(100 - 70, 200 - 48, 118, 104)},
        {0.5f, Rect(100 - 17, 200 - 12, 29, 26)}, // truncated toward zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(record([&] { type.draw(Point(100, 200), 0, 0, 0, 0, 0, Color::white); }, c.scale),
                  std::vector<Drawn>({{c.dest, box, Color::white, type.getTexture(0).get()}}));
    }
    EXPECT_EQ(type.getExactSize(), 64 - 5);
}

TEST_F(ThingDrawRecordTest, OpacityPhasesAndCells)
{
    ThingType& type = loadOne(ThingCategoryEffect, group(1, 1, 1, 2, 1, 1, 3), numbered(6));
    const auto at = [&](int x, int phase) {
        return record([&] { type.draw(Point(0, 0), 0, x, 0, 0, phase, Color::white); });
    };
    ASSERT_EQ(at(1, 0).size(), 1u);
    EXPECT_EQ(at(1, 0)[0].src, Rect(0, 32, 32, 32)) << "pattern 1: the second cell, below the first";
    EXPECT_EQ(at(1, 0)[0].texture, type.getTexture(0).get());
    EXPECT_EQ(at(0, 4), at(0, 1)) << "phases wrap";
    EXPECT_EQ(at(0, -1), at(0, 2)) << "negative ones too";
    EXPECT_TRUE(at(2, 0).empty()) << "no such cell";

    writeFile("o.wyml", writeOverrides({{"effects", {{"1", {{"opacity", "0.5"}}}}}}));
    ASSERT_TRUE(g_things.loadWyml("/o.wyml"));
    const auto faded = at(0, 0);
    ASSERT_EQ(faded.size(), 1u);
    EXPECT_FLOAT_EQ(faded[0].color.aF(), 0.5f);
    EXPECT_EQ(faded[0].color.r(), 255);
}

TEST_F(ThingDrawRecordTest, LightAtTheRectangleCentre)
{
    ThingType& type = loadOne(ThingCategoryItem, group(1, 1, 1, 1), {sprite(edges(5, 12, 20, 31), colourOf(1))},
                              {pair16(datCode(ThingAttrLight, 1098), 6, 215)});
    const auto light = LightView::create(Size(-1, -1));
    light->resize(Size(10, 10), 32);
    light->setGlobalLight({0, 215});
    EXPECT_TRUE(record([&] { type.draw(Point(64, 64), 0, 0, 0, 0, 0, Color::white, false, light.get()); }).empty())
        << "only the light";
    ASSERT_EQ(light->getSources().size(), 1u);
    EXPECT_EQ(light->getSources()[0].x, (69 + 84) / 2);
    EXPECT_EQ(light->getSources()[0].y, (76 + 95) / 2);
    EXPECT_EQ(light->getSources()[0].intensity, 6);
    EXPECT_EQ(type.getExactSize(), 27) << "box offset (5, 12): 32 - 5";
}
