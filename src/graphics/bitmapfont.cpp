/*
 * Lays out and draws text in a bitmap font indexed by byte value, 0 to 255. setup gives each glyph
 * a width and a texture rectangle. The width is either fixed or measured from the rightmost opaque
 * column of the glyph's cell in the sheet. calculateGlyphsPositions places each byte in pixels for
 * an alignment and can report the size of the text box. The drawing and filling methods pass those
 * positions to visitGlyphs, which yields a screen rectangle and a texture rectangle per glyph.
 * These are drawn directly or stored in coordinate buffers, one buffer per colour for coloured
 * text.
 */
#include "graphics/bitmapfont.h"

#include <algorithm>

#include "core/stdext/exception.h"
#include "graphics/atlaslayout.h"
#include "graphics/bitmapfont_glyphs.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawtarget.h"

namespace {

// Width of the glyph whose cell starts at (x0, y0): up to the last column holding a pixel with
// non-zero alpha within the first `rows` rows; a blank cell keeps the whole cell width.
int measureGlyphWidth(const uint8_t* sheet, const Size& sheetSize, int x0, int y0, int cellWidth, int rows)
{
    // The cell width and the row count are clipped to the sheet, so a partial cell at the image
    // edge is not read past its bounds. The scan runs from the rightmost column and stops at the
    // first opaque pixel.
    const int lastColumn = std::min(x0 + cellWidth, sheetSize.width()) - 1;
    const int lastRow = std::min(y0 + rows, sheetSize.height()) - 1;
    for (int x = lastColumn; x >= x0; --x) {
        for (int y = y0; y <= lastRow; ++y) {
            const size_t offset = (static_cast<size_t>(y) * sheetSize.width() + x) * 4;
            if (sheet[offset + 3] != 0)
                return x - x0 + 1;
        }
    }
    return cellWidth;
}

} // namespace

void BitmapFont::setup(const BitmapFontMetrics& metrics, const uint8_t* sheet, const Size& sheetSize,
                       const Size& textureSize, TexturePtr texture)
{
    const Size& cell = metrics.glyphSize;
    if (cell.width() < 1 || cell.height() < 1)
        throw stdext::exception("invalid glyph size {}x{}", cell.width(), cell.height());
    if (metrics.firstGlyph < 0 || metrics.firstGlyph > 255)
        throw stdext::exception("invalid first glyph {}", metrics.firstGlyph);
    const int columns = textureSize.width() / cell.width();
    if (columns < 1)
        throw stdext::exception("glyph width {} does not fit the texture width {}", cell.width(), textureSize.width());
    // Without a sheet the count stays 0. It is used only when measuring, and measuring needs a
    // sheet.
    const int sheetColumns = sheet ? sheetSize.width() / cell.width() : 0;
    if (sheet && !metrics.fixedGlyphWidth && sheetColumns < 1)
        throw stdext::exception("glyph width {} does not fit the image width {}", cell.width(), sheetSize.width());

    m_glyphHeight = metrics.height;
    m_firstGlyph = metrics.firstGlyph;
    m_yOffset = metrics.yOffset;
    m_glyphSpacing = metrics.spacing;
    m_texture = std::move(texture);

    // Codes below firstGlyph keep their previous sizes, and so does every code when there is
    // neither a fixed width nor a sheet.
    for (int i = m_firstGlyph; i < 256; ++i) {
        if (metrics.fixedGlyphWidth) {
            m_glyphsSize[i] = {*metrics.fixedGlyphWidth, m_glyphHeight};
        } else if (sheet) {
            const int index = i - m_firstGlyph;
            const int x0 = (index % sheetColumns) * cell.width();
            const int y0 = (index / sheetColumns) * cell.height();
            m_glyphsSize[i] = {measureGlyphWidth(sheet, sheetSize, x0, y0, cell.width(), m_glyphHeight), m_glyphHeight};
        }
    }

    // Space takes spaceWidth when it is given and the cell width otherwise, even below firstGlyph.
    // DEL is forced to width 1, and newline to width 1 at the glyph height, whatever the sheet
    // holds.
    m_glyphsSize[32].setWidth(metrics.spaceWidth.value_or(cell.width()));
    m_glyphsSize[127].setWidth(1);
    m_glyphsSize[10] = {1, m_glyphHeight};

    for (int i = m_firstGlyph; i < 256; ++i) {
        const int index = i - m_firstGlyph;
        // Texture cells use the texture's own column count, which may differ from the sheet's.
        // With 16-pixel cells in a 256-pixel-wide texture, code firstGlyph+17 sits at (16,16).
        const int x = cell.width() * (index % columns);
        const int y = cell.height() * (index / columns);
        // The edges are inclusive and use the glyph's width rather than the cell's, so only the
        // drawn part of the cell is sampled.
        m_glyphsTextureCoords[i] = Rect::fromEdges(x, y, x + m_glyphsSize[i].width() - 1, y + m_glyphHeight - 1);
    }
}

