/*
 * Tests the HTML task queue, which defers layout and alignment passes of widgets on HTML nodes
 * until poll, along with the widget setters that feed it: size texts, display, overflow scroll
 * bars, white-space and element text. PassWidget records each pass the queue runs on it into the
 * fixture's passes vector, and takePasses reads that log in order. This lets tests check order,
 * deduplication and the per-poll round limit. The other tests load documents through HtmlBuildTest
 * and inspect widget sizes, props and the Lua hooks it logs.
 */
#include <functional>

#include "htmlbuildtest.h"

namespace {

// A widget on HTML that notes the passes the task queue runs on it.
class PassWidget : public UIWidget
{
public:
    // The HTML node is needed: scheduleHtmlTask ignores widgets without one, as the unnamed widget
    // in the first test shows. m_passes refers to the fixture's vector.
    PassWidget(std::string name, std::vector<std::string>& passes) : m_name(std::move(name)), m_passes(passes)
    {
        setHtmlNode(HtmlNode::create());
    }
    // Runs after the pass is recorded, so a test can schedule more tasks from inside a layout
    // pass.
    std::function<void()> onLayout;

    void updateHtmlLayout() override
    {
        m_passes.push_back(m_name + " layout");
        if (onLayout)
            onLayout();
    }
    void applyHtmlAlignment() override { m_passes.push_back(m_name + " align"); }

private:
    std::string m_name;
    std::vector<std::string>& m_passes;
};

class HtmlTasksTest : public HtmlBuildTest
{
protected:
    void SetUp() override
    {
        HtmlBuildTest::SetUp();
        // PassWidget is registered with Lua as a UIWidget subclass.
        g_lua.registerClass<PassWidget, UIWidget>();
    }

