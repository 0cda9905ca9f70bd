/*
 * Checks the selector engine behind querySelectorAll and querySelector on one shared fixture page,
 * where three elements are flagged hovered, focused and active before any row runs. Each table row
 * lists the ids expected in result order. Rows flagged standard run a second time against the
 * Modest library, comparing sorted, de-duplicated id sets so that order and repeats don't count.
 * Further tests cover scoped queries, text-node pseudo-classes, detached subtrees, the parsed form
 * of a complex selector, nth formulas, the root pseudo-class and the selector cache.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "html/htmlnode.h"
#include "html/htmlparser.h"
#include "html/htmlselector.h"
#include "modestdocument.h"

namespace {

// Every element has an id, so any result can be written as a list of ids. The classes, lang
// values, empty data-x, state attributes and the two inputs give each pseudo-class and attribute
// operator cases that match and cases that don't.
const char* const Fixture = "<html id=html><head id=head><title id=title>T</title></head>"
                            "<body id=body class=page>"
                            "<div id=main class='box main' data-x='' lang=en-GB>"
                            "<ul id=list class=list>"
                            "<li id=li1 class='item odd'>one</li>"
                            "<li id=li2 class='item even' aria-checked=true>two</li>"
                            "<li id=li3 class='item odd' disabled>three</li>"
                            "<li id=li4 class='item even special'>four</li>"
                            "</ul>"
                            "<p id=p1 class=text title='hello world'>para <span id=s1 class=em>x</span></p>"
                            "<p id=p2 lang=en></p>"
                            "<span id=s2></span>"
                            "<input id=in1 type=text checked>"
                            "<input id=in2 type=checkbox aria-disabled=1>"
                            "</div>"
                            "<div id=side class=box lang=english>"
                            "<a id=a1 href='https://x.org/page.html' class='link ext'></a>"
                            "<a id=a2 href='/local' class=link></a>"
                            "</div>"
                            "</body></html>";

// Joins the results with single spaces, in the order given. A text node has no id, so its text is
// written in quotes instead.
std::string ids(const HtmlNodeList& nodes)
{
    std::string out;
    for (const auto& node : nodes) {
        if (!out.empty())
            out += ' ';
        out += node->type == HtmlNodeType::Text ? "\"" + node->text + "\"" : node->getAttribute("id");
    }
    return out;
}

// The distinct words of the list, sorted.
std::string sortedIds(const std::string& list)
{
    std::istringstream in(list);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    // std::unique only drops adjacent repeats, so the sort has to come first.
    std::sort(words.begin(), words.end());
    // Modest reports a node once per way it matched.
    words.erase(std::unique(words.begin(), words.end()), words.end());
    std::string out;
    for (const auto& word : words)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// The ids of the elements Modest finds, sorted.
std::string modestIds(ModestDocument& modest, const std::string& selector)
{
    // When Modest cannot parse the selector, this marker is returned so the comparison fails
    // rather than matching an empty result.
    mycss_selectors_list_t* list = modest.parseSelector(selector);
    if (!list)
        return "<unparsed>";
    std::string out;
    // The ids are joined and then passed through sortedIds, which removes Modest's repeated
    // matches.
    for (myhtml_tree_node_t* node : modest.find(list))
        out += (out.empty() ? "" : " ") + ModestDocument::attribute(node, "id");
    return sortedIds(out);
}

// One table row. The expected string is compared exactly with ids(), and its first word is what
// querySelector must return.
struct SelectorCase
{
    const char* selector;
    const char* expected; // ids in result order
    // Standard selectors are checked against Modest too (with :is written as its older name
    // :matches); the rest follow this engine's own rules.
    bool standard;
};

// The fixture has li2 hovered, li3 focused and a1 active.
const SelectorCase SelectorCases[] = {
    // Candidates from the indexes, in document order.
    {"li", "li1 li2 li3 li4", true},
    {".item", "li1 li2 li3 li4", true},
    {"#li3", "li3", true},
    {"LI.odd", "li1 li3", true},
    {"p.item", "", true},
    {"div.box > ul.list > li.even", "li2 li4", true},
    // Structural pseudo-classes.
    {"li:first-child", "li1", true},
    {"li:last-child", "li4", true},
    {"span:only-child", "s1", true},
    {"span:only-of-type", "s1 s2", true},
    {"p:first-of-type", "p1", true},
    {"p:last-of-type", "p2", true},
    {"li:nth-child(odd)", "li1 li3", true},
    {"li:nth-child(even)", "li2 li4", true},
    {"li:nth-child( 2n + 1 )", "li1 li3", true},
    {"li:nth-child(-n+3)", "li1 li2 li3", true},
    {"li:nth-child(n)", "li1 li2 li3 li4", true},
    {"li:nth-child(3)", "li3", true},
    {"li:nth-child(0)", "", true},
    {"li:nth-child(abc)", "", false},
    {"li:nth-last-child(1)", "li4", true},
    {"li:nth-last-child(2n)", "li1 li3", true},
    {"input:nth-of-type(2)", "in2", true},
    {"input:nth-last-of-type(2)", "in1", true},
    {"p:nth-last-of-type(1)", "p2", true},
    // Walks: a node before its descendants, the children of a node from the last to the first.
    {":only-child", "html s1 title", false},
    {":empty", "a2 a1 in2 in1 s2 p2 title", false},
    {"html > :first", "body head", false},
    {":root", "", false},
    {":scope > html", "html", false},
    {"root > html", "html", false},
    // States, from flags and attributes (Modest reads disabled and checked as form states).
    {"li:hover", "li2", false},
    {"li.even:hover", "li2", false},
    {"li:focus", "li3", false},
    {"li:focus-visible", "li3", false},
    {"a:active", "a1", false},
    {"*:focus-within", "html body main list li3", false},
    {"li:disabled", "li3", false},
    {"input:disabled", "in2", false},
    {"input:enabled", "in1", false},
    {"li:enabled", "li1 li2 li4", false},
    {"li:checked", "li2", false},
    {"input:checked", "in1", false},
    // Attribute operators.
    {"[data-x]", "main", true},
    {"div[data-x='']", "main side", false},
    {"[lang|=en]", "main p2", true},
    {"a[href^='https']", "a1", true},
    {"a[href$=\".html\"]", "a1", true},
    {"a[href*=local]", "a2", true},
    {"[class~=even]", "li4 li2", true},
    {"[title~=world]", "p1", true},
    {"a[href^='']", "a1 a2", false},
    {"a[ HREF = /local ]", "a2", false},
    {"a[href~=]", "", false},
    // Combinators.
    {"div li", "li1 li2 li3 li4", true},
    {"ul > li + li", "li2 li3 li4", true},
    {"li ~ li.special", "li4", true},
    {"li + li ~ li", "li3 li4", true},
    {"#main > span", "s2", true},
    {"body > div p span", "s1", true},
    {"p + span", "s2", true},
    {"ul + p ~ span", "s2", true},
    {"html div > ul li:nth-child(2)", "li2", true},
    {"> li", "li1 li2 li3 li4", false},
    {"li >", "li1 li2 li3 li4", false},
    {"ul >> li", "li1 li2 li3 li4", false},
    // Selector functions.
    {"li:not(.odd)", "li2 li4", true},
    {"li:not(ul .even)", "li1 li3", false},
    {"li:not(.odd, .special)", "li2", true},
    {"li:is(.odd, .special)", "li1 li3 li4", true},
    {"p:where(.text)", "p1", false},
    {"div:has(a)", "side", true},
    {"div:has(> ul)", "main", false},
    {"div:has(span ~ input)", "main", false},
    // A pseudo-class runs to the next colon.
    {"a:hover.link", "a1 a2", false},
    {"a.link:hover", "", false},
    {"li:not(:hover)", "li1 li2 li3 li4", false},
    // Lists.
    {"li:first-child, .odd", "li1 li3", true},
    {"#s2, span, #s2", "s2 s1", false},
    {"", "", false},
    {",", "", false},
    {" , ", "", false},
};

// All rows share one parsed fixture and only read it, so it is built once per suite and released
// afterwards.
class HtmlSelectorTest : public testing::TestWithParam<SelectorCase>
{
protected:
    static void SetUpTestSuite()
    {
        s_root = parseHtml(Fixture);
        // The state flags are set directly on the nodes. The :hover, :focus, :active and
        // :focus-within rows depend on them.
        s_root->getElementById("li2")->hovered = true;
        s_root->getElementById("li3")->focused = true;
        s_root->getElementById("a1")->active = true;
    }
    static void TearDownTestSuite() { s_root.reset(); }

    static HtmlNodePtr s_root;
};

// Definition of the static member; it stays empty until SetUpTestSuite runs.
HtmlNodePtr HtmlSelectorTest::s_root;

TEST_P(HtmlSelectorTest, FindsNodesInOrder)
{
    const SelectorCase& c = GetParam();
    EXPECT_EQ(ids(s_root->querySelectorAll(c.selector)), c.expected);
    const HtmlNodePtr first = s_root->querySelector(c.selector);
    const std::string expected = c.expected;
    // querySelector must return the first querySelectorAll result. substr up to the first space
    // takes that id, so "li1 li2 li3 li4" gives "li1", and without a space npos keeps the whole
    // word. An empty expectation pairs with a null result.
    EXPECT_EQ(first ? first->getAttribute("id") : "", expected.substr(0, expected.find(' ')));
}

// Rows are named by position (row0, row1, …) because selectors hold characters that test names
// cannot.
INSTANTIATE_TEST_SUITE_P(Fixture, HtmlSelectorTest, testing::ValuesIn(SelectorCases),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

// Keeps only the standard rows, in table order. The Modest suite is instantiated from this copy.
std::vector<SelectorCase> standardCases()
{
    std::vector<SelectorCase> cases;
    std::copy_if(std::begin(SelectorCases), std::end(SelectorCases), std::back_inserter(cases),
                 [](const SelectorCase& c) { return c.standard; });
    return cases;
}

// Derives from the fixture suite, so it reuses the shared tree built in SetUpTestSuite.
class HtmlStandardSelectorTest : public HtmlSelectorTest
{ };

TEST_P(HtmlStandardSelectorTest, AgreesWithModest)
{
    const SelectorCase& c = GetParam();
    std::string modestSelector = c.selector;
    // ":is(" is four characters, so the replace swaps exactly that text, and only its first
    // occurrence: "li:is(.odd, .special)" becomes "li:matches(.odd, .special)".
    if (const size_t is = modestSelector.find(":is("); is != std::string::npos)
        modestSelector.replace(is, 4, ":matches(");
    // Each row builds its own Modest document from the same fixture text.
    ModestDocument modest(Fixture);
    EXPECT_EQ(sortedIds(ids(s_root->querySelectorAll(c.selector))), modestIds(modest, modestSelector));
}

// Indexes here count only the standard rows, so these row names do not match those of the first
// suite.
INSTANTIATE_TEST_SUITE_P(Fixture, HtmlStandardSelectorTest, testing::ValuesIn(standardCases()),
                         [](const auto& info) { return std::string("row") + std::to_string(info.index); });

// The scope element is never returned, but matching may run through it and above it. "div > p"
// finds main's own children, and "body li:nth-child(4)" needs an ancestor of the scope. Results
// stay inside main, so #side, #a1 and "a" find nothing there.
TEST(HtmlSelector, ScopeIsNeverReturnedButTakesPartInMatching)
{
    const HtmlNodePtr root = parseHtml(Fixture);
    const HtmlNodePtr main = root->getElementById("main");
    EXPECT_EQ(ids(main->querySelectorAll("div")), "");
    EXPECT_EQ(ids(main->querySelectorAll("div > p")), "p1 p2");
    EXPECT_EQ(ids(main->querySelectorAll(":scope > span")), "s2");
    EXPECT_EQ(ids(main->querySelectorAll("#side, #a1, #li1")), "li1");
    EXPECT_EQ(ids(main->querySelectorAll("body li:nth-child(4)")), "li4");
    EXPECT_EQ(main->querySelector("a"), nullptr);
}

// :nodes and its spellings node-all and all-node also return text nodes. The walk takes a node
// before its descendants and children from last to first, so s1 precedes its text "x", which
// precedes "para ".
TEST(HtmlSelector, NodesPseudoClassReturnsTextNodes)
{
    const HtmlNodePtr root = parseHtml(Fixture);
    const HtmlNodePtr p1 = root->getElementById("p1");
    EXPECT_EQ(ids(p1->querySelectorAll(":nodes")), "s1 \"x\" \"para \"");
    // With a tag in front, only elements match.
    EXPECT_EQ(ids(p1->querySelectorAll("span:node-all")), "s1");
    EXPECT_EQ(ids(p1->querySelectorAll(":all-node:first-child")), "s1 \"x\" \"para \"");
}

// Once removed, the subtree is no longer served by the id index, so #li2 finds nothing. Class and
// structural matching still work by walking its nodes, while the old root finds no li at all.
TEST(HtmlSelector, DetachedSubtreeHasNoIdIndex)
{
    const HtmlNodePtr root = parseHtml(Fixture);
    const HtmlNodePtr list = root->getElementById("list");
    list->remove();
    EXPECT_EQ(ids(list->querySelectorAll("#li2")), "");
    EXPECT_EQ(ids(list->querySelectorAll(".even")), "li4 li2");
    EXPECT_EQ(ids(list->querySelectorAll("li:first-child")), "li1");
    EXPECT_EQ(ids(root->querySelectorAll("li")), "");
}

// Compounds are stored right to left: index 0 is the rightmost compound "i". Each compound's
// combinator is the one joining it to the compound on its left, so "i" carries "~", "p.q" carries
// "+" and "*" carries ">".
TEST(HtmlSelector, ParsesCompoundsAndCombinators)
{
    const ComplexSelector s = parseSelector("div#a.b.c[x~='y z'] >  *:first-child:nth-child(2n) + p.q ~ i");
    ASSERT_EQ(s.compounds.size(), 4u);
    EXPECT_EQ(s.compounds[0].tag, "i");
    EXPECT_EQ(s.compounds[0].combinator, Combinator::Sibling);
    EXPECT_EQ(s.compounds[1].tag, "p");
    EXPECT_EQ(s.compounds[1].combinator, Combinator::Adjacent);
    // The universal selector leaves the tag empty.
    EXPECT_EQ(s.compounds[2].tag, "");
    ASSERT_EQ(s.compounds[2].pseudoClasses.size(), 2u);
    // A pseudo-class keeps its argument text along with its name.
    EXPECT_EQ(s.compounds[2].pseudoClasses[1].text, "nth-child(2n)");
    EXPECT_EQ(s.compounds[2].combinator, Combinator::Child);
    const CompoundSelector& div = s.compounds[3];
    EXPECT_EQ(div.id, "a");
    EXPECT_EQ(div.classes, (std::vector<std::string>{"b", "c"}));
    ASSERT_EQ(div.attributes.size(), 1u);
    EXPECT_EQ(div.attributes[0].name, "x");
    EXPECT_EQ(div.attributes[0].op, AttributeOperator::Word);
    // The quotes are stripped, and the value keeps its inner space.
    EXPECT_EQ(div.attributes[0].value, "y z");
    // A compound that starts with a digit has no tag; "==" leaves the operator at presence.
    EXPECT_EQ(parseSelector("1a.b").compounds[0].tag, "");
    EXPECT_EQ(parseSelector("[a==b]").compounds[0].attributes[0].op, AttributeOperator::Presence);
    // A selector of blanks only gives no compounds.
    EXPECT_TRUE(parseSelector(" \t ").compounds.empty());
}

// Each formula is tried on positions 1 to 8, and the matching positions are joined into a string;
// -2n+7 matches 7, 5, 3 and 1 for n from 0 to 3. Keywords ignore case and inner blanks are
// allowed, while malformed formulas and an oversized coefficient match nothing.
TEST(HtmlSelector, NthFormulas)
{
    struct Row
    {
        const char* formula;
        const char* matching; // indexes 1..8 that match
    };
    const Row rows[] = {
        {"odd", "1357"},     {"EVEN", "2468"},     {"2n+1", "1357"},  {"-n+3", "123"}, {"3n", "36"},
        {"n", "12345678"},   {"+n-2", "12345678"}, {"-2n+7", "1357"}, {"0n+4", "4"},   {"4", "4"},
        {"0", ""},           {"abc", ""},          {"n+", ""},        {"3n-", ""},     {"99999999999n", ""},
        {"2 n + 1", "1357"},
    };
    for (const Row& row : rows) {
        std::string matching;
        for (int i = 1; i <= 8; ++i) {
            if (matchesNth(i, row.formula))
                matching += std::to_string(i);
        }
        EXPECT_EQ(matching, row.matching) << row.formula;
    }
}

TEST(HtmlSelector, RootPseudoClassHoldsForNodesWithoutParent)
{
    const HtmlNodePtr root = parseHtml("<p></p>");
    // :root holds for the parentless top node and not for its child.
    EXPECT_TRUE(matchPseudoClass(root.get(), "root"));
    EXPECT_FALSE(matchPseudoClass(root->getChildren()[0].get(), "root"));
    EXPECT_TRUE(matchPseudoClass(root.get(), "whatever"));
    EXPECT_TRUE(matchPseudoClass(root.get(), "nth-child(2"));
}

// Looks up 5000 distinct selectors so that the first entry is evicted. A shared pointer taken
// before eviction stays valid and unchanged, and a later lookup of the same text yields a newly
// parsed object. The most recent entry comes back as the same pointer on repeated lookups.
TEST(HtmlSelector, CacheKeepsServingAfterEviction)
{
    const HtmlNodePtr root = parseHtml(Fixture);
    const SelectorPtr kept = getCachedSelector("li.odd");
    for (int i = 0; i < 5000; ++i)
        getCachedSelector("#generated" + std::to_string(i));
    EXPECT_EQ(kept->compounds[0].classes[0], "odd");
    EXPECT_NE(getCachedSelector("li.odd"), kept); // parsed again after eviction
    EXPECT_EQ(ids(root->querySelectorAll("li.odd")), "li1 li3");
    const SelectorPtr recent = getCachedSelector("#generated4999");
    EXPECT_EQ(getCachedSelector("#generated4999"), recent);
}

} // namespace
