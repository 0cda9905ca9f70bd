/*
 * Tests the vertical, horizontal and grid layouts by building a parent with paddings, a virtual
 * offset and children described as ChildSpec values, then attaching a layout, updating it once and
 * comparing each child's rectangle. Each case is checked twice: right after updateLayout, when
 * fit-children has not yet resized the parent, and again after poll() has run the deferred work.
 * Children the layout does not place keep the START position until the parent's geometry event
 * binds them into its padding area. Further tests check how style keys narrow into their stored
 * fields and when a layout pass asks for another.
 */
#include "core/wyml/wymldocument.h"
#include "support/printers.h"
#include "ui/uiboxlayout.h"
#include "ui/uigridlayout.h"
#include "uitest.h"

namespace {

// One child of a case: its size (placed first at (-7, -7)), margins, flags, and where the
// layout must put it.
struct ChildSpec
{
    // The size the child starts with at START. Fixed children keep it, while the others are
    // stretched across the box, as 10 wide becomes 100 in a vertical stack.
    Size size;
    // The rectangle the layout must produce. Hidden children and children past a grid limit expect
    // to stay at START.
    Rect placed;
    EdgeSizes margin{};
    bool fixed = false;
    // Passed to setTextAlign. For fixed-size children it decides where the child sits across the
    // stack, as the fixed cases show.
    Fw::AlignmentFlag align = Fw::AlignCenter;
    bool visible = true;
};

// Lies above and left of every parent these tests use, so an unplaced child is told apart from a
// placed one.
constexpr Point START{-7, -7};

// An invisible child, which keeps where it was put first.
ChildSpec hidden(const Size& size) { return {size, Rect(START, size), {}, false, Fw::AlignCenter, false}; }

// Parses layout style text and returns its first node, whose children applyStyle reads as keys.
WYMLNodePtr styleNode(std::string_view text) { return WYMLDocument::parse(text, "test.wyui")->childAt(0); }

} // namespace

// Helpers that build a parent for a case and check the children's rectangles in the order they
// were added.
class BoxLayouts : public UITest
{
protected:
    // A parent at `rect` with the paddings and the children of a case; the layout is attached
    // last and then updated once.
    UIWidgetPtr build(const Rect& rect, const EdgeSizes& padding, const Point& offset,
                      const std::vector<ChildSpec>& children)
    {
        const UIWidgetPtr parent = create("parent");
        // No layout is set here, so the caller attaches it once every child is configured.
        parent->setRect(rect);
        parent->setPaddingTop(padding.top);
        parent->setPaddingRight(padding.right);
        parent->setPaddingBottom(padding.bottom);
        parent->setPaddingLeft(padding.left);
        parent->setVirtualOffset(offset);
        for (size_t i = 0; i < children.size(); ++i) {
            const ChildSpec& childSpec = children[i];
            const UIWidgetPtr child = create("c" + std::to_string(i));
            parent->addChild(child);
            // Hidden first: hiding an unanchored widget binds it into its parent.
            child->setVisible(childSpec.visible);
            // Every child starts at START with its own size, whatever its position was when it was
            // added.
            child->setRect(Rect(START, childSpec.size));
            child->setMarginTop(childSpec.margin.top);
            child->setMarginRight(childSpec.margin.right);
            child->setMarginBottom(childSpec.margin.bottom);
            child->setMarginLeft(childSpec.margin.left);
            child->setFixedSize(childSpec.fixed);
            child->setTextAlign(childSpec.align);
        }
        return parent;
    }

    static void expectPlaced(const UIWidgetPtr& parent, const std::vector<ChildSpec>& children, const std::string& what)
    {
        for (size_t i = 0; i < children.size(); ++i)
            EXPECT_EQ(parent->getChildren()[i]->getRect(), children[i].placed) << what << ", child " << i;
    }

    // After the pass the parent's geometry event has bound the visible children that the layout
    // left at the start point (above and left of every parent) into its padding rectangle.
    static void expectPlacedAfterPass(const UIWidgetPtr& parent, std::vector<ChildSpec> children,
                                      const std::string& what)
    {
        // The copy is adjusted, so the caller's own expectations stay as they were for the earlier
        // check.
        for (ChildSpec& childSpec : children)
            if (childSpec.visible && childSpec.placed.topLeft() == START)
                childSpec.placed = Rect(parent->getPaddingRect().topLeft(), childSpec.size);
        expectPlaced(parent, children, what + " (after the pass)");
    }
};

