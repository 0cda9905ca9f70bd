/*
 * Checks how widgets derive their states from the tree and from their own calls. The tests cover
 * the style-word translators, activity along the focus chain, disabled and hidden flags cascading
 * to descendants, and visibility events. They also cover the first, middle, last and alternate
 * position states that a deferred task renews on poll(), the mobile state read from the platform
 * device, events raised only on real changes, and where focus goes when the focused child can no
 * longer hold it. Each test builds a small tree with the fixture's family() and create(), then
 * reads the states back, mostly as one character per widget.
 */
#include <functional>

#include "core/platform.h"
#include "ui/uitranslator.h"
#include "uitest.h"

using WidgetStates = UITest;

// Each case pairs a translator with a word and the integer it must return. Surrounding whitespace
// and letter case are ignored, and two words may be joined by a hyphen, a space or nothing. An
// unknown word gives -1 for a state but 0 for an alignment, placement or anchor edge.
TEST(WidgetTranslators, StyleWords)
{
    struct Case
    {
        std::function<int(std::string)> translate;
        const char* word;
        int expected;
    };
    // The lambdas turn each translator's enum result into an int, so that all five fit the one
    // std::function type in Case.
    const auto state = [](std::string w) { return int(Fw::translateState(std::move(w))); };
    const auto alignment = [](std::string w) { return int(Fw::translateAlignment(std::move(w))); };
    const auto placement = [](std::string w) { return int(Fw::translatePlacement(std::move(w))); };
    const auto edge = [](std::string w) { return int(Fw::translateAnchorEdge(std::move(w))); };
    const auto policy = [](std::string w) { return int(Fw::translateAutoFocusPolicy(std::move(w))); };
    const Case cases[]{
        {state, " hover ", 4},
        {state, "hovered", -1},
        {state, "MOBILE", 8192},
        {state, "alternate", 1024},
        {state, "", -1},
        {alignment, " Top Left ", 5},
        {alignment, "bottomRIGHT", 10},
        {alignment, "left", 33},
        {alignment, "\tcenter\n", 48},
        {alignment, "middle", 0},
        {placement, "Top-Left", 5},
        {placement, "top left", 5},
        {placement, "", 0},
        {placement, "AUTO", 0},
        {placement, "center-BOTTOM", 24},
        {placement, "right-center", 34},
        {placement, "middle", 48},
        {placement, " center", 5},
        {edge, "horizontalCenter", 6},
        {edge, " vertical Center ", 5},
        {edge, "Bottom", 2},
        {edge, "centre", 0},
        {policy, " First ", 1},
        {policy, "last", 2},
        {policy, "none", 0},
    };
    // The quoted word is streamed into the message because the lambdas cannot name themselves when
    // a case fails.
    for (const Case& c : cases)
        EXPECT_EQ(c.translate(c.word), c.expected) << '"' << c.word << '"';
}

