// The committed seeds of the hostile-server fuzz target are the writer's as it is now, and each
// logs in through the client's own login path and reaches the map through the session's real
// framing: a fuzzer that starts from them starts inside a session, not at a refused login.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "core/logger.h"
#include "fixtures/protocol/hostileseeds.h"
#include "gameserver/fuzzworld.h"
#include "gameserver/hostilefuzz.h"
#include "gameserver/serverrsa.h"
#include "gameserver/world.h"
#include "net/crypt.h"
#include "protocol/protocoltest.h"
#include "script/luabinder.h"

class HostileSeeds : public ProtocolTest
{
protected:
    static void SetUpTestSuite() { s_key = std::make_unique<gameserver::RsaKeyPair>(1024); }
    static void TearDownTestSuite() { s_key.reset(); }

    void SetUp() override
    {
        ProtocolTest::SetUp();
        // Events push the session's protocol to the recorder.
        g_lua.registerClass<hostilefuzz::Client, ProtocolGame>();
        useVersion(1098, {});
        writeFile("world.dat", fuzzworld::worldDat());
        g_things.init();
        ASSERT_TRUE(g_things.loadDat("/world"));
        g_crypt.rsaSetPublicKey(s_key->modulus(), s_key->exponent());
    }
    void TearDown() override
    {
        g_crypt.rsaClearKey();
        ProtocolTest::TearDown();
    }

    // A fresh client for the preset and session byte at the front of the bytes.
    std::shared_ptr<hostilefuzz::Client> clientFor(const std::string& bytes)
    {
        g_game.setOnline(false);
        fuzzworld::applyPreset(fuzzworld::readPreset(reinterpret_cast<const uint8_t*>(bytes.data())));
        hostilefuzz::applyFeatureByte(uint8_t(bytes[fuzzworld::PRESET_SIZE]));
        auto client = std::make_shared<hostilefuzz::Client>();
        client->setLocalPlayer(m_player);
        g_game.setProtocolGame(client);
        return client;
    }

    static std::vector<std::string> errors()
    {
        std::vector<std::string> lines;
        for (const LogMessage& message : g_logger.history())
            if (message.level >= Fw::LogError)
                lines.push_back(message.message);
        return lines;
    }

    static std::unique_ptr<gameserver::RsaKeyPair> s_key;
};

std::unique_ptr<gameserver::RsaKeyPair> HostileSeeds::s_key;

TEST_F(HostileSeeds, AreCommittedAndPlayWholeSessions)
{
    const auto seeds = fixtures::protocolHostileSeeds();
    ASSERT_FALSE(seeds.empty());
    for (const fixtures::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const std::filesystem::path file =
            std::filesystem::path(QLN_SOURCE_DIR) / "fuzz/corpus/protocol_hostile" / seed.name;
        EXPECT_EQ(readRealFile(file), seed.bytes) << file << " is stale: run qln_make_fixtures fuzz/corpus";

        const auto client = clientFor(seed.bytes);
        g_map.clean();
        g_logger.clearHistory();
        hostilefuzz::Session session(*s_key);
        std::string error;
        ASSERT_TRUE(session.logIn(*client, error)) << error << testing::PrintToString(errors());
        ASSERT_EQ(client->sent.size(), 1u) << "the login alone";

        const uint32_t before = client->getPacketsReceived();
        uint32_t records = 0;
        const size_t head = fuzzworld::PRESET_SIZE + 1;
        session.play(*client, reinterpret_cast<const uint8_t*>(seed.bytes.data()) + head, seed.bytes.size() - head,
                     [&records] { ++records; });
        EXPECT_EQ(client->getPacketsReceived() - before, records - 1) << "all but the frame longer than its record";
        EXPECT_EQ(errors(), std::vector<std::string>{});
        EXPECT_TRUE(g_game.isOnline());
        EXPECT_EQ(m_player->getId(), gameserver::World::PLAYER_ID);
        const Position at = m_player->getPosition();
        EXPECT_GE(at.x, gameserver::World::ORIGIN_X) << "on the island";
        EXPECT_TRUE(g_map.getTile(at)) << "where the player stands is known";
        g_game.processGameEnd();
    }
}

// The server's side refuses a login that the client's setup does not describe, and says where
// it differs: the harness's check of the client's login path is not a formality.
TEST_F(HostileSeeds, ALoginTheSetupDoesNotDescribeIsRefused)
{
    const std::string head = fuzzworld::presetBytes({1098, 0, false}) +
                             std::string(1, char(hostilefuzz::featureByte({Qln::FeatureLoginEncryption})));
    const auto client = clientFor(head);
    hostilefuzz::Session session(*s_key);
    enable(Qln::FeatureAccountNames); // account names: the client writes the account as a string
    std::string error;
    EXPECT_FALSE(session.logIn(*client, error));
    EXPECT_NE(error.find("differs at byte"), std::string::npos) << error;
}
