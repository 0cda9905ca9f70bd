// Queries over the children and descendants, and the small operations whose effect comes on a
// later dispatcher pass.
#include "core/eventdispatcher.h"
#include "graphics/shadermanager.h"
#include "ui/uilayout.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

// A mask of -1 matches no widget; any other mask matches when the widget has at least one of its
// bits, e.g. mask 0b0110 against states 0b0100 gives true.
bool matchesState(const UIWidgetPtr& widget, int32_t mask) { return mask != -1 && (widget->getStates() & mask) != 0; }

} // namespace

// --- single results -------------------------------------------------------------------------------

UIWidgetPtr UIWidget::getChildByPos(const Point& point) const
{
    // A point outside this widget's padding area finds no child at all. Children are tried from
    // the end of the list, so among overlapping visible children the last one wins.
    if (!containsPaddingPoint(point))
        return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if ((*it)->hasProp(PropVisible) && (*it)->containsPoint(point))
            return *it;
    return nullptr;
}

UIWidgetPtr UIWidget::getChildByIndex(int32_t index) const
{
    const int64_t count = getChildCount();
    // Indices are 1-based, and negative ones count from the end. With 5 children, index 1 gives
    // position 0, index -1 gives 4, and both index 0 and index -6 (position -1) give null.
    const int64_t position = index > 0 ? int64_t{index} - 1 : count + index;
    if (index == 0 || position < 0 || position >= count)
        return nullptr;
    return m_children[static_cast<size_t>(position)];
}

UIWidgetPtr UIWidget::getNextWidget() const
{
    const int32_t index = getChildIndex();
    // The last child, whose 1-based index equals the count, has no next sibling.
    if (!m_parent || m_parent->getChildCount() <= index)
        return nullptr;
    return m_parent->getChildByIndex(index + 1);
}

UIWidgetPtr UIWidget::getPrevWidget() const
{
    const int32_t index = getChildIndex();
    // The first child (index 1) has no previous sibling, and neither does an index of 0 or below.
    if (!m_parent || index <= 1)
        return nullptr;
    return m_parent->getChildByIndex(index - 1);
}

UIWidgetPtr UIWidget::getChildByState(int32_t mask) const
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if (matchesState(*it, mask))
            return *it;
    return nullptr;
}

UIWidgetPtr UIWidget::getChildByStyleName(std::string_view styleName) const
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if ((*it)->getStyleName() == styleName)
            return *it;
    return nullptr;
}

UIWidgetPtr UIWidget::getChildAfter(const UIWidgetPtr& relativeChild) const
{
    // The 1-based index of relativeChild is exactly the 0-based position of the child after it. A
    // null relativeChild gives -1 and so null, as does the last child.
    const int32_t index = relativeChild ? relativeChild->getChildIndex() : -1;
    if (index < 1 || index >= getChildCount())
        return nullptr;
    return m_children[static_cast<size_t>(index)];
}

UIWidgetPtr UIWidget::getChildBefore(const UIWidgetPtr& relativeChild) const
{
    const int32_t index = relativeChild ? relativeChild->getChildIndex() : -1;
    // The 1-based index k maps to position k-2, so index 3 returns m_children[1]. The first child
    // returns null.
    if (index <= 1 || index - 1 > getChildCount())
        return nullptr;
    return m_children[static_cast<size_t>(index - 2)];
}

UIWidgetPtr UIWidget::getRootParent()
{
    // A widget without a parent is its own root.
    UIWidgetPtr root = selfPtr();
    while (root->m_parent)
        root = root->m_parent;
    return root;
}

