#pragma once

#include <string>
#include <string_view>
#include <vector>

// Style sheets: rules of selectors and declarations, in source order. Each selector is split
// into a base selector for the selector engine and the state pseudo-classes it carried, which
// become widget state conditions. There is no specificity: rules apply in source order.
namespace css {

struct StateCondition
{
    std::string name; // lower case, one of statePseudoClasses()
    bool negated = false;

    bool operator==(const StateCondition&) const = default;
};

struct Declaration
{
    std::string property; // A-Z lower-cased, a leading "--" removed
    std::string value;    // trimmed, without "!important"
    bool important = false;

    bool operator==(const Declaration&) const = default;
};

struct StyleRule
{
    // Never empty; "*" for a selector that had nothing but state pseudo-classes.
    std::vector<std::string> selectors;
    // Parallel to selectors.
    std::vector<std::vector<StateCondition>> states;
    std::vector<Declaration> declarations;
};

struct StyleSheet
{
    std::vector<StyleRule> rules;
};

// Never fails: what cannot be read is skipped.
StyleSheet parse(std::string_view text);

// The ten state pseudo-classes: hover, focus, active, focus-visible, focus-within, checked,
// disabled, enabled, pressed, dragging.
bool isStatePseudoClass(std::string_view name);

namespace detail {

struct RawBlock
{
    std::string prelude; // a style rule's text before "{", leading white space skipped
    std::string body;
    bool isAtRule = false;
    std::string atRule; // kept, never evaluated
};

// White space here is every byte up to 0x20.
std::string_view trim(std::string_view text);
std::string stripComments(std::string_view text);
std::vector<RawBlock> splitBlocks(std::string_view text);
void buildRules(const std::vector<RawBlock>& blocks, StyleSheet& sheet);
std::vector<std::string> splitSelectorList(std::string_view text);
void collectStates(std::string_view selector, std::vector<StateCondition>& out, bool negated);
std::string baseSelector(std::string_view selector);
std::vector<Declaration> parseDeclarations(std::string_view body);

} // namespace detail
} // namespace css
