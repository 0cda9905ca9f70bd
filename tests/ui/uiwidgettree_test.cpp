/*
 * Exercises UIWidget's child list through the UITest fixture, which builds parents with lettered
 * children, exposes widgets to Lua, runs and evaluates script, polls pending work and checks
 * expected log lines. The tests cover 1-based positions after insert, remove, move, raise, lower
 * and reorder, including how out-of-range and negative indexes behave. They also check
 * reparenting, the refusal of bad calls with no change to the tree, script fields named after
 * child ids, focus moves and events, stacked locks, and bulk removal. The last tests bound the
 * cost of renumbering siblings with ui::g_siblingVisits over long child lists.
 */
#include <algorithm>
#include <deque>
#include <random>

#include <fmt/format.h>

#include "ui/uianchorlayout.h"
#include "ui/uisiblingwork.h"
#include "uitest.h"

using WidgetTree = UITest;

namespace {

// The ids in order and each child's recorded position, e.g. "a1 b2 c3".
std::string positions(const UIWidgetPtr& parent)
{
    // Reads each child's own getChildIndex rather than counting, so a stale index shows up as a
    // wrong digit. A fresh three-child family reads "a1 b2 c3".
    std::string out;
    for (const UIWidgetPtr& child : parent->getChildren())
        out += (out.empty() ? "" : " ") + child->getId() + std::to_string(child->getChildIndex());
    return out;
}

} // namespace

TEST_F(WidgetTree, InsertPositions)
{
    struct Case
    {
        int32_t index;
        const char* result;
    };
    // Indexes 1 to 3 insert before the child now at that position, and 4 (count plus one) appends.
    // Both 0 and 100 also append. Negative indexes count from the end: with three children, -1
    // places w before the last child, giving "a1 b2 w3 c4", and -3 or anything lower places it
    // first.
    for (const Case& c : {Case{1, "w1 a2 b3 c4"}, Case{2, "a1 w2 b3 c4"}, Case{3, "a1 b2 w3 c4"},
                          Case{4, "a1 b2 c3 w4"}, Case{100, "a1 b2 c3 w4"}, Case{0, "a1 b2 c3 w4"},
                          Case{-1, "a1 b2 w3 c4"}, Case{-3, "w1 a2 b3 c4"}, Case{-100, "w1 a2 b3 c4"}}) {
        const UIWidgetPtr parent = family("p", "abc");
        const UIWidgetPtr w = create("w");
        parent->insertChild(c.index, w);
        EXPECT_EQ(positions(parent), c.result) << "insertChild(" << c.index << ")";
        EXPECT_EQ(w->getParent(), parent);
        EXPECT_EQ(parent->getChildById("w"), w);
        EXPECT_TRUE(parent->getLayout() && parent->getLayout()->isUIAnchorLayout());
    }
}

TEST_F(WidgetTree, RemoveByIndex)
{
    struct Case
    {
        int32_t index;
        const char* result;
    };
    // Valid positions remove a child: 1 and -3 remove a, and 3 and -1 remove c. Indexes 0, 4 and
    // -4 fall outside the three children and remove nothing.
    for (const Case& c : {Case{1, "b1 c2"}, Case{3, "a1 b2"}, Case{4, "a1 b2 c3"}, Case{0, "a1 b2 c3"},
                          Case{-1, "a1 b2"}, Case{-3, "b1 c2"}, Case{-4, "a1 b2 c3"}}) {
        const UIWidgetPtr parent = family("p", "abc");
        const UIWidgetList before = parent->getChildren();
        parent->removeChildByIndex(c.index);
        EXPECT_EQ(positions(parent), c.result) << "removeChildByIndex(" << c.index << ")";
        // Every child missing from the list must be fully detached: it has no parent, its index is
        // -1 and the parent's id lookup no longer finds it.
        for (const UIWidgetPtr& child : before)
            if (!parent->hasChild(child)) {
                EXPECT_FALSE(child->getParent());
                EXPECT_EQ(child->getChildIndex(), -1);
                EXPECT_FALSE(parent->getChildById(child->getId()));
            }
    }
}

