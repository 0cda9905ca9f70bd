#include <climits>

#include "core/wyml/wymlnode.h"
#include "support/printers.h"
#include "uitest.h"

namespace {

// The ids of a list of widgets, joined by spaces.
std::string ids(const UIWidgetList& widgets)
{
    std::string out;
    for (const UIWidgetPtr& w : widgets)
        out += (out.empty() ? "" : " ") + (w ? w->getId() : std::string("-"));
    return out;
}

std::string idOf(const UIWidgetPtr& widget) { return widget ? widget->getId() : "-"; }

} // namespace

class WidgetLookup : public UITest
{
protected:
    UIWidgetPtr child(const UIWidgetPtr& parent, const std::string& id, const Rect& rect = Rect())
    {
        const UIWidgetPtr widget = create(id);
        parent->addChild(widget);
        widget->setRect(rect);
        return widget;
    }
};

TEST_F(WidgetLookup, ChildrenByIndexAndNeighbour)
{
    const UIWidgetPtr parent = family("p", "abc");
    const UIWidgetPtr other = family("q", "xyzw");
    struct Case
    {
        int32_t index;
        const char* found;
    };
    for (const Case& c : {Case{1, "a"}, Case{3, "c"}, Case{-1, "c"}, Case{-3, "a"}, Case{0, "-"}, Case{4, "-"},
                          Case{-4, "-"}, Case{INT_MIN, "-"}, Case{INT_MAX, "-"}})
        EXPECT_EQ(idOf(parent->getChildByIndex(c.index)), c.found) << c.index;

    const auto a = parent->getChildById("a"), b = parent->getChildById("b"), c = parent->getChildById("c");
    struct Neighbour
    {
        UIWidgetPtr of;
        const char* after;
        const char* before;
    };
    const std::vector<Neighbour> neighbours{
        {a, "b", "-"},
        {b, "c", "a"},
        {c, "-", "b"},
        // Another parent's widget: its own position is used here.
        {other->getChildById("x"), "b", "-"},
        {other->getChildById("z"), "-", "b"},
        {other->getChildById("w"), "-", "c"},
        {other, "-", "-"},
        {nullptr, "-", "-"},
    };
    for (const Neighbour& n : neighbours) {
        EXPECT_EQ(idOf(parent->getChildAfter(n.of)), n.after) << idOf(n.of);
        EXPECT_EQ(idOf(parent->getChildBefore(n.of)), n.before) << idOf(n.of);
    }

    other->addChild(parent);
    EXPECT_EQ(a->getRootParent(), other);
    EXPECT_EQ(other->getRootParent(), other);
}

TEST_F(WidgetLookup, PositionLookups)
{
    // root (0..99) holds, bottom to top: a panel that sticks out to the right with a child
    // outside it, a phantom label with a button inside, and a hidden cover over everything.
    const UIWidgetPtr root = create("root");
    root->setRect(Rect(0, 0, 100, 100));
    root->setPadding(5);
    const UIWidgetPtr panel = child(root, "panel", Rect(50, 0, 80, 50));
    const UIWidgetPtr outside = child(panel, "outside", Rect(135, 10, 10, 10));
    const UIWidgetPtr label = child(root, "label", Rect(10, 60, 40, 30));
    label->setPhantom(true);
    const UIWidgetPtr button = child(label, "button", Rect(15, 65, 10, 10));
    button->disable();
    const UIWidgetPtr cover = child(root, "cover", Rect(0, 0, 100, 100));
    cover->hide();
    panel->setMargin(4);

    struct Case
    {
        Point point;
        const char* byPos;        // getChildByPos
        const char* deepest;      // recursiveGetChildByPos without phantoms
        const char* withPhantoms; // recursiveGetChildByPos with phantoms
        const char* all;          // recursiveGetChildrenByPos
        const char* byMargin;     // recursiveGetChildrenByMarginPos
    };
    const std::vector<Case> cases{
        {{20, 70}, "label", "button", "button", "button label", "button label"},
        {{40, 70}, "label", "-", "label", "label", "label"},
        {{60, 10}, "panel", "panel", "panel", "panel", "panel"},
        // Outside the root's padding rectangle, but inside the panel: the root does not clip.
        {{112, 12}, "-", "panel", "panel", "panel", "panel"},
        // Outside the panel too, inside the panel's child.
        {{137, 12}, "-", "outside", "outside", "outside", "outside"},
        {{47, 10}, "-", "-", "-", "", "panel"},
        {{2, 2}, "-", "-", "-", "", ""},
    };
    for (const Case& c : cases) {
        const std::string at = testing::PrintToString(c.point);
        EXPECT_EQ(idOf(root->getChildByPos(c.point)), c.byPos) << at;
        EXPECT_EQ(idOf(root->recursiveGetChildByPos(c.point, false)), c.deepest) << at;
        EXPECT_EQ(idOf(root->recursiveGetChildByPos(c.point, true)), c.withPhantoms) << at;
        EXPECT_EQ(ids(root->recursiveGetChildrenByPos(c.point)), c.all) << at;
        EXPECT_EQ(ids(root->recursiveGetChildrenByMarginPos(c.point)), c.byMargin) << at;
    }

    // A clipping widget hides what lies outside its padding rectangle.
    root->setClipping(true);
    EXPECT_FALSE(root->recursiveGetChildByPos(Point(112, 12), true));
    EXPECT_TRUE(root->recursiveGetChildrenByPos(Point(137, 12)).empty());
    panel->setClipping(true);
    root->setClipping(false);
    EXPECT_EQ(idOf(root->recursiveGetChildByPos(Point(112, 12), true)), "panel");
    EXPECT_FALSE(root->recursiveGetChildByPos(Point(137, 12), true));
    EXPECT_TRUE(root->recursiveGetChildrenByMarginPos(Point(137, 12)).empty());

    // Upper siblings come before lower ones.
    const UIWidgetPtr top = child(root, "top", Rect(55, 5, 10, 10));
    EXPECT_EQ(ids(root->recursiveGetChildrenByPos(Point(60, 10))), "top panel");
}

