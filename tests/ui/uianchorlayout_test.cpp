#include <functional>
#include <utility>

#include "support/printers.h"
#include "ui/uianchorlayout.h"
#include "uitest.h"

namespace {

// Runs its work once, after its own layout's next pass.
struct Reordering : UIWidget
{
    std::function<void()> onUpdate;
    void onLayoutUpdate() override
    {
        if (onUpdate)
            std::exchange(onUpdate, nullptr)();
    }
};

} // namespace

// A parent at (10, 20) of 200 x 100 with paddings 5, 6, 7, 8 (top, right, bottom, left), so its
// padding rectangle runs from (18, 25) to (203, 112), scrolled by a virtual offset of (2, 3).
// Anchors to the parent therefore land 2 pixels left of and 3 above its padding edges.
class AnchorLayout : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        parent = create("parent");
        parent->setRect(Rect(10, 20, 200, 100));
        parent->setPaddingTop(5);
        parent->setPaddingRight(6);
        parent->setPaddingBottom(7);
        parent->setPaddingLeft(8);
        parent->setVirtualOffset(Point(2, 3));
    }

    UIWidgetPtr child(const std::string& id, const Rect& rect)
    {
        const UIWidgetPtr widget = create(id);
        parent->addChild(widget);
        widget->setRect(rect);
        // The first child gives the parent its default layout.
        layout = std::static_pointer_cast<UIAnchorLayout>(parent->getLayout());
        return widget;
    }

    // A child with a layout of its own, whose pass runs the child's work.
    std::shared_ptr<Reordering> reorderingChild(const std::string& id, const Rect& rect)
    {
        const auto widget = std::make_shared<Reordering>();
        widget->setId(id);
        parent->addChild(widget);
        widget->setRect(rect);
        widget->addChild(create("inner"));
        layout = std::static_pointer_cast<UIAnchorLayout>(parent->getLayout());
        return widget;
    }

    UIWidgetPtr parent;
    UIAnchorLayoutPtr layout;
};

TEST_F(AnchorLayout, FillSpansThePaddingRectangleLessMarginsAndTheOffset)
{
    const UIWidgetPtr c = child("c", Rect(0, 0, 10, 10));
    c->setMarginTop(1);
    c->setMarginRight(2);
    c->setMarginBottom(3);
    c->setMarginLeft(4);
    c->fill("parent");
    EXPECT_EQ(c->getRect(), Rect::fromEdges(18 + 4 - 2, 25 + 1 - 3, 203 - 2 - 2, 112 - 3 - 3));
    EXPECT_EQ(c->getAnchors(),
              (std::vector<Fw::AnchorEdge>{Fw::AnchorLeft, Fw::AnchorRight, Fw::AnchorTop, Fw::AnchorBottom}));
    EXPECT_TRUE(c->isAnchored());

    // The parent moves: the child follows at once.
    parent->setRect(Rect(0, 0, 100, 50));
    EXPECT_EQ(c->getRect(), Rect::fromEdges(8 + 4 - 2, 5 + 1 - 3, 93 - 2 - 2, 42 - 3 - 3));
}

