/*
 * Binds g_fonts to the FontManager object g_fonts for clearing, importing and checking fonts.
 */
#include "fwapi/apibinder.h"
#include "graphics/fontmanager.h"

void fwapi::registerFonts()
{
    Singleton("g_fonts")
        .fn("clearFonts", &FontManager::clearFonts, &g_fonts)
        .fn("importFont", &FontManager::importFont, &g_fonts)
        .fn("fontExists", &FontManager::fontExists, &g_fonts);
}
