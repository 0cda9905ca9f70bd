/*
 * Keeps the registry's font list and its two defaults. Lookups scan the list by name in import
 * order.
 */
#include "graphics/fontmanager.h"

#include <algorithm>

#include "core/logger.h"

FontManager g_fonts;

void FontManager::clearFonts()
{
    m_fonts.clear();
    m_defaultFont.reset();
    m_defaultWidgetFont.reset();
}

bool FontManager::fontExists(std::string_view name) const
{
    return std::any_of(m_fonts.begin(), m_fonts.end(), [&](const BitmapFontPtr& f) { return f->getName() == name; });
}

// A missing name is logged and the default font is returned, which is null when no font has been
// imported.
BitmapFontPtr FontManager::getFont(std::string_view name) const
{
    for (const BitmapFontPtr& font : m_fonts)
        if (font->getName() == name)
            return font;
    g_logger.error("font '{}' not found", name);
    return m_defaultFont;
}
