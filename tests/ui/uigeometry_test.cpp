/*
 * Tests for a widget's geometry: how setRect keeps sizes within the minimum and maximum, how
 * rectangle changes are reported and passed to layouts once per poll pass, how bindRectToParent
 * and the derived rectangles are computed, and how anchors, layout swaps and the virtual offset
 * reach the layouts. The Geometry fixture gives a widget a PassCounter as its own layout and
 * watches its geometry. A test can then make changes, call poll(), and read the reported events as
 * text from takeGeometryEvents() next to the counted layout updates. Events show up only after the
 * poll, so every check follows that order.
 */
#include <functional>

#include "support/printers.h"
#include "ui/uiboxlayout.h"
#include "uitest.h"

// Fixture that adds to UITest a widget whose own layout counts its updates.
class Geometry : public UITest
{
protected:
    // A widget whose own layout counts the updates its rectangle changes cause.
    UIWidgetPtr counted(const std::string& id)
    {
        const UIWidgetPtr widget = create(id);
        // The counter field holds only the most recently created counter, so a second call to
        // counted() leaves the first widget's counter unreachable through it.
        counter = std::make_shared<PassCounter>(nullptr);
        widget->setLayout(counter);
        watchGeometry(widget);
        return widget;
    }

    std::shared_ptr<PassCounter> counter;
};

TEST_F(Geometry, SetRectKeepsTheSizeWithinTheLimits)
{
    struct Case
    {
        Size minSize, maxSize;
        Rect asked, taken;
    };
    // Each case is a min size, a max size, the rectangle asked for and the rectangle expected; -1
    // in a limit means no limit.
    const std::vector<Case> cases{
        // No limits: taken as given, even with negative sizes.
        {{-1, -1}, {-1, -1}, Rect(5, 5, -3, -4), Rect(5, 5, -3, -4)},
        {{-1, -1}, {-1, -1}, Rect(0, 0, 10, 10), Rect(0, 0, 10, 10)},
        // A minimum width of 20 keeps the left edge and widens.
        {{20, -1}, {-1, -1}, Rect(0, 0, 10, 10), Rect(0, 0, 20, 10)},
        {{-1, -1}, {15, 8}, Rect(3, 4, 30, 30), Rect(3, 4, 15, 8)},
        // Any limit set: a negative size becomes 0 (a negative minimum is none).
        {{-5, -1}, {-1, -1}, Rect(3, 3, -4, 5), Rect(3, 3, 0, 5)},
        // A minimum above the maximum: the maximum wins.
        {{30, 30}, {20, 20}, Rect(0, 0, 10, 40), Rect(0, 0, 20, 20)},
        {{0, 0}, {0, 0}, Rect(7, 7, 10, 10), Rect(7, 7, 0, 0)},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const UIWidgetPtr widget = create();
        widget->setMinSize(c.minSize);
        widget->setMaxSize(c.maxSize);
        // Taken before the first setRect, so the expected return value is true exactly when the
        // clamped rectangle differs from the one the limits already produced at creation.
        const Rect before = widget->getRect(); // the limits already apply to the first rectangle
        EXPECT_EQ(widget->setRect(c.asked), c.taken != before) << "case " << i;
        EXPECT_EQ(widget->getRect(), c.taken) << "case " << i;
        EXPECT_FALSE(widget->setRect(c.asked)) << "case " << i << ": the same rectangle again changes nothing";
    }

    // Setting a limit applies it to the current rectangle at once.
    const UIWidgetPtr widget = create();
    widget->setRect(Rect(0, 0, 50, 50));
    // With the rectangle at 0,0 50x50, a maximum width of 40 narrows it to 40 and a minimum height
    // of 60 raises it to 60, keeping the top-left corner.
    widget->setMaxWidth(40);
    widget->setMinHeight(60);
    EXPECT_EQ(widget->getRect(), Rect(0, 0, 40, 60));
    widget->setMaxWidth(-1);
    widget->setMinHeight(-1);
    // A negative width survives only because no limit is set any more; with any limit set it would
    // become 0.
    widget->resize(-2, 5);
    EXPECT_EQ(widget->getRect(), Rect(0, 0, -2, 5)) << "all limits back at -1";
}

