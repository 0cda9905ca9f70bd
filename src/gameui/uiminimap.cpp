/*
 * Keeps a camera position and a zoom, and derives a scale of 2^zoom that viewScale clamps before
 * any use. Changes to either go through updateLayout and then a script event, so position anchors
 * follow. Conversions between points and positions share that clamped scale with g_minimap.draw.
 * The map-anchor layout is created lazily on the first foreground draw.
 */
#include "gameui/uiminimap.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/logger.h"
#include "core/wyml/wymlnode.h"
#include "game/gameconfig.h"
#include "game/scriptrecords.h"
#include "gameui/uimapanchorlayout.h"
#include "graphics/drawpoolmanager.h"
#include "map/minimap.h"
#include "script/luavaluecasts.h"

namespace {

// Cut toward zero, held inside the int range: a script may push the zoom limits to scales
// whose products no int holds.
int toInt(double value)
{
    // NaN would make the cast undefined, so it maps to 0.
    if (std::isnan(value))
        return 0;
    // The quarter range leaves headroom for the sums and differences later built from these
    // results.
    return static_cast<int>(std::clamp(value, static_cast<double>(INT_MIN / 4), static_cast<double>(INT_MAX / 4)));
}

// This is 2^14, making the allowed scale range 2^-14 to 2^14.
constexpr float MAX_VIEW_SCALE = 16384.f;

} // namespace

float UIMinimap::viewScale() const { return std::clamp(m_scale, 1.f / MAX_VIEW_SCALE, MAX_VIEW_SCALE); }

bool UIMinimap::setZoom(int8_t zoom)
{
    // An unchanged zoom succeeds even if it now lies outside the limits, and it raises no event.
    if (zoom == m_zoom)
        return true;
    if (zoom < m_minZoom || zoom > m_maxZoom)
        return false;
    const int8_t oldZoom = m_zoom;
    m_zoom = zoom;
    // ldexp(1, zoom) is 2^zoom: zoom 3 gives 8 and zoom -2 gives 0.25.
    m_scale = std::ldexp(1.f, zoom);
    updateLayout();
    // Handlers see the new zoom already stored and the layout already updated.
    invokeLuaField("onZoomChange", static_cast<int>(zoom), static_cast<int>(oldZoom));
    return true;
}

void UIMinimap::setCameraPosition(const Position& position)
{
    if (position == m_cameraPosition)
        return;
    const Position oldPosition = m_cameraPosition;
    m_cameraPosition = position;
    updateLayout();
    invokeLuaField("onCameraPositionChange", position, oldPosition);
}

// Floors are 8-bit: from the invalid floor 255 one floor down is floor 0.
bool UIMinimap::floorUp()
{
    Position position = m_cameraPosition;
    // At floor 0, z wraps to 255, which is above the highest floor, so the move is refused.
    position.z = static_cast<uint8_t>(position.z - 1);
    if (position.z > g_gameConfig.getMapMaxZ())
        return false;
    setCameraPosition(position);
    return true;
}

bool UIMinimap::floorDown()
{
    Position position = m_cameraPosition;
    // From the highest floor the result is one past it, and the move is refused.
    position.z = static_cast<uint8_t>(position.z + 1);
    if (position.z > g_gameConfig.getMapMaxZ())
        return false;
    setCameraPosition(position);
    return true;
}

Point UIMinimap::getTilePoint(const Position& position) const
{
    const Rect area = getMapArea();
    if (!area.isValid() || position.z != m_cameraPosition.z)
        return Point(-1, -1);
    return Minimap::getTilePoint(position, area, m_cameraPosition, viewScale());
}

