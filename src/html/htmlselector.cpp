/*
 * Compiles CSS-like selector strings and matches them against node trees. A comma list is split
 * into items, each parsed into a ComplexSelector whose compounds are stored subject first, and
 * parsed selectors are kept in a shared least-recently-used cache. A query gathers candidates for
 * the subject compound from the top node's id, class and tag indexes or from a walk of the scope's
 * subtree. It then checks each candidate right to left through matchFrom, which climbs ancestors
 * or steps back over siblings as each combinator says. A thread-local scope pointer, set for the
 * length of a query by ScopeGuard, lets :scope recognise the node the query was called on.
 */
#include "html/htmlselector.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <charconv>
#include <limits>
#include <list>

#include "html/htmlnode.h"
#include "html/htmlnode_p.h"

using namespace html::detail;

namespace {

// The node a running query was called on; read by ":scope" and the candidate filter.
thread_local HtmlNode* t_selectorScope = nullptr;

// Restores the previous scope on exit, so nested queries on one thread each see their own node.
class ScopeGuard
{
public:
    explicit ScopeGuard(HtmlNode* scope) : m_saved(t_selectorScope) { t_selectorScope = scope; }
    ~ScopeGuard() { t_selectorScope = m_saved; }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    HtmlNode* m_saved;
};

bool isIdentChar(char c) { return isAsciiAlnum(c) || c == '-' || c == '_'; }

// Reads letters, digits, '-' and '_' from i on; gives an empty view when there are none.
std::string_view readIdent(std::string_view text, size_t& i)
{
    const size_t start = i;
    while (i < text.size() && isIdentChar(text[i]))
        ++i;
    return text.substr(start, i - start);
}

// Selectors also count vertical tab as white space, which HTML text does not.
bool isSelectorSpace(char c) { return isHtmlSpace(c) || c == '\v'; }

// std::stoi's reading: an optional sign, at least one digit, anything after the digits ignored,
// and the value within 32 bits.
bool readInt(std::string_view text, int64_t& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const size_t start = i;
    int64_t v = 0;
    while (i < text.size() && isAsciiDigit(text[i])) {
        v = v * 10 + (text[i] - '0');
        // Stops as soon as the magnitude passes 2^31, so the 64-bit value never overflows; 2^31
        // itself passes for '-2147483648'.
        if (v > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1)
            return false;
        ++i;
    }
    if (i == start)
        return false;
    v = negative ? -v : v;
    // '2147483648' fails here, while its negative is kept.
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
        return false;
    value = v;
    return true;
}

// ---- parsing

void parseAttributeSelector(std::string_view token, size_t& i, CompoundSelector& compound)
{
    const auto skipSpace = [&] {
        while (i < token.size() && isSelectorSpace(token[i]))
            ++i;
    };
    // i is on '['; on return it is past the closing ']' or at the end of the token.
    ++i; // "["
    skipSpace();
    AttributeSelector attribute;
    const size_t nameStart = i;
    // The name runs until white space, ']' or an operator byte and is lowered; values keep their
    // case.
    while (i < token.size() && !isSelectorSpace(token[i]) &&
           std::string_view("]=~^$*|").find(token[i]) == std::string_view::npos)
        ++i;
    attribute.name = toLowerAscii(token.substr(nameStart, i - nameStart));
    skipSpace();
    if (i < token.size() && token[i] == '=') {
        // A doubled '=' leaves the operator as Presence, so '[a==b]' only asks that a be present.
        if (i + 1 >= token.size() || token[i + 1] != '=') {
            attribute.op = AttributeOperator::Equals;
            ++i;
        }
    } else if (i + 1 < token.size() && token[i + 1] == '=') {
        // '~=', '^=', '$=', '*=' and '|=' give Word, Prefix, Suffix, Substring and Dash; any other
        // byte before '=' leaves Presence and i unchanged.
        switch (token[i]) {
        case '~': attribute.op = AttributeOperator::Word; break;
        case '^': attribute.op = AttributeOperator::Prefix; break;
        case '$': attribute.op = AttributeOperator::Suffix; break;
        case '*': attribute.op = AttributeOperator::Substring; break;
        case '|': attribute.op = AttributeOperator::Dash; break;
        default: break;
        }
        if (attribute.op != AttributeOperator::Presence)
            i += 2;
    }
    if (attribute.op != AttributeOperator::Presence) {
        skipSpace();
        // Quoted values run to the same quote with no escapes; unquoted ones run to ']' with
        // trailing white space dropped, so '[a= b ]' gives 'b'.
        if (i < token.size() && (token[i] == '"' || token[i] == '\'')) {
            const char quote = token[i++];
            const size_t end = std::min(token.find(quote, i), token.size());
            attribute.value = token.substr(i, end - i);
            i = end == token.size() ? end : end + 1;
        } else {
            const size_t end = std::min(token.find(']', i), token.size());
            size_t last = end;
            while (last > i && isSelectorSpace(token[last - 1]))
                --last;
            attribute.value = token.substr(i, last - i);
            i = end;
        }
    }
    // Anything left before ']' is skipped, which also consumes the bracket after a quoted value.
    const size_t close = token.find(']', i);
    i = close == std::string_view::npos ? token.size() : close + 1;
    compound.attributes.push_back(std::move(attribute));
}

// '*' or a leading letter gives the type part, lowered; after it, '.', '#', '[' and ':' parts may
// come in any order, and any other byte is skipped.
CompoundSelector parseCompound(std::string_view token, Combinator combinator)
{
    CompoundSelector compound;
    compound.combinator = combinator;
    size_t i = 0;
    if (!token.empty() && token[0] == '*')
        i = 1;
    else if (!token.empty() && isAsciiLetter(token[0]))
        compound.tag = toLowerAscii(readIdent(token, i));
    while (i < token.size()) {
        switch (token[i]) {
        case '.': {
            ++i;
            const std::string_view name = readIdent(token, i);
            // A bare '.' adds no class, and a second '#' replaces the id.
            if (!name.empty())
                compound.classes.emplace_back(name);
            break;
        }
        case '#':
            ++i;
            compound.id = readIdent(token, i);
            break;
        case '[': parseAttributeSelector(token, i, compound); break;
        case ':': {
            // A pseudo-class runs to the next colon, so it cannot nest another one.
            const size_t end = std::min(token.find(':', i + 1), token.size());
            compound.pseudoClasses.push_back(PseudoClass::compile(token.substr(i + 1, end - i - 1)));
            // A nodes pseudo-class lets the compound accept text nodes and makes its candidates
            // come from a full walk.
            if (compound.pseudoClasses.back().kind == PseudoClass::Kind::Nodes)
                compound.selectsNodes = true;
            i = end;
            break;
        }
        default: ++i; break;
        }
    }
    return compound;
}

// 'nth-child(2n+1)' with name 'nth-child(' gives '2n+1'; the name carries its own '(' and the text
// must end with ')'.
bool hasArgument(std::string_view text, std::string_view name, std::string_view& argument)
{
    if (text.size() < name.size() + 1 || text.substr(0, name.size()) != name || text.back() != ')')
        return false;
    argument = text.substr(name.size(), text.size() - name.size() - 1);
    return true;
}

// ---- matching

bool wordMatch(std::string_view value, std::string_view word)
{
    // The word test behind '~='; an empty word never matches.
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && isHtmlSpace(value[i]))
            ++i;
        const size_t start = i;
        while (i < value.size() && !isHtmlSpace(value[i]))
            ++i;
        if (i > start && value.substr(start, i - start) == word)
            return true;
    }
    return false;
}

