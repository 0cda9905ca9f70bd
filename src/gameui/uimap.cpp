/*
 * Wraps a MapView in a widget. The widget creates the view, registers it with the map for its
 * lifetime, and forwards the map, light, creature information and foreground map panes to it. Zoom
 * is the visible height. updateMapSize turns zoom and aspect ratio into an odd visible dimension,
 * and updateMapRect fits a centred map rectangle into the padding, in both interface and screen
 * pixels. drawSelf clears that rectangle in the interface so the map drawn in its own pane shows
 * through.
 */
#include "gameui/uimap.h"

#include <GL/glew.h>

#include <algorithm>

#include "core/wyml/wymlnode.h"
#include "game/client.h"
#include "graphics/drawpoolmanager.h"
#include "map/map.h"
#include "platform/platformwindow.h"
#include "script/luavaluecasts.h"

UIMap::UIMap() : m_mapView(std::make_shared<MapView>())
{
    setGameWidget(true);
    // Ratio and zoom start from the view's own visible dimension.
    m_aspectRatio = static_cast<float>(m_mapView->getVisibleDimension().width()) /
                    static_cast<float>(m_mapView->getVisibleDimension().height());
    m_zoom = static_cast<uint16_t>(m_mapView->getVisibleDimension().height());
    g_map.addMapView(m_mapView);
    // The widget may outlive its destruction (a script still holds it): its picture goes now.
    addDestroyCallback("uimap", [this] { g_client.releaseMapWidget(*this); });
}

UIMap::~UIMap() { g_map.removeMapView(m_mapView); }

// --- drawing ------------------------------------------------------------------------------------

void UIMap::draw(DrawPoolType type)
{
    switch (type) {
    case DrawPoolType::MAP: {
        const MapFrameInfo& frame = m_mapView->getFrameInfo();
        const MapViewPtr view = m_mapView;
        // The lambdas hold their own reference to the view, so it stays alive until the pool has
        // run them.
        g_drawPool.preDraw(
            type, [view] { view->draw(); }, [view] { view->registerEvents(); }, frame.destRect, frame.srcRect,
            Color::black);
        break;
    }
    case DrawPoolType::LIGHT: m_mapView->drawLights(); break;
    case DrawPoolType::CREATURE_INFORMATION: m_mapView->drawCreatureInformation(); break;
    // Texts use the rectangle in screen pixels.
    case DrawPoolType::FOREGROUND_MAP: m_mapView->drawTexts(m_screenMapRect); break;
    default: break;
    }
}

void UIMap::drawSelf(DrawPoolType drawPane)
{
    UIWidget::drawSelf(drawPane);
    if (drawPane != DrawPoolType::FOREGROUND_UI)
        return;
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;
    // A 1 px black outline just outside the map rectangle.
    const Rect outline =
        Rect::fromEdges(m_mapRect.left() - 1, m_mapRect.top() - 1, m_mapRect.right() + 1, m_mapRect.bottom() + 1);
    g_drawPool.addBoundingRect(outline, Color::black, 1);
    // The map shows through the user interface where this rectangle clears it.
    pool->addAction([] { glDisable(GL_BLEND); });
    // With blending off, the fully transparent fill replaces the pixels instead of mixing with
    // them; blending is turned back on right after.
    g_drawPool.addFilledRect(m_mapRect, Color(0, 0, 0, 0));
    pool->addAction([] { glEnable(GL_BLEND); });
}

// --- zoom and geometry --------------------------------------------------------------------------

bool UIMap::setZoom(int zoom)
{
    // Clamped to the limits; unlike zoomIn and zoomOut, this raises no onZoomChange.
    m_zoom = static_cast<uint16_t>(std::clamp<int>(zoom, m_maxZoomIn, m_maxZoomOut));
    updateMapSize();
    return false;
}

bool UIMap::zoomIn()
{
    // Steps by 2 where that stays within the limit, else by 1: with a limit of 3, zoom 4 goes to 3
    // and zoom 3 is refused.
    const int step = m_zoom - 2 >= m_maxZoomIn ? 2 : 1;
    if (m_zoom - step < m_maxZoomIn)
        return false;
    const uint16_t old = m_zoom;
    m_zoom = static_cast<uint16_t>(m_zoom - step);
    updateMapSize();
    invokeLuaField("onZoomChange", static_cast<int>(m_zoom), static_cast<int>(old));
    return true;
}

bool UIMap::zoomOut()
{
    // Mirror of zoomIn against the zoom-out limit.
    const int step = m_zoom + 2 <= m_maxZoomOut ? 2 : 1;
    if (m_zoom + step > m_maxZoomOut)
        return false;
    const uint16_t old = m_zoom;
    m_zoom = static_cast<uint16_t>(m_zoom + step);
    updateMapSize();
    invokeLuaField("onZoomChange", static_cast<int>(m_zoom), static_cast<int>(old));
    return true;
}

void UIMap::setVisibleDimension(const Size& dimension)
{
    m_mapView->setVisibleDimension(dimension);
    // A zero height keeps the previous ratio.
    if (dimension.height() != 0)
        m_aspectRatio = static_cast<float>(dimension.width()) / static_cast<float>(dimension.height());
    if (m_keepAspectRatio)
        updateMapRect();
}

