#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// The hashing used for matrices and draw states: FNV-1a over a value's little-endian bytes,
// folded into a seed with a boost-style combining step.
namespace ghash {

constexpr uint64_t FNV_OFFSET = 0xcbf29ce484222325ULL;
constexpr uint64_t FNV_PRIME = 0x100000001b3ULL;

inline uint64_t fnv1a(const uint8_t* bytes, size_t count)
{
    uint64_t h = FNV_OFFSET;
    for (size_t i = 0; i < count; ++i) {
        h ^= bytes[i];
        h *= FNV_PRIME;
    }
    return h;
}

template<typename T>
uint64_t fnv1aOf(T value)
{
    static_assert(std::endian::native == std::endian::little);
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    return fnv1a(bytes, sizeof(T));
}

// Zero and negative zero hash alike.
inline uint64_t ofFloat(float v) { return fnv1aOf(v == 0.f ? 0.f : v); }
inline uint64_t ofInt(uint32_t v) { return fnv1aOf(v); }
inline uint64_t ofInt(uint16_t v) { return fnv1aOf(v); }
inline uint64_t ofInt(uint64_t v) { return fnv1aOf(v); }

// `v` must already be a hash (or a value used as one, such as a packed colour).
inline void combine(uint64_t& seed, uint64_t v)
{
    seed ^= v + 0x9e3779b9ULL + (seed << 6) + (seed >> 2);
}

// First step of MurmurHash3's 64-bit finaliser; turns small ids into spread-out hashes.
inline uint64_t mixId(uint64_t id)
{
    const uint64_t c = id * 0xff51afd7ed558ccdULL;
    return c ^ (c >> 33);
}

} // namespace ghash
