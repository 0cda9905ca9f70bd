// The cascade: which declarations reach which node, and the widget style built from a node's
// tables. There is no specificity: sheets, rules and declarations apply in order, an important
// value is never replaced, and the inline style beats everything.
#include <algorithm>
#include <array>

#include "core/wyml/wymlnode.h"
#include "html/htmlmanager.h"
#include "html/htmlparser.h"
#include "ui/uiwidget.h"

namespace {

// The properties isHtmlInheritedProperty accepts. A declaration of one of them is copied down to
// descendants; the lookup is a linear find.
constexpr std::array<std::string_view, 21> kInheritedProperties = {
    "color",          "cursor",       "direction",   "font",           "font-family",  "font-scale", "font-size",
    "font-style",     "font-variant", "font-weight", "letter-spacing", "line-height",  "text-align", "text-indent",
    "text-transform", "unicode-bidi", "white-space", "word-spacing",   "writing-mode", "hyphens",    "text-lang"};

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// Gives an empty view for empty or all-white text, otherwise the span from the first to the last
// non-white byte: "  a b " gives "a b".
std::string_view trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

// The condition key of a state pseudo-class. The widgets know no "enabled" state, so ":enabled"
// is the negation of "disabled"; ":focus-visible" is the focus state.
std::string conditionKey(const css::StateCondition& condition)
{
    std::string_view name = condition.name;
    bool negated = condition.negated;
    if (name == "enabled") {
        name = "disabled";
        negated = !negated;
    } else if (name == "focus-visible") {
        name = "focus";
    }
    // Examples: an unnegated ":enabled" gives "$!disabled", a negated one "$disabled", and
    // ":focus-visible" gives "$focus".
    std::string key = negated ? "$!" : "$";
    key += name;
    return key;
}

// Writes one declaration into the node's table for key: "styles" for plain declarations, a
// condition key otherwise. A stored important value is kept. Any other value is replaced by the
// later write, so of two plain rules the later one wins. Inherited properties are pushed down to
// the descendants with this widget's html id as their source, but not for a rule whose only
// selector is "*": that rule writes to every node it matches itself.
void setDeclaration(HtmlNode& node, const std::string& key, const css::Declaration& declaration, bool universal)
{
    std::map<std::string, StyleValue>& table = node.styles().stateStyles[key];
    const auto it = table.find(declaration.property);
    if (it != table.end() && it->second.important)
        return;
    // The empty source marks the value as the node's own, so applyNodeStyle does not report it as
    // inherited.
    table[declaration.property] = {declaration.value, std::string(), declaration.important};
    if (!universal && isHtmlInheritedProperty(declaration.property))
        propagateInheritedStyle(node.widget->getHtmlId(), node, key, declaration.property, declaration.value);
}

// A leaf node holding one property and its value, used as one entry of the style handed to
// mergeStyle.
WYMLNodePtr styleKey(const std::string& tag, const std::string& value)
{
    WYMLNodePtr key = WYMLNode::create(tag, true);
    key->setValue(value);
    return key;
}

} // namespace

// One leading "*" is dropped first, so an attribute name such as "*color" counts like "color".
bool isHtmlInheritedProperty(std::string_view property)
{
    if (property.starts_with('*'))
        property.remove_prefix(1);
    return std::find(kInheritedProperties.begin(), kInheritedProperties.end(), property) != kInheritedProperties.end();
}

// Stores the value in the inheritedStyles of each element it passes; text nodes are not elements
// and get only their stateStyles entry. Each child's stateStyles table under key gets the value
// with source as its origin and no important flag. The node's own stateStyles are not written
// here.
void propagateInheritedStyle(const std::string& source, HtmlNode& node, const std::string& key,
                             const std::string& property, const std::string& value)
{
    if (node.isElement())
        node.styles().inheritedStyles[key][property] = value;
    for (const HtmlNodePtr& child : node.getChildren()) {
        std::map<std::string, StyleValue>& table = child->styles().stateStyles[key];
        const auto it = table.find(property);
        // A child holding an important value stops the walk there: neither it nor its subtree is
        // visited.
        if (it != table.end() && it->second.important)
            continue;
        table[property] = {value, source, false};
        propagateInheritedStyle(source, *child, key, property, value);
    }
}

