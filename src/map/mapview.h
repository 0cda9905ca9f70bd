#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/timer.h"
#include "game/lightview.h"
#include "game/position.h"
#include "map/awarerange.h"
#include "script/luaobject.h"

class Creature;
class LightView;
class MapView;
class PainterShaderProgram;
class Texture;
class Tile;
class WorkerPool;
using CreaturePtr = std::shared_ptr<Creature>;
using LightViewPtr = std::shared_ptr<LightView>;
using MapViewPtr = std::shared_ptr<MapView>;
using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;
using TexturePtr = std::shared_ptr<Texture>;
using TilePtr = std::shared_ptr<Tile>;

namespace Qln {
enum AntialiasingMode : uint8_t
{
    AntialiasingDisabled = 0,
    AntialiasingEnabled = 1,
    AntialiasingSmoothRetro = 2
};

enum FloorViewMode : uint32_t
{
    FloorViewNormal = 0,
    FloorViewFade = 1,
    FloorViewLocked = 2,
    FloorViewAlways = 3,
    FloorViewAlwaysTransparent = 4
};
} // namespace Qln

// Where the current frame puts the map: the destination rectangle on the screen, the source
// rectangle in the map frame buffer and its origin, the stretch from one to the other, the
// render scale, the camera and the squares around it that creature information covers.
struct MapFrameInfo
{
    Rect destRect;
    Rect srcRect;
    Point srcOrigin;
    float horizontalStretch = 1.f;
    float verticalStretch = 1.f;
    float renderScale = 1.f;
    Position cameraPosition;
    AwareRange viewExtent;

    // On the camera floor and inside the extent less one square at the top and left and two
    // at the right and bottom: the squares the view shows.
    bool isInRange(const Position& pos) const;
};

// The renderer of one map widget: the camera, the geometry and zoom, the floors drawn and
// their fading, and the per-floor cache of tiles to draw; the queries from screen points to
// squares, the light state, the map shader switch and the highlighted tile; fog and weather.
//
// Threads: everything runs on the logic task, except
// - the parallel rebuild of the tile cache, whose worker-pool tasks read the map and write
//   their own shares' scratch, their own ranges of the caches' slots and the corpse marks of
//   the tiles they filed, while the logic task takes part and then waits for them;
// - the frame-buffer resize, the smooth flag and the shader switch, posted to the window
//   dispatcher;
// - the fog pass on the main thread. The state it shares with the logic task (fog, weather,
//   flash, the map shader in force and its switch) is read and written under m_stateMutex,
//   the weather mask under m_maskMutex.
class MapView : public LuaObject
{
public:
    struct FloorCache
    {
        std::vector<TilePtr> lightTiles;
        std::vector<TilePtr> drawTiles;
        Timer fadeTimer;
    };

    MapView();
    ~MapView() override;

    // --- per frame (logic task) ---
    void updateViewRect(const Rect& rect);
    void prepareFrame();
    const MapFrameInfo& getFrameInfo() const { return m_frameInfo; }

    // --- drawing passes, each into its pool while that pool is current ---
    // The floors, missiles, floor overlays, flash and crosshair (map pool).
    void draw();
    // A draw action that, when the map pool is drawn, sets the fog pass and the painter reset
    // around the drawing of its frame buffer to the screen.
    void registerEvents();
    // The light map of the visible floors (light pool).
    void drawLights();
    // Names, bars and marks above the creatures in view; updates their covered flags.
    void drawCreatureInformation();
    // The rain overlay, static and animated texts and the foreground tiles' texts, over the
    // widget's map rectangle (foreground map pool).
    void drawTexts(const Rect& widgetRect);

    // --- camera ---
    // A creature marks it camera-following; none while one is followed frees the camera at
    // that creature's position.
    void followCreature(const CreaturePtr& creature);
    void setCameraPosition(const Position& position);
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
    bool isFollowingCreature() const { return m_followingCreature && m_follow; }
    Position getCameraPosition() const;
    // Scrolls a free camera by pixels; whole squares move the camera.
    void movePixels(int x, int y);
    const Point& getMoveOffset() const { return m_moveOffset; }

