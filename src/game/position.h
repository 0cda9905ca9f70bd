#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "game/const.h"

// A map square: x grows to the east, y to the south, z is the floor.
class Position
{
public:
    static constexpr int32_t INVALID_XY = 65535;
    static constexpr uint8_t INVALID_Z = 255;

    constexpr Position() = default;
    constexpr Position(int32_t x, int32_t y, uint8_t z) : x(x), y(y), z(z) { }

    constexpr bool isValid() const { return *this != Position(); }

    // Whether `other` lies within xRange/yRange squares of this position. A position on
    // another floor is only considered when ignoreZ is set; it is then projected onto this
    // floor diagonally, one square per floor of difference.
    bool isInRange(const Position& other, uint16_t xRange, uint16_t yRange, bool ignoreZ = false) const;

    // "x,y,z" in decimal.
    std::string toString() const;

    constexpr bool operator==(const Position&) const = default;

    int32_t x = INVALID_XY;
    int32_t y = INVALID_XY;
    uint8_t z = INVALID_Z;
};

// Angle of `to` seen from `from` in radians, counter-clockwise from east with north at pi/2,
// in [0, 2pi); -1 when both have the same x and y. Floors are ignored.
double getAngleFromPos(const Position& from, const Position& to);
// The compass direction of `to` seen from `from` in 45-degree sectors centred on the eight
// directions; InvalidDirection when both have the same x and y. Floors are ignored.
Qln::Direction getDirectionFromPos(const Position& from, const Position& to);
// The neighbouring square one step in the direction (floors unchanged); the same square for
// InvalidDirection or anything else.
Position translatedToDirection(Position pos, uint8_t direction);

// Formats as toString(), accepting the width, fill and alignment options of a string.
template<> struct fmt::formatter<Position> : fmt::formatter<std::string_view>
{
    template<typename FormatContext> auto format(const Position& pos, FormatContext& ctx) const
    {
        const std::string text = pos.toString();
        return fmt::formatter<std::string_view>::format(std::string_view(text), ctx);
    }
};
