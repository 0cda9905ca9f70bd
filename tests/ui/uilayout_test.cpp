/*
 * Checks when UILayout passes run and how UIAnchorLayout keeps its anchor groups. CountingLayout
 * counts passes and widget additions and removals, and can run a hook inside a pass. LayoutTest
 * gives each test a widget "parent" exposed to Lua, whose onLayoutUpdate counts calls in the Lua
 * global layoutUpdates. The tests call update, updateLater and the widget methods, use poll to run
 * deferred work, and compare both counters.
 */
#include <functional>

#include "core/stdext/exception.h"
#include "ui/uianchorlayout.h"
#include "uitest.h"

namespace {

// Counts its passes; a test may hook work into the middle of one.
class CountingLayout : public UILayout
{
public:
    using UILayout::UILayout;
    // Raised once by each internalUpdate, that is once per layout pass.
    int passes = 0;
    // Counts the addWidget calls the owning widget makes, for example when this layout replaces
    // another.
    int added = 0;
    int removed = 0;
    // Runs inside the pass, while isUpdating is true, so a test can ask for updates mid-pass.
    std::function<void(CountingLayout&)> duringPass;

    void addWidget(const UIWidgetPtr&) override { ++added; }
    void removeWidget(const UIWidgetPtr&) override { ++removed; }

protected:
    bool internalUpdate() override
    {
        ++passes;
        if (duringPass)
            duringPass(*this);
        return false;
    }
};

} // namespace

class LayoutTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        parent = create("parent");
        expose("parent", parent);
        // The counter starts at 0 in every test; the handler raises it once per pass the parent
        // reports.
        run("layoutUpdates = 0 parent.onLayoutUpdate = function() layoutUpdates = layoutUpdates + 1 end");
    }

    // Reads the Lua counter back for comparison with the pass count.
    int layoutUpdates() { return eval<int>("layoutUpdates"); }

    UIWidgetPtr parent;
};

TEST_F(LayoutTest, AnUpdateDuringAnUpdateIsDeferredOnce)
{
    const auto layout = std::make_shared<CountingLayout>(parent);
    layout->update();
    EXPECT_EQ(layout->passes, 1);
    EXPECT_EQ(layoutUpdates(), 1);

    // The two updates and the updateLater inside the pass together give only one more pass, on the
    // next poll.
    layout->duringPass = [](CountingLayout& l) {
        EXPECT_TRUE(l.isUpdating());
        l.update();
        l.update();
        l.updateLater();
    };
    layout->update();
    EXPECT_EQ(layout->passes, 2);
    EXPECT_FALSE(layout->isUpdating());
    layout->duringPass = nullptr;
    poll();
    EXPECT_EQ(layout->passes, 3);
    EXPECT_EQ(layoutUpdates(), 3);
    poll();
    EXPECT_EQ(layout->passes, 3);

    // The parent's handler asking again is deferred the same way.
    run("parent.onLayoutUpdate = function() layoutUpdates = layoutUpdates + 1 if layoutUpdates == 4 then again() end "
        "end");
    // The lambda holds a copy of the shared pointer, so the layout lives as long as the binding
    // does.
    g_lua.bindGlobalFn("again", [layout] { layout->update(); });
    // Pass 4; the handler's request made during it runs on the first poll as pass 5, and the
    // second poll adds nothing.
    layout->update();
    poll();
    poll();
    EXPECT_EQ(layout->passes, 5);
    EXPECT_EQ(layoutUpdates(), 5);
}

