/*
 * Checks the little-endian and big-endian load and store helpers against one fixed 8-byte pattern.
 * The pattern is copied to each offset from 0 to 7 of a zeroed 16-byte buffer. Stores are then
 * checked by rebuilding the same buffer byte for byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/stdext/bytes.h"

namespace {

// The same bytes read in both orders at every offset of a buffer, so that loads off the natural
// alignment are covered, and written back to the same bytes.
TEST(Bytes, ReadAndWriteInEitherOrderAtAnyOffset)
{
    const std::array<uint8_t, 8> bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    struct Case
    {
        uint64_t le64, be64;
        uint32_t le32, be32;
        uint16_t le16, be16;
    };
    // Little-endian takes the first byte as the lowest, so 01 23 … ef reads as 0xefcdab8967452301.
    // The narrower reads use only the leading 4 or 2 bytes.
    const Case expected{0xefcdab8967452301, 0x0123456789abcdef, 0x67452301, 0x01234567, 0x2301, 0x0123};
    for (size_t offset = 0; offset < 8; ++offset) {
        std::array<uint8_t, 16> buffer{};
        std::copy(bytes.begin(), bytes.end(), buffer.begin() + std::ptrdiff_t(offset));
        const uint8_t* at = buffer.data() + offset;
        EXPECT_EQ(stdext::loadLE<uint64_t>(at), expected.le64) << offset;
        EXPECT_EQ(stdext::loadBE<uint64_t>(at), expected.be64) << offset;
        EXPECT_EQ(stdext::loadLE<uint32_t>(at), expected.le32) << offset;
        EXPECT_EQ(stdext::loadBE<uint32_t>(at), expected.be32) << offset;
        EXPECT_EQ(stdext::loadLE<uint16_t>(at), expected.le16) << offset;
        EXPECT_EQ(stdext::loadBE<uint16_t>(at), expected.be16) << offset;
        // A single byte has no order, so it is simply the first byte, 0x01.
        EXPECT_EQ(stdext::loadLE<uint8_t>(at), 0x01) << offset;

        std::array<uint8_t, 16> written{};
        stdext::storeLE(written.data() + offset, expected.le64);
        EXPECT_EQ(written, buffer) << offset;
        written = {};
        // This rebuilds the eight bytes in three pieces. The first four are stored big-endian.
        // Storing 0xab89 little-endian gives 89 ab, and storing 0xcdef big-endian gives cd ef.
        stdext::storeBE(written.data() + offset, expected.be32);
        stdext::storeLE(written.data() + offset + 4, uint16_t{0xab89});
        stdext::storeBE(written.data() + offset + 6, uint16_t{0xcdef});
        EXPECT_EQ(written, buffer) << offset;
    }
}

} // namespace