TEST_F(AnchorLayout, EachAnchorPlacesItsEdge)
{
    // s sits at the parent's top left corner, 20 x 20: from (16, 22) to (35, 41).
    struct Case
    {
        const char* what;
        std::function<void(const UIWidgetPtr& c)> anchor;
        Rect placed; // c starts at (0, 0) with 31 x 11
    };
    const std::vector<Case> cases{
        {"top alone moves and keeps the height", [](auto& c) { c->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop); },
         Rect(0, 22, 31, 11)},
        {"bottom alone", [](auto& c) { c->addAnchor(Fw::AnchorBottom, "parent", Fw::AnchorBottom); },
         Rect(0, 99, 31, 11)},
        {"top then bottom stretches",
         [](auto& c) {
             c->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
             c->addAnchor(Fw::AnchorBottom, "parent", Fw::AnchorBottom);
         },
         Rect::fromEdges(0, 22, 30, 109)},
        {"left alone", [](auto& c) { c->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft); }, Rect(16, 0, 31, 11)},
        {"right alone", [](auto& c) { c->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight); },
         Rect(171, 0, 31, 11)},
        // Centres truncate: the padding rectangle's centre is 18 + 185 / 2 = 110, less 2; the
        // child's half width is 30 / 2.
        {"centred, odd width", [](auto& c) { c->centerIn("parent"); }, Rect(108 - 15, 68 - 3 - 5, 31, 11)},
        {"centred with margins",
         [](auto& c) {
             c->setMarginLeft(4);
             c->setMarginRight(1);
             c->setMarginTop(2);
             c->centerIn("parent");
         },
         Rect(108 + 4 - 1 - 15, 65 + 2 - 5, 31, 11)},
        {"on a sibling's edges",
         [](auto& c) {
             c->setMarginLeft(3);
             c->addAnchor(Fw::AnchorLeft, "s", Fw::AnchorRight);
             c->addAnchor(Fw::AnchorTop, "s", Fw::AnchorVerticalCenter);
         },
         Rect(35 + 3, 31, 31, 11)},
        {"prev", [](auto& c) { c->addAnchor(Fw::AnchorTop, "prev", Fw::AnchorBottom); }, Rect(0, 41, 31, 11)},
        {"next of the last child hooks nothing", [](auto& c) { c->addAnchor(Fw::AnchorTop, "next", Fw::AnchorTop); },
         Rect(0, 0, 31, 11)},
        {"a missing id hooks nothing", [](auto& c) { c->addAnchor(Fw::AnchorTop, "nobody", Fw::AnchorTop); },
         Rect(0, 0, 31, 11)},
    };
    for (const Case& c : cases) {
        const UIWidgetPtr s = child("s", Rect(0, 0, 20, 20));
        s->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
        s->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
        const UIWidgetPtr w = child("c", Rect(0, 0, 31, 11));
        c.anchor(w);
        EXPECT_EQ(s->getRect(), Rect(16, 22, 20, 20)) << c.what;
        EXPECT_EQ(w->getRect(), c.placed) << c.what;
        s->destroy();
        w->destroy();
    }

    // "next" and "prev" follow the child's position among its siblings.
    const UIWidgetPtr first = child("first", Rect(0, 0, 10, 10));
    const UIWidgetPtr second = child("second", Rect(0, 0, 10, 10));
    first->addAnchor(Fw::AnchorRight, "next", Fw::AnchorLeft);
    second->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    first->addAnchor(Fw::AnchorTop, "prev", Fw::AnchorTop); // the first child has no previous one
    EXPECT_EQ(second->getRect(), Rect(16, 0, 10, 10));
    EXPECT_EQ(first->getRect(), Rect(7, 0, 10, 10));
}

