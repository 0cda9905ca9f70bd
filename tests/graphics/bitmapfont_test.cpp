/*
 * Tests for BitmapFont: glyph widths measured from the alpha of a glyph sheet, text laid out into
 * positions indexed by byte, and those positions turned into clipped screen and texture rectangles
 * and vertex buffers, plus one FontManager lookup. Fonts come from GlyphSheet and makeFont in the
 * font fixture. calculateGlyphsPositions must run first, since getDrawTextCoords, fillTextCoords
 * and fillTextColorCoords all take its positions and block size. A size of -1 marks a code the
 * font has no glyph for.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include "core/stdext/exception.h"

#include "core/logger.h"
#include "fontfixture.h"
#include "graphics//fontmanager.h"
#include "graphics/coordsbuffer.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "support/logexpect.h"
#include "support/printers.h"
#include "support/tempdir.h"

namespace {

// Cells are 6x10 with a font height of 8, so the bottom two rows of each cell lie outside the
// glyph; glyphs start at code 32.
BitmapFontMetrics sheetMetrics()
{
    BitmapFontMetrics metrics;
    metrics.glyphSize = {6, 10};
    metrics.height = 8;
    metrics.firstGlyph = 32;
    return metrics;
}

TEST(BitmapFontGlyphs, WidthsComeFromTheLastColumnWithAlphaWithinTheFontHeight)
{
    GlyphSheet sheet({6, 10}, 16);
    sheet.setGlyphWidth('a', 3);    // last opaque column is the third
    sheet.setGlyphWidth('b', 6, 7); // on the last row inside the font height
    sheet.setGlyphWidth('c', 2);
    sheet.setGlyphWidth('c', 5, 8); // below the font height (row 8 of a 10-row cell): ignored
    sheet.setRgb(sheet.cellOrigin('d').x + 4, sheet.cellOrigin('d').y, 255); // colour without alpha
    sheet.setGlyphWidth('d', 1);
    sheet.setGlyphWidth(255, 4); // the last cell of the sheet

    const auto font = makeFont(sheetMetrics(), &sheet);
    const auto& sizes = font->getGlyphsSize();
    // Measured heights are the font height 8, not the 10-row cell.
    EXPECT_EQ(sizes['a'], Size(3, 8));
    EXPECT_EQ(sizes['b'], Size(6, 8));
    EXPECT_EQ(sizes['c'], Size(2, 8));
    EXPECT_EQ(sizes['d'], Size(1, 8));
    EXPECT_EQ(sizes[255], Size(4, 8));
    EXPECT_EQ(sizes['e'], Size(6, 8)) << "a blank cell keeps the full cell width";

    // Texture rectangles start at the cell's left edge and are as wide as the glyph.
    const Point a = sheet.cellOrigin('a');
    // Rect::fromEdges takes inclusive right and bottom edges, so a 3-wide, 8-high glyph spans a.x
    // to a.x + 2 and a.y to a.y + 7.
    EXPECT_EQ(font->getGlyphsTextureCoords()['a'], Rect::fromEdges(a.x, a.y, a.x + 2, a.y + 7));
    const Point last = sheet.cellOrigin(255);
    EXPECT_EQ(font->getGlyphsTextureCoords()[255], Rect::fromEdges(last.x, last.y, last.x + 3, last.y + 7));
}

TEST(BitmapFontGlyphs, SpecialCodesAndCodesBelowTheFirstGlyph)
{
    GlyphSheet sheet({6, 10}, 16, 40);
    BitmapFontMetrics metrics = sheetMetrics();
    metrics.firstGlyph = 40;
    metrics.spaceWidth = 3;
    const auto font = makeFont(metrics, &sheet);
    const auto& sizes = font->getGlyphsSize();

    // Newline (10) gets width 1 at the font height, as does code 127 below.
    EXPECT_EQ(sizes[10], Size(1, 8));
    EXPECT_EQ(sizes[32].width(), 3);
    EXPECT_EQ(sizes[32].height(), -1) << "space lies below the first glyph here";
    EXPECT_EQ(sizes[127].width(), 1);
    // '!' (33) lies below firstGlyph 40 and is not space, so it has no size and an empty texture
    // rectangle.
    EXPECT_EQ(sizes[33], Size(-1, -1));
    EXPECT_EQ(font->getGlyphsTextureCoords()[33], Rect());
    // Code 40 is a blank cell here, so it measures the full 6-wide cell.
    EXPECT_EQ(sizes[40], Size(6, 8));
}

TEST(BitmapFontGlyphs, SpaceDefaultsToTheCellWidthAndFixedWidthOverridesMeasuring)
{
    GlyphSheet sheet({6, 10}, 16);
    sheet.setGlyphWidth('a', 2);
    const auto measured = makeFont(sheetMetrics(), &sheet);
    // Without spaceWidth the space takes the cell width, 6.
    EXPECT_EQ(measured->getGlyphsSize()[32], Size(6, 8));

    BitmapFontMetrics metrics = sheetMetrics();
    metrics.fixedGlyphWidth = 7;
    metrics.spaceWidth = 2;
    const auto fixed = makeFont(metrics, &sheet);
    // fixedGlyphWidth replaces measuring for every code tried, blank or not, while space keeps
    // spaceWidth and 127 keeps width 1.
    for (int code : {int('a'), int('b'), int('~'), 200, 255})
        EXPECT_EQ(fixed->getGlyphsSize()[code], Size(7, 8)) << code;
    EXPECT_EQ(fixed->getGlyphsSize()[32].width(), 2);
    EXPECT_EQ(fixed->getGlyphsSize()[127].width(), 1);
}

TEST(BitmapFontGlyphs, WithoutASheetTheSizesStayUnmeasured)
{
    // With no sheet nothing is measured, but the space still gets the cell width.
    const auto font = makeFont(sheetMetrics(), nullptr);
    EXPECT_EQ(font->getGlyphsSize()['a'], Size(-1, -1));
    EXPECT_EQ(font->getGlyphsSize()[32].width(), 6);
}

TEST(BitmapFontGlyphs, CellSizesThatAddressNoGlyphAreRefused)
{
    GlyphSheet sheet({6, 10}, 16);
    // A zero-width cell, a zero-height cell and a cell wider than the sheet each make setup throw
    // stdext::exception.
    for (const Size cell : {Size(0, 10), Size(6, 0), Size(sheet.size.width() + 1, 10)}) {
        BitmapFontMetrics metrics = sheetMetrics();
        metrics.glyphSize = cell;
        BitmapFont font("bad");
        EXPECT_THROW(font.setup(metrics, sheet.pixels.data(), sheet.size, sheet.size, nullptr), stdext::exception)
            << cell.width() << "x" << cell.height();
    }
}

// A font whose glyphs 'a'..'d' are 1..4 wide, with spacing (2, 3) and a y offset of 5.
class BitmapFontLayout : public ::testing::Test
{
protected:
    BitmapFontLayout()
    {
        GlyphSheet sheet({6, 10}, 16);
        for (int i = 0; i < 4; ++i)
            sheet.setGlyphWidth('a' + i, i + 1);
        BitmapFontMetrics metrics = sheetMetrics();
        metrics.spacing = {2, 3};
        metrics.yOffset = 5;
        metrics.spaceWidth = 4;
        font = makeFont(metrics, &sheet);
    }

    // Returns the positions, indexed by byte of text, and stores the block size in size when one
    // is passed.
    std::vector<Point> layout(std::string_view text, Fw::AlignmentFlag align, Size* size = nullptr)
    {
        std::vector<Point> positions;
        font->calculateGlyphsPositions(text, align, positions, size);
        return positions;
    }

    std::shared_ptr<BitmapFont> font;
};

TEST_F(BitmapFontLayout, BlockSizeIncludesTheOffsetAndLeavesOutTrailingSpacing)
{
    Size size;
    std::vector<Point> untouched{{9, 9}};
    // Empty text gives a size 0 wide and 8 high, without the y offset, and the position list
    // passed in is not touched.
    font->calculateGlyphsPositions("", Fw::AlignTopLeft, untouched, &size);
    EXPECT_EQ(size, Size(0, 8));
    EXPECT_EQ(untouched, std::vector<Point>{Point(9, 9)});

    const auto positions = layout("abd", Fw::AlignTopLeft, &size);
    // 1 + 2 + 2 + 2 + 4: spacing between glyphs only.
    EXPECT_EQ(size, Size(11, 5 + 8));
    // a sits at 0, b at 1 + 2 = 3, d at 3 + 2 + 2 = 7; every y on the first line is the offset 5.
    EXPECT_EQ(positions, (std::vector<Point>{{0, 5}, {3, 5}, {7, 5}}));

    layout("ab\ncd", Fw::AlignTopLeft, &size);
    // The wider line "cd" is 3 + 2 + 4 = 9; the height is the offset 5, then 8, line spacing 3 and
    // 8 again.
    EXPECT_EQ(size, Size(3 + 2 + 4, 5 + 8 + 3 + 8));
}

TEST_F(BitmapFontLayout, LinesAreAlignedWithinTheWidestLine)
{
    // Line widths: "a" = 1, "dd" = 4 + 2 + 4 = 10, "bc" = 2 + 2 + 3 = 7.
    const std::string text = "a\ndd\nbc";
    struct Case
    {
        Fw::AlignmentFlag align;
        int firstX, thirdX;
    };
    // Centring gives (10 - 1) / 2 = 4 and (10 - 7) / 2 = 1, right alignment 9 and 3; the vertical
    // part of a flag does not move positions, so AlignCenter matches AlignTopCenter and
    // AlignBottomRight matches AlignRight.
    for (const Case& c : {Case{Fw::AlignTopLeft, 0, 0}, Case{Fw::AlignCenter, 4, 1}, Case{Fw::AlignTopCenter, 4, 1},
                          Case{Fw::AlignRight, 9, 3}, Case{Fw::AlignBottomRight, 9, 3}}) {
        Size size;
        const auto positions = layout(text, c.align, &size);
        EXPECT_EQ(size.width(), 10);
        EXPECT_EQ(positions[0], Point(c.firstX, 5)) << c.align;
        // positions[2] is the first 'd', since index 1 is the newline, and lines lie 8 + 3 = 11
        // apart.
        EXPECT_EQ(positions[2], Point(0, 5 + 11)) << "the widest line starts at 0";
        EXPECT_EQ(positions[5], Point(c.thirdX, 5 + 22)) << c.align;
    }
    // Without a wanted size, centring still measures the lines.
    EXPECT_EQ(layout(text, Fw::AlignCenter)[0].x, 4);
}

TEST_F(BitmapFontLayout, ControlBytesNeitherAdvanceNorTakeAPosition)
{
    std::vector<Point> positions(8, Point(-7, -7));
    Size size;
    // Tab and carriage return keep the sentinel (-7, -7) in their slots and add no width: b
    // follows a at 1 + 2 = 3, c follows b at 3 + 2 + 2 = 7.
    font->calculateGlyphsPositions("a\tb\rc", Fw::AlignTopLeft, positions, &size);
    EXPECT_EQ(positions[0], Point(0, 5));
    EXPECT_EQ(positions[1], Point(-7, -7));
    EXPECT_EQ(positions[2], Point(3, 5));
    EXPECT_EQ(positions[3], Point(-7, -7));
    EXPECT_EQ(positions[4], Point(7, 5));
    EXPECT_EQ(positions.size(), 8u) << "the list never shrinks";
    EXPECT_EQ(size.width(), 1 + 2 + 2 + 2 + 3);
}

TEST_F(BitmapFontLayout, CodesWithoutAGlyphAdvanceBySpacingMinusOneAndSpaceUsesItsWidth)
{
    // '!' lies below the first glyph of this font and has no size (-1).
    GlyphSheet sheet({6, 10}, 16, 40);
    BitmapFontMetrics metrics = sheetMetrics();
    metrics.firstGlyph = 40;
    metrics.spacing = {2, 0};
    metrics.spaceWidth = 4;
    const auto late = makeFont(metrics, &sheet);
    std::vector<Point> positions;
    late->calculateGlyphsPositions("! (", Fw::AlignTopLeft, positions);
    // '!' has width -1, so the space starts at -1 + 2 = 1 and '(' at 1 + 4 + 2 = 7.
    EXPECT_EQ(positions[1].x, -1 + 2);
    EXPECT_EQ(positions[2].x, -1 + 2 + 4 + 2);
}

TEST_F(BitmapFontLayout, PositionListReservesForLongTexts)
{
    std::vector<Point> positions;
    font->calculateGlyphsPositions("ab", Fw::AlignTopLeft, positions);
    // Even a two-byte text reserves room for 1024 positions, while the size matches the text.
    EXPECT_GE(positions.capacity(), 1024u);
    EXPECT_EQ(positions.size(), 2u);
}

} // namespace

namespace {

TEST(BitmapFontGlyphs, TheBundledFontMeasuresProportionalWidths)
{
    // Reads the font PNG from the source tree and measures it with 8x12 cells, a 12-row height and
    // spacing (1, 0).
    const std::string bytes = readRealFile(QLN_SOURCE_DIR "/data/fonts/quillon-8x12.png");
    const ImagePtr image = Image::loadPNG(bytes);
    ASSERT_TRUE(image);

    BitmapFontMetrics metrics;
    metrics.glyphSize = {8, 12};
    metrics.height = 12;
    metrics.spaceWidth = 4;
    metrics.spacing = {1, 0};
    BitmapFont font("quillon-8x12");
    font.setup(metrics, image->getPixelData(), image->getSize(), image->getSize(), nullptr);

    const auto& sizes = font.getGlyphsSize();
    for (const auto& [c, width] :
         std::vector<std::pair<char, int>>{{'i', 1}, {'l', 2}, {'!', 1}, {'A', 5}, {'m', 5}, {'I', 3}})
        EXPECT_EQ(sizes[static_cast<uint8_t>(c)], Size(width, 12)) << c;
    EXPECT_EQ(sizes[32].width(), 4);
    EXPECT_EQ(sizes[200].width(), 8) << "codes without strokes are blank cells";
}

} // namespace

namespace {

TEST(FontManager, LookupOfAMissingNameLogsAndAnswersTheDefault)
{
    // The font registry and the logger history are global, so both are emptied first; expectLog
    // declares the error this lookup must log.
    g_fonts.clearFonts();
    g_logger.clearHistory();
    expectLog(Fw::LogError, "font 'nothing' not found");
    // With every font cleared the lookup answers nullptr.
    EXPECT_EQ(g_fonts.getFont("nothing"), nullptr);
    EXPECT_FALSE(g_fonts.fontExists("nothing"));
    const auto history = g_logger.history();
    ASSERT_FALSE(history.empty());
    // The history entry carries the level as an "ERROR: " prefix before the message.
    EXPECT_EQ(history.back().message, "ERROR: font 'nothing' not found");
}

} // namespace

namespace {

// Glyphs 'a'..'d' 1..4 wide, no spacing, height 8, drawn from a texture of the sheet.
class BitmapFontCoords : public ::testing::Test
{
protected:
    BitmapFontCoords() : sheet({6, 10}, 16)
    {
        // The maximum texture size is global graphics state and is set before the Texture is built
        // from the sheet pixels.
        g_graphics.setMaxTextureSize(4096);
        for (int i = 0; i < 4; ++i)
            sheet.setGlyphWidth('a' + i, i + 1);
        BitmapFontMetrics metrics = sheetMetrics();
        metrics.spaceWidth = 2;
        auto image = std::make_shared<Image>(sheet.size, 4, sheet.pixels.data());
        font = makeFont(metrics, &sheet, std::make_shared<Texture>(image));
    }

    // Lays the text out, then clips each glyph to screen; each result pairs a glyph's screen
    // rectangle with its texture rectangle.
    BitmapFont::GlyphCoords coords(std::string_view text, Fw::AlignmentFlag align, const Rect& screen)
    {
        std::vector<Point> positions;
        Size size;
        font->calculateGlyphsPositions(text, align, positions, &size);
        return font->getDrawTextCoords(text, size, align, screen, positions);
    }

    // Texture rectangle inside a glyph's cell, with inclusive edges relative to the cell origin;
    // rows 0 to 7 cover the font height.
    Rect tex(int code, int left, int right, int top = 0, int bottom = 7) const
    {
        const Point o = sheet.cellOrigin(code);
        return Rect::fromEdges(o.x + left, o.y + top, o.x + right, o.y + bottom);
    }

    GlyphSheet sheet;
    std::shared_ptr<BitmapFont> font;
};

// "dd" with no spacing is 8 wide; right-aligned in columns 10 to 14 it starts at 10 + 5 - 8 = 7,
// so the first d spans 7 to 10 and is cut to column 10 with texture column 3. Left-aligned "dddd"
// cuts the second d to column 14 with texture column 0. Bottom-aligned b starts 3 rows above the
// top, keeping texture rows 3 to 7. Centred c gets (10 - 3) / 2 = 3 and (11 - 8) / 2 = 1.
TEST_F(BitmapFontCoords, GlyphsAreClippedToTheScreenRectangleWithTheirTexture)
{
    using Pairs = BitmapFont::GlyphCoords;
    // Right-aligned "dd" is 8 wide in a 5-wide rectangle: the first glyph straddles the left edge.
    EXPECT_EQ(
        coords("dd", Fw::AlignTopRight, Rect(10, 20, 5, 8)),
        (Pairs{{Rect::fromEdges(10, 20, 10, 27), tex('d', 3, 3)}, {Rect::fromEdges(11, 20, 14, 27), tex('d', 0, 3)}}));
    // Left-aligned, the second glyph is cut at the right edge and the rest lies wholly outside.
    EXPECT_EQ(
        coords("dddd", Fw::AlignTopLeft, Rect(10, 20, 5, 8)),
        (Pairs{{Rect::fromEdges(10, 20, 13, 27), tex('d', 0, 3)}, {Rect::fromEdges(14, 20, 14, 27), tex('d', 0, 0)}}));
    // Bottom-aligned in a 5-high rectangle: the top 3 rows are cut; top-aligned the bottom 3.
    EXPECT_EQ(coords("b", Fw::AlignBottomLeft, Rect(0, 0, 10, 5)), (Pairs{{Rect(0, 0, 2, 5), tex('b', 0, 1, 3, 7)}}));
    EXPECT_EQ(coords("b", Fw::AlignTopLeft, Rect(0, 0, 10, 5)), (Pairs{{Rect(0, 0, 2, 5), tex('b', 0, 1, 0, 4)}}));
    // Centred: offsets are halves truncated towards zero.
    EXPECT_EQ(coords("c", Fw::AlignCenter, Rect(0, 0, 10, 11)), (Pairs{{Rect(3, 1, 3, 8), tex('c', 0, 2)}}));
}

TEST_F(BitmapFontCoords, NothingIsDrawnWithoutAScreenRectangleOrTexture)
{
    // An empty screen rectangle yields no glyphs, and so does a font built without a texture, even
    // with a valid rectangle.
    EXPECT_TRUE(coords("abc", Fw::AlignTopLeft, Rect()).empty());
    const auto untextured = makeFont(sheetMetrics(), &sheet);
    std::vector<Point> positions;
    Size size;
    untextured->calculateGlyphsPositions("abc", Fw::AlignTopLeft, positions, &size);
    EXPECT_TRUE(untextured->getDrawTextCoords("abc", size, Fw::AlignTopLeft, Rect(0, 0, 50, 50), positions).empty());
}

TEST_F(BitmapFontCoords, FillTextCoordsAddsOneQuadPerVisibleGlyph)
{
    std::vector<Point> positions;
    Size size;
    font->calculateGlyphsPositions("ab\tc", Fw::AlignTopLeft, positions, &size);
    auto buffer = std::make_shared<CoordsBuffer>();
    buffer->addRect(Rect(0, 0, 1, 1));
    // fillTextCoords empties the buffer and adds six vertices per visible glyph; the tab adds
    // none, so a, b and c give 18.
    font->fillTextCoords(buffer, "ab\tc", size, Fw::AlignTopLeft, Rect(0, 0, 100, 100), positions);
    EXPECT_EQ(buffer->getVertexCount(), 3 * 6) << "the buffer is cleared first";
    // The last glyph 'c' sits at x = 1 + 2 = 3 and is 3 wide: its quad spans x 3..6.
    const auto& v = buffer->getVertices();
    // Each glyph takes 12 floats, six x,y vertices, so glyph 2 starts at index 24: index 24 holds
    // its left x, 3, and index 26 its right x, 6.
    EXPECT_FLOAT_EQ(v[2 * 12], 3.f);
    EXPECT_FLOAT_EQ(v[2 * 12 + 2], 6.f);
    const Point c = sheet.cellOrigin('c');
    // The texture coordinates of c start at its cell's left edge.
    EXPECT_FLOAT_EQ(buffer->getTexCoords()[2 * 12], static_cast<float>(c.x));
}

TEST_F(BitmapFontCoords, ColouredRangesGoToOneBufferPerColour)
{
    const std::string text = "abcda\nb";
    std::vector<Point> positions;
    Size size;
    font->calculateGlyphsPositions(text, Fw::AlignTopLeft, positions, &size);
    std::vector<std::pair<Color, CoordsBufferPtr>> out;

    // Each pair starts a colour at that text index: indices 0 to 2 red, 3 to 5 blue (d, a and the
    // newline), 6 the same red given as Color(255, 0, 0); equal colours share one buffer.
    font->fillTextColorCoords(out, text, {{0, Color::red}, {3, Color::blue}, {6, Color(255, 0, 0)}}, size,
                              Fw::AlignTopLeft, Rect(0, 0, 100, 100), positions);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].first, Color::red);
    EXPECT_EQ(out[0].second->getVertexCount(), 4 * 6) << "a, b, c and, by the same packed colour, the last b";
    EXPECT_EQ(out[1].first, Color::blue);
    EXPECT_EQ(out[1].second->getVertexCount(), 2 * 6);

    // With no colour ranges all six glyphs go into one buffer keyed by transparent black, and out
    // is replaced, not appended to.
    font->fillTextColorCoords(out, text, {}, size, Fw::AlignTopLeft, Rect(0, 0, 100, 100), positions);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, Color(0, 0, 0, 0));
    EXPECT_EQ(out[0].second->getVertexCount(), 6 * 6);

    // An empty screen rectangle leaves out empty.
    font->fillTextColorCoords(out, text, {{0, Color::red}}, size, Fw::AlignTopLeft, Rect(), positions);
    EXPECT_TRUE(out.empty());
}

} // namespace
