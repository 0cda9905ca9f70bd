/*
 * Stress-tests the widget tree with random operations on a pool of FOREST widgets, often with odd
 * arguments: nulls, strangers, out-of-range indices, duplicates, and the parent itself. Each step
 * applies one of twelve kinds of operation (add, insert, remove, move, lower, raise, reorder,
 * lock, unlock, focus, visibility, destroy), then polls deferred tasks. Every warning or error
 * logged must match a known refusal message. checkInvariants then walks every widget reachable
 * from the pool, both down to children and up to parents. It checks links, indices, layouts,
 * focus, locks, script fields and derived states against values recomputed from the tree. The
 * constant seed replays the same sequence on a given standard library.
 */
#include <algorithm>
#include <array>
#include <random>

#include <absl/container/flat_hash_map.h>

#include "uitest.h"

namespace {

// Refusals the random calls are expected to cause; any other warning or error is a fault.
bool isRefusal(const std::string& message)
{
    // A message matches when it contains one of these strings anywhere, not only at its start.
    static constexpr std::array<std::string_view, 9> refusals{"attempt to add ",
                                                              "attempt to insert ",
                                                              "attempt to remove an unknown child",
                                                              "attempt to focus an unknown child",
                                                              "cannot find child",
                                                              "moving ",
                                                              "Invalid parameter for reorderChildren",
                                                              "attempt to destroy widget",
                                                              "two times"};
    return std::any_of(refusals.begin(), refusals.end(),
                       [&](std::string_view r) { return message.find(r) != std::string::npos; });
}

class RandomTree : public UITest
{
protected:
    // Pool size: anyWidget picks slots from 0 to FOREST − 1, and destroy steps refill destroyed
    // slots.
    static constexpr size_t FOREST = 12;

    // Ids are "w" plus a counter that only grows, so every widget made has a new id;
    // checkInvariants relies on this when it looks up script fields by id.
    UIWidgetPtr fresh() { return create("w" + std::to_string(++m_made)); }

    // Both bounds are inclusive, and each call draws from the shared m_rng.
    int random(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }
    bool chance(int percent) { return random(1, 100) <= percent; }

    UIWidgetPtr anyWidget()
    {
        // Two percent of picks give null, so the calls also get null arguments.
        if (chance(2))
            return nullptr;
        return m_pool[static_cast<size_t>(random(0, FOREST - 1))];
    }

    // Mostly one of the parent's children, sometimes any widget at all.
    UIWidgetPtr childOf(const UIWidgetPtr& parent)
    {
        // Usually a real child; otherwise any pool widget or null, which may be the parent, an
        // ancestor or an unrelated widget.
        if (parent && parent->hasChildren() && chance(85)) {
            const UIWidgetList& children = parent->getChildren();
            return children[static_cast<size_t>(random(0, static_cast<int>(children.size()) - 1))];
        }
        return anyWidget();
    }

    int32_t indexFor(const UIWidgetPtr& parent)
    {
        const int n = parent ? parent->getChildCount() : 0;
        // The range reaches two past each end: for 3 children, −5 to 5, so indices out of range on
        // both sides are tried.
        return random(-n - 2, n + 2);
    }

