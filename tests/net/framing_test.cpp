/*
 * Tests the client's framing: XTEA against the block-by-block reference, each framecases layout
 * both against a raw peer and between two protocols over loopback, compressed frames flagged in
 * the sequence field, refused frames, frames split at any byte, and the connect and disconnect
 * events. configured sets the client version through net::setClientVersion, which takes no
 * protocol, and then builds a RecordingProtocol with the case's flags and KEY, so every case
 * configures before it connects. Most tests use real sockets and wait with pollUntil;
 * BitThirtyOneOfTheSequenceFieldInflates instead hands frames straight to receiveFrame.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <asio/error.hpp>
#include <zlib.h>

#include "fixtures/net/rawpeer.h"
#include "net/framecases.h"
#include "net/frameerror.h"
#include "net/hexbytes.h"
#include "net/server.h"
#include "net/xtea.h"
#include "nettest.h"
#include "support/logexpect.h"

using fixtures::RawPeer;
using namespace framecases;
using namespace nettest;
using namespace std::chrono_literals;

namespace {

// Raw deflate (no zlib header), as the server compresses.
std::string rawDeflate(const std::string& bytes)
{
    z_stream stream{};
    // windowBits -15 asks zlib for raw deflate with no header or trailer; sizing the output with
    // deflateBound lets the one Z_FINISH call finish, and the resize keeps only the bytes written.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, uLong(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

std::shared_ptr<RecordingProtocol> configured(const Flags& flags)
{
    net::setClientVersion(flags.version);
    auto protocol = std::make_shared<RecordingProtocol>();
    if (flags.checksum)
        protocol->enableChecksum();
    if (flags.sequenced)
        protocol->enabledSequencedPackets();
    if (flags.xtea)
        protocol->enableXteaEncryption();
    // The key is set whatever the flags, so every case and both ends of a loopback pair share KEY.
    protocol->setXteaKey(KEY[0], KEY[1], KEY[2], KEY[3]);
    return protocol;
}

bool connect(RecordingProtocol& protocol, const RawPeer& peer)
{
    protocol.connect("127.0.0.1", peer.port());
    // True only once the single connect event has come; an error first ends the wait with false.
    return pollUntil([&] { return protocol.connects == 1 || !protocol.errors.empty(); }) && protocol.connects == 1;
}

// A server that keeps what it accepts.
class KeepingServer : public Server
{
public:
    // onAccept puts each accepted connection here, and each failed accept's error in errors.
    std::vector<ConnectionPtr> accepted;
    std::vector<std::error_code> errors;

protected:
    void onAccept(const ConnectionPtr& connection, const std::error_code& error) override
    {
        if (error)
            errors.push_back(error);
        else
            accepted.push_back(connection);
    }
};

class FramingThreaded : public NetTest
{
protected:
    std::shared_ptr<RecordingProtocol> makeProtocol(const Flags& flags) { return track(configured(flags)); }
};

} // namespace

TEST(Xtea, EqualsThePlainBlockLoopForEverySizeAndRoundTrips)
{
    std::mt19937 random(7);
    // Sizes around 64 blocks and none at all; the 5 extra bytes after the blocks are never passed
    // in, so they must come out unchanged.
    for (size_t blocks : {0u, 1u, 3u, 4u, 5u, 63u, 64u, 65u, 200u}) {
        std::string bytes(blocks * 8 + 5, '\0'); // trailing bytes of a partial block stay
        for (char& c : bytes)
            c = char(random());
        const std::array<uint32_t, 4> key = {uint32_t(random()), uint32_t(random()), uint32_t(random()),
                                             uint32_t(random())};
        std::string encrypted = bytes;
        xtea::encrypt(reinterpret_cast<uint8_t*>(encrypted.data()), blocks * 8, key);
        // Hex strings make a mismatch readable in the failure output.
        EXPECT_EQ(toHex(encrypted), toHex(plainXtea(bytes.substr(0, blocks * 8), key) + bytes.substr(blocks * 8)))
            << blocks << " blocks";
        xtea::decrypt(reinterpret_cast<uint8_t*>(encrypted.data()), blocks * 8, key);
        EXPECT_EQ(encrypted, bytes) << blocks << " blocks";
    }
}

TEST_F(FramingThreaded, FramesMatchHandMadeBytesBothWays)
{
    for (const FrameCase& c : frameCases()) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        auto protocol = makeProtocol(c.flags);
        ASSERT_TRUE(connect(*protocol, peer));
        // Frames built from the body follow it; the hex-written frames ignore it.
        const std::string frame = c.frame(c.body);

        protocol->send(message(c.body));
        ASSERT_TRUE(pollUntil([&] { return peer.received().size() >= frame.size(); }));
        EXPECT_EQ(toHex(peer.received()), toHex(frame));

        // recv starts reading; the peer's frame must come back as the body, or as c.received where
        // the read body keeps padding.
        protocol->recv();
        peer.send(frame);
        ASSERT_TRUE(pollUntil([&] { return !protocol->bodies.empty(); }));
        EXPECT_EQ(toHex(protocol->bodies[0]), toHex(c.received.empty() ? c.body : c.received));
        EXPECT_TRUE(protocol->errors.empty());
    }
}

TEST_F(FramingThreaded, TwoProtocolsExchangeFramesOverLoopback)
{
    for (const FrameCase& c : frameCases()) {
        SCOPED_TRACE(c.name);
        auto server = std::make_shared<KeepingServer>();
        ASSERT_TRUE(server->listen(0));
        // Port 0 lets the system pick a free port; acceptNext takes the one connection the host
        // protocol then adopts.
        server->acceptNext();
        auto client = makeProtocol(c.flags);
        client->connect("127.0.0.1", uint16_t(server->getPort()));
        ASSERT_TRUE(pollUntil([&] { return client->connects == 1 && server->accepted.size() == 1; }));
        auto host = makeProtocol(c.flags);
        host->setConnection(server->accepted[0]);
        EXPECT_TRUE(host->isConnected());
        host->recv();
        client->recv();

        // A 3000-byte body spans many blocks and needs both bytes of the length field.
        const std::vector<std::string> bodies = {c.body, c.body + "tail", std::string(3000, 'z')};
        for (const std::string& body : bodies)
            client->send(message(body));
        ASSERT_TRUE(pollUntil([&] { return host->bodies.size() == bodies.size(); }));
        host->send(message(c.body));
        ASSERT_TRUE(pollUntil([&] { return client->bodies.size() == 1; }));
        // From 1405 without XTEA the read body keeps its padding count and padding, so only the
        // first body, which matches c.received, is checked.
        const bool padded = c.flags.version >= 1405 && !c.flags.xtea; // padding count and padding stay
        if (!padded) {
            EXPECT_EQ(host->bodies, bodies);
            EXPECT_EQ(client->bodies[0], c.body);
        } else {
            EXPECT_EQ(host->bodies[0], c.received);
        }
        server->close();
    }
}

TEST_F(FramingThreaded, AProtocolThatTakesAnAcceptedConnectionHearsItsErrors)
{
    auto server = std::make_shared<KeepingServer>();
    ASSERT_TRUE(server->listen(0));
    server->acceptNext();
    auto client = makeProtocol({});
    client->connect("127.0.0.1", uint16_t(server->getPort()));
    ASSERT_TRUE(pollUntil([&] { return client->connects == 1 && server->accepted.size() == 1; }));
    auto host = makeProtocol({});
    host->setConnection(server->accepted[0]);
    host->recv();
    // The client hanging up ends the host's read with end of file, reported once through onError.
    client->disconnect();
    ASSERT_TRUE(pollUntil([&] { return !host->errors.empty(); }));
    EXPECT_EQ(host->errors, std::vector<std::error_code>{asio::error::eof});
    EXPECT_FALSE(host->isConnected());
    server->close();
}

TEST_F(FramingThreaded, SentSequenceNumbersCountFromZero)
{
    RawPeer peer;
    auto protocol = makeProtocol({1404, false, true});
    ASSERT_TRUE(connect(*protocol, peer));
    for (const char* body : {"a", "b", "c"})
        protocol->send(message(body));
    // Each frame is 2 + 4 + 1 = 7 bytes, so three are 21 bytes, carrying sequence numbers 0, 1 and
    // 2.
    ASSERT_TRUE(pollUntil([&] { return peer.received().size() >= 21; }));
    EXPECT_EQ(toHex(peer.received()),
              toHex(le16(5) + le32(0) + "a" + le16(5) + le32(1) + "b" + le16(5) + le32(2) + "c"));
}

TEST_F(FramingThreaded, BitThirtyOneOfTheSequenceFieldInflates)
{
    const std::string text = "a message the server compressed, " + std::string(200, 'x');
    const std::string deflated = rawDeflate(text);
    struct Case
    {
        const char* name;
        Flags flags;
        std::string frame;
        std::string received;
    };
    // The count is 7 - size % 8, so count byte, deflated bytes and count zeros fill whole blocks:
    // 20 deflated bytes would take count 3 and 1 + 20 + 3 = 24 bytes, three blocks.
    const std::string part1405 = [&] {
        const std::string inner = std::string(1, char(7 - deflated.size() % 8)) + deflated;
        return plainXtea(inner + std::string(7 - deflated.size() % 8, '\0'), KEY);
    }();
    const char padding = char(7 - deflated.size() % 8);
    const std::string plain1405 = padding + deflated + std::string(size_t(padding), '\0');
    // Bit 31 set marks a compressed frame whatever the rest of the field holds; the clear case
    // sets every other bit and still reads the deflated bytes as they are.
    const Case cases[] = {
        {"set, below 1405",
         {1404, false, true},
         le16(uint16_t(4 + deflated.size())) + le32(0x80000005u) + deflated,
         text},
        {"clear, below 1405",
         {1404, false, true},
         le16(uint16_t(4 + deflated.size())) + le32(0x7FFFFFFFu) + deflated,
         deflated},
        {"set, from 1405 with XTEA",
         {1405, false, true, true},
         le16(uint16_t(part1405.size() / 8)) + le32(0x80000000u) + part1405,
         text},
        {"set, from 1405 without XTEA: the padding count stays unread",
         {1405, false, true},
         le16(uint16_t(plain1405.size() / 8)) + le32(0x80000000u) + plain1405,
         padding + text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto protocol = configured(c.flags);
        protocol->keepReading = false;
        const auto frame = reinterpret_cast<const uint8_t*>(c.frame.data());
        // Twice: the inflate state is reset after each message.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(protocol->receiveFrame({frame, c.frame.size()}), c.frame.size());
        ASSERT_EQ(protocol->bodies.size(), 2u);
        EXPECT_EQ(protocol->bodies[0], c.received);
        EXPECT_EQ(protocol->bodies[1], c.received);
    }
}

// A refused frame leaves the stream out of step: its reason is logged, the connection ends
// with the reason's error, and nothing after the frame is read.
TEST_F(FramingThreaded, RefusedFramesLogTheirReasonAndEndTheConnection)
{
    const std::string deflatedEmpty = rawDeflate("");
    const std::string deflatedLarge = rawDeflate(std::string(65530, '\0'));
    struct Case
    {
        const char* name;
        Flags flags;
        std::string frame;
        std::vector<std::string> errors;
        net::FrameError reason;
    };
    using enum net::FrameError;
    // Count byte 9, 4 body bytes and 3 zeros fill one block; a count above 7 is what gets refused.
    const std::string badBlock = plainXtea("\x09" + std::string("body") + std::string(3, '\0'), KEY); // padding count 9
    // The inner length says 7, but after the 2 length bytes the block holds only 6.
    const std::string badLength = plainXtea(le16(7) + "abc" + std::string(3, '\0'), KEY);             // inner length 7
    // From 1405 with sequence numbers nothing but the padding count vouches for the key: a
    // count above 7, which no sender writes, is refused even where the body could hold it.
    const Flags sequenced1412 = {1412, false, true, true};
    // A count byte and "a body", zero-filled to size bytes and encrypted, behind the block count
    // and sequence number 7.
    const auto sequencedFrame = [](uint8_t count, size_t size, const std::array<uint32_t, 4>& key) {
        std::string part = char(count) + std::string("a body");
        part.resize(size, '\0');
        part = plainXtea(part, key);
        return le16(uint16_t(size / 8)) + le32(7) + part;
    };
    // Decrypted under KEY, the first byte of this frame reads 0x60: a count the 104 bytes hold.
    const std::array<uint32_t, 4> otherKey = {KEY[3], KEY[2], KEY[1], KEY[0]};
    const std::string otherKeyFrame = [&] {
        const std::string body(100, 'w');
        return le16(13) + le32(7) + plainXtea("\x03" + body + std::string(3, '\0'), otherKey);
    }();
    // The first encrypted block starts after 2 length and 4 sequence bytes; decrypting it under
    // KEY checks the stated 0x60 when the test runs.
    std::string firstBlock = otherKeyFrame.substr(6, 8);
    xtea::decrypt(reinterpret_cast<uint8_t*>(firstBlock.data()), 8, KEY);
    EXPECT_EQ(uint8_t(firstBlock[0]), 0x60);
    const std::vector<std::string> decryptedErrors = {"invalid decrypted network message", "failed to decrypt message"};
    // Block counts are widened before multiplying: 8192 blocks give 8192 × 8 + 4 = 65540, not 4 as
    // a 16-bit wrap of 65536 would, and 65535 blocks give 524284.
    const Case cases[] = {
        {"size 0", {1404}, le16(0), {"invalid packet size = 0"}, InvalidSize},
        {"size past the buffer", {1404}, le16(65535), {"invalid packet size = 65535"}, InvalidSize},
        {"block count 8192 is not read as 4 bytes",
         {1405, true},
         le16(8192) + "abcd",
         {"invalid packet size = 65540"},
         InvalidSize},
        {"block count past the buffer", {1405, true}, le16(65535), {"invalid packet size = 524284"}, InvalidSize},
        {"too short for its checksum", {1404, true}, le16(3) + "abc", {"invalid packet size = 3"}, InvalidSize},
        {"checksum mismatch",
         {1404, true},
         le16(7) + le32(0x04030201u) + "xyz",
         {"got a network message with invalid checksum, header: 07 00 01 02 03 04 , size: 9"},
         InvalidChecksum},
        {"encrypted part not whole blocks",
         {1404, false, false, true},
         le16(12) + std::string(12, 'e'),
         {"invalid encrypted network message", "failed to decrypt message"},
         DecryptionFailed},
        {"no encrypted part",
         {1404, true, false, true},
         le16(4) + le32(adlerOf("")),
         {"invalid encrypted network message", "failed to decrypt message"},
         DecryptionFailed},
        {"inner length past the data",
         {1404, false, false, true},
         le16(8) + badLength,
         {"invalid decrypted network message", "failed to decrypt message"},
         DecryptionFailed},
        {"padding count past the data",
         {1405, true, false, true},
         le16(1) + le32(adlerOf(badBlock)) + badBlock,
         {"invalid decrypted network message", "failed to decrypt message"},
         DecryptionFailed},
        {"padding count 8, sequence numbers", sequenced1412, sequencedFrame(8, 16, KEY), decryptedErrors,
         DecryptionFailed},
        {"padding count 9, sequence numbers", sequenced1412, sequencedFrame(9, 16, KEY), decryptedErrors,
         DecryptionFailed},
        {"padding count 255, sequence numbers", sequenced1412, sequencedFrame(255, 264, KEY), decryptedErrors,
         DecryptionFailed},
        {"padding count past the decrypted body, sequence numbers", sequenced1412, sequencedFrame(64, 16, KEY),
         decryptedErrors, DecryptionFailed},
        {"encrypted under another key, sequence numbers", sequenced1412, otherKeyFrame, decryptedErrors,
         DecryptionFailed},
        {"inflate error",
         {1404, false, true},
         le16(6) + le32(0x80000000u) + "\xff\xff",
         {"failed to decompress message - invalid block type"},
         DecompressionFailed},
        {"inflate cut short",
         {1404, false, true},
         le16(uint16_t(4 + deflatedLarge.size() / 2)) + le32(0x80000000u) +
             deflatedLarge.substr(0, deflatedLarge.size() / 2),
         {"failed to decompress message - buffer error"},
         DecompressionFailed},
        {"inflated to nothing",
         {1404, false, true},
         le16(uint16_t(4 + deflatedEmpty.size())) + le32(0x80000000u) + deflatedEmpty,
         {"invalid decompressed size = 0"},
         DecompressionFailed},
        {"inflated past the buffer",
         {1404, false, true},
         le16(uint16_t(4 + deflatedLarge.size())) + le32(0x80000000u) + deflatedLarge,
         {"failed to decompress message - 65530"},
         DecompressionFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogExpectation log;
        // Each listed text must be logged while this case runs.
        for (const std::string& text : c.errors)
            log.expect(Fw::LogError, text);
        RawPeer peer;
        auto protocol = makeProtocol(c.flags);
        ASSERT_TRUE(connect(*protocol, peer));
        protocol->recv();
        // A good frame after the refused one: nothing may read it.
        peer.send(c.frame).pause(5ms).send(le16(3) + "abc");
        // The good frame follows 5 ms after the refused one; after the error, waitIdle and settle
        // give any late read of it time to show before the checks.
        ASSERT_TRUE(pollUntil([&] { return !protocol->errors.empty(); }));
        ASSERT_TRUE(peer.waitIdle());
        settle();
        EXPECT_TRUE(protocol->bodies.empty());
        EXPECT_EQ(protocol->errors, std::vector<std::error_code>{c.reason});
        EXPECT_FALSE(protocol->isConnected());
    }
}

TEST_F(FramingThreaded, DataForAProtocolThatLostItsConnectionIsDropped)
{
    LogExpectation log;
    log.expect(Fw::LogError, "received data while disconnected");
    RawPeer peer;
    auto protocol = makeProtocol({1404});
    ASSERT_TRUE(connect(*protocol, peer));
    protocol->recv();
    // The read position before the header, to see when its 2 bytes are taken.
    const uint16_t start = protocol->getInputMessage()->getReadPos();
    // The peer holds the body back until the first connection sends it a byte, which the test
    // does only once the protocol has taken another connection: the body's read is then
    // pending on the first one however late the header is read.
    peer.send(le16(3)).waitForReceived(1).send("abc");
    // Two bytes further on: the header is read and the body's read is pending on the first
    // connection.
    ASSERT_TRUE(pollUntil([&] { return protocol->getInputMessage()->getReadPos() == start + 2; }));
    const ConnectionPtr first = protocol->getConnection();
    // The protocol now holds a fresh unconnected Connection while the first one's read is still
    // waiting.
    protocol->setConnection(std::make_shared<Connection>());
    const uint8_t go = 0;
    // The byte releases the body on the peer, so data arrives for a connection the protocol no
    // longer holds and is dropped with the logged error.
    first->write(&go, 1);
    ASSERT_TRUE(pollUntil([&] { return !g_logger.history().empty(); }));
    EXPECT_TRUE(protocol->bodies.empty());
}

TEST_F(FramingThreaded, FramesSplitAtEveryByteArriveWhole)
{
    RawPeer peer;
    auto protocol = makeProtocol({1405, true, false, true});
    ASSERT_TRUE(connect(*protocol, peer));
    const std::string body = "split me anywhere";
    // 17 body bytes take count 6: 1 + 17 + 6 = 24 bytes, three blocks, so the frame is 2 + 4 + 24
    // = 30 bytes.
    const std::string part =
        plainXtea(std::string(1, char(7 - body.size() % 8)) + body + std::string(7 - body.size() % 8, '\0'), KEY);
    const std::string frame = le16(uint16_t(part.size() / 8)) + le32(adlerOf(part)) + part;
    // One split send for each of the 29 inner cut positions plus the byte-by-byte send make 30
    // frames, matching frame.size(), which the poll counts.
    for (size_t cut = 1; cut < frame.size(); ++cut)
        peer.sendSplit(frame, {cut}, 1ms);
    peer.sendBytewise(frame, 0ms);
    protocol->recv();
    ASSERT_TRUE(pollUntil([&] { return protocol->bodies.size() == frame.size(); }, 20s));
    for (const std::string& received : protocol->bodies)
        EXPECT_EQ(received, body);
    EXPECT_TRUE(protocol->errors.empty());
}

TEST_F(FramingThreaded, ConnectStatesAndTheirEvents)
{
    RawPeer peer;
    auto protocol = makeProtocol({});
    EXPECT_FALSE(protocol->isConnected());
    EXPECT_FALSE(protocol->isConnecting());
    protocol->connect("127.0.0.1", peer.port());
    EXPECT_TRUE(protocol->isConnecting());
    ASSERT_TRUE(pollUntil([&] { return protocol->connects == 1; }));
    EXPECT_TRUE(protocol->isConnected());
    EXPECT_FALSE(protocol->isConnecting());
    EXPECT_EQ(protocol->getConnection()->getIp(), 16777343);

    protocol->disconnect();
    EXPECT_FALSE(protocol->isConnected());
    EXPECT_EQ(protocol->getConnection(), nullptr);

    // Connected again over TCP after a disconnect: the connection comes up, the event does not.
    protocol->connect("127.0.0.1", peer.port());
    ASSERT_TRUE(pollUntil([&] { return protocol->isConnected(); }));
    settle();
    EXPECT_EQ(protocol->connects, 1);

    // The peer going away is one onError, after which the protocol is disconnected.
    ASSERT_TRUE(peer.waitAccepted(2));
    protocol->recv();
    peer.cut();
    ASSERT_TRUE(pollUntil([&] { return !protocol->errors.empty(); }));
    // settle gives a second onError time to show up; there must be just one.
    settle();
    EXPECT_EQ(protocol->errors.size(), 1u);
    EXPECT_FALSE(protocol->isConnected());
}

TEST_F(FramingThreaded, AProtocolDroppedWhileConnectingGoesAwayQuietly)
{
    RawPeer peer;
    std::weak_ptr<RecordingProtocol> weak;
    {
        // Built without track, so this local holds the only strong reference and leaving the block
        // must destroy the protocol with its connect still pending.
        auto protocol = configured({});
        protocol->connect("127.0.0.1", peer.port());
        weak = protocol;
    }
    EXPECT_TRUE(weak.expired());
    // settle lets the pending connect finish after the protocol is gone.
    settle();
}

TEST(Protocol, GeneratedXteaKeysDiffer)
{
    auto protocol = std::make_shared<Protocol>();
    // A new Protocol's key is all zero until it is generated or set.
    EXPECT_EQ(protocol->getXteaKey(), (std::vector<uint32_t>{0, 0, 0, 0}));
    protocol->generateXteaKey();
    const std::vector<uint32_t> first = protocol->getXteaKey();
    protocol->generateXteaKey();
    EXPECT_NE(protocol->getXteaKey(), first);
    protocol->setXteaKey(1, 2, 3, 4);
    EXPECT_EQ(protocol->getXteaKey(), (std::vector<uint32_t>{1, 2, 3, 4}));
}