TEST_F(WidgetLookup, StateAndStyleLookups)
{
    // r: a (a1, a2), b (b1), c
    const UIWidgetPtr r = family("r", "abc");
    const UIWidgetPtr a = r->getChildById("a"), b = r->getChildById("b"), c = r->getChildById("c");
    const UIWidgetPtr a1 = child(a, "a1"), a2 = child(a, "a2"), b1 = child(b, "b1");
    EXPECT_EQ(ids(r->recursiveGetChildren()), "a1 a2 a b1 b c");

    for (const UIWidgetPtr& w : {a, a1, a2, c})
        w->setChecked(true);
    a2->setPhantom(true);
    EXPECT_EQ(idOf(r->getChildByState(Fw::CheckedState)), "c") << "the top-most";
    EXPECT_EQ(idOf(r->getChildByState(Fw::CheckedState | Fw::OnState)), "c");
    EXPECT_EQ(idOf(r->getChildByState(-1)), "-") << "-1 matches nothing";
    EXPECT_EQ(idOf(r->getChildByState(Fw::DraggingState)), "-");
    c->setChecked(false);
    EXPECT_EQ(idOf(r->recursiveGetChildByState(Fw::CheckedState, false)), "a1") << "a2 is a phantom";
    EXPECT_EQ(idOf(r->recursiveGetChildByState(Fw::CheckedState, true)), "a2");
    // b1 is checked but its parent is not: it is never looked at.
    b1->setChecked(true);
    EXPECT_EQ(ids(r->recursiveGetChildrenByState(Fw::CheckedState)), "a2 a1 a");

    const auto styled = [](const UIWidgetPtr& w, const std::string& name) {
        w->setStyleFromNode(WYMLNode::create(name));
    };
    styled(a, "Button");
    styled(a2, "Button");
    styled(b, "Label");
    styled(b1, "Button");
    EXPECT_EQ(idOf(r->getChildByStyleName("Button")), "a");
    EXPECT_EQ(idOf(r->getChildByStyleName("")), "c") << "the top-most child without a style";
    EXPECT_EQ(ids(r->recursiveGetChildrenByStyleName("Button")), "a a2 b1");
    EXPECT_EQ(ids(r->recursiveGetChildrenByStyleName("")), "a1 c");
}

TEST_F(WidgetLookup, IdLookups)
{
    // r: a (x, y (z)), b (z), z
    const UIWidgetPtr r = family("r", "ab");
    const UIWidgetPtr a = r->getChildById("a"), b = r->getChildById("b");
    const UIWidgetPtr x = child(a, "x"), y = child(a, "y"), yz = child(y, "z"), bz = child(b, "z");
    EXPECT_EQ(r->recursiveGetChildById("z"), yz) << "depth first, the first child's subtree first";
    const UIWidgetPtr rz = child(r, "z");
    EXPECT_EQ(r->recursiveGetChildById("z"), rz) << "a direct child wins";
    EXPECT_FALSE(r->recursiveGetChildById("nobody"));

    EXPECT_EQ(yz->backwardsGetWidgetById("x"), x) << "found among the grandparent's children";
    EXPECT_EQ(x->backwardsGetWidgetById("z"), rz) << "only direct children on each level";
    EXPECT_EQ(bz->backwardsGetWidgetById("b"), b);
    EXPECT_FALSE(yz->backwardsGetWidgetById("nobody"));
    EXPECT_FALSE(r->getHoveredChild()) << "nothing is hovered";
}

TEST_F(WidgetLookup, DeferredSmallOperations)
{
    // Layout requests of one pass collapse into one update on the next, however often the
    // suspension is asked for.
    const UIWidgetPtr w = family("w", "ab");
    const auto layout = std::make_shared<PassCounter>(nullptr);
    w->setLayout(layout);
    w->disableUpdateTemporarily();
    w->disableUpdateTemporarily();
    EXPECT_TRUE(layout->isUpdateDisabled());
    w->updateLayout();
    w->setPadding(3);
    w->resize(10, 10);
    EXPECT_EQ(layout->passes, 0);
    layout->enableUpdates();
    EXPECT_FALSE(layout->isUpdateDisabled()) << "counted once";
    layout->disableUpdates();
    poll();
    EXPECT_EQ(layout->passes, 1);
    EXPECT_FALSE(layout->isUpdateDisabled());
    EXPECT_FALSE(w->hasProp(PropUpdatesDisabledTemporarily));
    create("bare")->disableUpdateTemporarily(); // nothing to suspend without a layout

    // A shader is looked up on the next pass; an unknown name leaves none, an empty one clears
    // at once, and a widget released before the lookup is left alone.
    EXPECT_FALSE(w->hasShader());
    w->setShader("no such shader");
    poll();
    EXPECT_FALSE(w->hasShader());
    w->setShader("");
    EXPECT_FALSE(w->getShader());
    std::weak_ptr<UIWidget> released;
    {
        const auto widget = std::make_shared<UIWidget>();
        widget->setShader("no such shader");
        released = widget;
    }
    EXPECT_TRUE(released.expired()) << "the queued lookup does not keep the widget alive";
    poll();

    w->setImageIndividualAnimation(true);
    EXPECT_TRUE(w->isImageIndividualAnimation());
    w->setImageIndividualAnimation(false);
    EXPECT_FALSE(w->hasProp(PropImageIndividualAnimation));
}
