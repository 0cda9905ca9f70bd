/*
 * Provides map position helpers: range tests that can fold another floor onto this one, text
 * formatting, the compass angle and direction between two squares, and a one-step move in a
 * direction. getDirectionFromPos builds on getAngleFromPos and converts its radians to degrees
 * with the single-precision pi.
 */
#include "game/position.h"

#include <cmath>
#include <cstdlib>

#include "game/gameconfig.h"

namespace {

// The single-precision values of 2pi and pi; results near the sector bounds depend on them.
constexpr double TWO_PI_F = 6.2831854820251465;
const double PI_F = static_cast<double>(std::acos(-1.0f));

} // namespace

bool Position::isInRange(const Position& other, uint16_t xRange, uint16_t yRange, bool ignoreZ) const
{
    int64_t otherX = other.x;
    int64_t otherY = other.y;
    if (other.z != z) {
        if (!ignoreZ)
            return false;
        // For a square one floor higher (other.z 6, z 7), floors is -1, so other x 100, y 200 is
        // compared as 99, 199.
        const int64_t floors = int64_t(other.z) - int64_t(z);
        otherX += floors;
        otherY += floors;
        // A projection outside 0..65535 never counts as in range. No other-floor test succeeds
        // when this floor is beyond the map's highest.
        if (otherX < 0 || otherX > 65535 || otherY < 0 || otherY > 65535 || z > g_gameConfig.getMapMaxZ())
            return false;
    }
    // In 64 bits: the distance between two 32-bit coordinates does not fit 32 bits.
    return std::llabs(int64_t(x) - otherX) <= xRange && std::llabs(int64_t(y) - otherY) <= yRange;
}

std::string Position::toString() const { return fmt::format("{},{},{}", x, y, z); }

double getAngleFromPos(const Position& from, const Position& to)
{
    const double dx = double(to.x) - double(from.x);
    const double dy = double(from.y) - double(to.y); // a smaller y is further north
    // For the same square the result is -1, which getDirectionFromPos turns into InvalidDirection
    // because no sector includes negative degrees.
    if (dx == 0 && dy == 0)
        return -1;
    // atan2 gives (-pi, pi], and negative angles are moved into [0, 2pi). Due south (dx 0, dy -1)
    // therefore comes out near 4.71 rather than -1.57.
    double angle = std::atan2(dy, dx);
    if (angle < 0)
        angle += TWO_PI_F;
    return angle;
}

Qln::Direction getDirectionFromPos(const Position& from, const Position& to)
{
    const double degrees = getAngleFromPos(from, to) * 180.0 / PI_F;
    // From (100,100) to (101,99): dx is 1 and dy is 1, giving 45 degrees and NorthEast. East spans
    // the wrap-around at 0 degrees, so it is tested as two intervals.
    if ((degrees >= 337.5 && degrees < 360) || (degrees >= 0 && degrees < 22.5))
        return Qln::East;
    if (degrees >= 22.5 && degrees < 67.5)
        return Qln::NorthEast;
    if (degrees >= 67.5 && degrees < 112.5)
        return Qln::North;
    if (degrees >= 112.5 && degrees < 157.5)
        return Qln::NorthWest;
    if (degrees >= 157.5 && degrees < 202.5)
        return Qln::West;
    if (degrees >= 202.5 && degrees < 247.5)
        return Qln::SouthWest;
    if (degrees >= 247.5 && degrees < 292.5)
        return Qln::South;
    if (degrees >= 292.5 && degrees < 337.5)
        return Qln::SouthEast;
    return Qln::InvalidDirection;
}

Position translatedToDirection(Position pos, uint8_t direction)
{
    switch (direction) {
    case Qln::North: --pos.y; break;
    case Qln::East: ++pos.x; break;
    case Qln::South: ++pos.y; break;
    case Qln::West: --pos.x; break;
    case Qln::NorthEast:
        ++pos.x;
        --pos.y;
        break;
    case Qln::SouthEast:
        ++pos.x;
        ++pos.y;
        break;
    case Qln::SouthWest:
        --pos.x;
        ++pos.y;
        break;
    case Qln::NorthWest:
        --pos.x;
        --pos.y;
        break;
    default: break;
    }
    return pos;
}
