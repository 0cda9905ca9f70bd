#pragma once

#include "game/position.h"
#include "ui/uianchorlayout.h"

// An anchor that hooks a child's edge to the screen rectangle of a map tile, as the layout's
// widget (a minimap) shows it, instead of to another widget.
class UIPositionAnchor : public UIAnchor
{
public:
    UIPositionAnchor(Fw::AnchorEdge anchoredEdge, const Position& hookedPosition, Fw::AnchorEdge hookedEdge)
        : UIAnchor(anchoredEdge, std::string(), hookedEdge), m_hookedPosition(hookedPosition)
    { }

    // The layout's widget, whatever the id.
    UIWidget* resolveHookedWidget(const UIWidget& widget, UIWidget* parentWidget) const override;
    // The edge of the tile's rectangle on the hooked minimap; 0 while the tile is not shown
    // (another floor, an empty map area) or the hooked widget is no minimap.
    int32_t computeAnchorPoint(const UIWidget& hookedWidget, const UIWidget& parentWidget) const override;

    const Position& getHookedPosition() const { return m_hookedPosition; }

private:
    Position m_hookedPosition;
};

// The anchor layout of a minimap: its children may also be anchored to map positions.
class UIMapAnchorLayout : public UIAnchorLayout
{
public:
    using UIAnchorLayout::UIAnchorLayout;

    // Replaces the child's anchor on the same edge, or adds one; then updates. Nothing for a
    // null child.
    void addPositionAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                           const Position& hookedPosition, Fw::AnchorEdge hookedEdge);
};

using UIMapAnchorLayoutPtr = std::shared_ptr<UIMapAnchorLayout>;