    // --- geometry and zoom ---
    void setVisibleDimension(const Size& dimension);
    const Size& getVisibleDimension() const { return m_visibleDimension; }
    const Size& getDrawDimension() const { return m_drawDimension; }
    void updateGeometry(const Size& visibleDimension);
    void setAntiAliasingMode(Qln::AntialiasingMode mode);
    Qln::AntialiasingMode getAntiAliasingMode() const { return m_antiAliasingMode; }
    Rect calcSourceRect(const Size& destSize) const;
    // The camera's square within the drawn area, in tiles.
    const Point& getVirtualCenterOffset() const { return m_virtualCenterOffset; }
    // Pixels per square in the map frame buffer.
    int getTileSize() const { return m_tileSize; }
    const Rect& getFrameRect() const { return m_frameRect; }
    float getRenderScale() const { return m_frameInfo.renderScale; }
    bool isRebuildingOnWorkerPool() const { return m_rebuildOnWorkerPool; }
    // Overrides the geometry's choice of a parallel rebuild until the next geometry change;
    // for comparisons and measurements.
    void setRebuildOnWorkerPool(bool parallel) { m_rebuildOnWorkerPool = parallel; }
    // The pool the parallel rebuild runs on (g_workerPool by default): as many threads as the
    // pool has take shares of it, the calling one among them.
    void setRebuildPool(WorkerPool& pool);
    bool isKeepingCoveredTiles() const { return m_keepCoveredTiles; }
    void setLimitVisibleDimension(bool limit) { m_limitVisibleDimension = limit; }
    bool isLimitingVisibleDimension() const { return m_limitVisibleDimension; }
    void setDrawViewportEdge(bool draw) { m_drawViewportEdgeRequested = draw; }
    // The next visible dimension is applied even when it equals the current one.
    void forgetVisibleDimension() { m_visibleDimension = Size(0, 0); }
    // The next tile-cache rebuild recomputes the floors as after a camera move.
    void invalidateLastCameraPosition() { m_lastCameraPosition = Position(); }
    bool isDrawingViewportEdge() const { return m_drawViewportEdge; }

    // The drawing range per walking direction (0 to 7, 8 for none) and the one in force.
    const AwareRange& getDirectionRange(uint8_t direction) const { return m_directionRanges.at(direction); }
    const AwareRange& getViewRange() const { return m_viewRange; }
    void useDirectionRange(uint8_t direction);

    // --- floors ---
    void lockVisibleFloor(int floor);
    void unlockVisibleFloor();
    uint8_t getLockedFirstVisibleFloor() const { return m_lockedFirstVisibleFloor; }
    void setFloorViewMode(Qln::FloorViewMode mode);
    Qln::FloorViewMode getFloorViewMode() const { return m_floorViewMode; }
    void setFloorFading(uint16_t milliseconds) { m_floorFading = milliseconds; }
    uint16_t getFloorFading() const { return m_floorFading; }
    uint8_t calcFirstVisibleFloor(bool checkLimits) const;
    float getFadeLevel(uint8_t floor) const;
    uint8_t getCachedFirstVisibleFloor() const { return m_firstVisibleFloor; }
    uint8_t getCachedLastVisibleFloor() const { return m_lastVisibleFloor; }
    uint8_t getLowestFilledFloor() const { return m_lowestFilledFloor; }
    uint8_t getHighestFilledFloor() const { return m_highestFilledFloor; }
    int getFadeKind() const { return m_fadeKind; }
    bool isFloorFadeFinished() const { return m_floorFadeFinished; }

    // --- the tile cache ---
    void updateVisibleTiles();
    const std::vector<FloorCache>& getFloorCaches() const { return m_floorCache; }
    const FloorCache& getFloorCache(uint8_t floor) const { return m_floorCache.at(floor); }

    // A view starts with every refresh due.
    bool mustRefreshVisibleTiles() const { return m_refreshVisibleTiles; }
    void requestVisibleTilesRefresh() { m_refreshVisibleTiles = true; }
    bool mustResetCoveringCache() const { return m_resetCoveringCache; }
    void requestCoveringCacheReset() { m_resetCoveringCache = true; }
    bool mustRefreshRect() const { return m_refreshRect; }
    void requestRectRefresh() { m_refreshRect = true; }
    // What the next frame would consume.
    void clearRefreshFlags()
    {
        m_refreshVisibleTiles = false;
        m_resetCoveringCache = false;
        m_refreshRect = false;
    }

    // Tiles with a text or a timer, drawn by the foreground pass; each once.
    void addForegroundTile(const TilePtr& tile);
    void removeForegroundTile(const TilePtr& tile);
    const std::vector<TilePtr>& getForegroundTiles() const { return m_foregroundTiles; }
    void clearForegroundTiles() { m_foregroundTiles.clear(); }
    // The view of the client's map widget, which tiles register their texts with; none while
    // the client has no map widget.
    static MapViewPtr getCurrentMapView();