Position UIMinimap::getTilePosition(const Point& point) const
{
    const Rect area = getMapArea();
    if (!area.isValid())
        return Position();
    const int w = area.width();
    const int h = area.height();
    const double scale = viewScale();
    // With a 100 × 100 area at scale 8, tw is 12 and th is ceil(12.5) = 13. offsetX is (96 − 100)
    // × −0.5 = 2 and offsetY is (104 − 100) × −0.5 = −2, which centres the grid. A point 50 px
    // right of the left edge gives (50 − 2) / 8 = 6, minus (12 − 1) / 2 = 5, so camera x + 1.
    const int tw = toInt(w / scale);
    const int th = toInt(std::ceil(h / scale));
    const int offsetX = toInt((toInt(tw * scale) - w) * -0.5);
    const int offsetY = toInt((toInt(th * scale) - h) * -0.5);
    const int x = toInt((point.x - offsetX - area.left()) / scale) - (tw - 1) / 2 + m_cameraPosition.x;
    const int y = toInt((point.y - offsetY - area.top()) / scale) - (th - 1) / 2 + m_cameraPosition.y;
    return Position(x, y, m_cameraPosition.z);
}

Rect UIMinimap::getTileRect(const Position& position) const
{
    const Rect area = getMapArea();
    if (!area.isValid() || position.z != m_cameraPosition.z)
        return Rect();
    const Point point = getTilePoint(position);
    // One less than the scaled sprite: with a sprite size of 32 and a scale of 0.25, s is 7 and
    // the square spans from the point − 3 to the point + 4.
    const int s = toInt(g_gameConfig.getSpriteSize() * static_cast<double>(viewScale())) - 1;
    const int left = point.x - s / 2;
    const int top = point.y - s / 2;
    return Rect::fromEdges(left, top, left + s, top + s);
}

void UIMinimap::anchorPosition(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                               const Position& hookedPosition, Fw::AnchorEdge hookedEdge)
{
    const UILayoutPtr& layout = getLayout();
    // Without a layout the anchor is dropped silently; only a layout of the wrong kind is logged.
    if (!layout)
        return;
    const auto mapLayout = std::dynamic_pointer_cast<UIMapAnchorLayout>(layout);
    if (!mapLayout) {
        g_logger.warning("minimap '{}' cannot anchor to a map position: its layout is not a map anchor layout",
                         getId());
        return;
    }
    mapLayout->addPositionAnchor(anchoredWidget, anchoredEdge, hookedPosition, hookedEdge);
}

void UIMinimap::fillPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition)
{
    for (const Fw::AnchorEdge edge : {Fw::AnchorLeft, Fw::AnchorRight, Fw::AnchorTop, Fw::AnchorBottom})
        anchorPosition(anchoredWidget, edge, hookedPosition, edge);
}

void UIMinimap::centerInPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition)
{
    for (const Fw::AnchorEdge edge : {Fw::AnchorHorizontalCenter, Fw::AnchorVerticalCenter})
        anchorPosition(anchoredWidget, edge, hookedPosition, edge);
}

void UIMinimap::drawSelf(DrawPoolType drawPane)
{
    UIWidget::drawSelf(drawPane);
    if (drawPane != DrawPoolType::FOREGROUND_UI || !g_drawPool.getCurrentPool())
        return;
    // Creating the layout here means anchors requested before the first foreground draw are lost.
    if (!getLayout())
        setLayout(std::make_shared<UIMapAnchorLayout>(selfPtr()));
    // The map is tinted with the widget's colour.
    g_minimap.draw(getMapArea(), m_cameraPosition, viewScale(), getColor());
}

void UIMinimap::parseExtraStyle(const WYMLNodePtr& styleNode)
{
    for (const WYMLNodePtr& node : styleNode->children()) {
        if (!node || node->isNull())
            continue;
        const std::string& tag = node->tag();
        // Tags are applied in document order, so a zoom listed before a wider max-zoom or min-zoom
        // is still checked against the old limits. The int is also narrowed to int8_t, so 200
        // becomes -56.
        if (tag == "zoom")
            setZoom(static_cast<int8_t>(node->value<int>()));
        else if (tag == "max-zoom")
            setMaxZoom(static_cast<int8_t>(node->value<int>()));
        else if (tag == "min-zoom")
            setMinZoom(static_cast<int8_t>(node->value<int>()));
    }
}