TEST_F(WidgetTree, MoveToIndex)
{
    struct Case
    {
        char child;
        int32_t index;
        const char* result;
    };
    for (const Case& c :
         {Case{'a', 3, "b1 c2 a3"}, Case{'c', 1, "c1 a2 b3"}, Case{'b', 3, "a1 c2 b3"}, Case{'b', 2, "a1 b2 c3"},
          Case{'a', 4, "a1 b2 c3"}, Case{'a', 0, "a1 b2 c3"}, Case{'a', -1, "a1 b2 c3"}}) {
        const UIWidgetPtr parent = family("p", "abc");
        // Only targets 1 to 3 are valid. Any other target logs an error that names the child, the
        // index and the parent, and the order stays as it was. Moving b to 2, its current place,
        // is an in-range no-op.
        const bool outOfRange = c.index < 1 || c.index > 3;
        if (outOfRange)
            log.expect(Fw::LogError, "moving a to index " + std::to_string(c.index) + " on p");
        parent->moveChildToIndex(parent->getChildById(std::string(1, c.child)), c.index);
        EXPECT_EQ(positions(parent), c.result) << c.child << " to " << c.index;
        log.check();
    }
}

TEST_F(WidgetTree, LowerAndRaise)
{
    const UIWidgetPtr parent = family("p", "abc");
    parent->getChildById("c")->lower();
    EXPECT_EQ(positions(parent), "c1 a2 b3");
    parent->getChildById("c")->raise();
    EXPECT_EQ(positions(parent), "a1 b2 c3");
    parent->raiseChild(parent->getChildById("c"));
    EXPECT_EQ(positions(parent), "a1 b2 c3");
    // Two errors are expected, one from lowerChild and one from raiseChild, because s was never
    // added to p. Raising c just before this is a no-op because c is already last.
    log.expect(Fw::LogError, "cannot find child", 2);
    const UIWidgetPtr stranger = create("s");
    parent->lowerChild(stranger);
    parent->raiseChild(stranger);
    EXPECT_EQ(positions(parent), "a1 b2 c3");
}

TEST_F(WidgetTree, ReorderAcceptsOnlyAPermutation)
{
    const UIWidgetPtr parent = family("p", "abc");
    const UIWidgetPtr a = parent->getChildById("a"), b = parent->getChildById("b"), c = parent->getChildById("c");
    // The order is accepted because the list is an exact permutation of the current children.
    parent->reorderChildren({c, b, a});
    EXPECT_EQ(positions(parent), "c1 b2 a3");
    poll();
    EXPECT_TRUE(c->isFirst());
    EXPECT_TRUE(a->isLast());

    const UIWidgetPtr stranger = create("s");
    const UIWidgetPtr other = family("q", "x");
    // Each list is refused for a different reason: a parentless widget, a duplicate, a list too
    // short, a list too long, a null entry, or another parent's child. Each must log one error and
    // leave "c1 b2 a3".
    for (const std::vector<UIWidgetPtr>& list :
         std::vector<std::vector<UIWidgetPtr>>{{a, b, stranger},
                                               {a, b, a},
                                               {a, b},
                                               {a, b, c, stranger},
                                               {a, b, nullptr},
                                               {a, b, other->getChildById("x")}}) {
        log.expect(Fw::LogError, "Invalid parameter for reorderChildren");
        parent->reorderChildren(list);
        EXPECT_EQ(positions(parent), "c1 b2 a3");
        log.check();
    }
    // The failed reorders must not have adopted s or taken x from q.
    EXPECT_FALSE(stranger->getParent());
    EXPECT_EQ(positions(other), "x1");
}

TEST_F(WidgetTree, AddingMovesTheWidgetFromItsOldParent)
{
    const UIWidgetPtr oldParent = family("old", "abc");
    const UIWidgetPtr newParent = family("new", "xy");
    const UIWidgetPtr b = oldParent->getChildById("b");
    b->focus();
    b->lock();
    // Adding b, which already has a parent, first takes it out of that parent. That drops its
    // focus and lock there, and the siblings the lock had disabled are enabled again.
    newParent->addChild(b);
    EXPECT_EQ(positions(oldParent), "a1 c2");
    EXPECT_EQ(positions(newParent), "x1 y2 b3");
    EXPECT_EQ(b->getParent(), newParent);
    // The old parent's auto-focus policy (last) gives the focus to the last child left.
    EXPECT_EQ(oldParent->getFocusedChild(), oldParent->getChildById("c"));
    EXPECT_TRUE(oldParent->getLockedChildren().empty());
    EXPECT_TRUE(oldParent->getChildById("a")->isExplicitlyEnabled());
    EXPECT_FALSE(oldParent->getChildById("b"));

    // setParent and insertChild move it the same way, even to the position it held before.
    b->setParent(oldParent);
    EXPECT_EQ(positions(oldParent), "a1 c2 b3");
    EXPECT_EQ(positions(newParent), "x1 y2");
    // newParent has two children here, so index 3 appends b.
    newParent->insertChild(3, b);
    EXPECT_EQ(positions(newParent), "x1 y2 b3");
    EXPECT_EQ(positions(oldParent), "a1 c2");
    // A null parent only detaches b, and its index goes back to -1.
    b->setParent(nullptr);
    EXPECT_EQ(positions(newParent), "x1 y2");
    EXPECT_EQ(b->getChildIndex(), -1);
}