// "next" and "prev" name the neighbours at the child's current place among all the children,
// anchored or not, also after the children were reordered. Each child is 10 wide; the parent's
// left edge for its children is at 16.
TEST_F(AnchorLayout, NextAndPrevNameTheCurrentNeighbours)
{
    const auto leftToPrev = [](const UIWidgetPtr& w) { w->addAnchor(Fw::AnchorLeft, "prev", Fw::AnchorRight); };
    const auto rightToNext = [](const UIWidgetPtr& w) { w->addAnchor(Fw::AnchorRight, "next", Fw::AnchorLeft); };
    const auto leftToParent = [](const UIWidgetPtr& w) { w->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft); };
    struct Case
    {
        const char* what;
        // Anchors a, b and c (added in that order), then changes the children.
        std::function<void(const UIWidgetPtr& a, const UIWidgetPtr& b, const UIWidgetPtr& c)> arrange;
        std::vector<std::pair<std::string, int32_t>> lefts;
    };
    const std::vector<Case> cases{
        {"prev of anchored siblings",
         [&](auto& a, auto& b, auto& c) {
             leftToParent(a);
             leftToPrev(b);
             leftToPrev(c);
         },
         {{"a", 16}, {"b", 25}, {"c", 34}}},
        {"prev of a sibling without anchors",
         [&](auto& a, auto& b, auto& c) {
             leftToParent(a);
             leftToPrev(b);
             leftToPrev(c);
             parent->moveChildToIndex(child("d", Rect(50, 0, 10, 10)), 2);
         },
         {{"a", 16}, {"d", 50}, {"b", 59}, {"c", 68}}},
        {"prev after a reorder",
         [&](auto& a, auto& b, auto& c) {
             leftToParent(a);
             leftToPrev(b);
             leftToPrev(c);
             parent->moveChildToIndex(c, 2);
         },
         {{"a", 16}, {"c", 25}, {"b", 34}}},
        {"next placed ahead of the child",
         [&](auto& a, auto& b, auto& c) {
             rightToNext(a);
             rightToNext(b);
             leftToParent(c);
         },
         {{"c", 16}, {"b", 7}, {"a", -2}}},
    };
    for (const Case& c : cases) {
        const UIWidgetPtr a = child("a", Rect(0, 0, 10, 10));
        const UIWidgetPtr b = child("b", Rect(0, 0, 10, 10));
        const UIWidgetPtr cc = child("c", Rect(0, 0, 10, 10));
        c.arrange(a, b, cc);
        layout->update();
        for (const auto& [id, left] : c.lefts)
            EXPECT_EQ(parent->getChildById(id)->getRect().left(), left) << c.what << ": " << id;
        parent->destroyChildren();
    }
}

// A child's own layout may reorder its siblings while the parent's pass places them: the
// siblings placed after it hook the neighbours of the new order at once.
TEST_F(AnchorLayout, NextAndPrevFollowAReorderMadeDuringThePass)
{
    g_lua.registerClass<Reordering, UIWidget>();
    const UIWidgetPtr a = child("a", Rect(0, 0, 10, 10));
    const auto b = reorderingChild("b", Rect(0, 0, 10, 10));
    const UIWidgetPtr c = child("c", Rect(0, 0, 10, 10));
    const UIWidgetPtr d = child("d", Rect(50, 0, 10, 10)); // without anchors
    a->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    for (const UIWidgetPtr& w : {UIWidgetPtr(b), c})
        w->addAnchor(Fw::AnchorLeft, "prev", Fw::AnchorRight);
    ASSERT_EQ(c->getRect().left(), 34);

    // a widens, so the pass moves b, whose layout then puts d between b and c.
    a->resize(20, 10);
    b->onUpdate = [&] { parent->moveChildToIndex(d, 3); };
    layout->update();
    EXPECT_EQ(b->getRect().left(), 35);
    EXPECT_EQ(c->getRect().left(), 59) << "c hooks d, its previous sibling since the reorder";
}

