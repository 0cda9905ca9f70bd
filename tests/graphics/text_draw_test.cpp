// Text drawn through the draw pools lands where the layout puts its glyphs.

#include "core/clock.h"
#include "glsupport/gl_fixture.h"
#include "graphics/bitmapfont.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/gl/gl.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "support/tempdir.h"

namespace {

// Side of the viewport, the render target and the rows readPixel reads. anyLit passes it as the
// row width.
constexpr int SIDE = 64;

class TextDrawTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // Without a GL context the test is skipped and nothing below is set up. TearDown checks
        // g_painter for the same reason.
        if (IsSkipped())
            return;
        // Frozen at a fixed time so that nothing driven by g_clock changes during the draw.
        // TearDown unfreezes it.
        g_clock.freeze(true);
        g_clock.setMicros(1'000'000'000);
        g_graphics.setViewportSize(Size(SIDE, SIDE));
        // Atlas sizes must be set before init(), which builds the pools with them.
        g_drawPool.setAtlasSizes(256, 256);
        g_drawPool.init();
        target = makeTarget(Size(SIDE, SIDE));

        const std::string bytes = readRealFile(QLN_SOURCE_DIR "/data/fonts/quillon-8x12.png");
        sheet = Image::loadPNG(bytes);
        ASSERT_TRUE(sheet);
        BitmapFontMetrics metrics;
        metrics.glyphSize = {8, 12};
        metrics.height = 12;
        metrics.spaceWidth = 4;
        metrics.spacing = {1, 0};
        // The font takes the sheet's pixels for its glyph layout and a texture made from the same
        // image for drawing.
        font.setup(metrics, sheet->getPixelData(), sheet->getSize(), sheet->getSize(),
                   std::make_shared<Texture>(sheet));
    }
    void TearDown() override
    {
        // Pools and the target exist only if SetUp got past the skip, which g_painter being set
        // shows.
        if (g_painter) {
            g_drawPool.terminate();
            target.reset();
        }
        g_clock.freeze(false);
        GLTest::TearDown();
    }

    // Whether any pixel of the rectangle differs from the cleared black.
    bool anyLit(const Rect& rect)
    {
        // Bounds are inclusive, since right() and bottom() are used with <=. Only red is tested:
        // white text lights it, and the threshold of 64 ignores faint values.
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (readPixel(x, y, SIDE).r() > 64)
                    return true;
        return false;
    }

    ImagePtr sheet;
    BitmapFont font{"quillon-8x12"};
    std::shared_ptr<FrameBuffer> target;
};

TEST_F(TextDrawTest, GlyphsAppearWhereTheLayoutPutsThem)
{
    const Rect screen(10, 20, 40, 12);
    std::vector<Point> positions;
    Size box;
    // Positions are computed first, and getDrawTextCoords then maps them into the screen rectangle
    // as (destination, source) pairs, one per glyph.
    font.calculateGlyphsPositions("HI", Fw::AlignTopLeft, positions, &box);
    const auto glyphs = font.getDrawTextCoords("HI", box, Fw::AlignTopLeft, screen, positions);
    ASSERT_EQ(glyphs.size(), 2u);

    // preDraw only records the text into the pool. The target is then bound and cleared before
    // draw() replays it, so the clear cannot wipe the glyphs.
    g_drawPool.preDraw(DrawPoolType::CREATURE_INFORMATION,
                       [&] { font.drawText("HI", screen, Color(255, 255, 255), Fw::AlignTopLeft); });
    gl::bindFramebuffer(target->getFboId());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    g_drawPool.draw();

    for (const auto& [dest, src] : glyphs)
        EXPECT_TRUE(anyLit(dest)) << "glyph at " << dest.left() << "," << dest.top();
    // Nothing outside the glyphs' rectangles.
    const Rect last = glyphs.back().first;
    // With screen (10, 20, 40, 12), rows 20 to 31 are tested, from one past the last glyph to the
    // right edge at 63.
    EXPECT_FALSE(anyLit(Rect(last.right() + 1, screen.top(), SIDE - last.right() - 1, screen.height())));
    // Rows 0 to 19, above the text. The next check covers rows 32 to 63: its height is 64 - 31 - 1
    // = 32.
    EXPECT_FALSE(anyLit(Rect(0, 0, SIDE, screen.top())));
    EXPECT_FALSE(anyLit(Rect(0, screen.bottom() + 1, SIDE, SIDE - screen.bottom() - 1)));
}

} // namespace
