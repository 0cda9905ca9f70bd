// A server that breaks the framing, stalls or hangs up during the login: each ends the session
// with an error that scripts receive on g_game, never a session left open that reads no more.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <asio/error.hpp>
#include <fmt/format.h>

#include "gameserver/serverframing.h"
#include "net/frameerror.h"
#include "net/netclock.h"
#include "sessiontest.h"
#include "support/logexpect.h"

using gameserver::FrameFlags;
using gameserver::Step;
using namespace std::chrono_literals;

namespace {

std::string le16(uint16_t value) { return {char(value & 0xFF), char(value >> 8)}; }
std::string le32(uint32_t value) { return le16(uint16_t(value & 0xFFFF)) + le16(uint16_t(value >> 16)); }

std::string connectionError(const std::string& text, int value)
{
    return fmt::format("onConnectionError(\"{}\", {})", text, value);
}

// Below 1405 with the checksum and XTEA on, as the sessions here speak: the encrypted part
// must be whole blocks holding its inner length.
std::string checkedFrame(const std::string& encrypted)
{
    return le16(uint16_t(4 + encrypted.size())) + le32(gameserver::adler32(encrypted)) + encrypted;
}

// From 1405 with sequence numbers and XTEA: the block count, a sequence number the client does
// not check, then the encrypted part (the padding count, the body and the padding).
std::string sequencedFrame(std::string part, const gameserver::XteaKey& key)
{
    gameserver::xteaEncrypt(part, key);
    return le16(uint16_t(part.size() / 8)) + le32(0) + part;
}

// A decrypted part of `size` bytes: the count, then world times and zeros. Were the count taken
// for padding where the part holds it, the world times would parse and the zeros be read as
// unknown opcodes, which leave the session open.
std::string paddedPart(uint8_t count, size_t size)
{
    std::string part = char(count) + gameserver::sentinel();
    part.resize(size, '\0');
    return part;
}

class SessionFaults : public SessionTest
{
protected:
    // Polls for a while on the test thread.
    static void pollFor(std::chrono::milliseconds time)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            Connection::poll();
            g_dispatcher.poll();
            std::this_thread::sleep_for(200us);
        }
    }
};

} // namespace

TEST_F(SessionFaults, BrokenFramesEndTheSessionWithAnErrorScriptsReceive)
{
    expectLog(Fw::LogError, "got a network message with invalid checksum", 2);
    expectLog(Fw::LogError, "invalid packet size = ", 2);
    expectLog(Fw::LogError, "invalid encrypted network message");
    expectLog(Fw::LogError, "failed to decrypt message", 7);
    expectLog(Fw::LogError, "invalid decrypted network message", 6);
    const std::string good = gameserver::sentinel();
    const int invalidSize = static_cast<int>(net::FrameError::InvalidSize);
    const int invalidChecksum = static_cast<int>(net::FrameError::InvalidChecksum);
    const int decryptionFailed = static_cast<int>(net::FrameError::DecryptionFailed);
    struct Case
    {
        const char* name;
        Step::RawBytes bytes;
        // The world times of the good frames in front, then the error.
        std::vector<std::string> events;
        // 1412 with sequence numbers in place of the checksum, else 1098 with the checksum.
        bool sequenced = false;
    };
    const std::string decryption = connectionError("frame decryption failed", decryptionFailed);
    const std::string worldTime = "onChangeWorldTime(23, 59)";
    const std::vector<Case> cases = {
        {"a bad checksum",
         [&](const FrameFlags& flags) {
             std::string frame = gameserver::encodeFrame(good, flags, 0);
             frame[2] = char(frame[2] ^ 1);
             return frame;
         },
         {connectionError("invalid frame checksum", invalidChecksum)}},
        {"a size field of 0xFFFF",
         [](const FrameFlags&) { return le16(0xFFFF) + std::string(64, 'x'); },
         {connectionError("invalid frame size", invalidSize)}},
        {"a size field of 0",
         [](const FrameFlags&) { return le16(0) + std::string(64, 'x'); },
         {connectionError("invalid frame size", invalidSize)}},
        {"an encrypted part that is not whole blocks",
         [](const FrameFlags&) { return checkedFrame(std::string(12, 'e')); },
         {connectionError("frame decryption failed", decryptionFailed)}},
        {"an inner length past the decrypted data",
         [](const FrameFlags& flags) {
             std::string part = le16(0x7FFF) + "abcdef";
             gameserver::xteaEncrypt(part, flags.key);
             return checkedFrame(part);
         },
         {connectionError("frame decryption failed", decryptionFailed)}},
        // The garbage's first bytes, "ga", read as a size of 24935: its body is read whole, then
        // refused.
        {"garbage after valid frames",
         [&](const FrameFlags& flags) {
             std::string garbage;
             while (garbage.size() < 32000)
                 garbage += "garbage ";
             return gameserver::encodeFrame(good, flags, 0) + gameserver::encodeFrame(good, flags, 0) + garbage;
         },
         {worldTime, worldTime, connectionError("invalid frame checksum", invalidChecksum)}},
        // Nothing but the padding count vouches for the key here: one above 7 is refused where
        // the part could hold it, as no sender writes one.
        {"padding count 8",
         [](const FrameFlags& flags) { return sequencedFrame(paddedPart(8, 16), flags.key); },
         {decryption},
         true},
        {"padding count 9",
         [](const FrameFlags& flags) { return sequencedFrame(paddedPart(9, 16), flags.key); },
         {decryption},
         true},
        {"padding count 255",
         [](const FrameFlags& flags) { return sequencedFrame(paddedPart(255, 264), flags.key); },
         {decryption},
         true},
        {"a padding count past the decrypted part",
         [](const FrameFlags& flags) { return sequencedFrame(paddedPart(64, 16), flags.key); },
         {decryption},
         true},
        // The session's key is random: the other key is one under which the part decrypts to
        // a count above 7 that the part could hold, as nearly half the keys do. (The 8 keys in
        // 256 that give a count of 0 to 7 cannot be told from the true one without a checksum.)
        {"a frame under another key",
         [](const FrameFlags& flags) {
             const std::string part = paddedPart(7, 128);
             gameserver::XteaKey other = flags.key;
             for (;;) {
                 ++other[0];
                 std::string encrypted = part;
                 gameserver::xteaEncrypt(encrypted, other);
                 std::string decrypted = encrypted;
                 gameserver::xteaDecrypt(decrypted, flags.key);
                 const uint8_t count = uint8_t(decrypted[0]);
                 if (count > 7 && count < part.size())
                     return le16(uint16_t(encrypted.size() / 8)) + le32(0) + encrypted;
             }
         },
         {decryption},
         true},
    };
    const std::vector<Qln::GameFeature> checkedFeatures = {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker,
                                                           Qln::FeatureLoginEncryption};
    const std::vector<Qln::GameFeature> sequencedFeatures = {
        Qln::FeatureProtocolChecksum, Qln::FeatureChallenge,  Qln::FeatureMessageMarker,   Qln::FeatureLoginEncryption,
        Qln::FeatureClientVersion,    Qln::FeatureSessionKey, Qln::FeatureSequencedPackets};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gameserver::ServerOptions o = c.sequenced ? options(1412, sequencedFeatures) : options(1098, checkedFeatures);
        // The server stays: only the client may end the session.
        o.script = {Step::send(loginSuccess() + opcode(ServerOpcode::EnterGame)), Step::await(ClientOpcode::FightModes),
                    Step::rawBytes(c.bytes)};
        o.holdOpen = true;
        record({"onConnectionError", "onGameEnd", "onChangeWorldTime"});
        clearEvents();
        start(std::move(o));
        login();
        ASSERT_TRUE(pollUntil([] { return g_game.isOnline(); }));
        ASSERT_TRUE(pollUntil([] { return !g_game.getProtocolGame(); })) << "the session was left open";
        std::vector<std::string> expected = c.events;
        expected.push_back("onGameEnd()");
        EXPECT_EQ(events(), expected);
        EXPECT_FALSE(g_game.isOnline());
        // The client hung up: the server sees its session end.
        EXPECT_TRUE(pollUntil([&] { return m_server->isStopped(); }));
        EXPECT_TRUE(m_server->errors().empty()) << m_server->errors().front();
    }
}