bool matchAttribute(const HtmlNode& node, const AttributeSelector& selector)
{
    // Presence needs the attribute; the other operators read an absent attribute as an empty
    // value.
    const std::string* found = node.attributes.find(selector.name);
    if (selector.op == AttributeOperator::Presence)
        return found != nullptr;
    const std::string_view v = found ? std::string_view(*found) : std::string_view();
    const std::string_view s = selector.value;
    switch (selector.op) {
    case AttributeOperator::Equals: return v == s;
    case AttributeOperator::Word: return !v.empty() && wordMatch(v, s);
    case AttributeOperator::Prefix: return v.substr(0, s.size()) == s;
    case AttributeOperator::Suffix: return v.size() >= s.size() && v.substr(v.size() - s.size()) == s;
    case AttributeOperator::Substring: return v.find(s) != std::string_view::npos;
    case AttributeOperator::Dash:
        // '|=en' holds for 'en' and 'en-US' but not for 'english'.
        return v == s || (v.size() > s.size() && v.substr(0, s.size()) == s && v[s.size()] == '-');
    case AttributeOperator::Presence: break;
    }
    return false;
}

bool isTrueWord(const HtmlNode& node, std::string_view name)
{
    const std::string* value = node.attributes.find(name);
    // Only the exact values 'true' and '1' count.
    return value && (*value == "true" || *value == "1");
}

