#pragma once

#include <cstdint>

// Enumerations of the game client, shared with scripts by number.
namespace Qln {

// Compass directions; y grows to the south.
enum Direction : uint8_t
{
    North = 0,
    East,
    South,
    West,
    NorthEast,
    SouthEast,
    SouthWest,
    NorthWest,
    InvalidDirection
};

} // namespace Qln
