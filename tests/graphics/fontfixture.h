#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/geometry.h"
#include "graphics/bitmapfont.h"

// An RGBA glyph sheet built in memory: cells of `cell` size, `columns` per row, from code `first`.
struct GlyphSheet
{
    GlyphSheet(Size cell, int columns, int first = 32)
        : cell(cell), columns(columns), first(first),
          size(cell.width() * columns, cell.height() * ((256 - first + columns - 1) / columns)),
          pixels(static_cast<size_t>(size.area()) * 4, 0)
    { }

    void setAlpha(int x, int y, uint8_t alpha) { pixels[(static_cast<size_t>(y) * size.width() + x) * 4 + 3] = alpha; }
    void setRgb(int x, int y, uint8_t value)
    {
        for (int k = 0; k < 3; ++k)
            pixels[(static_cast<size_t>(y) * size.width() + x) * 4 + k] = value;
    }
    Point cellOrigin(int code) const
    {
        const int index = code - first;
        return {(index % columns) * cell.width(), (index / columns) * cell.height()};
    }
    // Makes `code` exactly `width` pixels wide by an opaque column at its right end.
    void setGlyphWidth(int code, int width, int row = 0)
    {
        const Point o = cellOrigin(code);
        setAlpha(o.x + width - 1, o.y + row, 255);
    }

    Size cell;
    int columns;
    int first;
    Size size;
    std::vector<uint8_t> pixels;
};

inline std::shared_ptr<BitmapFont> makeFont(const BitmapFontMetrics& metrics, const GlyphSheet* sheet,
                                            TexturePtr texture = nullptr)
{
    auto font = std::make_shared<BitmapFont>("test");
    const Size size = sheet ? sheet->size : Size(metrics.glyphSize.width() * 16, metrics.glyphSize.height() * 16);
    font->setup(metrics, sheet ? sheet->pixels.data() : nullptr, size, size, std::move(texture));
    return font;
}

// Every glyph one pixel wide and no spacing, so widths count bytes.
inline std::shared_ptr<BitmapFont> makeUnitFont(int spaceWidth = 1)
{
    BitmapFontMetrics metrics;
    metrics.glyphSize = {1, 1};
    metrics.height = 1;
    metrics.firstGlyph = 32;
    metrics.spaceWidth = spaceWidth;
    metrics.fixedGlyphWidth = 1;
    return makeFont(metrics, nullptr);
}