TEST_F(LayoutTest, SuspendedUpdatesAreDroppedAndTheCounterSaturates)
{
    const auto layout = std::make_shared<CountingLayout>(parent);
    layout->disableUpdates();
    layout->update();
    layout->updateLater();
    poll();
    layout->enableUpdates();
    poll();
    EXPECT_EQ(layout->passes, 0) << "nothing is replayed";

    // 300 disables leave the counter at 255; 254 enables bring it to 1, still disabled, and one
    // more reaches 0.
    for (int i = 0; i < 300; ++i)
        layout->disableUpdates();
    for (int i = 0; i < 254; ++i)
        layout->enableUpdates();
    EXPECT_TRUE(layout->isUpdateDisabled()) << "the counter stops at 255 instead of wrapping";
    layout->enableUpdates();
    EXPECT_FALSE(layout->isUpdateDisabled());
    layout->enableUpdates();
    layout->enableUpdates();
    layout->disableUpdates();
    EXPECT_TRUE(layout->isUpdateDisabled()) << "enabling never goes below zero";
    layout->enableUpdates();

    // Two requests before one poll give a single pass.
    layout->updateLater();
    layout->updateLater();
    poll();
    EXPECT_EQ(layout->passes, 1);

    // Without a parent widget an update does nothing.
    layout->setParent(nullptr);
    layout->update();
    layout->updateLater();
    poll();
    EXPECT_EQ(layout->passes, 1);
    EXPECT_FALSE(layout->getParentWidget());
}

TEST_F(LayoutTest, AnchorGroupsChangeOnlyWhenTheAnchorsDo)
{
    parent->addChild(create("a"));
    parent->addChild(create("b"));
    const UIWidgetPtr a = parent->getChildById("a"), b = parent->getChildById("b");
    const auto layout = std::dynamic_pointer_cast<UIAnchorLayout>(parent->getLayout());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->getParentWidget(), parent);
    // Writes each anchor as "anchored edge>hooked id:hooked edge " from the Fw edge values.
    // AnchorTop prints 1 and AnchorBottom 2.
    const auto anchors = [&](const UIWidgetPtr& w) {
        std::string out;
        if (const UIAnchorGroupPtr group = layout->getAnchorGroup(w))
            for (const UIAnchorPtr& anchor : group->getAnchors())
                out += std::to_string(anchor->getAnchoredEdge()) + ">" + anchor->getHookedWidgetId() + ":" +
                       std::to_string(anchor->getHookedEdge()) + " ";
        return out;
    };

    struct Step
    {
        std::function<void()> call;
        const char* anchorsOfA;
        // Measured as the change in the Lua counter across the step.
        int updates; // layout passes the step causes
    };
    // Repeating an anchor costs no pass, and changing its hooked edge replaces it. A left anchor
    // to "none" is not kept while a top anchor exists, but a top anchor to "none" replaces the
    // existing top one. Fill and centerIn give one pass per anchor; removing twice, or anchoring a
    // null widget, costs nothing.
    const std::vector<Step> steps{
        {[&] { layout->addAnchor(a, Fw::AnchorTop, "parent", Fw::AnchorTop); }, "1>parent:1 ", 1},
        {[&] { layout->addAnchor(a, Fw::AnchorTop, "parent", Fw::AnchorTop); }, "1>parent:1 ", 0},
        {[&] { layout->addAnchor(a, Fw::AnchorTop, "parent", Fw::AnchorBottom); }, "1>parent:2 ", 1},
        {[&] { layout->addAnchor(a, Fw::AnchorLeft, "none", Fw::AnchorNone); }, "1>parent:2 ", 0},
        {[&] { layout->addAnchor(a, Fw::AnchorTop, "none", Fw::AnchorNone); }, "1>none:0 ", 1},
        {[&] { layout->fill(a, "b"); }, "1>b:1 3>b:3 4>b:4 2>b:2 ", 4},
        {[&] { layout->removeAnchors(a); }, "", 1},
        {[&] { layout->removeAnchors(a); }, "", 0},
        {[&] { layout->centerIn(a, "parent"); }, "6>parent:6 5>parent:5 ", 2},
        {[&] { layout->addAnchor(nullptr, Fw::AnchorTop, "parent", Fw::AnchorTop); }, "6>parent:6 5>parent:5 ", 0},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const int before = layoutUpdates();
        steps[i].call();
        EXPECT_EQ(anchors(a), steps[i].anchorsOfA) << "step " << i;
        EXPECT_EQ(layoutUpdates() - before, steps[i].updates) << "step " << i;
    }

    // A group is kept even when nothing was added to it; groups keep their first order.
    layout->addAnchor(b, Fw::AnchorTop, "none", Fw::AnchorNone);
    EXPECT_TRUE(layout->hasAnchors(b));
    EXPECT_EQ(layout->getAnchoredWidgets(), (std::vector<UIWidgetPtr>{a, b}));
    layout->addAnchor(a, Fw::AnchorBottom, "parent", Fw::AnchorBottom);
    EXPECT_EQ(layout->getAnchoredWidgets(), (std::vector<UIWidgetPtr>{a, b}));

    // A child that leaves takes its group along.
    parent->removeChild(a);
    EXPECT_FALSE(layout->hasAnchors(a));
    EXPECT_EQ(layout->getAnchoredWidgets(), (std::vector<UIWidgetPtr>{b}));
    parent->addChild(a);
    layout->addAnchor(a, Fw::AnchorTop, "parent", Fw::AnchorTop);
    EXPECT_EQ(layout->getAnchoredWidgets(), (std::vector<UIWidgetPtr>{b, a}));
}

