/*
 * Tests how pages and fragments are built into documents, using HtmlBuildTest's helpers. `load`
 * builds a page and returns its document id, `find` looks a widget up by selector, and `takeHooks`
 * returns, then clears, the script calls noted while building. Fragments go in through a built
 * widget's `append`, `prepend`, `insert` and `html`. The cases cover the order of the build hooks,
 * blank loads and failing loads that are undone, radio groups, global sheets, the nesting-depth
 * setting and its ceiling, duplicate ids, and destroying. The two helpers list children from the
 * widget tree and from the node tree, so a test can check that both trees stayed in step.
 */
#include <string>

#include <fmt/format.h>

#include "core/configmanager.h"
#include "htmlbuildtest.h"

namespace {

using HtmlDocumentTest = HtmlBuildTest;

// Joins the ids of the parent's child widgets in child order, separated by single spaces; a parent
// with no children gives "".
std::string ids(const UIWidgetPtr& parent)
{
    std::string out;
    for (const UIWidgetPtr& child : parent->getChildren())
        out += (out.empty() ? "" : " ") + child->getId();
    return out;
}

// Gives the same listing as `ids`, but taken from the `id` attributes of the widget's HTML node
// children, so the node tree can be compared with the widget tree.
std::string nodeIds(const UIWidgetPtr& widget)
{
    std::string out;
    for (const HtmlNodePtr& child : widget->getHtmlNode()->getChildren())
        out += (out.empty() ? "" : " ") + child->getAttribute("id");
    return out;
}

TEST_F(HtmlDocumentTest, OneBuildCallsTheHooksInOrder)
{
    const uint32_t id =
        load("<script>init()</script><style>p { color: red }</style>"
             "<html><div id='d' title='t'><select id='s'><option value='v'>O</option></select><p id='p'>x</p></div>"
             "</html>");
    // Option hooks come first, then the script with the outer div as self, then the div's
    // attributes. After that, each element gets `__onHtmlProcessFinished` followed by
    // `onCreateByHTML`, a parent before its children. The text widget inside p comes last, and its
    // finished table holds the color from the style sheet together with p's HTML id.
    EXPECT_EQ(takeHooks(), "s:addOptionFromHtml(O, v)\n"
                           "d:__scriptHtml(test, init(), <script>init()</script>)\n"
                           "d:__applyOrBindHtmlAttribute(title, t, false, test)\n"
                           "d:__onHtmlProcessFinished({})\n"
                           "d:onCreateByHTML(div, {id=d,title=t}, test, "
                           "<div id=\"d\" title=\"t\"><select id=\"s\"><option value=\"v\">O</option></select>"
                           "<p id=\"p\">x</p></div>)\n"
                           "s:__onHtmlProcessFinished({})\n"
                           "s:onCreateByHTML(select, {id=s}, test, <select id=\"s\"><option value=\"v\">O</option>"
                           "</select>)\n"
                           "p:__onHtmlProcessFinished({})\n"
                           "p:onCreateByHTML(p, {id=p}, test, <p id=\"p\">x</p>)\n"
                           "<UIHTML>:__onHtmlProcessFinished({color=" +
                               find(id, "p")->getHtmlId() + "})\n" + "<UIHTML>:onCreateByHTML(, {}, test, x)");
}

TEST_F(HtmlDocumentTest, AWhiteSpaceFileGivesNoDocumentAndUsesNoId)
{
    const uint32_t first = load("<html><div></div></html>");
    // A blank file gives id 0, adds no widget and takes no id, so the next load gets `first + 1`.
    EXPECT_EQ(load(" \n\t ", "blank.html"), 0u);
    EXPECT_EQ(root->getChildCount(), 1);
    const uint32_t second = load("<html><div></div></html>");
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(root->getChildCount(), 2);
    EXPECT_NE(g_html.getRootWidget(first), g_html.getRootWidget(second));
}

TEST_F(HtmlDocumentTest, FragmentsAreWrappedOnceAndBuiltWithTheirTexts)
{
    const uint32_t id = load("<html><div id='box'></div></html>");
    const UIWidgetPtr box = find(id, "#box");
    // A fragment with no html element is wrapped in one. Its text becomes a child widget of b.
    const UIWidgetPtr b = box->append("<b id='b'>x</b>");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getId(), "b");
    ASSERT_EQ(b->getChildCount(), 1);
    EXPECT_EQ(b->getChildren().at(0)->getText(), "x");
    // Whitespace in front of an explicit html element does not lead to a second wrapper. The
    // result is the element c.
    const UIWidgetPtr c = box->append("  \n<html><b id='c'>y</b></html>");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->getId(), "c");
    EXPECT_EQ(ids(box), "b c");
    EXPECT_EQ(nodeIds(box), "b c");
}

