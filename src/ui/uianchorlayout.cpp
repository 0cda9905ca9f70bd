#include "ui/uianchorlayout.h"

#include "core/logger.h"
#include "ui/uiwidget.h"

// --- anchors ----------------------------------------------------------------------------------------

UIWidgetPtr UIAnchor::resolveHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget) const
{
    if (!parentWidget)
        return nullptr;
    if (m_hookedWidgetId == "parent")
        return parentWidget;
    if (m_hookedWidgetId == "next" || m_hookedWidgetId == "prev") {
        const int32_t index = widget->getChildIndex() + (m_hookedWidgetId == "next" ? 1 : -1);
        const UIWidgetList& siblings = parentWidget->getChildren();
        if (index < 1 || index > static_cast<int32_t>(siblings.size()))
            return nullptr;
        return siblings[static_cast<size_t>(index - 1)];
    }
    return parentWidget->getChildById(m_hookedWidgetId);
}

int32_t UIAnchor::computeAnchorPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget) const
{
    const bool onParent = hookedWidget == parentWidget;
    const Rect rect = onParent ? parentWidget->getPaddingRect() : hookedWidget->getRect();
    const Point offset = onParent ? parentWidget->getVirtualOffset() : Point();
    switch (m_hookedEdge) {
    case Fw::AnchorTop:
        return rect.top() - offset.y;
    case Fw::AnchorBottom:
        return rect.bottom() - offset.y;
    case Fw::AnchorVerticalCenter:
        return rect.verticalCenter() - offset.y;
    case Fw::AnchorLeft:
        return rect.left() - offset.x;
    case Fw::AnchorRight:
        return rect.right() - offset.x;
    case Fw::AnchorHorizontalCenter:
        return rect.horizontalCenter() - offset.x;
    default:
        return 0;
    }
}

bool UIAnchorGroup::addAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    for (const UIAnchorPtr& anchor : m_anchors) {
        if (anchor->getAnchoredEdge() != anchoredEdge)
            continue;
        if (anchor->getHookedWidgetId() == hookedWidgetId && anchor->getHookedEdge() == hookedEdge)
            return false;
        anchor->setHook(std::string(hookedWidgetId), hookedEdge);
        return true;
    }
    if (hookedWidgetId == "none")
        return false;
    m_anchors.push_back(std::make_shared<UIAnchor>(anchoredEdge, std::string(hookedWidgetId), hookedEdge));
    return true;
}

// --- groups -------------------------------------------------------------------------------------

UIAnchorGroupPtr UIAnchorLayout::ensureAnchorGroup(const UIWidgetPtr& anchoredWidget)
{
    if (UIAnchorGroupPtr group = getAnchorGroup(anchoredWidget))
        return group;
    auto group = std::make_shared<UIAnchorGroup>();
    const uint64_t order = m_nextOrder++;
    m_groups.emplace(order, Entry{anchoredWidget, group});
    m_groupOrder.emplace(anchoredWidget.get(), order);
    return group;
}

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId,
                               Fw::AnchorEdge hookedEdge)
{
    if (!anchoredWidget)
        return;
    if (ensureAnchorGroup(anchoredWidget)->addAnchor(anchoredEdge, hookedWidgetId, hookedEdge))
        update();
}

bool UIAnchorLayout::removeAnchors(const UIWidgetPtr& anchoredWidget)
{
    const auto it = m_groupOrder.find(anchoredWidget.get());
    if (it == m_groupOrder.end())
        return false;
    m_groups.erase(it->second);
    m_groupOrder.erase(it);
    update();
    return true;
}

void UIAnchorLayout::centerIn(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId)
{
    addAnchor(anchoredWidget, Fw::AnchorHorizontalCenter, hookedWidgetId, Fw::AnchorHorizontalCenter);
    addAnchor(anchoredWidget, Fw::AnchorVerticalCenter, hookedWidgetId, Fw::AnchorVerticalCenter);
}

void UIAnchorLayout::fill(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId)
{
    addAnchor(anchoredWidget, Fw::AnchorLeft, hookedWidgetId, Fw::AnchorLeft);
    addAnchor(anchoredWidget, Fw::AnchorRight, hookedWidgetId, Fw::AnchorRight);
    addAnchor(anchoredWidget, Fw::AnchorTop, hookedWidgetId, Fw::AnchorTop);
    addAnchor(anchoredWidget, Fw::AnchorBottom, hookedWidgetId, Fw::AnchorBottom);
}

UIAnchorGroupPtr UIAnchorLayout::getAnchorGroup(const UIWidget* anchoredWidget) const
{
    const auto it = m_groupOrder.find(anchoredWidget);
    if (it == m_groupOrder.end())
        return nullptr;
    return m_groups.at(it->second).group;
}

std::vector<UIWidgetPtr> UIAnchorLayout::getAnchoredWidgets() const
{
    std::vector<UIWidgetPtr> widgets;
    widgets.reserve(m_groups.size());
    for (const auto& [order, entry] : m_groups)
        widgets.push_back(entry.widget);
    return widgets;
}

void UIAnchorLayout::addWidget(const UIWidgetPtr&)
{
    update();
}

void UIAnchorLayout::removeWidget(const UIWidgetPtr& widget)
{
    removeAnchors(widget);
}

