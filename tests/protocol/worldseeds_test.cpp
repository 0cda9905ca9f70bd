// The committed seeds of the protocol_world fuzz target are the fixtures as they are now, and
// each reads to its end under its preset.
#include <filesystem>
#include <string>

#include "fixtures/protocol/protocolseeds.h"
#include "gameserver/fuzzworld.h"
#include "gameserver/worldopcodes.h"
#include "protocol/protocoltest.h"
#include "support/tempdir.h"

class WorldSeeds : public ProtocolTest
{
protected:
    void SetUp() override
    {
        ProtocolTest::SetUp();
        writeFile("world.dat", fuzzworld::worldDat());
        g_things.init();
        ASSERT_TRUE(g_things.loadDat("/world"));
    }
};

TEST_F(WorldSeeds, EverySeedIsCommittedAndReadsToItsEnd)
{
    const auto seeds = fixtures::protocolWorldSeeds();
    ASSERT_GE(seeds.size(), 20u);
    record({"onChangeWorldTime"});
    for (const fixtures::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const std::filesystem::path file =
            std::filesystem::path(QLN_SOURCE_DIR) / "fuzz/corpus/protocol_world" / seed.name;
        EXPECT_EQ(readRealFile(file), seed.bytes) << file << " is stale: run qln_make_fixtures fuzz/corpus";

        // As the fuzz target sets up its input.
        const auto* data = reinterpret_cast<const uint8_t*>(seed.bytes.data());
        const fuzzworld::Preset preset = fuzzworld::readPreset(data);
        g_game.setOnline(false);
        fuzzworld::applyPreset(preset);
        gameserver::applyWorldFeatures(data + fuzzworld::PRESET_SIZE);
        g_game.setProtocolVersion(g_game.getClientVersion());
        newProtocol();
        g_map.clean();
        clearEvents();
        LogExpectation log;
        const std::string bodies = seed.bytes.substr(fuzzworld::PRESET_SIZE + gameserver::WORLD_FEATURES_SIZE);
        const size_t length = uint8_t(bodies[0]) | uint8_t(bodies[1]) << 8;
        ASSERT_EQ(length + 2, bodies.size());
        std::string body = bodies.substr(2);
        body[0] = static_cast<char>(gameserver::WORLD_OPCODES[uint8_t(body[0]) % gameserver::WORLD_OPCODES.size()]);
        // The paperdoll and attached-effect ids are not registered here, and the creatures are
        // not on the map.
        if (seed.name.rfind("creatures_", 0) == 0) {
            log.expect(Fw::LogError, "PaperdollManager::getById(1): not found.");
            log.expect(Fw::LogError, "could not get creature with id", 2);
        }
        // A slot that the container does not hold.
        if (seed.name.rfind("containers_", 0) == 0)
            log.expect(Fw::LogError, "slot not found");
        feed(body);
        log.check();
        ASSERT_FALSE(events().empty());
        EXPECT_EQ(events().back(), "onChangeWorldTime(23, 59)");
    }
}
