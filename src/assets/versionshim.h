#pragma once

#include <bitset>
#include <cstdint>

// Stand-in for the game session's versions and features until it exists; the asset readers
// read the client version and the feature bits through these two calls.
namespace versionshim {

inline uint16_t& clientVersion()
{
    static uint16_t version = 0;
    return version;
}

inline std::bitset<131>& features()
{
    static std::bitset<131> bits;
    return bits;
}

} // namespace versionshim
