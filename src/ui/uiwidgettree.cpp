#include <algorithm>
#include <cassert>
#include <span>

#include <absl/container/flat_hash_set.h>

#include "core/logger.h"
#include "html/htmlnode.h"
#include "script/luavaluecasts.h"
#include "ui/uianchorlayout.h"
#include "ui/uimanager.h"
#include "ui/uisiblingwork.h"
#include "ui/uiwidget.h"

namespace {

// 0-based position of a 1-based or end-relative index (0 and below count from the end),
// clamped to 0..count.
size_t insertPosition(int32_t index, size_t count)
{
    const int64_t n = static_cast<int64_t>(count);
    const int64_t position = index >= 1 ? int64_t{index} - 1 : n + index;
    return static_cast<size_t>(std::clamp<int64_t>(position, 0, n));
}

// 0-based position of an existing child for a 1-based or end-relative index, or -1.
int64_t childPosition(int32_t index, size_t count)
{
    const int64_t n = static_cast<int64_t>(count);
    const int64_t position = index >= 1 ? int64_t{index} - 1 : n + index;
    return position >= 0 && position < n ? position : -1;
}

template<typename List> auto findChild(List& list, const UIWidgetPtr& child)
{
    const auto it = std::find(list.begin(), list.end(), child);
    ui::countSiblingVisits(static_cast<uint64_t>(it - list.begin()));
    return it;
}

} // namespace

uint64_t ui::g_siblingVisits = 0;
uint64_t ui::g_childListChanges = 0;
uint64_t ui::g_childIdChanges = 0;

// --- bookkeeping --------------------------------------------------------------------------------

void UIWidget::renumberChildren(size_t from, size_t to)
{
    to = std::min(to, m_children.size());
    ui::countSiblingVisits(to > from ? to - from : 0);
    for (size_t i = from; i < to; ++i)
        m_children[i]->m_childSlot = m_childSlotBase + static_cast<int64_t>(i);
}

int64_t UIWidget::positionOf(const UIWidget* child) const
{
    if (!child)
        return -1;
    const int64_t position = child->m_childSlot - m_childSlotBase;
    if (position < 0 || position >= static_cast<int64_t>(m_children.size()))
        return -1;
    return m_children[static_cast<size_t>(position)].get() == child ? position : -1;
}

// An insertion or an erasure moves the shorter side of the list, as the deque itself does: the
// children before the position shift with the slot base, or those after it take new slots. A
// list changed near either end, at whatever distance from it, costs that distance per child.
void UIWidget::insertChildAt(size_t position, const UIWidgetPtr& child)
{
    ++ui::g_childListChanges;
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(position), child);
    if (position < m_children.size() - 1 - position) {
        --m_childSlotBase;
        renumberChildren(0, position + 1);
    } else {
        renumberChildren(position, m_children.size());
    }
}

void UIWidget::eraseChildAt(size_t position)
{
    ++ui::g_childListChanges;
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(position));
    if (position < m_children.size() - position) {
        ++m_childSlotBase;
        renumberChildren(0, position);
    } else {
        renumberChildren(position, m_children.size());
    }
}

