/*
 * Turns style words into the widget enumerations by scanning small constant tables. Each
 * translator first normalises the word (trimmed and lower-cased, lower-cased with every blank
 * removed, or only lower-cased), then hands lookup its table and the value to give for a word
 * outside it.
 */
#include "ui/uitranslator.h"

#include <string_view>
#include <utility>

#include "core/stdext/string.h"

namespace {

// A linear scan over the N pairs in table order: the first equal name wins, so a later duplicate
// never matches; no match gives the fallback.
template<typename T, size_t N>
T lookup(const std::pair<std::string_view, T> (&table)[N], std::string_view word, T fallback)
{
    for (const auto& [name, value] : table)
        if (name == word)
            return value;
    return fallback;
}

// Inner blanks stay: " Hover " becomes "hover", while "check ed" matches nothing.
std::string trimmedLower(std::string word)
{
    stdext::tolower(word);
    stdext::trim(word);
    return word;
}

// Every blank goes, so "Top Left" becomes "topleft" and "vertical center" becomes
// "verticalcenter".
std::string compactLower(std::string word)
{
    stdext::tolower(word);
    stdext::remove_white_space(word);
    return word;
}

} // namespace

namespace Fw {

WidgetState translateState(std::string state)
{
    static constexpr std::pair<std::string_view, WidgetState> table[]{
        {"active", ActiveState},   {"focus", FocusState},         {"hover", HoverState},
        {"pressed", PressedState}, {"disabled", DisabledState},   {"checked", CheckedState},
        {"on", OnState},           {"first", FirstState},         {"middle", MiddleState},
        {"last", LastState},       {"alternate", AlternateState}, {"dragging", DraggingState},
        {"hidden", HiddenState},   {"mobile", MobileState},
    };
    // For example "  Focus " is trimmed and lower-cased to "focus", which gives FocusState.
    return lookup(table, trimmedLower(std::move(state)), InvalidState);
}

AlignmentFlag translateAlignment(std::string alignment)
{
    static constexpr std::pair<std::string_view, AlignmentFlag> table[]{
        {"topleft", AlignTopLeft},         {"topright", AlignTopRight},   {"bottomleft", AlignBottomLeft},
        {"bottomright", AlignBottomRight}, {"left", AlignLeftCenter},     {"right", AlignRightCenter},
        {"top", AlignTopCenter},           {"bottom", AlignBottomCenter}, {"center", AlignCenter},
    };
    // A word outside the table gives AlignNone; "left center" compacts to "leftcenter", which is
    // not in the table.
    return lookup(table, compactLower(std::move(alignment)), AlignNone);
}

AlignmentFlag translatePlacement(std::string placement)
{
    static constexpr std::pair<std::string_view, AlignmentFlag> table[]{
        {"", AlignNone},
        {"auto", AlignNone},
        {"top-left", AlignTopLeft},
        {"top-right", AlignTopRight},
        {"bottom-left", AlignBottomLeft},
        {"bottom-right", AlignBottomRight},
        {"left-center", AlignLeftCenter},
        {"center-left", AlignLeftCenter},
        {"right-center", AlignRightCenter},
        {"center-right", AlignRightCenter},
        {"top-center", AlignTopCenter},
        {"center-top", AlignTopCenter},
        {"bottom-center", AlignBottomCenter},
        {"center-bottom", AlignBottomCenter},
        {"center", AlignCenter},
        {"middle", AlignCenter},
    };
    // Lower-casing alone keeps blanks, so " auto" misses and falls to AlignTopLeft, while the
    // empty word hits the "" entry and gives AlignNone.
    stdext::tolower(placement);
    // The fallback here is AlignTopLeft, not AlignNone, so an unknown word still yields a
    // placement.
    return lookup(table, placement, AlignTopLeft);
}

AnchorEdge translateAnchorEdge(std::string anchorEdge)
{
    static constexpr std::pair<std::string_view, AnchorEdge> table[]{
        {"top", AnchorTop},
        {"bottom", AnchorBottom},
        {"left", AnchorLeft},
        {"right", AnchorRight},
        {"verticalcenter", AnchorVerticalCenter},
        {"horizontalcenter", AnchorHorizontalCenter},
    };
    // "Horizontal Center" compacts to "horizontalcenter"; anything unmatched gives AnchorNone.
    return lookup(table, compactLower(std::move(anchorEdge)), AnchorNone);
}

AutoFocusPolicy translateAutoFocusPolicy(std::string policy)
{
    static constexpr std::pair<std::string_view, AutoFocusPolicy> table[]{{"first", AutoFocusFirst},
                                                                          {"last", AutoFocusLast}};
    // Only "first" and "last" are known; any other word, the empty one included, gives
    // AutoFocusNone.
    return lookup(table, trimmedLower(std::move(policy)), AutoFocusNone);
}

} // namespace Fw
