// The view's drawing passes: the floors into the map pool, the light map, the information above
// creatures and the texts over the map. Each runs while its pool is the current one.
#include <algorithm>
#include <cstdlib>

#include "core/clock.h"
#include "game/animatedtext.h"
#include "game/creature.h"
#include "game/frameloop.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/lightview.h"
#include "game/localplayer.h"
#include "game/missile.h"
#include "game/statictext.h"
#include "graphics/drawhash.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/texture.h"
#include "map/map.h"
#include "map/mapview.h"
#include "map/mapviewhelpers.h"
#include "map/tile.h"
#include "platform/platformwindow.h"

using mapview::isOnMap;

namespace {

// Opacities for tiles on floors above the first visible one in always-transparent mode: tiles
// within the configured range of the shifted camera get 0.16 and are nearly see-through, while the
// others get 0.7.
constexpr float NEAR_TRANSPARENCY = 0.16f;
constexpr float FAR_TRANSPARENCY = 0.7f;
// The opacity of the black rectangle laid over each floor below the sea floor while the camera is
// at or above it.
constexpr float UNDERGROUND_TINT = 0.25f;
// The draw order is set only around the overlay rectangle and then put back to 0, so later adds in
// the pool keep the default order.
constexpr uint8_t OVERLAY_ORDER = 4;
// Below this fog density the creatures stay visible without a light map.
constexpr float MASK_FOG_DENSITY = 0.75f;
// A minimum ambient light in (1, 60.5] switches on the light mask by itself: 30 does, while 1 and
// 61 do not.
constexpr float BRIGHT_AMBIENT_MIN = 1.f;
constexpr float BRIGHT_AMBIENT_MAX = 60.5f;
// The red byte of a light-map cell from which a creature counts as lit.
constexpr uint8_t LIT_CELL = 64;
// The Chebyshev distance from the local player within which a monster's information may be shown
// under the light mask; a local player whose vocation equals WIDE_RANGE_VOCATION gets 5 instead of
// 3.
constexpr int MONSTER_INFO_RANGE = 3;
constexpr int MONSTER_INFO_RANGE_WIDE = 5;
constexpr uint8_t WIDE_RANGE_VOCATION = 2;
// Pixels by which a foreground tile's texts are moved down on screen.
constexpr int FOREGROUND_TEXT_DROP = 5;
// A map shader moves with time (the mist drifts, the rain falls): while one is applied the map
// is shown again at this interval even when nothing on it changed, 30 frames a second.
constexpr uint16_t SHADER_FRAME_MILLIS = 33;

// A black rectangle over the frame at an opacity, in the overlay order, for this one add.
void addFloorOverlay(DrawPool& pool, const Rect& frame, float opacity)
{
    pool.setOpacity(opacity, true);
    pool.setDrawOrder(OVERLAY_ORDER);
    g_drawPool.addFilledRect(frame, Color::black);
    pool.setDrawOrder(static_cast<uint8_t>(0));
}

// A shader is applied to the map when it is shown (or is being switched, or the mist eases in
// or out): the picture moves with time alone.
bool isShaderMoving(const MapView& view)
{
    // Fog counts as moving, so an enabled mist keeps the map refreshing like a shader does.
    return view.getShader() || view.getNextShader() || view.isSwitchingShader() || view.isFogEnabled();
}

// Returns f - f*(1 - 1/scale), which is f/scale truncated: with scale 2, x = 100 gives 100 - 50 =
// 50. Static texts are drawn while the pool is scaled by the same factor, so their screen point is
// divided first.
Point divideByScale(const Point& p, float scale)
{
    // At scale 1 the point is returned untouched, so it takes no float round trip.
    if (scale == 1.f)
        return p;
    const auto shrink = [scale](int v) {
        const float f = static_cast<float>(v);
        return static_cast<int>(f - f * (1.f - 1.f / scale));
    };
    return Point(shrink(p.x), shrink(p.y));
}

} // namespace