    // --- queries ---
    Position getPosition(const Point& screenPoint) const;
    TilePtr getTopTile(Position pos) const;
    bool isPositionCovered(const Position& pos, bool ignoreItems) const;
    std::vector<CreaturePtr> getSpectators(bool multiFloor) const;
    std::vector<CreaturePtr> getSightSpectators(bool multiFloor) const;
    bool isInRange(const Position& pos) const { return m_frameInfo.isInRange(pos); }
    const Position& getMousePosition() const { return m_mousePosition; }
    void setMousePosition(const Position& pos) { m_mousePosition = pos; }

    // --- light ---
    void updateLight();
    void setMinimumAmbientLight(float intensity);
    float getMinimumAmbientLight() const { return m_minimumAmbientLight; }
    void setShadowFloorIntensity(float intensity);
    float getShadowFloorIntensity() const { return m_shadowFloorIntensity; }
    void setDrawLights(bool draw);
    bool isDrawingLights() const { return m_drawLights; }
    const LightViewPtr& getLightView() const { return m_lightView; }
    // Results of the last updateLight.
    bool isLightViewEnabled() const { return m_lightViewEnabled; }
    bool isLightFullFloor() const { return m_lightFullFloor; }
    bool isLightPoolEnabled() const { return m_lightPoolEnabled; }
    uint8_t getLightIntensity() const { return m_lightIntensity; }
    // The light map's size in tiles: the aware range's, or the draw dimension where larger.
    Size getLightDimension() const;

    // --- the map shader (any thread; the switch runs on the main thread) ---
    void setShader(const std::string& name, float fadeIn, float fadeOut);
    PainterShaderProgramPtr getShader() const;
    PainterShaderProgramPtr getNextShader() const;
    bool isSwitchingShader() const;

    // --- highlight ---
    void highlightTileAt(const Position& pos);
    void clearHighlight();
    const TilePtr& getHighlightedTile() const { return m_highlightedTile; }
    // Drops the highlighted tile when it stands at the position (the map cleans that tile).
    void dropHighlightedTileAt(const Position& position);
    void setCrosshairTexture(const std::string& path);
    const TexturePtr& getCrosshairTexture() const { return m_crosshairTexture; }
    void setDrawHighlightTarget(bool draw) { m_drawHighlightTarget = draw; }
    bool isDrawingHighlightTarget() const { return m_drawHighlightTarget; }
    bool isHighlightingThroughFloors() const { return m_highlightThroughFloors; }
    void setHighlightThroughFloors(bool enabled) { m_highlightThroughFloors = enabled; }
    // The Shift bit of a keyboard-modifier change: highlights through floors while held.
    void onKeyboardModifiers(bool shift);

    // --- fog and weather (logic task; the fog pass on the main thread) ---
    // Starts, changes or ends rain or snow ("clear" or 0 ends it); "thunder" only flashes.
    bool setWeather(const std::string& name, float intensity);
    void setMist(float density);
    // The same, reaching the target at once instead of easing toward it.
    bool setWeatherNow(const std::string& name, float intensity);
    void setMistNow(float density);
    // Mist without the light map, for comparison.
    void setMistWithoutLight(bool without);
    // Makes the fog shader the map shader while fog or weather is active.
    void applyFogShader();
    bool isWeatherOrFogActive() const;
    // The logic side of a frame: the fog shader state, the weather easing, the release of
    // unused textures and the weather mask.
    void updateWeather();
    void updateWeatherMask();
    bool isFogEnabled() const;
    float getFogTarget() const;
    float getFogDensity() const;
    std::string getWeatherName() const;
    float getWeatherTarget() const;
    float getWeatherIntensity() const;
    std::pair<std::string, float> getPendingWeather() const;
    float getFlash() const;
    bool isFogShaderActive() const { return m_fogShaderActive; }
    bool areSplashesOn() const { return m_splashesOn; }
    const TexturePtr& getRainTexture() const { return m_rainTexture; }
    const TexturePtr& getSplashTexture() const { return m_splashTexture; }
    // The last weather mask handed to the main thread: RGBA bytes per draw-dimension square.
    std::vector<uint8_t> copyWeatherMask(Size* size = nullptr) const;

    // Where a splash falls on a square at a clock time, for an intensity: whether it is drawn,
    // its offset in pixels and the frame of a strip of `frames`.
    struct Splash
    {
        bool draw = false;
        Point offset;
        int frame = 0;
    };
    static Splash splashAt(const Position& pos, int64_t millis, float intensity, int tileSize, int frames);
    // Drawing helpers of the map passes, into the current pool: a tile's splash, the flash
    // over the frame and the rain overlay over the screen.
    void drawSplash(const Tile& tile, const Point& dest);
    void drawFlash();
    void drawRainOverlay();
    // The frame-buffer point of a square as the view draws it.
    Point transformPositionTo2D(const Position& pos) const;