// --- placement ------------------------------------------------------------------------------------

bool UIAnchorLayout::internalUpdate()
{
    if (!m_parentWidget)
        return false;
    for (auto& [order, entry] : m_groups)
        entry.group->setUpdated(false);

    // Placing a child runs its layout and scripts, which may anchor or release children:
    // each next group is looked up again by its order.
    bool changed = false;
    for (auto it = m_groups.begin(); it != m_groups.end();) {
        const uint64_t order = it->first;
        const Entry entry = it->second;
        if (!entry.group->isUpdated())
            changed |= updateAnchoredWidget(entry.widget, entry.group);
        it = m_groups.upper_bound(order);
    }
    return changed;
}

bool UIAnchorLayout::updateAnchoredWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& group)
{
    const UIWidgetPtr parent = m_parentWidget;
    if (!parent)
        return false;

    // The chain is walked with an explicit stack, so that a long chain of hooks cannot exhaust
    // the thread's stack.
    bool changed = false;
    m_placements.clear();
    group->m_placing = true;
    m_placements.push_back({widget, group, 0, widget->getRect()});
    while (!m_placements.empty()) {
        bool waiting = false;
        for (;;) {
            Placement& placement = m_placements.back();
            // Scripts run by earlier placements may have changed the anchors: read them afresh.
            const std::vector<UIAnchorPtr>& anchors = placement.group->getAnchors();
            if (placement.nextAnchor >= anchors.size())
                break;
            const UIAnchorPtr anchor = anchors[placement.nextAnchor];
            if (anchor->getHookedEdge() == Fw::AnchorNone) {
                ++placement.nextAnchor;
                continue;
            }
            const UIWidgetPtr hooked = anchor->resolveHookedWidget(placement.widget, parent);
            if (!hooked) {
                ++placement.nextAnchor;
                continue;
            }
            if (hooked != parent) {
                const UIAnchorGroupPtr hookedGroup = getAnchorGroup(hooked);
                if (hookedGroup && !hookedGroup->isUpdated()) {
                    if (!hookedGroup->m_placing) {
                        // The hooked sibling goes first; this anchor is taken up again after it.
                        hookedGroup->m_placing = true;
                        m_placements.push_back({hooked, hookedGroup, 0, hooked->getRect()});
                        waiting = true;
                        break;
                    }
                    // Back at a child that waits for this chain: the anchor that closes the
                    // cycle is cut. Its edge keeps the child's current place, so the next pass
                    // gives the same rectangles instead of moving the chain again.
                    g_logger.error("child '{}' of parent widget '{}' is recursively anchored to itself, please fix this",
                                   hooked->getId(), parent->getId());
                    ++placement.nextAnchor;
                    continue;
                }
            }
            applyAnchor(placement, *anchor, hooked, parent);
            ++placement.nextAnchor;
        }
        if (waiting)
            continue;

        const Placement placed = std::move(m_placements.back());
        m_placements.pop_back();
        placed.group->m_placing = false;
        placed.group->setUpdated(true);
        changed |= placed.widget->setRect(placed.rect);
    }
    return changed;
}

void UIAnchorLayout::applyAnchor(Placement& placement, const UIAnchor& anchor, const UIWidgetPtr& hookedWidget,
                                 const UIWidgetPtr& parentWidget)
{
    const int32_t point = anchor.computeAnchorPoint(hookedWidget, parentWidget);
    const UIWidget& widget = *placement.widget;
    Rect& r = placement.rect;
    // The first anchor on an axis moves the rectangle, a second one on the same axis stretches it.
    switch (anchor.getAnchoredEdge()) {
    case Fw::AnchorTop: {
        const int32_t top = point + widget.getMarginTop();
        if (!placement.verticalMoved)
            r.y2 += top - r.y1;
        r.y1 = top;
        placement.verticalMoved = true;
        break;
    }
    case Fw::AnchorBottom: {
        const int32_t bottom = point - widget.getMarginBottom();
        if (!placement.verticalMoved)
            r.y1 += bottom - r.y2;
        r.y2 = bottom;
        placement.verticalMoved = true;
        break;
    }
    case Fw::AnchorLeft: {
        const int32_t left = point + widget.getMarginLeft();
        if (!placement.horizontalMoved)
            r.x2 += left - r.x1;
        r.x1 = left;
        placement.horizontalMoved = true;
        break;
    }
    case Fw::AnchorRight: {
        const int32_t right = point - widget.getMarginRight();
        if (!placement.horizontalMoved)
            r.x1 += right - r.x2;
        r.x2 = right;
        placement.horizontalMoved = true;
        break;
    }
    case Fw::AnchorVerticalCenter: {
        const int32_t span = r.y2 - r.y1;
        r.y1 = point + widget.getMarginTop() - widget.getMarginBottom() - span / 2;
        r.y2 = r.y1 + span;
        placement.verticalMoved = true;
        break;
    }
    case Fw::AnchorHorizontalCenter: {
        const int32_t span = r.x2 - r.x1;
        r.x1 = point + widget.getMarginLeft() - widget.getMarginRight() - span / 2;
        r.x2 = r.x1 + span;
        placement.horizontalMoved = true;
        break;
    }
    default:
        break;
    }
}
