#pragma once

#include <cstdint>
#include <string_view>

// How a width or height text is measured. The numbers are shared with the HTML layout.
enum class HtmlSizeUnit : uint8_t
{
    Auto = 0,
    FitContent = 1,
    Px = 2,
    Em = 3,
    Percent = 4
};

// A width or height given as text: what was asked for and what was last applied.
struct HtmlSizeSpec
{
    HtmlSizeUnit unit = HtmlSizeUnit::Px;
    int16_t value = 0;
    // The size last applied to the rectangle in pixels; -1 when none.
    int16_t applied = -1;
    uint32_t stamp = 0;
    // The size still has to be resolved by the HTML layout.
    bool dirty = false;
    // The unit as given, before the display kind or the position changed it: a later display
    // kind stores the size again from it.
    HtmlSizeUnit given = HtmlSizeUnit::Px;
};

// The sides of the CSS offsets, in their stored order.
enum class HtmlSide : uint8_t
{
    Top = 0,
    Right = 1,
    Bottom = 2,
    Left = 3
};

// A CSS offset ("top", "right", "bottom", "left"): its unit and number once set.
struct HtmlOffset
{
    HtmlSizeUnit unit = HtmlSizeUnit::Px;
    int16_t value = 0;
    bool isSet = false;
};

// The unit of a trimmed, lower-cased size text: "auto", "fit-content", a "px", "em" or "%"
// suffix; anything else counts as pixels.
HtmlSizeUnit parseHtmlSizeUnit(std::string_view text);
// The number of a size text: the text without its unit suffix, read leniently (digits
// anywhere, "10.5" rounds to 11, no digit gives 0).
int parseHtmlSizeNumber(std::string_view text, HtmlSizeUnit unit);