// Erases the given children (distinct, all of them this widget's) in one pass over the span of
// the list they cover. The span's survivors close up towards the nearer end of the list, and
// that side moves with them: the children before the span take new slots with the slot base,
// or those after it new positions. As one erasure costs its distance from the nearer end, this
// costs the span plus that distance.
void UIWidget::eraseChildren(const std::vector<UIWidgetPtr>& leaving)
{
    if (leaving.empty())
        return;
    ++ui::g_childListChanges;
    std::vector<size_t> positions;
    positions.reserve(leaving.size());
    for (const UIWidgetPtr& child : leaving) {
        positions.push_back(static_cast<size_t>(positionOf(child.get())));
        assert(positions.back() < m_children.size());
    }
    const auto [lowest, highest] = std::minmax_element(positions.begin(), positions.end());
    const size_t low = *lowest;
    const size_t high = *highest;
    std::vector<char> marked(high - low + 1);
    for (const size_t position : positions)
        marked[position - low] = 1;
    ui::countSiblingVisits(marked.size());

    const size_t removed = leaving.size();
    const auto at = [this](size_t position) { return m_children.begin() + static_cast<std::ptrdiff_t>(position); };
    if (low < m_children.size() - 1 - high) {
        // The survivors move to the span's back, the gap to its front; the list before the span
        // closes it.
        size_t write = high + 1;
        for (size_t i = high + 1; i-- > low;)
            if (!marked[i - low] && --write != i)
                m_children[write] = std::move(m_children[i]);
        m_children.erase(at(low), at(low + removed));
        m_childSlotBase += static_cast<int64_t>(removed);
        renumberChildren(0, high + 1 - removed);
    } else {
        size_t write = low;
        for (size_t i = low; i <= high; ++i)
            if (!marked[i - low] && write++ != i)
                m_children[write - 1] = std::move(m_children[i]);
        m_children.erase(at(write), at(high + 1));
        renumberChildren(low, m_children.size());
    }
}

bool UIWidget::isAncestorOrSelf(const UIWidget* widget) const
{
    for (const UIWidget* w = this; w; w = w->m_parent.get())
        if (w == widget)
            return true;
    return false;
}

bool UIWidget::refuseChild(const UIWidgetPtr& child, std::string_view verb)
{
    // A destroyed widget keeps no children: taking one would tie it to a new layout for good.
    if (isDestroyed())
        return true;
    if (!child) {
        g_logger.traceWarning("attempt to {} a null child into a UIWidget", verb);
        return true;
    }
    if (child->isDestroyed()) {
        g_logger.traceWarning("attempt to {} a destroyed child into a UIWidget", verb);
        return true;
    }
    if (hasChild(child)) {
        g_logger.traceWarning("attempt to {} a child again into a UIWidget", verb);
        return true;
    }
    // Taking itself or an ancestor would make the tree a cycle that every walk follows forever.
    if (isAncestorOrSelf(child.get())) {
        g_logger.traceWarning("attempt to add an ancestor as a child into a UIWidget");
        return true;
    }
    return false;
}

void UIWidget::updateHoverUnderPointer() const
{
    if (m_rect.contains(g_ui.getPointerPosition())) {
        g_ui.updateHoveredWidget(false);
        g_ui.updateHoveredText(false);
    }
}

// A child with an explicit id is a script field of its parent, named by the id.
void UIWidget::setParentField(const UIWidgetPtr& child)
{
    if (g_lua.isInitialized() && child->hasProp(PropCustomId) && !hasField(child->getId()))
        setField(child->getId(), child);
}

void UIWidget::clearParentField(const UIWidgetPtr& child)
{
    if (g_lua.isInitialized() && child->hasProp(PropCustomId) && hasField(child->getId()))
        clearField(child->getId());
}

bool UIWidget::qualifiesForFocus(const UIWidgetPtr& child)
{
    return child->hasProp(PropEnabled) && child->hasProp(PropFocusable) && !child->hasState(Fw::HiddenState);
}

// Focuses the first child that qualifies of `count` taken from `start` on, one step at a time
// forwards or backwards around the list. Only the focus change itself runs handlers, so the
// walk looks at the list in place and stops at the first that qualifies.
void UIWidget::focusFirstQualifying(size_t start, size_t count, bool backwards, Fw::FocusReason reason)
{
    const size_t n = m_children.size();
    for (size_t step = 0; step < count; ++step) {
        const size_t i = backwards ? (start + n - step % n) % n : (start + step) % n;
        const UIWidgetPtr& candidate = m_children[i];
        if (!qualifiesForFocus(candidate))
            continue;
        ui::countSiblingVisits(step + 1);
        if (candidate != m_focusedChild)
            focusChild(candidate, reason);
        return;
    }
    ui::countSiblingVisits(count);
}

