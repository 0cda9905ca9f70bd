/*
 * Renders the map around a camera that either follows a creature or stands free. Per-floor caches
 * of tiles to draw and tiles casting light are rebuilt when the camera, floors or geometry change.
 * Setters only raise m_refreshVisibleTiles and m_refreshRect; updateViewRect and prepareFrame act
 * on them each frame, recomputing the source rect and stretch and rebuilding the caches. A large
 * view rebuilds in parallel: planShares splits the draw diagonals into shares and the tasks file
 * each share. The last filer sizes the caches, the shares are then placed into disjoint slots, and
 * the calling thread finally merges the floor ranges and runs the deferred corpse marks.
 */
#include "map/mapview.h"
#include "map/mapviewhelpers.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/workerpool.h"
#include "game/creature.h"
#include "game/gameconfig.h"
#include "game/lightview.h"
#include "game/redraw.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/framebuffer.h"
#include "graphics/graphics.h"
#include "map/map.h"
#include "map/tile.h"
#include "platform/platformwindow.h"

using mapview::isOnMap;

namespace {

// A view whose longer side exceeds 115 squares rebuilds on the worker pool and skips covered
// tiles.
constexpr int LARGE_VIEW_SIDE = 115;
// The shares of a parallel rebuild: each at least this many squares of a floor, and at most
// this many per thread, taken one at a time, so that a thread held up elsewhere leaves little
// behind.
constexpr int SHARE_MIN_SQUARES = 1024;
constexpr int SHARES_PER_THREAD = 8;

// The highest floor a floor cache holds: the setup's, unless the setup has grown since the cache
// was sized.
int topFloor(const std::vector<MapView::FloorCache>& caches)
{
    // With a cache sized for floors 0 to 15 and a setup later raised to 17, this gives 15.
    return std::min<int>(g_gameConfig.getMapMaxZ(), static_cast<int>(caches.size()) - 1);
}

// The squares of diagonal d of a width x height view.
int diagonalLength(int d, int width, int height) { return std::min(d, height - 1) - std::max(0, d - width + 1) + 1; }

// Puts the filed tiles into the cache's slots from `offset` on. A slot that already holds its
// tile is left alone, so an unchanged view costs no reference count changes; a replaced tile
// the map no longer holds is handed to `retired` rather than let go here, since its last
// reference may go with it.
void place(std::vector<TilePtr>& cache, size_t offset, const std::vector<const TilePtr*>& filed,
           std::vector<TilePtr>& retired)
{
    // One slot per filed tile, starting at offset; the cache must already hold offset plus
    // filed.size() slots, which sizeCachesForShares provides.
    TilePtr* slot = cache.data() + offset;
    for (const TilePtr* tile : filed) {
        // Slots are compared by pointer, so a slot that already holds the same tile is not
        // written.
        if (*slot != *tile) {
            if (*slot && g_map.getTile((*slot)->getPosition()) != *slot)
                retired.push_back(std::move(*slot));
            *slot = *tile;
        }
        ++slot;
    }
}

} // namespace

