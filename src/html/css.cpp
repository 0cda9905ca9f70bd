/*
 * Parses stylesheet text into StyleRules. Comments are stripped, the text is split into brace
 * blocks, and at-rule blocks are flattened recursively. Each selector list is split at top-level
 * commas, and each selector becomes a base selector without state pseudo-classes plus a list of
 * state conditions. Declaration bodies are split at top-level semicolons, with "!important"
 * detected and a leading "--" removed. Every scanner skips quoted strings, and recursion through
 * selector functions and at-rules stops at MaxNesting.
 */
#include "html/css.h"

#include <algorithm>
#include <array>

namespace css {

namespace {

// Nested functional pseudo-classes and at-rule blocks deeper than this are dropped, so that a
// hostile sheet costs neither stack nor quadratic time.
constexpr int MaxNesting = 32;

// Every byte up to space counts as blank, control characters included; the unsigned cast keeps
// bytes of 0x80 and above from counting.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
// ASCII only; other bytes are returned unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

std::string lowerCopy(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

// From an opening quote at i, the position after the closing one (or the end); a backslash
// inside skips the byte after it.
size_t skipString(std::string_view text, size_t i)
{
    // For the text 'a\'b' x starting at 0, the escaped quote is stepped over and the result is 6.
    // An unterminated string, or a backslash as its last byte, clamps to the text size.
    const char quote = text[i++];
    while (i < text.size() && text[i] != quote)
        i += text[i] == '\\' ? 2 : 1;
    return std::min(i + 1, text.size());
}

// From "[" at i, the position after its matching "]" (or the end).
size_t skipBrackets(std::string_view text, size_t i)
{
    // Depth starts at 0 and the first "[" raises it to 1, so "[a[b]]c" from 0 returns 6, just past
    // the outer "]". A "]" inside quotes is not counted.
    int depth = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            i = skipString(text, i);
            continue;
        }
        ++i;
        if (c == '[')
            ++depth;
        else if (c == ']' && --depth == 0)
            break;
    }
    return i;
}

// From "(" at i: the argument's end (its ")" or the end of the text).
size_t findArgumentEnd(std::string_view text, size_t i)
{
    // Unlike skipBrackets, this returns the index of the matching ")" itself: "(a(b))x" from 0
    // gives 5. Callers clamp end + 1 because an unterminated argument returns the text size.
    int depth = 1;
    ++i;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            i = skipString(text, i);
            continue;
        }
        if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0)
            return i;
        ++i;
    }
    return text.size();
}