// --- adding and removing ------------------------------------------------------------------------

// The common part of addChild and insertChild, for a child that passed refuseChild.
void UIWidget::placeChild(const UIWidgetPtr& child, size_t position, bool appended)
{
    // The old parent lets go first; its handlers may change this list or refuse the child now.
    if (const UIWidgetPtr oldParent = child->m_parent;
        oldParent && oldParent.get() != this && oldParent->hasChild(child)) {
        oldParent->removeChild(child);
        if (child->m_parent || refuseChild(child, "add"))
            return;
        position = std::min(position, m_children.size());
    }
    insertChildAt(position, child);
    ++ui::g_childIdChanges;
    m_childrenById.insert_or_assign(child->getId(), child);
    child->m_parent = selfPtr();

    ensureLayout()->addWidget(child);

    if (m_htmlNode && child->m_htmlNode) {
        htmlInsertChildNode(child, appended ? SIZE_MAX : position);
        refreshFitContentAncestors(!appended);
    }
    if (!child->isDestroyed())
        child->updateStates();
}

void UIWidget::addChild(UIWidgetPtr child)
{
    assert(LuaInterface::isScriptThread());
    if (refuseChild(child, "add"))
        return;

    const UIWidgetPtr oldLastChild = m_children.empty() ? nullptr : m_children.back();
    placeChild(child, m_children.size(), true);
    setParentField(child);
    if (oldLastChild) {
        oldLastChild->updateState(Fw::MiddleState);
        oldLastChild->updateState(Fw::LastState);
    }
    child->updateHoverUnderPointer();
}

void UIWidget::insertChild(int32_t index, UIWidgetPtr child)
{
    assert(LuaInterface::isScriptThread());
    if (refuseChild(child, "insert"))
        return;

    // A widget of another parent is inserted even when it holds the target position there.
    placeChild(child, insertPosition(index, m_children.size()), false);
    updateChildrenIndexStates();
    child->updateHoverUnderPointer();
}

void UIWidget::removeChild(UIWidgetPtr child)
{
    assert(LuaInterface::isScriptThread());
    if (!hasChild(child)) {
        g_logger.traceError("attempt to remove an unknown child from a UIWidget");
        return;
    }
    bool refocus = false;
    if (child == m_focusedChild) {
        focusChild(nullptr, Fw::ActiveFocusReason);
        refocus = true;
    }
    if (!m_lockedChildren.empty() && isChildLocked(child))
        unlockChild(child);

    // Handlers ran above: the child may have gone already.
    const int64_t position = positionOf(child.get());
    if (position < 0)
        return;
    eraseChildAt(static_cast<size_t>(position));
    forgetRemovedChildren(std::span<const UIWidgetPtr>(&child, 1));
    releaseFormerChildren();

    if (m_autoFocusPolicy != Fw::AutoFocusNone && refocus && !m_focusedChild)
        focusPreviousChild(Fw::ActiveFocusReason, true);
    child->updateHoverUnderPointer();
}

// What a removal does beside the list itself, for children erased from it.
void UIWidget::forgetRemovedChildren(std::span<const UIWidgetPtr> removed)
{
    bool htmlChildren = false;
    std::vector<HtmlNode*> nodes;
    for (const UIWidgetPtr& child : removed) {
        ++ui::g_childIdChanges;
        m_childrenById.erase(child->getId());
        child->setParent(nullptr);
        if (m_layout)
            m_layout->removeWidget(child);
        if (m_htmlNode && child->m_htmlNode) {
            htmlChildren = true;
            if (child->m_htmlNode->parentNode() == m_htmlNode.get())
                nodes.push_back(child->m_htmlNode.get());
        }
    }
    if (!nodes.empty())
        HtmlNode::removeAll(nodes);
    if (htmlChildren)
        refreshFitContentAncestors(true);

    for (const UIWidgetPtr& child : removed) {
        clearParentField(child);
        if (!child->isDestroyed())
            child->updateStates();
    }
    updateChildrenIndexStates();
}

