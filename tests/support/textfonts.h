#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "game/gameconfig.h"
#include "graphics/fontmanager.h"
#include "graphics/graphics.h"
#include "support/datadir.h"

// Both text fonts of the game configuration, made from the bundled glyph sheet (8 x 12 glyphs),
// written under "/fonts" by the fixture's own file writer (its virtual root), or else in a
// temporary data directory of their own; released again when it goes away. Header-only: the
// suites that use it link the graphics and game layers, the support library does not.
class TextFonts
{
public:
    using Writer = std::function<void(std::string_view path, std::string_view contents)>;

    explicit TextFonts(Writer write = nullptr)
    {
        if (!write) {
            m_dir.emplace();
            write = [this](std::string_view path, std::string_view contents) { m_dir->write(path, contents); };
        }
        g_graphics.setMaxTextureSize(4096);
        write("fonts/sheet.png", readRealFile(QLN_SOURCE_DIR "/data/fonts/quillon-8x12.png"));
        for (const std::string name : {"verdana-11px-rounded", "verdana-11px-antialised"}) {
            write("fonts/" + name + ".wyfont", "Font\n  name: " + name +
                                                   "\n  texture: sheet\n  height: 12\n  glyph-size: 8 12\n"
                                                   "  space-width: 4\n  spacing: 1 0\n");
            g_fonts.importFont("/fonts/" + name);
        }
        g_gameConfig.loadFonts();
    }
    ~TextFonts()
    {
        g_gameConfig.releaseFonts();
        g_fonts.clearFonts();
    }
    TextFonts(const TextFonts&) = delete;
    TextFonts& operator=(const TextFonts&) = delete;

private:
    std::optional<TempDataDir> m_dir;
};
