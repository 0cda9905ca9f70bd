#pragma once

#include <algorithm>

#include "game/position.h"

// Small rules the map view's files share.
namespace mapview {

// The deepest floor weather reaches.
constexpr int SURFACE_FLOOR = 7;

// Whether a square lies inside the map's coordinate range.
inline bool isOnMap(int x, int y) { return x >= 0 && y >= 0 && x < Position::INVALID_XY && y < Position::INVALID_XY; }

// The value moved toward the target by at most the step, never past it.
inline float approach(float value, float target, float step)
{
    return value < target ? std::min(value + step, target) : std::max(value - step, target);
}

} // namespace mapview