TEST_F(WidgetTree, BadCallsAreRefusedAndChangeNothing)
{
    const UIWidgetPtr root = family("root", "ab");
    const UIWidgetPtr a = root->getChildById("a");
    a->addChild(create("a1"));
    const UIWidgetPtr a1 = a->getChildById("a1");
    const UIWidgetPtr dead = create("dead");
    dead->destroy();

    struct Case
    {
        const char* what;
        std::function<void()> call;
        Fw::LogLevel level;
        const char* message;
    };
    // Every case must fail without throwing and leave the tree exactly as built. The message is
    // the log line expected for that case.
    const std::vector<Case> cases{
        {"add null", [&] { root->addChild(nullptr); }, Fw::LogWarning, "attempt to add a null child into a UIWidget"},
        {"add destroyed", [&] { root->addChild(dead); }, Fw::LogWarning,
         "attempt to add a destroyed child into a UIWidget"},
        {"add again", [&] { root->addChild(a); }, Fw::LogWarning, "attempt to add a child again into a UIWidget"},
        {"add itself", [&] { a->addChild(a); }, Fw::LogWarning,
         "attempt to add an ancestor as a child into a UIWidget"},
        {"add ancestor", [&] { a1->addChild(root); }, Fw::LogWarning,
         "attempt to add an ancestor as a child into a UIWidget"},
        {"insert null", [&] { root->insertChild(1, nullptr); }, Fw::LogWarning,
         "attempt to insert a null child into a UIWidget"},
        {"insert destroyed", [&] { root->insertChild(1, dead); }, Fw::LogWarning,
         "attempt to insert a destroyed child into a UIWidget"},
        {"insert again", [&] { root->insertChild(1, a); }, Fw::LogWarning,
         "attempt to insert a child again into a UIWidget"},
        {"insert ancestor", [&] { a1->insertChild(1, a); }, Fw::LogWarning,
         "attempt to add an ancestor as a child into a UIWidget"},
        {"parent to child", [&] { a->setParent(a1); }, Fw::LogWarning,
         "attempt to add an ancestor as a child into a UIWidget"},
        {"parent to itself", [&] { a->setParent(a); }, Fw::LogWarning,
         "attempt to add an ancestor as a child into a UIWidget"},
        {"parent to destroyed", [&] { a->setParent(dead); }, Fw::LogWarning, ""},
        {"remove foreign", [&] { root->removeChild(a1); }, Fw::LogError,
         "attempt to remove an unknown child from a UIWidget"},
        {"remove null", [&] { root->removeChild(nullptr); }, Fw::LogError,
         "attempt to remove an unknown child from a UIWidget"},
        {"focus foreign", [&] { root->focusChild(a1, Fw::ActiveFocusReason); }, Fw::LogError,
         "attempt to focus an unknown child in a UIWidget"},
        {"lock foreign", [&] { root->lockChild(a1); }, Fw::LogError, "cannot find child"},
        {"unlock foreign", [&] { root->unlockChild(a1); }, Fw::LogError, "cannot find child"},
        {"lower foreign", [&] { root->lowerChild(a1); }, Fw::LogError, "cannot find child"},
        {"move foreign", [&] { root->moveChildToIndex(a1, 2); }, Fw::LogError, "cannot find child"},
        {"move too far", [&] { root->moveChildToIndex(a, 3); }, Fw::LogError, "moving a to index 3 on root"},
        {"reorder foreign",
         [&] {
             // a1 belongs to a, not root, so this list is not a permutation of root's children.
             root->reorderChildren({a, a1});
         },
         Fw::LogError, "Invalid parameter for reorderChildren"},
        {"remove index 0", [&] { root->removeChildByIndex(0); }, Fw::LogError, ""},
        {"remove index 3", [&] { root->removeChildByIndex(3); }, Fw::LogError, ""},
        {"add to destroyed", [&] { dead->addChild(create("x")); }, Fw::LogError, ""},
        {"lock on destroyed", [&] { dead->lockChild(a); }, Fw::LogError, ""},
        {"null lock", [&] { root->lockChild(nullptr); }, Fw::LogError, ""},
    };
    // An empty message means no log expectation is registered for that case.
    for (const Case& c : cases) {
        if (*c.message)
            log.expect(c.level, c.message);
        EXPECT_NO_THROW(c.call()) << c.what;
        EXPECT_EQ(positions(root), "a1 b2") << c.what;
        // The child a1 sits at position 1 under a, so it reads "a11".
        EXPECT_EQ(positions(a), "a11") << c.what;
        EXPECT_FALSE(root->getParent()) << c.what;
        EXPECT_EQ(a->getParent(), root) << c.what;
        EXPECT_FALSE(dead->hasChildren() || dead->getLayout()) << c.what;
        EXPECT_FALSE(root->getFocusedChild()) << c.what;
        EXPECT_TRUE(root->getLockedChildren().empty()) << c.what;
        log.check();
    }
}

