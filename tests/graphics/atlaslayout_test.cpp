/*
 * Tests for AtlasLayout: canAdd decides admission by size, add places a region in the smallest
 * fitting free rectangle and splits that rectangle, remove gives a region up so a later texture of
 * the same size can take its place, and getStats reports the state as text. Regions live in two
 * groups, 0 for nearest and 1 for smooth (linear) textures, each with its own layers, free
 * rectangles, pending and inactive regions.
 */
#include <gtest/gtest.h>

#include <set>

#include "graphics/atlaslayout.h"
#include "support/printers.h"

namespace {

std::set<AtlasFreeRect> freeRects(const AtlasLayout& layout, int group) { return layout.group(group).freeRects; }

// A map atlas gets a layer in group 0 only; linear also gives the smooth group a layer, as the
// foreground atlas in the stats test has.
AtlasLayout freshLayout(int size, bool linear)
{
    AtlasLayout layout(size, size);
    layout.addLayer(0);
    if (linear)
        layout.addLayer(1);
    return layout;
}

Point cornerOf(const AtlasRegion* region) { return {region->x, region->y}; }

} // namespace

TEST(AtlasLayout, AdmissionLimits)
{
    struct Case
    {
        Size size;
        bool smooth;
        int atlas;
        bool admitted;
    };
    // Smooth textures count a 2-pixel border on each side, so their limits are the plain ones
    // minus 4: 1207 + 4 = 1211 is admitted in a 2048 atlas and 1208 + 4 = 1212 is not; sides below
    // 8, border included, are refused.
    const Case cases[] = {
        {{8, 8}, false, 2048, true},       {{7, 100}, false, 2048, false},     {{100, 7}, false, 2048, false},
        {{6, 6}, true, 2048, true},  // 10 x 10 with its border
        {{3, 3}, true, 2048, false}, // 7 x 7 with its border
        {{1211, 1211}, false, 2048, true}, {{1212, 1212}, false, 2048, false}, {{1207, 1207}, true, 2048, true},
        {{1208, 1208}, true, 2048, false}, {{2049, 8}, false, 2048, false},    {{0, 0}, false, 2048, false},
        {{37, 37}, false, 64, true},       {{38, 38}, false, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << (c.smooth ? " smooth" : ""));
        EXPECT_EQ(AtlasLayout::canAdd(c.size, c.smooth, c.atlas, c.atlas), c.admitted);
    }
}

TEST(AtlasLayout, PlacementSplitsTheFreeRectangle)
{
    AtlasLayout layout = freshLayout(2048, false);
    // add takes id, size, smooth flag and texture matrix index; the new region is not ready and is
    // listed in pendingRegions[0].
    AtlasRegion* region = layout.add(7, {32, 32}, false, 3);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->x, 0);
    EXPECT_EQ(region->y, 0);
    EXPECT_EQ(region->layer, 0);
    EXPECT_EQ(region->textureMatrixIndex, 3);
    EXPECT_FALSE(region->ready);
    // Placing 32x32 at the corner of a 2048 layer leaves three free rectangles: the strip to the
    // right (2016 x 32), the strip below (32 x 2016) and the 2016 x 2016 rest.
    EXPECT_EQ(freeRects(layout, 0),
              (std::set<AtlasFreeRect>{{32, 0, 2016, 32, 0}, {0, 32, 32, 2016, 0}, {32, 32, 2016, 2016, 0}}));
    EXPECT_EQ(layout.group(0).pendingRegions[0], std::vector<AtlasRegion*>{region});
    EXPECT_EQ(layout.find(7), region);

    // Smallest fitting area first, then the set order (y before x) within an area.
    AtlasRegion* small = layout.add(8, {16, 16}, false, 0);
    // The two strips tie at 2016 * 32, and (32, 0) has the smaller y, so the 16x16 goes there; the
    // 8x2000 texture is taller than the right strip, so the strip below takes it at (0, 32).
    EXPECT_EQ(cornerOf(small), Point(32, 0));
    AtlasRegion* tall = layout.add(9, {8, 2000}, false, 0);
    EXPECT_EQ(cornerOf(tall), Point(0, 32));
}