TEST_F(Geometry, ChangesReportOncePerPassFromTheRectangleBeforeTheFirst)
{
    const UIWidgetPtr w = counted("w");
    w->setRect(Rect(0, 0, 10, 10));
    poll();
    takeGeometryEvents();
    // The setup pass is drained, so every case starts with no pending events and a zero count.
    counter->passes = 0;

    struct Case
    {
        const char* what;
        std::function<void()> changes;
        const char* events;
        int passes; // updates of the widget's own layout
    };
    // Each event string reads "width new old; resize old > new; geometry new < old", always
    // measured against the rectangle from before the pass's first change. For example, resize(20,
    // 30) followed by setRect(2, 2, 25, 30) is reported once, from 0,0 20x10 to 2,2 25x30. The
    // cases run in order on the same widget, so each one starts from where the previous one left
    // it.
    const std::vector<Case> cases{
        {"wider", [&] { w->setRect(Rect(0, 0, 20, 10)); },
         "w width 20 10; w resize 0,0 10x10 > 0,0 20x10; w geometry 0,0 20x10 < 0,0 10x10", 1},
        {"two changes, one report",
         [&] {
             w->resize(20, 30);
             w->setRect(Rect(2, 2, 25, 30));
         },
         "w width 25 20; w height 30 10; w resize 0,0 20x10 > 2,2 25x30; w geometry 2,2 25x30 < 0,0 20x10", 2},
        {"there and back",
         [&] {
             w->setRect(Rect(7, 2, 25, 30));
             w->setRect(Rect(2, 2, 25, 30));
         },
         "", 2},
        // Moves update the layouts once, on the next pass, and report no size change.
        {"two moves",
         [&] {
             w->move(10, 10);
             w->move(30, 40);
         },
         "w resize 2,2 25x30 > 30,40 25x30; w geometry 30,40 25x30 < 2,2 25x30", 1},
        {"a move there and back",
         [&] {
             w->move(35, 40);
             w->move(30, 40);
         },
         "", 0},
        {"a move then a resize",
         [&] {
             w->move(0, 0);
             w->resize(5, 30);
         },
         "w width 5 25; w resize 30,40 25x30 > 0,0 5x30; w geometry 0,0 5x30 < 30,40 25x30", 2},
        {"a resize then a move",
         [&] {
             w->resize(6, 30);
             w->move(1, 1);
         },
         "w width 6 5; w resize 0,0 5x30 > 1,1 6x30; w geometry 1,1 6x30 < 0,0 5x30", 2},
        {"a move to where it is", [&] { w->move(1, 1); }, "", 0},
    };
    for (const Case& c : cases) {
        c.changes();
        EXPECT_EQ(takeGeometryEvents(), "") << c.what << ": nothing before the pass";
        poll();
        EXPECT_EQ(takeGeometryEvents(), c.events) << c.what;
        EXPECT_EQ(counter->passes, c.passes) << c.what;
        counter->passes = 0;
        // After every pass both pending flags must be cleared, or the next case would report stale
        // changes.
        EXPECT_FALSE(w->hasProp(PropGeometryEventPending) || w->hasProp(PropMovePending)) << c.what;
    }
}

TEST_F(Geometry, AnEventOfTheSamePassLetsALaterMoveReportOnlyWhatFollows)
{
    const UIWidgetPtr w = counted("w");
    w->setRect(Rect(0, 0, 10, 10));
    poll();
    takeGeometryEvents();

    // The geometry event runs first and reports the move made so far; the move task then
    // finds nothing new to report, but still brings the layouts up to date.
    w->resize(20, 10);
    w->move(5, 5);
    counter->passes = 0;
    poll();
    EXPECT_EQ(takeGeometryEvents(), "w width 20 10; w resize 0,0 10x10 > 5,5 20x10; w geometry 5,5 20x10 < 0,0 10x10");
    EXPECT_EQ(counter->passes, 1);

    // A move made by a handler of the event is reported on its own.
    const UIWidgetPtr other = counted("o");
    other->setRect(Rect(0, 0, 4, 4));
    poll();
    takeGeometryEvents();
    g_lua.bindGlobalFn("moveOther", [other] { other->move(9, 9); });
    expose("__o", other);
    // The width handler moves other during the pass, and that move shows up as a second
    // resize/geometry pair that starts from the already reported 0,0 8x4.
    run("__o.onWidthChange = function(self) moveOther() end");
    other->resize(8, 4);
    poll();
    EXPECT_EQ(takeGeometryEvents(), "o resize 0,0 4x4 > 0,0 8x4; o geometry 0,0 8x4 < 0,0 4x4; "
                                    "o resize 0,0 8x4 > 9,9 8x4; o geometry 9,9 8x4 < 0,0 8x4");
}

