#pragma once

#include <cmath>
#include <limits>

namespace stdext {

// v truncated toward zero and clamped to the range of Int; NaN gives 0. For coordinates
// computed from script-set scales, where a plain cast of an out-of-range value is undefined.
template<typename Int = int> constexpr Int truncated(double v)
{
    if (std::isnan(v))
        return 0;
    if (v <= static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    if (v >= static_cast<double>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

} // namespace stdext