// The mode-4 reference of a floor above the first visible one: the camera shifted to that
// floor; invalid where the shift leaves the map, or when no transparency applies.
Position MapView::transparencyReference(uint8_t z) const
{
    // Only mode FloorViewAlwaysTransparent, a floor above the first visible one and a valid camera
    // give a reference. Since fading needs FloorViewFade, a valid reference and floor fading never
    // occur together.
    const Position& camera = m_lastCameraPosition;
    if (m_floorViewMode != Qln::FloorViewAlwaysTransparent || z >= m_firstVisibleFloor || !camera.isValid())
        return Position();
    // The camera is shifted diagonally by the floor difference. A camera at (100,100,7) and z = 5
    // give shift 2 and the reference (102,102,5).
    const int shift = camera.z - z;
    if (!isOnMap(camera.x + shift, camera.y + shift))
        return Position();
    return Position(camera.x + shift, camera.y + shift, z);
}

bool MapView::isInTransparentRange(const Position& reference, const Position& pos) const
{
    // An invalid reference is never in range. Otherwise the test is a square of the configured
    // range on the same floor: with range 2 and reference (102,102,5), (104,101,5) is inside and
    // (105,102,5) is not.
    const int range = g_gameConfig.getTileTransparentFloorViewRange();
    return reference.isValid() && pos.z == reference.z && std::abs(pos.x - reference.x) <= range &&
           std::abs(pos.y - reference.y) <= range;
}

Point MapView::toScreen(const Point& frameBufferPoint) const
{
    // Subtracts the source origin, stretches and adds the destination's top-left. With srcOrigin.x
    // 32, stretch 1.5 and destRect left 10, x = 96 maps to 64*1.5 + 10 = 106.
    const MapFrameInfo& f = m_frameInfo;
    return Point(static_cast<int>(static_cast<float>(frameBufferPoint.x - f.srcOrigin.x) * f.horizontalStretch) +
                     f.destRect.left(),
                 static_cast<int>(static_cast<float>(frameBufferPoint.y - f.srcOrigin.y) * f.verticalStretch) +
                     f.destRect.top());
}

// --- the map pool -------------------------------------------------------------------------------

void MapView::draw()
{
    DrawPool* pool = g_drawPool.getCurrentPool();
    // Nothing is drawn without a current pool and a valid camera, so no stale floors get added to
    // another pool.
    if (!pool || !m_lastCameraPosition.isValid())
        return;
    if (isShaderMoving(*this))
        pool->setRefreshDelayOnce(SHADER_FRAME_MILLIS);
    const Position camera = m_lastCameraPosition;
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    const bool fading = m_floorViewMode == Qln::FloorViewFade && m_floorFading != 0;

    // Floors are drawn from the highest-numbered filled floor down to the lowest, each over the
    // previous. The first floor whose fade level is 0 ends the loop, so no later floor is drawn
    // even if its own fade is nonzero.
    for (int z = m_highestFilledFloor; z >= m_lowestFilledFloor; --z) {
        const auto floor = static_cast<uint8_t>(z);
        const float fade = getFadeLevel(floor);
        if (fade == 0.f)
            break;
        // A floor-wide opacity is set only for a visible fade; it is reset after the overlays when
        // fading is active.
        if (fade < 0.99f)
            pool->setOpacity(fade);

        const Position reference = transparencyReference(floor);
        for (const TilePtr& tile : m_floorCache[floor].drawTiles) {
            // The flags are fresh for each tile, so one tile's canRender outcome never carries
            // into the next.
            uint32_t flags = Tile::DrawThings;
            // With the viewport edge drawn, the canRender test is skipped and every cached tile is
            // drawn.
            if (!m_drawViewportEdge && !tile->canRender(flags, camera, m_viewRange))
                continue;
            const bool transparent = reference.isValid();
            // The per-tile opacity is reset right after the tile and its splash, so it never leaks
            // to the next tile or to the missiles.
            if (transparent)
                pool->setOpacity(isInTransparentRange(reference, tile->getPosition()) ? NEAR_TRANSPARENCY
                                                                                      : FAR_TRANSPARENCY);
            const Point dest = transformPositionTo2D(tile->getPosition());
            tile->draw(dest, flags);
            drawSplash(*tile, dest);
            if (transparent)
                pool->resetOpacity();
        }

        // Missiles are added after all tiles of their floor, so they sit above that floor and
        // under the floors drawn later.
        for (const MissilePtr& missile : g_map.getFloorMissiles(floor))
            missile->draw(transformPositionTo2D(missile->getPosition()), true, nullptr);

        // The shadow falls only on the floor numbered one above the camera's.
        if (m_shadowFloorIntensity > 0.f && z == camera.z + 1)
            addFloorOverlay(*pool, m_frameRect, m_shadowFloorIntensity);
        if (camera.z <= seaFloor && z > seaFloor)
            addFloorOverlay(*pool, m_frameRect, UNDERGROUND_TINT);
        if (fading)
            pool->resetOpacity();
        // Flushing per floor commits that floor's adds before the next floor starts.
        pool->flush();
    }

    // The flash and the crosshair come after every floor so nothing covers them.
    drawFlash();
    drawCrosshair();
}

