#pragma once

#include <algorithm>

#include "core/stdext/random.h"

// A uniform float between the smaller and the larger bound, from the thread's generator:
// the top 24 bits of a 32-bit draw scaled over the range.
inline float randomRange(float a, float b)
{
    const float low = std::min(a, b);
    const float high = std::max(a, b);
    const auto draw = static_cast<uint32_t>(stdext::random_generator()()) >> 8;
    return static_cast<float>(draw) * (1.f / 16777216.f) * (high - low) + low;
}
