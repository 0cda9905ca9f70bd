/*
 * Little-endian writers, an adler32 helper and a direct XTEA encryptor, from which each expected
 * frame is assembled by hand. Each FrameCase pairs a Flags setting with a body and a lambda that
 * returns the wire bytes for that body; the cases written as hex ignore the body. Below version
 * 1405 the length field counts bytes; from 1405 it counts 8-byte blocks that start with a padding
 * count byte. KEY is the XTEA key both sides are given.
 */
#pragma once

// The hand-made frames of every framing layout, shared by the client's framing tests and the
// loopback game server's own framing tests: one table of bytes on the wire that both sides
// must produce and read.
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "net/hexbytes.h"

namespace framecases {

constexpr std::array<uint32_t, 4> KEY = {0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u};

// Low byte first: le16(3) is the bytes 03 00, and le32 is two such halves, low half first.
inline std::string le16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
inline std::string le32(uint32_t v) { return le16(uint16_t(v)) + le16(uint16_t(v >> 16)); }

inline uint32_t adlerOf(const std::string& bytes)
{
    // Starts from 1, zlib's initial adler32 value, so it matches what a single call over the bytes
    // gives.
    return uint32_t(adler32(1, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// XTEA one block after the other, each through all its rounds.
inline std::string plainXtea(std::string bytes, const std::array<uint32_t, 4>& key)
{
    // Runs the 32 XTEA rounds on each 8-byte block, its two words in host byte order; trailing
    // bytes short of a block are left as they are.
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        uint32_t y, z;
        std::memcpy(&y, bytes.data() + at, 4);
        std::memcpy(&z, bytes.data() + at + 4, 4);
        uint32_t sum = 0;
        for (int round = 0; round < 32; ++round) {
            y += (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
            sum += 0x9E3779B9u;
            z += (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
        }
        std::memcpy(bytes.data() + at, &y, 4);
        std::memcpy(bytes.data() + at + 4, &z, 4);
    }
    return bytes;
}

struct Flags
{
    uint16_t version = 0;
    bool checksum = false;
    bool sequenced = false;
    bool xtea = false;
};

struct FrameCase
{
    const char* name;
    Flags flags;
    std::string body;
    std::function<std::string(const std::string&)> frame; // the bytes on the wire for the body
    // Only set where the read body differs from the sent one; in the unencrypted 1405 case it
    // keeps the count byte and its zeros, 1 + 3 + 4 = 8 bytes, one block.
    std::string received;                                 // what onRecv reads, when it is not the body
};

inline std::vector<FrameCase> frameCases()
{
    const std::string b123 = fromHex("010203");
    // In the sequenced cases below 1405 the length counts the 4 sequence bytes and the body, 4 + 3
    // = 7, and the first number sent is 0; with both checksum and sequence numbers on, the field
    // holds that 0 rather than the adler32.
    return {
        {"below 1405, checksum",
         {1404, true},
         b123,
         [](const std::string&) { return fromHex("0700 07000d00 010203"); }},
        {"from 1405, checksum",
         {1405, true},
         b123,
         [](const std::string&) { return fromHex("0100 0b004a00 04 010203 00000000"); },
         fromHex("04 010203 00000000")},
        {"below 1405, bare", {1404}, "abc", [](const std::string& body) { return le16(3) + body; }},
        {"below 1405, XTEA and checksum",
         {1404, true, false, true},
         b123,
         [](const std::string& body) {
             // Two length bytes, 3 body bytes and 3 zeros make one 8-byte block; the outer length
             // 12 counts the 4 checksum bytes and that block, and the checksum covers the
             // encrypted bytes.
             const std::string part = plainXtea(le16(3) + body + std::string(3, '\0'), KEY);
             return le16(12) + le32(adlerOf(part)) + part;
         }},
        {"from 1405, XTEA and checksum, padding count 0",
         {1405, true, false, true},
         "seven!!",
         [](const std::string& body) {
             // A count byte of 0 and the 7-byte body fill one block exactly, so the length field
             // is 1.
             const std::string part = plainXtea(std::string(1, '\0') + body, KEY);
             return le16(1) + le32(adlerOf(part)) + part;
         }},
        {"from 1405, XTEA and checksum, padding count 7",
         {1405, true, false, true},
         "eight!!!",
         [](const std::string& body) {
             // With 8 body bytes the count is 7: 1 + 8 + 7 = 16 bytes, two blocks.
             const std::string part = plainXtea("\x07" + body + std::string(7, '\0'), KEY);
             return le16(2) + le32(adlerOf(part)) + part;
         }},
        {"below 1405, sequenced",
         {1404, false, true},
         "xyz",
         [](const std::string& body) { return le16(7) + le32(0) + body; }},
        {"from 1405, sequenced and XTEA",
         {1405, false, true, true},
         "a body of 13 ",
         [](const std::string& body) {
             // 1 + 13 + 2 = 16 bytes, two blocks; the sequence field sits where a checksum would
             // and is not counted in the block count.
             const std::string part = plainXtea("\x02" + body + std::string(2, '\0'), KEY);
             return le16(2) + le32(0) + part;
         }},
        {"below 1405, checksum and sequence numbers: the number wins",
         {1404, true, true},
         "q",
         [](const std::string& body) { return le16(5) + le32(0) + body; }},
    };
}

} // namespace framecases
