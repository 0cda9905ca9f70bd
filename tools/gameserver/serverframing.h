#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The loopback game server's own framing: checksum, XTEA and both frame layouts, written
// apart from the client's so that a mistake in one cannot hide in the other.
//
// Below client version 1405 a frame is
//   u16 size | [u32 checksum or sequence number] | [u16 inner length | body | zero padding]
// with the bracketed XTEA part encrypted; from 1405
//   u16 block count | u32 checksum or sequence number | u8 padding count | body | padding
// with everything after the four-byte field encrypted when XTEA is on.
namespace gameserver {

using XteaKey = std::array<uint32_t, 4>;

uint32_t adler32(const std::string& bytes);
// Whole 8-byte blocks, each two little-endian words; a tail shorter than a block stays.
void xteaEncrypt(std::string& bytes, const XteaKey& key);
void xteaDecrypt(std::string& bytes, const XteaKey& key);

struct FrameFlags
{
    bool blocks = false; // the layout from 1405
    bool checksum = false;
    bool sequenced = false; // the number replaces the checksum
    bool xtea = false;
    XteaKey key{};
};

// The bytes on the wire for one body.
std::string encodeFrame(const std::string& body, const FrameFlags& flags, uint32_t sequence);

// How many bytes follow a frame's size field.
size_t frameRemainder(uint16_t sizeField, bool blocks);

// The body of a frame from the bytes after its size field; empty with `error` set when the
// checksum, the decryption or a length does not hold.
std::optional<std::string> decodeFrame(std::string rest, const FrameFlags& flags, std::string& error);

} // namespace gameserver