TEST_F(WidgetTree, RenamedAndCustomIdChildrenAreParentFields)
{
    const UIWidgetPtr parent = create("p");
    expose("p", parent);
    const UIWidgetPtr plain = create();
    const UIWidgetPtr named = create("ok");
    // The field is set before the child with the same id is added, so the test can check that
    // adding does not overwrite it.
    run("p.taken = 'script value'");
    const UIWidgetPtr clash = create("taken");

    parent->addChild(plain);
    parent->addChild(named);
    parent->addChild(clash);
    // An unnamed widget has a default id, and no field is made under that id.
    EXPECT_TRUE(eval<bool>("p[" + std::string("'") + plain->getId() + "'] == nil")) << "default ids make no field";
    EXPECT_TRUE(eval<bool>("p.ok ~= nil and p.ok:getId() == 'ok'"));
    EXPECT_EQ(eval<std::string>("p.taken"), "script value") << "an existing field is left alone";

    // Renaming moves the parent's field from the old id to the new one.
    named->setId("renamed");
    EXPECT_TRUE(eval<bool>("p.ok == nil and p.renamed:getId() == 'renamed'"));
    EXPECT_EQ(parent->getChildById("renamed"), named);
    EXPECT_FALSE(parent->getChildById("ok"));

    // Removal clears the field whatever it refers to now.
    run("p.renamed = 'replaced by a script'");
    // The field is removed by the child's current id, even though the script has replaced its
    // value.
    parent->removeChild(named);
    parent->removeChild(clash);
    EXPECT_TRUE(eval<bool>("p.renamed == nil and p.taken == nil"));

    // Inserting makes no field.
    parent->insertChild(1, named);
    EXPECT_TRUE(eval<bool>("p.renamed == nil"));
    EXPECT_EQ(parent->getChildById("renamed"), named);
}

TEST_F(WidgetTree, FocusMoves)
{
    struct Case
    {
        const char* focused;
        bool next;
        bool rotate;
        const char* unfocusable;
        const char* expected;
    };
    // Each case gives the child focused first, whether to go forward, whether to wrap, the ids
    // made unfocusable and the id expected. For example, forward from c with wrapping reaches a,
    // while without wrapping c keeps focus. With nothing focused, going forward starts at the
    // first focusable child and going back starts at the last. With a and c unfocusable, wrapping
    // back from b returns to b.
    for (const Case& c :
         {Case{"c", true, true, "", "a"}, Case{"c", true, false, "", "c"}, Case{"a", true, false, "", "b"},
          Case{"a", true, false, "b", "c"}, Case{"", true, false, "a", "b"}, Case{"", false, false, "", "c"},
          Case{"a", false, true, "", "c"}, Case{"a", false, false, "", "a"}, Case{"c", false, true, "b", "a"},
          Case{"b", false, true, "ac", "b"}}) {
        const UIWidgetPtr parent = family("p", "abc");
        // Iterating the string covers every listed id. An empty string makes no child unfocusable.
        for (const char id : std::string(c.unfocusable))
            parent->getChildById(std::string(1, id))->setFocusable(false);
        if (*c.focused)
            parent->focusChild(parent->getChildById(c.focused), Fw::ActiveFocusReason);
        if (c.next)
            parent->focusNextChild(Fw::KeyboardFocusReason, c.rotate);
        else
            parent->focusPreviousChild(Fw::KeyboardFocusReason, c.rotate);
        ASSERT_TRUE(parent->getFocusedChild())
            << c.focused << (c.next ? " next" : " previous") << (c.rotate ? " rotating" : "");
        EXPECT_EQ(parent->getFocusedChild()->getId(), c.expected)
            << c.focused << (c.next ? " next" : " previous") << (c.rotate ? " rotating" : "");
    }
}

