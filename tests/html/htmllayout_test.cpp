#include <functional>
#include <string>

#include "core/configmanager.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "html/htmlparser.h"
#include "htmllayouttest.h"
#include "support/stackthread.h"
#include "ui/uitranslator.h"

namespace {

// Blocks take the widths their texts give; "html" is a block at the root's top-left corner.
const char* const kSheet = "<style>html { display: block } .b { display: block } .ib { display: inline-block }</style>";

std::string page(const std::string& body) { return styledPage(kSheet, body); }

TEST_F(HtmlLayoutTest, PercentWidthsResolveAgainstTheParentsContent)
{
    const uint32_t id =
        layout(page("<div id='p' class='b' style='padding-left: 10; padding-right: 10; width: 180px; height: 40px'>"
                    "<div id='half' class='b' style='width: 50%; height: 50%'></div>"
                    "<div id='full' class='b' style='width: auto; height: 10px'></div>"
                    "<span id='s' style='width: 50%'></span></div>"));
    EXPECT_EQ(rectOf(id, "p"), "0 0 200 40");
    // 50% of 200 less 2 x 10 padding; the height has no paddings to take off.
    EXPECT_EQ(rectOf(id, "half"), "10 0 90 20");
    EXPECT_EQ(find(id, "#half")->getHtmlWidth().applied, 90);
    EXPECT_FALSE(find(id, "#half")->getHtmlWidth().dirty);
    EXPECT_EQ(find(id, "#full")->getWidth(), 180);
    // On an inline widget a percent stays stored and unresolved.
    const UIWidgetPtr s = find(id, "#s");
    EXPECT_EQ(s->getHtmlWidth().unit, HtmlSizeUnit::Percent);
    EXPECT_EQ(s->getHtmlWidth().applied, -1);
    EXPECT_NE(s->getWidth(), 90);
    expectStableRelayout(id);
}

TEST_F(HtmlLayoutTest, ANewParentWidthReachesPercentChildren)
{
    const uint32_t id = layout(page("<div id='p' class='b' style='width: 50%; height: 20px'>"
                                    "<div id='c' class='b' style='width: 50%; height: 10px'></div></div>"));
    const UIWidgetPtr html = find(id, "#p")->getParent();
    EXPECT_EQ(find(id, "#p")->getWidth(), 400);
    EXPECT_EQ(find(id, "#c")->getWidth(), 200);
    html->setWidth("200px");
    find(id, "#p")->setWidth("50%");
    poll();
    EXPECT_EQ(find(id, "#p")->getWidth(), 100);
    EXPECT_EQ(find(id, "#c")->getWidth(), 50);
}

// A page's root block of 100 % width in a panel that is resized: the root and the blocks of
// automatic width inside it take the panel's new width, narrower and wider again.
TEST_F(HtmlLayoutTest, ResizingThePanelRelaysThePage)
{
    const UIWidgetPtr panel = std::make_shared<UIWidget>();
    root->addChild(panel);
    panel->setRect(Rect(0, 0, 800, 600));
    const uint32_t id = load("<style>div { display: block; width: auto; height: fit-content }</style><html>"
                             "<div id='r' style='width: 100%'><div id='a' style='height: 10px'></div>"
                             "<div id='t'>some words that wrap</div></div></html>",
                             "page.html", panel);
    poll();
    ASSERT_EQ(find(id, "#a")->getWidth(), 800);
    for (const int width : {600, 120, 800}) {
        SCOPED_TRACE(width);
        panel->setRect(Rect(0, 0, width, 600));
        poll();
        EXPECT_EQ(find(id, "#r")->getWidth(), width);
        EXPECT_EQ(find(id, "#a")->getWidth(), width);
        EXPECT_EQ(find(id, "#t")->getWidth(), width);
        // Twenty glyphs of ten pixels: one line when they fit, more when they do not.
        EXPECT_EQ(find(id, "#t")->getHeight(), width >= 200 ? 10 : 20);
    }
}

TEST_F(HtmlLayoutTest, ContentSizedBoxesFollowTheirContent)
{
    // Inline widths add up along a line, blocks stack below it; the paddings come on top.
    const uint32_t id =
        layout(page("<div id='f' class='b' style='padding: 2; width: fit-content; height: fit-content'>"
                    "<span id='a' class='ib' style='width: 30px; height: 10px'></span>"
                    "<span id='b' class='ib' style='width: 40px; height: 12px'></span>"
                    "<div id='c' class='b' style='width: 50px; height: 20px'></div>"
                    "<span id='d' class='ib' style='width: 90px; height: 5px'></span>"
                    "<span id='abs' class='ib' style='position: absolute; width: 500px; height: 500px'></span>"
                    "<span id='fl' class='ib' style='float: left; width: 500px; height: 500px'></span></div>"));
    EXPECT_EQ(find(id, "#f")->getWidth(), 90 + 4);
    EXPECT_EQ(find(id, "#f")->getHeight(), 12 + 20 + 5 + 4);

    // A content-sized parent is sized again when its content changes.
    find(id, "#d")->setWidth("120px");
    poll();
    EXPECT_EQ(find(id, "#f")->getWidth(), 120 + 4);
    expectStableRelayout(id);
}

TEST_F(HtmlLayoutTest, TextTakesItsParentsWidthOrItsOwnInAContentSizedParent)
{
    const uint32_t id =
        layout(page("<div id='w' class='b' style='width: 150px'>hello</div>"
                    "<div id='f' class='b' style='width: fit-content; height: fit-content'>hello</div>"));
    const UIWidgetPtr text = find(id, "#w")->getChildren().front();
    EXPECT_EQ(text->getWidth(), 150);
    EXPECT_EQ(text->getHeight(), 10);
    const UIWidgetPtr fitted = find(id, "#f")->getChildren().front();
    EXPECT_EQ(fitted->getWidth(), 50);
    EXPECT_EQ(find(id, "#f")->getWidth(), fitted->getWidth());
    EXPECT_EQ(find(id, "#f")->getHeight(), fitted->getHeight());

    // A text at the top of a page, whose parent is the UI root, takes the root's width at once.
    g_html.destroy(id);
    const uint32_t top = layout("<html>hello</html>");
    const std::vector<UIWidgetPtr> widgets = widgetsOf(top);
    ASSERT_EQ(widgets.size(), 1u);
    EXPECT_EQ(rectText(widgets.front()->getRect()), "0 0 800 10");
    expectStableRelayout(top);
}

TEST_F(HtmlLayoutTest, AbsoluteBoxesSitBetweenTheirOffsets)
{
    const uint32_t id =
        layout(page("<div id='cb' class='b' style='position: relative; width: 300px; height: 200px'>"
                    "<div class='b' style='width: 100px; height: 50px'>"
                    "<div id='a' class='b' style='position: absolute; left: 10px; right: 20px; width: auto; "
                    "height: 30px'></div>"
                    "<div id='bottom' class='b' style='position: absolute; bottom: 10px; width: 50px; "
                    "height: 20px'></div>"
                    "<div id='pct' class='b' style='position: absolute; left: 10%; top: 50%; width: 20px; "
                    "height: 20px'></div></div></div>"));
    const UIWidgetPtr a = find(id, "#a");
    EXPECT_EQ(rectOf(id, "a"), "10 0 270 30");
    EXPECT_EQ(a->getMarginLeft(), 10);
    EXPECT_EQ(a->getMarginRight(), 20);
    // Laid out again, the margins the pass set are not taken off a second time.
    a->setWidth("auto");
    a->scheduleHtmlTask(PropHtmlAlignmentTask);
    poll();
    EXPECT_EQ(rectOf(id, "a"), "10 0 270 30");
    EXPECT_EQ(a->getHtmlWidth().applied, 270);
    // Only a bottom offset: bottom to the containing block's bottom, left to the parent's left.
    EXPECT_EQ(rectOf(id, "bottom"), "0 170 50 20");
    EXPECT_EQ(find(id, "#bottom")->getAnchors(), (std::vector<Fw::AnchorEdge>{Fw::AnchorLeft, Fw::AnchorBottom}));
    EXPECT_EQ(rectOf(id, "pct"), "30 100 20 20");
    expectStableRelayout(id);
}

TEST_F(HtmlLayoutTest, WithoutAPositionedAncestorTheRootIsTheContainingBlock)
{
    const uint32_t id =
        layout(page("<div class='b' style='width: 100px; height: 100px'>"
                    "<div id='a' class='b' style='position: absolute; right: 0px; bottom: 0px; width: 50px; "
                    "height: 10px'></div>"
                    "<div id='fill' class='b' style='position: absolute; left: 0px; right: 0px; top: 0px; "
                    "bottom: 0px; width: auto; height: auto'></div></div>"));
    EXPECT_EQ(rectOf(id, "a"), "750 590 50 10");
    EXPECT_EQ(rectOf(id, "fill"), "0 0 800 600");
    expectStableRelayout(id);
}

// --- alignment ----------------------------------------------------------------------------------

TEST_F(HtmlLayoutTest, InlineItemsWrapWhenTheLineIsFull)
{
    // text-align left stores left with vertical centre: no alignment anchor, plain inline flow.
    const uint32_t id = layout(page("<div id='p' class='b' style='width: 200px; height: 100px; text-align: left'>"
                                    "<span id='a' class='ib' style='width: 80px; height: 10px'></span>"
                                    "<span id='b' class='ib' style='width: 80px; height: 10px'></span>"
                                    "<span id='c' class='ib' style='width: 80px; height: 10px'></span>"
                                    "<span id='d' class='ib' style='width: 80px; height: 10px'></span>"
                                    "<span id='e' class='ib' style='width: 80px; height: 10px'></span></div>"));
    EXPECT_EQ(rects(id), "p: 0 0 200 100\n"
                         "a: 0 0 80 10\n"
                         "b: 80 0 80 10\n"
                         "c: 0 10 80 10\n"
                         "d: 80 10 80 10\n"
                         "e: 0 20 80 10\n");
    expectStableRelayout(id);
}

// The elements at the top of a page sit in the UI root beside the rest of the interface. When
// one of them changes size after the page was laid out (a hover style, a script), the ones
// after it on the line are placed again, as in any other parent: the next one goes to the
// line below, or comes back up beside it. Before, only the resized element was laid out again,
// so the next one kept its place beside it past the end of the line (or below it), and a
// second drain moved it.
TEST_F(HtmlLayoutTest, TheTopOfAPageFlowsAgainWhenAnElementThereChangesSize)
{
    struct Case
    {
        const char* name;
        const char* firstWidth;
        std::function<void(const UIWidgetPtr&)> change;
        const char* rects;
    };
    const Case cases[] = {
        {"a hover style widens the first", "100px",
         [&](const UIWidgetPtr&) {
             pointer = Point(5, 5);
             g_ui.updateHoveredWidget(true);
         },
         "a: 0 0 500 10\nb: 0 10 400 10\n"},
        {"a script widens the first", "100px",
         [](const UIWidgetPtr& a) { a->setHtmlSize(true, HtmlSizeUnit::Px, 500); }, "a: 0 0 500 10\nb: 0 10 400 10\n"},
        {"a script narrows the first", "500px",
         [](const UIWidgetPtr& a) { a->setHtmlSize(true, HtmlSizeUnit::Px, 100); }, "a: 0 0 100 10\nb: 100 0 400 10\n"},
    };
    for (const Case& c : cases) {
        pointer = Point(-1000, -1000);
        const uint32_t id =
            layout(std::string("<style>.ib { display: inline-block; height: 10px } #a:hover { width: 500px }</style>"
                               "<html><span id='a' class='ib' style='width: ") +
                   c.firstWidth + "'></span><span id='b' class='ib' style='width: 400px'></span></html>");
        const UIWidgetPtr a = find(id, "#a");
        ASSERT_TRUE(a) << c.name;
        ASSERT_EQ(a->getParent(), root) << c.name;
        c.change(a);
        poll();
        EXPECT_EQ(rects(id), c.rects) << c.name;
        expectStableRelayout(id);
        g_html.destroy(id);
    }
}

// Margins near the limit of the geometry: an item's outer size and the widths of a line are
// summed without overflow, so each item past the end of a full line goes to the next one.
TEST_F(HtmlLayoutTest, ExtremeMarginsStillWrapTheLine)
{
    const uint32_t id = layout(
        page("<div id='p' class='b' style='width: 200px; height: 100px; text-align: left'>"
             "<span id='a' class='ib' style='width: 80px; height: 10px; margin-right: 2000000000px'></span>"
             "<span id='b' class='ib' style='width: 80px; height: 10px; margin-left: 2000000000px; margin-right: "
             "2000000000px'></span>"
             "<span id='c' class='ib' style='width: 80px; height: 10px; margin-left: -2000000000px'></span></div>"
             "<div class='b' style='width: 200px; height: 100px; text-align: left'>"
             "<span id='d' class='ib' style='width: 80px; height: 10px; margin-top: 2000000000px; margin-bottom: "
             "2000000000px'></span>"
             "<span id='e' class='ib' style='width: 80px; height: 10px'></span></div>"));
    EXPECT_EQ(rectOf(id, "a"), "0 0 80 10");
    EXPECT_EQ(rectOf(id, "b"), "2000000000 10 80 10");
    EXPECT_EQ(rectOf(id, "c"), "-2000000000 20 80 10");
    EXPECT_EQ(rectOf(id, "e").substr(0, 3), "80 ");
    expectStableRelayout(id);
}

TEST_F(HtmlLayoutTest, CentredInlineLinesDoNotWrap)
{
    const uint32_t id = layout(page("<div id='p' class='b' style='width: 200px; height: 100px'>"
                                    "<span id='a' class='ib' style='width: 50px; height: 10px'></span>"
                                    "<span id='b' class='ib' style='width: 50px; height: 10px'></span></div>"
                                    "<div id='q' class='b' style='width: 200px; height: 100px'>"
                                    "<span id='c' class='ib' style='width: 80px; height: 10px'></span>"
                                    "<span id='d' class='ib' style='width: 80px; height: 10px'></span>"
                                    "<span id='e' class='ib' style='width: 80px; height: 10px'></span></div>"));
    EXPECT_EQ(rectOf(id, "a"), "50 0 50 10");
    EXPECT_EQ(rectOf(id, "b"), "100 0 50 10");
    // 240 px centred in 200: one line, overhanging both sides.
    EXPECT_EQ(rectOf(id, "c"), "-20 100 80 10");
    EXPECT_EQ(rectOf(id, "d"), "60 100 80 10");
    EXPECT_EQ(rectOf(id, "e"), "140 100 80 10");
    expectStableRelayout(id);
}

TEST_F(HtmlLayoutTest, ABlockGoesBelowTheTallestItemOfTheLine)
{
    const uint32_t id = layout(page("<div class='b' style='width: 200px; height: 100px; text-align: left'>"
                                    "<span id='a' class='ib' style='width: 50px; height: 30px'></span>"
                                    "<span id='b' class='ib' style='width: 50px; height: 10px'></span>"
                                    "<div id='c' class='b' style='width: 100px; height: 5px'></div></div>"));
    EXPECT_EQ(rectOf(id, "c"), "0 30 100 5");
    expectStableRelayout(id);
}

TEST_F(HtmlLayoutTest, ATableCellAlignsItsContent)
{
    const uint32_t id = layout(page("<div id='cell' style='display: table-cell; width: 100px; height: 40px; "
                                    "text-align: right; vertical-align: middle'>"
                                    "<span id='x' class='ib' style='width: 20px; height: 10px'></span></div>"
                                    "<div id='plain' style='display: table-cell; width: 100px; height: 40px'>"
                                    "<span id='y' class='ib' style='width: 20px; height: 10px'></span></div>"));
    EXPECT_EQ(rectOf(id, "cell"), "0 0 100 40");
    EXPECT_EQ(rectOf(id, "x"), "80 15 20 10");
    EXPECT_EQ(rectOf(id, "y"), "0 40 20 10");
    expectStableRelayout(id);
}

TEST_F(HtmlLayoutTest, APlacementGivesOnlyItsTwoAnchors)
{
    const uint32_t id = layout(page("<div class='b' style='width: 300px; height: 200px'>"
                                    "<div id='p' class='b' style='width: 30px; height: 20px'></div></div>"));
    const UIWidgetPtr p = find(id, "#p");
    p->setPlacement("bottom-right");
    poll();
    EXPECT_EQ(rectOf(id, "p"), "270 180 30 20");
    EXPECT_EQ(p->getAnchors(), (std::vector<Fw::AnchorEdge>{Fw::AnchorRight, Fw::AnchorBottom}));
    expectStableRelayout(id);
}

// --- anchors kept across relayouts -----------------------------------------------------------------
// A relayout leaves a widget's anchors alone when they come out as they were: they must still
// change whenever what they are worked out from does.

TEST_F(HtmlLayoutTest, KeptAnchorsFollowAChangedAlignment)
{
    const auto alignedPage = [](const char* align) {
        return page(fmt::format("<div id='p' class='b' style='width: 200px; height: 40px; text-align: {}'>"
                                "<span id='a' class='ib' style='width: 50px; height: 10px'></span>"
                                "<span id='b' class='ib' style='width: 30px; height: 10px'></span></div>",
                                align));
    };
    // Each page in a panel of its own over the whole root, so that the two lie alike.
    const auto loadInPanel = [&](const std::string& html, const std::string& name) {
        const UIWidgetPtr panel = std::make_shared<UIWidget>();
        root->addChild(panel);
        panel->setRect(Rect(0, 0, 800, 600));
        const uint32_t document = load(html, name, panel);
        poll();
        return std::pair{document, panel};
    };
    const uint32_t id = loadInPanel(alignedPage("left"), "page.html").first;
    ASSERT_EQ(rectOf(id, "a"), "0 0 50 10");
    const UIWidgetPtr parent = find(id, "#p");
    for (const char* align : {"center", "left", "right", "center"}) {
        SCOPED_TRACE(align);
        parent->setTextAlign(Fw::translateAlignment(align));
        relayout(id);
        // As on a page loaded with that alignment.
        const auto [fresh, panel] = loadInPanel(alignedPage(align), "fresh.html");
        EXPECT_EQ(rects(id), rects(fresh));
        g_html.destroy(fresh);
        panel->destroy();
        poll();
    }
    EXPECT_EQ(rectOf(id, "a"), "60 0 50 10");
    EXPECT_EQ(rectOf(id, "b"), "110 0 30 10");
}

TEST_F(HtmlLayoutTest, KeptAnchorsFollowTheSiblingsTheyHookTo)
{
    const uint32_t id = layout(page("<div id='p' class='b' style='width: 200px; height: 100px'>"
                                    "<div id='a' class='b' style='width: 100px; height: 10px'></div>"
                                    "<div id='b' class='b' style='width: 100px; height: 20px'></div>"
                                    "<div id='c' class='b' style='width: 100px; height: 5px'></div></div>"));
    ASSERT_EQ(rectOf(id, "c"), "0 30 100 5");
    const UIWidgetPtr b = find(id, "#b");
    const UIWidgetPtr c = find(id, "#c");
    const std::vector<Fw::AnchorEdge> anchors = c->getAnchors();

    // The sibling it hooks to under another widget id, and taller.
    b->setId("renamed");
    b->setHeight("40px");
    relayout(id);
    EXPECT_EQ(rectText(c->getRect()), "0 50 100 5");

    // Anchors a script changed between relayouts are put back: hooked to another widget, to
    // another edge of the same one, or removed.
    const std::function<void()> changes[] = {
        [&] { c->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorBottom); },
        [&] { c->addAnchor(Fw::AnchorTop, "renamed", Fw::AnchorTop); },
        [&] { c->removeAnchor(Fw::AnchorTop); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        changes[i]();
        poll();
        relayout(id);
        EXPECT_EQ(rectText(c->getRect()), "0 50 100 5");
        EXPECT_EQ(c->getAnchors(), anchors);
        EXPECT_EQ(c->getAnchorType(Fw::AnchorTop), Fw::AnchorBottom);
    }

    // That sibling gone: the one before it takes its place.
    ASSERT_EQ(find(id, "#p")->remove("#b"), 1u);
    relayout(id);
    EXPECT_EQ(rectText(c->getRect()), "0 10 100 5");
}

TEST_F(HtmlLayoutTest, KeptAnchorsFollowAWidgetToAnotherParent)
{
    const uint32_t id = layout(page("<div id='p' class='b' style='width: 200px; height: 40px'>"
                                    "<div id='a' class='b' style='width: 100px; height: 10px'></div>"
                                    "<div id='x' class='b' style='width: 100px; height: 5px'></div></div>"
                                    "<div id='q' class='b' style='width: 200px; height: 40px; text-align: center'>"
                                    "<span id='y' class='ib' style='width: 20px; height: 20px'></span></div>"));
    ASSERT_EQ(rectOf(id, "x"), "0 10 100 5");
    const UIWidgetPtr x = find(id, "#x");
    find(id, "#p")->removeChild(x);
    find(id, "#q")->addChild(x);
    relayout(id);
    // Below the line of the other parent.
    EXPECT_EQ(rectOf(id, "x"), "0 60 100 5");
    find(id, "#q")->removeChild(x);
    find(id, "#p")->addChild(x);
    relayout(id);
    EXPECT_EQ(rectOf(id, "x"), "0 10 100 5");
}

// --- the anchor layout's CSS rules ------------------------------------------------------------------

TEST_F(HtmlLayoutTest, BlockMarginsCollapse)
{
    struct Case
    {
        const char* first;
        const char* second;
        int32_t top;
    };
    const Case cases[] = {
        {"margin-bottom: 10", "margin-top: 20", 10 + 20},
        {"margin-bottom: 20", "margin-top: 5", 10 + 20},
        {"margin-bottom: 0", "margin-top: 7", 10 + 7},
        {"margin-bottom: -4", "margin-top: 10", 10 + 6},
    };
    for (const Case& c : cases) {
        const uint32_t id =
            layout(page(std::string("<div id='a' class='b' style='width: 50px; height: 10px; ") + c.first +
                        "'></div><div id='n' class='b' style='width: 50px; height: 10px; " + c.second + "'></div>"));
        EXPECT_EQ(find(id, "#n")->getY(), c.top) << c.first << " / " << c.second;
        expectStableRelayout(id);
        g_html.destroy(id);
    }
}

TEST_F(HtmlLayoutTest, FloatsLineUpOnTheirSides)
{
    const uint32_t id = layout(page("<div class='b' style='width: 200px; height: 100px'>"
                                    "<div id='l1' class='b' style='float: left; width: 50px; height: 20px'></div>"
                                    "<div id='l2' class='b' style='float: left; width: 50px; height: 30px'></div>"
                                    "<div id='r1' class='b' style='float: right; width: 40px; height: 20px'></div>"
                                    "<div id='r2' class='b' style='float: right; width: 40px; height: 20px'></div>"
                                    "<div id='n' class='b' style='height: 10px'></div></div>"));
    EXPECT_EQ(rects(id), "l1: 0 0 50 20\n"
                         "l2: 50 0 50 30\n"
                         "r1: 160 0 40 20\n"
                         "r2: 120 0 40 20\n"
                         "n: 100 0 100 10\n");
    expectStableRelayout(id);
}

TEST_F(HtmlLayoutTest, ARelativeOffsetMovesOnlyItsOwnBox)
{
    const uint32_t id =
        layout(page("<div id='a' class='b' style='position: relative; top: 5px; left: 3px; width: 50px; "
                    "height: 10px'></div>"
                    "<div id='n' class='b' style='width: 50px; height: 10px'></div>"));
    EXPECT_EQ(rectOf(id, "a"), "3 5 50 10");
    // The next block stands where it would without the offset.
    EXPECT_EQ(rectOf(id, "n"), "0 10 50 10");
    expectStableRelayout(id);
}

TEST_F(HtmlLayoutTest, AnInlineLineTakesTheLargestTopMarginOfItsItems)
{
    const uint32_t id = layout(page("<div class='b' style='width: 200px; height: 100px; text-align: left'>"
                                    "<span id='a' class='ib' style='width: 50px; height: 10px'></span>"
                                    "<span id='b' class='ib' style='margin-top: 8; width: 50px; height: 10px'></span>"
                                    "</div>"));
    EXPECT_EQ(rectOf(id, "a"), "0 8 50 10");
    EXPECT_EQ(rectOf(id, "b"), "50 8 50 10");
    expectStableRelayout(id);
}

TEST_F(HtmlLayoutTest, PassesThatFindNothingToDoLeaveWidgetsAlone)
{
    // A display none widget, one off the flow (a scroll bar) and a widget whose parent uses
    // another layout get no anchors.
    const uint32_t id = layout(page("<div id='box' class='b' style='width: 100px; height: 100px; overflow: scroll'>"
                                    "<div id='gone' class='b' style='display: none; width: 10px; height: 10px'></div>"
                                    "</div>"));
    EXPECT_FALSE(find(id, "#gone")->isAnchored() && !find(id, "#gone")->getAnchors().empty());
    const UIWidgetPtr scrollBar = find(id, "#box")->getHtmlScrollBar();
    ASSERT_TRUE(scrollBar);
    EXPECT_EQ(scrollBar->getAnchors(), (std::vector<Fw::AnchorEdge>{Fw::AnchorTop, Fw::AnchorRight, Fw::AnchorBottom}));
    expectStableRelayout(id);
}

} // namespace