// Handlers that ran while a child left may have focused or locked it again: the focus and the
// locks let go of whatever is no longer a child, and the children's enabled states follow the
// lock left on top. A handler run by that can focus or lock children only.
void UIWidget::releaseFormerChildren()
{
    if (isDestroyed()) {
        m_focusedChild = nullptr;
        m_lockedChildren.clear();
        return;
    }
    if (m_focusedChild && !hasChild(m_focusedChild))
        focusChild(nullptr, Fw::ActiveFocusReason);
    if (m_lockedChildren.empty())
        return;
    const UIWidgetPtr top = m_lockedChildren.front();
    if (std::erase_if(m_lockedChildren, [this](const UIWidgetPtr& locked) { return !hasChild(locked); }) == 0)
        return;
    if (m_lockedChildren.empty() || m_lockedChildren.front() != top)
        enableByTopLock();
}

void UIWidget::removeChildByIndex(int32_t index)
{
    const int64_t position = childPosition(index, m_children.size());
    if (position >= 0)
        removeChild(m_children[static_cast<size_t>(position)]);
}

void UIWidget::setParent(UIWidgetPtr parent)
{
    assert(LuaInterface::isScriptThread());
    if (parent == m_parent)
        return;

    const UIWidgetPtr self = selfPtr();
    // Refuse before leaving the old parent, so that a refused move changes nothing.
    if (parent && !parent->hasChild(self) && parent->refuseChild(self, "add"))
        return;

    if (const UIWidgetPtr oldParent = m_parent; oldParent && oldParent->hasChild(self))
        oldParent->removeChild(self);

    m_parent = nullptr;
    if (parent) {
        m_parent = parent;
        if (!parent->hasChild(self))
            parent->addChild(self);
    }
}

void UIWidget::setId(std::string_view id)
{
    assert(LuaInterface::isScriptThread());
    if (id == m_id)
        return;
    setProp(PropCustomId, true);

    const std::string newId(id);
    if (const UIWidgetPtr parent = m_parent) {
        if (g_lua.isInitialized()) {
            parent->clearField(m_id);
            parent->setField(newId, selfPtr());
        }
        ++ui::g_childIdChanges;
        parent->m_childrenById.erase(m_id);
        parent->m_childrenById.insert_or_assign(newId, selfPtr());
    }
    m_id = newId;
    invokeLuaField("onIdChange", m_id);
}

// --- focus ----------------------------------------------------------------------------------------

void UIWidget::focusChild(UIWidgetPtr child, Fw::FocusReason reason)
{
    assert(LuaInterface::isScriptThread());
    if (isDestroyed() || child == m_focusedChild)
        return;
    if (child && !hasChild(child)) {
        g_logger.error("attempt to focus an unknown child in a UIWidget");
        return;
    }

    const UIWidgetPtr oldFocused = m_focusedChild;
    m_focusedChild = child;

    if (child) {
        child->m_lastFocusReason = reason;
        child->updateState(Fw::FocusState);
        child->updateState(Fw::ActiveState);
        child->onFocusChange(true, reason);
    }
    if (oldFocused) {
        oldFocused->m_lastFocusReason = reason;
        oldFocused->updateState(Fw::FocusState);
        oldFocused->updateState(Fw::ActiveState);
        oldFocused->onFocusChange(false, reason);
    }
    onChildFocusChange(child, oldFocused, reason);
}

// Tries the children after the focused one, then (rotating) from the first up to it; all of them
// from the first when none is focused.
void UIWidget::focusNextChild(Fw::FocusReason reason, bool rotate)
{
    if (isDestroyed() || m_children.empty())
        return;
    const size_t n = m_children.size();
    const int64_t focused = positionOf(m_focusedChild.get());
    if (!m_focusedChild || (rotate && focused < 0))
        focusFirstQualifying(0, n, false, reason);
    else if (focused >= 0)
        focusFirstQualifying(static_cast<size_t>(focused) + 1, rotate ? n - 1 : n - 1 - static_cast<size_t>(focused),
                             false, reason);
}