TEST_F(WidgetTree, FocusEventsAndReasons)
{
    const UIWidgetPtr parent = family("p", "ab");
    const UIWidgetPtr a = parent->getChildById("a"), b = parent->getChildById("b");
    for (const auto& [name, widget] : {std::pair{"p", parent}, std::pair{"a", a}, std::pair{"b", b}})
        expose(name, widget);
    // Records each focus callback in order so the sequence and the reasons can be compared as one
    // string.
    run("events = {}\n"
        "local function id(w) return w and w:getId() or 'nil' end\n"
        "a.onFocusChange = function(self, focused, reason) table.insert(events, 'a ' .. tostring(focused) .. ' ' .. "
        "reason) end\n"
        "b.onFocusChange = function(self, focused, reason) table.insert(events, 'b ' .. tostring(focused) .. ' ' .. "
        "reason) end\n"
        "p.onChildFocusChange = function(self, new, old, reason) table.insert(events, 'p ' .. id(new) .. ' ' .. "
        "id(old) .. ' ' .. reason) end");
    parent->focusChild(a, Fw::MouseFocusReason);
    parent->focusChild(b, Fw::KeyboardFocusReason);
    parent->focusChild(b, Fw::MouseFocusReason);
    // Reading the log: mouse reason shows as 0 and keyboard as 1. Focusing b makes b gain focus
    // before a loses it, and only then is the parent told about the new and old child. Refocusing
    // b, which is already focused, records nothing.
    EXPECT_EQ(eval<std::string>("table.concat(events, ', ')"), "a true 0, p a nil 0, b true 1, a false 1, p b a 1");
    // a's last reason is the one from the change that took its focus away, not the mouse click
    // that gave it focus.
    EXPECT_EQ(a->getLastFocusReason(), Fw::KeyboardFocusReason);
    EXPECT_TRUE(b->isFocused());
    EXPECT_FALSE(a->isFocused());
}

TEST_F(WidgetTree, RemovingTheFocusedChildRefocuses)
{
    struct Case
    {
        Fw::AutoFocusPolicy policy;
        const char* removed;
        const char* expected;
    };
    // The focused child is removed under each policy. With last, removing b passes focus to c.
    // With first, removing c passes it to b. With none, no child is left focused.
    for (const Case& c :
         {Case{Fw::AutoFocusLast, "b", "c"}, Case{Fw::AutoFocusFirst, "c", "b"}, Case{Fw::AutoFocusNone, "b", ""}}) {
        const UIWidgetPtr parent = family("p", "abc");
        parent->setAutoFocusPolicy(c.policy);
        const UIWidgetPtr removed = parent->getChildById(c.removed);
        removed->focus();
        parent->removeChild(removed);
        EXPECT_FALSE(removed->isFocused());
        const UIWidgetPtr& focused = parent->getFocusedChild();
        EXPECT_EQ(focused ? focused->getId() : "", c.expected) << c.removed;
    }
}

