/*
 * Checks how the HTML build cascades CSS onto widget styles, using HtmlBuildTest to load pages
 * under the UI root and read the resulting style values. The tests pin down rule order and
 * !important, values handed from ancestors to descendants and to text widgets, state
 * pseudo-classes turned into "$" condition blocks, the universal rule, inline styles, and the
 * parsing of inline style text. The last tests append HTML fragments to a loaded page to check
 * that a fragment's own sheet and its new parent's values reach only the new nodes.
 */
#include <map>

#include "htmlbuildtest.h"

namespace {

using HtmlCascadeTest = HtmlBuildTest;

struct OrderCase
{
    const char* sheet;
    const char* color;
};

// Among two important rules the earlier one keeps its value; a p's own rule beats a value its
// parent's rule hands down.
TEST_F(HtmlCascadeTest, LaterRulesWinUnlessAnEarlierOneIsImportant)
{
    const OrderCase cases[] = {
        {"p { color: red } p { color: blue }", "blue"},
        {"p { color: red !important } p { color: blue }", "red"},
        {"p { color: red !important } p { color: blue !important }", "red"},
        {"div { color: red } p { color: blue }", "blue"},
    };
    for (const OrderCase& c : cases) {
        const uint32_t id = load(std::string("<style>") + c.sheet + "</style><html><div><p>x</p></div></html>");
        EXPECT_EQ(styleValue(find(id, "p"), "color"), c.color) << c.sheet;
        // Each case loads its own document, so destroying it keeps the next case from matching
        // widgets of the last one.
        g_html.destroy(id);
    }
}

TEST_F(HtmlCascadeTest, AnAncestorRuleAppliedLaterHandsItsValueDownWithItsHtmlId)
{
    // The p rule comes first and the div rule later, so the ancestor's later value replaces the
    // p's own and is recorded as inherited.
    const uint32_t id = load("<style>p { color: blue } div { color: red }</style><html><div><p>x</p></div></html>");
    const UIWidgetPtr div = find(id, "div");
    const UIWidgetPtr p = find(id, "p");
    EXPECT_EQ(styleValue(p, "color"), "red");
    // The value is read from the "styles" entry of the node's state styles, which records where it
    // came from and whether it was important.
    const StyleValue& value = p->getHtmlNode()->findStyles()->stateStyles.find("styles")->at("color");
    EXPECT_EQ(value.inheritedFrom, div->getHtmlId());
    EXPECT_FALSE(value.important);
    // The text of the p hears of it too, and only the p and its text report an inherited value.
    EXPECT_EQ(takeHooks("__onHtmlProcessFinished"),
              "<div>({})\n<p>({color=" + div->getHtmlId() + "})\n<UIHTML>({color=" + div->getHtmlId() + "})");
    EXPECT_EQ(div->getHtmlNode()->findStyles()->inheritedStyles.find("styles")->at("color"), "red");
}

TEST_F(HtmlCascadeTest, AnImportantValueKeepsItsSubtreeFromInheritedValues)
{
    const uint32_t id = load("<style>p { color: green !important } div { color: red }</style>"
                             "<html><div><p id='p'>in p</p><span id='s'>in span</span></div></html>");
    const UIWidgetPtr p = find(id, "p");
    EXPECT_EQ(styleValue(p, "color"), "green");
    // The p's text child keeps the p's important green instead of the red the div hands down; the
    // span has no rule of its own, so its text gets red.
    EXPECT_EQ(styleValue(p->getChildren().at(0), "color"), "green");
    EXPECT_EQ(styleValue(find(id, "span")->getChildren().at(0), "color"), "red");
}

TEST_F(HtmlCascadeTest, StateRulesGiveConditionBlocksAlsoToTextChildren)
{
    const uint32_t id = load("<style>button:hover { color: red }</style><html><button>ok</button></html>");
    const UIWidgetPtr button = find(id, "button");
    // A hover rule yields only a "$hover" block, so the plain style has no colour, and the text
    // inside inherits the same block.
    EXPECT_EQ(styleValue(button, "color", "$hover"), "red");
    EXPECT_EQ(styleValue(button, "color"), "(none)");
    EXPECT_EQ(styleValue(button->getChildren().at(0), "color", "$hover"), "red");
}

TEST_F(HtmlCascadeTest, EachSelectorOfARuleGivesItsNodesItsOwnForm)
{
    // Only the b selector carries a state, so only b gets a "$hover" block while a gets the colour
    // plainly.
    const uint32_t id = load("<style>a, b:hover { color: red }</style><html><a>x</a><b>y</b></html>");
    EXPECT_EQ(styleValue(find(id, "a"), "color"), "red");
    EXPECT_EQ(styleValue(find(id, "a"), "color", "$hover"), "(none)");
    EXPECT_EQ(styleValue(find(id, "b"), "color"), "(none)");
    EXPECT_EQ(styleValue(find(id, "b"), "color", "$hover"), "red");
}

struct StateCase
{
    const char* selector;
    std::vector<std::string> blocks;
};

TEST_F(HtmlCascadeTest, StatePseudoClassesBecomeTheStateWordsOfTheWidgets)
{
    // :enabled maps to the negated disabled word and :not(:enabled) to the plain one; several
    // states give their blocks in selector order.
    const StateCase cases[] = {
        {"div:not(:disabled)", {"$!disabled"}}, {"div:hover:focus", {"$hover", "$focus"}},
        {"div:enabled", {"$!disabled"}},        {"div:not(:enabled)", {"$disabled"}},
        {"div:focus-visible", {"$focus"}},      {"div:focus-within", {"$focus-within"}},
    };
    for (const StateCase& c : cases) {
        const uint32_t id =
            load(std::string("<style>") + c.selector + " { color: red }</style><html><div>x</div></html>");
        const UIWidgetPtr div = find(id, "div");
        std::vector<std::string> blocks;
        // Only children whose tag starts with '$' are condition blocks; the rest of the style is
        // skipped.
        for (const WYMLNodePtr& child : div->getStyle()->children())
            if (child->tag().starts_with('$'))
                blocks.push_back(child->tag());
        EXPECT_EQ(blocks, c.blocks) << c.selector;
        for (const std::string& block : c.blocks)
            EXPECT_EQ(styleValue(div, "color", block), "red") << c.selector;
        g_html.destroy(id);
    }
}

TEST_F(HtmlCascadeTest, EnabledStylesApplyWhileTheWidgetIsEnabled)
{
    // Both rules sit in condition blocks, so the applied colour switches as the enabled state
    // changes.
    const uint32_t id = load("<style>div:enabled { color: red } div:not(:enabled) { color: blue }</style>"
                             "<html><div>x</div></html>");
    const UIWidgetPtr div = find(id, "div");
    EXPECT_EQ(div->getColor(), Color::fromString("red"));
    div->setEnabled(false);
    EXPECT_EQ(div->getColor(), Color::fromString("blue"));
    div->setEnabled(true);
    EXPECT_EQ(div->getColor(), Color::fromString("red"));
}

TEST_F(HtmlCascadeTest, TheUniversalRuleStylesEveryElementButHandsNothingDown)
{
    const uint32_t id = load("<style>* { color: red }</style><html><div><p>x</p></div></html>");
    EXPECT_EQ(styleValue(find(id, "div"), "color"), "red");
    const UIWidgetPtr p = find(id, "p");
    EXPECT_EQ(styleValue(p, "color"), "red");
    // The universal rule gives the p its own red, but the text inside gets no colour, so that red
    // was not handed down.
    EXPECT_EQ(styleValue(p->getChildren().at(0), "color"), "(none)");
}

TEST_F(HtmlCascadeTest, TheInlineStyleBeatsImportantRulesAndHandsDown)
{
    // The div's inline white-space reaches the p's text, two levels down, alongside the p's own
    // inline colour.
    const uint32_t id = load("<style>p { color: blue !important }</style>"
                             "<html><div style='white-space: pre'><p style='color: red'>x</p></div></html>");
    const UIWidgetPtr p = find(id, "p");
    EXPECT_EQ(styleValue(p, "color"), "red");
    EXPECT_EQ(styleValue(p->getChildren().at(0), "color"), "red");
    EXPECT_EQ(styleValue(p->getChildren().at(0), "white-space"), "pre");
}

TEST_F(HtmlCascadeTest, ParseInlineStyleReadsNameValuePairs)
{
    // A pair with no colon or with an empty name or value is dropped, a value ends at a second
    // colon, names keep their case and the later of two equal names wins.
    const std::pair<const char*, std::map<std::string, std::string>> cases[] = {
        {"width: 10px; height", {{"width", "10px"}}},
        {"a: b: c", {{"a", "b"}}},
        {" ;; x:1 ;", {{"x", "1"}}},
        {"Color : Red", {{"Color", "Red"}}},
        {"color: red !important; color: blue", {{"color", "blue"}}},
        {"top:\t5px\n;left : 1px", {{"top", "5px"}, {"left", "1px"}}},
        {"", {}},
        {":x; y:", {}},
    };
    for (const auto& [text, expected] : cases) {
        std::map<std::string, std::string> parsed;
        parseInlineStyle(text, parsed);
        EXPECT_EQ(parsed, expected) << text;
    }
    std::map<std::string, std::string> important;
    parseInlineStyle("color: red !important", important);
    // The "!important" marker stays part of the value text instead of being removed.
    EXPECT_EQ(important["color"], "red !important");
}

TEST_F(HtmlCascadeTest, AFragmentsOwnSheetStylesOnlyItsNewNodes)
{
    const uint32_t id = load("<html><div id='box'><p id='old'>x</p></div></html>");
    const UIWidgetPtr box = find(id, "#box");
    // The returned widget is the fragment's first element, not its style element, as the id check
    // below shows.
    const UIWidgetPtr added = box->append("<style>p { color: red }</style><p id='new'>y</p>");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->getId(), "new");
    EXPECT_EQ(styleValue(added, "color"), "red");
    EXPECT_EQ(styleValue(find(id, "#old"), "color"), "(none)");
    // The sheet stayed with the fragment: the next fragment is not styled by it.
    EXPECT_EQ(styleValue(box->append("<p>z</p>"), "color"), "(none)");
}

// The values reach the texts of the new content too, though the parent is not styled again.
TEST_F(HtmlCascadeTest, AFragmentInheritsWhatItsNewParentHandsDown)
{
    const uint32_t id = load("<style>div { color: red }</style><html><div id='box'></div></html>");
    const UIWidgetPtr box = find(id, "#box");
    // The box already has its colour from the page's sheet, and the appended span and its text
    // receive it too.
    const UIWidgetPtr added = box->append("<span>y</span>");
    ASSERT_TRUE(added);
    EXPECT_EQ(styleValue(added, "color"), "red");
    EXPECT_EQ(styleValue(added->getChildren().at(0), "color"), "red");
}

} // namespace
