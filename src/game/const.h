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

// A numbered switch of the game protocol and the asset formats, 0 to 130. What each number
// changes is told where it is tested.
enum GameFeature : uint16_t
{
    LastGameFeature = 131 // the number of features
};

} // namespace Qln
