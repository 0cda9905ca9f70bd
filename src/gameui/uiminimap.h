#pragma once

#include <cstdint>
#include <memory>

#include "game/position.h"
#include "ui/uiwidget.h"

// Shows g_minimap around a camera position at a power-of-two zoom, converts between map
// positions and widget points, and pins children to map positions through the map-anchor
// layout it makes for itself on its first draw. All conversions and the drawing use the map
// area: the widget's rectangle less its padding.
class UIMinimap : public UIWidget
{
public:
    bool zoomIn() { return setZoom(static_cast<int8_t>(m_zoom + 1)); }
    bool zoomOut() { return setZoom(static_cast<int8_t>(m_zoom - 1)); }
    // False outside the limits; raises "onZoomChange" (zoom, old zoom) on a change.
    bool setZoom(int8_t zoom);
    // The limits are stored without checks.
    void setMinZoom(int8_t zoom) { m_minZoom = zoom; }
    void setMaxZoom(int8_t zoom) { m_maxZoom = zoom; }
    // Raises "onCameraPositionChange" (position, old position) on a change.
    void setCameraPosition(const Position& position);
    // One floor up or down through setCameraPosition; false beyond floors 0 to the highest.
    bool floorUp();
    bool floorDown();

    // The screen point of the tile's centre; (-1, -1) off the camera's floor or without a map area.
    Point getTilePoint(const Position& position) const;
    // The map position under a screen point, on the camera's floor; invalid without a map area.
    Position getTilePosition(const Point& point) const;
    // The tile's square of sprite size × scale pixels; (0, 0, -1, -1) where getTilePoint fails.
    Rect getTileRect(const Position& position) const;

    const Position& getCameraPosition() const { return m_cameraPosition; }
    int8_t getMinZoom() const { return m_minZoom; }
    int8_t getMaxZoom() const { return m_maxZoom; }
    int8_t getZoom() const { return m_zoom; }
    float getScale() const { return m_scale; }

    // Position anchors go into the map-anchor layout; without one (before the first draw) they
    // are dropped, and with a layout of another kind they are refused with a warning.
    void anchorPosition(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const Position& hookedPosition,
                        Fw::AnchorEdge hookedEdge);
    // Left, right, top and bottom on those of the tile.
    void fillPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition);
    // Horizontal centre, then vertical centre, on those of the tile.
    void centerInPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition);

    void drawSelf(DrawPoolType drawPane) override;

protected:
    void parseExtraStyle(const WYMLNodePtr& styleNode) override;

private:
    Rect getMapArea() const { return getPaddingRect(); }
    // The scale the drawing and the conversions use: held within 2^-14 and 2^14, where a tile's
    // pixel offset across the whole map still fits an int. Scripts may set zoom limits far
    // beyond that; getScale still reports 2^zoom.
    float viewScale() const;

    Position m_cameraPosition;
    float m_scale = 1.f;
    int8_t m_zoom = 0;
    int8_t m_minZoom = -5;
    int8_t m_maxZoom = 5;
};

using UIMinimapPtr = std::shared_ptr<UIMinimap>;
