#pragma once

#include <cstdint>

// The tiles known beyond a central position in each direction: x from centre − left to
// centre + right, y from centre − top to centre + bottom.
struct AwareRange
{
    uint8_t left = 0;
    uint8_t top = 0;
    uint8_t right = 0;
    uint8_t bottom = 0;

    int horizontal() const { return left + right + 1; }
    int vertical() const { return top + bottom + 1; }

    bool operator==(const AwareRange&) const = default;
};