// A disabled attribute counts whatever its value; aria-disabled counts only as a true word.
bool isDisabled(const HtmlNode& node) { return node.attributes.find("disabled") || isTrueWord(node, "aria-disabled"); }

// Depth-first search of the node and its element descendants for a focused one.
bool focusWithin(const HtmlNode* node)
{
    std::vector<const HtmlNode*> stack{node};
    while (!stack.empty()) {
        const HtmlNode* current = stack.back();
        stack.pop_back();
        if (current->focused)
            return true;
        for (const auto& child : current->getChildren()) {
            if (child->isElement())
                stack.push_back(child.get());
        }
    }
    return false;
}

// Comments, declarations and empty text nodes leave an element empty; any child element or
// non-empty text node does not.
bool isEmptyElement(const HtmlNode& node)
{
    for (const auto& child : node.getChildren()) {
        if (child->isElement() || (child->type == HtmlNodeType::Text && !child->text.empty()))
            return false;
    }
    return true;
}

// Results of one step of right-to-left matching. Besides "no match here", a step can tell that
// no other ancestor, or no other sibling, can match either, which keeps chains of descendant and
// sibling combinators from retrying each ancestor for each ancestor.
enum class Step
{
    Matched,
    FailsHere,
    // The rest of the chain failed from every ancestor tried, so starting from a higher ancestor
    // cannot help.
    FailsAllAncestors,
    // No earlier sibling matched, so starting from an earlier sibling cannot help.
    FailsAllSiblings
};

// Matches compounds[k] at node, then follows compounds[k].combinator to find a node for
// compounds[k+1], the compound on its left. For 'ul > li a' the compounds are a, li, ul: from an a
// element every ancestor is tried as li, and from each li only its parent as ul.
Step matchFrom(HtmlNode* node, const ComplexSelector& selector, size_t k)
{
    if (!matchCompound(node, selector.compounds[k]))
        return Step::FailsHere;
    if (k + 1 >= selector.compounds.size())
        return Step::Matched;
    switch (selector.compounds[k].combinator) {
    case Combinator::Descendant:
        for (HtmlNode* ancestor = node->parentNode(); ancestor; ancestor = ancestor->parentNode()) {
            const Step step = matchFrom(ancestor, selector, k + 1);
            // FailsAllAncestors from above means every higher ancestor has already been searched;
            // FailsHere or FailsAllSiblings only rule out this one, so the loop goes on.
            if (step == Step::Matched || step == Step::FailsAllAncestors)
                return step;
        }
        return Step::FailsAllAncestors;
    case Combinator::Child: {
        HtmlNode* parent = node->parentNode();
        // The top node has no parent, so nothing above can match.
        if (!parent)
            return Step::FailsAllAncestors;
        return matchFrom(parent, selector, k + 1);
    }
    case Combinator::Adjacent: {
        // A node without a parent has no siblings.
        if (!node->parentNode())
            return Step::FailsAllSiblings;
        HtmlNode* sibling = node->previousNode();
        // Text, comments and declarations are stepped over to reach the previous element.
        while (sibling && !sibling->isElement())
            sibling = sibling->previousNode();
        if (!sibling)
            return Step::FailsAllSiblings;
        return matchFrom(sibling, selector, k + 1);
    }
    case Combinator::Sibling:
        if (!node->parentNode())
            return Step::FailsAllSiblings;
        for (HtmlNode* sibling = node->previousNode(); sibling; sibling = sibling->previousNode()) {
            if (!sibling->isElement())
                continue;
            const Step step = matchFrom(sibling, selector, k + 1);
            // Matched and both sweeping failures end the search; FailsHere moves on to an earlier
            // sibling.
            if (step != Step::FailsHere)
                return step;
        }
        return Step::FailsAllSiblings;
    }
    return Step::FailsHere;
}

