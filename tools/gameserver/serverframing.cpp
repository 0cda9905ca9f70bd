/*
 * Frames message bodies for the loopback server on its own, apart from the client's framing: an
 * Adler-32 checksum, XTEA over 8-byte blocks, and both wire layouts. encodeFrame pads the body,
 * encrypts it, puts the checksum or sequence field in front and then the size field, while
 * decodeFrame takes the bytes that follow a size field and undoes those steps in reverse.
 * frameRemainder tells the reader how many bytes to wait for after the size field. Both directions
 * take their layout from a FrameFlags value and keep no state of their own.
 */
#include "gameserver/serverframing.h"

#include <cstring>

namespace gameserver {

namespace {

// The XTEA round constant; decryption starts its sum at DELTA * ROUNDS, taken mod 2^32.
constexpr uint32_t DELTA = 0x9E3779B9u;
constexpr int ROUNDS = 32;

void putU16(std::string& out, uint16_t value)
{
    out += char(value & 0xFF);
    out += char(value >> 8);
}

std::string u32Bytes(uint32_t value)
{
    std::string out;
    putU16(out, uint16_t(value & 0xFFFF));
    putU16(out, uint16_t(value >> 16));
    return out;
}

// Little-endian: the loop starts at the highest byte, so bytes[at + 3] ends up as the top eight
// bits.
uint32_t readU32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | uint8_t(bytes[at + size_t(i)]);
    return value;
}

uint16_t readU16(const std::string& bytes, size_t at)
{
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

void writeU32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

} // namespace

// Adler-32 as zlib defines it: the low half sums the bytes plus 1 and the high half sums those
// running sums, both mod 65521; an empty string gives 1.
uint32_t adler32(const std::string& bytes)
{
    constexpr uint32_t MOD = 65521;
    uint32_t a = 1;
    uint32_t b = 0;
    for (const char c : bytes) {
        a = (a + uint8_t(c)) % MOD;
        b = (b + a) % MOD;
    }
    return (b << 16) | a;
}

void xteaEncrypt(std::string& bytes, const XteaKey& key)
{
    // A tail shorter than 8 bytes is left as it is; encodeFrame pads so that no tail remains.
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        uint32_t y = readU32(bytes, at);
        uint32_t z = readU32(bytes, at + 4);
        uint32_t sum = 0;
        for (int round = 0; round < ROUNDS; ++round) {
            y += (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
            sum += DELTA;
            z += (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
        }
        writeU32(bytes, at, y);
        writeU32(bytes, at + 4, z);
    }
}

void xteaDecrypt(std::string& bytes, const XteaKey& key)
{
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        uint32_t y = readU32(bytes, at);
        uint32_t z = readU32(bytes, at + 4);
        // The sum has wrapped mod 2^32 after 32 additions of DELTA, so this is where encryption
        // left it.
        uint32_t sum = DELTA * uint32_t(ROUNDS);
        for (int round = 0; round < ROUNDS; ++round) {
            z -= (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
            sum -= DELTA;
            y -= (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
        }
        writeU32(bytes, at, y);
        writeU32(bytes, at + 4, z);
    }
}

std::string encodeFrame(const std::string& body, const FrameFlags& flags, uint32_t sequence)
{
    std::string part;
    // Block layout: a padding count byte, then the body, then zeros so the part fills whole
    // blocks. For a 5-byte body the padding is 2, giving 8 bytes; for 7 it is 0, giving 8; for 8
    // it is 7, giving 16.
    if (flags.blocks) {
        const size_t padding = 7 - body.size() % 8;
        part = char(padding) + body + std::string(padding, '\0');
    } else if (flags.xtea) {
        putU16(part, uint16_t(body.size()));
        part += body;
        part.append((8 - part.size() % 8) % 8, '\0');
    } else {
        part = body;
    }
    if (flags.xtea)
        xteaEncrypt(part, flags.key);

    // The sequence number takes the checksum's place when both flags are on, and it is computed
    // over the part after encryption.
    std::string field;
    if (flags.sequenced)
        field = u32Bytes(sequence);
    else if (flags.checksum)
        field = u32Bytes(adler32(part));

    std::string frame;
    // The block layout counts 8-byte blocks and leaves out the 4-byte field; the older layout
    // counts every byte after the size field.
    if (flags.blocks)
        putU16(frame, uint16_t(part.size() / 8));
    else
        putU16(frame, uint16_t(field.size() + part.size()));
    return frame + field + part;
}

// The inverse of the size field: a block count of 2 means 2 * 8 + 4 = 20 bytes follow it.
size_t frameRemainder(uint16_t sizeField, bool blocks) { return blocks ? size_t(sizeField) * 8 + 4 : sizeField; }

std::optional<std::string> decodeFrame(std::string rest, const FrameFlags& flags, std::string& error)
{
    // The block layout always carries the 4-byte field, even when neither checksum nor sequence
    // numbers are on.
    const bool field = flags.blocks || flags.sequenced || flags.checksum;
    if (field && rest.size() < 4) {
        error = "frame shorter than its checksum field";
        return std::nullopt;
    }
    std::string part = field ? rest.substr(4) : rest;
    // With sequence numbers the field is skipped and not compared to anything.
    if (!flags.sequenced && flags.checksum && readU32(rest, 0) != adler32(part)) {
        error = "checksum mismatch";
        return std::nullopt;
    }
    if (flags.xtea) {
        if (part.empty() || part.size() % 8 != 0) {
            error = "encrypted part not a whole number of blocks";
            return std::nullopt;
        }
        xteaDecrypt(part, flags.key);
    }
    if (flags.blocks) {
        // The padding count plus its own byte must fit inside the part; the body is whatever lies
        // between them.
        if (part.empty() || size_t(uint8_t(part[0])) + 1 > part.size()) {
            error = "padding count past the frame";
            return std::nullopt;
        }
        return part.substr(1, part.size() - 1 - uint8_t(part[0]));
    }
    if (flags.xtea) {
        // The length is read only once the part holds two bytes; the same check is then made again
        // before it is used.
        const uint16_t length = part.size() < 2 ? 0 : readU16(part, 0);
        if (part.size() < 2 || size_t(length) + 2 > part.size()) {
            error = "inner length past the frame";
            return std::nullopt;
        }
        return part.substr(2, length);
    }
    return part;
}

} // namespace gameserver