// Can return an empty name and leave i unchanged, e.g. when ":" is followed by a digit-free
// symbol.
std::string_view readName(std::string_view text, size_t& i)
{
    const size_t start = i;
    while (i < text.size() && isNameChar(text[i]))
        ++i;
    return text.substr(start, i - start);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// These are the pseudo-classes that stay in the base selector, because they depend on document
// structure rather than on interaction state.
bool isStructural(std::string_view name)
{
    static constexpr std::array<std::string_view, 9> Plain = {"first-child",  "last-child",    "only-child",
                                                              "only-of-type", "first-of-type", "last-of-type",
                                                              "empty",        "root",          "scope"};
    return std::find(Plain.begin(), Plain.end(), name) != Plain.end() || startsWith(name, "nth-child") ||
           startsWith(name, "nth-last-child") || startsWith(name, "nth-of-type") ||
           startsWith(name, "nth-last-of-type");
}

bool isNthName(std::string_view name)
{
    return startsWith(name, "nth-child") || startsWith(name, "nth-last-child") || startsWith(name, "nth-of-type") ||
           startsWith(name, "nth-last-of-type");
}

// Their arguments are selector lists, so both walkers split and recurse into them instead of
// copying them verbatim.
bool isSelectorFunction(std::string_view name)
{
    return name == "not" || name == "is" || name == "has" || name == "where";
}

// Records every state pseudo-class in the selector with its negation. Inside :not, :is, :has or
// :where, each comma piece is walked recursively, and :not marks everything within as negated.
// "a:hover:not(.x:focus)" gives {hover, false} and {focus, true}.
void collectStatesAt(std::string_view selector, std::vector<StateCondition>& out, bool negated, int nesting)
{
    size_t i = 0;
    while (i < selector.size()) {
        const char c = selector[i];
        if (c == '"' || c == '\'') {
            i = skipString(selector, i);
        } else if (c == '[') {
            i = skipBrackets(selector, i);
        } else if (c != ':') {
            ++i;
        } else if (i + 1 < selector.size() && selector[i + 1] == ':') {
            i += 2;
            // The pseudo-element's name is consumed so that a name like "::checked" is not read as
            // a state.
            readName(selector, i);
        } else {
            ++i;
            const std::string name = lowerCopy(readName(selector, i));
            if (i < selector.size() && selector[i] == '(') {
                const size_t end = findArgumentEnd(selector, i);
                const std::string_view argument = selector.substr(i + 1, end - i - 1);
                if (isSelectorFunction(name)) {
                    if (nesting < MaxNesting) {
                        for (const auto& piece : detail::splitSelectorList(argument))
                            collectStatesAt(piece, out, name == "not" ? true : negated, nesting + 1);
                    }
                } else if (isStatePseudoClass(name)) {
                    out.push_back({name, negated});
                }
                i = std::min(end + 1, selector.size());
            } else if (isStatePseudoClass(name)) {
                out.push_back({name, negated});
            }
        }
    }
}

// Copies the selector but keeps only structural pseudo-classes, nth forms with their arguments,
// and selector functions whose pieces are reduced the same way. "li:nth-child(2n):hover" becomes
// "li:nth-child(2n)". In "a:not(:hover)" the only piece reduces to nothing, so the function is
// dropped and "a" remains.
std::string baseSelectorAt(std::string_view selector, int nesting)
{
    std::string out;
    size_t i = 0;
    while (i < selector.size()) {
        const char c = selector[i];
        if (c == '"' || c == '\'') {
            const size_t end = skipString(selector, i);
            out.append(selector.substr(i, end - i));
            i = end;
        } else if (c == '[') {
            const size_t end = skipBrackets(selector, i);
            out.append(selector.substr(i, end - i));
            i = end;
        } else if (c != ':') {
            out += c;
            ++i;
        } else if (i + 1 < selector.size() && selector[i + 1] == ':') {
            // A pseudo-element loses its colons; its name stays as selector text.
            i += 2;
        } else {
            ++i;
            const std::string name = lowerCopy(readName(selector, i));
            if (i < selector.size() && selector[i] == '(') {
                const size_t end = findArgumentEnd(selector, i);
                const std::string_view argument = selector.substr(i + 1, end - i - 1);
                i = std::min(end + 1, selector.size());
                if (isSelectorFunction(name)) {
                    // At the nesting limit the whole function is left out of the base.
                    if (nesting >= MaxNesting)
                        continue;
                    std::string joined;
                    for (const auto& piece : detail::splitSelectorList(argument)) {
                        const std::string base = std::string(detail::trim(baseSelectorAt(piece, nesting + 1)));
                        // Pieces reducing to nothing or to "*" add no constraint, so
                        // "div:is(.a:focus, :hover)" becomes "div:is(.a)".
                        if (base.empty() || base == "*")
                            continue;
                        if (!joined.empty())
                            joined += ',';
                        joined += base;
                    }
                    if (!detail::trim(joined).empty())
                        out += ":" + name + "(" + joined + ")";
                } else if (isNthName(name)) {
                    out += ":" + name + "(" + std::string(argument) + ")";
                }
            } else if (isStructural(name)) {
                out += ":" + name;
            }
        }
    }
    return out;
}

void buildRulesAt(const std::vector<detail::RawBlock>& blocks, StyleSheet& sheet, int nesting)
{
    // Rules come out in source order, with rules from nested at-rule bodies placed where their
    // at-rule stood.
    for (const auto& block : blocks) {
        if (block.isAtRule) {
            // The at-rule's name and condition are not evaluated: its rules always apply.
            if (nesting < MaxNesting)
                buildRulesAt(detail::splitBlocks(block.body), sheet, nesting + 1);
            // At-rule blocks nested past MaxNesting are dropped together with every rule inside
            // them.
            continue;
        }
        const std::vector<std::string> selectors = detail::splitSelectorList(block.prelude);
        if (selectors.empty())
            continue;
        StyleRule rule;
        for (const auto& selector : selectors) {
            std::string base(detail::trim(detail::baseSelector(selector)));
            // A selector made only of states, such as ":hover", gets "*" as its base.
            rule.selectors.push_back(base.empty() ? "*" : std::move(base));
            // One states list per selector keeps rule.states aligned with rule.selectors index by
            // index.
            auto& states = rule.states.emplace_back();
            detail::collectStates(selector, states, false);
        }
        rule.declarations = detail::parseDeclarations(block.body);
        sheet.rules.push_back(std::move(rule));
    }
}

} // namespace

