/*
 * Compares two RGBA byte buffers pixel by pixel. compareRgba() counts the pixels whose largest
 * channel difference exceeds the tolerance, noting the first one and the largest difference seen.
 * rgbaImagesMatch() checks the sizes, then turns that count into a fraction and a readable
 * failure.
 */
#include "support/imagecompare.h"

#include <algorithm>
#include <cstdlib>

ImageDifference compareRgba(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected, int width,
                            int height, int channelTolerance)
{
    ImageDifference difference;
    // 64-bit, so width * height cannot overflow int.
    difference.pixels = int64_t{width} * height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Row-major, 4 bytes per pixel: x = 2, y = 1 in a 10-wide picture starts at byte (10 +
            // 2) * 4 = 48.
            const size_t at = (static_cast<size_t>(y) * width + x) * 4;
            int worst = 0;
            for (size_t c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(int(actual[at + c]) - int(expected[at + c])));
            difference.maxChannelDifference = std::max(difference.maxChannelDifference, worst);
            if (worst > channelTolerance) {
                // Only the first off pixel in row order is recorded.
                if (difference.offPixels == 0) {
                    difference.firstX = x;
                    difference.firstY = y;
                }
                ++difference.offPixels;
            }
        }
    }
    return difference;
}

::testing::AssertionResult rgbaImagesMatch(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                                           int width, int height, int channelTolerance, double maxOffFraction)
{
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    // Checked first because compareRgba() indexes both buffers without bounds checks.
    if (actual.size() != bytes || expected.size() != bytes)
        return ::testing::AssertionFailure() << "sizes differ: " << actual.size() << " and " << expected.size()
                                             << " bytes for " << width << " x " << height;
    const ImageDifference d = compareRgba(actual, expected, width, height, channelTolerance);
    // For a 0 x 0 picture this is 0 / 0, a NaN; the comparison below is false for NaN, so empty
    // pictures match.
    const double fraction = static_cast<double>(d.offPixels) / static_cast<double>(d.pixels);
    if (fraction > maxOffFraction)
        return ::testing::AssertionFailure()
               << d.offPixels << " of " << d.pixels << " pixels differ by more than " << channelTolerance
               << " (largest " << d.maxChannelDifference << "), the first at (" << d.firstX << ", " << d.firstY << ")";
    return ::testing::AssertionSuccess();
}
