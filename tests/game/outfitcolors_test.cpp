#include <gtest/gtest.h>

#include "game/outfitcolors.h"
#include "support/printers.h"

TEST(OutfitColors, PaletteEntries)
{
    const struct
    {
        int index;
        Color expected;
    } cases[] = {
        {0, Color(255, 255, 255)},
        {19, Color(218, 218, 218)},
        {114, Color(36, 36, 36)},  // level 6 of the grey column
        {1, Color(255, 212, 191)}, // level 0, hue 1
        {77, Color(255, 85, 0)},   // level 4, hue 1
        {82, Color(0, 255, 0)},    // level 4, hue 6
        {88, Color(0, 0, 255)},    // level 4, hue 12
        {61, Color(148, 191, 63)},
        {80, Color(169, 255, 0)}, // one below the exact 170: single-precision arithmetic
        {132, Color(127, 0, 0)},
        // Outside the palette: the colour of index 0.
        {133, Color(255, 255, 255)},
        {200, Color(255, 255, 255)},
        {-1, Color(255, 255, 255)},
        {-19, Color(255, 255, 255)},
    };
    for (const auto& c : cases) {
        const Color color = getOutfitColor(c.index);
        EXPECT_EQ(color, c.expected) << c.index;
        EXPECT_EQ(color.aF(), 1.f) << c.index;
        // The float channels hold exactly the truncated byte.
        EXPECT_EQ(color.rF(), c.expected.r() / 255.f) << c.index;
    }
}

TEST(OutfitColors, EveryLevelOfAHueIsDistinct)
{
    // A fault in the level table shows up as two levels of one hue giving the same colour.
    for (int hue = 1; hue < 19; ++hue)
        for (int a = 0; a < 7; ++a)
            for (int b = a + 1; b < 7; ++b)
                EXPECT_NE(getOutfitColor(a * 19 + hue), getOutfitColor(b * 19 + hue)) << hue << " " << a << " " << b;
}