// Tests one pseudo-class on an element; Nodes and Unknown set no condition.
bool matchPseudo(HtmlNode* node, const PseudoClass& pseudo)
{
    using Kind = PseudoClass::Kind;
    switch (pseudo.kind) {
    case Kind::Nodes: return true;
    case Kind::Hover: return node->hovered;
    case Kind::Focus: return node->focused;
    case Kind::Active: return node->active;
    // focus-visible is treated as focus.
    case Kind::FocusVisible: return node->focused;
    case Kind::FocusWithin: return focusWithin(node);
    case Kind::Disabled: return isDisabled(*node);
    case Kind::Enabled: return !isDisabled(*node);
    case Kind::Checked: return isTrueWord(*node, "aria-checked") || node->attributes.find("checked");
    case Kind::Root: return !node->parentNode();
    case Kind::Scope: return node == t_selectorScope;
    // Element indexes count from 1 among element siblings; a node without a parent fails every
    // child test.
    case Kind::FirstChild: return node->parentNode() && node->getElementIndex() == 1;
    case Kind::LastChild: return node->parentNode() && node->getElementIndex() == node->getElementCount();
    case Kind::OnlyChild: return node->parentNode() && node->getElementCount() == 1;
    case Kind::OnlyOfType: return node->parentNode() && node->getTypeCount() == 1;
    case Kind::Empty: return isEmptyElement(*node);
    case Kind::NthChild: return pseudo.nth.matches(node->getElementIndex());
    case Kind::NthLastChild:
        // Position from the end: among 5 element siblings the 4th is 5 - 4 + 1 = 2nd from last. A
        // node without a parent counts as 1.
        return pseudo.nth.matches(node->parentNode() ? node->getElementCount() - node->getElementIndex() + 1 : 1);
    case Kind::FirstOfType: return node->parentNode() && node->getTypeIndex() == 1;
    case Kind::LastOfType: return node->parentNode() && node->getTypeIndex() == node->getTypeCount();
    case Kind::NthOfType: return pseudo.nth.matches(node->getTypeIndex());
    case Kind::NthLastOfType:
        return pseudo.nth.matches(node->parentNode() ? node->getTypeCount() - node->getTypeIndex() + 1 : 1);
    case Kind::Not:
        // Only each argument's subject compound, compounds[0], is tested; any combinators in the
        // argument play no part.
        for (const auto& item : pseudo.arguments) {
            if (matchCompound(node, item->compounds[0]))
                return false;
        }
        return true;
    case Kind::Is:
        for (const auto& item : pseudo.arguments) {
            if (matchCompound(node, item->compounds[0]))
                return true;
        }
        return false;
    case Kind::Has: {
        if (pseudo.arguments.empty())
            return false;
        // Only the first argument is used; each descendant element is matched against the whole
        // inner selector, whose combinators may climb past node.
        const ComplexSelector& inner = *pseudo.arguments[0];
        // An explicit stack instead of recursion, so deep trees cannot exhaust the call stack.
        std::vector<HtmlNode*> stack;
        const auto pushElements = [&](HtmlNode* parent) {
            for (const auto& child : parent->getChildren()) {
                if (child->isElement())
                    stack.push_back(child.get());
            }
        };
        pushElements(node);
        while (!stack.empty()) {
            HtmlNode* current = stack.back();
            stack.pop_back();
            if (matchFrom(current, inner, 0) == Step::Matched)
                return true;
            pushElements(current);
        }
        return false;
    }
    case Kind::Unknown: return true;
    }
    return true;
}

