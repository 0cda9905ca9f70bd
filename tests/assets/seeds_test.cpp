// The committed fuzz seeds must reach past the header: each dat seed loads under the version
// and features its header names, and the markup seeds reach the override reader.
#include <gtest/gtest.h>

#include <cstdio>

#include "assettest.h"
#include "fixtures/assets/seeds.h"

using FuzzSeedTest = AssetTest;

// Each seed starts with four bytes, a flag byte, a client version low byte first and a feature
// byte, followed by the dat file itself.
TEST_F(FuzzSeedTest, DatSeedsLoad)
{
    const auto seeds = fixtures::assetsDatSeeds();
    ASSERT_GT(seeds.size(), 8u);
    for (const fixtures::Seed& seed : seeds) {
        if (seed.bytes[0] & 1)
            continue;
        SCOPED_TRACE(seed.name);
        // Bytes 1 and 2 form the version low byte first, so 0x4A 0x04 yields 1098.
        const auto version = static_cast<uint16_t>(uint8_t(seed.bytes[1]) | uint8_t(seed.bytes[2]) << 8);
        useVersion(version, {});
        const Qln::GameFeature features[] = {Qln::FeatureWideSpriteIds, Qln::FeatureAnimations, Qln::FeatureFrameGroups,
                                             Qln::FeatureSignedDisplacement};
        // Bit n of byte 3 sets features[n] and clears it otherwise, so 0x05 enables wide sprite
        // ids and frame groups and disables the other two.
        for (int bit = 0; bit < 4; ++bit)
            g_game.setFeature(features[bit], (seed.bytes[3] >> bit) & 1);
        writeFile("seed.dat", seed.bytes.substr(4));
        EXPECT_TRUE(g_things.loadDat("/seed"));
    }
    // The log is checked once after all seeds, so an error from any of them fails the test.
    EXPECT_TRUE(logged(Fw::LogError).empty());
}

// The seeds of the sprite, sheet and catalogue targets reach the readers' bodies.
TEST_F(FuzzSeedTest, SpriteAndCatalogueSeedsLoad)
{
    for (const fixtures::Seed& seed : fixtures::assetsSprSeeds()) {
        SCOPED_TRACE(seed.name);
        // Flag byte bits: 1 picks a cwm file over spr, 2 wide ids, 4 sprite alpha, 8 asynchronous
        // textures, 16 a 64-pixel sprite size instead of 32.
        const uint8_t flags = static_cast<uint8_t>(seed.bytes[0]);
        useVersion(1098, {});
        g_game.setFeature(Qln::FeatureWideSpriteIds, flags & 2);
        g_game.setFeature(Qln::FeatureSpriteAlpha, flags & 4);
        useAsyncTextures(flags & 8);
        useSpriteSize(flags & 16 ? 64 : 32);
        const std::string name = flags & 1 ? "seed.cwm" : "seed.spr";
        writeFile(name, seed.bytes.substr(1));
        EXPECT_TRUE(g_sprites.loadSpr("/" + name));
        bool busy = false;
        // Sprite 1 must decode to an image, which shows the reader got past the header.
        EXPECT_NE(g_sprites.getSpriteImage(1, busy), nullptr);
        std::remove((m_root.str() + "/" + name).c_str());
    }

    int decoded = 0;
    for (const fixtures::Seed& seed : fixtures::assetsSheetSeeds()) {
        // Sheet seeds need not decode: a throw is caught and not counted, and exactly three of
        // them must decode without one.
        std::vector<uint8_t> out(SpriteSheet::PixelBytes);
        try {
            spritesheet::decode(seed.bytes.substr(1), out.data());
            ++decoded;
        } catch (const std::exception&) { }
    }
    EXPECT_EQ(decoded, 3);

    for (const fixtures::Seed& seed : fixtures::assetsAppearancesSeeds()) {
        SCOPED_TRACE(seed.name);
        writeFile("cat/appearances.dat", seed.bytes.substr(1));
        useVersion(1098, {});
        // Bit 0 picks the old-asset path, where an item dat of two empty records is loaded first
        // and the catalogue file is named directly; otherwise an index file points the directory
        // load at it.
        if (seed.bytes[0] & 1) {
            ASSERT_TRUE(loadItems({fixtures::DatRecord{}, fixtures::DatRecord{}}));
            g_game.enableFeature(Qln::FeatureOldAssetFiles);
            EXPECT_TRUE(g_things.loadAppearances("/cat/appearances"));
            EXPECT_TRUE(item(100).isPickupable());
        } else {
            writeFile("cat/catalog-content.json", R"([{"type": "appearances", "file": "appearances.dat"}])");
            EXPECT_TRUE(g_things.loadAppearances("/cat/"));
            EXPECT_FALSE(g_things.getThingType(1, ThingCategoryCreature)->isNull());
        }
    }

    // Two index seeds name an entry without its file.
    expectLog(Fw::LogError, "Failed to load '/cat/' (Appearances): unable to open file '/cat/.dat': not found", 2);
    // Bit 0 picks a staticdata catalogue behind a fixed index; otherwise the seed bytes are the
    // index itself.
    for (const fixtures::Seed& seed : fixtures::assetsCatalogueSeeds()) {
        SCOPED_TRACE(seed.name);
        if (seed.bytes[0] & 1) {
            writeFile("cat/catalog-content.json", R"([{"type": "staticdata", "file": "staticdata.dat"}])");
            writeFile("cat/staticdata.dat", seed.bytes.substr(1));
            EXPECT_TRUE(g_things.loadStaticData("/cat/"));
            EXPECT_FALSE(g_things.getRaces().empty());
        } else {
            // The index reaches the sheet entries; the one with a missing key fails there.
            writeFile("cat/catalog-content.json", seed.bytes.substr(1));
            // The result is not checked because some index seeds fail; their errors are counted by
            // the expectation above the loop.
            g_things.loadAppearances("/cat/");
        }
    }
}
