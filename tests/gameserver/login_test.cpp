// The login packet over the loopback game server: the server rebuilds the packet from the
// same setup with its own code and compares it byte for byte, opens the RSA block with the
// private key and reads every later client message with the key words it found there.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "gameserver/serverframing.h"
#include "gameserver/serverlogin.h"
#include "net/hexbytes.h"
#include "protocol/sessionerror.h"
#include "sessiontest.h"

using gameserver::Step;

namespace {

class Login : public SessionTest
{ };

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
        {"plain with the checksum, padded from after 0x4D",
         1098,
         {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker}},
        {"the content revision below 1334",
         1333,
         {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker, Qln::FeatureClientVersion,
          Qln::FeatureContentRevision}},
        {"appearancesHash from 1334",
         1334,
         {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker, Qln::FeatureClientVersion,
          Qln::FeatureContentRevision}},
        {"1281 sends its version twice", 1281, {Qln::FeatureProtocolChecksum, Qln::FeatureClientVersion}},
        {"RSA block and XTEA",
         1098,
         {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker, Qln::FeatureLoginEncryption}},
        {"account names, authenticator, challenge and sequence numbers",
         1098,
         {Qln::FeatureProtocolChecksum, Qln::FeatureAccountNames, Qln::FeatureChallenge, Qln::FeatureMessageMarker,
          Qln::FeatureLoginEncryption, Qln::FeatureAuthenticator, Qln::FeatureSequencedPackets}},
        {"session key, the challenge's extra byte and the block layout",
         1412,
         {Qln::FeatureProtocolChecksum, Qln::FeatureChallenge, Qln::FeatureMessageMarker, Qln::FeatureLoginEncryption,
          Qln::FeatureClientVersion, Qln::FeatureSessionKey, Qln::FeatureSequencedPackets}},
        {"login pending, then enter game",
         1098,
         {Qln::FeatureProtocolChecksum, Qln::FeatureLoginPending, Qln::FeatureMessageMarker,
          Qln::FeatureLoginEncryption}},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        gameserver::ServerOptions o = options(c.version, c.features);
        record({"onLogin", "onEnterGame", "onGameStart", "onPendingGame"});
        clearEvents();
        if (o.login.has(Qln::FeatureLoginPending))
            o.script = {Step::send(loginSuccess()), Step::send(opcode(ServerOpcode::LoginOrPending)),
                        Step::await(ClientOpcode::EnterGame), Step::send(opcode(ServerOpcode::EnterGame)),
                        Step::await(ClientOpcode::FightModes)};
        else
            o.script = {Step::send(loginSuccess() + opcode(ServerOpcode::EnterGame)),
                        Step::await(ClientOpcode::FightModes)};
        start(std::move(o));
        login();
        ASSERT_TRUE(pollUntil([&] { return m_server->isStopped(); }));
        const auto check = m_server->login();
        ASSERT_TRUE(check);
        EXPECT_TRUE(check->ok) << check->error;
        EXPECT_TRUE(m_server->errors().empty()) << m_server->errors().front();
        EXPECT_TRUE(m_server->scriptDone());
        if (g_game.getFeature(Qln::FeatureLoginPending))
            EXPECT_EQ(events(),
                      (std::vector<std::string>{"onLogin()", "onPendingGame()", "onEnterGame()", "onGameStart()"}));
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
        {"an account name and an RSA block",
         {Qln::FeatureProtocolChecksum, Qln::FeatureAccountNames, Qln::FeatureLoginEncryption},
         "wanderer",
         true},
        {"an account number",
         {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker, Qln::FeatureLoginEncryption},
         "987",
         true},
        {"the empty account name",
         {Qln::FeatureProtocolChecksum, Qln::FeatureAccountNames, Qln::FeatureLoginEncryption},
         "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gameserver::ServerOptions o = options(1098, c.features);
        o.login.anyAccount = true;
        o.script = {Step::send(loginSuccess() + opcode(ServerOpcode::EnterGame)), Step::close()};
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
        gameserver::ServerOptions o =
            options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker, Qln::FeatureLoginEncryption});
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