// The shared state of one parallel rebuild. The shares are taken one at a time, first to be
// filed, then, once the thread that filed the last one has sized the caches, to be placed.
// A task that starts after every share is taken returns without touching the view, which may
// be gone by then: only the job, which the task owns a reference to, outlives the rebuild.
struct MapView::RebuildJob
{
    // Dereferenced only by a task that has taken a share, which keeps the rebuild waiting for it.
    MapView* view = nullptr;
    RebuildSettings settings;
    int shares = 0;
    // Hands out share indices for filing; a value at or past shares means none are left.
    std::atomic<int> nextToFile{0};
    // The task whose increment brings this to shares sizes the caches and sets the phase.
    std::atomic<int> filed{0};
    // 0 while filing, 1 once the caches are sized for placing, 2 when given up after a failure.
    std::atomic<int> phase{0};
    // Hands out share indices for placing, once the phase is 1.
    std::atomic<int> nextToPlace{0};
    // Reaching shares releases the calling thread's wait in collectParallel.
    std::atomic<int> placed{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    // The first exception any task caught; later ones are dropped.
    std::exception_ptr error;

    // Called only inside a catch block, where current_exception names the exception being handled.
    void fail()
    {
        std::lock_guard lock(errorMutex);
        if (!error)
            error = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
    }
};

// Same floor, and within the view extent shrunk by one square west and north and by two squares
// east and south. Left 8 and right 9 around camera x 100 accept x from 93 to 107.
bool MapFrameInfo::isInRange(const Position& pos) const
{
    const auto margin = [](int value) { return static_cast<uint16_t>(value); };
    const Position& c = cameraPosition;
    return pos.z == c.z && c.x - margin(viewExtent.left - 1) <= pos.x && pos.x <= c.x + margin(viewExtent.right - 2) &&
           c.y - margin(viewExtent.top - 1) <= pos.y && pos.y <= c.y + margin(viewExtent.bottom - 2);
}

MapView::MapView() : m_rebuildPool(&g_workerPool)
{
    m_lightView = LightView::create(Size(-1, -1));
    // One cache per floor, from 0 to the highest floor; topFloor guards against a setup that grows
    // later.
    m_floorCache.resize(static_cast<size_t>(g_gameConfig.getMapMaxZ()) + 1);
    setRebuildPool(g_workerPool);
    // Starts at 15 by 11 squares.
    setVisibleDimension(Size(15, 11));
}

void MapView::setRebuildPool(WorkerPool& pool) { m_rebuildPool = &pool; }

MapView::~MapView()
{
    // The followed creature must not keep its camera mark after the view is gone.
    if (m_followingCreature)
        m_followingCreature->setCameraFollowing(false);
}

// --- per frame ----------------------------------------------------------------------------------

void MapView::updateViewRect(const Rect& rect)
{
    const Position camera = getCameraPosition();
    // A moved camera needs both the tile cache and the rect rebuilt.
    if (camera != m_frameInfo.cameraPosition) {
        m_frameInfo.cameraPosition = camera;
        m_refreshVisibleTiles = true;
        m_refreshRect = true;
    }

    // An unchanged rect with no pending refresh keeps the whole frame geometry and the mouse
    // square.
    if (rect == m_frameInfo.destRect && !m_refreshRect)
        return;
    m_refreshRect = false;
    m_frameInfo.destRect = rect;
    m_frameInfo.srcRect = calcSourceRect(rect.size());
    m_frameInfo.srcOrigin = m_frameInfo.srcRect.topLeft();
    m_frameInfo.horizontalStretch =
        static_cast<float>(rect.width()) / static_cast<float>(std::max(1, m_frameInfo.srcRect.width()));
    m_frameInfo.verticalStretch =
        static_cast<float>(rect.height()) / static_cast<float>(std::max(1, m_frameInfo.srcRect.height()));

    Point mouse = g_window.getMousePosition();
    const float scale = g_window.getDisplayDensity();
    if (scale != 1.f) {
        // Divides by the density, truncates, and scales back up, giving the coordinate getPosition
        // expects. At density 2, 301 becomes 150 and then 300.
        const auto unscaled = [scale](int p) {
            const float f = static_cast<float>(p);
            return static_cast<int>(static_cast<float>(static_cast<int>(f - f * (1.f - 1.f / scale))) * scale);
        };
        mouse = Point(unscaled(mouse.x), unscaled(mouse.y));
    }
    const Position pos = getPosition(mouse);
    // The highlight moves only when the mouse enters another square.
    if (pos != m_mousePosition) {
        m_mousePosition = pos;
        clearHighlight();
        highlightTileAt(m_mousePosition);
    }
}

void MapView::prepareFrame()
{
    // Light is updated before the tiles are rebuilt, and attached widgets are placed last, against
    // this frame's geometry.
    updateWeather();
    updateLight();
    if (m_refreshVisibleTiles)
        updateVisibleTiles();
    // When the first visible floor's fade completes, one more rebuild follows, since covered tiles
    // are skipped only at a full fade level.
    if (m_floorViewMode == Qln::FloorViewFade && m_floorFading != 0) {
        const float level = getFadeLevel(m_firstVisibleFloor);
        if (!m_floorFadeFinished && level == 1.f) {
            m_refreshVisibleTiles = true;
            m_floorFadeFinished = true;
        }
    }
    g_map.updateAttachedWidgets(std::static_pointer_cast<MapView>(shared_from_this()));
}

// --- camera -------------------------------------------------------------------------------------

void MapView::followCreature(const CreaturePtr& creature)
{
    // Following the same creature again does nothing; a null argument while nothing is followed
    // also stops here.
    if (creature == m_followingCreature)
        return;
    if (!creature) {
        // Stopping the follow leaves a free camera where the creature stood.
        setCameraPosition(m_followingCreature->getPosition());
        return;
    }
    if (m_followingCreature)
        m_followingCreature->setCameraFollowing(false);
    m_followingCreature = creature;
    creature->setCameraFollowing(true);
    // An invalid last position makes the next rebuild recompute the floors and finish every fade
    // at once.
    m_lastCameraPosition = Position();
    m_follow = true;
    m_refreshVisibleTiles = true;
}

void MapView::setCameraPosition(const Position& position)
{
    if (m_followingCreature)
        m_followingCreature->setCameraFollowing(false);
    // The free position replaces the creature's; the creature loses its camera mark first.
    m_follow = false;
    m_freeCameraPosition = position;
    m_followingCreature = nullptr;
    m_refreshVisibleTiles = true;
}

Position MapView::getCameraPosition() const
{
    return isFollowingCreature() ? m_followingCreature->getPosition() : m_freeCameraPosition;
}

// Dragging accumulates pixels and moves the free camera by whole sprites, keeping the signed
// remainder. With 32-pixel sprites, 70 moves two squares and keeps 6, and -70 moves back two and
// keeps -6.
void MapView::movePixels(int x, int y)
{
    m_moveOffset.x += x;
    m_moveOffset.y += y;
    const int sprite = g_gameConfig.getSpriteSize();
    int tilesX = 0;
    int tilesY = 0;
    if (std::abs(m_moveOffset.x) >= sprite) {
        tilesX = m_moveOffset.x / sprite;
        m_moveOffset.x %= sprite;
    }
    if (std::abs(m_moveOffset.y) >= sprite) {
        tilesY = m_moveOffset.y / sprite;
        m_moveOffset.y %= sprite;
    }
    // A follow camera, or an invalid free position, never moves, though the remainder is still
    // reduced.
    if ((tilesX != 0 || tilesY != 0) && m_freeCameraPosition.isValid()) {
        m_freeCameraPosition.x += tilesX;
        m_freeCameraPosition.y += tilesY;
        m_refreshVisibleTiles = true;
    }
    m_refreshRect = true;
}

void MapView::useDirectionRange(uint8_t direction)
{
    // Values past the table are ignored, keeping the current range.
    if (direction < m_directionRanges.size())
        m_viewRange = m_directionRanges[direction];
}

// --- geometry -----------------------------------------------------------------------------------

void MapView::setVisibleDimension(const Size& dimension)
{
    if (dimension == m_visibleDimension)
        return;
    // Both sides must be odd, so the camera has a middle square, and at least 3.
    if (dimension.width() % 2 != 1 || dimension.height() % 2 != 1) {
        g_logger.error("visible dimension must be odd");
        return;
    }
    if (dimension.width() < 3 || dimension.height() < 3) {
        g_logger.error("reach max zoom in");
        return;
    }
    // Each accepted call starts from the requested edge setting; a view wider than twice the aware
    // extent either is refused, when limited, or draws the viewport edge.
    m_drawViewportEdge = m_drawViewportEdgeRequested;
    const AwareRange& aware = g_map.getAwareRange();
    if (dimension.width() > 2 * aware.left || dimension.height() > 2 * aware.top) {
        if (m_limitVisibleDimension)
            return;
        m_drawViewportEdge = true;
    }
    updateGeometry(dimension);
}

void MapView::updateGeometry(const Size& visibleDimension)
{
    // Smooth retro draws at twice the scale; every halving of the longer side above 100 halves it.
    // A side of 151 gives 0.5, or 1 with smooth retro, and a side of 401 gives 0.25.
    float scale = m_antiAliasingMode == Qln::AntialiasingSmoothRetro ? 2.f : 1.f;
    const int largest = std::max(visibleDimension.width(), visibleDimension.height());
    for (int m = largest; m > 100; m /= 2)
        scale /= 2.f;

    const auto tileSize = static_cast<uint16_t>(static_cast<float>(g_gameConfig.getSpriteSize()) * scale);
    // Three squares of margin around the visible area; the frame buffer holds the whole draw
    // dimension.
    const Size drawDimension = visibleDimension + Size(3, 3);
    const Size frameBufferSize(static_cast<int>(static_cast<float>(drawDimension.width()) * tileSize),
                               static_cast<int>(static_cast<float>(drawDimension.height()) * tileSize));
    const int maxTexture = g_graphics.getMaxTextureSize();
    // A maximum texture size of 0 or less skips the check; a frame buffer past it keeps the old
    // geometry.
    if (maxTexture > 0 && (frameBufferSize.width() > maxTexture || frameBufferSize.height() > maxTexture)) {
        g_logger.error("reached max zoom out");
        return;
    }

    m_rebuildOnWorkerPool = largest > LARGE_VIEW_SIDE;
    m_keepCoveredTiles = largest <= LARGE_VIEW_SIDE;
    if (DrawPool* pool = g_drawPool.get(DrawPoolType::MAP)) {
        pool->setLargeView(largest > LARGE_VIEW_SIDE);
        pool->setScaleFactor(scale);
    }
    m_frameInfo.renderScale = scale;
    m_visibleDimension = visibleDimension;
    m_drawDimension = drawDimension;
    m_tileSize = tileSize;
    // For 15 by 11 the draw dimension is 18 by 14, so the virtual centre is (8, 6).
    m_virtualCenterOffset = Point(drawDimension.width() / 2 - 1, drawDimension.height() / 2 - 1);
    m_frameRect = Rect(Point(0, 0), frameBufferSize);

    // The light view is resized only when light or fog needs it.
    if (m_lightPoolEnabled || m_fogEnabled)
        resizeLightView();
    postFramebufferResize(frameBufferSize);

    const AwareRange& aware = g_map.getAwareRange();
    // Half the draw width minus one, capped by the aware extent: a width of 18 gives 8, with one
    // more square to the east and south.
    const auto a = static_cast<uint8_t>(std::min<int>(drawDimension.width() / 2 - 1, aware.left));
    const auto b = static_cast<uint8_t>(std::min<int>(drawDimension.height() / 2 - 1, aware.top));
    m_frameInfo.viewExtent = AwareRange{a, b, static_cast<uint8_t>(a + 1), static_cast<uint8_t>(b + 1)};

    // The table is indexed by direction value. Entries 0 and 2 add a row north and south, 1 and 3
    // add a column east and west, 4 to 7 add both, and entry 8 is the resting range. With a of 8
    // and b of 6: vertical is {9,7,9,7}, horizontal {10,6,10,6}, diagonal {10,7,10,7} and resting
    // {8,6,8,6}.
    const auto r = static_cast<uint8_t>(a + 1);
    const uint8_t t = b;
    const AwareRange vertical{r, static_cast<uint8_t>(t + 1), r, static_cast<uint8_t>(t + 1)};
    const AwareRange horizontal{static_cast<uint8_t>(r + 1), t, static_cast<uint8_t>(r + 1), t};
    const AwareRange diagonal{static_cast<uint8_t>(r + 1), static_cast<uint8_t>(t + 1), static_cast<uint8_t>(r + 1),
                              static_cast<uint8_t>(t + 1)};
    m_directionRanges = {
        vertical, horizontal, vertical, horizontal, diagonal, diagonal, diagonal, diagonal, AwareRange{a, t, a, t}};
    m_viewRange = m_directionRanges[8];

    m_refreshVisibleTiles = true;
    m_refreshRect = true;
}

void MapView::postFramebufferResize(const Size& size) const
{
    // Without a graphics context there is no frame buffer to size.
    if (!g_graphics.isInitialized())
        return;
    // The frame buffer is resized on the window dispatcher, where the map pool lives.
    g_windowDispatcher.addEvent([size] {
        if (DrawPool* pool = g_drawPool.get(DrawPoolType::MAP))
            pool->setFramebuffer(size);
    });
}

void MapView::setAntiAliasingMode(Qln::AntialiasingMode mode)
{
    m_antiAliasingMode = mode;
    // Every mode except disabled smooths the frame buffer; the geometry is recomputed because
    // smooth retro doubles the scale.
    g_windowDispatcher.addEvent([smooth = mode != Qln::AntialiasingDisabled] {
        if (DrawPool* pool = g_drawPool.get(DrawPoolType::MAP))
            if (const FrameBufferPtr& frameBuffer = pool->getFrameBuffer())
                frameBuffer->setSmooth(smooth);
    });
    updateGeometry(m_visibleDimension);
}

Rect MapView::calcSourceRect(const Size& destSize) const
{
    // The origin skips (draw - visible - 1)/2 squares of margin: for 18 and 15 that is one tile.
    int x = static_cast<int>(
        static_cast<float>(static_cast<int>((m_drawDimension.width() - m_visibleDimension.width() - 1) * 0.5f)) *
        m_tileSize);
    int y = static_cast<int>(
        static_cast<float>(static_cast<int>((m_drawDimension.height() - m_visibleDimension.height() - 1) * 0.5f)) *
        m_tileSize);
    const float scale = m_frameInfo.renderScale;
    // A followed creature's walk offset, or else the drag remainder, scrolls the picture by part
    // of a square.
    if (isFollowingCreature()) {
        const Point walk = m_followingCreature->getWalkOffset();
        x += static_cast<int>(static_cast<float>(walk.x) * scale);
        y += static_cast<int>(static_cast<float>(walk.y) * scale);
    } else if (m_moveOffset.x != 0 || m_moveOffset.y != 0) {
        x += static_cast<int>(static_cast<float>(m_moveOffset.x) * scale);
        y += static_cast<int>(static_cast<float>(m_moveOffset.y) * scale);
    }

    const int w = m_visibleDimension.width() * m_tileSize;
    const int h = m_visibleDimension.height() * m_tileSize;
    int shownW = w;
    int shownH = h;
    // The shown part keeps the destination's aspect ratio within the visible area and is centred.
    // For 480 by 352 shown into 800 by 400, the width would be 704, so it stays 480 and the height
    // becomes 240, with y moved 56 down.
    if (destSize.width() != 0 && destSize.height() != 0) {
        shownW = h * destSize.width() / destSize.height();
        if (shownW > w) {
            shownW = w;
            shownH = w * destSize.height() / destSize.width();
        }
    }
    x += (w - shownW) / 2;
    y += (h - shownH) / 2;
    return Rect(x, y, shownW, shownH);
}

// --- floors -------------------------------------------------------------------------------------

void MapView::lockVisibleFloor(int floor)
{
    // 255 means unlocked, so a lock request is clamped to 0 to 255.
    m_lockedFirstVisibleFloor = static_cast<uint8_t>(std::clamp(floor, 0, 255));
    m_refreshVisibleTiles = true;
}

void MapView::unlockVisibleFloor()
{
    m_lockedFirstVisibleFloor = 255;
    m_refreshVisibleTiles = true;
}

void MapView::setFloorViewMode(Qln::FloorViewMode mode)
{
    m_floorViewMode = mode;
    m_refreshVisibleTiles = true;
}

// A locked floor wins, capped at the cache's top floor. An invalid camera gives the sea floor.
// Underground, the start is the camera floor minus the aware range, but no higher than the
// underground floor range; on the surface the start is 0. With checkLimits, the camera square and
// its four orthogonal neighbours can lower the floor count further.
uint8_t MapView::calcFirstVisibleFloor(bool checkLimits) const
{
    const int maxZ = topFloor(m_floorCache);
    if (m_lockedFirstVisibleFloor != 255)
        return static_cast<uint8_t>(std::min<int>(m_lockedFirstVisibleFloor, maxZ));
    const Position camera = getCameraPosition();
    if (!camera.isValid())
        return g_gameConfig.getMapSeaFloor();

    int z = 0;
    if (camera.z > g_gameConfig.getMapSeaFloor())
        z = std::max(camera.z - g_gameConfig.getMapAwareUndergroundFloorRange(),
                     static_cast<int>(g_gameConfig.getMapUndergroundFloorRange()));

    if (checkLimits) {
        for (int dx = -1; dx <= 1; ++dx) {
            // The scan ends once z has reached the camera floor, since no floor remains to hide.
            for (int dy = -1; dy <= 1 && z < camera.z; ++dy) {
                const bool centre = dx == 0 && dy == 0;
                // Diagonal neighbours are skipped.
                if (!centre && dx != 0 && dy != 0)
                    continue;
                const Position pos(camera.x + dx, camera.y + dy, camera.z);
                const TilePtr& tile = g_map.getTile(pos);
                const bool lookPossible = tile && tile->isLookPossible();
                // A neighbour counts only when it is lookable; the camera square always counts.
                if (!centre && !lookPossible)
                    continue;
                // Each floor up checks the tile straight above and the tile step squares
                // diagonally down and right. The first that limits the view makes the floor below
                // it the first one visible.
                for (int floor = camera.z - 1, step = 1; floor >= z && floor >= 0; --floor, ++step) {
                    // The scan stops where either square would leave the map.
                    if (!isOnMap(pos.x, pos.y) || !isOnMap(pos.x + step, pos.y + step))
                        break;
                    const TilePtr& upper = g_map.getTile(Position(pos.x, pos.y, static_cast<uint8_t>(floor)));
                    if (upper && upper->limitsFloorsView(!lookPossible)) {
                        z = floor + 1;
                        break;
                    }
                    const TilePtr& covered =
                        g_map.getTile(Position(pos.x + step, pos.y + step, static_cast<uint8_t>(floor)));
                    if (covered && covered->limitsFloorsView(lookPossible)) {
                        z = floor + 1;
                        break;
                    }
                }
            }
        }
    }
    return static_cast<uint8_t>(std::min(z, maxZ));
}

// Defaults to the sea floor. Underground it is the camera floor plus the aware range; on the
// surface it is the sea floor or the surface limit, whichever is higher. A locked floor raises it.
// The result is capped at the cache's top and never falls below the first visible floor. With sea
// floor 7, range 2 and camera z 9, it is 11.
uint8_t MapView::calcLastVisibleFloor() const
{
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    int z = seaFloor;
    const Position camera = getCameraPosition();
    if (camera.isValid()) {
        if (camera.z > seaFloor)
            z = camera.z + g_gameConfig.getMapAwareUndergroundFloorRange();
        else
            z = std::max<int>(seaFloor, g_map.getSurfaceFloorLimit());
    }
    if (m_lockedFirstVisibleFloor != 255)
        z = std::max<int>(z, m_lockedFirstVisibleFloor);
    z = std::min(z, topFloor(m_floorCache));
    return static_cast<uint8_t>(std::max<int>(z, m_firstVisibleFloor));
}

float MapView::getFadeLevel(uint8_t floor) const
{
    // Outside a fade, or past the cache, a floor is fully shown.
    if (m_floorViewMode != Qln::FloorViewFade || m_floorFading == 0 || floor >= m_floorCache.size())
        return 1.f;
    const float elapsed = static_cast<float>(g_clock.millis() - m_floorCache[floor].fadeTimer.startTicks());
    // Progress from 0 to 1 over m_floorFading: halfway through a 500 ms fade, t is 0.5.
    const float t = std::clamp(elapsed / m_floorFading, 0.f, 1.f);
    // A floor fading in or out is drawn anew every frame.
    if (t < 1.f)
        redraw::dueIn(0);
    // Floors above the first visible floor fade out; the others fade in.
    return floor < m_firstVisibleFloor ? 1.f - t : t;
}

// --- the tile cache -----------------------------------------------------------------------------

void MapView::updateVisibleTiles()
{
    // A camera beyond the floor cache (a script's, or a creature's that the map never held)
    // keeps the last picture: its floor would index past the cache.
    const Position camera = getCameraPosition();
    if (!camera.isValid() || camera.z > topFloor(m_floorCache))
        return;

    // The parallel rebuild puts its tiles into the slots the last one left, and keeps those
    // that hold the same tile.
    const bool parallel = m_rebuildOnWorkerPool && planShares() > 1;
    // The serial rebuild empties the floors the last one filled; the parallel one keeps them, to
    // overwrite their slots. Either way lowest ends one past highest, an empty range, until the
    // camera check or the collection widens it.
    for (; m_lowestFilledFloor <= m_highestFilledFloor; ++m_lowestFilledFloor) {
        if (parallel)
            continue;
        FloorCache& floor = m_floorCache[m_lowestFilledFloor];
        floor.lightTiles.clear();
        floor.drawTiles.clear();
    }

    // The locked mode locks the camera's floor; every other mode unlocks on each rebuild.
    m_lockedFirstVisibleFloor = m_floorViewMode == Qln::FloorViewLocked ? camera.z : 255;

    const uint8_t previousFirst = m_firstVisibleFloor;
    // Floors are recomputed only when the camera moved; every mode except always checks the limits
    // around the camera.
    if (camera != m_lastCameraPosition) {
        if (m_lastCameraPosition.z != camera.z)
            updateLight();
        m_firstVisibleFloor = calcFirstVisibleFloor(m_floorViewMode != Qln::FloorViewAlways);
        m_lastVisibleFloor = calcLastVisibleFloor();
        m_lowestFilledFloor = camera.z;
        m_highestFilledFloor = camera.z;
    }

    uint8_t collectStart = m_firstVisibleFloor;
    // Always-transparent and fading views collect from the unlimited first floor, so floors above
    // the limit are still gathered.
    if (m_floorViewMode == Qln::FloorViewAlwaysTransparent ||
        (m_floorViewMode == Qln::FloorViewFade && m_floorFading != 0))
        collectStart = calcFirstVisibleFloor(false);

    const int64_t now = g_clock.millis();
    // Restarts the timer so that its progress becomes one minus the old progress, reversing a fade
    // from where it stood. In a 400 ms fade that started 100 ms ago, remaining is 300 and the new
    // progress is 0.75.
    const auto rebase = [this, now](int floor) {
        Timer& timer = m_floorCache[static_cast<size_t>(floor)].fadeTimer;
        const int64_t remaining = std::max<int64_t>(timer.startTicks() + m_floorFading - now, 0);
        timer = Timer(now - remaining);
    };
    // Squared in 64 bits: a teleport across the map is 65535 squares each way.
    const int64_t dx = int64_t(camera.x) - m_lastCameraPosition.x;
    const int64_t dy = int64_t(camera.y) - m_lastCameraPosition.y;
    // A first picture, a floor change, or a move of three squares or more finishes every collected
    // floor's fade at once. A smaller move fades out the floors newly hidden above, or fades in
    // the floors newly shown.
    if (!m_lastCameraPosition.isValid() || m_lastCameraPosition.z != camera.z || dx * dx + dy * dy >= 9) {
        m_fadeKind = 0;
        for (int z = m_lastVisibleFloor; z >= collectStart; --z)
            m_floorCache[static_cast<size_t>(z)].fadeTimer = Timer(now - m_floorFading);
    } else if (previousFirst < m_firstVisibleFloor) {
        m_fadeKind = 2;
        for (int z = previousFirst; z < m_firstVisibleFloor; ++z)
            rebase(z);
    } else if (previousFirst > m_firstVisibleFloor) {
        m_fadeKind = 1;
        m_floorFadeFinished = false;
        for (int z = m_firstVisibleFloor; z < previousFirst; ++z)
            rebase(z);
    }

    // Stored before the collection, which reads its camera from m_lastCameraPosition.
    m_lastCameraPosition = camera;
    clearHighlight();

    RebuildSettings settings;
    settings.collectStart = collectStart;
    // Covered tiles are skipped only when the view does not keep them and the first floor's fade
    // is complete.
    settings.skipCovered = !m_keepCoveredTiles && getFadeLevel(m_firstVisibleFloor) == 1.f;
    settings.resetCovering = m_resetCoveringCache;
    if (parallel) {
        collectParallel(settings);
    } else {
        // Writes straight into the floor caches, with the interface that collect expects of its
        // sink.
        struct CacheSink
        {
            std::vector<FloorCache>& caches;
            bool hasLightTiles(int z) const { return !caches[static_cast<size_t>(z)].lightTiles.empty(); }
            void draw(int z, const TilePtr& tile) { caches[static_cast<size_t>(z)].drawTiles.push_back(tile); }
            void light(int z, const TilePtr& tile) { caches[static_cast<size_t>(z)].lightTiles.push_back(tile); }
        };
        CacheSink sink{m_floorCache};
        // A draw dimension of 18 by 14 has 31 diagonals.
        const int diagonals = m_drawDimension.width() + m_drawDimension.height() - 1;
        collect(0, diagonals, sink, m_lowestFilledFloor, m_highestFilledFloor, settings);

        // After the collection, in its order: a corpse's neighbours drawn earlier lose their
        // own creatures and top layer to it.
        for (int z = m_lastVisibleFloor; z >= collectStart; --z)
            for (const TilePtr& tile : m_floorCache[static_cast<size_t>(z)].drawTiles)
                tile->markCorpseNeighbours();
    }

    // Both refresh flags are cleared, and the highlight cleared earlier is restored.
    m_refreshVisibleTiles = false;
    m_resetCoveringCache = false;
    highlightTileAt(m_mousePosition);
}

template<typename Sink>
void MapView::collect(int firstDiagonal, int lastDiagonal, Sink& sink, uint8_t& lowest, uint8_t& highest,
                      const RebuildSettings& settings) const
{
    // Floors go from the last visible down to the collect start. Each diagonal runs from its
    // south-west end to the north-east. A floor above the camera is shifted by the floor
    // difference. With camera (100,100,7) and centre offset (8,6), the cell (0,0) reads (92,94,7)
    // and (93,95,6).
    const Position camera = m_lastCameraPosition;
    const int width = m_drawDimension.width();
    const int height = m_drawDimension.height();
    const bool collectLights = m_drawLights && m_lightViewEnabled;
    const bool transparent = m_floorViewMode == Qln::FloorViewAlwaysTransparent;
    for (int z = m_lastVisibleFloor; z >= settings.collectStart; --z) {
        const int shift = camera.z - z;
        for (int d = firstDiagonal; d < lastDiagonal; ++d) {
            for (int iy = std::min(d, height - 1), ix = d - iy; iy >= 0 && ix < width; --iy, ++ix) {
                const int x = camera.x + ix - m_virtualCenterOffset.x + shift;
                const int y = camera.y + iy - m_virtualCenterOffset.y + shift;
                // Cells off the map are passed over.
                if (!isOnMap(x, y))
                    continue;
                const TilePtr& tile = g_map.getTile(Position(x, y, static_cast<uint8_t>(z)));
                if (!tile || !tile->hasSomethingToDraw())
                    continue;

                bool draw = true;
                // A completely covered tile is still drawn in the always-transparent mode, when it
                // lies on or below the camera floor, or when the first visible floor does not
                // cover it.
                if (settings.skipCovered && tile->isCompletelyCovered(m_firstVisibleFloor, settings.resetCovering)) {
                    draw = transparent && (z >= camera.z || !tile->isCovered(static_cast<int8_t>(m_firstVisibleFloor)));
                }
                if (draw)
                    sink.draw(z, tile);
                // Light tiles are gathered whether or not the tile is drawn.
                if (collectLights &&
                    (tile->isFullyOpaque() || tile->hasLargeGround() || tile->hasFlag(Tile::FullGround)))
                    sink.light(z, tile);
                // The filled range widens to each floor that drew something or already holds light
                // tiles.
                if (draw || sink.hasLightTiles(z)) {
                    if (z < lowest)
                        lowest = static_cast<uint8_t>(z);
                    else if (z > highest)
                        highest = static_cast<uint8_t>(z);
                }
            }
        }
    }
}

// Serial, as one share, unless the pool has at least two threads and the view has squares.
// Otherwise one share per 1024 squares, between 1 and eight per thread. For 18 by 14, 252 squares
// give one share; for 200 by 150 on four threads, 29 shares.
int MapView::planShares()
{
    const int width = m_drawDimension.width();
    const int height = m_drawDimension.height();
    const int threads = m_rebuildPool ? static_cast<int>(m_rebuildPool->get_thread_count()) : 0;
    if (threads < 2 || width <= 0 || height <= 0)
        return 1;
    const int64_t squares = static_cast<int64_t>(width) * height;
    const int shares =
        static_cast<int>(std::clamp<int64_t>(squares / SHARE_MIN_SQUARES, 1, threads * SHARES_PER_THREAD));
    m_shares.resize(static_cast<size_t>(shares));
    // Diagonal ranges of nearly equal squares: the diagonals of the corners are short.
    const int diagonals = width + height - 1;
    int d = 0;
    int64_t counted = 0;
    for (int i = 0; i < shares; ++i) {
        RebuildShare& share = m_shares[static_cast<size_t>(i)];
        share.firstDiagonal = d;
        // Each share ends at the first diagonal where the running total reaches its part of the
        // squares. A 3 by 2 view has diagonals of 1, 2, 2 and 1 squares, so two shares get
        // diagonals 0 and 1, then 2 and 3.
        const int64_t target = squares * (i + 1) / shares;
        while (d < diagonals && counted < target)
            counted += diagonalLength(d++, width, height);
        share.lastDiagonal = d;
    }
    return shares;
}

void MapView::collectShare(RebuildShare& share, const RebuildSettings& settings) const
{
    // The share's floors match the cache and are emptied; they hold pointers into the map's tile
    // slots, not references.
    share.floors.resize(m_floorCache.size());
    for (ShareFloor& floor : share.floors) {
        floor.drawTiles.clear();
        floor.lightTiles.clear();
        floor.corpseTiles.clear();
    }
    // The corpse marks: a filed tile that has no lying corpse and holds no neighbours of one
    // gets its own creature drawing back here. Only a lying corpse writes to other tiles (its
    // neighbours up and to the left, filed earlier, perhaps by another share), and letting go
    // of held neighbours may release a tile: those wait for the logic task.
    struct ShareSink
    {
        std::vector<ShareFloor>& floors;
        bool hasLightTiles(int z) const { return !floors[static_cast<size_t>(z)].lightTiles.empty(); }
        void draw(int z, const TilePtr& tile)
        {
            ShareFloor& floor = floors[static_cast<size_t>(z)];
            floor.drawTiles.push_back(&tile);
            const std::vector<TilePtr>* neighbours = tile->getCorpseNeighbours();
            // A lying corpse, or a tile holding corpse neighbours, waits in corpseTiles for the
            // calling thread.
            if (tile->hasFlag(Tile::HasLyingCorpse) || (neighbours && !neighbours->empty()))
                floor.corpseTiles.push_back(&tile);
            else
                tile->markCorpseNeighbours();
        }
        void light(int z, const TilePtr& tile) { floors[static_cast<size_t>(z)].lightTiles.push_back(&tile); }
    };
    ShareSink sink{share.floors};
    // Starts from the view's filled range; collectParallel merges each share's range.
    uint8_t lowest = m_lowestFilledFloor;
    uint8_t highest = m_highestFilledFloor;
    collect(share.firstDiagonal, share.lastDiagonal, sink, lowest, highest, settings);
    share.lowest = lowest;
    share.highest = highest;
}

// Gives each share its offset on every floor as a running sum in share order. Three shares filing
// 3, 5 and 2 tiles get offsets 0, 3 and 8 and a total of 10.
void MapView::sizeCachesForShares()
{
    m_shareTotals.resize(m_floorCache.size());
    for (size_t z = 0; z < m_floorCache.size(); ++z) {
        size_t draw = 0;
        size_t light = 0;
        for (RebuildShare& share : m_shares) {
            ShareFloor& floor = share.floors[z];
            floor.drawOffset = draw;
            floor.lightOffset = light;
            draw += floor.drawTiles.size();
            light += floor.lightTiles.size();
        }
        m_shareTotals[z] = {draw, light};
        // Only grown here: the slots beyond are let go on the logic task.
        FloorCache& cache = m_floorCache[z];
        if (cache.drawTiles.size() < draw)
            cache.drawTiles.resize(draw);
        if (cache.lightTiles.size() < light)
            cache.lightTiles.resize(light);
    }
}

void MapView::placeShare(RebuildShare& share)
{
    // The shares' slot ranges do not overlap, so shares are placed concurrently without locks.
    for (size_t z = 0; z < share.floors.size(); ++z) {
        const ShareFloor& floor = share.floors[z];
        place(m_floorCache[z].drawTiles, floor.drawOffset, floor.drawTiles, share.retired);
        place(m_floorCache[z].lightTiles, floor.lightOffset, floor.lightTiles, share.retired);
    }
}

// A share whose filing throws is still counted, so the last filer always sets the phase and no
// task waits for ever. The phase is 1 when sizing succeeded and 2 otherwise. Every task then waits
// for the phase, and only phase 1 leads to placing.
void MapView::runShares(RebuildJob& job)
{
    const auto take = [](std::atomic<int>& next) { return next.fetch_add(1, std::memory_order_relaxed); };
    for (int i = take(job.nextToFile); i < job.shares; i = take(job.nextToFile)) {
        MapView& view = *job.view;
        try {
            view.collectShare(view.m_shares[static_cast<size_t>(i)], job.settings);
        } catch (...) {
            job.fail();
        }
        // acq_rel makes every filer's share visible to the task that sizes the caches.
        if (job.filed.fetch_add(1, std::memory_order_acq_rel) + 1 == job.shares) {
            int phase = 2;
            if (!job.failed.load(std::memory_order_relaxed)) {
                try {
                    view.sizeCachesForShares();
                    phase = 1;
                } catch (...) {
                    job.fail();
                }
            }
            job.phase.store(phase, std::memory_order_release);
            job.phase.notify_all();
        }
    }

    int phase = 0;
    // The loaded value is checked again after each wake, so a spurious wake goes back to waiting.
    while ((phase = job.phase.load(std::memory_order_acquire)) == 0)
        job.phase.wait(0, std::memory_order_acquire);
    if (phase != 1)
        return;
    for (int i = take(job.nextToPlace); i < job.shares; i = take(job.nextToPlace)) {
        MapView& view = *job.view;
        try {
            view.placeShare(view.m_shares[static_cast<size_t>(i)]);
        } catch (...) {
            job.fail();
        }
        // The last share placed wakes the calling thread.
        if (job.placed.fetch_add(1, std::memory_order_acq_rel) + 1 == job.shares)
            job.placed.notify_all();
    }
}

void MapView::collectParallel(const RebuildSettings& settings)
{
    const auto job = std::make_shared<RebuildJob>();
    job->view = this;
    job->settings = settings;
    job->shares = static_cast<int>(m_shares.size());
    // The calling thread takes shares too: as many threads as the pool has work on the rebuild.
    const int helpers = std::min(static_cast<int>(m_rebuildPool->get_thread_count()) - 1, job->shares - 1);
    for (int i = 0; i < helpers; ++i)
        m_rebuildPool->detach_task([job] { runShares(*job); });
    runShares(*job);
    // Other tasks may still be placing when the caller runs out of shares; under phase 2, placing
    // never starts.
    if (job->phase.load(std::memory_order_acquire) == 1) {
        for (int placed = job->placed.load(std::memory_order_acquire); placed < job->shares;
             placed = job->placed.load(std::memory_order_acquire))
            job->placed.wait(placed, std::memory_order_acquire);
    }

    // The retired tiles are let go here, on the calling thread, once placing has ended.
    for (RebuildShare& share : m_shares)
        share.retired.clear();
    // On any failure the caches are emptied and the first exception is thrown again.
    if (job->failed.load(std::memory_order_acquire)) {
        for (FloorCache& floor : m_floorCache) {
            floor.drawTiles.clear();
            floor.lightTiles.clear();
        }
        std::rethrow_exception(job->error);
    }
    for (size_t z = 0; z < m_floorCache.size(); ++z) {
        // Slots beyond this rebuild's totals are let go here, which shrinks the caches that
        // sizeCachesForShares only grew.
        m_floorCache[z].drawTiles.resize(m_shareTotals[z].first);
        m_floorCache[z].lightTiles.resize(m_shareTotals[z].second);
    }
    for (const RebuildShare& share : m_shares) {
        m_lowestFilledFloor = std::min(m_lowestFilledFloor, share.lowest);
        m_highestFilledFloor = std::max(m_highestFilledFloor, share.highest);
    }
    // The corpse marks left to this thread, in the order of the collection.
    for (int z = m_lastVisibleFloor; z >= settings.collectStart; --z)
        for (const RebuildShare& share : m_shares)
            for (const TilePtr* tile : share.floors[static_cast<size_t>(z)].corpseTiles)
                (*tile)->markCorpseNeighbours();
}

// --- foreground tiles ---------------------------------------------------------------------------

void MapView::addForegroundTile(const TilePtr& tile)
{
    // A null tile and a tile already listed are ignored; the search is linear.
    if (tile && std::find(m_foregroundTiles.begin(), m_foregroundTiles.end(), tile) == m_foregroundTiles.end())
        m_foregroundTiles.push_back(tile);
}

void MapView::removeForegroundTile(const TilePtr& tile)
{
    const auto it = std::find(m_foregroundTiles.begin(), m_foregroundTiles.end(), tile);
    // Only the first match is removed; a tile not listed is ignored.
    if (it != m_foregroundTiles.end())
        m_foregroundTiles.erase(it);
}
