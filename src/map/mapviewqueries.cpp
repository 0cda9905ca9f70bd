// The view's queries (screen point to square, top tile, covering, spectators), its light state,
// the map shader switch and the highlighted tile.
#include <algorithm>

#include "core/color.h"
#include "core/eventdispatcher.h"
#include "game/client.h"
#include "game/gameconfig.h"
#include "game/item.h"
#include "game/lightview.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/shadermanager.h"
#include "graphics/texturemanager.h"
#include "map/map.h"
#include "map/mapview.h"
#include "map/mapviewhelpers.h"
#include "map/tile.h"
#include "platform/platformwindow.h"
#include "ui/uiwidget.h"

using mapview::isOnMap;

namespace {

// Minimum-ambient values in this range light the whole floor.
constexpr float BRIGHT_AMBIENT_MIN = 1.f;
constexpr float BRIGHT_AMBIENT_MAX = 60.5f;
// World light below 250 turns the light view on; 250 and above counts as bright.
constexpr int DARK_BELOW = 250;
// Weather at full intensity takes 60 off the light, and half intensity takes 30.
constexpr int WEATHER_LIGHT_SHARE = 60;

} // namespace

// The result is null when the client has no map widget.
MapViewPtr MapView::getCurrentMapView()
{
    const std::shared_ptr<MapWidget>& widget = g_client.getMapWidget();
    return widget ? widget->getMapView() : nullptr;
}

// --- queries ------------------------------------------------------------------------------------

Position MapView::getPosition(const Point& screenPoint) const
{
    // The point is scaled by the display density into frame buffer pixels; at density 2, (100, 50)
    // becomes (200, 100).
    const float hud = g_window.getDisplayDensity();
    const Point p(static_cast<int>(static_cast<float>(screenPoint.x) * hud),
                  static_cast<int>(static_cast<float>(screenPoint.y) * hud));
    const Rect& dest = m_frameInfo.destRect;
    if (!dest.isValid() || !dest.contains(p))
        return Position();
    const Position camera = getCameraPosition();
    if (!camera.isValid() || m_tileSize == 0)
        return Position();

    // The point is scaled from the destination rectangle to the source rectangle, then divided by
    // the tile size. With src width 640, dest width 1280 and 640 px into dest, fx is 320; with
    // src.x 0 and tile size 32, tileX is 10. Then camera.x 100, offset 8 and width 18 give 100 + 8
    // + 2 + 10 - 18 = 102.
    const Rect src = calcSourceRect(dest.size());
    const float fx =
        static_cast<float>(src.width()) / static_cast<float>(dest.width()) * static_cast<float>(p.x - dest.x());
    const float fy =
        static_cast<float>(src.height()) / static_cast<float>(dest.height()) * static_cast<float>(p.y - dest.y());
    const int tileX = (static_cast<int>(fx) + src.x()) / m_tileSize;
    const int tileY = (static_cast<int>(fy) + src.y()) / m_tileSize;
    const Position pos(camera.x + m_virtualCenterOffset.x + 2 + tileX - m_drawDimension.width(),
                       camera.y + m_virtualCenterOffset.y + 2 + tileY - m_drawDimension.height(), camera.z);
    // A point left of or above the map's first square has no square (either coordinate).
    if (pos.x < 0 || pos.y < 0 || !pos.isValid())
        return Position();
    return pos;
}

// In always-transparent mode, a square on the camera floor within range returns its own tile.
// Otherwise the walk starts on the first visible floor and returns the first tile that is on the
// camera floor or clickable.
TilePtr MapView::getTopTile(Position pos) const
{
    if (!pos.isValid())
        return nullptr;
    const Position& camera = m_lastCameraPosition;
    if (m_floorViewMode == Qln::FloorViewAlwaysTransparent && pos.z == camera.z) {
        const int range = g_gameConfig.getTileTransparentFloorViewRange();
        if (std::abs(pos.x - camera.x) <= range && std::abs(pos.y - camera.y) <= range)
            return g_map.getTile(pos);
    }

    // The position is moved diagonally to the first visible floor; (100, 100, 7) with first floor
    // 5 gives shift 2 and becomes (102, 102, 5). Each loop step then goes one floor down and one
    // square up and left.
    const int shift = pos.z - m_firstVisibleFloor;
    if (isOnMap(pos.x + shift, pos.y + shift))
        pos = Position(pos.x + shift, pos.y + shift, m_firstVisibleFloor);
    for (int floor = m_firstVisibleFloor; floor <= m_highestFilledFloor; ++floor) {
        if (const TilePtr& tile = g_map.getTile(pos); tile && (pos.z == camera.z || tile->isClickable()))
            return tile;
        if (isOnMap(pos.x - 1, pos.y - 1))
            pos = Position(pos.x - 1, pos.y - 1, static_cast<uint8_t>(pos.z + 1));
    }
    return nullptr;
}