// The hooks a pass resolved before it started give way to changes that the layouts and scripts
// it runs make on the way: the siblings placed after the change hook what the change left.
TEST_F(AnchorLayout, ChangesMadeDuringThePassReachTheSiblingsPlacedAfter)
{
    g_lua.registerClass<Reordering, UIWidget>();
    struct Case
    {
        const char* what;
        // Run by b's layout after the pass moved b; x stands at x = 100, y at 150.
        std::function<void(const UIWidgetPtr& c, const UIWidgetPtr& x, const UIWidgetPtr& y)> change;
        int32_t left; // c's left edge right after the pass
    };
    const std::vector<Case> cases{
        {"c re-hooked", [](auto& c, auto&, auto&) { c->addAnchor(Fw::AnchorLeft, "y", Fw::AnchorRight); }, 159},
        {"another sibling takes the id",
         [](auto&, auto& x, auto& y) {
             x->setId("z");
             y->setId("x");
         },
         159},
        {"the hooked sibling leaves and moves",
         [&](auto&, auto& x, auto&) {
             parent->removeChild(x);
             x->move(300, 0);
         },
         109},
        {"c's anchors dropped, the hooked sibling moves",
         [](auto& c, auto& x, auto&) {
             c->breakAnchors();
             x->move(300, 0);
         },
         109},
    };
    for (const Case& test : cases) {
        const UIWidgetPtr a = child("a", Rect(0, 0, 10, 10));
        const auto b = reorderingChild("b", Rect(0, 0, 10, 10));
        const UIWidgetPtr c = child("c", Rect(0, 0, 10, 10));
        const UIWidgetPtr x = child("x", Rect(100, 0, 10, 10));
        const UIWidgetPtr y = child("y", Rect(150, 0, 10, 10));
        a->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
        b->addAnchor(Fw::AnchorLeft, "prev", Fw::AnchorRight);
        c->addAnchor(Fw::AnchorLeft, "x", Fw::AnchorRight);
        poll();
        ASSERT_EQ(c->getRect().left(), 109) << test.what;

        // a widens, so the pass moves b, whose layout then makes the change before c is placed.
        a->resize(20, 10);
        b->onUpdate = [&] { test.change(c, x, y); };
        layout->update();
        EXPECT_EQ(b->getRect().left(), 35) << test.what;
        EXPECT_EQ(c->getRect().left(), test.left) << test.what;
        parent->destroyChildren();
        if (!x->isDestroyed()) // removed by the change
            x->destroy();
        poll();
    }
}

// Layouts and scripts that a pass runs see which siblings it has placed so far.
TEST_F(AnchorLayout, ThePassTellsWhatItHasPlacedSoFar)
{
    g_lua.registerClass<Reordering, UIWidget>();
    const UIWidgetPtr a = child("a", Rect(0, 0, 10, 10));
    const auto b = reorderingChild("b", Rect(0, 0, 10, 10));
    const UIWidgetPtr c = child("c", Rect(0, 0, 10, 10));
    for (const UIWidgetPtr& w : {a, UIWidgetPtr(b), c})
        w->addAnchor(Fw::AnchorLeft, "prev", Fw::AnchorRight);
    a->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    poll();

    std::vector<bool> seen;
    a->resize(20, 10);
    b->onUpdate = [&] {
        for (const UIWidgetPtr& w : {a, UIWidgetPtr(b), c})
            seen.push_back(layout->isPlaced(w));
    };
    layout->update();
    EXPECT_EQ(seen, (std::vector<bool>{true, true, false})) << "a and b placed, c not yet";
    for (const UIWidgetPtr& w : {a, UIWidgetPtr(b), c})
        EXPECT_TRUE(layout->isPlaced(w)) << w->getId();
}

// A child that waits for the sibling it hooks to keeps the rectangle it had when it started
// waiting: a change that placing the sibling makes to it meanwhile is placed over.
TEST_F(AnchorLayout, AWaitingChildKeepsTheRectangleItStartedWith)
{
    g_lua.registerClass<Reordering, UIWidget>();
    const UIWidgetPtr c = child("c", Rect(0, 0, 10, 10));
    const auto b = reorderingChild("b", Rect(0, 0, 10, 10));
    c->addAnchor(Fw::AnchorLeft, "b", Fw::AnchorRight); // c's group first: c waits for b
    b->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    poll();
    ASSERT_EQ(c->getRect(), Rect(25, 0, 10, 10));

    b->move(100, 0);
    b->onUpdate = [&] { c->resize(10, 30); };
    layout->update();
    EXPECT_EQ(b->getRect(), Rect(16, 0, 10, 10));
    EXPECT_EQ(c->getRect(), Rect(25, 0, 10, 10));
}