// Nearest first: the children before the focused one, then (rotating) from the last back to the
// one after it; all of them from the last when none is focused.
void UIWidget::focusPreviousChild(Fw::FocusReason reason, bool rotate)
{
    if (isDestroyed() || m_children.empty())
        return;
    const size_t n = m_children.size();
    const int64_t focused = positionOf(m_focusedChild.get());
    if (!m_focusedChild || (rotate && focused < 0))
        focusFirstQualifying(n - 1, n, true, reason);
    else if (focused >= 0)
        focusFirstQualifying(static_cast<size_t>(focused + static_cast<int64_t>(n) - 1) % n,
                             rotate ? n - 1 : static_cast<size_t>(focused), true, reason);
}

// --- order ----------------------------------------------------------------------------------------

void UIWidget::lowerChild(UIWidgetPtr child)
{
    assert(LuaInterface::isScriptThread());
    if (isDestroyed() || !child || (!m_children.empty() && m_children.front() == child))
        return;
    const int64_t position = positionOf(child.get());
    if (position < 0) {
        g_logger.traceError("cannot find child");
        return;
    }
    eraseChildAt(static_cast<size_t>(position));
    insertChildAt(0, child);
    if (m_htmlNode && child->m_htmlNode) {
        htmlMoveChildNode(child, 0);
        refreshFitContentAncestors(true);
    }
    updateChildrenIndexStates();
}

void UIWidget::raiseChild(UIWidgetPtr child)
{
    assert(LuaInterface::isScriptThread());
    if (isDestroyed() || !child)
        return;
    const int64_t position = positionOf(child.get());
    if (position < 0) {
        g_logger.traceError("cannot find child");
        return;
    }
    eraseChildAt(static_cast<size_t>(position));
    insertChildAt(m_children.size(), child);
    if (m_htmlNode && child->m_htmlNode) {
        htmlMoveChildNode(child, SIZE_MAX);
        refreshFitContentAncestors(true);
    }
    updateChildrenIndexStates();
}

void UIWidget::moveChildToIndex(UIWidgetPtr child, int32_t index)
{
    assert(LuaInterface::isScriptThread());
    if (isDestroyed() || !child || child->getChildIndex() == index)
        return;
    if (index < 1 || index > getChildCount()) {
        g_logger.traceError("moving {} to index {} on {}", child->getId(), index, m_id);
        return;
    }
    const int64_t found = positionOf(child.get());
    if (found < 0) {
        g_logger.traceError("cannot find child");
        return;
    }
    const size_t from = static_cast<size_t>(found);
    const size_t to = static_cast<size_t>(index - 1);
    ++ui::g_childListChanges;
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(from));
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(to), child);
    if (m_htmlNode && child->m_htmlNode) {
        htmlMoveChildNode(child, to);
        refreshFitContentAncestors(true);
    }
    renumberChildren(std::min(from, to), std::max(from, to) + 1);
    updateChildrenIndexStates();
    updateLayout();
}

void UIWidget::reorderChildren(const std::vector<UIWidgetPtr>& children)
{
    assert(LuaInterface::isScriptThread());
    // Anything but a permutation of the current children would leave widgets with two parents
    // or none: refuse it whole.
    bool permutation = children.size() == m_children.size();
    absl::flat_hash_set<const UIWidget*> seen;
    for (size_t i = 0; permutation && i < children.size(); ++i) {
        const UIWidgetPtr& child = children[i];
        permutation = child && child->m_parent.get() == this && hasChild(child) && seen.insert(child.get()).second;
    }
    if (!permutation) {
        g_logger.error("Invalid parameter for reorderChildren");
        return;
    }

    ++ui::g_childListChanges;
    m_children.assign(children.begin(), children.end());
    if (m_htmlNode)
        htmlRebuildChildNodes();
    renumberChildren(0, m_children.size());
    if (m_htmlNode)
        refreshFitContentAncestors(false);
    updateChildrenIndexStates();
    updateLayout();
}