TEST_F(HtmlDocumentTest, FragmentRadiosJoinTheDocumentsGroupsButKeepNoNewOnes)
{
    const uint32_t id = load("<html><div id='box'><input type='radio' name='g' id='a'></div></html>");
    const UIWidgetPtr box = find(id, "#box");
    takeHooks();
    box->append("<input type='radio' name='g' id='b'><input type='radio' name='h' id='c'>");
    box->append("<input type='radio' name='h' id='d'>");
    const std::string hooks = takeHooks();
    // b joins the page's group for "g". Each fragment makes its own group for "h", so c and d land
    // in different groups, and neither group is kept, which leaves one entry in `radioGroups`.
    EXPECT_NE(hooks.find("group1:addWidget(b)"), std::string::npos) << hooks;
    EXPECT_NE(hooks.find("group2:addWidget(c)"), std::string::npos) << hooks;
    EXPECT_NE(hooks.find("group3:addWidget(d)"), std::string::npos) << hooks;
    EXPECT_EQ(g_html.getDocument(id)->radioGroups.size(), 1u);
}

TEST_F(HtmlDocumentTest, ATrailingCommentKeepsTheLastElementAsResult)
{
    const uint32_t id = load("<html><div id='box'></div></html>");
    // The comment after the last element does not become the result; `append` still returns p#b.
    const UIWidgetPtr last = find(id, "#box")->append("<p id='a'>x</p><p id='b'>y</p><!-- the end -->");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->getId(), "b");
    EXPECT_EQ(takeHooks("onCreateByHTML").size() > 0, true);
}

TEST_F(HtmlDocumentTest, AGlobalSheetStylesOnlyWhatIsBuiltAfterIt)
{
    const uint32_t before = load("<html><div id='box'><p id='old'>x</p></div></html>");
    writeFile("global.css", "p { color: red }");
    g_html.addGlobalStyle("/global.css");
    // The sheet does not restyle a widget built before it was added. A fragment appended later,
    // and a page loaded later, do get its rule.
    EXPECT_EQ(styleValue(find(before, "#old"), "color"), "(none)");
    EXPECT_EQ(styleValue(find(before, "#box")->append("<p>y</p>"), "color"), "red");
    const uint32_t after = load("<html><p id='new'>z</p></html>", "after.html");
    EXPECT_EQ(styleValue(find(after, "#new"), "color"), "red");
}

TEST_F(HtmlDocumentTest, ABuildThatCannotReadItsSheetIsUndone)
{
    try {
        // The link is resolved against the module's folder, so opening it fails after the elements
        // are parsed. The whole build must then be taken back.
        load("<html><div id='box'><p>x</p></div></html><link href='missing.css'>");
        ADD_FAILURE() << "the load did not fail";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("unable to open file '/modules/test/missing.css'"), std::string::npos)
            << e.what();
    }
    // After the failure, no widget remains under the root, no document is kept under the last id,
    // and no `onCreateByHTML` hook was called.
    EXPECT_EQ(root->getChildCount(), 0);
    EXPECT_EQ(g_html.getDocument(g_html.getLastDocumentId()), nullptr);
    EXPECT_EQ(takeHooks("onCreateByHTML"), "");
    // A path ending in "/" makes the load throw as well.
    EXPECT_THROW(load("<html></html>", "absent.html" + std::string("/")), std::exception);

    // A fragment fails the same way and leaves its parent as it was.
    const uint32_t id = load("<html><div id='box'><p id='p'>x</p></div></html>", "ok.html");
    const UIWidgetPtr box = find(id, "#box");
    // The same missing sheet in a fragment throws, and both trees of box still hold only p.
    EXPECT_THROW(box->append("<html><b>y</b></html><link href='missing.css'>"), std::exception);
    EXPECT_EQ(ids(box), "p");
    EXPECT_EQ(nodeIds(box), "p");
}