// ---- candidates

void walkSubtree(HtmlNode* scope, bool withText, std::vector<HtmlNode*>& out)
{
    // Takes the scope itself and every descendant, and text nodes only when withText is set;
    // queries drop the scope again by comparing with this.
    std::vector<HtmlNode*> stack{scope};
    while (!stack.empty()) {
        HtmlNode* node = stack.back();
        stack.pop_back();
        if (node->isElement() || (withText && node->type == HtmlNodeType::Text))
            out.push_back(node);
        for (const auto& child : node->getChildren())
            stack.push_back(child.get());
    }
}

// Appends the live entries within the scope; tells whether there were any.
bool takeEntries(const HtmlIndexEntries* entries, HtmlNode* scope, std::vector<HtmlNode*>& out)
{
    if (!entries)
        return false;
    const size_t before = out.size();
    // Elements leave the indexes of their tree when they leave the tree, so the live entries of
    // a top node's own indexes all lie within it.
    const bool wholeTree = !scope->parentNode();
    // Entries that went stale or lie outside the scope are skipped.
    for (const auto& entry : *entries) {
        if (entry.live() && (wholeTree || entry.node->isWithin(scope)))
            out.push_back(entry.node);
    }
    // False when the list is missing or nothing lies in scope, which makes the caller try the next
    // source.
    return out.size() > before;
}

const HtmlIndexEntries* lookup(const absl::flat_hash_map<std::string, HtmlIndexList>& map, std::string_view name)
{
    // key() turns the view into Abseil's own type so the lookup builds no temporary string.
    const auto it = map.find(key(name));
    return it == map.end() ? nullptr : &it->second.entries;
}

// Candidates from the indexes of the scope's tree where the subject names an id, a class or a
// tag; a walk of the scope's subtree otherwise.
void collectCandidates(HtmlNode* scope, const CompoundSelector& subject, std::vector<HtmlNode*>& out)
{
    // A subject that selects nodes must also see text nodes, which no index holds.
    if (subject.selectsNodes) {
        walkSubtree(scope, true, out);
        return;
    }
    // The id index gives at most one node, which must still be an element inside the scope; no
    // walk follows either way.
    if (!subject.id.empty()) {
        const HtmlNodePtr node = scope->getElementById(subject.id);
        if (node && node->isElement() && node->isWithin(scope))
            out.push_back(node.get());
        return;
    }
    if (!subject.classes.empty() || !subject.tag.empty()) {
        const HtmlNodePtr top = scope->getDocumentRoot();
        const HtmlNode::Indexes* indexes = top->indexTables();
        // Only the first class is looked up; matchFrom checks the others.
        if (indexes && !subject.classes.empty() &&
            takeEntries(lookup(indexes->classes, subject.classes[0]), scope, out)) {
            if (!subject.tag.empty())
                std::erase_if(out, [&](const HtmlNode* node) { return node->tag != subject.tag; });
            return;
        }
        if (indexes && !subject.tag.empty() && takeEntries(lookup(indexes->tags, subject.tag), scope, out))
            return;
    }
    // Reached with no id, class or tag, or with no index entry in scope: every element of the
    // scope's subtree is a candidate.
    walkSubtree(scope, false, out);
}

// Keeps up to Capacity parsed selectors keyed by their text and drops the least recently used
// first.
class SelectorCache
{
public:
    static constexpr size_t Capacity = 4096;