    std::shared_ptr<PassWidget> pass(const std::string& name)
    {
        auto widget = std::make_shared<PassWidget>(name, passes);
        made.push_back(widget);
        return widget;
    }
    // Joins the recorded passes with ", " and clears the log, so each check sees only the passes
    // since the previous call.
    std::string takePasses()
    {
        std::string out;
        for (const std::string& p : passes)
            out += (out.empty() ? "" : ", ") + p;
        passes.clear();
        return out;
    }
    std::vector<std::string> passes;
};

// Duplicate requests collapse to one run per widget per round. Widgets run in the order they first
// asked (a before b). A widget's layout runs before its alignment even when the alignment was
// asked for first. One round raises the layout generation by one.
TEST_F(HtmlTasksTest, EachWidgetRunsOncePerRoundLayoutFirst)
{
    const auto a = pass("a");
    const auto b = pass("b");
    const uint32_t generation = UIWidget::getHtmlLayoutGeneration();
    a->scheduleHtmlTask(PropHtmlAlignmentTask);
    b->scheduleHtmlTask(PropHtmlLayoutTask);
    a->scheduleHtmlTask(PropHtmlLayoutTask);
    a->scheduleHtmlTask(PropHtmlAlignmentTask);
    // Other flags and widgets off HTML are ignored.
    a->scheduleHtmlTask(PropTextWrap);
    // A widget made by create() has no HTML node, so its request is dropped.
    create()->scheduleHtmlTask(PropHtmlLayoutTask);
    EXPECT_EQ(takePasses(), "");
    poll();
    EXPECT_EQ(takePasses(), "a layout, a align, b layout");
    EXPECT_FALSE(a->hasProp(PropHtmlLayoutTask) || a->hasProp(PropHtmlAlignmentTask));
    EXPECT_EQ(UIWidget::getHtmlLayoutGeneration(), generation + 1);
    poll();
    EXPECT_EQ(takePasses(), "");
}

// Round one runs a layout, a align, then b layout; b's request made during a's pass runs in the
// same round because b has not run yet. a asked again from inside its own pass, so it runs in
// round two and schedules b once more. again is 0 by then, so nothing follows.
TEST_F(HtmlTasksTest, RequestsMadeDuringADrainRunInTheSamePoll)
{
    const auto a = pass("a");
    const auto b = pass("b");
    int again = 1;
    a->onLayout = [&] {
        b->scheduleHtmlTask(PropHtmlLayoutTask);
        if (again-- > 0)
            a->scheduleHtmlTask(PropHtmlLayoutTask);
    };
    a->scheduleHtmlTask(PropHtmlLayoutTask);
    a->scheduleHtmlTask(PropHtmlAlignmentTask);
    poll();
    EXPECT_EQ(takePasses(), "a layout, a align, b layout, a layout, b layout");
    poll();
    EXPECT_EQ(takePasses(), "");
}

// A widget that reschedules itself every pass runs eight rounds in the first poll (runs 8,
// generation +8). The second poll runs 9 to 12, and the 12th run does not ask again, so the third
// poll runs nothing.
TEST_F(HtmlTasksTest, PassesThatKeepAskingStopAfterEightRoundsAPoll)
{
    const auto a = pass("a");
    int runs = 0;
    a->onLayout = [&] {
        if (++runs < 12)
            a->scheduleHtmlTask(PropHtmlLayoutTask);
    };
    const uint32_t generation = UIWidget::getHtmlLayoutGeneration();
    a->scheduleHtmlTask(PropHtmlLayoutTask);
    poll();
    EXPECT_EQ(runs, 8);
    EXPECT_EQ(UIWidget::getHtmlLayoutGeneration(), generation + 8);
    poll();
    EXPECT_EQ(runs, 12);
    poll();
    EXPECT_EQ(runs, 12);
    // The recorded passes are not checked here, only dropped.
    passes.clear();
}

TEST_F(HtmlTasksTest, SizeTextsAreStoredAndPixelSizesApplied)
{
    const uint32_t id = load("<html><div id='box' style='display: block'><p id='p' style='padding-left: 2; "
                             "padding-right: 3; padding-top: 1'>x</p></div></html>");
    const UIWidgetPtr p = find(id, "#p");
    // A pixel text resolves at once: 12.5 rounds to an applied 13. With padding 2 + 3 the stored
    // value and widget width are 18, and nothing is left dirty.
    p->setWidth("12.5px");
    EXPECT_EQ(p->getWidth(), 18);
    EXPECT_EQ(p->getHtmlWidth().applied, 13);
    EXPECT_EQ(p->getHtmlWidth().value, 18);
    EXPECT_FALSE(p->getHtmlWidth().dirty);
    p->setHeight(" 1.5EM ");
    EXPECT_EQ(p->getHeight(), 3);
    EXPECT_EQ(p->getHtmlHeight().unit, HtmlSizeUnit::Em);
    // The size text is kept verbatim in the node's styles, spaces and case included, while the
    // unit is parsed as Em.
    EXPECT_EQ(p->getHtmlNode()->findStyles()->stateStyles.find("styles")->at("height").value, " 1.5EM ");

    const UIWidgetPtr box = find(id, "#box");
    poll();
    // A percentage on a block waits for the parent's width: it is stored as 50, marked dirty and
    // queues a layout task.
    box->setWidth("50%");
    EXPECT_EQ(box->getHtmlWidth().unit, HtmlSizeUnit::Percent);
    EXPECT_EQ(box->getHtmlWidth().value, 50);
    EXPECT_TRUE(box->getHtmlWidth().dirty);
    EXPECT_TRUE(box->hasProp(PropHtmlLayoutTask));
    // An inline widget stores a percentage without resolving it.
    p->setWidth("50%");
    EXPECT_FALSE(p->getHtmlWidth().dirty);

    // Once absolute, "auto" becomes a fit-content width, and it needs layout.
    p->setPositionType(css::Position::Absolute);
    p->setWidth("auto");
    EXPECT_EQ(p->getHtmlWidth().unit, HtmlSizeUnit::FitContent);
    EXPECT_TRUE(p->getHtmlWidth().dirty);
}

// The box is 180 px of content plus 10 + 10 padding, which makes 200. The child's 50% is taken
// from the 180 content width, giving 90, and it applies only after poll.
TEST_F(HtmlTasksTest, APercentWidthResolvesAgainstTheParentsContentWidth)
{
    const uint32_t id = load("<html><div id='box' style='display: block; padding-left: 10; padding-right: 10; "
                             "width: 180px'><div id='c' style='display: block; width: 50%'></div></div></html>");
    EXPECT_EQ(find(id, "#box")->getWidth(), 200);
    poll();
    EXPECT_EQ(find(id, "#c")->getWidth(), 90);
    EXPECT_EQ(find(id, "#c")->getHtmlWidth().applied, 90);
}

TEST_F(HtmlTasksTest, ContentSizedAncestorsAreSizedAgainWhenTheirContentChanges)
{
    const uint32_t id = load("<html><div id='outer' style='width: fit-content'><div id='inner' "
                             "style='width: fit-content; height: fit-content'><p id='p'>x</p><p id='q'>y</p></div>"
                             "</div></html>");
    poll();
    const UIWidgetPtr outer = find(id, "#outer");
    const UIWidgetPtr inner = find(id, "#inner");
    const UIWidgetPtr q = find(id, "#q");
    EXPECT_FALSE(outer->hasProp(PropHtmlLayoutTask));
    find(id, "#p")->setText("longer");
    // The outermost content-sized ancestor of each axis: outer for the width, inner for the height.
    EXPECT_TRUE(outer->hasProp(PropHtmlLayoutTask));
    EXPECT_TRUE(inner->hasProp(PropHtmlLayoutTask));
    // q follows p in the flow, so p's new size queues q for alignment.
    EXPECT_TRUE(q->hasProp(PropHtmlAlignmentTask));
    poll();
}

// Leaving display none shows the widget and queues an alignment task. Changing between two shown
// kinds keeps it visible.
TEST_F(HtmlTasksTest, DisplayNoneHidesTheWidgetUntilAnotherKind)
{
    const uint32_t id = load("<html><div id='d' style='display: none'></div></html>");
    const UIWidgetPtr d = find(id, "#d");
    EXPECT_FALSE(d->isVisible());
    poll();
    d->setDisplay(DisplayBlock);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->hasProp(PropHtmlAlignmentTask));
    d->setDisplay(DisplayInline);
    EXPECT_TRUE(d->isVisible());
    d->setDisplay(DisplayNone);
    EXPECT_FALSE(d->isVisible());
}