TEST_F(LayoutTest, ReplacingTheLayoutMovesTheChildrenWithoutPlacingThem)
{
    parent->addChild(create("a"));
    parent->addChild(create("b"));
    const auto anchorLayout = std::static_pointer_cast<UIAnchorLayout>(parent->getLayout());
    anchorLayout->fill(parent->getChildById("a"), "parent");
    const int before = layoutUpdates();

    // Made without a parent; setLayout attaches it below.
    const auto layout = std::make_shared<CountingLayout>(nullptr);
    parent->setLayout(layout);
    EXPECT_EQ(parent->getLayout(), layout);
    EXPECT_EQ(layout->getParentWidget(), parent);
    // Both children are handed to the new layout, but no pass runs and the parent's handler stays
    // silent.
    EXPECT_EQ(layout->added, 2);
    EXPECT_EQ(layout->passes, 0);
    EXPECT_EQ(layoutUpdates(), before);
    EXPECT_FALSE(anchorLayout->getParentWidget()) << "the old layout lets go of the widget";
    EXPECT_TRUE(anchorLayout->getAnchoredWidgets().empty());
    EXPECT_FALSE(layout->isUpdateDisabled() || anchorLayout->isUpdateDisabled());

    parent->updateLayout();
    EXPECT_EQ(layout->passes, 1);
    // Removing a child reaches the current layout through removeWidget.
    parent->removeChild(parent->getChildById("a"));
    EXPECT_EQ(layout->removed, 1);

    // A nil layout throws stdext::exception with this message and leaves the current layout in
    // place.
    try {
        parent->setLayout(nullptr);
        ADD_FAILURE() << "a nil layout was accepted";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "attempt to set a nil layout to a widget");
    }
    EXPECT_EQ(parent->getLayout(), layout);

    // Destroying the widget breaks the cycle with its layout.
    parent->destroy();
    EXPECT_FALSE(layout->getParentWidget());
    EXPECT_FALSE(parent->getLayout());
}

TEST_F(LayoutTest, LayoutRequestsReachTheParentsLayout)
{
    const auto own = std::make_shared<CountingLayout>(nullptr);
    const auto parents = std::make_shared<CountingLayout>(nullptr);
    const UIWidgetPtr child = create("child");
    parent->addChild(child);
    parent->setLayout(parents);
    child->setLayout(own);

    // The child's own layout runs at once; the request passed to the parent's layout waits for
    // poll.
    child->updateLayout();
    EXPECT_EQ(own->passes, 1);
    EXPECT_EQ(parents->passes, 0) << "the parent's layout waits for the next pass";
    child->updateParentLayout();
    child->setFixedSize(true);
    // After this poll the parent's layout has run 3 passes and the child's own layout still only
    // 1.
    poll();
    EXPECT_EQ(parents->passes, 3);
    EXPECT_EQ(own->passes, 1);

    // Hiding runs the parent's layout at once, without a poll.
    child->hide();
    EXPECT_EQ(parents->passes, 4) << "hiding asks the parent to place its children again";
    parent->updateParentLayout();
    EXPECT_EQ(parents->passes, 5) << "a widget without a parent updates its own layout";
    child->destroy();
    // After destroy the child's update runs no pass.
    child->updateLayout();
    EXPECT_EQ(own->passes, 1);
}