TEST_F(WidgetStates, ActiveFollowsTheFocusChain)
{
    // family() is used here as building root with the children w and v, fetched by id on the next
    // line.
    const UIWidgetPtr root = family("root", "wv");
    const UIWidgetPtr w = root->getChildById("w"), v = root->getChildById("v");
    w->addChild(create("a"));
    w->addChild(create("b"));
    const UIWidgetPtr a = w->getChildById("a");
    // One character per widget in the order root, w, v, a, b: '+' when isActive() holds.
    const auto active = [&] {
        std::string out;
        for (const UIWidgetPtr& x : {root, w, v, a, w->getChildById("b")})
            out += x->isActive() ? '+' : '-';
        return out;
    };
    // Only root is active at first: it has no parent to be focused in, and none of its children
    // holds focus yet.
    EXPECT_EQ(active(), "+----");
    a->focus();
    // a is focused inside w, but a widget is active only when each ancestor is also its parent's
    // focused child, and w is not yet root's.
    EXPECT_EQ(active(), "+----") << "its parent is not focused";
    w->focus();
    // Focusing w completes the chain root, w, a, giving "++-+-"; b and v stay inactive.
    EXPECT_EQ(active(), "++-+-");
    // A tree built apart, then attached below a widget that does not focus it: the subtree
    // follows, and again when it is taken out.
    const UIWidgetPtr holder = create("holder");
    // Under holder, whose focused child becomes "other", root is not focused, so root and its
    // whole subtree lose activity. Removing root restores the old chain, because w is still root's
    // focused child and a is still w's.
    holder->addChild(root);
    holder->addChild(create("other"));
    holder->getChildById("other")->focus();
    EXPECT_EQ(active(), "-----");
    holder->removeChild(root);
    EXPECT_EQ(active(), "++-+-");
    v->focus();
    // Moving focus to v makes v active and takes activity from w and, through it, from a, whose
    // own focus inside w is unchanged.
    EXPECT_EQ(active(), "+-+--") << "the subtree follows";
    w->focus();
    // Disabling root clears activity in the whole subtree while the focused children stay as they
    // were, so enabling it brings back "++-+-".
    root->disable();
    EXPECT_EQ(active(), "-----");
    root->enable();
    EXPECT_EQ(active(), "++-+-");
    // A disabled leaf loses only its own activity; it keeps its focus, which the last check
    // confirms.
    a->disable();
    EXPECT_EQ(active(), "++---");
    EXPECT_TRUE(a->isFocused()) << "focus is not activity";
}

// The same steps run once for disabled, through setEnabled, and once for hidden, through
// setVisible. The derived state is true when the widget or any ancestor has its explicit flag off.
// Trace: with middle off the string is "-++"; with top off too it is "+++"; turning middle back on
// leaves "+++" because top is still off; turning top on gives "---".
TEST_F(WidgetStates, DisabledAndHiddenCascade)
{
    struct Case
    {
        const char* name;
        std::function<void(const UIWidgetPtr&, bool)> set;
        std::function<bool(const UIWidgetPtr&)> derived;
    };
    // set passes its bool as the explicit enabled or visible value, so false means disable or
    // hide.
    for (const Case& c : {Case{"disabled", [](const UIWidgetPtr&x, bool on) { x->setEnabled(on); },
                               [](const UIWidgetPtr&x) { return x->isDisabled(); }},
                          Case{"hidden", [](const UIWidgetPtr&x, bool on) { x->setVisible(on); },
                               [](const UIWidgetPtr&x) { return x->isHidden(); }}}) {
        const UIWidgetPtr top = family("top", "m");
        const UIWidgetPtr middle = top->getChildById("m");
        middle->addChild(create("l"));
        const UIWidgetPtr leaf = middle->getChildById("l");
        const auto derived = [&] {
            std::string out;
            for (const UIWidgetPtr& x : {top, middle, leaf})
                out += c.derived(x) ? '+' : '-';
            return out;
        };
        c.set(middle, false);
        EXPECT_EQ(derived(), "-++") << c.name;
        c.set(top, false);
        EXPECT_EQ(derived(), "+++") << c.name;
        c.set(middle, true);
        EXPECT_EQ(derived(), "+++") << c.name << ": still under a disabled ancestor";
        c.set(top, true);
        EXPECT_EQ(derived(), "---") << c.name;

        // A child added under a hidden or disabled parent takes the state at once.
        c.set(top, false);
        const UIWidgetPtr late = create("late");
        middle->addChild(late);
        EXPECT_TRUE(c.derived(late)) << c.name;
        EXPECT_TRUE(late->isExplicitlyEnabled() && late->isExplicitlyVisible()) << c.name;
        middle->removeChild(late);
        EXPECT_FALSE(c.derived(late)) << c.name;
    }
}

