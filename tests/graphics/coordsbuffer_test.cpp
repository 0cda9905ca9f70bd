/*
 * Checks the geometry CoordsBuffer produces. Each rectangle becomes two triangles, written as six
 * x,y pairs whose right and bottom edges sit one past the inclusive pixel edges, and texture
 * coordinates follow the same layout. Bounding rectangles become four bars that do not overlap,
 * and repeated rectangles become tiles cut at the destination's edges. rectsOf turns raw vertex
 * floats back into inclusive pixel rectangles, so the later tests can compare tiles and bars as
 * Rects rather than as float lists.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphics/coordsbuffer.h"

namespace {

// The pixel rectangles (inclusive) drawn by each group of six vertices.
std::vector<Rect> rectsOf(const std::vector<float>& a)
{
    std::vector<Rect> rects;
    // Each rectangle takes 12 floats (six x,y pairs); a trailing group shorter than that, such as
    // a lone triangle's 6 floats, is ignored.
    for (size_t i = 0; i + 12 <= a.size(); i += 12) {
        float minX = a[i], maxX = a[i], minY = a[i + 1], maxY = a[i + 1];
        for (size_t k = i; k < i + 12; k += 2) {
            minX = std::min(minX, a[k]);
            maxX = std::max(maxX, a[k]);
            minY = std::min(minY, a[k + 1]);
            maxY = std::max(maxY, a[k + 1]);
        }
        // Vertices sit on the exclusive far edges, so 1 is taken off: x from 1 to 4 and y from 2
        // to 6 give fromEdges(1, 2, 3, 5).
        rects.push_back(Rect::fromEdges(int(minX), int(minY), int(maxX) - 1, int(maxY) - 1));
    }
    return rects;
}

} // namespace

TEST(CoordsBuffer, RectVertexOrders)
{
    CoordsBuffer buffer;
    buffer.addRect(Rect::fromEdges(1, 2, 3, 5), Rect::fromEdges(10, 20, 11, 21));
    // Inclusive right 3 and bottom 5 become 4 and 6, and the two triangles share the (1,6)-(4,2)
    // diagonal.
    EXPECT_EQ(buffer.getVertices(), (std::vector<float>{1, 2, 4, 2, 1, 6, 1, 6, 4, 2, 4, 6}));
    EXPECT_EQ(buffer.getTexCoords(), (std::vector<float>{10, 20, 12, 20, 10, 22, 10, 22, 12, 20, 12, 22}));
    EXPECT_EQ(buffer.getVertexCount(), 6);

    CoordsBuffer upsideDown;
    upsideDown.addUpsideDownRect(Rect::fromEdges(1, 2, 3, 5), Rect::fromEdges(1, 2, 3, 5));
    // Same corners with top and bottom y swapped, so the first vertex sits on the bottom edge at
    // y=6.
    EXPECT_EQ(upsideDown.getVertices(), (std::vector<float>{1, 6, 4, 6, 1, 2, 1, 2, 4, 6, 4, 2}));
    EXPECT_EQ(upsideDown.getTexCoords(), upsideDown.getVertices());

    CoordsBuffer onePixel;
    onePixel.addRect(Rect::fromEdges(7, 9, 7, 9));
    EXPECT_EQ(onePixel.getVertices(), (std::vector<float>{7, 9, 8, 9, 7, 10, 7, 10, 8, 9, 8, 10}));
    EXPECT_FALSE(onePixel.hasTexCoords());

    CoordsBuffer triangle;
    triangle.addTriangle({0, 1}, {2, 3}, {4, 5});
    EXPECT_EQ(triangle.getVertices(), (std::vector<float>{0, 1, 2, 3, 4, 5}));

    buffer.append(onePixel);
    EXPECT_EQ(buffer.getVertexCount(), 12);
    // Appending a buffer without texture coordinates adds vertices but no texture coordinates: the
    // 12 floats are still only the first rectangle's.
    EXPECT_EQ(buffer.getTexCoords().size(), 12u);
    buffer.clear();
    EXPECT_TRUE(buffer.empty());
    EXPECT_FALSE(buffer.hasTexCoords());
}

TEST(CoordsBuffer, BoundingRectCoversEachOutlinePixelOnce)
{
    struct Case
    {
        Rect rect;
        int width;
    };
    const Case cases[] = {
        {Rect(0, 0, 10, 10), 1},
        {Rect(3, 2, 10, 10), 2},
        {Rect(1, 1, 7, 6), 3},
        {Rect(0, 0, 4, 4), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " on " << c.rect.width() << "x" << c.rect.height());
        CoordsBuffer buffer;
        buffer.addBoundingRect(c.rect, c.width);
        const auto bars = rectsOf(buffer.getVertices());
        ASSERT_EQ(bars.size(), 4u);
        int covered = 0;
        for (int y = c.rect.top() - 1; y <= c.rect.bottom() + 1; ++y)
            for (int x = c.rect.left() - 1; x <= c.rect.right() + 1; ++x) {
                int hits = 0;
                for (const Rect& bar : bars)
                    hits += bar.contains({x, y});
                const bool inside = c.rect.contains({x, y});
                // A border pixel lies inside the rect within width pixels of any edge; the scan
                // also walks one pixel outside the rect to catch bars that overshoot.
                const bool border = inside && (x < c.rect.left() + c.width || x > c.rect.right() - c.width ||
                                               y < c.rect.top() + c.width || y > c.rect.bottom() - c.width);
                ASSERT_EQ(hits, border ? 1 : 0) << "pixel " << x << "," << y;
                covered += hits;
            }
        if (c.width == 1 && c.rect.width() == 10 && c.rect.height() == 10) {
            // 10x10 minus the 8x8 interior leaves 100 - 64 = 36 outline pixels.
            EXPECT_EQ(covered, 36);
        }
    }
}

TEST(CoordsBuffer, RepeatedRectsTileFromTopLeftAndCutAtEdges)
{
    CoordsBuffer wide;
    wide.addRepeatedRects(Rect(100, 50, 25, 10), Rect(3, 4, 10, 10));
    // 25 pixels wide with 10-pixel tiles gives two whole tiles from x=100, then a 5-pixel
    // remainder.
    EXPECT_EQ(rectsOf(wide.getVertices()),
              (std::vector<Rect>{Rect(100, 50, 10, 10), Rect(110, 50, 10, 10), Rect(120, 50, 5, 10)}));
    // The cut tile takes a 5-pixel slice from the source's left edge rather than a squeezed whole
    // source.
    EXPECT_EQ(rectsOf(wide.getTexCoords()),
              (std::vector<Rect>{Rect(3, 4, 10, 10), Rect(3, 4, 10, 10), Rect(3, 4, 5, 10)}));

    CoordsBuffer square;
    square.addRepeatedRects(Rect(0, 0, 20, 20), Rect(0, 0, 10, 10));
    EXPECT_EQ(rectsOf(square.getVertices()),
              (std::vector<Rect>{Rect(0, 0, 10, 10), Rect(10, 0, 10, 10), Rect(0, 10, 10, 10), Rect(10, 10, 10, 10)}));

    // Rows come first, each cut at the bottom edge.
    CoordsBuffer tall;
    tall.addRepeatedRects(Rect(0, 0, 12, 15), Rect(0, 0, 8, 8));
    EXPECT_EQ(rectsOf(tall.getVertices()),
              (std::vector<Rect>{Rect(0, 0, 8, 8), Rect(8, 0, 4, 8), Rect(0, 8, 8, 7), Rect(8, 8, 4, 7)}));
    // The bottom-right tile is cut both ways: 12-8=4 wide and 15-8=7 tall.
    EXPECT_EQ(rectsOf(tall.getTexCoords()).back(), Rect(0, 0, 4, 7));

    CoordsBuffer none;
    none.addRepeatedRects(Rect(), Rect(0, 0, 10, 10));
    none.addRepeatedRects(Rect(0, 0, 10, 10), Rect());
    // An empty destination or an empty source adds nothing.
    EXPECT_TRUE(none.empty());
}
