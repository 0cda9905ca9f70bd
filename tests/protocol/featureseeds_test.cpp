// The committed seeds of the feature-screen fuzz targets are the fixtures as they are now, and
// every message of a seed reads without a fault under the seed's settings.
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/protocol/featureseeds.h"
#include "gameserver/featurefuzz.h"
#include "gameserver/fuzzworld.h"
#include "protocol/protocoltest.h"
#include "support/tempdir.h"

// Checks that each committed seed equals its generated fixture and feeds every message in it to a
// fresh protocol under the seed's own preset and settings.
class FeatureSeeds : public ProtocolTest
{
protected:
    // Loads the fuzz world's dat under version 1098 before any seed runs. A failed load stops the
    // test at the ASSERT.
    void SetUp() override
    {
        ProtocolTest::SetUp();
        useVersion(1098, {});
        writeFile("world.dat", fuzzworld::worldDat());
        g_things.init();
        ASSERT_TRUE(g_things.loadDat("/world"));
    }

    // N is the size of the family table, and V and F default to featurefuzz's version and feature
    // counts so that the knobs type matches.
    template<size_t N, size_t V = featurefuzz::VERSIONS.size(), size_t F = featurefuzz::FEATURES.size()>
    void expectSeedsRead(const std::string& target, const std::vector<fixtures::Seed>& seeds,
                         const std::array<uint8_t, N>& family,
                         const featurefuzz::Knobs<V, F>& knobs = featurefuzz::FEATURE_KNOBS)
    {
        // An empty or truncated seed list fails here instead of passing vacuously.
        ASSERT_GT(seeds.size(), 5u);
        for (const fixtures::Seed& seed : seeds) {
            SCOPED_TRACE(seed.name);
            const std::filesystem::path file =
                std::filesystem::path(QLN_SOURCE_DIR) / "fuzz/corpus" / target / seed.name;
            EXPECT_EQ(readRealFile(file), seed.bytes) << file << " is stale: run qln_make_fixtures fuzz/corpus";
            const auto* data = reinterpret_cast<const uint8_t*>(seed.bytes.data());
            g_game.setOnline(false);
            // The seed starts with a PRESET_SIZE preset and then SETTINGS_SIZE settings, and the
            // messages start after both.
            fuzzworld::applyPreset(fuzzworld::readPreset(data));
            featurefuzz::applySettings(fuzzworld::readPreset(data),
                                       featurefuzz::readSettings(data + fuzzworld::PRESET_SIZE, knobs), knobs);
            newProtocol();
            LogExpectation log;
            std::string rest = seed.bytes.substr(fuzzworld::PRESET_SIZE + featurefuzz::SETTINGS_SIZE);
            int messages = 0;
            while (rest.size() >= 2) {
                // The length is two little-endian bytes, clamped to what remains. For example,
                // 0x05 0x00 gives 5, but with only 3 bytes left after the header the body is those
                // 3.
                const size_t length = std::min<size_t>(uint8_t(rest[0]) | uint8_t(rest[1]) << 8, rest.size() - 2);
                std::string body = rest.substr(2, length);
                // A zero-length record fails the seed, since there is no opcode byte to map.
                ASSERT_FALSE(body.empty());
                // Maps any first byte onto an opcode of the target's family. With N=4, a byte of 9
                // picks family[1].
                body[0] = static_cast<char>(family[uint8_t(body[0]) % N]);
                feed(body + gameserver::sentinel());
                rest = rest.substr(2 + length);
                ++messages;
            }
            // Every message was read to its end: the sentinel after it raised its event. From
            // 1405 the first body is the skipped byte alone, which leaves its sentinel.
            EXPECT_EQ(eval<int>("sentinels"), messages);
            // Resets the count so the next seed's total starts from zero.
            run("sentinels = 0");
        }
    }
};

TEST_F(FeatureSeeds, StoreSeedsReadToTheirEnd)
{
    // Each sentinel raises onChangeWorldTime, so counting these calls counts messages read to
    // their end.
    run("sentinels = 0; g_game.onChangeWorldTime = function() sentinels = sentinels + 1 end");
    expectSeedsRead("protocol_store", fixtures::protocolStoreSeeds(), featurefuzz::STORE_FAMILY);
}

TEST_F(FeatureSeeds, SocialSeedsReadToTheirEnd)
{
    run("sentinels = 0; g_game.onChangeWorldTime = function() sentinels = sentinels + 1 end");
    expectSeedsRead("protocol_social", fixtures::protocolSocialSeeds(), featurefuzz::SOCIAL_FAMILY);
}

TEST_F(FeatureSeeds, ScreenSeedsReadToTheirEnd)
{
    run("sentinels = 0; g_game.onChangeWorldTime = function() sentinels = sentinels + 1 end");
    expectSeedsRead("protocol_features", fixtures::protocolFeaturesSeeds(), featurefuzz::SCREEN_FAMILY,
                    featurefuzz::SCREEN_KNOBS);
}