TEST_F(HtmlDocumentTest, DestroyTakesTheWidgetsAndGroupsOnce)
{
    const uint32_t id = load("<html><div id='a'><input type='radio' name='g'></div><p id='b'>x</p></html>");
    const UIWidgetPtr a = find(id, "#a");
    // The radio group is kept in the document under its name, so its destruction can be checked
    // after `destroy`.
    const UIWidgetPtr group = g_html.getDocument(id)->radioGroups.at("g");
    g_html.destroy(id);
    EXPECT_TRUE(a->isDestroyed());
    EXPECT_TRUE(group->isDestroyed());
    EXPECT_EQ(root->getChildCount(), 0);
    EXPECT_EQ(g_html.getDocument(id), nullptr);
    // Destroying an id a second time is allowed, and the id then has no root widget.
    g_html.destroy(id);
    EXPECT_EQ(g_html.getRootWidget(id), nullptr);
}

TEST_F(HtmlDocumentTest, TheRootWidgetIsTheLastElementChildOfTheHtmlElement)
{
    EXPECT_EQ(g_html.getRootWidget(load("<html><div id='only'></div></html>", "1.html"))->getId(), "only");
    // A page with no html element has no root widget, and text after the last element does not
    // count, so page 3 gives p#b. An unknown id gives null.
    EXPECT_EQ(g_html.getRootWidget(load("<div id='x'></div>", "2.html")), nullptr);
    EXPECT_EQ(g_html.getRootWidget(load("<html><p id='a'></p><p id='b'></p>text</html>", "3.html"))->getId(), "b");
    EXPECT_EQ(g_html.getRootWidget(99), nullptr);
}

TEST_F(HtmlDocumentTest, InsertPlacesTheWidgetAndItsNodeAtThePosition)
{
    const uint32_t id = load("<html><div id='box'><p id='a'></p><p id='b'></p><p id='c'></p></div></html>");
    const UIWidgetPtr box = find(id, "#box");
    // Position 2 puts the new elements before b, the second child, so x and y land between a and
    // b. The call returns the last new element.
    const UIWidgetPtr added = box->insert(2, "<p id='x'></p><p id='y'></p>");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->getId(), "y");
    EXPECT_EQ(ids(box), "a x y b c");
    EXPECT_EQ(nodeIds(box), "a x y b c");
    // The insert position is reset to -1 once the insert is done.
    EXPECT_EQ(box->getHtmlInsertPosition(), -1);
}

TEST_F(HtmlDocumentTest, AFragmentNeedsAParentOnHtml)
{
    const uint32_t id = load("<html><div id='box'></div></html>");
    // Four attempts are made below, each without a usable parent or document, and each gives null;
    // two warnings with this text are expected over all of them.
    log.expect(Fw::LogWarning, "must be a widget built from HTML", 2);
    EXPECT_EQ(g_html.createWidgetFromHTML("<p></p>", nullptr, id), nullptr);
    EXPECT_EQ(g_html.createWidgetFromHTML("<p></p>", root, id), nullptr);
    EXPECT_EQ(g_html.createWidgetFromHTML("<p></p>", find(id, "#box"), 77), nullptr);
    EXPECT_EQ(root->append("<p></p>"), nullptr);
}