    // --- the fog pass (main thread, around the map frame buffer's drawing) ---
    // After the frame buffer is drawn: the painter's shader and opacity back to their defaults.
    static void endFogPass();
    // The weather mask's texture (main thread).
    const TexturePtr& getWeatherMaskTexture() const { return m_maskTexture; }

    // --- plain flags of the widget ---
    void setDrawNames(bool draw) { m_drawNames = draw; }
    bool isDrawingNames() const { return m_drawNames; }
    void setDrawHealthBars(bool draw) { m_drawHealthBars = draw; }
    bool isDrawingHealthBars() const { return m_drawHealthBars; }
    void setDrawManaBar(bool draw) { m_drawManaBar = draw; }
    bool isDrawingManaBar() const { return m_drawManaBar; }
    void setDrawHarmony(bool draw) { m_drawHarmony = draw; }
    bool isDrawingHarmony() const { return m_drawHarmony; }

private:
    // One share of the parallel rebuild: a range of diagonals and, per floor, the tiles filed
    // there, as the map's own slots (the map does not change while the rebuild runs, and no
    // reference count is touched until the tiles take their places in the view's caches).
    struct ShareFloor
    {
        std::vector<const TilePtr*> drawTiles;
        std::vector<const TilePtr*> lightTiles;
        // Filed tiles whose corpse marks are left to the logic task, in filing order: those
        // with a lying corpse and those still holding the neighbours of one.
        std::vector<const TilePtr*> corpseTiles;
        // Where the share's tiles start in the view's caches of the floor.
        size_t drawOffset = 0;
        size_t lightOffset = 0;
    };
    // Apart by a cache line: each is written by the thread that took it.
    struct alignas(64) RebuildShare
    {
        int firstDiagonal = 0;
        int lastDiagonal = 0;
        uint8_t lowest = 0;
        uint8_t highest = 0;
        std::vector<ShareFloor> floors;
        // Cached tiles the share replaced that the map no longer holds: released on the logic
        // task, where a tile may be destroyed.
        std::vector<TilePtr> retired;
    };
    struct RebuildJob;
    struct RebuildSettings
    {
        uint8_t collectStart = 0;
        bool skipCovered = false;
        bool resetCovering = false;
    };

    uint8_t calcLastVisibleFloor() const;
    Position transparencyReference(uint8_t z) const;
    bool isInTransparentRange(const Position& reference, const Position& pos) const;
    // A frame-buffer point on the screen.
    Point toScreen(const Point& frameBufferPoint) const;
    void drawCrosshair();
    bool isUsingLightMask() const;
    LightView::MapCopy copyLightMask() const;
    // Files the tiles of the diagonals [first, last) into the sink, widening the range.
    template<typename Sink>
    void collect(int firstDiagonal, int lastDiagonal, Sink& sink, uint8_t& lowest, uint8_t& highest,
                 const RebuildSettings& settings) const;
    // The shares a parallel rebuild of the current dimension splits into; 1 when it is too
    // small to be worth splitting.
    int planShares();
    void collectParallel(const RebuildSettings& settings);
    // The part each thread takes in a parallel rebuild: shares filed, then placed.
    static void runShares(RebuildJob& job);
    void collectShare(RebuildShare& share, const RebuildSettings& settings) const;
    // By the thread that filed the last share: each share's offsets and the caches' sizes.
    void sizeCachesForShares();
    void placeShare(RebuildShare& share);
    void resizeLightView();
    void postFramebufferResize(const Size& size) const;

