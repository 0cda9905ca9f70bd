/*
 * Keeps one coordinates buffer per text. Setters rerun the layout and empty the buffer. draw
 * refills the buffer only when the rectangle or the atlas region differs from the one it was built
 * for, then hands the same buffer to the draw target each frame.
 */
#include "graphics/cachedtext.h"

#include "graphics/coordsbuffer.h"
#include "graphics/drawtarget.h"

CachedText::CachedText() : m_textCoordsBuffer(std::make_shared<CoordsBuffer>()) { }

void CachedText::draw(const Rect& rect, const Color& color)
{
    if (!m_font)
        return;

    // Read on every draw, because the texture can enter the atlas or move in it at any time;
    // coordinates built for another region would sample the wrong pixels.
    const AtlasRegion* region = m_font->getTexture() ? drawtarget::atlasRegion(m_font->getTexture()) : nullptr;
    if (region != m_atlasRegion) {
        m_atlasRegion = region;
        invalidateCoords();
    }

    // The rectangle is the cache key. An equal rectangle reuses the buffer without rebuilding it.
    if (rect != m_textCachedScreenCoords) {
        m_textCachedScreenCoords = rect;
        m_font->fillTextCoords(m_textCoordsBuffer, m_text, m_textSize, m_align, rect, m_glyphsPositions, m_atlasRegion);
    }

    drawtarget::addCoords(color, m_font->getTexture(), m_textCoordsBuffer, m_atlasRegion);
}

void CachedText::update()
{
    // Without a font the positions keep their old values, but the coordinates are still dropped.
    if (m_font)
        m_font->calculateGlyphsPositions(m_text, m_align, m_glyphsPositions, &m_textSize);
    invalidateCoords();
}

void CachedText::invalidateCoords()
{
    // Emptied too, so that a draw at the empty rectangle, which matches the reset cache key,
    // cannot show coordinates of an older layout.
    m_textCachedScreenCoords = {};
    m_textCoordsBuffer->clear();
}

void CachedText::setText(const std::string& text)
{
    // Each setter returns early on an equal value, so setting the same text again costs nothing.
    if (m_text == text)
        return;
    m_text = text;
    update();
}

void CachedText::setFont(const BitmapFontPtr& font)
{
    if (m_font == font)
        return;
    m_font = font;
    update();
}

void CachedText::setAlign(Fw::AlignmentFlag align)
{
    if (m_align == align)
        return;
    m_align = align;
    update();
}