// The handlers record "id visible" in order. Each hide or show reports descendants before the
// widget itself, deepest first: a1, then a, then p. The second hide adds nothing because no widget
// flips. b never appears: it was hidden on its own, so its derived visibility never changes, and
// it is still hidden after p is shown.
TEST_F(WidgetStates, VisibilityEventsOnEveryDescendantThatFlips)
{
    const UIWidgetPtr p = family("p", "ab");
    const UIWidgetPtr a = p->getChildById("a"), b = p->getChildById("b");
    a->addChild(create("a1"));
    b->hide();
    run("events = {}");
    for (const UIWidgetPtr& w : {p, a, b, a->getChildById("a1")}) {
        // expose rebinds the script global w on each pass, so the handler is set on the current
        // widget before the next one replaces it.
        expose("w", w);
        run("w.onVisibilityChange = function(self, visible) table.insert(events, self:getId() .. ' ' .. "
            "tostring(visible)) end");
    }
    p->hide();
    p->hide();
    p->show();
    EXPECT_EQ(eval<std::string>("table.concat(events, ', ')"), "a1 false, a false, p false, a1 true, a true, p true");
    EXPECT_TRUE(b->isHidden());
}

// poll() runs the deferred task that renews position states. Each widget prints F, M, L or A for
// first, middle, last or alternate, where alternate means an odd 1-based index. Start: a is 1
// (FA), b is 2 (M), c is 3 (LA).
TEST_F(WidgetStates, PositionStatesFollowTheDeferredTask)
{
    const UIWidgetPtr list = family("list", "abc");
    poll();
    const auto states = [&] {
        std::string out;
        for (const UIWidgetPtr& x : list->getChildren()) {
            out += x->getId();
            out += x->isFirst() ? "F" : "";
            out += x->isMiddle() ? "M" : "";
            out += x->isLast() ? "L" : "";
            out += x->isAlternate() ? "A" : "";
            out += ' ';
        }
        return out;
    };
    EXPECT_EQ(states(), "aFA bM cLA ");

    const UIWidgetPtr w = create("w");
    // Inserting w at index 1 gives w its states at once, but a keeps "FA" until the task runs, so
    // two children report first for a moment. After poll: w 1 FA, a 2 M, b 3 MA, c 4 L.
    list->insertChild(1, w);
    EXPECT_EQ(states(), "wFA aFA bM cLA ") << "the new child is placed; the others wait for the task";
    poll();
    EXPECT_EQ(states(), "wFA aM bMA cL ");

    list->removeChild(w);
    // Before poll the old states remain (a M, c L, b MA); after it, a is 1 (FA), c is 2 (M) and b
    // is 3 (LA). The removed w reports middle only.
    list->moveChildToIndex(list->getChildById("c"), 2);
    EXPECT_EQ(states(), "aM cL bMA ");
    poll();
    EXPECT_EQ(states(), "aFA cM bLA ");
    EXPECT_TRUE(w->isMiddle() && !w->isFirst() && !w->isAlternate()) << "a widget without a parent is in the middle";

    // Appending renews the former last child at once.
    list->addChild(w);
    // Appending puts w at index 4 as last and renews b at once from last to middle; b stays
    // alternate at index 3.
    EXPECT_EQ(states(), "aFA cM bMA wL ");
}

TEST_F(WidgetStates, MobileComesFromTheDevice)
{
    // The device is saved and restored at the end so later tests see it unchanged. A child made
    // under a mobile device has MobileState; after the switch to desktop, updateState re-reads the
    // device and the parent loses it.
    const Platform::Device device = g_platform.getDevice();
    g_platform.setDevice({Platform::Mobile, Platform::Android});
    const UIWidgetPtr parent = family("p", "a");
    EXPECT_TRUE(parent->getChildById("a")->hasState(Fw::MobileState));
    g_platform.setDevice({Platform::Desktop, Platform::Linux});
    parent->updateState(Fw::MobileState);
    EXPECT_FALSE(parent->hasState(Fw::MobileState));
    g_platform.setDevice(device);
}