TEST(AtlasLayout, SmoothTexturesSitInsideTheirBorder)
{
    AtlasLayout layout = freshLayout(256, true);
    AtlasRegion* region = layout.add(1, {10, 20}, true, 0);
    ASSERT_NE(region, nullptr);
    // The 10x20 smooth texture occupies 14x24 with its border, so its pixels start at (2, 2), the
    // split free rectangles of group 1 start at x 14 and y 24, and group 0 keeps its single free
    // rectangle.
    EXPECT_EQ(cornerOf(region), Point(2, 2));
    EXPECT_EQ(freeRects(layout, 1),
              (std::set<AtlasFreeRect>{{14, 0, 242, 24, 0}, {0, 24, 14, 232, 0}, {14, 24, 242, 232, 0}}));
    EXPECT_EQ(freeRects(layout, 0).size(), 1u);
}

TEST(AtlasLayout, AddsALayerWhenNothingFits)
{
    AtlasLayout layout = freshLayout(2048, false);
    // 1211 is the largest plain side admitted in 2048, and two of them cannot share a layer since
    // 2 * 1211 > 2048, so the second add opens layer 1 and places at its origin.
    EXPECT_EQ(layout.add(1, {1211, 1211}, false, 0)->layer, 0);
    AtlasRegion* second = layout.add(2, {1211, 1211}, false, 0);
    EXPECT_EQ(second->layer, 1);
    EXPECT_EQ(cornerOf(second), Point(0, 0));
    EXPECT_EQ(layout.group(0).layers, 2);

    // The linear group starts without layers in a map atlas and gets one on demand.
    AtlasRegion* smooth = layout.add(3, {20, 20}, true, 0);
    EXPECT_EQ(smooth->layer, 0);
    EXPECT_EQ(layout.group(1).layers, 1);
}

TEST(AtlasLayout, GivenUpRegionIsReusedBySameSizeOnly)
{
    AtlasLayout layout = freshLayout(2048, false);
    layout.add(1, {32, 32}, false, 0);
    AtlasRegion* first = layout.add(2, {40, 24}, false, 5);
    const int16_t x = first->x, y = first->y;
    first->ready = true;

    // After remove the id is no longer found, but the region keeps its place in the layer.
    layout.remove(2, 0);
    EXPECT_EQ(layout.find(2), nullptr);
    const auto freeBefore = freeRects(layout, 0);

    AtlasRegion* other = layout.add(3, {24, 40}, false, 0); // same area, other shape: placed anew
    EXPECT_NE(cornerOf(other), Point(x, y));

    const auto freeAfterOther = freeRects(layout, 0);
    AtlasRegion* reused = layout.add(4, {40, 24}, false, 9);
    EXPECT_EQ(cornerOf(reused), Point(x, y));
    EXPECT_EQ(reused->textureId, 4u);
    EXPECT_EQ(reused->textureMatrixIndex, 9);
    EXPECT_FALSE(reused->ready);
    // Reuse takes the given-up region's place, so the free rectangles stay as they were after the
    // other texture was placed, and the inactive list empties.
    EXPECT_EQ(freeRects(layout, 0), freeAfterOther);
    EXPECT_NE(freeBefore, freeAfterOther);
    EXPECT_TRUE(layout.group(0).inactiveRegions.empty());
}

TEST(AtlasLayout, RegionGivenUpBeforeItsCopyLeavesThePendingList)
{
    AtlasLayout layout = freshLayout(512, false);
    AtlasRegion* keep = layout.add(1, {16, 16}, false, 0);
    layout.add(2, {16, 16}, false, 0);
    layout.remove(2, 0);
    // Removing a region that is not ready also takes it off the pending list, leaving only the
    // kept region.
    EXPECT_EQ(layout.group(0).pendingRegions[0], std::vector<AtlasRegion*>{keep});
    layout.remove(99, 0); // unknown ids change nothing
    EXPECT_EQ(layout.cachedCount(), 1u);
}

TEST(AtlasLayout, StatisticsText)
{
    AtlasLayout foreground = freshLayout(2048, true);
    EXPECT_EQ(foreground.getStats(), "size=2048x2048 cached=0 | nearest:layers=1 textures=0 free=1 inactive=0"
                                     " | linear:layers=1 textures=0 free=1 inactive=0");

    AtlasLayout map = freshLayout(4096, false);
    map.add(1, {32, 32}, false, 0);
    map.add(2, {64, 32}, false, 0);
    map.add(3, {64, 32}, false, 0);
    map.remove(2, 0);
    map.remove(3, 0);
    // The two given-up 64x32 regions are reported as inactive=1, and the map atlas shows its
    // linear group with no layers.
    EXPECT_EQ(map.getStats(), "size=4096x4096 cached=1 | nearest:layers=1 textures=1 free=3 inactive=1"
                              " | linear:layers=0 textures=0 free=0 inactive=0");
}
