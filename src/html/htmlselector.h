#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class HtmlNode;

enum class AttributeOperator : int32_t
{
    Presence = 0,
    Equals = 1,    // =
    Word = 2,      // ~=
    Prefix = 3,    // ^=
    Suffix = 4,    // $=
    Substring = 5, // *=
    Dash = 6,      // |=
};

struct AttributeSelector
{
    std::string name; // lower case
    std::string value;
    AttributeOperator op = AttributeOperator::Presence;
};

// How the compound written to the left relates to the node that matched this one.
enum class Combinator : int32_t
{
    Descendant = 0,
    Child = 1,
    Adjacent = 2,
    Sibling = 3
};

struct ComplexSelector;
using SelectorPtr = std::shared_ptr<const ComplexSelector>;

// An An+B formula, read once.
struct NthFormula
{
    bool valid = false;
    int64_t a = 0; // 0: the index must equal b
    int64_t b = 0;

    static NthFormula parse(std::string_view text);
    bool matches(int64_t index) const;
};

// One pseudo-class of a compound: its text as written after ":" and what it tests.
struct PseudoClass
{
    enum class Kind : uint8_t
    {
        Nodes,
        Hover,
        Focus,
        Active,
        FocusVisible,
        FocusWithin,
        Disabled,
        Enabled,
        Checked,
        Root,
        Scope,
        FirstChild,
        LastChild,
        OnlyChild,
        OnlyOfType,
        Empty,
        NthChild,
        NthLastChild,
        FirstOfType,
        LastOfType,
        NthOfType,
        NthLastOfType,
        Not,
        Is,
        Has,
        Unknown, // any other text: always true
    };

    std::string text;
    Kind kind = Kind::Unknown;
    NthFormula nth;
    // The items of not(), is() and where(); the one selector of has().
    std::vector<SelectorPtr> arguments;

    static PseudoClass compile(std::string_view text);
};

struct CompoundSelector
{
    std::string tag; // lower case; empty: any element
    std::string id;
    std::vector<std::string> classes;
    std::vector<AttributeSelector> attributes;
    std::vector<PseudoClass> pseudoClasses;
    Combinator combinator = Combinator::Descendant;
    // Carries "nodes", "node-all" or "all-node", which make text nodes selectable.
    bool selectsNodes = false;
};

// Compounds from the subject (the rightmost) to the leftmost.
struct ComplexSelector
{
    std::vector<CompoundSelector> compounds;
};

// Pieces of a selector list, cut at commas outside parentheses and brackets; empty pieces are
// dropped, the rest is not trimmed.
std::vector<std::string_view> splitSelectorList(std::string_view text);
ComplexSelector parseSelector(std::string_view text);
// The parsed form of a list item, from a cache of the most recently used 4096 texts.
SelectorPtr getCachedSelector(std::string_view text);

bool matchComplex(HtmlNode* node, const ComplexSelector& selector, size_t k = 0);
bool matchCompound(HtmlNode* node, const CompoundSelector& compound);
bool matchPseudoClass(HtmlNode* node, std::string_view pseudo);
bool matchesNth(int64_t index, std::string_view formula);