    std::string apply(int op)
    {
        const UIWidgetPtr parent = anyWidget();
        // A null parent ends the step, so only child can be null in the calls below.
        if (!parent)
            return "none";
        const UIWidgetPtr child = childOf(parent);
        switch (op) {
        case 0: parent->addChild(child); return "add";
        case 1: parent->insertChild(indexFor(parent), child); return "insert";
        case 2: parent->removeChild(child); return "remove";
        case 3: parent->moveChildToIndex(child, indexFor(parent)); return "move";
        // Half the time the call goes through the parent with child, otherwise through child
        // itself, skipped when it is null; lock and unlock below work the same way.
        case 4: chance(50) ? parent->lowerChild(child) : (child ? child->lower() : void()); return "lower";
        case 5: chance(50) ? parent->raiseChild(child) : (child ? child->raise() : void()); return "raise";
        case 6: {
            // The children are copied before shuffling so the parent's list is untouched. Then
            // either one entry is replaced by any widget (30%), which may leave a null, a
            // duplicate or a stranger, or one is appended (10%), so reorderChildren also sees
            // lists that do not match.
            std::vector<UIWidgetPtr> list(parent->getChildren().begin(), parent->getChildren().end());
            std::shuffle(list.begin(), list.end(), m_rng);
            if (!list.empty() && chance(30))
                list[static_cast<size_t>(random(0, static_cast<int>(list.size()) - 1))] = anyWidget();
            else if (chance(10))
                list.push_back(anyWidget());
            parent->reorderChildren(list);
            return "reorder";
        }
        case 7: chance(50) ? parent->lockChild(child) : (child ? child->lock() : void()); return "lock";
        case 8: chance(50) ? parent->unlockChild(child) : (child ? child->unlock() : void()); return "unlock";
        case 9:
            switch (random(0, 3)) {
            case 0: parent->focusChild(child, Fw::ActiveFocusReason); break;
            case 1: parent->focusNextChild(Fw::KeyboardFocusReason, chance(50)); break;
            case 2: parent->focusPreviousChild(Fw::KeyboardFocusReason, chance(50)); break;
            default:
                if (child)
                    child->focus();
                break;
            }
            return "focus";
        case 10:
            if (child)
                child->setVisible(chance(50));
            return "hide";
        default:
            // Destroys child directly 30% of the time. Otherwise, 15% of the time, destroyAll gets
            // a mixed, shuffled list.
            if (child && chance(30)) {
                child->destroy();
            } else if (chance(15)) {
                // Several at once: some of the parent's children in any order, maybe a
                // stranger, the parent itself or one of them twice.
                std::vector<UIWidgetPtr> some;
                for (const UIWidgetPtr& sibling : parent->getChildren())
                    if (chance(40))
                        some.push_back(sibling);
                some.push_back(anyWidget());
                if (chance(20))
                    some.push_back(parent);
                std::shuffle(some.begin(), some.end(), m_rng);
                UIWidget::destroyAll(some);
            }
            // Destroyed widgets stay targets for a while, then make room for new ones.
            for (UIWidgetPtr& slot : m_pool)
                if (slot->isDestroyed() && chance(50))
                    slot = fresh();
            return "destroy";
        }
    }

    // Pushes the widget's fields table; when it is not nil, reads the named field into value and
    // pops it. The last pop removes the table or nil, leaving the stack as it was.
    UIWidgetPtr scriptField(const UIWidgetPtr& widget, const std::string& name)
    {
        UIWidgetPtr value;
        widget->luaGetFieldsTable();
        if (!g_lua.isNil()) {
            g_lua.getField(name);
            luavalue_cast(-1, value);
            g_lua.pop();
        }
        g_lua.pop();
        return value;
    }