    // The view's geometry and the light as the fog pass needs them, copied on the logic task.
    struct FogFrame
    {
        Position camera;
        Rect srcRect;
        Size frameBuffer;
        Size drawDimension;
        int tileSize = 0;
        Point centerOffset;
        float zoom = 1.f;
        uint8_t worldLight = 255;
        float minimumAmbientLight = 0.f;
    };
    // Under m_stateMutex; whether fog was switched on (the light state then needs an update).
    bool applyFogShaderLocked();
    // Posted from the main thread: the re-application of the fog shader, the restore of the
    // postponed weather and of the saved map shader.
    void postApplyFogShader();
    void postWeatherRestore();
    void postShaderRestore();
    void postToLogic(void (MapView::*step)());
    void feedFogUniforms(const PainterShaderProgram& program, const FogFrame& frame, int64_t now);
    template<typename Mark> void forEachRainQuad(const Position& camera, int x, int y, bool forMask, Mark&& mark) const;

public:
    FogFrame captureFogFrame() const;
    // Eases the fog, completes a shader switch, feeds the map shader and sets the painter's
    // shader and opacity for the frame buffer's drawing; the opacity of the shader fade.
    float runFogPass(const FogFrame& frame);

private:
    MapFrameInfo m_frameInfo;
    uint8_t m_lockedFirstVisibleFloor = 255;
    uint8_t m_firstVisibleFloor = 0;
    uint8_t m_lastVisibleFloor = 0;
    uint8_t m_lowestFilledFloor = 0;
    uint8_t m_highestFilledFloor = 0;
    uint16_t m_tileSize = 0;
    uint16_t m_floorFading = 500;
    float m_minimumAmbientLight = 0.f;
    float m_shadowFloorIntensity = 0.f;
    Rect m_frameRect{0, 0, -1, -1};
    Size m_drawDimension{-1, -1};
    Size m_visibleDimension{-1, -1};
    Point m_virtualCenterOffset;
    Point m_moveOffset;
    Position m_freeCameraPosition;
    Position m_lastCameraPosition;
    Position m_mousePosition;
    std::array<AwareRange, 9> m_directionRanges{};
    AwareRange m_viewRange;
    bool m_limitVisibleDimension = true;
    bool m_refreshVisibleTiles = true;
    bool m_refreshRect = true;
    bool m_resetCoveringCache = true;
    bool m_drawHealthBars = true;
    bool m_drawManaBar = true;
    bool m_drawNames = true;
    bool m_follow = true;
    bool m_drawLights = true;
    bool m_drawHarmony = true;
    bool m_floorFadeFinished = false;
    bool m_drawViewportEdge = false;
    bool m_drawViewportEdgeRequested = false;
    bool m_drawHighlightTarget = false;
    bool m_highlightThroughFloors = false;
    bool m_rebuildOnWorkerPool = false;
    bool m_keepCoveredTiles = false;
    int m_fadeKind = 0;
    Qln::AntialiasingMode m_antiAliasingMode = Qln::AntialiasingDisabled;
    std::vector<FloorCache> m_floorCache;
    // The shares of the parallel rebuild, kept from one rebuild to the next.
    std::vector<RebuildShare> m_shares;
    // The caches' sizes the parallel rebuild settles on, per floor (draw, light).
    std::vector<std::pair<size_t, size_t>> m_shareTotals;
    WorkerPool* m_rebuildPool;
    std::vector<TilePtr> m_foregroundTiles;
    LightViewPtr m_lightView;
    CreaturePtr m_followingCreature;
    Qln::FloorViewMode m_floorViewMode = Qln::FloorViewNormal;
    TilePtr m_highlightedTile;
    TexturePtr m_crosshairTexture;

    // Light state of the last updateLight.
    uint8_t m_lightIntensity = 255;
    bool m_lightViewEnabled = false;
    bool m_lightFullFloor = false;
    bool m_lightPoolEnabled = false;

    // Shared with the main thread's frame-buffer pass, under m_stateMutex (recursive: the
    // locked steps ask isWeatherOrFogActive).
    mutable std::recursive_mutex m_stateMutex;
    PainterShaderProgramPtr m_shader;
    PainterShaderProgramPtr m_nextShader;
    float m_fadeInTime = 0.f;
    float m_fadeOutTime = 0.f;
    Timer m_fadeTimer;
    Position m_shaderCameraPosition;
    bool m_shaderSwitchDone = true;
    bool m_fogEnabled = false;
    float m_fogTarget = 0.f;
    float m_fogDensity = 0.f;
    float m_weatherIntensity = 0.f;
    float m_weatherTarget = 0.f;
    std::string m_weatherName;
    std::string m_pendingWeatherName;
    float m_pendingWeatherIntensity = 0.f;
    float m_flash = 0.f;
    bool m_fogWithoutLight = false;
    bool m_fogShaderActive = false;
    // The camera as the logic task last saw it, for a fog shader applied on the main thread.
    Position m_fogCamera;
    PainterShaderProgramPtr m_savedShader;
    PainterShaderProgramPtr m_fogShader;
    // Main thread only.
    int64_t m_lastFogTick = 0;
    int64_t m_lastFogLogTime = 0;
    TexturePtr m_maskTexture;
    // At most one of the posted fog steps waits at a time.
    std::atomic<bool> m_fogReapplyPending{false};

    // Logic task only.
    TexturePtr m_rainTexture;
    TexturePtr m_splashTexture;
    bool m_splashesOn = false;
    Position m_maskCameraPosition;
    int64_t m_maskTime = 0;

    // The weather mask handed to the main thread.
    mutable std::mutex m_maskMutex;
    std::vector<uint8_t> m_maskPixels;
    Size m_maskSize{0, 0};
    bool m_maskReady = false;
};