TEST_F(HtmlDocumentTest, DocumentHelpersSelectInsertAndRemove)
{
    const uint32_t id = load("<html><div id='box'><p id='a' class='x'>1</p><p id='b'>2</p></div></html>");
    const UIWidgetPtr box = find(id, "#box");
    box->prepend("<p id='first'></p>");
    // Each `prepend` goes in front of everything, so the later "zero" ends up before "first".
    box->prepend("<p id='zero'></p>");
    box->append("<p id='last'></p>");
    EXPECT_EQ(ids(box), "zero first a b last");
    EXPECT_EQ(nodeIds(box), "zero first a b last");

    EXPECT_EQ(box->querySelector(".x")->getId(), "a");
    EXPECT_EQ(box->querySelector(".none"), nullptr);
    EXPECT_TRUE(box->querySelectorAll("span").empty());
    EXPECT_EQ(box->querySelectorAll("p").size(), 5u);

    // A p whose widget went earlier is matched but not counted.
    find(id, "#b")->getHtmlNode()->widget = nullptr;
    // Both a and b match, but only a still has a widget to take, so the count is 1 and b's widget
    // stays in box.
    EXPECT_EQ(box->remove("#a, #b"), 1u);
    EXPECT_EQ(ids(box), "zero first b last");

    // `html` replaces every child of box with the new content and returns the new element.
    const UIWidgetPtr replaced = box->html("<span id='only'>s</span>");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(ids(box), "only");
    EXPECT_EQ(nodeIds(box), "only");

    // The UI root was not built from HTML, so it removes nothing and finds nothing.
    EXPECT_EQ(root->remove("p"), 0u);
    EXPECT_TRUE(root->querySelectorAll("*").empty());
}

// html on a widget not built from HTML does nothing and gives nil: the UI root holding a
// document, and an ordinary widget with a child of its own, keep what they hold. Before, it
// destroyed their children (the whole document under the root) and put nothing in their place.
TEST_F(HtmlDocumentTest, HtmlOnAWidgetNotBuiltFromHtmlKeepsItsChildren)
{
    const uint32_t id = load("<html><div id='box'><p id='a'></p></div></html>");
    const UIWidgetPtr plain = g_ui.createWidget("UIWidget", root);
    plain->setId("plain");
    g_ui.createWidget("UIWidget", plain)->setId("inner");
    // Both the UI root, which holds the page's widgets, and a plain widget with a child of its own
    // are tried. Afterwards box must still be alive with its child.
    for (const UIWidgetPtr& widget : {root, plain}) {
        const std::string before = ids(widget);
        EXPECT_EQ(widget->html("<p id='new'></p>"), nullptr) << widget->getId();
        EXPECT_EQ(ids(widget), before) << widget->getId();
    }
    EXPECT_EQ(ids(plain), "inner");
    const UIWidgetPtr box = find(id, "#box");
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isDestroyed());
    EXPECT_EQ(ids(box), "a");
}

// Elements nest at most config.ini's "[html] maxDepth" deep, counted from the html element; a
// page or a fragment that would nest deeper loses those start tags with one warning each.
// Anything but a positive number keeps the default.
TEST_F(HtmlDocumentTest, ElementsNestNoDeeperThanTheSetting)
{
    // Counts the widgets on the path from `top` down through each widget's last child.
    const auto depthOf = [](const UIWidgetPtr& top) {
        size_t depth = 0;
        for (UIWidgetPtr widget = top; widget;
             widget = widget->getChildren().empty() ? nullptr : widget->getChildren().back())
            ++depth;
        return depth;
    };
    std::string deep = "<html>";
    // The 100 divs are left open, so each one nests inside the one before it.
    for (int i = 0; i < 100; ++i)
        deep += "<div class=d>";
    struct Case
    {
        const char* setting;
        size_t widgets;
    };
    // The html element takes the first level.
    const Case cases[] = {
        {"[html]\nmaxDepth = 8\n", 7}, {"[html]\nmaxDepth = 0\n", 100}, {"[html]\nmaxDepth = many\n", 100}};
    for (const Case& c : cases) {
        g_configs.readConfigIniText(c.setting, "config.ini");
        // With maxDepth 8, the html element and 7 divs fit, so 100 - 7 = 93 start tags are
        // dropped. A setting of 0 or a non-number keeps the default, which here lets all 100 divs
        // in.
        if (c.widgets < 100)
            log.expect(Fw::LogWarning, "[test] page.html: 93 elements nested deeper than 8 were left out");
        const uint32_t id = load(deep);
        EXPECT_EQ(depthOf(g_html.getRootWidget(id)), c.widgets) << c.setting;
        log.check();
        g_html.destroy(id);
    }

    g_configs.readConfigIniText("[html]\nmaxDepth = 4\n", "config.ini");
    const uint32_t id = load("<html><div id='a'><div id='b'></div></div></html>");
    // With a limit of 4, html, a and b take three levels, so c and e fit at the fourth. Their
    // children d and f are the two that are dropped.
    log.expect(Fw::LogWarning, "[test] a fragment: 2 elements nested deeper than 4 were left out");
    const UIWidgetPtr added =
        find(id, "#b")->append("<span id='c'><span id='d'></span></span><b id='e'><b id='f'></b></b>");
    log.check();
    EXPECT_EQ(ids(find(id, "#b")), "c e");
    EXPECT_TRUE(find(id, "#c")->getChildren().empty());
    // The result is still the last top-level element of the fragment, e, even though e lost its
    // child.
    EXPECT_EQ(added, find(id, "#e"));
    // Clears the setting so that later tests get the default depth.
    g_configs.readConfigIniText("", "config.ini");
}