// One byte a second never completes a frame in time: the read's 30 seconds run from its start.
TEST_F(SessionFaults, ASlowServerTimesOut)
{
    gameserver::ServerOptions o =
        options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker, Qln::FeatureLoginEncryption});
    o.deadline = 10min;
    o.holdOpen = true;
    o.script = {
        Step::send(loginSuccess() + opcode(ServerOpcode::EnterGame)), Step::await(ClientOpcode::FightModes),
        Step::trickle(
            [](const FrameFlags& flags) { return gameserver::encodeFrame(std::string(300, '\x82'), flags, 0); }, 1s)};
    record({"onConnectionError", "onGameEnd"});
    start(std::move(o));
    login();
    ASSERT_TRUE(pollUntil([] { return g_game.isOnline(); }));
    int seconds = 0;
    for (; seconds < 3 * Connection::TIMEOUT_SECONDS && g_game.getProtocolGame(); ++seconds) {
        NetClock::advance(1s);
        pollFor(15ms);
    }
    const std::error_code timedOut = asio::error::make_error_code(asio::error::timed_out);
    EXPECT_EQ(events(),
              (std::vector<std::string>{connectionError(timedOut.message(), timedOut.value()), "onGameEnd()"}));
    // The frame's header takes the first two seconds; its body's read then has its thirty.
    EXPECT_LE(seconds, Connection::TIMEOUT_SECONDS + 4);
}

// A server that hangs up while the client logs in has refused it: scripts hear of it (a
// close in the game, the answer to a logout, raises no error).
TEST_F(SessionFaults, AServerThatClosesDuringTheLoginIsAnError)
{
    struct Case
    {
        const char* name;
        bool wrongPassword;
        std::vector<Step> script;
    };
    const std::vector<Case> cases = {
        {"the login refused by the server's check", true, {}},
        {"closed after the login, before the game", false, {Step::close()}},
        {"closed after the login success, before the game", false, {Step::send(loginSuccess()), Step::close()}},
    };
    const std::error_code eof = asio::error::make_error_code(asio::error::misc_errors::eof);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gameserver::ServerOptions o =
            options(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureMessageMarker, Qln::FeatureLoginEncryption});
        if (c.wrongPassword)
            o.login.password = "another";
        o.script = c.script;
        record({"onConnectionError", "onGameEnd", "onGameStart"});
        clearEvents();
        start(std::move(o));
        login();
        ASSERT_TRUE(pollUntil([] { return !g_game.getProtocolGame(); }));
        EXPECT_EQ(events(), std::vector<std::string>{connectionError(
                                "the server closed the connection before the game started", eof.value())});
        EXPECT_FALSE(g_game.isLogging());
    }
}
