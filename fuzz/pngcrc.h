#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

// Mutations almost never keep chunk CRCs right; repairing them lets the fuzzer reach the
// chunk contents, the inflater, the filters and the frame composition.
inline void repairPngCrcs(std::vector<uint8_t>& b)
{
    size_t pos = 8;
    while (pos + 12 <= b.size()) {
        const uint32_t length =
            uint32_t(b[pos]) << 24 | uint32_t(b[pos + 1]) << 16 | uint32_t(b[pos + 2]) << 8 | b[pos + 3];
        if (length > b.size() - pos - 12)
            break;
        const uint32_t crc = uint32_t(crc32(0, b.data() + pos + 4, length + 4));
        uint8_t* out = b.data() + pos + 8 + length;
        out[0] = uint8_t(crc >> 24);
        out[1] = uint8_t(crc >> 16);
        out[2] = uint8_t(crc >> 8);
        out[3] = uint8_t(crc);
        pos += size_t(length) + 12;
    }
}
