/*
 * Tests PacketRecorder, PacketPlayer and their use by a protocol. A record file is text made of
 * whitespace-separated triples: a direction, the milliseconds since the start, and the bytes in
 * hex. "<" marks a received packet and ">" a sent one. g_clock is frozen, so setMillis alone moves
 * time. runAt sets the time, runs what is due on g_dispatcher, then runs the network work that
 * handed on. A player reads its whole source when it is made and replays received packets on the
 * dispatcher at their recorded offsets.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <asio/error.hpp>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "net/hexbytes.h"
#include "net/packetplayer.h"
#include "net/packetrecorder.h"
#include "nettest.h"
#include "support/logexpect.h"
#include "support/tempdir.h"

using namespace nettest;
using namespace std::chrono_literals;

namespace {

// Two lowercase hex digits per byte, high nibble first: {0x1e, 0x0a} gives "1e0a".
std::string hexOf(const PacketPlayer::Packet& packet)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : *packet) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Recordings go to a temporary folder; time is g_clock's, set by hand.
class Recording : public NetTest
{
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        // Records go to the temporary folder, and TearDown points the folder back to "records".
        records::setFolder(m_dir.path() / "records");
        g_clock.freeze(true);
        // Start at 1000 ms. Recorded times are offsets from this start, so a packet received at
        // 2534 ms is written as 1534.
        setMillis(1000);
    }
    void TearDown() override
    {
        NetTest::TearDown();
        records::setFolder("records");
        g_clock.freeze(false);
    }
    // g_clock counts microseconds.
    static void setMillis(int64_t millis) { g_clock.setMicros(millis * 1000); }
    // Runs what is due on the dispatcher, then what that handed to the network loop.
    static void runAt(int64_t millis)
    {
        setMillis(millis);
        g_dispatcher.poll();
        Connection::poll();
    }
    std::string recorded(const std::string& name) const { return readRealFile(m_dir.path() / "records" / name); }

    TempDir m_dir;
};

// A player and what its callbacks received.
struct Playback
{
    PacketPlayerPtr player;
    std::vector<std::string> packets;
    std::vector<std::error_code> errors;

    // Starting in the constructor and stopping in the destructor keeps the callbacks, which
    // capture this, from running after the Playback is gone.
    explicit Playback(PacketPlayerPtr p) : player(std::move(p))
    {
        player->start([this](const PacketPlayer::Packet& packet) { packets.push_back(hexOf(packet)); },
                      [this](const std::error_code& error) { errors.push_back(error); });
    }
    ~Playback() { player->stop(); }
};

PacketPlayerPtr playerOf(const std::string& lines)
{
    std::istringstream stream(lines);
    // The stream is local, and the tests read received() straight after construction, so the
    // player has parsed the whole text before this returns.
    return std::make_shared<PacketPlayer>(stream);
}

} // namespace

TEST_F(Recording, EveryMessageButTheFirstSentIsWrittenInOrder)
{
    auto protocol = std::make_shared<RecordingProtocol>();
    protocol->setRecorder(std::make_shared<PacketRecorder>("session.rec"));
    // This first message sent is not recorded, so the file holds no line for it.
    protocol->send(message("login with a password"));
    setMillis(1000 + 1534);
    // A two-byte size of 3, then the three-byte body. Only the body is recorded. receiveFrame
    // reports how many bytes it consumed.
    const std::string frame = fromHex("0300 1e0a00");
    EXPECT_EQ(protocol->receiveFrame({reinterpret_cast<const uint8_t*>(frame.data()), frame.size()}), frame.size());
    setMillis(1000 + 2000);
    protocol->send(message("\x01\xff"));
    protocol->send(std::make_shared<OutputMessage>()); // an empty message has no line
    protocol->send(message("z"));
    // The expected lines show received bodies under "<" and sent bodies under ">", each with its
    // offset from the start.
    protocol->setRecorder(nullptr); // the file is complete once the recorder goes
    EXPECT_EQ(recorded("session.rec"), "< 1534 1e0a00\n> 2000 01ff\n> 2000 7a\n");
}

TEST_F(Recording, AFrameHeaderIsNotRecordedButTheBodyIs)
{
    net::setClientVersion(1405);
    auto protocol = std::make_shared<RecordingProtocol>();
    protocol->enableChecksum();
    auto recorder = std::make_shared<PacketRecorder>("frames.rec");
    protocol->setRecorder(recorder);
    const std::string frame = fromHex("0100 0b004a00 04 010203 00000000");
    protocol->receiveFrame({reinterpret_cast<const uint8_t*>(frame.data()), frame.size()});
    protocol->setRecorder(nullptr);
    // Dropping the recorder after detaching it completes the file before it is read.
    recorder.reset();
    // Without XTEA the padding count is left out as header; the padding stays with the body.
    EXPECT_EQ(recorded("frames.rec"), "< 0 01020300000000\n");
}

TEST_F(Recording, NamesThatAreNotPlainFileNamesAreRefused)
{
    // Every name with a path separator, a dot name or no name at all is refused. The log expects
    // two errors per name: one from the recorder and one from the player.
    for (const std::string name : {"../outside.rec", "sub/inside.rec", "/tmp/absolute.rec", "..", ".", "", "a\\b"}) {
        SCOPED_TRACE(name);
        LogExpectation log;
        log.expect(Fw::LogError, "Refusing record file", 2);
        PacketRecorder recorder(name);
        EXPECT_FALSE(recorder.isOpen());
        setMillis(1000);
        Playback playback(std::make_shared<PacketPlayer>(name));
        EXPECT_TRUE(playback.player->received().empty());
        // A refused player receives nothing. Its first run, FIRST_RUN_DELAY after the start, ends
        // it with eof.
        runAt(1000 + PacketPlayer::FIRST_RUN_DELAY);
        EXPECT_EQ(playback.errors, std::vector<std::error_code>{asio::error::eof});
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "outside.rec"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "records" / "sub"));
}

TEST_F(Recording, LinesAreReadUntilOneCannotBe)
{
    struct Case
    {
        const char* name;
        std::string lines;
        std::vector<std::string> received;
        size_t sent;
    };
    // 2 * (65536 - 8) + 2 hex digits is 65529 bytes, one byte more than 65528.
    const std::string tooLong(2 * (65536 - 8) + 2, 'a');
    const Case cases[] = {
        {"received and sent", "< 0 0a\n> 5 ff\n< 7 0b0C\n", {"0a", "0b0c"}, 1},
        {"other directions are skipped", "# 1 note\n<< 2 01\n< 3 02\n", {"02"}, 0},
        {"a last single digit stands alone", "< 0 abc\n", {"ab0c"}, 0},
        {"a word that is not hex ends the file", "< 0 01\n< 1 0x\n< 2 02\n", {"01"}, 0},
        {"a word longer than a message ends the file", "< 0 01\n< 1 " + tooLong + "\n< 2 02\n", {"01"}, 0},
        {"a time that is not a number ends the file", "< 0 01\n< soon 02\n< 2 03\n", {"01"}, 0},
        {"a missing field ends the file", "< 0 01\n< 1\n", {"01"}, 0},
        {"fields may wrap lines", "<\n0\n01 > 1 02\n", {"01"}, 1},
    };
    // Each case ends at its first bad line, and the packets read before that line are kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = playerOf(c.lines);
        std::vector<std::string> received;
        for (const auto& [time, packet] : player->received())
            received.push_back(hexOf(packet));
        EXPECT_EQ(received, c.received);
        EXPECT_EQ(player->sent().size(), c.sent);
    }
}

TEST_F(Recording, MessagesArePlayedAtTheirRecordedTimes)
{
    Playback playback(playerOf("< 0 01\n> 0 aa\n< 0 02\n< 500 03\n"));
    // The first run comes 50 ms after the start. Lines at offset 0 wait for that run, while "< 500
    // 03" plays at exactly 1000 + 500 because times count from the start. A ">" line is never
    // handed to the packet callback.
    runAt(1000 + 49);
    EXPECT_TRUE(playback.packets.empty());
    runAt(1000 + 50);
    EXPECT_EQ(playback.packets, (std::vector<std::string>{"01", "02"}));
    runAt(1000 + 499);
    EXPECT_EQ(playback.packets.size(), 2u);
    EXPECT_TRUE(playback.errors.empty());
    runAt(1000 + 500);
    EXPECT_EQ(playback.packets, (std::vector<std::string>{"01", "02", "03"}));
    // eof is reported right after the last packet and only once; later runs add nothing.
    EXPECT_EQ(playback.errors, std::vector<std::error_code>{asio::error::eof});
    runAt(1000 + 5000);
    EXPECT_EQ(playback.packets.size(), 3u);
    EXPECT_EQ(playback.errors.size(), 1u);
}

TEST_F(Recording, AMissingFileEndsThePlaybackAtTheFirstRun)
{
    Playback playback(std::make_shared<PacketPlayer>("no-such-file.rec"));
    runAt(1000 + 49);
    EXPECT_TRUE(playback.errors.empty());
    runAt(1000 + 50);
    EXPECT_EQ(playback.errors, std::vector<std::error_code>{asio::error::eof});
}

TEST_F(Recording, AProtocolPlaysARecordFile)
{
    // The file is written under the records folder and then named by its plain file name alone.
    m_dir.write("records/game.rec", "< 0 1e0a00\n< 120 ff\n");
    auto protocol = std::make_shared<RecordingProtocol>();
    auto player = std::make_shared<PacketPlayer>("game.rec");
    protocol->playRecord(player);
    // Playing a record counts as one connect, before any packet plays.
    EXPECT_EQ(protocol->connects, 1);
    runAt(1000 + 50);
    EXPECT_EQ(protocol->bodies, std::vector<std::string>{fromHex("1e0a00")});
    // Other messages sent meanwhile go nowhere.
    protocol->send(message("\x01"));
    runAt(1000 + 120);
    EXPECT_EQ(protocol->bodies, (std::vector<std::string>{fromHex("1e0a00"), fromHex("ff")}));
    EXPECT_EQ(protocol->errors, std::vector<std::error_code>{asio::error::eof});
    EXPECT_TRUE(player.use_count() == 2) << "the ended player still holds the protocol";
}

TEST_F(Recording, SendingLogoutEndsThePlaybackWithOneError)
{
    auto protocol = std::make_shared<RecordingProtocol>();
    auto player = playerOf("< 0 01\n< 100 02\n");
    protocol->playRecord(player);
    runAt(1000 + 50);
    // A message whose first byte is 0x14 ends the playback with eof at the next run. The packet at
    // offset 100 is never delivered, and a second such message adds no error.
    protocol->send(message("\x14"));
    runAt(1000 + 60);
    EXPECT_EQ(protocol->errors, std::vector<std::error_code>{asio::error::eof});
    protocol->send(message("\x14"));
    runAt(1000 + 200);
    EXPECT_EQ(protocol->bodies, std::vector<std::string>{"\x01"});
    EXPECT_EQ(protocol->errors.size(), 1u);
}
