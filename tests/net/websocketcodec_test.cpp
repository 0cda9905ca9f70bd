/*
 * Tests the websocket codec without a socket: writing masked frames, varying masking keys, reading
 * frames in pieces, computing the handshake's accept value, making keys, building the upgrade
 * request and checking the server's answer. Server frames come from the test server fixture's
 * frame builder, and readSplit feeds them to a FrameReader in two pieces while recording each
 * frame's opcode and payload. Most tests are tables of cases, and each case streams its name or
 * length into the assertion messages so a failure names its case.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/stdext/string.h"
#include "fixtures/net/wsserver.h"
#include "net/websocketsession.h"

using namespace websocket;

namespace {

std::string serverFrame(uint8_t opcode, const std::string& payload, bool fin = true, const std::string& key = {})
{
    return fixtures::WsServer::frame(opcode, payload, fin, key);
}

// One frame as the reader reported it; the defaulted equality lets whole vectors of frames be
// compared in one assertion.
struct Seen
{
    uint8_t opcode;
    std::string payload;
    bool operator==(const Seen&) const = default;
};

// Feeds the bytes in two pieces cut at `cut`; the frames seen and the last result.
std::pair<std::vector<Seen>, FrameReader::Result> readSplit(const std::string& bytes, size_t cut,
                                                            uint64_t limit = FrameReader::DEFAULT_MAX_FRAME,
                                                            bool stopAtClose = true)
{
    FrameReader reader(limit);
    std::vector<Seen> seen;
    auto onFrame = [&](uint8_t opcode, std::string_view payload) {
        seen.push_back({opcode, std::string(payload)});
        // Returning false for a close frame when stopAtClose is set asks the reader to stop, which
        // the "close stops the reading" case expects as Result::Stopped with no later frames.
        return !(stopAtClose && opcode == OP_CLOSE);
    };
    FrameReader::Result result = reader.feed(bytes.data(), cut, onFrame);
    // The second piece is fed only after an Ok, so a Stopped or TooLarge from the first piece is
    // the final result, the same as when the whole stream is fed at once; cut 0 feeds zero bytes
    // first.
    if (result == FrameReader::Result::Ok)
        result = reader.feed(bytes.data() + cut, bytes.size() - cut, onFrame);
    // At every cut the reader holds no more than one frame at the limit plus the longest header.
    EXPECT_LE(reader.held(), limit + MAX_FRAME_HEADER);
    return {seen, result};
}

} // namespace

TEST(WebsocketCodec, WrittenFramesAreMaskedWithTheShortestLength)
{
    struct Case
    {
        size_t length;
        uint8_t firstByte;
        uint8_t expectedFirst;
        std::string lengthBytes; // after the first byte, mask bit included
    };
    // Length encoding: 125 fits the 7-bit field, so with the mask bit it is 0xFD; 126 needs marker
    // 0xFE and the 2-byte big-endian 0x007E; 65536 is over 65535, so marker 0xFF and 8 bytes
    // 0x0000000000010000. A firstByte of 0 is written as 0x81, CLOSE as 0x88, PONG as 0x8A.
    const Case cases[] = {
        {0, 0, 0x81, "\x80"},
        {125, 0, 0x81, "\xFD"},
        {126, 0, 0x81, std::string("\xFE\x00\x7E", 3)},
        {65535, 0, 0x81, "\xFE\xFF\xFF"},
        {65536, 0, 0x81, std::string("\xFF\x00\x00\x00\x00\x00\x01\x00\x00", 9)},
        {0, CLOSE, 0x88, "\x80"},
        {3, PONG, 0x8A, "\x83"},
    };
    const uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
    for (const Case& c : cases) {
        std::string payload(c.length, '\0');
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = char(i * 7 + 1);
        // The prefix shows that appendFrame adds to the string rather than replacing it.
        std::string frame = "prefix";
        appendFrame(frame, payload, c.firstByte, key);
        ASSERT_EQ(frame.substr(0, 6), "prefix") << c.length;
        frame.erase(0, 6);
        // First byte, length bytes, 4-byte key, payload: for 126 that is 1 + 3 + 4 + 126 = 134.
        ASSERT_EQ(frame.size(), 1 + c.lengthBytes.size() + 4 + c.length) << c.length;
        EXPECT_EQ(uint8_t(frame[0]), c.expectedFirst) << c.length;
        EXPECT_EQ(frame.substr(1, c.lengthBytes.size()), c.lengthBytes) << c.length;
        EXPECT_EQ(frame.substr(1 + c.lengthBytes.size(), 4), std::string(reinterpret_cast<const char*>(key), 4))
            << c.length;
        const std::string masked = frame.substr(1 + c.lengthBytes.size() + 4);
        // XOR with key[i % 4] undoes the mask; byte 5 uses key[1], 0x34.
        for (size_t i = 0; i < c.length; ++i)
            ASSERT_EQ(char(masked[i] ^ key[i % 4]), payload[i]) << c.length << " at " << i;
    }
}

TEST(WebsocketCodec, MaskingKeysVary)
{
    MaskSource source;
    std::vector<uint32_t> keys;
    for (int i = 0; i < 200; ++i) {
        uint8_t key[4];
        ASSERT_TRUE(source.next(key));
        keys.push_back(uint32_t(key[0]) << 24 | uint32_t(key[1]) << 16 | uint32_t(key[2]) << 8 | key[3]);
    }
    std::sort(keys.begin(), keys.end());
    // std::unique needs the sorted input, and its result counts the distinct keys; up to ten
    // repeats among the 200 are tolerated.
    EXPECT_GT(std::unique(keys.begin(), keys.end()) - keys.begin(), 190);
}

// Every stream fed in two pieces at every cut gives the same frames.
TEST(WebsocketCodec, ReadingAtEverySplitPoint)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<Seen> frames;
        FrameReader::Result result = FrameReader::Result::Ok;
        uint64_t limit = FrameReader::DEFAULT_MAX_FRAME;
    };
    const std::string big(70000, 'b');
    const std::string medium(300, 'm');
    // The top-bit case is refused even with no limit (all ones), and the last case shows that a
    // frame before an oversized one is still delivered.
    const Case cases[] = {
        {"text", serverFrame(OP_TEXT, "hello"), {{OP_TEXT, "hello"}}},
        {"binary and empty text",
         serverFrame(OP_BINARY, std::string("\0\1\2", 3)) + serverFrame(OP_TEXT, ""),
         {{OP_BINARY, std::string("\0\1\2", 3)}, {OP_TEXT, ""}}},
        {"fragments",
         serverFrame(OP_TEXT, "hel", false) + serverFrame(OP_CONTINUATION, "lo"),
         {{OP_TEXT, "hel"}, {OP_CONTINUATION, "lo"}}},
        {"2-byte length", serverFrame(OP_TEXT, medium), {{OP_TEXT, medium}}},
        {"8-byte length", serverFrame(OP_BINARY, big), {{OP_BINARY, big}}},
        {"masked by the server", serverFrame(OP_TEXT, "secret!", true, "\x01\x02\x03\x04"), {{OP_TEXT, "secret!"}}},
        {"ping, pong and a reserved opcode",
         serverFrame(OP_PING, "p") + serverFrame(0xA, "q") + serverFrame(0x3, "r"),
         {{OP_PING, "p"}, {0xA, "q"}, {0x3, "r"}}},
        {"close stops the reading",
         serverFrame(OP_TEXT, "a") + serverFrame(OP_CLOSE, "") + serverFrame(OP_TEXT, "never"),
         {{OP_TEXT, "a"}, {OP_CLOSE, ""}},
         FrameReader::Result::Stopped},
        {"just over the limit", serverFrame(OP_TEXT, std::string(101, 'x')), {}, FrameReader::Result::TooLarge, 100},
        {"exactly the limit",
         serverFrame(OP_TEXT, std::string(100, 'x')),
         {{OP_TEXT, std::string(100, 'x')}},
         FrameReader::Result::Ok,
         100},
        {"top bit of the 64-bit length",
         std::string("\x81\x7F\x80\x00\x00\x00\x00\x00\x00\x05", 10) + "hello",
         {},
         FrameReader::Result::TooLarge,
         ~uint64_t(0)},
        {"a frame before the large one is read",
         serverFrame(OP_TEXT, "ok") + serverFrame(OP_TEXT, std::string(200, 'x')),
         {{OP_TEXT, "ok"}},
         FrameReader::Result::TooLarge,
         100},
    };
    for (const Case& c : cases) {
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            // The big frame is cut at a sample of points only.
            if (c.bytes.size() > 1000 && cut > 20 && cut + 20 < c.bytes.size() && cut % 997 != 0)
                continue;
            const auto [seen, result] = readSplit(c.bytes, cut, c.limit);
            ASSERT_EQ(seen, c.frames) << c.name << ", cut at " << cut;
            ASSERT_EQ(result, c.result) << c.name << ", cut at " << cut;
        }
    }
}

TEST(WebsocketCodec, ByteByByteHoldsOnlyOneFrame)
{
    std::string stream;
    // Payloads of 0, 13, up to 247 bytes, all under the 300-byte limit, so the stream covers
    // 1-byte and 2-byte length fields.
    for (int i = 0; i < 20; ++i)
        stream += serverFrame(OP_TEXT, std::string(size_t(i * 13), char('a' + i)));
    FrameReader reader(300);
    int frames = 0;
    for (const char c : stream) {
        // The callback always returns true, so reading never stops; each call adds one frame.
        ASSERT_EQ(reader.feed(&c, 1, [&](uint8_t, std::string_view) { return ++frames > 0; }), FrameReader::Result::Ok);
        ASSERT_LE(reader.held(), 300 + MAX_FRAME_HEADER);
    }
    EXPECT_EQ(frames, 20);
    // Once the last byte of the last frame is fed, nothing of the finished frames is kept.
    EXPECT_EQ(reader.held(), 0u);
}

TEST(WebsocketCodec, TheAcceptValueOfTheSampleKey)
{
    // The worked example of the protocol's handshake.
    EXPECT_EQ(acceptFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebsocketCodec, KeysAreFreshAndSixteenBytes)
{
    // Sixteen random bytes encode in base64 to 24 characters, two of them padding.
    const std::string a = makeKey(), b = makeKey();
    EXPECT_NE(a, b);
    EXPECT_EQ(stdext::base64_decode(a).size(), 16u);
    EXPECT_EQ(a.size(), 24u);
}

TEST(WebsocketCodec, TheRequestNamesHostPortAndKey)
{
    struct Case
    {
        const char* url;
        const char* hostLine;
        const char* requestLine;
        bool tls;
    };
    // The Host line always carries a port, 80 for ws and 443 for wss when the URL gives none.
    const Case cases[] = {
        {"ws://example.org/chat", "Host: example.org:80", "GET /chat HTTP/1.1", false},
        {"wss://example.org/chat?x=1", "Host: example.org:443", "GET /chat?x=1 HTTP/1.1", true},
        {"ws://127.0.0.1:9001/", "Host: 127.0.0.1:9001", "GET / HTTP/1.1", false},
        {"wss://example.org:8443/", "Host: example.org:8443", "GET / HTTP/1.1", false},
    };
    for (const Case& c : cases) {
        const HttpUrl url = parseHttpUrl(c.url);
        EXPECT_EQ(usesTls(url), c.tls) << c.url;
        // The query string stays in the request line, as the second case shows.
        const std::string request = buildRequest(url, "a2V5a2V5a2V5a2V5a2V5aw==");
        EXPECT_EQ(request,
                  std::string(c.requestLine) + "\r\n" + c.hostLine +
                      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: a2V5a2V5a2V5a2V5a2V5aw==\r\n"
                      "Sec-WebSocket-Version: 13\r\n\r\n")
            << c.url;
    }
}

TEST(WebsocketCodec, AnswersThatOpenAndAnswersThatDoNot)
{
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    const std::string accept = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
    struct Case
    {
        const char* name;
        std::string answer;
        std::string reason;
    };
    // checkAnswer returns an empty string for an answer that opens and otherwise the reason; field
    // names match in any case and values are trimmed of blanks. The "accept of another key" case
    // has a well-formed value that belongs to a different key.
    const Case cases[] = {
        {"correct",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + accept + "\r\n", ""},
        {"any case and blanks",
         "HTTP/1.1 101 OK\r\nupgrade:  WebSocket \r\nsec-websocket-accept:s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", ""},
        {"status 200", "HTTP/1.1 200 OK\r\nUpgrade: websocket\r\n" + accept + "\r\n", "status 200 instead of 101"},
        {"status 404", "HTTP/1.1 404 Not Found\r\n\r\n", "status 404 instead of 101"},
        {"no status", "garbage\r\n\r\n", "malformed status line"},
        {"four digits", "HTTP/1.1 1010 x\r\n\r\n", "malformed status line"},
        {"no Upgrade", "HTTP/1.1 101 OK\r\n" + accept + "\r\n", "no Upgrade: websocket field"},
        {"another Upgrade", "HTTP/1.1 101 OK\r\nUpgrade: h2c\r\n" + accept + "\r\n", "no Upgrade: websocket field"},
        {"no accept", "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\n\r\n", "no Sec-WebSocket-Accept field"},
        {"wrong accept",
         "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n",
         "Sec-WebSocket-Accept does not match the key"},
        {"accept of another key",
         "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: " + acceptFor("b3RoZXJrZXlvdGhlcmtleQ==") +
             "\r\n\r\n",
         "Sec-WebSocket-Accept does not match the key"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkAnswer(c.answer, key), c.reason) << c.name;
}