    SelectorPtr get(std::string_view text)
    {
        if (const auto it = m_map.find(key(text)); it != m_map.end()) {
            // splice moves the hit to the front without invalidating its iterator or the key view
            // into its text.
            m_entries.splice(m_entries.begin(), m_entries, it->second);
            return it->second->selector;
        }
        // Parsing may fill the cache with the arguments of the selector's pseudo-classes.
        auto selector = std::make_shared<const ComplexSelector>(parseSelector(text));
        // Inserted only after parsing, so entries added by that recursion sit behind it. The map
        // key views the list entry's own text, which stays in place because std::list nodes never
        // move.
        m_entries.push_front({std::string(text), selector});
        m_map.emplace(key(m_entries.front().text), m_entries.begin());
        // The map entry is erased before the list node because its key points into that node's
        // text.
        if (m_entries.size() > Capacity) {
            m_map.erase(key(m_entries.back().text));
            m_entries.pop_back();
        }
        return selector;
    }

private:
    struct Entry
    {
        std::string text;
        SelectorPtr selector;
    };
    // Most recently used first.
    std::list<Entry> m_entries;
    absl::flat_hash_map<absl::string_view, std::list<Entry>::iterator> m_map;
};

SelectorCache& selectorCache()
{
    // One cache, built on first use.
    static SelectorCache cache;
    return cache;
}

} // namespace

// ---- formulas and pseudo-classes

NthFormula NthFormula::parse(std::string_view text)
{
    // White space is dropped and letters lowered, so ' 2N + 1 ' reads as '2n+1'.
    std::string formula;
    for (const char c : text) {
        if (!isSelectorSpace(c))
            formula += toAsciiLower(c);
    }
    NthFormula nth;
    if (formula == "odd") {
        nth = {true, 2, 1};
    } else if (formula == "even") {
        nth = {true, 2, 0};
    } else if (const size_t n = formula.find('n'); n != std::string::npos) {
        // The 'an+b' form: an empty or '+' a is 1 and '-' is -1, and b may be absent; '-n+3' gives
        // a = -1, b = 3.
        const std::string_view a = std::string_view(formula).substr(0, n);
        const std::string_view b = std::string_view(formula).substr(n + 1);
        nth.valid = true;
        if (a.empty() || a == "+")
            nth.a = 1;
        else if (a == "-")
            nth.a = -1;
        else
            nth.valid = readInt(a, nth.a);
        // readInt ignores bytes after the digits, so a b of '1x' reads as 1; a b with no digits
        // makes the formula invalid.
        if (nth.valid && !b.empty())
            nth.valid = readInt(b, nth.b);
    } else {
        // No 'n': a plain index such as '3' gives a = 0, b = 3.
        nth.valid = readInt(formula, nth.b);
        nth.a = 0;
    }
    return nth;
}

bool NthFormula::matches(int64_t index) const
{
    if (!valid)
        return false;
    if (a == 0)
        return index == b;
    // index matches when index = a*m + b for some m >= 0. For 2n+1 and index 5 the offset is 4 and
    // m = 2; for -n+3 and index 4 the offset is 1 and m = -1, so only indexes 1 to 3 match.
    const int64_t offset = index - b;
    return offset % a == 0 && offset / a >= 0;
}

