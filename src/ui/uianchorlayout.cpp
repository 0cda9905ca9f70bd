#include "ui/uianchorlayout.h"

#include "ui/uiwidget.h"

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

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId,
                               Fw::AnchorEdge hookedEdge)
{
    if (!anchoredWidget)
        return;
    UIAnchorGroupPtr group = getAnchorGroup(anchoredWidget);
    if (!group) {
        group = std::make_shared<UIAnchorGroup>();
        const uint64_t order = m_nextOrder++;
        m_groups.emplace(order, Entry{anchoredWidget, group});
        m_groupOrder.emplace(anchoredWidget.get(), order);
    }
    if (group->addAnchor(anchoredEdge, hookedWidgetId, hookedEdge))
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

UIAnchorGroupPtr UIAnchorLayout::getAnchorGroup(const UIWidgetPtr& anchoredWidget) const
{
    const auto it = m_groupOrder.find(anchoredWidget.get());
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

bool UIAnchorLayout::internalUpdate()
{
    // Children keep the rectangles they were given until anchored placement is added; the
    // pass only marks every group as visited.
    for (auto& [order, entry] : m_groups)
        entry.group->setUpdated(true);
    return false;
}