// A sibling's id names whichever child holds it at each pass: renaming, adding or removing a
// child moves the children hooked to the id. Each child is 10 wide.
TEST_F(AnchorLayout, AHookedIdNamesItsCurrentHolder)
{
    struct Case
    {
        const char* what;
        // Changes the children after c was placed beside a (from x = 50 to 59, so c at 59); d
        // stands at x = 100.
        std::function<void(const UIWidgetPtr& a, const UIWidgetPtr& d)> change;
        int32_t left; // c's left edge afterwards
    };
    const std::vector<Case> cases{
        {"the holder moves", [](auto& a, auto&) { a->move(30, 0); }, 39},
        {"another child takes the id", [](auto&, auto& d) { d->setId("x"); }, 109},
        {"the holder is renamed: c stays", [](auto& a, auto&) { a->setId("y"); }, 59},
        {"the holder is removed: c stays", [&](auto& a, auto&) { parent->removeChild(a); }, 59},
        {"a new child takes the id", [&](auto&, auto&) { child("x", Rect(200, 0, 10, 10)); }, 209},
    };
    for (const Case& c : cases) {
        const UIWidgetPtr a = child("x", Rect(50, 0, 10, 10));
        const UIWidgetPtr d = child("d", Rect(100, 0, 10, 10));
        const UIWidgetPtr cc = child("c", Rect(0, 0, 10, 10));
        cc->addAnchor(Fw::AnchorLeft, "x", Fw::AnchorRight);
        ASSERT_EQ(cc->getRect().left(), 59) << c.what;
        c.change(a, d);
        g_dispatcher.poll();
        layout->update();
        EXPECT_EQ(cc->getRect().left(), c.left) << c.what;
        parent->destroyChildren();
        g_dispatcher.poll();
    }
}

TEST_F(AnchorLayout, AHookedSiblingAnchoredLaterIsPlacedFirst)
{
    const UIWidgetPtr a = child("a", Rect(0, 0, 10, 10));
    const UIWidgetPtr b = child("b", Rect(0, 0, 10, 10));
    const UIWidgetPtr c = child("c", Rect(0, 0, 10, 10));
    layout->disableUpdates();
    a->addAnchor(Fw::AnchorLeft, "b", Fw::AnchorRight); // a's group comes first
    b->addAnchor(Fw::AnchorLeft, "c", Fw::AnchorRight);
    c->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    layout->enableUpdates();
    layout->update();
    // Right after the one pass, before any deferred update.
    EXPECT_EQ(c->getRect(), Rect(16, 0, 10, 10));
    EXPECT_EQ(b->getRect(), Rect(25, 0, 10, 10));
    EXPECT_EQ(a->getRect(), Rect(34, 0, 10, 10));
}

TEST_F(AnchorLayout, ACycleIsReportedOncePerPassAndCut)
{
    const UIWidgetPtr a = child("a", Rect(0, 0, 10, 10));
    const UIWidgetPtr b = child("b", Rect(40, 0, 10, 10));
    // c, unanchored, lies inside the parent's padding rectangle, where geometry changes keep it.
    const UIWidgetPtr c = child("c", Rect(18, 60, 10, 10));
    layout->disableUpdates();
    a->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    a->addAnchor(Fw::AnchorLeft, "b", Fw::AnchorRight);
    b->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    b->addAnchor(Fw::AnchorLeft, "a", Fw::AnchorRight);
    layout->enableUpdates();

    // The pass enters the chain at a; b's anchor back to a closes the cycle and is cut: b keeps
    // its left edge, and a follows b.
    log.expect(Fw::LogError, "child 'a' of parent widget 'parent' is recursively anchored to itself, please fix this");
    layout->update();
    log.check();
    EXPECT_EQ(b->getRect(), Rect(40, 22, 10, 10));
    EXPECT_EQ(a->getRect(), Rect(49, 22, 10, 10));

    // The deferred pass the moves asked for reports again and changes nothing.
    log.expect(Fw::LogError, "recursively anchored to itself");
    poll();
    log.check();
    EXPECT_EQ(b->getRect(), Rect(40, 22, 10, 10));
    EXPECT_EQ(a->getRect(), Rect(49, 22, 10, 10));

    // A cycle that does not run through the child where the pass started: a waits for b,
    // which waits for c, which hooks back to b.
    layout->disableUpdates();
    layout->removeAnchors(a);
    layout->removeAnchors(b);
    a->addAnchor(Fw::AnchorLeft, "b", Fw::AnchorRight);
    b->addAnchor(Fw::AnchorLeft, "c", Fw::AnchorRight);
    c->addAnchor(Fw::AnchorLeft, "b", Fw::AnchorRight);
    layout->enableUpdates();
    log.expect(Fw::LogError, "child 'b' of parent widget 'parent' is recursively anchored to itself");
    layout->update();
    log.check();
    EXPECT_EQ(c->getRect(), Rect(18, 60, 10, 10));
    EXPECT_EQ(b->getRect(), Rect(27, 22, 10, 10));
    EXPECT_EQ(a->getRect(), Rect(36, 22, 10, 10));
    poll();
    log.check(); // the rectangles the pass gave ask for no further pass
    log.expect(Fw::LogError, "recursively anchored to itself");
    layout->update();
    log.check();
    EXPECT_EQ(a->getRect(), Rect(36, 22, 10, 10));

    // Anchoring to itself by id is a cycle of one.
    log.expect(Fw::LogError, "child 'b' of parent widget 'parent' is recursively anchored to itself");
    log.expect(Fw::LogError, "child 'c' of parent widget 'parent' is recursively anchored to itself");
    c->addAnchor(Fw::AnchorTop, "c", Fw::AnchorBottom);
    EXPECT_EQ(c->getRect(), Rect(18, 60, 10, 10));
    poll();
}

