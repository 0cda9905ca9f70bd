#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// XTEA with 32 rounds over 8-byte blocks, each read as two little-endian words (y, z), in place.
// The size must be a multiple of 8; bytes past the last whole block are left alone.
namespace xtea {

using Key = std::array<uint32_t, 4>;

constexpr uint32_t DELTA = 0x9E3779B9;
constexpr int ROUNDS = 32;

void encrypt(uint8_t* data, size_t size, const Key& key);
void decrypt(uint8_t* data, size_t size, const Key& key);

} // namespace xtea