TEST_F(BoxLayouts, VerticalAndHorizontalPlacement)
{
    struct Case
    {
        const char* what;
        bool vertical;
        // Stored as a signed byte, as the layout's own spacing is; negative values make children
        // overlap.
        int8_t spacing;
        bool alignEnd; // align-bottom or align-right
        bool fitChildren;
        Rect parent;
        EdgeSizes padding;
        // Subtracted from each child's position, as a scroll of the content.
        Point offset;
        // Across the stack, a fixed child wider than the box is clamped to 0 when centred, but
        // keeps its negative margin when aligned to the start. In the horizontal fit case the
        // children sit at 3 and 3 + 10 + 2 = 15, so the width is 15 + 5 + 4 = 24.
        std::vector<ChildSpec> children;
        // In the vertical fit case the last child ends at 21 + 5 and the bottom padding of 7
        // follows, so 21 + 12 = 33. With no visible child the length is the paddings of 12, less
        // one spacing of 6.
        int fitted; // the parent's height (vertical) or width after the deferred fit; -1: unchanged
    };
    const Rect square(0, 0, 100, 100);
    // With spacing 3 and margins of 2 above and 1 below, the first child is at y 2 and the next at
    // 2 + 10 + 1 + 3 = 16. Align-bottom puts 30 pixels of children ending at 99, starting at 69.
    // The padded client area runs from 10 to 80, so the child is 70 - 6 = 64 wide at 10 + 3 = 13.
    // The offset (3, 4) moves a child of the parent at (10, 20) to (7, 16).
    const std::vector<Case> cases{
        {"stacked with margins and spacing",
         true,
         3,
         false,
         false,
         square,
         {},
         {},
         {{{10, 10}, Rect(0, 2, 100, 10), {2, 0, 1, 0}}, {{20, 5}, Rect(0, 16, 100, 5)}},
         -1},
        {"align-bottom ends a pixel above the last row",
         true,
         0,
         true,
         false,
         square,
         {},
         {},
         {{{10, 10}, Rect(0, 69, 100, 10)}, {{10, 20}, Rect(0, 79, 100, 20)}},
         -1},
        {"fixed sizes across a vertical stack",
         true,
         0,
         false,
         false,
         square,
         {},
         {},
         {{{30, 10}, Rect(5, 0, 30, 10), {0, 0, 0, 5}, true, Fw::AlignLeft},
          {{30, 10}, Rect(32, 10, 30, 10), {0, 2, 0, 4}, true, Fw::AlignCenter},
          {{150, 10}, Rect(0, 20, 150, 10), {}, true, Fw::AlignCenter},           // clamped when centred
          {{150, 10}, Rect(-5, 30, 150, 10), {0, 0, 0, -5}, true, Fw::AlignLeft}, // not when left
          {{30, 10}, Rect(35, 40, 30, 10), {}, true, Fw::AlignRight}},            // right is centred
         -1},
        {"the width follows the client area, centred between the margins",
         true,
         0,
         false,
         false,
         square,
         {0, 20, 0, 10},
         {},
         {{{10, 10}, Rect(13, 0, 64, 10), {0, 2, 0, 4}}},
         -1},
        {"invisible children take no room",
         true,
         0,
         false,
         false,
         square,
         {},
         {},
         {{{10, 10}, Rect(0, 0, 100, 10)}, hidden({10, 10}), {{10, 10}, Rect(0, 10, 100, 10)}},
         -1},
        {"negative spacing overlaps",
         true,
         -4,
         false,
         false,
         square,
         {},
         {},
         {{{10, 10}, Rect(0, 0, 100, 10)}, {{10, 10}, Rect(0, 6, 100, 10)}},
         -1},
        {"scrolled by the virtual offset",
         true,
         0,
         false,
         false,
         Rect(10, 20, 100, 100),
         {},
         {3, 4},
         {{{10, 10}, Rect(7, 16, 100, 10)}},
         -1},
        {"fit-children",
         true,
         3,
         false,
         true,
         square,
         {5, 0, 7, 0},
         {},
         {{{10, 10}, Rect(0, 7, 100, 10), {2, 0, 1, 0}}, {{20, 5}, Rect(0, 21, 100, 5)}},
         21 + 12},
        {"fit-children without visible children: -spacing + paddings",
         true,
         6,
         false,
         true,
         square,
         {5, 0, 7, 0},
         {},
         {hidden({10, 10})},
         -6 + 12},
        {"left to right",
         false,
         3,
         false,
         false,
         square,
         {},
         {},
         {{{10, 10}, Rect(2, 0, 10, 100), {0, 1, 0, 2}}, {{5, 20}, Rect(16, 0, 5, 100)}},
         -1},
        {"align-right ends a pixel left of the last column",
         false,
         0,
         true,
         false,
         square,
         {},
         {},
         {{{10, 10}, Rect(69, 0, 10, 100)}, {{20, 10}, Rect(79, 0, 20, 100)}},
         -1},
        {"fixed sizes across a horizontal stack",
         false,
         0,
         false,
         false,
         square,
         {},
         {},
         {{{10, 30}, Rect(0, 5, 10, 30), {5, 0, 0, 0}, true, Fw::AlignTop},
          {{10, 30}, Rect(10, 67, 10, 30), {0, 0, 2, 0}, true, Fw::AlignBottom},
          {{10, 150}, Rect(20, 0, 10, 150), {}, true, Fw::AlignBottom},
          {{10, 150}, Rect(30, 0, 10, 150), {}, true, Fw::AlignCenter},
          {{10, 150}, Rect(40, -5, 10, 150), {-5, 0, 0, 0}, true, Fw::AlignTop},
          {{10, 30}, Rect(50, 35, 10, 30), {}, true, Fw::AlignCenter}},
         -1},
        {"fit-children across",
         false,
         2,
         false,
         true,
         square,
         {0, 4, 0, 3},
         {},
         {{{10, 10}, Rect(3, 0, 10, 100)}, {{5, 10}, Rect(15, 0, 5, 100)}},
         24},
    };
    for (const Case& c : cases) {
        const UIWidgetPtr parent = build(c.parent, c.padding, c.offset, c.children);
        std::shared_ptr<UIBoxLayout> layout;
        if (c.vertical) {
            auto vertical = std::make_shared<UIVerticalLayout>(parent);
            vertical->setAlignBottom(c.alignEnd);
            layout = vertical;
        } else {
            auto horizontal = std::make_shared<UIHorizontalLayout>(parent);
            horizontal->setAlignRight(c.alignEnd);
            layout = horizontal;
        }
        layout->setSpacing(c.spacing);
        layout->setFitChildren(c.fitChildren);
        parent->setLayout(layout);
        // Places the children at once; the fit-children resize of the parent waits for poll().
        parent->updateLayout();
        expectPlaced(parent, c.children, c.what);
        EXPECT_EQ(c.vertical ? parent->getHeight() : parent->getWidth(), 100)
            << c.what << ": fitting waits for the pass";

        poll();
        const int length = c.vertical ? parent->getHeight() : parent->getWidth();
        EXPECT_EQ(length, c.fitted >= 0 ? c.fitted : 100) << c.what;
        expectPlaced(parent, c.children, std::string(c.what) + " (after the pass)");
        parent->destroy();
    }
}

