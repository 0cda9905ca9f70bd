#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graphics/bitmapfont.h"

// The process-wide registry of bitmap fonts, in import order, with the font that lookups of a
// missing name fall back to and the font new widgets start with.
class FontManager
{
public:
    void clearFonts();
    // Loads a font description ("wyfont"); false, with the error logged, when it fails. A font of
    // the same name is replaced only once the new one has loaded.
    bool importFont(std::string file);
    bool fontExists(std::string_view name) const;
    // The font of that name, else (logged) the default font, which may be none.
    BitmapFontPtr getFont(std::string_view name) const;

    const BitmapFontPtr& getDefaultFont() const { return m_defaultFont; }
    const BitmapFontPtr& getDefaultWidgetFont() const { return m_defaultWidgetFont; }
    void setDefaultWidgetFont(BitmapFontPtr font) { m_defaultWidgetFont = std::move(font); }
    const std::vector<BitmapFontPtr>& getFonts() const { return m_fonts; }

private:
    std::vector<BitmapFontPtr> m_fonts;
    BitmapFontPtr m_defaultFont;
    BitmapFontPtr m_defaultWidgetFont;
};

extern FontManager g_fonts;