TEST_F(AnchorLayout, RemovedAnchorsLeaveTheirEdgeFree)
{
    const UIWidgetPtr c = child("c", Rect(0, 0, 10, 10));
    c->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    c->addAnchor(Fw::AnchorBottom, "parent", Fw::AnchorBottom);
    EXPECT_EQ(c->getRect(), Rect::fromEdges(0, 22, 9, 109));

    c->removeAnchor(Fw::AnchorBottom);
    EXPECT_EQ(c->getAnchors(), (std::vector<Fw::AnchorEdge>{Fw::AnchorTop, Fw::AnchorBottom}))
        << "kept, hooked to nothing";
    EXPECT_EQ(c->getAnchorType(Fw::AnchorBottom), Fw::AnchorNone);
    EXPECT_EQ(c->getAnchorType(Fw::AnchorTop), Fw::AnchorTop);
    c->removeAnchor(Fw::AnchorLeft);
    EXPECT_EQ(c->getAnchors().size(), 2U) << "removing an edge without an anchor adds none";

    // Only the top follows the parent now; the height stays.
    parent->setRect(Rect(10, 0, 200, 300));
    EXPECT_EQ(c->getRect(), Rect(0, 2, 10, 88));

    // Changing only the hooked edge moves the child at once.
    c->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorVerticalCenter);
    EXPECT_EQ(c->getRect(), Rect(0, 5 + (292 - 5) / 2 - 3, 10, 88));

    // An emptied group stays registered; breaking the anchors drops it.
    c->updateAnchoredLayout();
    EXPECT_TRUE(c->isAnchored());
    EXPECT_TRUE(c->getAnchors().empty());
    c->breakAnchors();
    EXPECT_FALSE(c->isAnchored());
}

TEST_F(AnchorLayout, ACentredChildStretchedToOneEdgeSettlesOverPasses)
{
    // Centred on the parent (x 108), then its left edge on the parent's: each pass stretches
    // it from the size the last pass gave, until the centre of [16, right] stays at 108.
    const UIWidgetPtr c = child("c", Rect(0, 0, 31, 11));
    layout->disableUpdates();
    c->addAnchor(Fw::AnchorHorizontalCenter, "parent", Fw::AnchorHorizontalCenter);
    c->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    layout->enableUpdates();
    layout->update();
    EXPECT_EQ(c->getRect(), Rect::fromEdges(16, 0, 123, 10)) << "one pass";
    poll();
    EXPECT_EQ(c->getRect(), Rect::fromEdges(16, 0, 200, 10));
    layout->update();
    EXPECT_EQ(c->getRect(), Rect::fromEdges(16, 0, 200, 10));
}