// Splits on ";", then each piece on ":", keeping the first two non-empty parts, trimmed, as name
// and value. Pieces with fewer parts are dropped, and a later duplicate name overwrites an earlier
// one. For example, "color: red; ; a:b:c; x:" gives color=red and a=b.
void parseInlineStyle(std::string_view text, std::map<std::string, std::string>& out)
{
    size_t start = 0;
    // The "<=" lets the piece after the last ";" be read, or the whole text when there is none;
    // start then passes the size and the loop ends.
    while (start <= text.size()) {
        const size_t end = std::min(text.find(';', start), text.size());
        const std::string_view piece = trimmed(text.substr(start, end - start));
        start = end + 1;
        // The pieces between colons, empty ones skipped: a name and a value, the rest dropped.
        std::string_view parts[2];
        int count = 0;
        size_t from = 0;
        while (from <= piece.size() && count < 2) {
            const size_t to = std::min(piece.find(':', from), piece.size());
            if (to > from)
                parts[count++] = piece.substr(from, to - from);
            from = to + 1;
        }
        if (count == 2)
            out[std::string(trimmed(parts[0]))] = std::string(trimmed(parts[1]));
    }
}

// Rules run in sheet order, each selector queried below top. Nodes with no widget are skipped, as
// are nodes already marked htmlProcessed by applyNodeAttributes, so a fragment build does not
// restyle nodes finished before.
void HtmlManager::applyStyleSheet(const HtmlNodePtr& top, const css::StyleSheet& sheet)
{
    for (const css::StyleRule& rule : sheet.rules) {
        // Universal only for the single selector "*"; in "a, *" the inherited declarations are
        // still propagated.
        const bool universal = rule.selectors.size() == 1 && rule.selectors.front() == "*";
        // Each selector gives its own nodes its own form: the plain declarations, or one block
        // per state condition, so "a, a:hover" styles links also while they are not hovered.
        for (size_t s = 0; s < rule.selectors.size(); ++s) {
            const std::vector<css::StateCondition>& states = rule.states[s];
            for (const HtmlNodePtr& node : top->querySelectorAll(rule.selectors[s])) {
                if (!node->widget || node->htmlProcessed)
                    continue;
                checkHtmlLoadClosing();
                if (states.empty()) {
                    for (const css::Declaration& declaration : rule.declarations)
                        setDeclaration(*node, "styles", declaration, universal);
                    continue;
                }
                // A selector with several conditions, such as "a:hover:focus", writes the same
                // declarations into each condition's block separately ("$hover" and "$focus"), not
                // into one block needing both.
                for (const css::StateCondition& condition : states) {
                    const std::string key = conditionKey(condition);
                    for (const css::Declaration& declaration : rule.declarations)
                        setDeclaration(*node, key, declaration, universal);
                }
            }
        }
    }
}

// Each condition key becomes a block of its own in the style. The "styles" table, with the inline
// style laid over it, becomes top-level properties. The result maps each plain inherited property
// that came from an ancestor to that ancestor's html id. A node with no styles still merges an
// empty style and returns an empty map.
std::map<std::string, std::string> HtmlManager::applyNodeStyle(const UIWidgetPtr& widget, HtmlNode& node)
{
    const WYMLNodePtr style = WYMLNode::create();
    std::map<std::string, StyleValue> plain;
    if (const HtmlNodeStyles* styles = node.findStyles()) {
        for (const auto& [key, table] : styles->stateStyles) {
            if (key == "styles") {
                plain.insert(table.begin(), table.end());
                continue;
            }
            const WYMLNodePtr block = WYMLNode::create(key, true);
            for (const auto& [property, value] : table)
                block->addChild(styleKey(property, value.value));
            style->addChild(block);
        }
        // An inline value replaces a style sheet value, even an important one. Its empty source
        // means it is not reported as inherited.
        for (const auto& [property, value] : styles->inlineStyle)
            plain[property] = {value, std::string(), false};
    }
    std::map<std::string, std::string> inherited;
    for (const auto& [property, value] : plain) {
        style->addChild(styleKey(property, value.value));
        if (!value.inheritedFrom.empty() && isHtmlInheritedProperty(property))
            inherited[property] = value.inheritedFrom;
    }
    widget->mergeStyle(style);
    return inherited;
}
