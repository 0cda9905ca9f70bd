#pragma once

// Unsigned integers kept in memory in a set byte order at any alignment, as files and peers
// store them: little-endian (the client's files and messages) or big-endian (PNG). Each compiles
// to a plain load or store, with a byte swap where the machine's order differs.
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>

namespace stdext {

template<std::unsigned_integral T> constexpr T byteswapped(T value)
{
    if constexpr (sizeof(T) == 1)
        return value;
    else if constexpr (sizeof(T) == 2)
        return __builtin_bswap16(value);
    else if constexpr (sizeof(T) == 4)
        return __builtin_bswap32(value);
    else
        return __builtin_bswap64(value);
}

// The integer at `at`, least significant byte first.
template<std::unsigned_integral T> T loadLE(const uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
        value = byteswapped(value);
    return value;
}

// The integer at `at`, most significant byte first.
template<std::unsigned_integral T> T loadBE(const uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    if constexpr (std::endian::native == std::endian::little)
        value = byteswapped(value);
    return value;
}

// Writes the value at `at`, least significant byte first.
template<std::unsigned_integral T> void storeLE(uint8_t* at, T value)
{
    if constexpr (std::endian::native == std::endian::big)
        value = byteswapped(value);
    std::memcpy(at, &value, sizeof(T));
}

// Writes the value at `at`, most significant byte first.
template<std::unsigned_integral T> void storeBE(uint8_t* at, T value)
{
    if constexpr (std::endian::native == std::endian::little)
        value = byteswapped(value);
    std::memcpy(at, &value, sizeof(T));
}

} // namespace stdext
