#include <gtest/gtest.h>

#include <vector>

#include "support/imagecompare.h"

namespace {

// The golden-image comparison: a channel tolerance per pixel and a share of pixels that may be off.
TEST(ImageCompare, ToleranceAndShareOfPixels)
{
    const int width = 20, height = 10; // 200 pixels
    const std::vector<uint8_t> golden(width * height * 4, 100);
    std::vector<uint8_t> shot = golden;
    shot[0] = 102; // within 2
    EXPECT_TRUE(rgbaImagesMatch(shot, golden, width, height, 2, 0.005));

    shot[4 * 7 + 3] = 97; // one pixel off by 3: 0.5 % of 200
    EXPECT_TRUE(rgbaImagesMatch(shot, golden, width, height, 2, 0.005));
    const ImageDifference d = compareRgba(shot, golden, width, height, 2);
    EXPECT_EQ(d.offPixels, 1);
    EXPECT_EQ(d.maxChannelDifference, 3);
    EXPECT_EQ(d.firstX, 7);
    EXPECT_EQ(d.firstY, 0);

    shot[4 * (width * 9 + 19)] = 0; // a second one: 1 %
    EXPECT_FALSE(rgbaImagesMatch(shot, golden, width, height, 2, 0.005));
    EXPECT_FALSE(rgbaImagesMatch(std::vector<uint8_t>(8), golden, width, height, 2, 0.005)) << "sizes differ";
}

} // namespace
