// The committed seeds of the map fuzz target are the generator's messages as they are now, and
// they reach the map parsers: each places the player on the island.
#include <filesystem>
#include <string>

#include "fixtures/protocol/mapseeds.h"
#include "gameserver/fuzzworld.h"
#include "gameserver/mapfuzz.h"
#include "protocol/protocoltest.h"

class MapSeeds : public ProtocolTest
{
protected:
    void SetUp() override
    {
        ProtocolTest::SetUp();
        useVersion(1098, {});
        writeFile("world.dat", fuzzworld::worldDat());
        g_things.init();
        ASSERT_TRUE(g_things.loadDat("/world"));
    }
};

TEST_F(MapSeeds, AreCommittedAndReachTheMapParsers)
{
    record({"onTeleport"});
    const auto seeds = fixtures::protocolMapSeeds();
    ASSERT_GE(seeds.size(), 10u);
    for (const fixtures::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const std::filesystem::path file =
            std::filesystem::path(QLN_SOURCE_DIR) / "fuzz/corpus/protocol_map" / seed.name;
        EXPECT_EQ(readRealFile(file), seed.bytes) << file << " is stale: run qln_make_fixtures fuzz/corpus";

        const fuzzworld::Preset preset = fuzzworld::readPreset(reinterpret_cast<const uint8_t*>(seed.bytes.data()));
        g_game.setOnline(false);
        fuzzworld::applyPreset(preset);
        const uint8_t mapFeatures = uint8_t(seed.bytes[fuzzworld::PRESET_SIZE]);
        for (size_t bit = 0; bit < mapfuzz::FEATURES.size(); ++bit)
            enable(mapfuzz::FEATURES[bit], (mapFeatures >> bit) & 1);
        newProtocol();
        m_protocol->setItemExtraData(preset.itemExtraData);
        g_map.clean();
        clearEvents();
        std::string rest = seed.bytes.substr(fuzzworld::PRESET_SIZE + 1);
        while (rest.size() >= 2) {
            const size_t length = std::min<size_t>(uint8_t(rest[0]) | uint8_t(rest[1]) << 8, rest.size() - 2);
            std::string body = rest.substr(2, length);
            body[0] = char(mapfuzz::OPCODES[uint8_t(body[0]) % mapfuzz::OPCODES.size()]);
            feed(body);
            rest = rest.substr(2 + length);
        }
        ASSERT_FALSE(events().empty());
        // The island lies from (1000, 1000) on; its player starts in the middle.
        EXPECT_EQ(events().front().rfind("onTeleport(object, {x=10", 0), 0u) << events().front();
        EXPECT_EQ(g_map.getCentralPosition().z, 7);
        EXPECT_TRUE(g_map.getTile(g_map.getCentralPosition())) << "where the player stands is known";
    }
}
