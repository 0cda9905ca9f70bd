#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/geometry.h"
#include "ui/uiconst.h"
#include "ui/uihtmlsize.h"

// The flex basis: a unit and a number of pixels or percent.
struct FlexBasis
{
    enum Unit : uint8_t
    {
        Auto = 0,
        Pixels = 1,
        Percent = 2,
        Content = 3
    };
    Unit unit = Auto;
    float value = 0.f;

    bool operator==(const FlexBasis&) const = default;
};

// The CSS flex properties a widget keeps for the HTML layout; the numbers are the readers'.
struct FlexProperties
{
    uint8_t direction = 0;      // row, row-reverse, column, column-reverse
    uint8_t wrap = 0;           // nowrap, wrap, wrap-reverse
    uint8_t justifyContent = 0; // flex-start, flex-end, center, space-between, -around, -evenly
    uint8_t alignItems = 0;     // stretch, flex-start, flex-end, center, baseline
    uint8_t alignContent = 0;   // stretch, flex-start, flex-end, center, space-between, -around, -evenly
    uint8_t alignSelf = 0;      // auto, stretch, flex-start, flex-end, center, baseline
    int32_t rowGap = 0;         // pixels, never below 0
    int32_t columnGap = 0;
    int32_t order = 0;
    float grow = 0.f; // never below 0
    float shrink = 1.f;
    FlexBasis basis;
};

// What the flex layout reads of an item or container, copied at once.
struct FlexSnapshot
{
    DisplayType display = DisplayInline;
    uint8_t positionType = 0;
    FlexProperties flex;
    HtmlSizeSpec width;
    HtmlSizeSpec height;
    Size minSize;
    Size maxSize;
    bool marginLeftAuto = false;
    bool marginRightAuto = false;
};

// Readers of CSS value texts. Each keeps no state; words outside a reader's table give its
// first value (1, stretch, for align-self).
namespace css {

std::string lowerCase(std::string_view text);
// The whole text as a number ("1.5"); nothing for an empty text or one with a unit.
std::optional<float> readFloat(std::string_view text);
std::optional<int32_t> readInt(std::string_view text);
// 0 for "" and "normal"; otherwise a length such as "12px".
int32_t readGap(std::string_view text);
uint8_t readFlexDirection(std::string_view text);
uint8_t readFlexWrap(std::string_view text);
uint8_t readJustifyContent(std::string_view text);
uint8_t readAlignItems(std::string_view text);
uint8_t readAlignContent(std::string_view text);
uint8_t readAlignSelf(std::string_view text);
FlexBasis readFlexBasis(std::string_view text);
// Nothing for a word outside the display table.
std::optional<DisplayType> readDisplay(std::string_view text);
// hidden 1, scroll 2, auto 3, clip 4, anything else 0 (visible).
uint8_t readOverflow(std::string_view text);
// absolute 1, relative 2, anything else 0 (static).
uint8_t readPosition(std::string_view text);
// left 1, right 2, inline-start 3, inline-end 4, anything else 0.
uint8_t readFloatType(std::string_view text);
// Compared as written: center 1; left, flex-start, start, inline-start 2; right, flex-end, end,
// inline-end 3; anything else 0.
uint8_t readJustifyItems(std::string_view text);

} // namespace css
