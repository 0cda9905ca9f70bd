#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace net {

// The first and the last n bytes of a run of count (n <= count <= 2n); the two may overlap.
template<size_t N> inline void copyEnds(uint8_t* to, const uint8_t* from, size_t count)
{
    uint8_t head[N];
    uint8_t tail[N];
    std::memcpy(head, from, N);
    std::memcpy(tail, from + count - N, N);
    std::memcpy(to, head, N);
    std::memcpy(to + count - N, tail, N);
}

// Copies count bytes between places that do not overlap. The strings of a message are mostly
// names and short texts: a run of up to 32 bytes takes two fixed-size moves inline, which costs
// less than the call and the size dispatch of memcpy; longer runs go to memcpy.
inline void copyBytes(uint8_t* to, const uint8_t* from, size_t count)
{
    if (count > 32)
        std::memcpy(to, from, count);
    else if (count >= 16)
        copyEnds<16>(to, from, count);
    else if (count >= 8)
        copyEnds<8>(to, from, count);
    else if (count >= 4)
        copyEnds<4>(to, from, count);
    else if (count > 0) {
        // 1 to 3 bytes: the first, the middle and the last cover them.
        to[0] = from[0];
        to[count / 2] = from[count / 2];
        to[count - 1] = from[count - 1];
    }
}

} // namespace net
