/*
 * Resolves position anchors against the minimap that owns the layout. The hooked widget is always
 * the parent, and the anchor point is an edge or a centre of that tile's rectangle in the minimap.
 */
#include "gameui/uimapanchorlayout.h"

#include "gameui/uiminimap.h"

UIWidget* UIPositionAnchor::resolveHookedWidget(const UIWidget&, UIWidget* parentWidget) const { return parentWidget; }

int32_t UIPositionAnchor::computeAnchorPoint(const UIWidget& hookedWidget, const UIWidget&) const
{
    const auto* minimap = dynamic_cast<const UIMinimap*>(&hookedWidget);
    if (!minimap)
        return 0;
    const Rect rect = minimap->getTileRect(m_hookedPosition);
    if (!rect.isValid())
        return 0;
    switch (getHookedEdge()) {
    case Fw::AnchorTop: return rect.top();
    case Fw::AnchorBottom: return rect.bottom();
    case Fw::AnchorLeft: return rect.left();
    case Fw::AnchorRight: return rect.right();
    // The centres round toward the top or the left: with top 10 and bottom 21, the point is 10 +
    // 11 / 2 = 15.
    case Fw::AnchorVerticalCenter: return rect.top() + (rect.bottom() - rect.top()) / 2;
    case Fw::AnchorHorizontalCenter: return rect.left() + (rect.right() - rect.left()) / 2;
    default: return 0;
    }
}

void UIMapAnchorLayout::addPositionAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                                          const Position& hookedPosition, Fw::AnchorEdge hookedEdge)
{
    if (!anchoredWidget)
        return;
    // Goes through the base layout's addAnchor, which does the replacing and the update.
    addAnchor(anchoredWidget, std::make_shared<UIPositionAnchor>(anchoredEdge, hookedPosition, hookedEdge));
}