TEST_F(BoxLayouts, StyleKeysKeepTheirStoredWidths)
{
    const UIWidgetPtr parent = create("parent");
    const auto vertical = std::make_shared<UIVerticalLayout>(parent);
    // Spacing is stored in a signed byte, so 200 wraps to 200 - 256 = -56, while 127 fits as it
    // is.
    vertical->applyStyle(
        styleNode("layout\n  spacing: 200\n  fit-children: true\n  align-bottom: true\n  align-right: true\n"));
    EXPECT_EQ(vertical->getSpacing(), -56);
    EXPECT_TRUE(vertical->isFitChildren() && vertical->isAlignBottom());
    const auto horizontal = std::make_shared<UIHorizontalLayout>(parent);
    horizontal->applyStyle(styleNode("layout\n  spacing: 127\n  align-right: true\n  align-bottom: true\n"));
    EXPECT_EQ(horizontal->getSpacing(), 127);
    EXPECT_TRUE(horizontal->isAlignRight());

    const auto grid = std::make_shared<UIGridLayout>(parent);
    // cell-spacing and num-columns wrap at a byte (260 - 256 = 4, 300 - 256 = 44), and num-lines
    // wraps at 16 bits (70000 - 65536 = 4464). cell-width comes after cell-size and replaces its
    // width, giving 25 by 30.
    grid->applyStyle(
        styleNode("layout\n  cell-size: 20 30\n  cell-spacing: 260\n  num-columns: 300\n  num-lines: 70000\n"
                  "  auto-spacing: true\n  fit-children: true\n  flow: true\n  cell-width: 25\n"));
    EXPECT_EQ(grid->getCellSize(), Size(25, 30));
    EXPECT_EQ(grid->getCellSpacing(), 4);
    EXPECT_EQ(grid->getNumColumns(), 44);
    EXPECT_EQ(grid->getNumLines(), 4464);
    EXPECT_TRUE(grid->isAutoSpacing() && grid->isFitChildren() && grid->isFlow());

    // A value that does not convert throws; the keys before it keep their effect.
    EXPECT_THROW(vertical->applyStyle(styleNode("layout\n  spacing: 5\n  fit-children: maybe\n")), WYMLException);
    EXPECT_EQ(vertical->getSpacing(), 5);
    EXPECT_THROW(grid->applyStyle(styleNode("layout\n  cell-height: 9\n  num-lines: many\n  cell-width: 1\n")),
                 WYMLException);
    // cell-height 9 was applied, and cell-width 1, after the failing key, was not.
    EXPECT_EQ(grid->getCellSize(), Size(25, 9));
}