// A login the client cannot send (a block the RSA key cannot cover, an account that is not a
// number) and a first server message whose size field is wrong: each ends the session with an
// error that scripts receive, so the login window can say why and the user can try again.
// An unsent login leaves nothing on the wire.
TEST_F(Login, LoginsThatCannotGoOnEndWithAnErrorScriptsReceive)
{
    const auto connectionError = [](SessionError error) {
        return fmt::format("onConnectionError(\"{}\", {})", make_error_code(error).message(), static_cast<int>(error));
    };
    const auto badFirstSize = [](const gameserver::FrameFlags& flags) {
        const std::string body = gameserver::sentinel();
        const std::string sized = std::string{char((body.size() + 1) & 0xFF), char((body.size() + 1) >> 8)} + body;
        return gameserver::encodeFrame(sized, flags, 0);
    };
    struct Case
    {
        const char* name;
        std::vector<Qln::GameFeature> features;
        std::string account;
        std::string password;
        std::string extended;
        std::vector<Step> script;
        Fw::LogLevel level;
        const char* log;
        SessionError error;
        bool sendsLogin;
    };
    const std::vector<Case> cases = {
        {"extended data past the RSA key",
         {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker, Qln::FeatureLoginEncryption},
         "123456",
         "secret",
         std::string(120, 'x'),
         {Step::close()},
         Fw::LogError,
         "Unable to login: the login block of 160 bytes does not fit the RSA key of 128 bytes",
         SessionError::LoginTooLarge,
         false},
        {"a password past the RSA key",
         {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker, Qln::FeatureLoginEncryption},
         "123456",
         std::string(200, 'p'),
         "",
         {Step::close()},
         Fw::LogError,
         "Unable to login: the login block of 232 bytes does not fit the RSA key of 128 bytes",
         SessionError::LoginTooLarge,
         false},
        {"an account name past the RSA key",
         {Qln::FeatureProtocolChecksum, Qln::FeatureAccountNames, Qln::FeatureMessageMarker,
          Qln::FeatureLoginEncryption},
         std::string(150, 'a'),
         "secret",
         "",
         {Step::close()},
         Fw::LogError,
         "Unable to login: the login block of 186 bytes does not fit the RSA key of 128 bytes",
         SessionError::LoginTooLarge,
         false},
        {"an account that is not a number",
         {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker, Qln::FeatureLoginEncryption},
         "knight",
         "secret",
         "",
         {Step::close()},
         Fw::LogError,
         "Unable to login: the account name must be a number",
         SessionError::AccountNotNumber,
         false},
        {"a first message one byte shorter than its size field",
         {Qln::FeatureProtocolChecksum, Qln::FeatureMessageSizeCheck, Qln::FeatureMessageMarker,
          Qln::FeatureLoginEncryption},
         "123456",
         "secret",
         "",
         {Step::rawBytes(badFirstSize)},
         Fw::LogError,
         "invalid message size",
         SessionError::FirstMessageSize,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gameserver::ServerOptions o = options(1098, c.features);
        o.login.account = c.account;
        o.login.password = c.password;
        o.login.extendedData = c.extended;
        o.script = c.script;
        o.holdOpen = c.sendsLogin;
        run("function ProtocolGame.getLoginExtendedData(self) return '" + c.extended + "' end");
        record({"onConnectionError", "onGameEnd", "onLoginError"});
        clearEvents();
        start(std::move(o));
        LogExpectation log;
        log.expect(c.level, c.log, 1);
        g_game.loginWorld(c.account, c.password, "Testland", "127.0.0.1", m_server->port(), "Knight", "token",
                          "session-key", "");
        ASSERT_TRUE(pollUntil([] { return !g_game.getProtocolGame(); })) << "the login was left waiting";
        log.check();
        EXPECT_EQ(events(), std::vector<std::string>{connectionError(c.error)});
        EXPECT_FALSE(g_game.isLogging());
        EXPECT_FALSE(g_game.isOnline());
        // The client hung up: the server sees the session end, with or without the login.
        ASSERT_TRUE(pollUntil([&] { return m_server->isStopped(); }));
        EXPECT_EQ(m_server->clientMessages().empty(), !c.sendsLogin);
        run("ProtocolGame.getLoginExtendedData = nil");
        m_server.reset();
    }
}