bool isStatePseudoClass(std::string_view name)
{
    // Matching is exact and case-sensitive; both walkers lowercase names before asking.
    static constexpr std::array<std::string_view, 10> States = {"hover",        "focus",   "active",   "focus-visible",
                                                                "focus-within", "checked", "disabled", "enabled",
                                                                "pressed",      "dragging"};
    return std::find(States.begin(), States.end(), name) != States.end();
}

StyleSheet parse(std::string_view text)
{
    StyleSheet sheet;
    // Comments are removed first so that braces, commas and semicolons inside them cannot split
    // blocks or selectors.
    detail::buildRules(detail::splitBlocks(detail::stripComments(text)), sheet);
    return sheet;
}

namespace detail {

std::string_view trim(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string stripComments(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find("/*", i);
        if (open == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        const size_t close = text.find("*/", open + 2);
        if (close == std::string_view::npos)
            break;
        i = close + 2;
    }
    return out;
}

std::vector<RawBlock> splitBlocks(std::string_view text)
{
    std::vector<RawBlock> blocks;
    // Reads the block that opens at `open`; returns the position after its closing brace.
    const auto readBlock = [&](size_t open, RawBlock& block) {
        int depth = 1;
        size_t i = open + 1;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"' || c == '\'') {
                i = skipString(text, i);
                continue;
            }
            if (c == '{') {
                ++depth;
            } else if (c == '}' && --depth == 0) {
                block.body = std::string(text.substr(open + 1, i - open - 1));
                return i + 1;
            }
            ++i;
        }
        block.body = std::string(text.substr(open + 1));
        return text.size();
    };
    size_t p = 0;
    for (;;) {
        while (p < text.size() && isBlank(text[p]))
            ++p;
        if (p >= text.size())
            break;
        RawBlock block;
        // An at-rule ending in ";" before any "{", such as an import statement, is skipped; others
        // keep their trimmed prelude, "@" included, as atRule.
        if (text[p] == '@') {
            const size_t stop = text.find_first_of("{;", p);
            if (stop == std::string_view::npos)
                break;
            if (text[stop] == ';') {
                p = stop + 1;
                continue;
            }
            block.isAtRule = true;
            block.atRule = std::string(trim(text.substr(p, stop - p)));
            p = readBlock(stop, block);
        } else {
            const size_t open = text.find('{', p);
            // Text after the last block with no "{" is dropped.
            if (open == std::string_view::npos)
                break;
            block.prelude = std::string(text.substr(p, open - p));
            p = readBlock(open, block);
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

void buildRules(const std::vector<RawBlock>& blocks, StyleSheet& sheet) { buildRulesAt(blocks, sheet, 0); }

// Commas inside parentheses, brackets, braces or quotes do not split, stray closers never take a
// depth below 0, and empty pieces are dropped. "a, :is(b,c) ,, d" gives "a", ":is(b,c)" and "d".
std::vector<std::string> splitSelectorList(std::string_view text)
{
    std::vector<std::string> pieces;
    int parens = 0;
    int squares = 0;
    int curlies = 0;
    std::string current;
    const auto flush = [&] {
        const std::string_view piece = trim(current);
        if (!piece.empty())
            pieces.emplace_back(piece);
        current.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            const size_t end = skipString(text, i);
            current.append(text.substr(i, end - i));
            // Set one before the end because the loop's ++i moves past it.
            i = end - 1;
            continue;
        }
        switch (c) {
        case '(': ++parens; break;
        case ')': parens = std::max(0, parens - 1); break;
        case '[': ++squares; break;
        case ']': squares = std::max(0, squares - 1); break;
        case '{': ++curlies; break;
        case '}': curlies = std::max(0, curlies - 1); break;
        case ',':
            if (parens == 0 && squares == 0 && curlies == 0) {
                flush();
                continue;
            }
            break;
        default: break;
        }
        current += c;
    }
    flush();
    return pieces;
}

void collectStates(std::string_view selector, std::vector<StateCondition>& out, bool negated)
{
    collectStatesAt(selector, out, negated, 0);
}

std::string baseSelector(std::string_view selector) { return baseSelectorAt(selector, 0); }

// "color: red; bad; --gap: 4px !IMPORTANT" gives {color, red, false} and {gap, 4px, true}. "bad"
// has no colon and is skipped to after its semicolon.
std::vector<Declaration> parseDeclarations(std::string_view body)
{
    std::vector<Declaration> declarations;
    const size_t n = body.size();
    const auto afterSemicolon = [&](size_t from) {
        const size_t semi = body.find(';', from);
        return semi == std::string_view::npos ? n : semi + 1;
    };
    size_t p = 0;
    for (;;) {
        while (p < n && isBlank(body[p]))
            ++p;
        if (p >= n)
            break;
        const size_t stop = std::min(body.find_first_of(":;{}", p), n);
        std::string property = lowerCopy(trim(body.substr(p, stop - p)));
        // A missing property, a "{" or "}" before any colon, or no colon at all skips to after the
        // next semicolon, or to the end.
        if (property.empty() || stop >= n || body[stop] != ':') {
            p = afterSemicolon(stop);
            continue;
        }
        // The value ends at a ";" outside quotes and brackets. A stray closing bracket never
        // takes a depth below 0, so it cannot hide the semicolons after it.
        int parens = 0;
        int squares = 0;
        int curlies = 0;
        size_t end = stop + 1;
        while (end < n) {
            const char c = body[end];
            if (c == '"' || c == '\'') {
                end = skipString(body, end);
                continue;
            }
            if (c == ';' && parens == 0 && squares == 0 && curlies == 0)
                break;
            switch (c) {
            case '(': ++parens; break;
            case ')': parens = std::max(0, parens - 1); break;
            case '[': ++squares; break;
            case ']': squares = std::max(0, squares - 1); break;
            case '{': ++curlies; break;
            case '}': curlies = std::max(0, curlies - 1); break;
            default: break;
            }
            ++end;
        }
        std::string_view value = trim(body.substr(stop + 1, end - stop - 1));
        bool important = false;
        // The match is case-insensitive and needs no space before "!", so "red!important" also
        // counts. Everything from the last "!" on is cut and the rest trimmed.
        if (value.size() >= 10 && lowerCopy(value.substr(value.size() - 10)) == "!important") {
            important = true;
            value = trim(value.substr(0, value.rfind('!')));
        }
        // The custom-property marker is removed, so "--gap" is stored as "gap".
        if (property.size() > 1 && property[0] == '-' && property[1] == '-')
            property.erase(0, 2);
        declarations.push_back({std::move(property), std::string(value), important});
        // Steps past the semicolon that ended the value, or stays at the end of the body.
        p = end < n && body[end] == ';' ? end + 1 : end;
    }
    return declarations;
}

} // namespace detail
} // namespace css