TEST_F(BoxLayouts, GridPlacement)
{
    struct Case
    {
        const char* what;
        Rect parent;
        EdgeSizes padding;
        Point offset;
        Size cell;
        uint8_t spacing;
        uint8_t columns;
        uint16_t lines;
        bool flow;
        bool autoSpacing;
        bool fitChildren;
        std::vector<ChildSpec> children;
        int fitted; // the parent's height after the deferred fit; -1: unchanged
        // The column and line counts read back after the update, which flow may rewrite.
        int columnsAfter, linesAfter;
    };
    const Rect wide(0, 0, 100, 200);
    // Children of 5 by 5 with an empty expected rectangle, filled in below for each case.
    const auto cells = [](int count) {
        return std::vector<ChildSpec>(static_cast<size_t>(count), ChildSpec{{5, 5}, {}});
    };
    auto flowed = cells(12);
    // Flow fits (100 + 4) / (16 + 4) = 5 columns of 16 with spacing 4, so child i sits at column i
    // % 5 and line i / 5 in steps of 20. Twelve children take 3 lines.
    for (int i = 0; i < 12; ++i)
        flowed[static_cast<size_t>(i)].placed = Rect(i % 5 * 20, i / 5 * 20, 16, 16);
    auto narrow = cells(3);
    // Narrower than one cell, flow falls back to a single column and leaves the stored 3 columns
    // and 0 lines as they were.
    for (int i = 0; i < 3; ++i)
        narrow[static_cast<size_t>(i)].placed = Rect(0, i * 20, 16, 16);
    auto overlapping = cells(4);
    // Auto-spacing spreads 3 cells of 16 over 40 pixels: (40 - 48) / 2 = -4, so the cells step by
    // 12 and overlap.
    for (int i = 0; i < 4; ++i)
        overlapping[static_cast<size_t>(i)].placed = Rect(i % 3 * 12, i / 3 * 12, 16, 16);
    auto oneColumn = cells(3);
    // With no columns and no line limit, every child goes into one column, stepping by the cell
    // height of 16 since spacing is 0.
    for (int i = 0; i < 3; ++i)
        oneColumn[static_cast<size_t>(i)].placed = Rect(0, i * 16, 16, 16);
    auto twoLines = cells(3);
    // Two lines in one column hold only two children, so the third stays at START until the pass
    // binds it.
    twoLines[0].placed = Rect(0, 0, 16, 16);
    twoLines[1].placed = Rect(0, 16, 16, 16);
    twoLines[2].placed = Rect(START, Size(5, 5)); // past the limit: not placed

    // In the margins case the cell starts at (10 + 2 - 3, 10 + 1 - 4) = (9, 7) and spans 20
    // pixels, to 28 and 26. Margins of 2 left, 3 top, 4 right and 5 bottom give the edges 11, 10,
    // 24 and 21. In the line-limit case the hidden child takes no cell, so the third child fills
    // column 2 at x 16. The grid fit case uses 3 lines: 3 x 16 + 2 x 2 + 3 + 4 = 59.
    const std::vector<Case> cases{
        {"flow 100/16/4: 5 columns, 3 lines for 12 children",
         wide,
         {},
         {},
         {16, 16},
         4,
         1,
         0,
         true,
         false,
         false,
         flowed,
         -1,
         5,
         3},
        {"flow narrower than a cell: one column, fields kept",
         Rect(0, 0, 10, 100),
         {},
         {},
         {16, 16},
         4,
         3,
         0,
         true,
         false,
         false,
         narrow,
         -1,
         3,
         0},
        {"auto-spacing below zero overlaps the cells",
         Rect(0, 0, 40, 100),
         {},
         {},
         {16, 16},
         0,
         3,
         0,
         false,
         true,
         false,
         overlapping,
         -1,
         3,
         0},
        {"invisible children take no cell; past the line limit nothing moves",
         wide,
         {},
         {},
         {16, 16},
         0,
         2,
         1,
         false,
         false,
         false,
         std::vector<ChildSpec>{{{5, 5}, Rect(0, 0, 16, 16)},
                                hidden({5, 5}),
                                {{5, 5}, Rect(16, 0, 16, 16)},
                                {{5, 5}, Rect(START, Size(5, 5))}},
         -1,
         2,
         1},
        {"no columns and no line limit: one column",
         wide,
         {},
         {},
         {16, 16},
         0,
         0,
         0,
         false,
         false,
         false,
         oneColumn,
         -1,
         0,
         0},
        {"no columns and two lines: two children",
         wide,
         {},
         {},
         {16, 16},
         0,
         0,
         2,
         false,
         false,
         false,
         twoLines,
         -1,
         0,
         2},
        {"margins inset the child in its cell, the offset scrolls",
         Rect(10, 10, 100, 100),
         {1, 0, 0, 2},
         {3, 4},
         {20, 20},
         0,
         1,
         0,
         false,
         false,
         false,
         std::vector<ChildSpec>{{{5, 5}, Rect::fromEdges(11, 10, 24, 21), {3, 4, 5, 2}}},
         -1,
         1,
         0},
        {"fit-children: the used lines and the paddings",
         wide,
         {3, 0, 4, 0},
         {},
         {16, 16},
         2,
         2,
         0,
         false,
         false,
         true,
         std::vector<ChildSpec>{{{5, 5}, Rect(0, 3, 16, 16)},
                                {{5, 5}, Rect(18, 3, 16, 16)},
                                {{5, 5}, Rect(0, 21, 16, 16)},
                                {{5, 5}, Rect(18, 21, 16, 16)},
                                {{5, 5}, Rect(0, 39, 16, 16)}},
         2 * 18 + 16 + 7,
         2,
         0},
        {"fit-children without visible children: the paddings",
         wide,
         {3, 0, 4, 0},
         {},
         {16, 16},
         2,
         2,
         0,
         false,
         false,
         true,
         std::vector<ChildSpec>{hidden({5, 5})},
         7,
         2,
         0},
    };
    for (const Case& c : cases) {
        const UIWidgetPtr parent = build(c.parent, c.padding, c.offset, c.children);
        const auto grid = std::make_shared<UIGridLayout>(parent);
        // The case's fields are set between disableUpdates and enableUpdates, before the grid is
        // attached to the parent.
        grid->disableUpdates();
        grid->setCellSize(c.cell);
        grid->setCellSpacing(c.spacing);
        grid->setNumColumns(c.columns);
        grid->setNumLines(c.lines);
        grid->setFlow(c.flow);
        grid->setAutoSpacing(c.autoSpacing);
        grid->setFitChildren(c.fitChildren);
        grid->enableUpdates();
        parent->setLayout(grid);
        parent->updateLayout();
        expectPlaced(parent, c.children, c.what);
        EXPECT_EQ(grid->getNumColumns(), c.columnsAfter) << c.what;
        EXPECT_EQ(grid->getNumLines(), c.linesAfter) << c.what;
        EXPECT_EQ(parent->getHeight(), c.parent.height()) << c.what << ": fitting waits for the pass";

        poll();
        EXPECT_EQ(parent->getHeight(), c.fitted >= 0 ? c.fitted : c.parent.height()) << c.what;
        // Visible children the grid left unplaced are now expected at the top-left of the padding
        // rectangle.
        expectPlacedAfterPass(parent, c.children, c.what);
        parent->destroy();
    }
}