namespace {

// A link styled with :hover takes its colour while the pointer is over it, its text too, and
// both give it back when the pointer leaves the document.
TEST_F(HtmlLayoutTest, AHoveredLinkTakesItsHoverColour)
{
    const uint32_t id = layout("<style>html { display: block } a { color: #0000ff } a:hover { color: #ff0000 }</style>"
                               "<html><a id='link' style='display: block; width: 60px; height: 10px'>more</a></html>");
    const UIWidgetPtr link = find(id, "#link");
    ASSERT_TRUE(link);
    ASSERT_FALSE(link->getChildren().empty());
    const UIWidgetPtr text = link->getChildren().front();
    struct Step
    {
        Point pointer;
        bool hovered;
        Color colour;
    };
    const Step steps[] = {{Point(5, 5), true, Color(255, 0, 0)}, {Point(300, 300), false, Color(0, 0, 255)}};
    EXPECT_EQ(link->getColor(), Color(0, 0, 255));
    for (const Step& step : steps) {
        pointer = step.pointer;
        g_ui.updateHoveredWidget(true);
        poll();
        EXPECT_EQ(link->isHovered(), step.hovered) << (step.hovered ? "over" : "away");
        EXPECT_EQ(link->getColor(), step.colour) << (step.hovered ? "over" : "away");
        EXPECT_EQ(text->getColor(), step.colour) << "the link's text, " << (step.hovered ? "over" : "away");
    }
}

// A hover style whose pixel width applies at once, as the widgets under the pointer take the
// hover, and takes them away from a pointer that stands still: they give the hover up once and
// keep it off until the pointer moves. Before, the rectangles were noted after the style had
// resized the widgets, so losing the hover did not count as moving away: the hover came back
// with the old width and went again with the new one, on every refresh or without end.
TEST_F(HtmlLayoutTest, AHoverStyleThatResizesAtOnceSettlesUnderAStillPointer)
{
    struct Case
    {
        const char* name;
        const char* hover;
        const char* page;
    };
    const Case cases[] = {
        {"a flex container", "#a:hover", "<div id='a' class='f'></div>"},
        {"a flex container in one", "#a:hover, #o:hover", "<div id='o' class='f'><div id='a' class='f'></div></div>"},
        {"the outer of two flex containers", "#a:hover", "<div id='a' class='f'><div class='f'></div></div>"},
        {"an inline block in one", "#a:hover, #o:hover", "<div id='o' class='ib'><div id='a' class='ib'></div></div>"},
        {"three flex containers", "div:hover",
         "<div class='f'><div class='f'><div id='a' class='f'></div></div></div>"},
    };
    for (const Case& c : cases) {
        pointer = Point(-1000, -1000);
        const uint32_t id = layout(std::string("<style>.f { display: flex; width: 30px; height: 10px } "
                                               ".ib { display: inline-block; width: 30px; height: 10px } ") +
                                   c.hover + " { width: 0 }</style><html>" + c.page + "</html>");
        const UIWidgetPtr a = find(id, "#a");
        ASSERT_TRUE(a) << c.name;
        pointer = Point(5, 5);
        std::string seen;
        for (int refresh = 0; refresh < 4; ++refresh) {
            g_ui.updateHoveredWidget(true);
            poll();
            seen += fmt::format("{}{} ", a->isHovered() ? "hovered " : "", a->getWidth());
        }
        EXPECT_EQ(seen, "hovered 0 30 30 30 ") << c.name;
        pointer = Point(6, 5);
        g_ui.updateHoveredWidget(true);
        poll();
        EXPECT_TRUE(a->isHovered()) << c.name << ": a pointer that moved hovers it again";
        g_html.destroy(id);
    }
}

// A page nested as deep as the ceiling lets, holding a text at the bottom, goes through every
// pass over its nodes and widgets (parse, build, cascade, layout, hover, drawing, serialising,
// destruction) on half the stack of a pool thread: glibc gives a thread the soft stack limit of
// the process, 8 MiB by default. The deepest pass, destruction, takes about 3 KiB a level in a
// sanitizer build.
TEST_F(HtmlLayoutTest, APageAsDeepAsTheCeilingLetsSurvivesOnHalfAWorkerStack)
{
    constexpr size_t kStackBytes = size_t(4) << 20;
    const uint32_t ceiling = ConfigManager::HTML_MAX_DEPTH_CEILING;
    log.expect(Fw::LogWarning, "is more than elements may nest");
    g_configs.readConfigIniText("[html]\nmaxDepth = 1000000\n", "config.ini");
    log.check();
    const std::string page = "<style>div { display: block; width: auto; height: fit-content; color: red } "
                             "div:hover { color: blue }</style><html>" +
                             repeat("<div class='d'>", static_cast<int>(ceiling)) + "x</html>";
    log.expect(Fw::LogWarning,
               fmt::format("[test] page.html: 1 elements nested deeper than {} were left out", ceiling));
    if (g_graphics.getMaxTextureSize() < 1024)
        g_graphics.setMaxTextureSize(4096);
    g_drawPool.init();
    runOnStackOf(kStackBytes, [&] {
        const uint32_t id = load(page);
        ASSERT_NE(id, 0u);
        for (int pass = 0; pass < 8; ++pass)
            poll();
        UIWidgetPtr deepest = g_html.getRootWidget(id);
        size_t levels = 0;
        for (; deepest && !deepest->getChildren().empty(); deepest = deepest->getChildren().back())
            ++levels;
        // ceiling - 1 divs, and the text below the last.
        EXPECT_EQ(levels, ceiling - 1);
        ASSERT_TRUE(deepest);
        EXPECT_EQ(deepest->getText(), "x");
        EXPECT_GT(deepest->getHeight(), 0);

        pointer = deepest->getRect().center();
        g_ui.updateHoveredWidget(true);
        poll();
        EXPECT_TRUE(deepest->getParent()->isHovered());
        g_drawPool.preDraw(DrawPoolType::FOREGROUND_UI,
                           [&] { root->draw(root->getRect(), DrawPoolType::FOREGROUND_UI); });

        const HtmlNodePtr html = g_html.getDocument(id)->root->querySelector("html");
        EXPECT_EQ(html->querySelectorAll("div div.d").size(), ceiling - 2);
        EXPECT_EQ(parseHtml(serializeHtml(html), ceiling)->getTextContent(), "x");
        g_html.destroy(id);
        poll();
        EXPECT_TRUE(deepest->isDestroyed());
    });
    g_drawPool.terminate();
    g_configs.readConfigIniText("", "config.ini");
    log.check();
}

} // namespace
