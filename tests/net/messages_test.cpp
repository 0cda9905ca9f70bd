/*
 * Tests the byte buffers used for network messages. OutputMessage writes values after a room kept
 * free for headers, and InputMessage reads them back from the same layout. Most tests write with
 * an OutputMessage, take its buffer, and load those bytes into an InputMessage through readable.
 * Failures are compared as text: errorOf turns a thrown stdext::exception into its message, and
 * stateOf prints positions, size and bytes. Comparing stateOf before and after a failing call
 * shows that the call changed nothing. The fixture sets the global client version and clears the
 * global RSA key before each test, so every test starts with the same header room and no key.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/stdext/exception.h"
#include "net/clientversion.h"
#include "net/crypt.h"
#include "net/hexbytes.h"
#include "net/inputmessage.h"
#include "net/outputmessage.h"

namespace {

// The client version decides the header room; each test starts below 1405.
class Messages : public ::testing::Test
{
protected:
    // Version 0 gives a header room of 8, which the tests use for positions such as 8 + 3.
    // Clearing the key makes encryptRsa fail in WriteErrorsChangeNothing, even if an earlier test
    // loaded one.
    void SetUp() override
    {
        net::setClientVersion(0);
        g_crypt.rsaClearKey();
    }
    // Restores version 0 so that tests run later do not inherit the room of 7 set by versions from
    // 1405.
    void TearDown() override { net::setClientVersion(0); }
};

// An InputMessage holding the bytes with the read position at their start.
std::shared_ptr<InputMessage> readable(const std::string& bytes)
{
    auto in = std::make_shared<InputMessage>();
    // fillBuffer copies at the read position. On a fresh message that is the header position, so
    // reading starts at the first given byte.
    in->fillBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), uint16_t(bytes.size()));
    return in;
}

// Gives the what() text of a stdext::exception, or "no error" when the call returns. Any other
// exception type passes through and fails the test.
std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const stdext::exception& e) {
        return e.what();
    }
    return "no error";
}

// What a failing call must leave as it was.
std::string stateOf(InputMessage& m)
{
    // Both positions, the size and the hex bytes are included, so any partial change made before a
    // throw makes the two strings differ.
    return fmt::format("header {} read {} size {} bytes {}", m.getHeaderPos(), m.getReadPos(), m.getMessageSize(),
                       toHex(m.getBuffer()));
}

std::string stateOf(OutputMessage& m)
{
    return fmt::format("header {} write {} size {} bytes {}", m.getHeaderPos(), m.getWritePos(), m.getMessageSize(),
                       toHex(m.getBuffer()));
}

TEST_F(Messages, HeaderRoomFollowsTheClientVersionAtConstructionAndReset)
{
    struct Case
    {
        uint16_t version;
        uint16_t room;
    };
    // Below 1405 the room is 8 bytes and from 1405 it is 7. Both kinds of message start with their
    // read or write position at the header position and an empty message.
    for (const Case c : {Case{0, 8}, Case{1404, 8}, Case{1405, 7}, Case{1511, 7}}) {
        net::setClientVersion(c.version);
        InputMessage in;
        OutputMessage out;
        EXPECT_EQ(in.getMaxHeaderSize(), c.room) << c.version;
        EXPECT_EQ(in.getHeaderPos(), c.room);
        EXPECT_EQ(in.getReadPos(), c.room);
        EXPECT_EQ(in.getMessageSize(), 0);
        EXPECT_TRUE(in.eof());
        EXPECT_EQ(in.getUnreadSize(), 0);
        EXPECT_EQ(out.getMaxHeaderSize(), c.room);
        EXPECT_EQ(out.getHeaderPos(), c.room);
        EXPECT_EQ(out.getWritePos(), c.room);
        EXPECT_EQ(out.getMessageSize(), 0);
    }
    // A version change reaches existing buffers at their next reset.
    net::setClientVersion(1404);
    InputMessage in;
    OutputMessage out;
    // Both buffers were built at 1404 with a room of 8. The new version is only read again when
    // reset recomputes the room.
    net::setClientVersion(1405);
    EXPECT_EQ(in.getHeaderPos(), 8);
    in.reset();
    out.reset();
    EXPECT_EQ(in.getHeaderPos(), 7);
    EXPECT_EQ(out.getWritePos(), 7);
}

// Each row writes with OutputMessage, must give exactly the bytes, and reads them back.
struct ByteCase
{
    const char* name;
    std::function<void(OutputMessage&)> write;
    const char* bytes;
    std::function<std::string(InputMessage&)> read; // the value read, as text
    // Stays empty for rows whose read is null.
    const char* value = "";
};

// Lets googletest label each parameter by its name instead of printing the raw bytes of its
// functions.
void PrintTo(const ByteCase& c, std::ostream* os) { *os << c.name; }

class MessageBytes : public Messages, public ::testing::WithParamInterface<ByteCase>
{ };

TEST_P(MessageBytes, WriteThenRead)
{
    const ByteCase& c = GetParam();
    OutputMessage out;
    c.write(out);
    const std::string bytes = fromHex(c.bytes);
    EXPECT_EQ(toHex(out.getBuffer()), toHex(bytes));
    // getBuffer and the size both start at the header position, so the header room is not counted.
    EXPECT_EQ(out.getMessageSize(), bytes.size());

    if (!c.read)
        return;
    const auto in = readable(bytes);
    EXPECT_EQ(c.read(*in), c.value);
    // Fails when the read takes fewer bytes than were written, for example reading a U16 where a
    // U32 was written.
    EXPECT_TRUE(in->eof()) << "the read must consume every byte";
}

std::string number(auto value) { return fmt::format("{}", value); }

// Integers are little-endian: 4660 is 0x1234, so it is written as 34 12. A string has a 2-byte
// length before its bytes, and addBytes has none. A position is x and y as U16 and z as U8, so
// 1000 gives e8 03. A double is a precision byte and a U32 v, read as (v - 2147483647) /
// 10^precision. For example 2147483647 + 12345 with precision 2 gives 12345 / 100 = 123.45, and v
// = 0 with precision 0 gives -2147483647.
INSTANTIATE_TEST_SUITE_P(
    Net, MessageBytes,
    ::testing::Values(
        ByteCase{"U8", [](auto& m) { m.addU8(0xAB); }, "ab", [](auto& m) { return number(m.getU8()); }, "171"},
        ByteCase{"U16", [](auto& m) { m.addU16(4660); }, "3412", [](auto& m) { return number(m.getU16()); }, "4660"},
        ByteCase{"U32", [](auto& m) { m.addU32(0x12345678); }, "78563412", [](auto& m) { return number(m.getU32()); },
                 "305419896"},
        ByteCase{"U64", [](auto& m) { m.addU64(0x0102030405060708); }, "0807060504030201",
                 [](auto& m) { return number(m.getU64()); }, "72623859790382856"},
        ByteCase{"I64", [](auto& m) { m.addU64(~uint64_t(0)); }, "ffffffffffffffff",
                 [](auto& m) { return number(m.getI64()); }, "-1"},
        ByteCase{"String", [](auto& m) { m.addString("abc"); }, "0300616263", [](auto& m) { return m.getString(); },
                 "abc"},
        ByteCase{"EmptyString", [](auto& m) { m.addString(""); }, "0000", [](auto& m) { return m.getString(); }, ""},
        ByteCase{"StringWithZeroByte", [](auto& m) { m.addString(std::string("a\0b", 3)); }, "0300610062",
                 [](auto& m) { return toHex(m.getString()); }, "610062"},
        ByteCase{"Bytes", [](auto& m) { m.addBytes(std::string("x\0y", 3)); }, "780079", nullptr},
        ByteCase{"Padding", [](auto& m) { m.addPaddingBytes(3, 0x7F); }, "7f7f7f", nullptr},
        ByteCase{"NoPadding", [](auto& m) { m.addPaddingBytes(0, 1), m.addPaddingBytes(-3, 1); }, "", nullptr},
        ByteCase{"Position", [](auto& m) { m.addPosition(1000, 2000, 7); }, "e803d00707",
                 [](auto& m) {
                     // The values are read into locals first because the order in which the
                     // arguments of a call are evaluated is unspecified in C++.
                     const uint16_t x = m.getU16();
                     const uint16_t y = m.getU16();
                     return fmt::format("{} {} {}", x, y, m.getU8());
                 },
                 "1000 2000 7"},
        ByteCase{"PutInFront",
                 [](auto& m) {
                     // Each prepend goes before everything already written, so the last one
                     // prepended comes first. Each value is still little-endian, so 0x0201 shows
                     // as 01 02.
                     m.addU8(0xEE);
                     m.prependU16(0x0201);
                     m.prependU8(0x03);
                     m.prependU32(0x07060504);
                 },
                 "04050607 03 0102 ee", nullptr},
        ByteCase{"Double", [](auto& m) { m.addU8(2), m.addU32(2147483647u + 12345u); }, "02 38300080",
                 [](auto& m) { return number(m.getDouble()); }, "123.45"},
        ByteCase{"DoubleLowest", [](auto& m) { m.addU8(0), m.addU32(0); }, "00 00000000",
                 [](auto& m) { return number(m.getDouble()); }, "-2147483647"}),
    [](const auto& info) { return std::string(info.param.name); });

// Strings read into one string the reader keeps: each replaces the previous one whatever their
// lengths, and a string whose bytes are missing leaves it as it was.
TEST_F(Messages, StringsReadIntoAReusedString)
{
    const std::string longText(100, 'x');
    // The strings are "abc", then length 0x0064 = 100 with 100 'x', then an empty string, then
    // "z". The last string has length 5 but only the 2 bytes "ab" follow.
    const auto in = readable(fromHex("0300616263") + fromHex("6400") + longText + fromHex("0000 0100 7a 0500 6162"));
    std::string into = "earlier";
    for (const std::string& expected : {std::string("abc"), longText, std::string(), std::string("z")}) {
        in->getStringInto(into);
        EXPECT_EQ(into, expected);
    }
    // The fifth string lacks 3 of its bytes. The failed read must not touch the target, so it
    // still holds "z".
    EXPECT_EQ(errorOf([&] { in->getStringInto(into); }), "InputMessage eof reached");
    EXPECT_EQ(into, "z");
}

// Strings are copied in pieces chosen by their length; every length up to past the longest
// piece keeps each of its bytes in place, written and read back, into a string that is by
// turns shorter and longer than the next one.
TEST_F(Messages, StringsOfEveryLengthKeepTheirBytes)
{
    const auto text = [](size_t length) {
        // The bytes depend on both the length and the index, wrapping at 256, so a copy that is
        // shifted or taken from the wrong string shows up. For length 2 the bytes are 63 and 70.
        std::string t(length, '\0');
        for (size_t i = 0; i < length; ++i)
            t[i] = char(length * 31 + i * 7 + 1);
        return t;
    };
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= 70; ++length)
        lengths.push_back(length);
    // Counting 0 to 70 and back down to 0 makes each read go into a string that was just shorter,
    // and later longer, than the new one.
    for (size_t length = 70; length-- > 0;)
        lengths.push_back(length);

    OutputMessage out;
    std::string expected;
    for (size_t length : lengths) {
        out.addString(text(length));
        out.addBytes(text(length));
        // Because every length is at most 70, the 2-byte length is that byte followed by a zero.
        // The addBytes copy that comes next has no length.
        expected += std::string{char(length), '\0'} + text(length) + text(length);
    }
    ASSERT_EQ(toHex(out.getBuffer()), toHex(expected));

    const auto in = readable(expected);
    std::string into = "earlier";
    for (size_t length : lengths) {
        in->getStringInto(into);
        EXPECT_EQ(toHex(into), toHex(text(length))) << length;
        // The string must stay terminated after being reused at a shorter length.
        EXPECT_EQ(into.c_str()[length], '\0');
        // Steps over the addBytes copy that follows each string.
        in->skipBytes(uint16_t(length));
    }
    EXPECT_TRUE(in->eof());
    // Rewinds to the first byte to read everything again, this time with getString.
    in->setReadPos(in->getHeaderPos());
    for (size_t length : lengths) {
        EXPECT_EQ(toHex(in->getString()), toHex(text(length))) << length;
        in->skipBytes(uint16_t(length));
    }
    EXPECT_TRUE(in->eof());

    // A string that ends with the buffer's last byte, either way.
    OutputMessage last;
    // The write starts at 65511. The 2 length bytes and 23 string bytes fill up to 65535
    // inclusive, and the 16-bit write position then wraps to 0.
    last.setWritePos(uint16_t(65536 - 25));
    last.addString(text(23));
    EXPECT_EQ(last.getWritePos(), 0);
    // 65536 - 8 = 65528, so the message reaches the buffer's last byte and getBuffer includes the
    // whole string.
    last.setMessageSize(uint16_t(65536 - last.getHeaderPos()));
    const std::string_view tail = last.getBuffer().substr(last.getBuffer().size() - 25);
    EXPECT_EQ(toHex(tail), toHex(std::string{char(23), '\0'} + text(23)));
    InputMessage end;
    // The reader is placed at the same offset, so its 25 bytes also end on the last byte of the
    // buffer.
    end.setHeaderPos(uint16_t(65536 - 25));
    end.setReadPos(end.getHeaderPos());
    end.fillBuffer(reinterpret_cast<const uint8_t*>(tail.data()), 25);
    EXPECT_EQ(toHex(end.getString()), toHex(text(23)));
}

TEST_F(Messages, PeeksReadWithoutMoving)
{
    const auto in = readable(fromHex("1122334455667788"));
    // After this the read position is 9, and peeks start at 0x22.
    in->getU8();
    EXPECT_EQ(in->peekU8(), 0x22);
    EXPECT_EQ(in->peekU16(), 0x3322);
    EXPECT_EQ(in->peekU16(), 0x3322);
    EXPECT_EQ(in->peekU32(), 0x55443322u);
    EXPECT_EQ(in->getReadSize(), 1);
    // After one byte has been read, only 7 of the 8 remain.
    EXPECT_EQ(errorOf([&] { in->peekU64(); }), "InputMessage eof reached"); // 7 bytes left
    // Adding 65535 to read position 9 wraps in 16 bits to 8, which steps back one byte to the
    // message's start.
    in->skipBytes(65535);
    const uint64_t peeked = in->peekU64();
    EXPECT_EQ(peeked, 0x8877665544332211u);
    EXPECT_EQ(in->getU64(), peeked);
    EXPECT_TRUE(in->eof());
}

TEST_F(Messages, DoubleValues)
{
    // v above 2^31 - 1 is positive; the difference wraps as a 32-bit number.
    EXPECT_DOUBLE_EQ(readable(fromHex("00 ffffffff"))->getDouble(), -2147483648.0);
    // 0x80000000 is 2147483648. Subtracting 2147483647 gives 1, and dividing by 10^1 gives 0.1.
    EXPECT_DOUBLE_EQ(readable(fromHex("01 00000080"))->getDouble(), 0.1);
}

TEST_F(Messages, SetBufferLeavesTheReadPositionAfterTheBytes)
{
    InputMessage in;
    // The bytes are taken as the message with the read position after them, so nothing is left to
    // read.
    in.setBuffer(std::string("a\0b", 3));
    EXPECT_EQ(in.getBuffer(), std::string("a\0b", 3));
    EXPECT_EQ(in.getMessageSize(), 3);
    EXPECT_EQ(in.getUnreadSize(), 0);
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(errorOf([&] { in.getU8(); }), "InputMessage eof reached");

    OutputMessage out;
    out.addU32(1);
    // setBuffer replaces what the addU32 wrote and puts the write position after the 3 new bytes.
    out.setBuffer(std::string("a\0b", 3));
    EXPECT_EQ(out.getBuffer(), std::string("a\0b", 3));
    EXPECT_EQ(out.getWritePos(), 8 + 3);
}

TEST_F(Messages, ReadErrorsChangeNothing)
{
    struct Case
    {
        const char* name;
        const char* bytes;
        std::function<void(InputMessage&)> call;
    };
    // In each case the input is one or more bytes short of what the call needs. This includes the
    // 2-byte length of a string, and a decryptRsa of 3 bytes over a 2-byte message.
    const Case cases[] = {
        {"U8 of nothing", "", [](auto& m) { m.getU8(); }},
        {"U16 of one byte", "01", [](auto& m) { m.getU16(); }},
        {"U32 of three", "010203", [](auto& m) { m.getU32(); }},
        {"U64 of seven", "01020304050607", [](auto& m) { m.getU64(); }},
        {"I64 of seven", "01020304050607", [](auto& m) { m.getI64(); }},
        {"Peek8 of nothing", "", [](auto& m) { m.peekU8(); }},
        {"Peek16 of one", "01", [](auto& m) { m.peekU16(); }},
        {"Peek32 of three", "010203", [](auto& m) { m.peekU32(); }},
        {"Peek64 of seven", "01020304050607", [](auto& m) { m.peekU64(); }},
        {"String length of one", "05", [](auto& m) { m.getString(); }},
        {"Double of four", "02000000", [](auto& m) { m.getDouble(); }},
        {"decryptRsa past the end", "0001", [](auto& m) { m.decryptRsa(3); }},
    };
    for (const Case& c : cases) {
        const auto in = readable(fromHex(c.bytes));
        const std::string before = stateOf(*in);
        // The positions and bytes must be as they were before the failed call.
        EXPECT_EQ(errorOf([&] { c.call(*in); }), "InputMessage eof reached") << c.name;
        EXPECT_EQ(stateOf(*in), before) << c.name;
    }
}

TEST_F(Messages, StringKeepsItsLengthConsumedWhenTheBytesAreMissing)
{
    const auto in = readable(fromHex("0500 616263"));
    // The length 5 is readable but only 3 bytes follow. Unlike a missing length, this failure
    // leaves the 2 length bytes read.
    EXPECT_EQ(errorOf([&] { in->getString(); }), "InputMessage eof reached");
    EXPECT_EQ(in->getReadSize(), 2);
    EXPECT_EQ(in->getUnreadSize(), 3);
}

TEST_F(Messages, InputBufferLimits)
{
    InputMessage in;
    // The bytes must fit after the header room: 65528 do, 65529 do not (and the reset stays).
    in.setBuffer(std::string(65528, 'x'));
    EXPECT_EQ(in.getMessageSize(), 65528);
    // The room is 65536 - 8 = 65528 bytes. The failed call still reset the message, so its size
    // becomes 0.
    EXPECT_EQ(errorOf([&] { in.setBuffer(std::string(65529, 'x')); }), "InputMessage max buffer size reached");
    EXPECT_EQ(in.getMessageSize(), 0);

    // fillBuffer may go up to the buffer's end from the read position, not past it.
    in.reset();
    // This puts the read position at 65532, where 4 bytes reach the last one and 5 would pass it.
    in.skipBytes(65536 - 8 - 4);
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(errorOf([&] { in.fillBuffer(bytes, 5); }), "InputMessage max buffer size reached");
    EXPECT_EQ(in.getMessageSize(), 0);
    in.fillBuffer(bytes, 4);
    EXPECT_EQ(in.getMessageSize(), 4);
}

TEST_F(Messages, WriteErrorsChangeNothing)
{
    struct Case
    {
        const char* name;
        uint16_t writePos;
        std::function<void(OutputMessage&)> prepare; // succeeds, before the state is taken
        std::function<void(OutputMessage&)> call;    // fails
        const char* error;
    };
    const std::string full(65536, 'x');
    const auto nothing = [](OutputMessage&) {};
    // Each write position leaves less room than the call needs. For example, at 65530 only 6 bytes
    // remain, while the string needs 2 + 5. A string of 65536 bytes passes the length check but
    // cannot fit with its 2 length bytes. A string of 65537 fails the check itself. The encryption
    // case writes one byte first so that the message is not empty.
    const Case cases[] = {
        {"U16", 65535, nothing, [](auto& m) { m.addU16(1); }, "OutputMessage max buffer size reached"},
        {"U32 at 65534", 65534, nothing, [](auto& m) { m.addU32(1); }, "OutputMessage max buffer size reached"},
        {"U64", 65530, nothing, [](auto& m) { m.addU64(1); }, "OutputMessage max buffer size reached"},
        {"Bytes", 65530, nothing, [](auto& m) { m.addBytes("1234567"); }, "OutputMessage max buffer size reached"},
        {"Padding", 65530, nothing, [](auto& m) { m.addPaddingBytes(7, 0); }, "OutputMessage max buffer size reached"},
        {"String with its length", 65530, nothing, [](auto& m) { m.addString("12345"); },
         "OutputMessage max buffer size reached"},
        {"Position", 65532, nothing, [](auto& m) { m.addPosition(1, 2, 3); }, "OutputMessage max buffer size reached"},
        {"String of 65536", 8, nothing, [&](auto& m) { m.addString(full); }, "OutputMessage max buffer size reached"},
        {"String of 65537", 8, nothing, [&](auto& m) { m.addString(full + "x"); }, "string length > 65536"},
        {"Encrypt without a key", 8, [](auto& m) { m.addU8(0); }, [](auto& m) { m.encryptRsa(); },
         "rsa encryption failed"},
    };
    for (const Case& c : cases) {
        OutputMessage out;
        out.setWritePos(c.writePos);
        c.prepare(out);
        const std::string before = stateOf(out);
        EXPECT_EQ(errorOf([&] { c.call(out); }), c.error) << c.name;
        EXPECT_EQ(stateOf(out), before) << c.name;
    }
}

TEST_F(Messages, OutputSetBufferThatDoesNotFitLeavesTheMessageReset)
{
    OutputMessage out;
    out.addU32(7);
    // A failed setBuffer still resets the message: the size becomes 0, the write position returns
    // to the header room, and the earlier U32 is gone.
    EXPECT_EQ(errorOf([&] { out.setBuffer(std::string(65529, 'x')); }), "OutputMessage max buffer size reached");
    EXPECT_EQ(out.getMessageSize(), 0);
    EXPECT_EQ(out.getWritePos(), 8);
    // This is exactly the room after the 8 header bytes.
    out.setBuffer(std::string(65528, 'x'));
    EXPECT_EQ(out.getMessageSize(), 65528);
}

TEST_F(Messages, PositionsMovedOutsideNeverReachPastTheBuffer)
{
    // Script calls can put every position anywhere in 0..65535; reads and writes then either
    // fail or stay inside the 64 KiB (AddressSanitizer checks the latter).
    OutputMessage out;
    out.setWritePos(65535);
    out.addU8(0x5A);
    out.setMessageSize(65535);
    // The size of 65535 from position 8 would reach past the end, but getBuffer stops at the last
    // byte, returning 65528 bytes.
    EXPECT_EQ(out.getBuffer().size(), 65536u - 8);
    EXPECT_EQ(out.getBuffer().back(), 0x5A);
    // After the buffer's last byte the write position reads 0, but nothing more is taken: a
    // write there would land in the header room, outside the message.
    EXPECT_EQ(out.getWritePos(), 0);
    EXPECT_EQ(errorOf([&] { out.addU8(1); }), "OutputMessage max buffer size reached");
    EXPECT_EQ(out.getMessageSize(), 65535);
    // Moved before the header position, writes stay inside the buffer.
    out.setWritePos(0);
    // The size grows by the 4 bytes written, so 65535 + 4 wraps to 3. The bytes land at 0 to 3 in
    // the header room, so the 3 message bytes from position 8 are still zeros.
    out.addU32(0x01020304);
    EXPECT_EQ(out.getMessageSize(), 3); // 16 bits, wrapped
    EXPECT_EQ(toHex(out.getBuffer()), "000000");

    InputMessage in;
    in.setBuffer("abc");
    // "abc" leaves the read position at 11. 11 + 65535 wraps to 10, which is 2 past the header
    // position 8.
    in.skipBytes(65535); // wraps to just before the message
    EXPECT_EQ(in.getReadSize(), 2);
    in.skipBytes(65535);
    in.skipBytes(65535);
    EXPECT_EQ(in.getReadSize(), 0);
    EXPECT_EQ(in.getU8(), 'a');
    // The read position goes from 9 to 7. That is not past the end, so eof is false, but a read
    // there is refused because it is before the message.
    in.skipBytes(65534); // read position 1 below the message's start
    EXPECT_EQ(in.getReadSize(), -1);
    EXPECT_FALSE(in.eof());
    EXPECT_EQ(errorOf([&] { in.getU8(); }), "InputMessage eof reached");
    EXPECT_EQ(errorOf([&] { in.peekU8(); }), "InputMessage eof reached");
    // Position 30007 is past the message's end at 11, so eof is now true.
    in.skipBytes(30000);
    EXPECT_TRUE(in.eof());
    EXPECT_LT(in.getUnreadSize(), 0);
    EXPECT_EQ(errorOf([&] { in.getU8(); }), "InputMessage eof reached");
}

TEST_F(Messages, NoByteThatWasNeverWrittenIsExposed)
{
    // A message made over memory full of an earlier message's bytes.
    void* storage = ::operator new(sizeof(OutputMessage), std::align_val_t(alignof(OutputMessage)));
    // Filling the memory with 0xAA before construction shows that the buffer is zeroed and not
    // left with old bytes.
    std::memset(storage, 0xAA, sizeof(OutputMessage));
    auto* out = new (storage) OutputMessage;

    out->setMessageSize(100);
    EXPECT_EQ(out->getBuffer(), std::string(100, '\0'));

    // A write far ahead: the gap between reads as zeros.
    out->reset();
    out->addU8(1);
    out->setWritePos(300);
    out->addU8(2);
    out->setMessageSize(400);
    std::string expected(400, '\0');
    expected[0] = 1;
    // The write at position 300 lands 300 - 8 = 292 bytes into the message.
    expected[300 - 8] = 2;
    EXPECT_EQ(out->getBuffer(), expected);

    // Put in front of a message whose header room was never written.
    out->reset();
    out->addU8(3);
    out->prependU8(4);
    out->setMessageSize(4);
    // The prepend moves the header position to 7. The 4 bytes are then the prepended 04, the 03,
    // and two bytes that were never written.
    EXPECT_EQ(toHex(out->getBuffer()), "04030000");

    // A reset forgets what the earlier message wrote.
    out->reset();
    out->setMessageSize(50);
    EXPECT_EQ(out->getBuffer(), std::string(50, '\0'));

    // The object was built with placement new, so it is destroyed by hand and its memory freed
    // with the same alignment it was allocated with.
    out->~OutputMessage();
    ::operator delete(storage, std::align_val_t(alignof(OutputMessage)));
}

TEST_F(Messages, PutInFrontStopsAtTheBufferStart)
{
    OutputMessage out;
    out.prependU32(1);
    // Two U32 values use all 8 bytes of room, leaving the header position at 0.
    out.prependU32(2); // 8 bytes of header room used
    EXPECT_EQ(out.getHeaderPos(), 0);
    // The failed prepend leaves the header position and the size as they were.
    EXPECT_EQ(errorOf([&] { out.prependU8(3); }), "OutputMessage header room exhausted");
    EXPECT_EQ(out.getHeaderPos(), 0);
    EXPECT_EQ(out.getMessageSize(), 8);
}

} // namespace