void BitmapFont::calculateGlyphsPositions(std::string_view text, Fw::AlignmentFlag align,
                                          std::vector<Point>& glyphsPositions, Size* textBoxSize) const
{
    // Kept per thread so that layout allocates nothing once warmed up, whichever thread draws.
    thread_local std::vector<int> lineWidths;

    // Empty text with a box requested reports one empty line and leaves the positions untouched.
    if (textBoxSize && text.empty()) {
        *textBoxSize = {0, m_glyphHeight};
        return;
    }

    const size_t length = text.size();
    // The vector only grows, to at least 1024 entries, and is never shrunk. Entries for newlines
    // and for bytes below 32 are not written below.
    if (glyphsPositions.capacity() < length)
        glyphsPositions.reserve(std::max<size_t>(1024, length));
    if (glyphsPositions.size() < length)
        glyphsPositions.resize(length);

    // Line widths are needed only for right or centred alignment or to report the box.
    // Left-aligned text without a box skips this pass.
    const bool measure = (align & (Fw::AlignRight | Fw::AlignHorizontalCenter)) || textBoxSize;
    int blockWidth = 0;
    if (measure) {
        lineWidths.clear();
        lineWidths.push_back(0);
        for (size_t i = 0; i < length; ++i) {
            const auto c = static_cast<uint8_t>(text[i]);
            if (c == '\n') {
                lineWidths.push_back(0);
            } else if (c >= 32) {
                // Bytes below 32, other than newline, add no width and get no position.
                lineWidths.back() += m_glyphsSize[c].width();
                // The spacing belongs between glyphs, not after the last one of a line.
                if (i + 1 < length && text[i + 1] != '\n')
                    lineWidths.back() += m_glyphSpacing.width();
            }
        }
        // The block is as wide as its widest line. Example: with widths 6, 7 and 5 and a spacing
        // of 1, the lines "ab" (14) and "c" (5) give 14.
        blockWidth = *std::max_element(lineWidths.begin(), lineWidths.end());
    }

    size_t line = 0;
    Point pen{0, m_yOffset};
    const auto startLine = [&] {
        const int width = measure ? lineWidths[line] : 0;
        // Each line is shifted within the block. In a 14-wide block, a 5-wide line starts at 9
        // when right-aligned and at 4 when centred, since the halving truncates.
        if (align & Fw::AlignRight)
            pen.x = blockWidth - width;
        else if (align & Fw::AlignHorizontalCenter)
            pen.x = (blockWidth - width) / 2;
        else
            pen.x = 0;
    };

    startLine();
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c == '\n') {
            pen.y += m_glyphHeight + m_glyphSpacing.height();
            ++line;
            startLine();
        } else if (c >= 32) {
            glyphsPositions[i] = pen;
            pen.x += m_glyphsSize[c].width() + m_glyphSpacing.width();
        }
    }

    // The height counts every line. With a yOffset of 0, two lines of height 10 and a vertical
    // spacing of 2 leave pen.y at 12, so the box is 22 high.
    if (textBoxSize)
        *textBoxSize = {blockWidth, pen.y + m_glyphHeight};
}

BitmapFont::GlyphCoords BitmapFont::getDrawTextCoords(std::string_view text, const Size& textBoxSize,
                                                      Fw::AlignmentFlag align, const Rect& screenCoords,
                                                      const std::vector<Point>& glyphsPositions) const
{
    GlyphCoords coords;
    visitGlyphs(text, textBoxSize, align, screenCoords, glyphsPositions,
                [&](size_t, const Rect& glyph, const Rect& tex) { coords.emplace_back(glyph, tex); });
    return coords;
}