// A deeper nesting asked of config.ini is cut to the ceiling with one warning naming both.
TEST_F(HtmlDocumentTest, TheDepthSettingIsCutToItsCeiling)
{
    const uint32_t ceiling = ConfigManager::HTML_MAX_DEPTH_CEILING;
    struct Case
    {
        std::string asked;
        uint32_t depth;
        bool warned;
    };
    // The cases cover the ceiling itself (kept, no warning), one above it, a number too large for
    // any integer type (both cut, with a warning), and a small value (kept as given).
    const Case cases[] = {
        {std::to_string(ceiling), ceiling, false},
        {std::to_string(ceiling + 1), ceiling, true},
        {"200000", ceiling, true},
        {"99999999999999999999999999", ceiling, true},
        {"64", 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        if (c.warned)
            log.expect(Fw::LogWarning,
                       fmt::format("config 'config.ini': [html] maxDepth = {} is more than elements may "
                                   "nest ({}) and is cut to {}",
                                   c.asked, ceiling, ceiling));
        g_configs.readConfigIniText("[html]\nmaxDepth = " + c.asked + "\n", "config.ini");
        log.check();
        EXPECT_EQ(g_configs.getHtmlMaxDepth(), c.depth);
    }
    g_configs.readConfigIniText("", "config.ini");
    // An empty config.ini brings back the default depth.
    EXPECT_EQ(g_configs.getHtmlMaxDepth(), ConfigManager::DEFAULT_HTML_MAX_DEPTH);
}

TEST_F(HtmlDocumentTest, ADuplicateIdIsReassignedWithAWarning)
{
    // The second "x" is renamed to a generated id starting with "html_", the same id that
    // `getHtmlId` reports.
    log.expect(Fw::LogWarning, "[test] Duplicate id 'x' detected. Widget id reassigned to 'html_", 1);
    const uint32_t id = load("<html><div id='x'></div><div id='x'></div></html>");
    const std::vector<HtmlNodePtr> divs = g_html.getDocument(id)->root->querySelectorAll("div");
    ASSERT_EQ(divs.size(), 2u);
    EXPECT_EQ(divs[0]->widget->getId(), "x");
    EXPECT_EQ(divs[1]->widget->getId(), divs[1]->widget->getHtmlId());
    EXPECT_TRUE(divs[1]->widget->getHtmlId().starts_with("html_"));
}

TEST_F(HtmlDocumentTest, ADestroyedWidgetLeavesItsDocument)
{
    const uint32_t id = load("<html><div id='box'><p id='a'></p></div></html>");
    const UIWidgetPtr a = find(id, "#a");
    const HtmlNodePtr node = a->getHtmlNode();
    a->destroy();
    // Destroying a widget clears its node's widget and takes the node out of its parent, so the
    // selector no longer finds it.
    EXPECT_EQ(node->widget, nullptr);
    EXPECT_EQ(node->getParent(), nullptr);
    EXPECT_EQ(find(id, "#a"), nullptr);
}

} // namespace
