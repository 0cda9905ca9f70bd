/*
 * Tests that CachedText keeps its laid-out coordinates between draws and rebuilds them only when
 * the text, font, alignment or target rectangle changes, and that it shows nothing without a font
 * or at an empty rectangle.
 */
#include <gtest/gtest.h>

#include "fontfixture.h"
#include "graphics/cachedtext.h"
#include "graphics/coordsbuffer.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "support/printers.h"

namespace {

class CachedTextTest : public ::testing::Test
{
protected:
    CachedTextTest()
    {
        g_graphics.setMaxTextureSize(4096);
        GlyphSheet sheet({4, 4}, 16);
        BitmapFontMetrics metrics;
        metrics.glyphSize = {4, 4};
        metrics.height = 4;
        metrics.fixedGlyphWidth = 3;
        // fixedGlyphWidth 3 makes every glyph 3 wide, so "abc" measures 9 x 4 and "abcd" 12 x 4.
        font = makeFont(metrics, &sheet, std::make_shared<Texture>(std::make_shared<Image>(sheet.size)));
        text.setFont(font);
        text.setAlign(Fw::AlignTopLeft);
        text.setText("abc");
    }

    // The buffer is rebuilt exactly when a draw finds it refilled after we emptied it.
    bool rebuiltBy(const Rect& rect)
    {
        text.getCoordsBuffer()->clear();
        text.draw(rect, Color::white);
        return !text.getCoordsBuffer()->empty();
    }

    std::shared_ptr<BitmapFont> font;
    CachedText text;
};

TEST_F(CachedTextTest, CoordinatesAreRebuiltOnlyWhenSomethingChanged)
{
    EXPECT_EQ(text.getTextSize(), Size(9, 4));
    EXPECT_TRUE(rebuiltBy(Rect(0, 0, 50, 10)));
    EXPECT_EQ(text.getCoordsBuffer()->getVertexCount(), 3 * 6);
    EXPECT_FALSE(rebuiltBy(Rect(0, 0, 50, 10))) << "same rectangle";
    EXPECT_TRUE(rebuiltBy(Rect(1, 0, 50, 10))) << "moved by one pixel";

    text.setText("abc");
    EXPECT_FALSE(rebuiltBy(Rect(1, 0, 50, 10))) << "the same text changes nothing";
    text.setText("abcd");
    EXPECT_TRUE(rebuiltBy(Rect(1, 0, 50, 10)));
    EXPECT_EQ(text.getCoordsBuffer()->getVertexCount(), 4 * 6);
    EXPECT_EQ(text.getTextSize(), Size(12, 4));

    // Changing the alignment alone forces a rebuild at the same rectangle.
    text.setAlign(Fw::AlignCenter);
    EXPECT_TRUE(rebuiltBy(Rect(1, 0, 50, 10)));
}

TEST_F(CachedTextTest, WithoutAFontNothingIsLaidOutOrDrawnButCoordinatesAreDropped)
{
    text.draw(Rect(0, 0, 50, 10), Color::white);
    ASSERT_FALSE(text.getCoordsBuffer()->empty());

    text.setFont(nullptr);
    // Removing the font drops the coordinates at once; a later setText keeps the old size, as no
    // font is there to lay the text out.
    EXPECT_TRUE(text.getCoordsBuffer()->empty());
    text.setText("abcdef");
    EXPECT_EQ(text.getTextSize(), Size(9, 4)) << "the old layout stays";
    text.draw(Rect(0, 0, 50, 10), Color::white);
    EXPECT_TRUE(text.getCoordsBuffer()->empty());
}

TEST_F(CachedTextTest, DrawingAtTheEmptyRectangleShowsNoStaleCoordinates)
{
    text.draw(Rect(0, 0, 50, 10), Color::white);
    text.setText("xy");
    text.draw(Rect(), Color::white);
    // A draw into the empty rectangle after a text change leaves the buffer empty instead of
    // keeping the old glyphs.
    EXPECT_TRUE(text.getCoordsBuffer()->empty());
}

} // namespace
