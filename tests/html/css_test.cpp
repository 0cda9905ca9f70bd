/*
 * Checks css::parse by flattening each parsed sheet into one line of text and comparing it with
 * the expected line. The table covers how state pseudo-classes are lifted out of selectors into
 * state lists (with negation), which pseudo-classes are dropped or kept as text, how at-rules,
 * comments, quotes and brackets affect splitting, and how declarations and !important are read.
 * Further tests check negation through nested :not and :is, the cut-off of very deep nesting, and
 * the detail helpers that parse uses.
 */
#include <gtest/gtest.h>

#include <string>

#include "html/css.h"

namespace {

// One line per rule: selectors and their states, then the declarations:
//   sel{state,!state}|sel2 => prop=value!, prop2=value
std::string dumpSheet(const css::StyleSheet& sheet)
{
    // Rules are joined by " ; " and a rule's selectors by '|', with each selector's states in
    // braces, '!' marking a negated state. Declarations follow " =>" as name=value, with '!'
    // appended when important.
    std::string out;
    for (const auto& rule : sheet.rules) {
        if (!out.empty())
            out += " ; ";
        for (size_t i = 0; i < rule.selectors.size(); ++i) {
            if (i)
                out += '|';
            out += rule.selectors[i];
            if (!rule.states[i].empty()) {
                out += '{';
                for (size_t k = 0; k < rule.states[i].size(); ++k)
                    out += (k ? "," : "") + std::string(rule.states[i][k].negated ? "!" : "") + rule.states[i][k].name;
                out += '}';
            }
        }
        out += " =>";
        for (size_t i = 0; i < rule.declarations.size(); ++i) {
            const auto& d = rule.declarations[i];
            out += (i ? ", " : " ") + d.property + "=" + d.value + (d.important ? "!" : "");
        }
    }
    return out;
}

struct SheetCase
{
    const char* css;
    const char* rules;
};

// Property names come out lower case while values keep their case. Only "!important" written
// without a space marks a value important, and a leading "--" is removed from a property name.
const SheetCase SheetCases[] = {
    {"a { color: red }", "a => color=red"},
    {"A:HOVER, b:not(:disabled) { Color: Red !IMPORTANT; }", "A{hover}|b{!disabled} => color=Red!"},
    {":hover { x: 1 }", "*{hover} => x=1"},
    {"li:nth-child(2n+1):checked {}", "li:nth-child(2n+1){checked} =>"},
    {"div:NOT(.x):focus {}", "div:not(.x){focus} =>"},
    {"a:not(:hover) {}", "a{!hover} =>"},
    {"a:is(:hover, .b) {}", "a:is(.b){hover} =>"},
    {"a:where(:hover, *) {}", "a{hover} =>"},
    {":not(:not(:hover)) {}", "*{!hover} =>"},
    {"input:lang(en), a:visited {}", "input|a =>"},
    {"a:hover:focus {}", "a{hover,focus} =>"},
    {"p::first-line {}", "pfirst-line =>"},
    {"li:FIRST-CHILD:last-of-type:root:empty {}", "li:first-child:last-of-type:root:empty =>"},
    {"a[title='x:hover, y'] , b {}", "a[title='x:hover, y']|b =>"},
    {"a:has(> b:focus-within) {}", "a:has(> b){focus-within} =>"},
    {"@media screen { a { x: 1 } } b { y: 2 }", "a => x=1 ; b => y=2"},
    {"@import url(x.css); a {}", "a =>"},
    {"@font-face { font-family: f } a {}", "a =>"},
    {"@media x { @supports y { a { z: 1 } } }", "a => z=1"},
    {"a { content: ';' ; x: f(a;b) }", "a => content=';', x=f(a;b)"},
    {"a { --image-source: /x.png; -: y; --: z }", "a => image-source=/x.png, -=y, =z"},
    {"a { color: red", "a => color=red"},
    {"a { x: 1; /* c */ y: 2 }", "a => x=1, y=2"},
    {"a { content: 'a/*b*/c' }", "a => content='ac'"},
    {" , ,\t{ x: 1 } a {}", "a =>"},
    {"", ""},
    {" /* only */ \n", ""},
    {"a { x: 1 /* open", "a => x=1"},
    {"a { x: 1 !important; y: 2 ! important; z:!important }", "a => x=1!, y=2 ! important, z=!"},
    {"a { : 1; b; c: 2; {d: 3} e: 4 }", "a => c=2"},
    {"a { x: \"q\\\";\"; y: 1 }", "a => x=\"q\\\";\", y=1"},
    {"a { x: url(a;b) } b { y: [1;2] }", "a => x=url(a;b) ; b => y=[1;2]"},
    {"a { x: {1;2}; y: 3 }", "a => x={1;2}, y=3"},
    {"@charset \"utf-8\"", ""},
    {"trailing text", ""},
    // A stray closing bracket does not take the depth below zero.
    {"a { x: 1); y: 2 }", "a => x=1), y=2"},
    {"a { x: ]]; y: 2; z: 3 }", "a => x=]], y=2, z=3"},
};

class CssParseTest : public testing::TestWithParam<SheetCase>
{ };

// The test name is the row's index, so a failing "sheetN" points at row N of SheetCases.
TEST_P(CssParseTest, GivesRules) { EXPECT_EQ(dumpSheet(css::parse(GetParam().css)), GetParam().rules); }

INSTANTIATE_TEST_SUITE_P(Sheets, CssParseTest, testing::ValuesIn(SheetCases),
                         [](const auto& info) { return "sheet" + std::to_string(info.index); });

TEST(CssParse, StatesKeepTheirNegation)
{
    // Both :focus and :checked sit inside the :not, so both come out negated, even through the
    // :is; :hover stays plain.
    const css::StyleSheet sheet = css::parse("a:hover:not(.x, :focus, :is(:checked)) {}");
    ASSERT_EQ(sheet.rules.size(), 1u);
    const std::vector<css::StateCondition> expected = {{"hover", false}, {"focus", true}, {"checked", true}};
    EXPECT_EQ(sheet.rules[0].states[0], expected);
}

TEST(CssParse, DeepNestingIsCutOff)
{
    // 100000 unclosed :not( levels: the selector keeps only "a" and no state survives the cut-off.
    std::string selector = "a";
    for (int i = 0; i < 100000; ++i)
        selector += ":not(";
    selector += ":hover";
    const css::StyleSheet deep = css::parse(selector + " { x: 1 }");
    ASSERT_EQ(deep.rules.size(), 1u);
    EXPECT_EQ(deep.rules[0].selectors[0], "a");
    EXPECT_TRUE(deep.rules[0].states[0].empty());

    std::string blocks;
    for (int i = 0; i < 100000; ++i)
        blocks += "@media x {";
    // At this depth the whole sheet yields no rules, while three nested levels below keep their
    // rule.
    const css::StyleSheet nested = css::parse(blocks + " a { x: 1 } b { y: 2 }");
    EXPECT_TRUE(nested.rules.empty());
    EXPECT_EQ(dumpSheet(css::parse("@m{@m{@m{ a { x: 1 } }}}")), "a => x=1");
}

TEST(CssParse, DetailSteps)
{
    // The control bytes at both ends are trimmed like spaces, while the inner space stays.
    EXPECT_EQ(css::detail::trim("\x01 a b\x1F "), "a b");
    // A comment left open at the end removes everything after its opening.
    EXPECT_EQ(css::detail::stripComments("a/**/b/* x */c/*"), "abc");
    const auto blocks = css::detail::splitBlocks("  a , b { x } @media  q { c { } } ");
    ASSERT_EQ(blocks.size(), 2u);
    // Leading blanks are trimmed from the prelude but its trailing blank is kept; the at-rule text
    // keeps its inner double space.
    EXPECT_EQ(blocks[0].prelude, "a , b ");
    EXPECT_EQ(blocks[0].body, " x ");
    EXPECT_TRUE(blocks[1].isAtRule);
    EXPECT_EQ(blocks[1].atRule, "@media  q");
    EXPECT_EQ(blocks[1].body, " c { } ");
    // Commas inside parentheses, brackets or quotes do not split, and the empty entry after the
    // last comma is dropped.
    EXPECT_EQ(css::detail::splitSelectorList("a, b:is(c, d) , [x=','], 'p,q' ,"),
              (std::vector<std::string>{"a", "b:is(c, d)", "[x=',']", "'p,q'"}));
}

} // namespace