// Only the floors above pos are checked. Ground or FullGround covers the square, and so do items
// unless ignoreItems is set. At z 0 there is nothing above, so the result is false.
bool MapView::isPositionCovered(const Position& pos, bool ignoreItems) const
{
    for (int floor = pos.z - 1; floor >= 0; --floor) {
        const TilePtr& tile = g_map.getTile(Position(pos.x, pos.y, static_cast<uint8_t>(floor)));
        if (!tile)
            continue;
        if (tile->getGround() || tile->hasFlag(Tile::FullGround) || (!ignoreItems && !tile->getItems().empty()))
            return true;
    }
    return false;
}

std::vector<CreaturePtr> MapView::getSpectators(bool multiFloor) const
{
    const AwareRange& e = m_frameInfo.viewExtent;
    return g_map.getSpectatorsInRangeEx(getCameraPosition(), multiFloor, e.left, e.right, e.top, e.bottom);
}

std::vector<CreaturePtr> MapView::getSightSpectators(bool multiFloor) const
{
    const AwareRange& e = m_frameInfo.viewExtent;
    // The sight range is one square narrower on the left and top and two narrower on the right and
    // bottom than getSpectators.
    return g_map.getSpectatorsInRangeEx(getCameraPosition(), multiFloor, e.left - 1, e.right - 2, e.top - 1,
                                        e.bottom - 2);
}

// --- light --------------------------------------------------------------------------------------

Size MapView::getLightDimension() const
{
    const AwareRange& aware = g_map.getAwareRange();
    // The aware range gives 2 * left + 1 by 2 * top + 1 squares; left 8 and top 6 give 17 x 13.
    // The draw dimension replaces it if either of its sides is larger.
    Size size(2 * aware.left + 1, 2 * aware.top + 1);
    if (m_drawDimension.width() > size.width() || m_drawDimension.height() > size.height())
        size = m_drawDimension;
    return size;
}

void MapView::resizeLightView()
{
    if (m_lightView)
        m_lightView->resize(getLightDimension(), m_tileSize);
}

void MapView::updateLight()
{
    const Light world = g_map.getLight();
    int intensity = world.intensity;
    if (m_minimumAmbientLight > 0.01f) {
        // A minimum ambient of 1 or less is a fraction of 255 and above 1 is absolute: 0.5 becomes
        // 127 and 80 stays 80. The value is clamped to 0..255 and only ever lowers the world
        // light.
        int v = m_minimumAmbientLight <= 1.f ? static_cast<int>(m_minimumAmbientLight * 255.f)
                                             : static_cast<int>(m_minimumAmbientLight);
        v = std::clamp(v, 0, 255);
        intensity = std::min(v, intensity);
    }

    bool fogActive = false;
    {
        std::lock_guard lock(m_stateMutex);
        if (m_weatherIntensity > 0.f)
            intensity = std::clamp(intensity - static_cast<int>(m_weatherIntensity * WEATHER_LIGHT_SHARE), 10, 255);
        // These fields are read under the lock because the fog pass and the window-dispatcher
        // events change them.
        fogActive = m_fogEnabled && (m_fogTarget > 0.f || m_fogDensity > 0.001f);
    }

    m_lightIntensity = static_cast<uint8_t>(intensity);
    m_lightViewEnabled = intensity < DARK_BELOW;
    if (m_lightView)
        m_lightView->setGlobalLight(Light{static_cast<uint8_t>(intensity), world.color});

    const bool brightAmbient =
        m_minimumAmbientLight > BRIGHT_AMBIENT_MIN && m_minimumAmbientLight <= BRIGHT_AMBIENT_MAX;
    m_lightFullFloor = fogActive || brightAmbient;

    // The light pool stays on while fog is active even with lights off, because the fog pass binds
    // the light view's texture.
    m_lightPoolEnabled = (m_drawLights && m_lightViewEnabled) || fogActive;
    // The light view takes the view's size on every frame that draws light: one sized before
    // its textures existed, or while the world was bright, would otherwise keep no size (and
    // draw no light) until the view's geometry changes. An unchanged size costs nothing.
    if (m_lightPoolEnabled)
        resizeLightView();
    if (DrawPool* pool = g_drawPool.get(DrawPoolType::LIGHT))
        pool->setEnable(m_lightPoolEnabled);
}