PseudoClass PseudoClass::compile(std::string_view text)
{
    PseudoClass pseudo;
    pseudo.text = std::string(text);
    // Plain names are compared exactly, so case matters.
    static const std::pair<std::string_view, Kind> Plain[] = {
        {"node-all", Kind::Nodes},
        {"all-node", Kind::Nodes},
        {"nodes", Kind::Nodes},
        {"hover", Kind::Hover},
        {"focus", Kind::Focus},
        {"active", Kind::Active},
        {"focus-visible", Kind::FocusVisible},
        {"focus-within", Kind::FocusWithin},
        {"disabled", Kind::Disabled},
        {"enabled", Kind::Enabled},
        {"checked", Kind::Checked},
        {"root", Kind::Root},
        {"scope", Kind::Scope},
        {"first-child", Kind::FirstChild},
        {"last-child", Kind::LastChild},
        {"only-child", Kind::OnlyChild},
        {"only-of-type", Kind::OnlyOfType},
        {"empty", Kind::Empty},
        {"first-of-type", Kind::FirstOfType},
        {"last-of-type", Kind::LastOfType},
    };
    for (const auto& [name, kind] : Plain) {
        if (text == name) {
            pseudo.kind = kind;
            return pseudo;
        }
    }
    static const std::pair<std::string_view, Kind> Nth[] = {
        {"nth-child(", Kind::NthChild},
        {"nth-last-child(", Kind::NthLastChild},
        {"nth-of-type(", Kind::NthOfType},
        {"nth-last-of-type(", Kind::NthLastOfType},
    };
    std::string_view argument;
    for (const auto& [name, kind] : Nth) {
        if (hasArgument(text, name, argument)) {
            pseudo.kind = kind;
            pseudo.nth = NthFormula::parse(argument);
            return pseudo;
        }
    }
    if (hasArgument(text, "has(", argument)) {
        pseudo.kind = Kind::Has;
        // The argument goes through the same cache; an argument that parses to nothing is dropped,
        // and has then matches nothing.
        if (SelectorPtr inner = getCachedSelector(argument); !inner->compounds.empty())
            pseudo.arguments.push_back(std::move(inner));
        return pseudo;
    }
    const bool isNot = hasArgument(text, "not(", argument);
    // where is compiled exactly as is.
    if (isNot || hasArgument(text, "is(", argument) || hasArgument(text, "where(", argument)) {
        pseudo.kind = isNot ? Kind::Not : Kind::Is;
        // Each list item is a selector of its own; empty ones are dropped, so a not left with no
        // arguments excludes nothing.
        for (const std::string_view item : splitSelectorList(argument)) {
            if (SelectorPtr inner = getCachedSelector(item); !inner->compounds.empty())
                pseudo.arguments.push_back(std::move(inner));
        }
    }
    return pseudo;
}

// ---- entry points

std::vector<std::string_view> splitSelectorList(std::string_view text)
{
    // Splits on commas outside parentheses and brackets; a virtual comma after the last byte
    // closes the final item even while brackets stay open. 'a, b:is(c,d)' gives 'a' and '
    // b:is(c,d)'.
    std::vector<std::string_view> items;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ',';
        if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            depth = std::max(0, depth - 1);
        } else if (c == ',' && (depth == 0 || i == text.size())) {
            // Empty items, as between ',,', are skipped.
            if (i > start)
                items.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return items;
}

ComplexSelector parseSelector(std::string_view text)
{
    // Tokens: compounds, and the combinators ">", "+" and "~" outside parentheses and brackets.
    std::vector<std::string_view> tokens;
    int depth = 0;
    size_t start = 0;
    const auto flush = [&](size_t end) {
        if (end > start)
            tokens.push_back(text.substr(start, end - start));
    };
    // A '+' inside ':nth-child(2n+1)' is at depth 1 and stays inside its compound.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            depth = std::max(0, depth - 1);
        } else if (depth == 0 && (isSelectorSpace(c) || c == '>' || c == '+' || c == '~')) {
            flush(i);
            if (!isSelectorSpace(c))
                tokens.push_back(text.substr(i, 1));
            start = i + 1;
        }
    }
    flush(text.size());

    ComplexSelector selector;
    // A combinator at the very start only sets the leftmost compound's combinator, which is never
    // followed; one at the very end is dropped.
    Combinator pending = Combinator::Descendant;
    for (const std::string_view token : tokens) {
        if (token == ">" || token == "+" || token == "~") {
            pending = token == ">" ? Combinator::Child : token == "+" ? Combinator::Adjacent : Combinator::Sibling;
            continue;
        }
        // Each compound records how the compound on its left relates to it.
        selector.compounds.push_back(parseCompound(token, pending));
        pending = Combinator::Descendant;
    }
    // Right to left: compounds[0] is the subject and compounds[k].combinator relates it to
    // compounds[k+1]. 'ul > li a' parses to ul/Descendant, li/Child, a/Descendant and reverses to
    // a, li, ul.
    std::reverse(selector.compounds.begin(), selector.compounds.end());
    return selector;
}