TEST_F(BoxLayouts, AnUpdateAskedForByTheLayoutHandlerRunsOnceMore)
{
    const UIWidgetPtr parent = create("parent");
    parent->setRect(Rect(0, 0, 50, 50));
    const UIWidgetPtr child = create("child");
    parent->addChild(child);
    const auto layout = std::make_shared<UIVerticalLayout>(parent);
    parent->setLayout(layout);
    expose("parent", parent);
    // relayout lets the script ask the layout for another update from inside its own handler.
    g_lua.bindGlobalFn("relayout", [layout] { layout->update(); });
    // The handler counts updates and asks for a relayout only on its first call.
    run("updates = 0 parent.onLayoutUpdate = function() updates = updates + 1 if updates == 1 then relayout() end end");

    parent->updateLayout();
    EXPECT_EQ(eval<int>("updates"), 1);
    // The child has no size of its own, so the vertical box stretches it to the width of 50 and
    // leaves its height at 0.
    EXPECT_EQ(child->getRect(), Rect(0, 0, 50, 0));
    poll();
    EXPECT_EQ(eval<int>("updates"), 2) << "deferred once, not run inside the first";
    // The second update does not ask again, so a further poll adds no update.
    poll();
    EXPECT_EQ(eval<int>("updates"), 2);
}

