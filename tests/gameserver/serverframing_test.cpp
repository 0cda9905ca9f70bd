// The loopback game server's own framing against the hand-made frames the client's framing
// is held to: both must write and read the same bytes.
#include <gtest/gtest.h>

#include "gameserver/serverframing.h"
#include "net/framecases.h"

using namespace framecases;

namespace {

// Maps a hand-made case's flags onto the server's framing flags. Block framing follows the version
// alone, so a case at 1405 or later is framed in blocks and one at 1404 is not. The key is always
// the shared KEY, even when xtea is off.
gameserver::FrameFlags serverFlags(const Flags& flags)
{
    gameserver::FrameFlags server;
    server.blocks = flags.version >= 1405;
    server.checksum = flags.checksum;
    server.sequenced = flags.sequenced;
    server.xtea = flags.xtea;
    server.key = KEY;
    return server;
}

} // namespace

// Each case is checked both ways. Encoding the body with sequence 0 must give the hand-made wire
// bytes, and decoding the wire after its two-byte size field must give the body back.
TEST(ServerFraming, WritesAndReadsTheHandMadeFrames)
{
    for (const FrameCase& c : frameCases()) {
        SCOPED_TRACE(c.name);
        const gameserver::FrameFlags flags = serverFlags(c.flags);
        const std::string wire = c.frame(c.body);
        EXPECT_EQ(toHex(gameserver::encodeFrame(c.body, flags, 0)), toHex(wire));

        // The size field is little-endian, so bytes 0A 00 read as 10. frameRemainder must turn it,
        // under the block flag, into the number of bytes that follow the field.
        const uint16_t sizeField = uint16_t(uint8_t(wire[0]) | uint8_t(wire[1]) << 8);
        ASSERT_EQ(gameserver::frameRemainder(sizeField, flags.blocks), wire.size() - 2);
        std::string error;
        const auto body = gameserver::decodeFrame(wire.substr(2), flags, error);
        ASSERT_TRUE(body) << error;
        EXPECT_EQ(toHex(*body), toHex(c.body));
    }
}

TEST(ServerFraming, ChecksumAndXteaMatchTheReferences)
{
    // Empty input, a single byte and a long run each go against the reference checksum.
    for (const std::string& bytes : {std::string(), std::string("a"), std::string(1000, '\x7f')})
        EXPECT_EQ(gameserver::adler32(bytes), adlerOf(bytes));
    // 20 bytes: sixteen fill two 8-byte XTEA blocks and four are left over.
    std::string bytes = "sixteen bytes!!!tail";
    const std::string reference = plainXtea(bytes, KEY);
    gameserver::xteaEncrypt(bytes, KEY);
    EXPECT_EQ(toHex(bytes), toHex(reference)) << "whole blocks only, the tail left alone";
    // Decrypting must restore every byte, the tail included.
    gameserver::xteaDecrypt(bytes, KEY);
    EXPECT_EQ(bytes, "sixteen bytes!!!tail");
}

TEST(ServerFraming, RefusesBrokenFrames)
{
    struct Case
    {
        const char* name;
        gameserver::FrameFlags flags;
        std::string rest;
        const char* error;
    };
    // Each flag set switches on the layer its cases break, so every case fails at the check it
    // names.
    gameserver::FrameFlags checksum;
    checksum.checksum = true;
    gameserver::FrameFlags xtea;
    xtea.xtea = true;
    xtea.key = KEY;
    gameserver::FrameFlags blocks;
    blocks.blocks = true;
    blocks.xtea = true;
    blocks.key = KEY;
    // The inner length says 7, but only 6 bytes (three letters, three zeros) follow it in the
    // 8-byte block.
    const std::string badLength = plainXtea(le16(7) + "abc" + std::string(3, '\0'), KEY);
    // The leading padding count of 9 exceeds the whole 8-byte block it sits in; the block comes
    // after a four-byte zero field.
    const std::string badPadding = plainXtea("\x09" + std::string("body") + std::string(3, '\0'), KEY);
    const std::vector<Case> cases = {
        {"checksum mismatch", checksum, le32(0x04030201u) + "xyz", "checksum mismatch"},
        {"too short for the checksum", checksum, "abc", "frame shorter than its checksum field"},
        {"not whole blocks", xtea, std::string(12, 'e'), "encrypted part not a whole number of blocks"},
        {"inner length past the frame", xtea, badLength, "inner length past the frame"},
        {"padding count past the frame", blocks, le32(0) + badPadding, "padding count past the frame"},
    };
    // Each frame must fail and report exactly its own message; any other text means decoding
    // stopped at a different check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(gameserver::decodeFrame(c.rest, c.flags, error));
        EXPECT_EQ(error, c.error);
    }
}