void MapView::drawCrosshair()
{
    const float hud = g_window.getDisplayDensity();
    const Point mouse = g_window.getMousePosition();
    // The mouse position is multiplied by the display density to compare it in the same units as
    // destRect.
    const Point scaled(static_cast<int>(static_cast<float>(mouse.x) * hud),
                       static_cast<int>(static_cast<float>(mouse.y) * hud));
    // Inside the frame, the crosshair texture covers the tile under the mouse. Outside it, a
    // highlighted tile loses both the remembered mouse position and its highlight.
    if (m_frameInfo.destRect.contains(scaled)) {
        if (m_crosshairTexture && m_mousePosition.isValid())
            g_drawPool.addTexturedRect(Rect(transformPositionTo2D(m_mousePosition), Size(m_tileSize, m_tileSize)),
                                       m_crosshairTexture, Rect(Point(0, 0), m_crosshairTexture->getSize()));
    } else if (m_highlightedTile) {
        m_mousePosition = Position();
        clearHighlight();
    }
}

void MapView::registerEvents()
{
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;
    // Each field of the captured fog frame is folded into the hash, so a change to any of them
    // makes the frame differ.
    const FogFrame frame = captureFogFrame();
    // The frame buffer of a frame that repeats the last one is not drawn again, nor is this
    // action run: what the fog pass is given is part of the picture.
    uint64_t hash = 0;
    ghash::combine(hash, ghash::ofPoint(frame.camera.x, frame.camera.y));
    ghash::combine(hash, ghash::ofInt(uint32_t{frame.camera.z}));
    drawhash::combineRect(hash, frame.srcRect);
    drawhash::combineRect(hash, Rect(frame.centerOffset, frame.frameBuffer));
    ghash::combine(hash, ghash::ofPoint(frame.drawDimension.width(), frame.drawDimension.height()));
    ghash::combine(hash, ghash::ofPoint(frame.tileSize, frame.worldLight));
    ghash::combine(hash, ghash::ofFloat(frame.zoom));
    ghash::combine(hash, ghash::ofFloat(frame.minimumAmbientLight));
    drawhash::combineFrame(pool->getHashController(), hash);
    // The view is held weakly so the queued hook does not keep it alive. A destroyed view skips
    // the fog pass, but endFogPass still runs.
    std::weak_ptr<MapView> weak = static_self_cast<MapView>();
    // The frame is captured by value, so the fog pass sees the state of this call even if the view
    // changes before the hooks fire.
    pool->addAction([pool, weak, frame] {
        pool->setFrameBufferHooks(
            [weak, frame] {
                if (const MapViewPtr self = weak.lock())
                    self->runFogPass(frame);
            },
            [] { MapView::endFogPass(); });
    });
}

// --- the light pool -----------------------------------------------------------------------------