TEST_F(WidgetTree, LocksStackAndDisableTheSiblings)
{
    const UIWidgetPtr parent = family("p", "xyz");
    const UIWidgetPtr x = parent->getChildById("x"), y = parent->getChildById("y"), z = parent->getChildById("z");
    expose("p", parent);
    run("enabled = {} for _, id in ipairs({'x', 'y', 'z'}) do\n"
        "  p[id].onEnabled = function(self, on) table.insert(enabled, self:getId() .. tostring(on)) end end");
    // Shows each child as + for explicitly enabled or - for disabled, followed by the focused
    // child's id. For example, "-+- y" means only y is enabled and y has focus.
    const auto state = [&] {
        std::string out;
        for (const UIWidgetPtr& w : {x, y, z})
            out += w->isExplicitlyEnabled() ? '+' : '-';
        return out + " " + (parent->getFocusedChild() ? parent->getFocusedChild()->getId() : "");
    };
    // A lock disables the other siblings and focuses the locked child. A second lock stacks on
    // top: it enables its own child and disables the one below.
    y->lock();
    EXPECT_EQ(state(), "-+- y");
    z->lock();
    EXPECT_EQ(state(), "--+ z");
    EXPECT_TRUE(parent->isChildLocked(y) && parent->isChildLocked(z));
    EXPECT_EQ(parent->getLockedChildren().front(), z);
    z->unlock();
    EXPECT_EQ(state(), "-+- y");
    y->unlock();
    EXPECT_EQ(state(), "+++ y");
    // The order of the onEnabled calls is recorded as each lock or unlock changes siblings, in x,
    // y, z order within one change.
    EXPECT_EQ(eval<std::string>("table.concat(enabled, ' ')"), "xfalse zfalse yfalse ztrue ytrue zfalse xtrue ztrue");
    EXPECT_TRUE(parent->getLockedChildren().empty());

    // Locking a locked child again brings it to the top.
    y->lock();
    z->lock();
    y->lock();
    EXPECT_EQ(parent->getLockedChildren().front(), y);
    EXPECT_EQ(parent->getLockedChildren().size(), 2u);
    EXPECT_EQ(state(), "-+- y");
}

TEST_F(WidgetTree, BulkOperations)
{
    const UIWidgetPtr parent = family("p", "abc");
    expose("p", parent);
    const UIWidgetList children = parent->getChildren();
    parent->getChildById("b")->focus();
    parent->getChildById("c")->lock();

    // Hiding and showing change every child's explicit visibility, including the focused and
    // locked ones.
    parent->hideChildren();
    for (const UIWidgetPtr& child : children)
        EXPECT_FALSE(child->isExplicitlyVisible());
    parent->showChildren();
    for (const UIWidgetPtr& child : children)
        EXPECT_TRUE(child->isExplicitlyVisible());

    // Detaches every child without destroying it. The focus, the locks and the script fields all
    // go with them.
    parent->removeChildren();
    EXPECT_FALSE(parent->hasChildren() || parent->getFocusedChild());
    EXPECT_TRUE(parent->getLockedChildren().empty());
    EXPECT_TRUE(eval<bool>("p.a == nil and p.b == nil and p.c == nil"));
    for (const UIWidgetPtr& child : children) {
        EXPECT_FALSE(child->getParent() || child->isDestroyed());
        EXPECT_EQ(child->getChildIndex(), -1);
        parent->addChild(child);
    }
    EXPECT_TRUE(eval<bool>("p.a ~= nil"));

    const auto layout = std::static_pointer_cast<UIAnchorLayout>(parent->getLayout());
    for (const UIWidgetPtr& child : children)
        layout->addAnchor(child, Fw::AnchorTop, "parent", Fw::AnchorTop);
    // Destroying the children also drops their anchors from the layout, and the layout's updates
    // are enabled again afterwards.
    parent->destroyChildren();
    EXPECT_FALSE(parent->hasChildren());
    EXPECT_TRUE(layout->getAnchoredWidgets().empty());
    EXPECT_FALSE(layout->isUpdateDisabled());
    EXPECT_TRUE(eval<bool>("p.a == nil and p.b == nil and p.c == nil"));
    for (const UIWidgetPtr& child : children) {
        EXPECT_TRUE(child->isDestroyed());
        EXPECT_FALSE(child->getParent());
        EXPECT_EQ(child->getChildIndex(), -1);
    }
}

