#pragma once

#include <cmath>
#include <cstdint>

// A script's factor (1.0 = 100 %) as the 8-bit percentage that speeds and opacities are kept
// in: trunc(value x 100), negative values as 0 and values past 255 as 255 rather than wrapped.
inline uint8_t percentByte(float value)
{
    const float scaled = std::trunc(value * 100.f);
    if (!(scaled > 0.f))
        return 0;
    return scaled >= 255.f ? 255 : static_cast<uint8_t>(scaled);
}
