#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/geometry.h"
#include "ui/csskeywords.h"
#include "ui/uiconst.h"
#include "ui/uihtmlsize.h"

// The flex basis: a unit and a number of pixels or percent.
struct FlexBasis
{
    enum class Unit : uint8_t
    {
        Auto,
        Pixels,
        Percent,
        Content
    };
    Unit unit = Unit::Auto;
    float value = 0.f;

    bool operator==(const FlexBasis&) const = default;
};

// The CSS flex properties a widget keeps for the HTML layout.
struct FlexProperties
{
    css::FlexDirection direction = css::FlexDirection::Row;
    css::FlexWrap wrap = css::FlexWrap::NoWrap;
    css::JustifyContent justifyContent = css::JustifyContent::FlexStart;
    css::AlignItems alignItems = css::AlignItems::Stretch;
    css::AlignContent alignContent = css::AlignContent::Stretch;
    css::AlignSelf alignSelf = css::AlignSelf::Auto;
    int32_t rowGap = 0; // pixels, never below 0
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
    css::Position positionType = css::Position::Static;
    FlexProperties flex;
    HtmlSizeSpec width;
    HtmlSizeSpec height;
    Size minSize;
    Size maxSize;
    bool marginLeftAuto = false;
    bool marginRightAuto = false;
};

// Readers of CSS value texts. Each keeps no state; words outside a reader's table give its
// first value (stretch for align-self).
namespace css {

std::string lowerCase(std::string_view text);
// The whole text as a number ("1.5"); nothing for an empty text or one with a unit.
std::optional<float> readFloat(std::string_view text);
std::optional<int32_t> readInt(std::string_view text);
// 0 for "" and "normal"; otherwise a length such as "12px".
int32_t readGap(std::string_view text);
FlexDirection readFlexDirection(std::string_view text);
FlexWrap readFlexWrap(std::string_view text);
// A word in lower case; nothing for one outside the table (flex-flow tells its words apart so).
std::optional<FlexDirection> findFlexDirection(std::string_view word);
std::optional<FlexWrap> findFlexWrap(std::string_view word);
// flex-end, end and right are flex-end.
JustifyContent readJustifyContent(std::string_view text);
// start and top are flex-start; end and bottom flex-end.
AlignItems readAlignItems(std::string_view text);
AlignContent readAlignContent(std::string_view text);
AlignSelf readAlignSelf(std::string_view text);
FlexBasis readFlexBasis(std::string_view text);
// Nothing for a word outside the display table.
std::optional<DisplayType> readDisplay(std::string_view text);
Overflow readOverflow(std::string_view text);
Position readPosition(std::string_view text);
Float readFloatType(std::string_view text);
// Compared as written: left, flex-start, start and inline-start are start; right, flex-end, end
// and inline-end are end.
JustifyItems readJustifyItems(std::string_view text);

} // namespace css