TEST_F(BoxLayouts, OnlyChangesMadeOutsideThePassAskForAnotherPass)
{
    const UIWidgetPtr parent = create("parent");
    parent->setRect(Rect(0, 0, 50, 100));
    const UIWidgetPtr a = create("a");
    const UIWidgetPtr b = create("b");
    parent->addChild(a);
    parent->addChild(b);
    a->resize(10, 10);
    b->resize(10, 10);
    // Gives a a layout of its own, so that it has a layout handler that can fire while the parent
    // places it.
    a->setLayout(std::make_shared<PassCounter>(nullptr));
    parent->setLayout(std::make_shared<UIVerticalLayout>(parent));
    // Settles the first placement before the pass counter is installed.
    poll();
    expose("parent", parent);
    expose("a", a);
    // growA changes a's height from outside the parent's placement of it.
    g_lua.bindGlobalFn("growA", [a] { a->resize(a->getWidth(), 30); });
    run("passes = 0 parent.onLayoutUpdate = function() passes = passes + 1 end");

    // The rectangles the pass gives its children need no second pass.
    parent->resize(60, 100);
    poll();
    EXPECT_EQ(eval<int>("passes"), 1);
    // b sits below a's 10 pixels and takes the new width of 60.
    EXPECT_EQ(b->getRect(), Rect(0, 10, 60, 10));

    // A child that changes itself while it is placed (here from its own layout's handler)
    // gets a second pass.
    run("a.onLayoutUpdate = function() if not grown then grown = true growA() end end");
    // The resize runs the parent's pass at once, and a's handler grows a to 30 during that pass.
    parent->resize(70, 100);
    EXPECT_EQ(b->getRect(), Rect(0, 30, 70, 10)) << "the pass reads the child's height after placing it";
    poll();
    // The count goes from 1 to 3: one pass with the resize, and one more after poll, asked for by
    // a's change.
    EXPECT_EQ(eval<int>("passes"), 3);
    EXPECT_EQ(a->getRect(), Rect(0, 0, 70, 30));
}