// Children added and removed anywhere in a long list, one by one or many at once in any order,
// keep every index right: a change renumbers the shorter side of the list, or the list once.
TEST_F(WidgetTree, IndexesFollowChangesAnywhereInALongList)
{
    // A fixed seed makes every run do the same sequence of operations.
    std::mt19937 rng(20261215);
    const auto random = [&](size_t low, size_t high) { return std::uniform_int_distribution<size_t>(low, high)(rng); };
    const UIWidgetPtr parent = create("p");
    // Mirrors the expected child order. Its position i must match child index i + 1.
    std::deque<UIWidgetPtr> model;
    int made = 0;
    const auto fresh = [&] { return create("c" + std::to_string(++made)); };
    for (int i = 0; i < 120; ++i) {
        model.push_back(fresh());
        parent->addChild(model.back());
    }
    for (int step = 0; step < 600; ++step) {
        const size_t op = random(0, 3);
        // The list is never allowed to shrink below four. Drawing 0 to size and adding one gives a
        // 1-based index, so size + 1 appends.
        if (op == 0 || model.size() < 4) {
            const size_t position = random(0, model.size());
            const UIWidgetPtr child = fresh();
            parent->insertChild(static_cast<int32_t>(position + 1), child);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(position), child);
        } else if (op == 1) {
            const size_t position = random(0, model.size() - 1);
            parent->removeChild(model[position]);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(position));
        } else if (op == 2) {
            const size_t position = random(0, model.size() - 1);
            model[position]->destroy();
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(position));
        } else {
            // A few of them, shuffled, with a widget of no parent among them.
            std::vector<UIWidgetPtr> leaving;
            for (size_t i = 0; i < model.size(); ++i)
                if (random(0, 9) == 0)
                    leaving.push_back(model[i]);
            // A parentless widget is added so destroyAll must cope with widgets from no parent.
            leaving.push_back(create());
            std::shuffle(leaving.begin(), leaving.end(), rng);
            UIWidget::destroyAll(leaving);
            // Drops from the model every widget that destroyAll actually destroyed.
            std::erase_if(model, [](const UIWidgetPtr& child) { return child->isDestroyed(); });
        }
        // The whole list is checked after every step, so a wrong renumbering is caught at the step
        // that caused it.
        ASSERT_EQ(parent->getChildCount(), static_cast<int32_t>(model.size())) << "step " << step;
        for (size_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(parent->getChildren()[i], model[i]) << "step " << step;
            ASSERT_EQ(model[i]->getChildIndex(), static_cast<int32_t>(i + 1)) << "step " << step;
        }
        poll();
    }
}

