#pragma once

// The CSS keywords a widget keeps for the HTML layout, one enumeration per property, in the
// order of the readers' tables (uicss.cpp). The first name is the value a widget starts with.
#include <cstdint>

namespace css {

enum class FlexDirection : uint8_t
{
    Row,
    RowReverse,
    Column,
    ColumnReverse
};

enum class FlexWrap : uint8_t
{
    NoWrap,
    Wrap,
    WrapReverse
};

enum class JustifyContent : uint8_t
{
    FlexStart,
    FlexEnd,
    Center,
    SpaceBetween,
    SpaceAround,
    SpaceEvenly
};

// Also what an item's align-self resolves to.
enum class AlignItems : uint8_t
{
    Stretch,
    FlexStart,
    FlexEnd,
    Center,
    Baseline
};

enum class AlignContent : uint8_t
{
    Stretch,
    FlexStart,
    FlexEnd,
    Center,
    SpaceBetween,
    SpaceAround,
    SpaceEvenly
};

// Auto takes the container's align-items.
enum class AlignSelf : uint8_t
{
    Auto,
    Stretch,
    FlexStart,
    FlexEnd,
    Center,
    Baseline
};

enum class Overflow : uint8_t
{
    Visible,
    Hidden,
    Scroll,
    Auto,
    Clip
};

enum class Position : uint8_t
{
    Static,
    Absolute,
    Relative
};

enum class Float : uint8_t
{
    None,
    Left,
    Right,
    InlineStart,
    InlineEnd
};

// Normal stands for every word outside the table: the box keeps its place.
enum class JustifyItems : uint8_t
{
    Normal,
    Center,
    Start,
    End
};

constexpr bool isHorizontal(FlexDirection direction)
{
    return direction == FlexDirection::Row || direction == FlexDirection::RowReverse;
}

constexpr bool isReversed(FlexDirection direction)
{
    return direction == FlexDirection::RowReverse || direction == FlexDirection::ColumnReverse;
}

// The alignment an item takes across its line.
constexpr AlignItems resolveAlignSelf(AlignSelf self, AlignItems container)
{
    switch (self) {
    case AlignSelf::Auto: return container;
    case AlignSelf::FlexStart: return AlignItems::FlexStart;
    case AlignSelf::FlexEnd: return AlignItems::FlexEnd;
    case AlignSelf::Center: return AlignItems::Center;
    case AlignSelf::Baseline: return AlignItems::Baseline;
    case AlignSelf::Stretch: break;
    }
    return AlignItems::Stretch;
}

} // namespace css
