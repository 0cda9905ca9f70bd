/*
 * Tests the map coordinate type `Position` through its public functions. It covers the default
 * invalid value, equality, the rectangular range check with its optional projection from another
 * floor, and the angle and compass direction from one position to another. It also covers the text
 * from `toString` and from the fmt formatter. Every table-driven test traces each row, so a
 * failure names the positions involved.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "game/gameconfig.h"
#include "game/position.h"

// Lets gtest print a Position in failure messages by its `toString` text instead of raw bytes.
void PrintTo(const Position& p, std::ostream* os) { *os << "Position(" << p.toString() << ")"; }

namespace {

// Expected angles are built from this and compared within 1e-6, so its precision exceeds what the
// checks need.
constexpr double PI = 3.14159265358979323846;

} // namespace

TEST(Position, DefaultIsTheInvalidPosition)
{
    // Position(65535,65535,7) is valid, so the default's invalidity comes from its z of 255 alone.
    EXPECT_EQ(Position(), Position(65535, 65535, 255));
    EXPECT_FALSE(Position().isValid());
    EXPECT_TRUE(Position(65535, 65535, 7).isValid());
    EXPECT_TRUE(Position(0, 0, 0).isValid());
}

TEST(Position, EqualOnlyWhenAllThreeCoordinatesMatch)
{
    const Position p(100, 200, 7);
    EXPECT_EQ(p, Position(100, 200, 7));
    EXPECT_NE(p, Position(101, 200, 7));
    EXPECT_NE(p, Position(100, 201, 7));
    EXPECT_NE(p, Position(100, 200, 8));
}

TEST(Position, IsInRange)
{
    // MAX - MIN is 2^32 - 1, which does not fit int32_t, so these rows catch a difference computed
    // in 32 bits wrapping into range.
    constexpr int32_t MIN = std::numeric_limits<int32_t>::min();
    constexpr int32_t MAX = std::numeric_limits<int32_t>::max();
    struct Case
    {
        Position from, other;
        uint16_t xRange, yRange;
        bool ignoreZ, expected;
    };
    // Ranges are inclusive per axis: 101 is within 1 of 100, 102 is not. When floors differ and
    // are allowed, the other position is moved by (other.z - from.z) on both x and y; for example,
    // z 0 against z 7 shifts by -7, giving 93.
    const Case cases[] = {
        {{100, 100, 7}, {101, 101, 7}, 1, 1, false, true},
        {{100, 100, 7}, {99, 99, 7}, 1, 1, false, true},
        {{100, 100, 7}, {102, 100, 7}, 1, 1, false, false},
        {{100, 100, 7}, {100, 98, 7}, 1, 1, false, false},
        {{100, 100, 7}, {108, 94, 7}, 8, 6, false, true}, // ranges are per axis
        {{100, 100, 7}, {100, 107, 7}, 8, 6, false, false},
        {{100, 100, 7}, {100, 100, 7}, 0, 0, false, true},
        // Another floor: refused unless allowed, then projected diagonally onto this one.
        {{100, 100, 7}, {100, 100, 8}, 1, 1, false, false},
        {{100, 100, 7}, {100, 100, 8}, 1, 1, true, true},  // compared as 101,101,7
        {{100, 100, 7}, {100, 100, 9}, 1, 1, true, false}, // 102,102,7
        {{100, 100, 7}, {101, 101, 6}, 0, 0, true, true},  // 100,100,7
        {{100, 100, 7}, {100, 100, 0}, 6, 6, true, false}, // 93,93,7
        {{100, 100, 7}, {100, 100, 0}, 7, 7, true, true},
        // The projection must stay on the map.
        {{0, 0, 8}, {0, 0, 7}, 1, 1, true, false},                 // -1,-1
        {{65535, 65535, 7}, {65535, 65535, 8}, 1, 1, true, false}, // 65536,65536
        {{65534, 65534, 7}, {65534, 65534, 8}, 1, 1, true, true},  // 65535,65535
        // A floor above the highest one is never compared across floors.
        {{100, 100, 16}, {99, 99, 15}, 1, 1, true, false},
        {{100, 100, 15}, {101, 101, 16}, 1, 1, true, false}, // projected 102,102
        {{100, 100, 16}, {100, 100, 16}, 1, 1, true, true},  // same floor: no projection
        // Far-apart coordinates whose difference does not fit 32 bits.
        {{MIN, 0, 7}, {MAX, 0, 7}, 65535, 65535, false, false},
        {{MAX, MAX, 7}, {MIN, MIN, 7}, 65535, 65535, false, false},
    };
    // The rows about floors above the highest one assume it is 15, so the loop does not run under
    // another configuration.
    ASSERT_EQ(g_gameConfig.getMapMaxZ(), 15);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.toString() + " -> " + c.other.toString() + " ranges " + std::to_string(c.xRange) + "," +
                     std::to_string(c.yRange) + (c.ignoreZ ? " any floor" : " same floor"));
        EXPECT_EQ(c.from.isInRange(c.other, c.xRange, c.yRange, c.ignoreZ), c.expected);
    }
}

TEST(Position, AngleFromPos)
{
    // Angles run counterclockwise from east with y growing downward, so y-1 (north) is PI/2 and
    // results lie in [0, 2PI).
    const Position from(100, 100, 7);
    struct Case
    {
        Position to;
        double expected;
    };
    const Case cases[] = {
        {{101, 100, 7}, 0},  {{101, 99, 7}, PI / 4},      {{100, 99, 7}, PI / 2},
        {{99, 100, 7}, PI},  {{100, 101, 7}, 3 * PI / 2}, {{101, 101, 7}, 2 * PI - PI / 4},
        {{100, 100, 3}, -1},                     // same x and y on another floor
        {{100, 100, 7}, -1}, {{110, 100, 0}, 0}, // floors do not matter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to.toString());
        EXPECT_NEAR(getAngleFromPos(from, c.to), c.expected, 1e-6);
    }

    // Just below east: the full turn is added, so the result is just below 2pi, never negative.
    const double nearlyFull = getAngleFromPos(from, Position(1000100, 101, 7));
    // dx 1000000 and dy 1 give an angle about 1e-6 below 2PI, which these bounds bracket.
    EXPECT_GT(nearlyFull, 6.28);
    EXPECT_LT(nearlyFull, 6.2831854820251465);
}

TEST(Position, DirectionFromPos)
{
    const Position from(100, 100, 7);
    struct Case
    {
        int dx, dy;
        Qln::Direction expected;
    };
    // Each direction owns a 45 degree sector centred on it, so edges lie at 22.5 and 67.5 degrees:
    // 2,-1 at 26.6 is NorthEast, 5,-2 at 21.8 is East, and 1,-3 at 71.6 is North.
    const Case cases[] = {
        // The eight neighbours.
        {0, -1, Qln::North},
        {1, 0, Qln::East},
        {0, 1, Qln::South},
        {-1, 0, Qln::West},
        {1, -1, Qln::NorthEast},
        {1, 1, Qln::SouthEast},
        {-1, 1, Qln::SouthWest},
        {-1, -1, Qln::NorthWest},
        {0, 0, Qln::InvalidDirection},
        // Sector edges: 2,-1 is about 26.6 degrees, 5,-2 about 21.8, 1,-2 about 63.4.
        {2, -1, Qln::NorthEast},
        {5, -2, Qln::East},
        {1, -2, Qln::NorthEast},
        {1, -3, Qln::North},
        {-5, 2, Qln::West},
        {-2, 1, Qln::SouthWest},
        {5, 2, Qln::East}, // about 338.2 degrees
        {2, 1, Qln::SouthEast},
        {1000000, 1, Qln::East}, // just below 360 degrees
        {-1000000, -1, Qln::West},
        {0, 7, Qln::South},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dx " << c.dx << ", dy " << c.dy);
        // Offsets are applied on floor 7, the same floor as `from`.
        EXPECT_EQ(getDirectionFromPos(from, Position(from.x + c.dx, from.y + c.dy, 7)), c.expected);
    }
    // Same x and y on another floor gives no direction, yet the next line shows the floor is
    // ignored once x or y differ.
    EXPECT_EQ(getDirectionFromPos(from, Position(100, 100, 8)), Qln::InvalidDirection);
    EXPECT_EQ(getDirectionFromPos(from, Position(101, 99, 0)), Qln::NorthEast);
}

TEST(Position, ToStringAndFormatting)
{
    struct Case
    {
        Position pos;
        const char* text;
    };
    // The text is x,y,z in signed decimal; z prints as a number even at 255, not as a character.
    const Case cases[] = {
        {{1, 2, 7}, "1,2,7"},
        {{-5, 0, 0}, "-5,0,0"},
        {{2147483647, -2147483647 - 1, 255}, "2147483647,-2147483648,255"},
        {{}, "65535,65535,255"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.pos.toString(), c.text);
        EXPECT_EQ(fmt::format("{}", c.pos), c.text);
    }

    const Position p(1, 2, 7);
    EXPECT_EQ(fmt::format("at {} now", p), "at 1,2,7 now");
    // Width, fill and alignment apply to the whole "1,2,7" text as a single string.
    EXPECT_EQ(fmt::format("[{:>8}]", p), "[   1,2,7]");
    EXPECT_EQ(fmt::format("[{:<8}]", p), "[1,2,7   ]");
    EXPECT_EQ(fmt::format("[{:*^9}]", p), "[**1,2,7**]");
    EXPECT_EQ(fmt::format("[{:8}]", p), "[1,2,7   ]"); // strings align left by default
    EXPECT_EQ(fmt::format("[{:3}]", p), "[1,2,7]");    // a width never truncates
}
