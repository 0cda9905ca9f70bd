#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The cipher of the game's encrypted data files. A file that starts with the 32-byte header
// ("OSV2", version byte 1, the initial counter block at offset 16) holds its body in AES-256
// counter mode with a 128-bit big-endian counter; a data file without the header is read through
// a one-byte mask. Any number of threads may decrypt at once.
namespace datacipher {

constexpr size_t HeaderSize = 32;
constexpr size_t CounterOffset = 16;
using Key = std::array<uint8_t, 32>;
using Counter = std::array<uint8_t, 16>;

// True when the bytes start with a complete header of an encrypted file.
bool hasHeader(const uint8_t* data, size_t size);

// Replaces the key and the mask. Data read afterwards uses them; normally called once by the
// configuration before the first data file is opened.
void setKey(const Key& key, uint8_t mask);

// Takes the key from hex text (64 digits) and the mask from hex text (2 digits); an empty text
// keeps that part as it is. The configuration calls it with the keys "key" and "mask" of
// config.ini's section "data". Returns false and changes nothing when a text is malformed.
bool setKeyFromHex(std::string_view keyHex, std::string_view maskHex);

// Without setKey before the first use, the key comes from the environment variables
// QUILLON_DATA_KEY and QUILLON_DATA_MASK (hex) when they are set, else from the built-in default.
inline constexpr const char* KeyEnvironmentVariable = "QUILLON_DATA_KEY";
inline constexpr const char* MaskEnvironmentVariable = "QUILLON_DATA_MASK";

// Takes the key and the mask from the environment variables above; false (and nothing changed)
// when the key variable is unset or either variable is malformed. Tests use it to install
// their own key.
bool loadFromEnvironment();

// XORs the key stream into data, which starts at bodyOffset bytes into the body whose
// initial counter block is counter. Encryption and decryption are the same operation.
void applyKeyStream(const Counter& counter, uint64_t bodyOffset, uint8_t* data, size_t size);
// The same from `in` to `out` (which may be the same bytes): out = in ^ key stream.
void applyKeyStream(const Counter& counter, uint64_t bodyOffset, const uint8_t* in, uint8_t* out, size_t size);

// XORs the mask into every byte.
void applyMask(uint8_t* data, size_t size);

// The initial counter block of a file that has the header.
Counter counterOf(const uint8_t* header);

} // namespace datacipher