// Each case resets the script's events, runs its calls, then compares the recorded events and the
// checked, on and enabled flags. setEnabled(true) on an enabled widget records nothing, and
// repeating disable/setDisabled(true), setChecked(true) or setOn(true) records at most one event.
// setOn records no event in either handler.
TEST_F(WidgetStates, EventsAreRaisedOnlyOnChanges)
{
    const UIWidgetPtr w = create("w");
    expose("w", w);
    run("events = {}\n"
        "w.onEnabled = function(self, on) table.insert(events, 'enabled ' .. tostring(on)) end\n"
        "w.onCheckChange = function(self, on) table.insert(events, 'checked ' .. tostring(on)) end");
    struct Case
    {
        std::function<void()> call;
        const char* events;
        bool checked, on, enabled;
    };
    for (const Case& c : {Case{[&] { w->setEnabled(true); }, "", false, false, true},
                          Case{[&] {
                                   w->disable();
                                   w->setDisabled(true);
                               },
                               "enabled false", false, false, false},
                          Case{[&] { w->enable(); }, "enabled true", false, false, true},
                          Case{[&] {
                                   w->setChecked(true);
                                   w->setChecked(true);
                               },
                               "checked true", true, false, true},
                          Case{[&] { w->setChecked(false); }, "checked false", false, false, true},
                          Case{[&] {
                                   w->setOn(true);
                                   w->setOn(true);
                               },
                               "", false, true, true},
                          Case{[&] { w->setOn(false); }, "", false, false, true}}) {
        run("events = {}");
        c.call();
        EXPECT_EQ(eval<std::string>("table.concat(events, ', ')"), c.events);
        EXPECT_EQ(w->isChecked(), c.checked) << c.events;
        EXPECT_EQ(w->isOn(), c.on) << c.events;
        EXPECT_EQ(w->isEnabled(), c.enabled) << c.events;
    }
    // Only their setters touch checked and on.
    w->setChecked(true);
    // updateState does not recompute checked: after a CheckedState and an InvalidState update, the
    // value set by setChecked is still there.
    w->updateState(Fw::CheckedState);
    w->updateState(Fw::InvalidState);
    EXPECT_TRUE(w->isChecked());
}

// When the focused child is hidden, focus goes to the previous child that qualifies, wrapping to
// the last: b to a, then a to c. With a and b hidden, making c unfocusable leaves c focused
// because no other child qualifies. Once a is shown again, the same change moves the focus to a.
TEST_F(WidgetStates, HidingOrDisallowingTheFocusedChildMovesTheFocus)
{
    const UIWidgetPtr p = family("p", "abc");
    const UIWidgetPtr a = p->getChildById("a"), b = p->getChildById("b"), c = p->getChildById("c");
    b->focus();
    b->hide();
    EXPECT_EQ(p->getFocusedChild(), a);
    a->hide();
    EXPECT_EQ(p->getFocusedChild(), c) << "wraps to the last";
    c->setFocusable(false);
    EXPECT_EQ(p->getFocusedChild(), c) << "no other child qualifies";
    a->show();
    c->setFocusable(true);
    c->setFocusable(false);
    EXPECT_EQ(p->getFocusedChild(), a);

    // Becoming focusable takes the focus when the parent has none and a policy.
    const UIWidgetPtr q = create("q");
    q->setAutoFocusPolicy(Fw::AutoFocusFirst);
    const UIWidgetPtr x = create("x");
    x->setFocusable(false);
    q->addChild(x);
    EXPECT_FALSE(q->getFocusedChild());
    x->setFocusable(true);
    EXPECT_EQ(q->getFocusedChild(), x);
}

// recursiveFocus from a focuses a inside w and records the reason on a. w cannot take focus, so
// the chain stops there and root's focused child stays z.
TEST_F(WidgetStates, RecursiveFocusSkipsWhatCannotTakeIt)
{
    const UIWidgetPtr root = family("root", "wz");
    const UIWidgetPtr w = root->getChildById("w");
    w->setFocusable(false);
    w->addChild(create("a"));
    const UIWidgetPtr a = w->getChildById("a");
    root->getChildById("z")->focus();
    a->recursiveFocus(Fw::MouseFocusReason);
    EXPECT_EQ(w->getFocusedChild(), a);
    EXPECT_EQ(root->getFocusedChild()->getId(), "z") << "a widget that cannot take the focus keeps none";
    EXPECT_EQ(a->getLastFocusReason(), Fw::MouseFocusReason);
}