// The scroll bar is inserted into box right after a, out of the document flow, and is set up
// through Lua hooks with step 48 and pixel scrolling.
TEST_F(HtmlTasksTest, OverflowKeepsOneScrollBarShownOnlyForScroll)
{
    const uint32_t id =
        load("<html><div id='box'><div id='a' style='overflow: scroll'></div><p id='p'></p></div></html>");
    const UIWidgetPtr box = find(id, "#box");
    const UIWidgetPtr a = find(id, "#a");
    const UIWidgetPtr scrollBar = a->getHtmlScrollBar();
    ASSERT_TRUE(scrollBar);
    EXPECT_EQ(box->getChildren().at(1), scrollBar);
    EXPECT_FALSE(scrollBar->isInDocumentFlow());
    const std::string hooks = takeHooks();
    EXPECT_NE(hooks.find("a:setVerticalScrollBar(<VerticalScrollBar>)\n<VerticalScrollBar>:setStep(48)\n"
                         "<VerticalScrollBar>:setPixelsScroll(true)"),
              std::string::npos)
        << hooks;

    a->setHtmlOverflow(css::Overflow::Scroll);
    // Changing the overflow only hides or shows the same bar. box keeps three children (a, the bar
    // and p), and no second setVerticalScrollBar call is made.
    a->setHtmlOverflow(css::Overflow::Hidden);
    EXPECT_FALSE(scrollBar->isVisible());
    a->setHtmlOverflow(css::Overflow::Scroll);
    EXPECT_TRUE(scrollBar->isVisible());
    EXPECT_EQ(a->getHtmlScrollBar(), scrollBar);
    EXPECT_EQ(box->getChildCount(), 3);
    EXPECT_EQ(takeHooks("setVerticalScrollBar"), "");

    // The bar belongs to a and is destroyed with it.
    a->destroy();
    EXPECT_TRUE(scrollBar->isDestroyed());
}

