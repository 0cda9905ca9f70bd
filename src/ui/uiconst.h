#pragma once

#include <cstdint>

// The widget vocabulary shared with scripts and style files by number: the values must not change.
namespace Fw {

// Bits of a widget's states; the words are those of translateState.
enum WidgetState : int32_t
{
    InvalidState = -1,
    DefaultState = 0,
    ActiveState = 1,
    FocusState = 2,
    HoverState = 4,
    PressedState = 8,
    DisabledState = 16,
    CheckedState = 32,
    OnState = 64,
    FirstState = 128,
    MiddleState = 256,
    LastState = 512,
    AlternateState = 1024,
    DraggingState = 2048,
    HiddenState = 4096,
    MobileState = 8192,
    LastWidgetState = 16384
};

enum FocusReason : uint8_t
{
    MouseFocusReason = 0,
    KeyboardFocusReason = 1,
    ActiveFocusReason = 2,
    OtherFocusReason = 3
};

enum AutoFocusPolicy : uint8_t
{
    AutoFocusNone = 0,
    AutoFocusFirst = 1,
    AutoFocusLast = 2
};

enum AnchorEdge : uint8_t
{
    AnchorNone = 0,
    AnchorTop = 1,
    AnchorBottom = 2,
    AnchorLeft = 3,
    AnchorRight = 4,
    AnchorVerticalCenter = 5,
    AnchorHorizontalCenter = 6
};

// The text events a widget listens for (bits).
enum WidgetEvents : int32_t
{
    TextClickEvent = 1,
    TextHoverEvent = 2
};

} // namespace Fw

// CSS display kinds, by the numbers scripts and the HTML layout share; a new widget is inline.
enum DisplayType : uint8_t
{
    DisplayNone = 0,
    DisplayBlock = 1,
    DisplayInline = 2,
    DisplayInlineBlock = 3,
    DisplayFlex = 4,
    DisplayInlineFlex = 5,
    DisplayGrid = 6,
    DisplayInlineGrid = 7,
    DisplayTable = 8,
    DisplayTableRowGroup = 9,
    DisplayTableHeaderGroup = 10,
    DisplayTableFooterGroup = 11,
    DisplayTableRow = 12,
    DisplayTableCell = 13,
    DisplayTableColumnGroup = 14,
    DisplayTableColumn = 15,
    DisplayTableCaption = 16,
    DisplayListItem = 17,
    DisplayRunIn = 18,
    DisplayContents = 19,
    DisplayInitial = 20,
    DisplayInherit = 21
};
