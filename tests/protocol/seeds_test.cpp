// The committed protocol fuzz seeds are the builder's fixtures as they are now, and they reach
// past the presets: every record of a things seed reads, and the messages of a messages seed
// raise their world times.
#include <filesystem>
#include <string>

#include "fixtures/protocol/protocolseeds.h"
#include "gameserver/fuzzworld.h"
#include "protocol/protocoltest.h"
#include "support/logexpect.h"
#include "support/tempdir.h"

class ProtocolSeeds : public ProtocolTest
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

    static void expectCommitted(const std::string& target, const fixtures::Seed& seed)
    {
        const std::filesystem::path file = std::filesystem::path(QLN_SOURCE_DIR) / "fuzz/corpus" / target / seed.name;
        EXPECT_EQ(readRealFile(file), seed.bytes) << file << " is stale: run qln_make_fixtures fuzz/corpus";
    }

    void usePreset(const fixtures::Seed& seed)
    {
        const fuzzworld::Preset preset = fuzzworld::readPreset(reinterpret_cast<const uint8_t*>(seed.bytes.data()));
        g_game.setOnline(false);
        fuzzworld::applyPreset(preset);
        newProtocol();
        m_protocol->setItemExtraData(preset.itemExtraData);
    }
};

TEST_F(ProtocolSeeds, ThingSeedsReadToTheirEnd)
{
    // Fuzzing inputs: whatever they make the parsers log is theirs to log.
    allowLog(Fw::LogWarning, "");
    allowLog(Fw::LogError, "");
    const auto seeds = fixtures::protocolThingsSeeds();
    ASSERT_GT(seeds.size(), 10u);
    for (const fixtures::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        expectCommitted("protocol_things", seed);
        usePreset(seed);
        g_map.clean();
        const InputMessagePtr msg = message(seed.bytes.substr(fuzzworld::PRESET_SIZE));
        EXPECT_NO_THROW(fuzzworld::readRecords(*m_protocol, msg));
    }
}

TEST_F(ProtocolSeeds, MessageSeedsReachTheParsers)
{
    // Fuzzing inputs: whatever they make the parsers log is theirs to log.
    allowLog(Fw::LogWarning, "");
    allowLog(Fw::LogError, "");
    record({"onChangeWorldTime"});
    const auto seeds = fixtures::protocolMessagesSeeds();
    ASSERT_GT(seeds.size(), 10u);
    for (const fixtures::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        expectCommitted("protocol_messages", seed);
        usePreset(seed);
        clearEvents();
        std::string rest = seed.bytes.substr(fuzzworld::PRESET_SIZE);
        while (rest.size() >= 2) {
            const size_t length = std::min<size_t>(uint8_t(rest[0]) | uint8_t(rest[1]) << 8, rest.size() - 2);
            feed(rest.substr(2, length));
            rest = rest.substr(2 + length);
        }
        ASSERT_FALSE(events().empty());
        EXPECT_EQ(events().front(), "onChangeWorldTime(23, 59)") << "the first message is read past its own fields";
    }
}

// Every session seed reads to its end: each body's sentinel is raised (a first body left empty
// for FeatureMessageSizeCheck raises none).
TEST_F(ProtocolSeeds, SessionSeedsReadEveryBody)
{
    record({"onChangeWorldTime"});
    const auto seeds = fixtures::protocolSessionSeeds();
    ASSERT_EQ(seeds.size(), 7u) << "one per preset";
    const auto& family = fuzzworld::SESSION_OPCODES;
    for (const fixtures::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        expectCommitted("protocol_session", seed);
        usePreset(seed);
        clearEvents();
        std::string rest = seed.bytes.substr(fuzzworld::PRESET_SIZE);
        size_t bodies = 0;
        size_t sentinels = 0;
        while (rest.size() >= 2) {
            const size_t length = std::min<size_t>(uint8_t(rest[0]) | uint8_t(rest[1]) << 8, rest.size() - 2);
            std::string body = rest.substr(2, length);
            rest = rest.substr(2 + length);
            if (!body.empty()) {
                body[0] = char(family[uint8_t(body[0]) % family.size()]);
                ++bodies;
            }
            feed(body);
        }
        for (const std::string& event : events())
            sentinels += event == "onChangeWorldTime(23, 59)";
        EXPECT_EQ(sentinels, bodies);
    }
}
