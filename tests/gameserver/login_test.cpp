// The login packet over the loopback game server: the server rebuilds the packet from the
// same setup with its own code and compares it byte for byte, opens the RSA block with the
// private key and reads every later client message with the key words it found there.
#include <gtest/gtest.h>

#include "gameserver/serverlogin.h"
#include "net/hexbytes.h"
#include "sessiontest.h"

using gameserver::Step;

namespace {

class Login : public SessionTest
{
};

struct LoginCase
{
    const char* name;
    uint16_t version;
    std::vector<Qln::GameFeature> features;
};

} // namespace

// Each row logs in, is let into the game and answers with its first game message (the
// modes, 0xA0), which the server can only read with the right framing, key and sequence.
TEST_F(Login, FeatureMatricesLogInByteForByte)
{
    const std::vector<LoginCase> cases = {
        {"plain with the checksum, padded from after 0x4D", 1098, {
                Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker}},
        {"the content revision below 1334", 1333, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker,
                                                   Qln::FeatureClientVersion, Qln::FeatureContentRevision}},
        {"appearancesHash from 1334", 1334, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker,
                                             Qln::FeatureClientVersion, Qln::FeatureContentRevision}},
        {"1281 sends its version twice", 1281, {Qln::FeatureProtocolChecksum, Qln::FeatureClientVersion}},
        {"RSA block and XTEA", 1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker,
                                      Qln::FeatureLoginEncryption}},
        {"account names, authenticator, challenge and sequence numbers", 1098, {
                Qln::FeatureProtocolChecksum, Qln::FeatureAccountNames, Qln::FeatureChallenge,
                Qln::FeatureMessageMarker, Qln::FeatureLoginEncryption, Qln::FeatureAuthenticator,
                Qln::FeatureSequencedPackets}},
        {"session key, the challenge's extra byte and the block layout", 1412, {
                Qln::FeatureProtocolChecksum, Qln::FeatureChallenge, Qln::FeatureMessageMarker,
                Qln::FeatureLoginEncryption, Qln::FeatureClientVersion, Qln::FeatureSessionKey,
                Qln::FeatureSequencedPackets}},
        {"login pending, then enter game", 1098, {Qln::FeatureProtocolChecksum, Qln::FeatureLoginPending,
                                                  Qln::FeatureMessageMarker, Qln::FeatureLoginEncryption}},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        gameserver::ServerOptions o = options(c.version, c.features);
        record({"onLogin", "onEnterGame", "onGameStart", "onPendingGame"});
        clearEvents();
        if (o.login.has(Qln::FeatureLoginPending))
            o.script = {Step::send(loginSuccess()), Step::send("\x0A"), Step::await(0x0F), Step::send("\x0F"),
                        Step::await(0xA0)};
        else
            o.script = {Step::send(loginSuccess() + "\x0F"), Step::await(0xA0)};
        start(std::move(o));
        login();
        ASSERT_TRUE(pollUntil([&] { return m_server->isStopped(); }));
        const auto check = m_server->login();
        ASSERT_TRUE(check);
        EXPECT_TRUE(check->ok) << check->error;
        EXPECT_TRUE(m_server->errors().empty()) << m_server->errors().front();
        EXPECT_TRUE(m_server->scriptDone());
        if (g_game.getFeature(Qln::FeatureLoginPending))
            EXPECT_EQ(events(), (std::vector<std::string>{"onLogin()", "onPendingGame()", "onEnterGame()", "onGameStart()"}));
        else
            EXPECT_EQ(events(), (std::vector<std::string>{"onLogin()", "onEnterGame()", "onGameStart()"}));
        ASSERT_TRUE(pollUntil([] { return !g_game.getProtocolGame(); })) << "the server's close ends the session";
    }
}

