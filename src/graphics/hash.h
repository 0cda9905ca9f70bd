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

template<typename T> uint64_t fnv1aOf(T value)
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
inline void combine(uint64_t& seed, uint64_t v) { seed ^= v + 0x9e3779b9ULL + (seed << 6) + (seed >> 2); }

// The value of a point as hashes take it directly: the 32-bit products x × 76963 and
// y × 76963, sign-extended; the first XOR 0x1e8537, times 54059, then XOR the second.
inline uint64_t ofPoint(int32_t x, int32_t y)
{
    const auto px = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(x) * 76963u));
    const auto py = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(y) * 76963u));
    return ((static_cast<uint64_t>(px) ^ 0x1e8537u) * 54059u) ^ static_cast<uint64_t>(py);
}

// A cheaper point value for small coordinates: (x + 105) × 15 + y in 32 bits, sign-extended.
inline uint64_t ofSmallPoint(int32_t x, int32_t y)
{
    const auto v = static_cast<int32_t>((static_cast<uint32_t>(x) + 105u) * 15u + static_cast<uint32_t>(y));
    return static_cast<uint64_t>(static_cast<int64_t>(v));
}

// First step of MurmurHash3's 64-bit finaliser; turns small ids into spread-out hashes.
inline uint64_t mixId(uint64_t id)
{
    const uint64_t c = id * 0xff51afd7ed558ccdULL;
    return c ^ (c >> 33);
}

} // namespace ghash