// --- locks ----------------------------------------------------------------------------------------

void UIWidget::lockChild(UIWidgetPtr child)
{
    assert(LuaInterface::isScriptThread());
    if (isDestroyed() || !child)
        return;
    if (!hasChild(child)) {
        g_logger.traceError("cannot find child");
        return;
    }
    // Locking again moves the child to the top of the stack.
    if (isChildLocked(child))
        unlockChild(child);

    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& widget : children)
        widget->setEnabled(widget == child);
    m_lockedChildren.push_front(child);
    if (child->isFocusable())
        focusChild(child, Fw::ActiveFocusReason);
}

void UIWidget::unlockChild(UIWidgetPtr child)
{
    assert(LuaInterface::isScriptThread());
    if (isDestroyed() || !child)
        return;
    if (!hasChild(child)) {
        g_logger.traceError("cannot find child");
        return;
    }
    const auto it = findChild(m_lockedChildren, child);
    if (it == m_lockedChildren.end())
        return;
    m_lockedChildren.erase(it);
    enableByTopLock();
}

// Only the child locked on top stays enabled (all are without a lock), and it takes the focus.
void UIWidget::enableByTopLock()
{
    const UIWidgetPtr top = m_lockedChildren.empty() ? nullptr : m_lockedChildren.front();
    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& widget : children)
        widget->setEnabled(!top || widget == top);
    if (top && top->isFocusable() && hasChild(top))
        focusChild(top, Fw::ActiveFocusReason);
}

bool UIWidget::isChildLocked(const UIWidgetPtr& child) const
{
    return findChild(m_lockedChildren, child) != m_lockedChildren.end();
}

bool UIWidget::hasChild(const UIWidgetPtr& child) const { return positionOf(child.get()) >= 0; }

int32_t UIWidget::getChildIndex() const
{
    const int64_t position = m_parent ? m_parent->positionOf(this) : -1;
    return position >= 0 ? static_cast<int32_t>(position + 1) : -1;
}

int32_t UIWidget::getChildIndex(const UIWidgetPtr& child) const
{
    if (!child)
        return getChildIndex();
    return child->m_parent.get() == this ? child->getChildIndex() : -1;
}

UIWidgetPtr UIWidget::getChildById(std::string_view id) const
{
    const auto it = m_childrenById.find(absl::string_view(id.data(), id.size()));
    return it != m_childrenById.end() ? it->second : nullptr;
}

// --- all children ---------------------------------------------------------------------------------

void UIWidget::destroyChildren()
{
    assert(LuaInterface::isScriptThread());
    const UILayoutPtr layout = m_layout;
    if (layout)
        layout->disableUpdates();
    m_focusedChild = nullptr;
    m_lockedChildren.clear();
    ++ui::g_childIdChanges;
    m_childrenById.clear();

    while (!m_children.empty()) {
        const UIWidgetPtr child = m_children.front();
        eraseChildAt(0);
        // An earlier child's handlers may have focused or locked this one meanwhile.
        if (child == m_focusedChild)
            m_focusedChild = nullptr;
        if (!m_lockedChildren.empty())
            std::erase(m_lockedChildren, child);
        child->setParent(nullptr);
        if (layout)
            layout->removeWidget(child);
        child->destroy();
        clearParentField(child);
    }

    if (layout)
        layout->enableUpdates();
}

void UIWidget::removeChildren()
{
    assert(LuaInterface::isScriptThread());
    const UILayoutPtr layout = m_layout;
    if (layout)
        layout->disableUpdates();
    m_focusedChild = nullptr;
    m_lockedChildren.clear();
    while (!m_children.empty())
        removeChild(m_children.front());
    if (layout)
        layout->enableUpdates();
}

void UIWidget::hideChildren()
{
    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& child : children)
        child->setVisible(false);
}

void UIWidget::showChildren()
{
    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& child : children)
        child->setVisible(true);
}
