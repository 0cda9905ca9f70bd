#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/const.h"
#include "core/geometry.h"
#include "graphics/bitmapfont.h"

struct AtlasRegion;

// A text drawn often and changed rarely: the layout is redone only when the text, font or
// alignment change, and the glyph coordinates only when the screen rectangle or the font
// texture's place in the current atlas change. Owned by value; drawn by one thread at a time.
class CachedText
{
public:
    CachedText();

    void draw(const Rect& rect, const Color& color);
    void update();

    void setText(const std::string& text);
    void setFont(const BitmapFontPtr& font);
    void setAlign(Fw::AlignmentFlag align);

    const std::string& getText() const { return m_text; }
    const BitmapFontPtr& getFont() const { return m_font; }
    Fw::AlignmentFlag getAlign() const { return m_align; }
    const Size& getTextSize() const { return m_textSize; }
    const std::shared_ptr<CoordsBuffer>& getCoordsBuffer() const { return m_textCoordsBuffer; }

private:
    void invalidateCoords();

    std::vector<Point> m_glyphsPositions;
    std::string m_text;
    Size m_textSize;
    Rect m_textCachedScreenCoords;
    BitmapFontPtr m_font;
    Fw::AlignmentFlag m_align = Fw::AlignCenter;
    const AtlasRegion* m_atlasRegion = nullptr;
    std::shared_ptr<CoordsBuffer> m_textCoordsBuffer;
};