UIWidgetPtr UIWidget::getHoveredChild() const
{
    const UIWidgetPtr& hovered = g_ui.getHoveredWidget();
    // The hovered widget is matched only by its id, and only against direct children.
    return hovered ? getChildById(hovered->getId()) : nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildById(std::string_view id) const
{
    // Direct children are checked before any descent, then each child's subtree is searched
    // depth-first in list order.
    if (UIWidgetPtr child = getChildById(id))
        return child;
    for (const UIWidgetPtr& child : m_children)
        if (UIWidgetPtr found = child->recursiveGetChildById(id))
            return found;
    return nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildByPos(const Point& point, bool wantsPhantom) const
{
    // Only a clipping widget cuts off descendants at its padding area; under a non-clipping one,
    // descendants outside its bounds can still be hit.
    if (isClipping() && !containsPaddingPoint(point))
        return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (!child->hasProp(PropVisible))
            continue;
        // The deepest hit wins over the child itself.
        if (UIWidgetPtr found = child->recursiveGetChildByPos(point, wantsPhantom))
            return found;
        // A phantom child is skipped unless wantsPhantom is set, though its descendants can still
        // be returned.
        if (child->containsPoint(point) && (wantsPhantom || !child->isPhantom()))
            return child;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildByState(int32_t mask, bool wantsPhantom) const
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        // A child whose state does not match is not descended into.
        if (!matchesState(child, mask))
            continue;
        if (UIWidgetPtr found = child->recursiveGetChildByState(mask, wantsPhantom))
            return found;
        if (wantsPhantom || !child->isPhantom())
            return child;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::backwardsGetWidgetById(std::string_view id)
{
    // Each widget's direct children are searched, starting with this widget and moving up through
    // its ancestors, nearest first.
    for (UIWidgetPtr widget = selfPtr(); widget; widget = widget->m_parent)
        if (UIWidgetPtr found = widget->getChildById(id))
            return found;
    return nullptr;
}

// --- lists ----------------------------------------------------------------------------------------

UIWidgetList UIWidget::recursiveGetChildren() const
{
    UIWidgetList found;
    for (const UIWidgetPtr& child : m_children) {
        // Post-order: a child's descendants come before the child itself.
        const UIWidgetList descendants = child->recursiveGetChildren();
        found.insert(found.end(), descendants.begin(), descendants.end());
        found.push_back(child);
    }
    return found;
}

template<typename Match>
void UIWidget::collectChildrenByPos(const Point& point, const Match& match, UIWidgetList& found) const
{
    if (isClipping() && !containsPaddingPoint(point))
        return;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (!child->hasProp(PropVisible))
            continue;
        // The same post-order as recursiveGetChildren, but children are visited from the end and
        // the clipping check is repeated at every level.
        child->collectChildrenByPos(point, match, found);
        if (match(*child))
            found.push_back(child);
    }
}

UIWidgetList UIWidget::recursiveGetChildrenByPos(const Point& point) const
{
    UIWidgetList found;
    collectChildrenByPos(
        point, [&point](const UIWidget& child) { return child.containsPoint(point); }, found);
    return found;
}

UIWidgetList UIWidget::recursiveGetChildrenByMarginPos(const Point& point) const
{
    UIWidgetList found;
    collectChildrenByPos(
        point, [&point](const UIWidget& child) { return child.containsMarginPoint(point); }, found);
    return found;
}

UIWidgetList UIWidget::recursiveGetChildrenByState(int32_t mask) const
{
    UIWidgetList found;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (!matchesState(child, mask))
            continue;
        // Only matching children are descended into, and each one's matching descendants come
        // before it.
        const UIWidgetList descendants = child->recursiveGetChildrenByState(mask);
        found.insert(found.end(), descendants.begin(), descendants.end());
        found.push_back(child);
    }
    return found;
}

UIWidgetList UIWidget::recursiveGetChildrenByStyleName(std::string_view styleName) const
{
    UIWidgetList found;
    for (const UIWidgetPtr& child : m_children) {
        // Unlike the other lists, this one is pre-order in list order: a match comes before its
        // own descendants.
        if (child->getStyleName() == styleName)
            found.push_back(child);
        const UIWidgetList descendants = child->recursiveGetChildrenByStyleName(styleName);
        found.insert(found.end(), descendants.begin(), descendants.end());
    }
    return found;
}

// --- small deferred operations --------------------------------------------------------------------

void UIWidget::setShader(std::string_view name)
{
    // An empty name clears the shader at once. Any other name keeps the old shader until the
    // dispatcher runs the lookup.
    if (name.empty()) {
        m_shader = nullptr;
        return;
    }
    // Held weakly: a widget released before the lookup runs is left alone.
    g_dispatcher.addEvent([weak = std::weak_ptr<UIWidget>(selfPtr()), name = std::string(name)] {
        if (const UIWidgetPtr self = weak.lock())
            self->m_shader = g_shaders.getShader(name);
    });
}

void UIWidget::disableUpdateTemporarily()
{
    // Without a layout nothing happens. The flag keeps a second call from queueing another
    // re-enable while one is pending.
    if (!m_layout || hasProp(PropUpdatesDisabledTemporarily))
        return;
    setProp(PropUpdatesDisabledTemporarily, true);
    m_layout->disableUpdates();
    // The strong capture keeps the widget alive until the deferred event runs.
    g_dispatcher.deferEvent([self = selfPtr()] {
        if (const UILayoutPtr layout = self->m_layout) {
            layout->enableUpdates();
            self->updateLayout();
        }
        // The flag is cleared even if the widget no longer has a layout by then.
        self->setProp(PropUpdatesDisabledTemporarily, false);
    });
}