// Each setter recomputes the derived light state at once through updateLight.
void MapView::setMinimumAmbientLight(float intensity)
{
    m_minimumAmbientLight = intensity;
    updateLight();
}

void MapView::setShadowFloorIntensity(float intensity)
{
    m_shadowFloorIntensity = intensity;
    updateLight();
}

void MapView::setDrawLights(bool draw)
{
    m_drawLights = draw;
    resizeLightView();
    m_refreshVisibleTiles = true;
    updateLight();
}

// --- the map shader -----------------------------------------------------------------------------

void MapView::setShader(const std::string& name, float fadeIn, float fadeOut)
{
    // Only the comparison happens here. The switch itself runs on the window dispatcher, under the
    // lock that runFogPass holds. The camera is captured now, so WalkOffset measures movement from
    // this call.
    PainterShaderProgramPtr program = g_shaders.getShader(name);
    {
        std::lock_guard lock(m_stateMutex);
        if (program == m_shader)
            return;
    }
    const Position camera = getCameraPosition();
    std::weak_ptr<MapView> weak = static_self_cast<MapView>();
    g_windowDispatcher.addEvent([weak, program = std::move(program), fadeIn, fadeOut, camera] {
        const MapViewPtr self = weak.lock();
        if (!self)
            return;
        std::lock_guard lock(self->m_stateMutex);
        // A fade-out needs a current shader to fade from; otherwise the new program takes effect
        // at once, null included. The shader camera is updated only for a non-null program.
        if (fadeOut > 0.f && self->m_shader) {
            self->m_nextShader = program;
            self->m_shaderSwitchDone = false;
        } else {
            self->m_shader = program;
            self->m_nextShader = nullptr;
            self->m_shaderSwitchDone = true;
        }
        self->m_fadeTimer.restart();
        self->m_fadeInTime = fadeIn;
        self->m_fadeOutTime = fadeOut;
        if (program)
            self->m_shaderCameraPosition = camera;
    });
}

PainterShaderProgramPtr MapView::getShader() const
{
    std::lock_guard lock(m_stateMutex);
    return m_shader;
}

PainterShaderProgramPtr MapView::getNextShader() const
{
    std::lock_guard lock(m_stateMutex);
    return m_nextShader;
}

bool MapView::isSwitchingShader() const
{
    std::lock_guard lock(m_stateMutex);
    return !m_shaderSwitchDone;
}

// --- highlight ----------------------------------------------------------------------------------

void MapView::highlightTileAt(const Position& pos)
{
    if (!m_drawHighlightTarget)
        return;
    // Through floors the highlight uses getTopTile; otherwise it uses the tile at exactly pos.
    m_highlightedTile = m_highlightThroughFloors ? getTopTile(pos) : g_map.getTile(pos);
    if (m_highlightedTile)
        m_highlightedTile->select(m_highlightThroughFloors ? Tile::SelectUnfiltered : Tile::SelectFiltered);
}

void MapView::clearHighlight()
{
    if (!m_highlightedTile)
        return;
    m_highlightedTile->unselect();
    m_highlightedTile = nullptr;
}

void MapView::dropHighlightedTileAt(const Position& position)
{
    if (m_highlightedTile && m_highlightedTile->getPosition() == position)
        clearHighlight();
}

void MapView::setCrosshairTexture(const std::string& path)
{
    // An empty path clears the crosshair texture.
    m_crosshairTexture = path.empty() ? nullptr : g_textures.getTexture(path);
}

void MapView::onKeyboardModifiers(bool shift)
{
    // A change of the shift key drops the old highlight and highlights again at the last mouse
    // position in the new mode.
    if (m_highlightThroughFloors == shift)
        return;
    m_highlightThroughFloors = shift;
    clearHighlight();
    highlightTileAt(m_mousePosition);
}