void MapView::drawLights()
{
    if (!m_lightView || !m_lastCameraPosition.isValid())
        return;
    LightView& light = *m_lightView;
    light.clearLights();
    light.setPosition(m_lastCameraPosition);
    // The light tile size is clamped to at least 1 so the cell division below cannot divide by
    // zero; negative map sizes count as 0 cells.
    const int lightTile = std::max<int>(1, light.getTileSize());
    const int lightWidth = light.getMapSize().width();
    const size_t cells =
        static_cast<size_t>(std::max(0, lightWidth)) * static_cast<size_t>(std::max(0, light.getMapSize().height()));

    for (int z = m_highestFilledFloor; z >= m_lowestFilledFloor; --z) {
        const auto floor = static_cast<uint8_t>(z);
        const float fade = getFadeLevel(floor);
        if (fade == 0.f)
            break;
        const Position reference = transparencyReference(floor);
        const FloorCache& cache = m_floorCache[floor];
        // Light-source starts are set except when m_fadeKind is 2 and the floor is only partly
        // faded.
        if (m_fadeKind != 2 || fade == 1.f) {
            for (const TilePtr& tile : cache.lightTiles) {
                if (isInTransparentRange(reference, tile->getPosition()))
                    continue;
                const Point dest = transformPositionTo2D(tile->getPosition());
                // Negative points are dropped because integer division truncates toward zero: x =
                // -10 with 32-pixel tiles would otherwise fall into column 0.
                if (dest.x < 0 || dest.y < 0)
                    continue;
                // Row-major cell index: dest (96,64), tile 32 and width 20 give row 2, column 3,
                // cell 43.
                const size_t cell = static_cast<size_t>(dest.y / lightTile) * static_cast<size_t>(lightWidth) +
                                    static_cast<size_t>(dest.x / lightTile);
                if (cell < cells)
                    light.setTileSourceStart(cell);
            }
        }
        // Every draw tile adds its lights, even those skipped above, and so do the floor's
        // missiles, before the light map is drawn once into the frame.
        for (const TilePtr& tile : cache.drawTiles)
            tile->drawLight(transformPositionTo2D(tile->getPosition()), &light);
        for (const MissilePtr& missile : g_map.getFloorMissiles(floor))
            missile->draw(transformPositionTo2D(missile->getPosition()), false, &light);
    }
    light.draw(m_frameInfo.destRect, m_frameInfo.srcRect);
}

// --- creature information -----------------------------------------------------------------------

bool MapView::isUsingLightMask() const
{
    const Position camera = getCameraPosition();
    // The mask applies in dense mist at or above the surface floor, or under a bright minimum
    // ambient light.
    const bool foggy =
        isFogEnabled() && getFogDensity() >= MASK_FOG_DENSITY && camera.isValid() && camera.z <= mapview::SURFACE_FLOOR;
    const bool brightAmbient =
        m_minimumAmbientLight > BRIGHT_AMBIENT_MIN && m_minimumAmbientLight <= BRIGHT_AMBIENT_MAX;
    return foggy || brightAmbient;
}

LightView::MapCopy MapView::copyLightMask() const
{
    // An empty copy is returned unless both a light view and m_lightFullFloor exist. The copy must
    // hold 4 bytes per cell, so 20x15 needs exactly 1200 bytes.
    if (!m_lightView || !m_lightFullFloor)
        return {};
    LightView::MapCopy mask = m_lightView->copyLightMapWithPosition();
    const Size& size = mask.size;
    if (size.width() <= 0 || size.height() <= 0 || !mask.position.isValid() ||
        mask.pixels.size() != static_cast<size_t>(size.width()) * static_cast<size_t>(size.height()) * 4)
        return {};
    return mask;
}