void UIMap::setFloorViewMode(Qln::FloorViewMode mode)
{
    m_mapView->setFloorViewMode(mode);
    // The camera is forgotten and the tiles refreshed so the new mode takes effect on the next
    // frame.
    m_mapView->invalidateLastCameraPosition();
    m_mapView->requestVisibleTilesRefresh();
}

void UIMap::setLimitVisibleDimension(bool limit)
{
    m_mapView->setLimitVisibleDimension(limit);
    updateMapSize();
}

void UIMap::setKeepAspectRatio(bool enable)
{
    m_keepAspectRatio = enable;
    if (enable) {
        const Size dimension = m_mapView->getVisibleDimension();
        if (dimension.height() > 0)
            m_aspectRatio = static_cast<float>(dimension.width()) / static_cast<float>(dimension.height());
    }
    updateMapRect();
}

void UIMap::setShader(std::string_view name, float fadeIn, float fadeOut)
{
    m_mapView->setShader(std::string(name), fadeIn, fadeOut);
}

void UIMap::setLimitVisibleRange(bool limit)
{
    m_limitVisibleRange = limit;
    updateMapSize();
}

void UIMap::setDrawViewportEdge(bool draw)
{
    m_mapView->setDrawViewportEdge(draw);
    m_mapView->forgetVisibleDimension();
    updateMapSize();
}

bool UIMap::osvCoberto() const
{
    const Position camera = m_mapView->getCameraPosition();
    // True only for a valid camera above floor 0 whose position the view reports as covered.
    return camera.isValid() && camera.z > 0 && m_mapView->isPositionCovered(camera, false);
}

void UIMap::updateMapRect()
{
    const Rect inner = getPaddingRect();
    const int availableWidth = inner.right() - inner.left() - 1;
    const int availableHeight = inner.bottom() - inner.top() - 1;
    int width = availableWidth;
    int height = availableHeight;
    if (m_keepAspectRatio) {
        // Fits the zoom-based ratio: 400 × 300 available with zoom 11 and ratio 15/11 gives a =
        // 15, b = 11 and width 300·15/11 = 409. That is too wide, so width becomes 400 and height
        // 400·11/15 = 293.
        const int a = static_cast<int>(static_cast<float>(m_zoom) * m_aspectRatio);
        const int b = m_zoom;
        if (a != 0 && b != 0) {
            width = availableHeight * a / b;
            if (width > availableWidth) {
                width = availableWidth;
                height = availableWidth * b / a;
            } else {
                height = availableHeight;
            }
        }
    }
    // Centred on the midpoint of the padding rectangle.
    const int left = (inner.left() + inner.right()) / 2 - (width - 1) / 2;
    const int top = (inner.top() + inner.bottom()) / 2 - (height - 1) / 2;
    m_mapRect = Rect::fromEdges(left, top, left + width - 1, top + height - 1);

    // The screen rectangle scales the same edges by the display density.
    const float hud = g_window.getDisplayDensity();
    const int screenLeft = static_cast<int>(static_cast<float>(left) * hud);
    const int screenTop = static_cast<int>(static_cast<float>(top) * hud);
    m_screenMapRect =
        Rect::fromEdges(screenLeft, screenTop, screenLeft + static_cast<int>(static_cast<float>(width) * hud) - 1,
                        screenTop + static_cast<int>(static_cast<float>(height) * hud) - 1);
    // Without keep-aspect the rectangle drives the visible dimension. With it, updateMapSize calls
    // back here instead, and the flag stops the two from calling each other in a loop.
    if (!m_keepAspectRatio)
        updateMapSize();
}

void UIMap::updateMapSize()
{
    float ratio = m_aspectRatio;
    // With free range and no kept aspect, the ratio follows the shape of the map rectangle.
    if (!m_limitVisibleRange && m_mapRect.isValid() && !m_keepAspectRatio && m_mapRect.height() != 0)
        ratio = static_cast<float>(m_mapRect.width()) / static_cast<float>(m_mapRect.height());
    int width = static_cast<int>(static_cast<float>(m_zoom) * ratio);
    // Both sides are made odd: zoom 10 at ratio 1.5 gives 15 × 11.
    if (width % 2 == 0)
        ++width;
    int height = m_zoom;
    if (height % 2 == 0)
        ++height;
    m_mapView->setVisibleDimension(Size(width, height));
    if (m_keepAspectRatio)
        updateMapRect();
}

// --- events -------------------------------------------------------------------------------------

void UIMap::onStyleApply(std::string_view styleName, const WYMLNodePtr& styleNode)
{
    // Base style keys first, then draw-lights.
    UIWidget::onStyleApply(styleName, styleNode);
    for (const WYMLNodePtr& node : styleNode->children())
        if (node->tag() == "draw-lights")
            setDrawLights(node->value<bool>());
}

void UIMap::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    UIWidget::onGeometryChange(oldRect, newRect);
    updateMapRect();
}

bool UIMap::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    const Position pos = m_mapView->getPosition(mousePos);
    if (!pos.isValid())
        return false;
    // Highlighting changes only when the tile under the pointer changes; an off-map position
    // returns false without reaching the base handler.
    if (pos != m_mapView->getMousePosition()) {
        m_mapView->clearHighlight();
        m_mapView->highlightTileAt(pos);
        m_mapView->setMousePosition(pos);
    }
    return UIWidget::onMouseMove(mousePos, mouseMoved);
}
