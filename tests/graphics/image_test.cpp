#include <gtest/gtest.h>

#include "graphics/image.h"

TEST(Image, Placeholder) { EXPECT_EQ(Image(Size(2, 2)).getPixels().size(), 16u); }