SelectorPtr getCachedSelector(std::string_view text) { return selectorCache().get(text); }

bool matchCompound(HtmlNode* node, const CompoundSelector& compound)
{
    // A text node matches only a compound made of pseudo-classes that includes a nodes one; its
    // other pseudo-classes are not tested.
    if (node->type == HtmlNodeType::Text) {
        return compound.selectsNodes && compound.tag.empty() && compound.id.empty() && compound.classes.empty() &&
               compound.attributes.empty();
    }
    if (!node->isElement())
        return false;
    // Tags compare exactly; the parser lowers node tags and parseCompound lowers selector tags.
    if (!compound.tag.empty() && compound.tag != node->tag)
        return false;
    if (!compound.id.empty()) {
        const std::string* id = node->attributes.find("id");
        if (!id || *id != compound.id)
            return false;
    }
    // Every listed class must be among the node's classes, compared case-sensitively.
    for (const auto& name : compound.classes) {
        if (std::find(node->classes.begin(), node->classes.end(), name) == node->classes.end())
            return false;
    }
    for (const auto& attribute : compound.attributes) {
        if (!matchAttribute(*node, attribute))
            return false;
    }
    for (const auto& pseudo : compound.pseudoClasses) {
        if (!matchPseudo(node, pseudo))
            return false;
    }
    return true;
}

bool matchComplex(HtmlNode* node, const ComplexSelector& selector, size_t k)
{
    // Lets callers start at a later compound; a null node or a k past the end fails.
    if (!node || k >= selector.compounds.size())
        return false;
    return matchFrom(node, selector, k) == Step::Matched;
}

bool matchPseudoClass(HtmlNode* node, std::string_view pseudo)
{
    // The pseudo-class is compiled on every call; nothing is cached.
    return matchPseudo(node, PseudoClass::compile(pseudo));
}

// The formula is parsed on every call.
bool matchesNth(int64_t index, std::string_view formula) { return NthFormula::parse(formula).matches(index); }

// Results come item by item, in candidate order within each item.
HtmlNodeList HtmlNode::querySelectorAll(std::string_view selectors)
{
    HtmlNodeList result;
    const std::vector<std::string_view> items = splitSelectorList(selectors);
    if (items.empty())
        return result;
    const ScopeGuard guard(this);
    // A node found by two items is kept at its first place. Within one item the indexes hold a
    // node's entries side by side, so comparing with the last one found is enough there.
    absl::flat_hash_set<const HtmlNode*> seen;
    const bool several = items.size() > 1;
    std::vector<HtmlNode*> candidates;
    for (const std::string_view item : items) {
        const SelectorPtr selector = getCachedSelector(item);
        if (selector->compounds.empty())
            continue;
        candidates.clear();
        collectCandidates(this, selector->compounds[0], candidates);
        const HtmlNode* last = nullptr;
        for (HtmlNode* candidate : candidates) {
            if (candidate == this || candidate == last || matchFrom(candidate, *selector, 0) != Step::Matched)
                continue;
            last = candidate;
            if (several && !seen.insert(candidate).second)
                continue;
            // shared_from_this needs the node to be held by a shared pointer.
            result.push_back(candidate->shared_from_this());
        }
    }
    return result;
}

// Items are tried in order and the first item with any match wins, in its own candidate order,
// whatever the document order across items.
HtmlNodePtr HtmlNode::querySelector(std::string_view selectors)
{
    const std::vector<std::string_view> items = splitSelectorList(selectors);
    if (items.empty())
        return nullptr;
    const ScopeGuard guard(this);
    std::vector<HtmlNode*> candidates;
    for (const std::string_view item : items) {
        const SelectorPtr selector = getCachedSelector(item);
        if (selector->compounds.empty())
            continue;
        candidates.clear();
        collectCandidates(this, selector->compounds[0], candidates);
        for (HtmlNode* candidate : candidates) {
            if (candidate != this && matchFrom(candidate, *selector, 0) == Step::Matched)
                return candidate->shared_from_this();
        }
    }
    return nullptr;
}
