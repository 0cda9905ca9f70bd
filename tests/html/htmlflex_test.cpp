#include <functional>
#include <limits>

#include "htmllayouttest.h"

#include "ui/uihtmllayout.h"

namespace {

constexpr double kNoMaximum = std::numeric_limits<double>::infinity();

html::FlexItem item(double grow, double shrink, double base, double minimum = 0, double maximum = kNoMaximum)
{
    html::FlexItem flexItem;
    flexItem.grow = grow;
    flexItem.shrink = shrink;
    flexItem.baseSize = base;
    flexItem.targetMain = base;
    flexItem.minMain = minimum;
    flexItem.maxMain = maximum;
    return flexItem;
}

TEST(HtmlFlexDistribution, GrowSharesByFactorAndFreezesAtTheMaximum)
{
    struct Case
    {
        double secondMaximum;
        double first;
        double second;
    };
    const Case cases[] = {{kNoMaximum, 25, 75}, {30, 70, 30}};
    for (const Case& c : cases) {
        html::FlexItem a = item(1, 1, 0);
        html::FlexItem b = item(3, 1, 0, 0, c.secondMaximum);
        std::vector<html::FlexItem*> items{&a, &b};
        double freeSpace = 100;
        html::distributeFlexGrow(items, freeSpace);
        EXPECT_DOUBLE_EQ(a.targetMain, c.first) << c.secondMaximum;
        EXPECT_DOUBLE_EQ(b.targetMain, c.second) << c.secondMaximum;
        EXPECT_NEAR(freeSpace, 0, 0.1);
    }
    // Nothing grows without positive free space or grow factors.
    html::FlexItem a = item(0, 1, 10);
    std::vector<html::FlexItem*> items{&a};
    double freeSpace = 50;
    html::distributeFlexGrow(items, freeSpace);
    EXPECT_DOUBLE_EQ(a.targetMain, 10);
    EXPECT_DOUBLE_EQ(freeSpace, 50);
}

TEST(HtmlFlexDistribution, ShrinkIsWeightedByBaseSizeAndFreezesAtTheMinimum)
{
    struct Case
    {
        double firstMinimum;
        double first;
        double second;
    };
    const Case cases[] = {{0, 80, 160}, {90, 90, 150}};
    for (const Case& c : cases) {
        html::FlexItem a = item(0, 1, 100, c.firstMinimum);
        html::FlexItem b = item(0, 1, 200);
        std::vector<html::FlexItem*> items{&a, &b};
        double freeSpace = -60;
        html::distributeFlexShrink(items, freeSpace);
        EXPECT_NEAR(a.targetMain, c.first, 0.1) << c.firstMinimum;
        EXPECT_NEAR(b.targetMain, c.second, 0.1) << c.firstMinimum;
        EXPECT_DOUBLE_EQ(freeSpace, 0);
    }
}

using HtmlFlexTest = HtmlLayoutTest;

const char* const kFlexSheet = "<style>html { display: block } .f { display: flex } .i { display: block }</style>";

std::string flexPage(const std::string& body) { return styledPage(kFlexSheet, body); }

// Three 50 x 10 items a, b and c in a 300 x 50 container with the given style; the items'
// own styles after them.
std::string row(const std::string& container, const std::string& a = "", const std::string& b = "",
                const std::string& c = "")
{
    const auto one = [](const char* name, const std::string& style) {
        return std::string("<div id='") + name + "' class='i' style='width: 50px; height: 10px; " + style + "'></div>";
    };
    return flexPage("<div id='f' class='f' style='width: 300px; height: 50px; " + container + "'>" + one("a", a) +
                    one("b", b) + one("c", c) + "</div>");
}

TEST_F(HtmlFlexTest, ItemsArePlacedOnScreen)
{
    struct Case
    {
        const char* name;
        std::string page;
        const char* rects;
    };
    const Case cases[] = {
        {"start, stretched across", row("align-items: stretch"),
         "f: 0 0 300 50\na: 0 0 50 50\nb: 50 0 50 50\nc: 100 0 50 50\n"},
        {"order", row("align-items: flex-start", "order: 2", "order: 1", "order: 1"),
         "f: 0 0 300 50\na: 100 0 50 10\nb: 0 0 50 10\nc: 50 0 50 10\n"},
        {"gap and end", row("align-items: flex-end; column-gap: 10; justify-content: flex-end"),
         "f: 0 0 300 50\na: 130 40 50 10\nb: 190 40 50 10\nc: 250 40 50 10\n"},
        {"space-around, centred", row("align-items: center; justify-content: space-around"),
         "f: 0 0 300 50\na: 25 20 50 10\nb: 125 20 50 10\nc: 225 20 50 10\n"},
        // The edges take their share of the free space without a gap.
        {"space-around with a gap", row("align-items: flex-start; column-gap: 30; justify-content: space-around"),
         "f: 0 0 300 50\na: 15 0 50 10\nb: 125 0 50 10\nc: 235 0 50 10\n"},
        {"space-evenly with a gap", row("align-items: flex-start; column-gap: 30; justify-content: space-evenly"),
         "f: 0 0 300 50\na: 23 0 50 10\nb: 125 0 50 10\nc: 228 0 50 10\n"},
        {"wrapped lines, space-around with a gap",
         row("align-items: flex-start; flex-wrap: wrap; row-gap: 10; align-content: space-around", "width: 200px",
             "width: 200px", "display: none"),
         "f: 0 0 300 50\na: 0 5 200 10\nb: 0 35 200 10\nc: 0 0 50 10\n"},
        {"row-reverse: the first item at the end", row("align-items: flex-start; flex-direction: row-reverse"),
         "f: 0 0 300 50\na: 250 0 50 10\nb: 200 0 50 10\nc: 150 0 50 10\n"},
        {"grow", row("align-items: flex-start", "flex-grow: 1", "flex-grow: 3"),
         "f: 0 0 300 50\na: 0 0 88 10\nb: 88 0 163 10\nc: 250 0 50 10\n"},
        {"column", row("flex-direction: column; align-items: flex-start"),
         "f: 0 0 300 50\na: 0 0 50 10\nb: 0 10 50 10\nc: 0 20 50 10\n"},
        {"wrapping",
         row("align-items: flex-start; flex-wrap: wrap; align-content: flex-start", "width: 150px", "width: 150px"),
         "f: 0 0 300 50\na: 0 0 150 10\nb: 150 0 150 10\nc: 0 10 50 10\n"},
    };
    for (const Case& c : cases) {
        const uint32_t id = layout(c.page);
        EXPECT_EQ(rects(id), c.rects) << c.name;
        expectStableRelayout(id);
        g_html.destroy(id);
    }
}

TEST_F(HtmlFlexTest, WrappingAllowsHalfAPixelOfOvershoot)
{
    struct Case
    {
        const char* basis;
        bool wraps;
    };
    const Case cases[] = {{"50.05%", false}, {"50.1%", true}};
    for (const Case& c : cases) {
        const std::string item = std::string("flex-basis: ") + c.basis + "; flex-shrink: 0";
        const uint32_t id = layout(
            row("align-items: flex-start; flex-wrap: wrap; align-content: flex-start", item, item, "display: none"));
        EXPECT_EQ(find(id, "#b")->getY() > 0, c.wraps) << c.basis << ": " << rects(id);
        expectStableRelayout(id);
        g_html.destroy(id);
    }
}

TEST_F(HtmlFlexTest, AnAutomaticCrossSizeFitsTheLines)
{
    const uint32_t id = layout(flexPage("<div id='f' class='f' style='width: 300px; height: auto; padding-top: 5; "
                                        "padding-bottom: 5; align-items: flex-start'>"
                                        "<div id='a' class='i' style='width: 50px; height: 20px'></div>"
                                        "<div id='b' class='i' style='width: 50px; height: 30px'></div></div>"));
    EXPECT_EQ(rects(id), "f: 0 0 300 40\na: 0 5 50 20\nb: 50 5 50 30\n");
    expectStableRelayout(id);
}

TEST_F(HtmlFlexTest, AFlexRowReflowsWhenItsContainerNarrows)
{
    const uint32_t id = layout(flexPage("<div id='f' class='f' style='width: 100%; height: 20px; flex-wrap: wrap; "
                                        "align-content: flex-start; align-items: flex-start'>"
                                        "<div id='a' class='i' style='width: 300px; height: 10px'></div>"
                                        "<div id='b' class='i' style='width: 300px; height: 10px'></div></div>"));
    const UIWidgetPtr html = find(id, "#f")->getParent();
    html->setWidth("800px");
    poll();
    relayout(id);
    EXPECT_EQ(rectOf(id, "b"), "300 0 300 10");
    html->setWidth("500px");
    relayout(id);
    EXPECT_EQ(rectOf(id, "b"), "0 10 300 10");
    expectStableRelayout(id);
}

// A main size that follows the content takes the items on one line with their gaps, however
// they wrap or grow, so that laying out again gives the same lines.
TEST_F(HtmlFlexTest, AContentSizedMainAxisHoldsItsItemsOnOneLine)
{
    struct Case
    {
        const char* name;
        const char* container;
        const char* rects;
    };
    const Case cases[] = {
        {"column, automatic height, wrapping and growing", "flex-direction: column; height: auto; width: 300px",
         "f: 0 0 300 24\na: 0 0 300 10\nb: 0 14 300 10\n"},
        {"inline-flex row, automatic width", "display: inline-flex; width: auto; height: 10px; align-items: flex-start",
         "f: 0 0 94 10\na: 0 0 40 10\nb: 54 0 40 10\n"},
        {"column within a maximum height", "flex-direction: column; height: auto; width: 300px; max-height: 20",
         "f: 0 0 300 20\na: 0 0 143 20\nb: 157 0 143 20\n"},
    };
    for (const Case& c : cases) {
        const std::string item =
            "<p id='%' class='i' style='width: 40px; height: 10px; flex-grow: 1; flex-shrink: 0'>x</p>";
        std::string items;
        for (const char* name : {"a", "b"})
            items += std::string(item).replace(item.find('%'), 1, name);
        const uint32_t id =
            layout(flexPage(std::string("<div id='f' class='f' style='flex-wrap: wrap; row-gap: 4; column-gap: 14; ") +
                            c.container + "'>" + items + "</div>"));
        EXPECT_EQ(rects(id), c.rects) << c.name;
        expectStableRelayout(id);
        g_html.destroy(id);
    }
}

// The page the fuzz target found moving on a second drain: a reversed row and a column that
// wraps, both sized by their content on one axis.
TEST_F(HtmlFlexTest, AFoundPageStaysWhereItIsOnASecondDrain)
{
    const uint32_t id =
        layout("<style>.f { display: flex; width: 300px; height: auto; flex-wrap: wrap; column-gap: 10; row-gap: 4 } "
               ".i { display: block; width: 80px; height: 10px; flex-grow: 1 }</style>"
               "<html style='display: block; width: 100%'><div class='f' style='flex-direction: row-reverse; "
               "justify-content: space-around'><div class='i' style='order: 2'>a</div>"
               "<div class='i' style='flex-basis: 50.1%'>b</div><div class='i' style='align-self: center; max-width: "
               "30'>c</div>"
               "<span style='position: absolute; right: 5px'>d</span></div>"
               "<div class='f' style='flex-direction: column'><p class='i' style='flex-shrink: 3'>x</p>"
               "<p class='i'>y</p></div></html>");
    expectStableRelayout(id);
}

// Growing items with nothing inside and a size that follows their content (none), on a wrapped
// line whose gaps leave each a fraction of a pixel: 19.75 wide, written 20. Their base size is
// their paddings, never the rectangle the last pass wrote. Before, the next pass took the
// written 20 as the base, four of them no longer fitted the line, and each drain moved them.
TEST_F(HtmlFlexTest, EmptyGrowingItemsKeepTheirLinesOnASecondDrain)
{
    struct Case
    {
        const char* name;
        const char* page;
        const char* rects;
    };
    const std::string items =
        "<b id='a' class='i'></b><b id='b' class='i'></b><b id='c' class='i'></b><b id='d' class='i'></b>";
    const char* const reversed = "f: 0 0 100 10\na: 80 0 20 10\nb: 54 0 20 10\nc: 27 0 20 10\nd: 0 0 20 10\n";
    const Case cases[] = {
        // As the fuzz target found it: the sheet in a style element that is never closed.
        {"the page found",
         "<html><div id='f' class=f>%</div><style>.f{display:flex;flex-direction:row-reverse;"
         "flex-wrap:wrap;column-gap:7px;width:100px}.i{flex-grow:1;width:auto;height:10px}",
         reversed},
        {"fit-content",
         "<style>.f{display:flex;flex-flow:row-reverse wrap;column-gap:7px;width:100px}"
         ".i{flex-grow:1;width:fit-content;height:10px}</style><html><div id='f' class=f>%</div></html>",
         reversed},
        {"em",
         "<style>.f{display:flex;flex-flow:row-reverse wrap;column-gap:7px;width:100px}"
         ".i{flex-grow:1;width:1em;height:10px}</style><html><div id='f' class=f>%</div></html>",
         reversed},
        {"a row with paddings",
         "<style>.f{display:flex;flex-wrap:wrap;column-gap:7px;width:100px}"
         ".i{flex-grow:1;width:auto;height:10px;padding-left:2px}</style><html><div id='f' class=f>%</div></html>",
         "f: 0 0 100 10\na: 0 0 20 10\nb: 27 0 20 10\nc: 54 0 20 10\nd: 80 0 20 10\n"},
        // Empty flex containers whose automatic width filled the row: each took a line of its own.
        {"flex containers",
         "<style>.f{display:flex;flex-flow:row-reverse wrap;column-gap:7px;width:100px}"
         ".i{display:flex;flex-grow:1;width:auto;height:10px}</style><html><div id='f' class=f>%</div></html>",
         reversed},
    };
    for (const Case& c : cases) {
        std::string text = c.page;
        text.replace(text.find('%'), 1, items);
        const uint32_t id = layout(text);
        EXPECT_EQ(rects(id), c.rects) << c.name;
        expectSettled(id, c.name);
        g_html.destroy(id);
    }
}

// A text in a flex item keeps its natural width while the item's width follows its content,
// and takes the item's width once the item has a size or a basis of its own, even when the
// item's rectangle stays as it was: here held at 30 by its maximum. Before, the text was laid
// out again only when the item's rectangle changed, and kept its 50 until something else moved.
TEST_F(HtmlFlexTest, ATextFollowsItsItemsNewKindOfSizeWhereTheRectangleStays)
{
    struct Step
    {
        const char* name;
        std::function<void(UIWidget&)> change;
    };
    const Step steps[] = {
        {"a pixel width", [](UIWidget& item) { item.setHtmlSize(true, HtmlSizeUnit::Px, 30); }},
        {"a basis",
         [](UIWidget& item) {
             item.setFlexBasis({FlexBasis::Unit::Pixels, 30});
         }},
    };
    for (const Step& step : steps) {
        const uint32_t id =
            layout(flexPage("<div class='f' style='width: 300px; height: 10px; align-items: flex-start'>"
                            "<div id='a' class='i' style='max-width: 30px; height: 10px'>hello</div></div>"));
        const UIWidgetPtr item = find(id, "#a");
        ASSERT_FALSE(item->getChildren().empty()) << step.name;
        const UIWidgetPtr text = item->getChildren().front();
        EXPECT_EQ(Point(item->getWidth(), text->getWidth()), Point(30, 50))
            << step.name << ": the text keeps its lines";
        step.change(*item);
        poll();
        EXPECT_EQ(Point(item->getWidth(), text->getWidth()), Point(30, 30)) << step.name;
        expectSettled(id, step.name);
        g_html.destroy(id);
    }
}

// Flex containers sized by their content across, one inside another through a block: the
// inner ones are items, stretched by their container; the outer one is not and fits its lines
// on every pass. Before, an automatic height fitted the lines only on the pass after it was
// given, and later passes kept whatever height another pass had written, so the items' heights
// and places changed on a second drain.
TEST_F(HtmlFlexTest, NestedContainersSizedByTheirContentSettle)
{
    const uint32_t id =
        layout("<style>.f { display: flex; width: 300px; height: auto; flex-wrap: wrap; column-gap: 10 } "
               ".i { height: 10px }</style>"
               "<html><div id='outer' class='f'><div><div id='middle' class='f'>b<div id='inner' class='f'><div>"
               "<div id='leaf' class='i'></div></div></div></div></div></div></html>");
    expectStableRelayout(id);
    g_html.destroy(id);
}

// A flex container that is an item of another, which aligns it across to the start or the
// centre (so does not set that size): its automatic width fits its lines on every pass, as a
// container that is no item does, and follows its content when that narrows. Before, it fitted
// its lines only in the round its size was given, kept the old width on later passes, and only a
// new layout of the page narrowed it.
TEST_F(HtmlFlexTest, AContainerAlignedAcrossByItsContainerFollowsItsContent)
{
    struct Case
    {
        const char* alignItems;
        int32_t x;
    };
    const Case cases[] = {{"flex-start", 0}, {"center", 130}};
    for (const Case& c : cases) {
        const uint32_t id =
            layout(std::string("<style>html { display: block } .f { display: flex; flex-direction: column } "
                               ".l { display: block; height: 10px }</style><html><div class='f' "
                               "style='width: 300px; height: 100px; align-items: ") +
                   c.alignItems +
                   "'><div id='a' class='f' style='width: auto'><div class='l' style='width: 40px'></div>"
                   "<div id='wide' class='l' style='width: 60px'></div></div></div></html>");
        const UIWidgetPtr a = find(id, "#a");
        ASSERT_TRUE(a) << c.alignItems;
        EXPECT_EQ(a->getWidth(), 60) << c.alignItems;
        find(id, "#wide")->setHtmlSize(true, HtmlSizeUnit::Px, 30);
        poll();
        EXPECT_EQ(Point(a->getX(), a->getWidth()), Point(c.x, 40)) << c.alignItems;
        for (const UIWidgetPtr& line : a->getChildren())
            EXPECT_EQ(line->getWidth(), 40) << c.alignItems << ": the lines stretch across it";
        expectStableRelayout(id);
        g_html.destroy(id);
    }
}

// Hover styles that change the geometry under a pointer standing still: the hovered container
// gets a new width, or an item moves or shrinks away from the pointer. The page settles (a
// poll moves nothing, neither does a second drain or a new layout), the items stay inside
// their container and the texts take their item's place and width. Before, the hover came and
// went on every pass, or the items and texts kept the places of the size before.
TEST_F(HtmlFlexTest, HoverStylesUnderAStillPointerSettle)
{
    struct Case
    {
        const char* name;
        const char* hover;
        const char* rects;
    };
    const Case cases[] = {
        {"the container narrows", ".f:hover { width: 100px }", "f: 0 0 100 10\na: 0 0 50 10\nb: 50 0 50 10\n"},
        {"an item moves away", "#a:hover { margin-left: 60px }", "f: 0 0 300 10\na: 60 0 50 10\nb: 110 0 50 10\n"},
        // Its neighbour moves under the pointer and away again: both stay unhovered, at their
        // own sizes, until the pointer moves.
        {"an item shrinks to nothing", "#a:hover { width: 0 }", "f: 0 0 300 10\na: 0 0 50 10\nb: 50 0 50 10\n"},
    };
    pointer = Point(5, 5);
    for (const Case& c : cases) {
        const uint32_t id =
            layout(std::string("<style>html { display: block } .f { display: flex; width: 300px; height: 10px; "
                               "align-items: flex-start } .i { display: block; width: 50px; height: 10px } ") +
                   c.hover +
                   "</style><html><div id='f' class='f'><div id='a' class='i'>a</div>"
                   "<div id='b' class='i'>b</div></div></html>");
        const std::string settled = allRects(id);
        poll();
        EXPECT_EQ(allRects(id), settled) << c.name << ": a poll moved widgets";
        EXPECT_EQ(rects(id), c.rects) << c.name;
        for (const char* item : {"a", "b"}) {
            const UIWidgetPtr widget = find(id, std::string("#") + item);
            ASSERT_FALSE(widget->getChildren().empty()) << c.name;
            const Rect& text = widget->getChildren().front()->getRect();
            EXPECT_EQ(Point(text.x(), text.width()), Point(widget->getX(), widget->getWidth()))
                << c.name << ", text of " << item;
        }
        expectStableRelayout(id);
        g_html.destroy(id);
    }
}

// A text takes its item's width, and the items their container's, when a size changes outside
// the passes: by a size limit set later, or a pixel size from a style.
TEST_F(HtmlFlexTest, ContentFollowsASizeSetOutsideThePasses)
{
    const uint32_t id =
        layout(flexPage("<div id='f' class='f' style='width: 300px; height: 10px; align-items: flex-start'>"
                        "<div id='a' class='i' style='width: 100px; height: 10px'>a</div></div>"));
    const UIWidgetPtr item = find(id, "#a");
    ASSERT_FALSE(item->getChildren().empty());
    const UIWidgetPtr text = item->getChildren().front();
    struct Step
    {
        const char* name;
        std::function<void()> change;
        int32_t width;
    };
    const Step steps[] = {
        {"a maximum width", [&] { item->setMaxWidth(30); }, 30},
        {"no maximum, a pixel width",
         [&] {
             item->setMaxWidth(-1);
             item->setHtmlSize(true, HtmlSizeUnit::Px, 60);
         },
         60},
        {"the container's maximum width", [&] { item->getParent()->setMaxWidth(40); }, 40},
    };
    for (const Step& step : steps) {
        step.change();
        poll();
        EXPECT_EQ(item->getWidth(), step.width) << step.name;
        EXPECT_EQ(rectText(text->getRect()), rectText(Rect(item->getX(), item->getY(), step.width, text->getHeight())))
            << step.name;
        expectStableRelayout(id);
    }
}

// A text in a flex container is an item of the size its own pass gives it, as the measure of a
// container sized by its content counts it: along a row its natural lines, neither shrunk nor
// stretched. Before, the flex pass took it as an item without a size and wrote it 0 by 0 (or
// shrank it beside an item), its pass sized it again and queued the containers sized by their
// content around it: nested ones laid the page out on every poll without end.
TEST_F(HtmlFlexTest, ATextInNestedContentSizedFlexContainersSettles)
{
    struct Case
    {
        const char* name;
        const char* page;
        const char* rects;
    };
    const Case cases[] = {
        {"one container", "<div id='o' class='f'>b</div>", "o: 0 0 300 10\n"},
        {"two containers", "<div id='o' class='f'><div id='i' class='f'>b</div></div>",
         "o: 0 0 300 10\ni: 0 0 300 10\n"},
        {"three containers", "<div id='o' class='f'><div class='f'><div id='i' class='f'>b</div></div></div>",
         "o: 0 0 300 10\ni: 0 0 300 10\n"},
        {"a text and an item on two lines",
         "<div id='o' class='f w'><div id='i' class='f w'>bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb<div id='x' "
         "class='x'></div></div></div>",
         "o: 0 0 300 30\ni: 0 0 300 30\nx: 0 10 20 20\n"},
        {"a text and an item on one line",
         "<div id='o' class='f'><div id='i' class='f'>b<div id='x' class='x'></div></div></div>",
         "o: 0 0 300 20\ni: 0 0 300 20\nx: 10 0 20 20\n"},
    };
    for (const Case& c : cases) {
        const uint32_t id = layout(
            std::string("<style>html { display: block } .f { display: flex; width: 300px; height: auto } "
                        ".w { flex-wrap: wrap } .x { display: block; width: 20px; height: 20px }</style><html>") +
            c.page + "</html>");
        EXPECT_EQ(rects(id), c.rects) << c.name;
        expectSettled(id, c.name);
        g_html.destroy(id);
    }
}

// An item without a main size or a basis takes its content's size along the main axis, and
// across too where it is not stretched; a container of automatic height holds its items.
TEST_F(HtmlFlexTest, AnAutomaticItemIsSizedByItsContent)
{
    struct Case
    {
        const char* name;
        const char* container;
        const char* items;
        const char* rects;
    };
    const Case cases[] = {
        {"row of texts", "", "<div id='a'>hello</div><div id='b'>world wide</div>",
         "o: 0 0 300 10\na: 0 0 50 10\nb: 50 0 100 10\n"},
        {"column of texts", "flex-direction: column", "<div id='a'>hello</div><div id='b'>world wide</div>",
         "o: 0 0 300 20\na: 0 0 300 10\nb: 0 10 300 10\n"},
        {"an item holding a span", "", "<div id='a'>ab<span>cd</span></div><div id='b'>xyz</div>",
         "o: 0 0 300 10\na: 0 0 40 10\nb: 40 0 30 10\n"},
        {"a growing item beside an automatic one", "",
         "<div id='a'>hello</div><div id='b' style='flex-grow: 1'>x</div>",
         "o: 0 0 300 10\na: 0 0 50 10\nb: 50 0 250 10\n"},
        {"not stretched across", "align-items: flex-start; height: 40px",
         "<div id='a'>hello</div><div id='b' style='height: 30px'>x</div>",
         "o: 0 0 300 40\na: 0 0 50 10\nb: 50 0 10 30\n"},
        // Measured across, the texts count their own widths, not the item's that they take: else
        // the item grew by the width of its texts on every drain.
        {"an inline item of texts in a narrow column", "flex-direction: column; width: 3px",
         "<span id='a'>b<span id='e'></span>p</span>", "o: 0 0 3 10\na: 0 0 20 10\ne: 20 0 0 0\n"},
        // A flex container's automatic width is its items' on the row, never the width the row
        // wrote last: from there each drain shrank it again.
        {"a flex container", "",
         "<div id='a' style='display: flex; width: auto'><div style='width: 70px; height: 10px'></div></div>"
         "<div id='b' style='width: 250px; height: 10px'></div>",
         "o: 0 0 300 10\na: 0 0 66 10\nb: 66 0 234 10\n"},
        {"an empty flex container", "",
         "<div id='a' style='display: flex; width: auto'></div><div id='b' style='width: 250px; height: 10px'></div>",
         "o: 0 0 300 10\na: 0 0 0 10\nb: 0 0 250 10\n"},
        {"a flex container of an absolute box", "",
         "<div id='a' style='display: flex; width: auto; position: relative'><div style='position: absolute; width: "
         "5px; height: 5px'></div></div><div id='b' style='width: 250px; height: 10px'></div>",
         "o: 0 0 300 10\na: 0 0 0 10\nb: 0 0 250 10\n"},
    };
    for (const Case& c : cases) {
        const uint32_t id =
            layout(std::string("<style>html { display: block } div { display: block } span { display: inline }"
                               "</style><html><div id='o' style='display: flex; width: 300px; ") +
                   c.container + "'>" + c.items + "</div></html>");
        EXPECT_EQ(rects(id), c.rects) << c.name;
        expectSettled(id, c.name);
        g_html.destroy(id);
    }
}

} // namespace
