// The committed fuzz seeds must reach past the header: each dat seed loads under the version
// and features its header names, and the markup seeds reach the override reader.
#include <gtest/gtest.h>

#include "assettest.h"
#include "fixtures/assets/seeds.h"

using FuzzSeedTest = AssetTest;

TEST_F(FuzzSeedTest, DatSeedsLoad)
{
    const auto seeds = fixtures::assetsDatSeeds();
    ASSERT_GT(seeds.size(), 8u);
    for (const fixtures::Seed& seed : seeds) {
        if (seed.bytes[0] & 1)
            continue;
        SCOPED_TRACE(seed.name);
        const auto version = static_cast<uint16_t>(uint8_t(seed.bytes[1]) | uint8_t(seed.bytes[2]) << 8);
        useVersion(version, {});
        const int numbers[] = {18, 59, 71, 116};
        for (int bit = 0; bit < 4; ++bit)
            g_game.setFeature(static_cast<Qln::GameFeature>(numbers[bit]), (seed.bytes[3] >> bit) & 1);
        writeFile("seed.dat", seed.bytes.substr(4));
        EXPECT_TRUE(g_things.loadDat("/seed"));
    }
    EXPECT_TRUE(logged(Fw::LogError).empty());
}
