#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Compares two RGBA pictures of the same size for golden-image tests: a pixel is off when any
// channel differs by more than `channelTolerance`; the pictures match when at most
// `maxOffFraction` of the pixels are off.
struct ImageDifference
{
    int64_t offPixels = 0;
    int64_t pixels = 0;
    int maxChannelDifference = 0;
    // The first off pixel, or (-1, -1).
    int firstX = -1, firstY = -1;
};

ImageDifference compareRgba(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected, int width,
                            int height, int channelTolerance);

::testing::AssertionResult rgbaImagesMatch(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                                           int width, int height, int channelTolerance, double maxOffFraction);