// A script that destroys many children one by one, front to back or back to front, while a few
// stay before or after them, visits each a bounded number of times: each removal moves the
// shorter side of the list, not every later child.
TEST_F(WidgetTree, AScriptDestroyingManyChildrenBesideKeptOnesVisitsEachBoundedTimes)
{
    // Exposes the two calls the script below needs.
    g_lua.bindClassMemberFn<UIWidget>("getChildren", &UIWidget::getChildren);
    g_lua.bindClassMemberFn<UIWidget>("destroy", &UIWidget::destroy);
    constexpr int kChildren = 20000;
    struct Case
    {
        const char* name;
        int before;
        int after;
        bool backwards;
    };
    const Case cases[] = {
        {"one kept first, front to back", 1, 0, false},
        {"one kept last, back to front", 0, 1, true},
        {"three kept at each end, front to back", 3, 3, false},
        {"three kept at each end, back to front", 3, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UIWidgetPtr parent = create("p");
        std::vector<UIWidgetPtr> kept;
        const auto keep = [&] {
            kept.push_back(std::make_shared<UIWidget>());
            parent->addChild(kept.back());
        };
        for (int i = 0; i < c.before; ++i)
            keep();
        for (int i = 0; i < kChildren; ++i)
            parent->addChild(std::make_shared<UIWidget>());
        for (int i = 0; i < c.after; ++i)
            keep();
        expose("p", parent);

        // The visit counter is reset so that only this script's destroys are measured against the
        // bound of four visits per child.
        ui::g_siblingVisits = 0;
        // Lua lists are 1-based. With three kept widgets at each end and 20006 children, the
        // script destroys entries 4 through 20003.
        run(fmt::format("local list = p:getChildren()\n"
                        "local first, last = {} + 1, #list - {}\n"
                        "if {} then for i = last, first, -1 do list[i]:destroy() end\n"
                        "else for i = first, last do list[i]:destroy() end end",
                        c.before, c.after, c.backwards ? "true" : "false"));
        poll();
        EXPECT_LE(ui::g_siblingVisits, 4u * kChildren);
        ASSERT_EQ(parent->getChildCount(), c.before + c.after);
        // kept holds the leading widgets followed by the trailing ones, so after the removals they
        // must sit at 1 through before + after.
        for (size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(kept[i]->getChildIndex(), static_cast<int32_t>(i + 1));
    }
}

// destroyAll takes many siblings out of their parent in one pass, in any order and with any
// strangers among them, as destroy() would take each: the focus and the lock move on, the
// script fields and ids go, and each is destroyed once.
TEST_F(WidgetTree, DestroyAllTakesManySiblingsInOnePass)
{
    constexpr int kBetween = 5000;
    const UIWidgetPtr parent = create("p");
    expose("p", parent);
    parent->setAutoFocusPolicy(Fw::AutoFocusLast);
    const UIWidgetPtr first = create("first");
    parent->addChild(first);
    std::vector<UIWidgetPtr> between;
    for (int i = 0; i < kBetween; ++i) {
        between.push_back(std::make_shared<UIWidget>());
        between.back()->setId("b" + std::to_string(i));
        parent->addChild(between.back());
    }
    const UIWidgetPtr last = create("last");
    parent->addChild(last);
    between[10]->focus();
    between[20]->lock();
    expose("w30", between[30]);
    run("destroyed = 0; w30.onDestroy = function() destroyed = destroyed + 1 end");

    // Every other one, back to front, twice over, with a stranger and one destroyed already.
    std::vector<UIWidgetPtr> leaving;
    for (int i = kBetween - 2; i >= 0; i -= 2)
        leaving.push_back(between[static_cast<size_t>(i)]);
    leaving.insert(leaving.end(), leaving.begin(), leaving.end());
    const UIWidgetPtr stranger = create("stranger");
    const UIWidgetPtr gone = create("gone");
    parent->addChild(gone);
    gone->destroy();
    leaving.push_back(stranger);
    // gone was destroyed before destroyAll runs, and stranger has no parent. Neither may disturb
    // the pass.
    leaving.push_back(gone);
    const UIWidgetPtr focused = between[10], locked = between[20];

    ui::g_siblingVisits = 0;
    UIWidget::destroyAll(leaving);
    EXPECT_LE(ui::g_siblingVisits, 4u * kBetween);
    poll();

    // What remains is first, the 2500 odd-numbered widgets, and last, so 2502 children.
    ASSERT_EQ(parent->getChildCount(), 2 + kBetween / 2);
    EXPECT_EQ(first->getChildIndex(), 1);
    EXPECT_EQ(last->getChildIndex(), 2 + kBetween / 2);
    for (int i = 1; i < kBetween; i += 2) {
        // The odd widget i follows first and i / 2 earlier survivors. For example, i = 1 sits at 2
        // and i = 4999 at 2501.
        ASSERT_EQ(between[static_cast<size_t>(i)]->getChildIndex(), 2 + i / 2);
        ASSERT_FALSE(between[static_cast<size_t>(i)]->isDestroyed());
    }
    for (int i = 0; i < kBetween; i += 2) {
        const UIWidgetPtr& child = between[static_cast<size_t>(i)];
        ASSERT_TRUE(child->isDestroyed());
        ASSERT_FALSE(child->getParent());
        ASSERT_FALSE(parent->getChildById(child->getId()));
    }
    EXPECT_TRUE(stranger->isDestroyed());
    // w30 is listed twice but its destroy handler must run once.
    EXPECT_EQ(eval<int>("destroyed"), 1);
    // The focused widget was destroyed, and the last-focus policy moves focus to last.
    EXPECT_EQ(parent->getFocusedChild(), last);
    EXPECT_TRUE(parent->getLockedChildren().empty());
    // The locked between[20] was destroyed, so its lock is gone and its sibling between[21] is
    // enabled again.
    EXPECT_TRUE(between[21]->isEnabled());
    EXPECT_FALSE(focused->isFocused() || locked->getParent());
}

#ifndef NDEBUG
TEST_F(WidgetTree, ChangesOffTheScriptThreadAreCaughtInDebugBuilds)
{
    const UIWidgetPtr parent = create("p");
    const UIWidgetPtr child = create("c");
    EXPECT_DEATH(
        {
            g_scriptThreadId = stdext::currentThreadId() + 1;
            parent->addChild(child);
        },
        "isScriptThread");
}
#endif