void MapView::drawCreatureInformation()
{
    DrawPool* pool = g_drawPool.getCurrentPool();
    const Position camera = m_lastCameraPosition;
    if (!pool || !camera.isValid())
        return;
    // All creature information is drawn at the configured text scale, which is put back to 1 at
    // the end.
    pool->scale(frameloop::textScale(frameloop::settings().getCreatureInformationScale()));

    uint32_t flags = Tile::DrawThings;
    if (m_drawHealthBars)
        flags |= Tile::DrawBars;
    if (m_drawNames)
        flags |= Tile::DrawNames;
    if (m_drawManaBar)
        flags |= Tile::DrawManaBar;
    if (m_drawHarmony)
        flags |= Tile::DrawHarmony;

    const bool useMask = isUsingLightMask();
    LightView::MapCopy mask;
    if (useMask)
        mask = copyLightMask();

    // Covering is tested against the first visible floor, or against the lowest filled floor in
    // always-transparent mode when its shifted camera stays on the map.
    uint8_t referenceFloor = m_firstVisibleFloor;
    if (m_floorViewMode == Qln::FloorViewAlwaysTransparent) {
        const int shift = camera.z - m_lowestFilledFloor;
        if (isOnMap(camera.x + shift, camera.y + shift))
            referenceFloor = m_lowestFilledFloor;
    }

    const LocalPlayerPtr local = g_game.getLocalPlayer();
    Position localPos;
    int monsterRange = MONSTER_INFO_RANGE;
    if (local) {
        // Pending pre-walks win, so the monster range follows the tile the player is walking to.
        localPos = local->getPreWalks().empty() ? local->getPosition() : local->getPreWalks().back();
        if (local->getVocation() == WIDE_RANGE_VOCATION)
            monsterRange = MONSTER_INFO_RANGE_WIDE;
    }

    for (const auto& [id, creature] : g_map.getKnownCreatures()) {
        const Position pos = creature->getPosition();
        const TilePtr& tile = g_map.getTile(pos);
        if (!tile || !m_frameInfo.isInRange(pos))
            continue;

        bool covered = tile->isCovered(static_cast<int8_t>(referenceFloor));
        // In always-transparent mode, creatures within the transparent range of the camera count
        // as uncovered.
        if (covered && m_floorViewMode == Qln::FloorViewAlwaysTransparent) {
            const int range = g_gameConfig.getTileTransparentFloorViewRange();
            if (std::abs(pos.x - camera.x) <= range && std::abs(pos.y - camera.y) <= range)
                covered = false;
        }
        // setCovered is called only when the state changes.
        if (covered != creature->isCovered())
            creature->setCovered(covered);

        // The local player always gets its information. With a mask wanted but none copied, every
        // other creature is skipped.
        if (useMask && !creature->isLocalPlayer()) {
            if (mask.pixels.empty())
                continue;
            if (creature->isMonster() &&
                (!local || pos.z != localPos.z || std::abs(pos.x - localPos.x) > monsterRange ||
                 std::abs(pos.y - localPos.y) > monsterRange))
                continue;
            // The mask cell is shifted diagonally by the floor difference. Offset (8,6), creature
            // (100,100,7) and mask (95,96,7) give cell (13,10).
            const int dz = pos.z - mask.position.z;
            const int cx = m_virtualCenterOffset.x + pos.x + dz - mask.position.x;
            const int cy = m_virtualCenterOffset.y + pos.y + dz - mask.position.y;
            if (cx < 0 || cy < 0 || cx >= mask.size.width() || cy >= mask.size.height())
                continue;
            const size_t at =
                (static_cast<size_t>(cy) * static_cast<size_t>(mask.size.width()) + static_cast<size_t>(cx)) * 4;
            if (mask.pixels[at] < LIT_CELL)
                continue;
        }
        creature->drawInformation(m_frameInfo, transformPositionTo2D(pos), flags);
    }
    pool->scale(1.f);
}

// --- texts --------------------------------------------------------------------------------------

void MapView::drawTexts(const Rect& widgetRect)
{
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;
    // The rain overlay is drawn even when the camera is invalid.
    drawRainOverlay();
    const Position camera = m_lastCameraPosition;
    if (!camera.isValid())
        return;

    const float staticScale = frameloop::textScale(frameloop::settings().getStaticTextScale());
    pool->scale(staticScale);
    // The texts are held in a local vector, so drawing walks a fixed list.
    const std::vector<StaticTextPtr> statics = g_map.getStaticTexts();
    for (const StaticTextPtr& text : statics) {
        if (!text->hasText())
            continue;
        const Point screen = toScreen(transformPositionTo2D(text->getPosition()));
        text->drawText(divideByScale(screen, staticScale), widgetRect);
    }

    pool->scale(frameloop::textScale(frameloop::settings().getAnimatedTextScale()));
    const std::vector<AnimatedTextPtr> animated = g_map.getAnimatedTexts();
    for (const AnimatedTextPtr& text : animated) {
        // Animated texts on other floors than the camera's are not shown.
        if (text->getPosition().z != camera.z)
            continue;
        text->drawText(toScreen(transformPositionTo2D(text->getPosition())), widgetRect);
    }

    // Foreground tile texts are drawn unscaled.
    pool->scale(1.f);
    for (const TilePtr& tile : m_foregroundTiles)
        tile->drawTexts(toScreen(transformPositionTo2D(tile->getPosition())) + Point(0, FOREGROUND_TEXT_DROP));
}