// The demo server's rule: the account fields come from the packet, any non-empty account is
// let in, and the rest of the packet is still checked byte for byte.
TEST_F(Login, AnyAccountTakesTheFieldsFromThePacket)
{
    struct Case
    {
        const char* name;
        std::vector<Qln::GameFeature> features;
        std::string account;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"an account name and an RSA block", {Qln::FeatureProtocolChecksum, Qln::FeatureAccountNames, Qln::FeatureLoginEncryption},
         "wanderer", true},
        {"an account number", {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker, Qln::FeatureLoginEncryption},
         "987", true},
        {"the empty account name", {Qln::FeatureProtocolChecksum, Qln::FeatureAccountNames, Qln::FeatureLoginEncryption},
         "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gameserver::ServerOptions o = options(1098, c.features);
        o.login.anyAccount = true;
        o.script = {Step::send(loginSuccess() + "\x0F"), Step::close()};
        start(std::move(o));
        login("", c.account);
        ASSERT_TRUE(pollUntil([&] { return m_server->isStopped(); }));
        const auto check = m_server->login();
        ASSERT_TRUE(check);
        EXPECT_EQ(check->ok, c.accepted) << check->error;
        if (!c.accepted) {
            EXPECT_EQ(check->error, "the login carries no account");
        }
        EXPECT_EQ(m_server->scriptDone(), c.accepted);
        pollUntil([] { return !g_game.getProtocolGame(); });
    }
}

// The one layout written out by hand: no challenge, no RSA, the padding counted from the byte
// after 0x4D, sent in plain text.
TEST_F(Login, PlainLoginBytes)
{
    gameserver::ServerOptions o = options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker});
    o.script = {Step::close()};
    start(std::move(o));
    login();
    ASSERT_TRUE(waitForServer(1));
    const std::string sent = m_server->clientMessages().front();
    const std::string head = fromHex("0a 0a00 4a04 4d 00 40e20100 0600") + "Knight" + fromHex("0600") + "secret";
    ASSERT_EQ(sent.size(), 6u + 128u);
    EXPECT_EQ(toHex(sent.substr(0, head.size())), toHex(head));
    EXPECT_EQ(sent.substr(head.size()), std::string(128 - (head.size() - 6), '\0'));
}

TEST_F(Login, ExtendedDataIsAppendedOnlyAsText)
{
    // 42 is written as "42"; a table writes nothing.
    for (const auto& [result, expected] : std::vector<std::pair<std::string, std::string>>{{"42", "42"}, {"{}", ""}}) {
        SCOPED_TRACE(result);
        gameserver::ServerOptions o = options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker,
                                                     Qln::FeatureLoginEncryption});
        o.login.extendedData = expected;
        o.script = {Step::close()};
        run("function ProtocolGame.getLoginExtendedData(self) return " + result + " end");
        start(std::move(o));
        login();
        ASSERT_TRUE(pollUntil([&] { return m_server->isStopped(); }));
        ASSERT_TRUE(m_server->login());
        EXPECT_TRUE(m_server->login()->ok) << m_server->login()->error;
        run("ProtocolGame.getLoginExtendedData = nil");
        pollUntil([] { return !g_game.getProtocolGame(); });
    }
}

// Neither a block the RSA key cannot cover nor an account that is not a number leaves the
// client: the error is logged and the session ends.
TEST_F(Login, UnsendableLoginsEndTheSession)
{
    struct Case
    {
        const char* name;
        std::vector<Qln::GameFeature> features;
        std::string account;
        std::string extended;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"RSA block longer than the key", {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker, Qln::FeatureLoginEncryption},
         "123456", std::string(120, 'x'),
         "Unable to login: the login block of 160 bytes does not fit the RSA key of 128 bytes"},
        {"account that is not a number", {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker, Qln::FeatureLoginEncryption},
         "knight", "",
         "Unable to login: the account name must be a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gameserver::ServerOptions o = options(1098, c.features);
        o.script = {Step::close()};
        run("function ProtocolGame.getLoginExtendedData(self) return '" + c.extended + "' end");
        start(std::move(o));
        LogExpectation log;
        log.expect(Fw::LogError, c.error, 1);
        login("", c.account);
        ASSERT_TRUE(pollUntil([] { return !g_game.getProtocolGame(); }));
        log.check();
        // The server sees the connection close without a byte.
        ASSERT_TRUE(pollUntil([&] { return m_server->isStopped(); }));
        EXPECT_TRUE(m_server->clientMessages().empty());
        run("ProtocolGame.getLoginExtendedData = nil");
    }
}