int BitmapFont::lineWidth(std::string_view bytes) const
{
    if (bytes.empty())
        return 0;
    // Every byte counts here, newlines and control bytes included, with one spacing between each
    // pair: "ab" at widths 6 and 7 with a spacing of 1 gives 14.
    int width = m_glyphSpacing.width() * static_cast<int>(bytes.size() - 1);
    for (const char c : bytes)
        width += m_glyphsSize[static_cast<uint8_t>(c)].width();
    return width;
}

void BitmapFont::drawText(std::string_view text, const Rect& screenCoords, const Color& color,
                          Fw::AlignmentFlag align) const
{
    thread_local std::vector<Point> positions;
    Size textBoxSize;
    calculateGlyphsPositions(text, align, positions, &textBoxSize);
    visitGlyphs(text, textBoxSize, align, screenCoords, positions, [&](size_t, const Rect& glyph, const Rect& tex) {
        drawtarget::addTexturedRect(glyph, m_texture, tex, color);
    });
}

namespace {

Point atlasOffset(const AtlasRegion* region) { return region ? Point(region->x, region->y) : Point(); }

} // namespace

void BitmapFont::fillTextCoords(const CoordsBufferPtr& coords, std::string_view text, const Size& textBoxSize,
                                Fw::AlignmentFlag align, const Rect& screenCoords,
                                const std::vector<Point>& glyphsPositions, const AtlasRegion* atlasRegion) const
{
    coords->clear();
    // With an atlas region, texture rectangles are shifted by its corner so that they address the
    // glyphs inside the atlas layer. Without one, they stay relative to the font texture.
    const Point offset = atlasOffset(atlasRegion);
    visitGlyphs(text, textBoxSize, align, screenCoords, glyphsPositions,
                [&](size_t, const Rect& glyph, const Rect& tex) { coords->addRect(glyph, tex.translated(offset)); });
}

void BitmapFont::fillTextColorCoords(std::vector<std::pair<Color, CoordsBufferPtr>>& colorCoords, std::string_view text,
                                     const TextColors& textColors, const Size& textBoxSize, Fw::AlignmentFlag align,
                                     const Rect& screenCoords, const std::vector<Point>& glyphsPositions,
                                     const AtlasRegion* atlasRegion) const
{
    colorCoords.clear();
    // An invalid rectangle or a font without a texture leaves colorCoords empty.
    if (!screenCoords.isValid() || !m_texture)
        return;

    // Buffers by packed colour, in the order the colours first appear; equal colours share one.
    thread_local std::vector<std::pair<uint32_t, CoordsBufferPtr>> buffers;
    buffers.clear();
    const auto bufferFor = [&](uint32_t rgba) -> CoordsBuffer& {
        // A linear search over the colours seen so far keeps them in the order they first appear,
        // and that order carries over to colorCoords.
        for (auto& [key, buffer] : buffers)
            if (key == rgba)
                return *buffer;
        return *buffers.emplace_back(rgba, std::make_shared<CoordsBuffer>()).second;
    };

    const Point offset = atlasOffset(atlasRegion);
    size_t colorIndex = 0;
    visitGlyphs(
        text, textBoxSize, align, screenCoords, glyphsPositions, [&](size_t i, const Rect& glyph, const Rect& tex) {
            // textColors is read as ascending pairs of a starting byte index and a colour. The
            // index advances while the next entry starts at or before this byte. Example: {(0,
            // red), (5, blue)} puts bytes 0 to 4 in red and the rest in blue.
            while (colorIndex + 1 < textColors.size() && static_cast<int>(i) >= textColors[colorIndex + 1].first)
                ++colorIndex;
            // Without any colours, every glyph goes into a single buffer keyed 0.
            const uint32_t rgba = textColors.empty() ? 0u : textColors[colorIndex].second.rgba();
            bufferFor(rgba).addRect(glyph, tex.translated(offset));
        });

    colorCoords.reserve(buffers.size());
    for (auto& [rgba, buffer] : buffers)
        colorCoords.emplace_back(Color(rgba), std::move(buffer));
    // The buffers were moved out, and clearing the per-thread list leaves it holding no entries
    // until the next call.
    buffers.clear();
}