// normal and nowrap collapse and trim white space; pre, pre-wrap and pre-line keep newlines and
// drop one leading newline (including "\r\n"). pre-line collapses runs of spaces but keeps line
// breaks: "a  \n  b " shows "a \n b". Text that is all white space under normal shows as empty.
TEST_F(HtmlTasksTest, HtmlTextFollowsTheWhiteSpaceRules)
{
    struct Case
    {
        const char* mode;
        const char* text;
        const char* shown;
        bool wrap;
        bool autoResize;
    };
    const Case cases[] = {
        {"normal", "  a \t\n b  ", "a b", true, false},   {"nowrap", " a \n b ", "a b", false, true},
        {"pre", "\r\na  b\n", "a  b\n", false, true},     {"pre-wrap", "\na  b", "a  b", true, false},
        {"pre-line", "a  \n  b ", "a \n b", true, false}, {"normal", " \n\t ", "", true, false},
    };
    const uint32_t id = load("<html><p id='p'></p></html>");
    const UIWidgetPtr p = find(id, "#p");
    for (const Case& c : cases) {
        // The white-space mode is written straight into the inline style, so each case changes
        // only that property before the text is set.
        p->getHtmlNode()->styles().inlineStyle["white-space"] = c.mode;
        p->setText(c.text);
        EXPECT_EQ(p->getText(), c.shown) << c.mode << " " << c.text;
        EXPECT_EQ(p->hasProp(PropTextWrap), c.wrap) << c.mode;
        EXPECT_EQ(p->hasProp(PropTextHorizontalAutoResize), c.autoResize) << c.mode;
        EXPECT_TRUE(p->hasProp(PropHtmlLayoutTask)) << c.mode;
        p->setText("reset");
    }
}

TEST_F(HtmlTasksTest, InheritTextTakesTheElementsWholeText)
{
    const uint32_t id = load("<style>.t { inherit-text: true }</style>"
                             "<html><p id='p' class='t'>a <b>b</b></p><p id='q' class='t'>{{name}} x</p></html>");
    const UIWidgetPtr p = find(id, "#p");
    // The element takes its whole text content, including the b child's, and keeps no child
    // widgets.
    EXPECT_EQ(p->getText(), "a b");
    EXPECT_EQ(p->getChildCount(), 0);
    // q's text holds a {{name}} binding, so it goes through the Lua hook once instead of being set
    // directly.
    EXPECT_EQ(takeHooks("__applyOrBindHtmlAttribute"), "q(*text, name x, false, test)");
}

// An element whose content is text (a link, a paragraph) has that text drawn by the widgets of
// its text nodes: its new text goes to the first of them, the other pieces leave, and the nodes
// say so. An element with other content, or none, keeps the text as its own.
TEST_F(HtmlTasksTest, AnElementsTextReplacesTheTextItsContentShows)
{
    struct Case
    {
        const char* element;
        // After setText: the element's HTML, the texts of its child widgets and its own text.
        const char* html;
        const char* children;
        const char* own;
    };
    const Case cases[] = {
        {"<a id='e'>More news</a>", "<a id=\"e\">No more.</a>", "No more.|", ""},
        {"<p id='e'>Hi {{name}}!</p>", "<p id=\"e\">No more.</p>", "No more.|", ""},
        {"<p id='e'></p>", "<p id=\"e\" />", "", "No more."},
        {"<p id='e'>a <b>b</b></p>", "<p id=\"e\">a <b>b</b></p>", "a|(b)|", "No more."},
    };
    for (const Case& c : cases) {
        const uint32_t id = load(std::string("<html>") + c.element + "</html>");
        const UIWidgetPtr e = find(id, "#e");
        ASSERT_TRUE(e) << c.element;
        poll();
        // changes is reset per case; the handler appends "new/old" for each onTextChange.
        run("changes = {}");
        expose("__e", e);
        // __e is only a bridge into Lua and is cleared once the handler is attached.
        run("__e.onTextChange = function(self, new, old) table.insert(changes, new .. '/' .. old) end __e = nil");
        e->setText("No more.");
        // Setting the same text a second time must raise no second change, as the count of 1
        // checks.
        e->setText("No more.");
        poll();
        EXPECT_EQ(serializeHtml(e->getHtmlNode()), c.html) << c.element;
        std::string children;
        // An element child is shown by its text content in parentheses, and a text child by its
        // widget text.
        for (const UIWidgetPtr& child : e->getChildren())
            children += (child->getHtmlNode()->isElement() ? "(" + child->getHtmlNode()->getTextContent() + ")"
                                                           : child->getText()) +
                        "|";
        EXPECT_EQ(children, c.children) << c.element;
        EXPECT_EQ(e->getText(), c.own) << c.element;
        EXPECT_EQ(eval<int>("#changes"), 1) << c.element << ": one change, raised on the element";
        g_html.destroy(id);
    }
}

} // namespace
