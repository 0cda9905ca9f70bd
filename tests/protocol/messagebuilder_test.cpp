// The builder's plain fields, read back through the client's own message reads.
#include <string>

#include "protocol/protocoltest.h"

using gameserver::MessageBuilder;

using MessageBuilderTest = ProtocolTest;

TEST_F(MessageBuilderTest, PlainFieldsReadBack)
{
    MessageBuilder builder;
    // The string holds a NUL inside it, so a read that stopped at the NUL would return one byte
    // rather than three.
    builder.u8(0xAB).u16(0xBEEF).u32(0xDEADBEEF).u64(0x0123456789ABCDEFull).string(std::string("a\0b", 3));
    builder.position(Position(65534, 2, 15)).doubleValue(-12.34, 2).doubleValue(0.5, 1).doubleValue(1e6, 0);
    // Fields are little-endian: after 0xAB, the u16 0xBEEF is written low byte first, as EF BE.
    EXPECT_EQ(builder.bytes().substr(0, 3), std::string("\xAB\xEF\xBE"));
    const InputMessagePtr msg = message(builder.bytes());
    EXPECT_EQ(msg->getU8(), 0xAB);
    EXPECT_EQ(msg->getU16(), 0xBEEF);
    EXPECT_EQ(msg->getU32(), 0xDEADBEEFu);
    EXPECT_EQ(msg->getU64(), 0x0123456789ABCDEFull);
    EXPECT_EQ(msg->getString(), std::string("a\0b", 3));
    // Positions are read through the protocol, not the message, since their layout is the
    // protocol's.
    EXPECT_EQ(m_protocol->getPosition(msg), Position(65534, 2, 15));
    EXPECT_DOUBLE_EQ(msg->getDouble(), -12.34);
    EXPECT_DOUBLE_EQ(msg->getDouble(), 0.5);
    EXPECT_DOUBLE_EQ(msg->getDouble(), 1e6);
    // All bytes are consumed, so the builder wrote nothing beyond the fields read back.
    EXPECT_TRUE(msg->eof());
}

TEST_F(MessageBuilderTest, TheSentinelIsTheWorldTime2359)
{
    // The sentinel is the world-time opcode 0xEF followed by 0x17 and 0x3B, the 23 and 59 of the
    // test's name.
    EXPECT_EQ(gameserver::sentinel(), std::string("\xEF\x17\x3B"));
    // The sentinel fed on its own must be read as a complete message.
    feedWithSentinel("");
}