// The child is moved, never resized, so it lies inside the parent's padding rectangle.
TEST_F(Geometry, BindRectToParentMovesTheRectangleIntoThePaddingRectangle)
{
    struct Case
    {
        Rect child, bound;
    };
    // For example, 90,90 50x50 inside a 100x100 parent has its right edge pulled back to 99, which
    // puts it at 50,50.
    const std::vector<Case> cases{
        {Rect(90, 90, 50, 50), Rect(50, 50, 50, 50)},
        {Rect(-10, -20, 50, 50), Rect(0, 0, 50, 50)},
        {Rect(20, 30, 50, 50), Rect(20, 30, 50, 50)},
        // Larger than the parent: aligned to its left and top edges.
        {Rect(-30, 60, 150, 120), Rect(0, 0, 150, 120)},
        // A null rectangle stays where it is.
        {Rect(200, 200, 0, 0), Rect(200, 200, 0, 0)},
    };
    const UIWidgetPtr parent = create("parent");
    parent->setRect(Rect(0, 0, 100, 100));
    for (const Case& c : cases) {
        const UIWidgetPtr child = create("child");
        parent->addChild(child);
        child->setRect(c.child);
        child->bindRectToParent();
        EXPECT_EQ(child->getRect(), c.bound) << "from " << testing::PrintToString(c.child);
    }

    parent->setRect(Rect(0, 0, 110, 110));
    parent->setPadding(5);
    const UIWidgetPtr child = create("padded");
    parent->addChild(child);
    child->setRect(Rect(100, 0, 10, 10));
    // The padding rectangle of a 110x110 parent with padding 5 runs from 5 to 104. A 10-wide child
    // at x 100 is therefore moved to x 95 (104 - 10 + 1), and y 0 is raised to 5.
    child->bindRectToParent();
    EXPECT_EQ(child->getRect(), Rect(95, 5, 10, 10));

    const UIWidgetPtr alone = create("alone");
    alone->setRect(Rect(-5, -5, 3, 3));
    alone->bindRectToParent();
    EXPECT_EQ(alone->getRect(), Rect(-5, -5, 3, 3)) << "without a parent nothing binds it";
}

TEST_F(Geometry, DerivedRectangles)
{
    const UIWidgetPtr parent = create("parent");
    parent->setRect(Rect(0, 0, 100, 100));
    parent->setPadding(10);
    // Edges are inclusive: a 100-wide rectangle spans 0..99, and padding 10 leaves 10..89.
    EXPECT_EQ(parent->getPaddingRect(), Rect::fromEdges(10, 10, 89, 89));
    parent->setMarginTop(1);
    parent->setMarginRight(2);
    parent->setMarginBottom(3);
    parent->setMarginLeft(4);
    // The margins push each edge outward: left 0-4, top 0-1, right 99+2, bottom 99+3.
    EXPECT_EQ(parent->getMarginRect(), Rect::fromEdges(-4, -1, 101, 102));
    EXPECT_EQ(parent->getChildrenRect(), parent->getPaddingRect()) << "no children";

    const UIWidgetPtr a = create("a");
    const UIWidgetPtr b = create("b");
    const UIWidgetPtr hidden = create("hidden");
    const UIWidgetPtr empty = create("empty");
    for (const UIWidgetPtr& child : {a, b, hidden, empty})
        parent->addChild(child);
    a->setRect(Rect(20, 20, 10, 10));
    a->setMargin(2);
    hidden->setRect(Rect(-500, -500, 10, 10));
    // The hidden child and the zero-size child lie far up and left, yet the expected rectangles
    // start at 18 and 5, so neither one counts.
    hidden->hide();
    empty->setRect(Rect(-300, -300, 0, 0));
    // The small child is widened and lengthened to the padding rectangle from its own corner.
    EXPECT_EQ(parent->getChildrenRect(), Rect(18, 18, 80, 80));

    b->setRect(Rect(50, 5, 200, 10));
    // The union of a's margin rectangle (18..31) and b (50,5 to 249,14) runs from 18,5 to 249,31.
    // Its height of 27 is then raised to the padding height of 80 from y 5, which makes the bottom
    // edge 84.
    EXPECT_EQ(parent->getChildrenRect(), Rect::fromEdges(18, 5, 249, 84));
}