    // Every rule of the tree, for every widget of the forest and everything below it.
    void checkInvariants(const std::string& step)
    {
        // Each widget is expanded once, thanks to seen, so every children list is counted once in
        // appearances. Following parents as well as children reaches ancestors that are outside
        // the pool.
        std::vector<UIWidgetPtr> all;
        absl::flat_hash_map<const UIWidget*, int> appearances;
        std::vector<UIWidgetPtr> pending(m_pool.begin(), m_pool.end());
        absl::flat_hash_map<const UIWidget*, bool> seen;
        while (!pending.empty()) {
            const UIWidgetPtr w = pending.back();
            pending.pop_back();
            if (!seen.emplace(w.get(), true).second)
                continue;
            all.push_back(w);
            for (const UIWidgetPtr& child : w->getChildren()) {
                ++appearances[child.get()];
                pending.push_back(child);
            }
            if (w->getParent())
                pending.push_back(w->getParent());
        }

        for (const UIWidgetPtr& w : all) {
            SCOPED_TRACE(step + " on " + w->getId());
            const UIWidgetPtr& parent = w->getParent();
            if (w->isDestroyed()) {
                // A destroyed widget has no parent, children, layout or focused child, and no
                // children list contains it.
                ASSERT_FALSE(parent || w->hasChildren() || w->getLayout() || w->getFocusedChild());
                ASSERT_EQ(appearances[w.get()], 0);
                continue;
            }
            // One parent, listed once, at the recorded position.
            if (parent) {
                ASSERT_EQ(appearances[w.get()], 1);
                ASSERT_TRUE(!parent->isDestroyed());
                const UIWidgetList& siblings = parent->getChildren();
                // Child indices are 1-based: index i is siblings[i − 1]. A widget without a parent
                // reports −1.
                ASSERT_GE(w->getChildIndex(), 1);
                ASSERT_LE(w->getChildIndex(), parent->getChildCount());
                ASSERT_EQ(siblings[static_cast<size_t>(w->getChildIndex() - 1)], w);
            } else {
                ASSERT_EQ(appearances[w.get()], 0);
                ASSERT_EQ(w->getChildIndex(), -1);
            }
            // No widget is its own ancestor.
            int depth = 0;
            for (UIWidget* a = parent.get(); a; a = a->getParent().get())
                ASSERT_LT(++depth, 1000);

            for (const UIWidgetPtr& child : w->getChildren()) {
                ASSERT_EQ(child->getParent(), w);
                ASSERT_EQ(w->getChildById(child->getId()), child);
                // Ids are unique here: a field named by one is that child or nothing.
                const UIWidgetPtr field = scriptField(w, child->getId());
                ASSERT_TRUE(!field || field == child);
            }
            // Any widget with children must have a layout.
            ASSERT_TRUE(!w->hasChildren() || w->getLayout());
            ASSERT_TRUE(!w->getFocusedChild() || w->getFocusedChild()->getParent() == w);
            absl::flat_hash_map<const UIWidget*, bool> locked;
            for (const UIWidgetPtr& l : w->getLockedChildren()) {
                ASSERT_EQ(l->getParent(), w);
                ASSERT_TRUE(locked.emplace(l.get(), true).second);
            }
            // A pool widget that is not w's child must not show up as a script field of w under
            // its id, so removing or moving a child must drop its field.
            for (const UIWidgetPtr& other : m_pool) {
                if (other->getParent() != w) {
                    ASSERT_FALSE(scriptField(w, other->getId())) << "a field of a widget that is not a child";
                }
            }

            // The derived states agree with the tree.
            bool disabled = false, hidden = false, active = true;
            for (const UIWidget* a = w.get(); a; a = a->getParent().get()) {
                disabled |= !a->isExplicitlyEnabled();
                hidden |= !a->isExplicitlyVisible();
                active &= a->isExplicitlyEnabled() && (!a->getParent() || a->getParent()->getFocusedChild().get() == a);
            }
            ASSERT_EQ(w->isDisabled(), disabled);
            ASSERT_EQ(w->isHidden(), hidden);
            ASSERT_EQ(w->isActive(), active);
            ASSERT_EQ(w->isFocused(), parent && parent->getFocusedChild() == w);
            const int index = w->getChildIndex();
            // Worked: the 3rd of 3 children is last and alternate, but neither first nor middle. A
            // parentless widget is middle only.
            ASSERT_EQ(w->isFirst(), parent && index == 1);
            ASSERT_EQ(w->isLast(), parent && index == parent->getChildCount());
            ASSERT_EQ(w->isMiddle(), !parent || (index != 1 && index != parent->getChildCount()));
            ASSERT_EQ(w->isAlternate(), parent && index % 2 == 1);
        }
    }

    std::mt19937 m_rng{20240519};
    std::array<UIWidgetPtr, FOREST> m_pool;
    int m_made = 0;
};

} // namespace

TEST_F(RandomTree, InvariantsHoldAfterEveryOperation)
{
    for (UIWidgetPtr& slot : m_pool)
        slot = fresh();
    std::array<int, 12> counts{};
    // Each step polls so that deferred position updates run before the check. The history is
    // cleared so each message is judged once. HasFatalFailure stops the run because an ASSERT
    // inside checkInvariants returns only from that helper.
    for (int i = 0; i < 10000; ++i) {
        const int op = random(0, 11);
        ++counts[static_cast<size_t>(op)];
        const std::string name = apply(op);
        poll();
        for (const LogMessage& m : g_logger.history()) {
            if (m.level >= Fw::LogWarning) {
                ASSERT_TRUE(isRefusal(m.message)) << "step " << i << " (" << name << "): " << m.message;
            }
        }
        g_logger.clearHistory();
        checkInvariants("step " + std::to_string(i) + " (" + name + ")");
        if (HasFatalFailure())
            return;
    }
    // Every one of the twelve operation kinds must have been drawn at least once.
    for (const int count : counts)
        EXPECT_GT(count, 0);
}
