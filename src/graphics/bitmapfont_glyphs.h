/*
 * Walks the laid-out text and, for each glyph, hands the visitor its byte index, its screen
 * rectangle and its texture rectangle, both clipped to `screenCoords`. The positions come from
 * calculateGlyphsPositions and are relative to the text block; this walk first shifts them by the
 * alignment offset, then clips at the block origin, moves them to the screen, and trims the bottom
 * and right edges. The texture rectangle loses exactly the pixels the screen rectangle loses, so
 * the glyph is cropped rather than squeezed.
 */
#pragma once

// Private to the font: the clipping walk shared by the coordinate builders.

#include "graphics/bitmapfont.h"

template<typename Visit>
void BitmapFont::visitGlyphs(std::string_view text, const Size& textBoxSize, Fw::AlignmentFlag align,
                             const Rect& screenCoords, const std::vector<Point>& glyphsPositions, Visit&& visit) const
{
    // Without a valid target or a texture, nothing is visited.
    if (!screenCoords.isValid() || !m_texture)
        return;

    // The block is moved inside the rectangle. A screen height of 100 and a block height of 40
    // give 60 at the bottom and 30 when centred; a block taller than the rectangle gives a
    // negative offset, and the clipping below cuts off what lies outside.
    int dy = 0;
    if (align & Fw::AlignBottom)
        dy = screenCoords.height() - textBoxSize.height();
    else if (align & Fw::AlignVerticalCenter)
        dy = (screenCoords.height() - textBoxSize.height()) / 2;
    int dx = 0;
    if (align & Fw::AlignRight)
        dx = screenCoords.width() - textBoxSize.width();
    else if (align & Fw::AlignHorizontalCenter)
        dx = (screenCoords.width() - textBoxSize.width()) / 2;

    // The positions list only grows, so it can hold fewer entries than the text; bytes without a
    // position are not drawn.
    const size_t count = std::min(text.size(), glyphsPositions.size());
    for (size_t i = 0; i < count; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        // Control bytes such as newlines keep stale positions and must not be drawn.
        if (c < 32)
            continue;
        const Size& size = m_glyphsSize[c];
        // Codes the sheet does not hold have no size and draw nothing.
        if (size.width() < 1 || size.height() < 1)
            continue;

        const Point& p = glyphsPositions[i];
        // The edges are inclusive: a glyph 8 pixels wide at x 10 spans 10 to 17.
        Rect glyph = Rect::fromEdges(dx + p.x, dy + p.y, dx + p.x + size.width() - 1, dy + p.y + size.height() - 1);
        Rect tex = m_glyphsTextureCoords[c];

        // The glyph lies wholly above or left of the block origin.
        if (glyph.right() < 0 || glyph.bottom() < 0)
            continue;
        // A glyph straddling the top or left edge loses as many texture pixels as screen pixels.
        if (glyph.top() < 0) {
            tex.setTop(tex.top() - glyph.top());
            glyph.setTop(0);
        }
        if (glyph.left() < 0) {
            tex.setLeft(tex.left() - glyph.left());
            glyph.setLeft(0);
        }

        // Only now are the rectangles in screen space; the checks above used block coordinates.
        glyph.translate(screenCoords.topLeft());
        if (glyph.right() < screenCoords.left() || glyph.left() > screenCoords.right() ||
            glyph.bottom() < screenCoords.top() || glyph.top() > screenCoords.bottom())
            continue;

        // A glyph bottom of 105 against a screen bottom of 100 takes 5 rows off the texture
        // rectangle's bottom.
        if (glyph.bottom() > screenCoords.bottom()) {
            tex.setBottom(tex.bottom() - (glyph.bottom() - screenCoords.bottom()));
            glyph.setBottom(screenCoords.bottom());
        }
        if (glyph.right() > screenCoords.right()) {
            tex.setRight(tex.right() - (glyph.right() - screenCoords.right()));
            glyph.setRight(screenCoords.right());
        }
        // Trimming can leave an empty rectangle.
        if (!glyph.isValid() || !tex.isValid())
            continue;

        visit(i, glyph, tex);
    }
}