TEST_F(Geometry, AnchorsNeedTheParentsAnchorLayout)
{
    const UIWidgetPtr parent = create("parent");
    const UIWidgetPtr child = create("c");
    parent->addChild(child);
    // A vertical layout rather than an anchor layout, so anchoring the child must fail. The orphan
    // fails for having no parent layout at all.
    parent->setLayout(std::make_shared<UIVerticalLayout>(parent));
    const UIWidgetPtr orphan = create("orphan");

    const std::vector<std::function<void(const UIWidgetPtr&)>> calls{
        [](const UIWidgetPtr& w) { w->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop); },
        [](const UIWidgetPtr& w) { w->removeAnchor(Fw::AnchorTop); },
        [](const UIWidgetPtr& w) { w->fill("parent"); },
        [](const UIWidgetPtr& w) { w->centerIn("parent"); },
    };
    for (const UIWidgetPtr& widget : {child, orphan}) {
        for (const auto& call : calls) {
            // Registered before each call and checked right after it, so each of the four calls
            // must log this exact error on its own.
            log.expect(Fw::LogError,
                       "cannot add anchors to widget '" + widget->getId() + "': the parent doesn't use anchors layout");
            call(widget);
            log.check();
        }
        // Breaking and updating anchors on a widget that has none must leave it unanchored and log
        // nothing.
        widget->breakAnchors();
        widget->updateAnchoredLayout();
        EXPECT_FALSE(widget->isAnchored() || widget->hasAnchoredLayout());
        EXPECT_TRUE(widget->getAnchors().empty());
        EXPECT_EQ(widget->getAnchorType(Fw::AnchorTop), Fw::AnchorNone);
    }
    log.check(); // breaking anchors without an anchor layout says nothing
}

TEST_F(Geometry, SettingALayoutPlacesTheChildrenOnlyAtTheNextUpdate)
{
    const UIWidgetPtr parent = create("parent");
    parent->setRect(Rect(0, 0, 100, 100));
    parent->setLayout(std::make_shared<UIVerticalLayout>(parent));
    const UIWidgetPtr a = create("a");
    const UIWidgetPtr b = create("b");
    a->resize(10, 10);
    b->resize(10, 10);
    parent->addChild(a);
    parent->addChild(b);
    // The vertical layout places children as soon as they are added: b sits below a's 10 pixels
    // and is stretched to the parent's width of 100.
    EXPECT_EQ(b->getRect(), Rect(0, 10, 100, 10));

    parent->setLayout(std::make_shared<UIHorizontalLayout>(parent));
    poll();
    EXPECT_EQ(b->getRect(), Rect(0, 10, 100, 10)) << "the new layout waits";
    parent->updateLayout();
    // Only the explicit update applies the horizontal layout, which places both children at
    // 100x100 side by side.
    EXPECT_EQ(a->getRect(), Rect(0, 0, 100, 100));
    EXPECT_EQ(b->getRect(), Rect(100, 0, 100, 100));
}

TEST_F(Geometry, VirtualOffsetUpdatesOnlyTheWidgetsOwnLayout)
{
    const UIWidgetPtr outer = create("outer");
    const UIWidgetPtr w = create("w");
    outer->addChild(w);
    const auto outers = std::make_shared<PassCounter>(nullptr);
    const auto own = std::make_shared<PassCounter>(nullptr);
    outer->setLayout(outers);
    w->setLayout(own);
    // The offset reaches only w's own layout, once after the poll; the outer layout is not
    // updated.
    w->setVirtualOffset(Point(3, 4));
    poll();
    EXPECT_EQ(w->getVirtualOffset(), Point(3, 4));
    EXPECT_EQ(own->passes, 1);
    EXPECT_EQ(outers->passes, 0);
}
