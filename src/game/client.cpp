/*
 * Runs the game client's part of the frame loop. On the logic task, preLoad finds or drops the map
 * widget and prepares its view before the draw tasks start. isMapChangeDue and canDraw decide
 * which pools need a new frame, and draw has the widget fill each pool. The foreground-map pass
 * also polls the draw dispatcher and fills the creature-information pool. init and terminate bring
 * the global subsystems up and down in a fixed order, and each step is named for the optional test
 * log.
 */
#include "game/client.h"

#include "assets/spriteappearances.h"
#include "assets/spritemanager.h"
#include "assets/thingtypemanager.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/eventsrun.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/lightview.h"
#include "game/paperdoll.h"
#include "game/redraw.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/framebuffer.h"
#include "graphics/shader/shaderprogram.h"
#include "graphics/shadermanager.h"
#include "map/map.h"
#include "map/mapview.h"
#include "map/minimap.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

Client g_client;

namespace {
// Room for the sheet list of the largest catalogues.
constexpr size_t ReservedSpriteSheets = 4000;
constexpr const char* MapWidgetId = "gameMapPanel";
constexpr const char* DefaultScreenshot = "screenshot_map.png";
// Crop of the map screenshot, in sprites, on each side.
constexpr int ScreenshotCropSprites = 3;
constexpr float FogVisible = 0.001f;

// Enabled, no prepared frame waiting and its refresh interval over.
bool isPoolDue(DrawPoolType type)
{
    const DrawPool* pool = g_drawPool.get(type);
    return pool && pool->isEnabled() && !pool->hasFrameToDraw() && pool->isRefreshDue();
}
} // namespace

void Client::step(std::string_view name)
{
    // Without an installed log this records nothing.
    if (s_stepLog)
        s_stepLog->emplace_back(name);
}

void Client::init()
{
    step("registerLuaFunctions");
    if (s_luaRegistration)
        s_luaRegistration();
    step("registerMapWidget");
    if (s_mapWidgetRegistration)
        s_mapWidgetRegistration();
    step("loadGameConfig");
    g_gameConfig.load();
    step("initMap");
    g_map.init();
    // The minimap keeps a table for every floor index already.
    step("resetGameStates");
    g_game.resetGameStates();
    step("releaseShader");
    ShaderProgram::release();
    step("reserveSpriteSheets");
    g_spriteAppearances.reserveSheets(ReservedSpriteSheets);
    step("initThings");
    g_things.init();
}

void Client::terminate()
{
    step("dropMapWidget");
    // The widget reference is dropped first, before the game states, map and assets it draws from
    // are torn down.
    m_mapWidget = nullptr;
    step("resetGameStates");
    g_game.resetGameStates();
    step("releaseProtocol");
    g_game.setProtocolGame(nullptr);
    step("cleanMap");
    g_map.clean();
    g_minimap.clean();
    step("terminateThings");
    g_things.terminate();
    step("unloadSprites");
    g_sprites.unload();
    g_spriteAppearances.unload();
    step("clearShaders");
    g_shaders.clear();
    step("clearPaperdolls");
    g_paperdolls.clear();
    step("releaseFonts");
    g_gameConfig.releaseFonts();
}

void Client::dropDestroyedWidget()
{
    if (m_mapWidget && m_mapWidget->asWidget()->isDestroyed())
        m_mapWidget = nullptr;
}

void Client::releaseMapWidget(const MapWidget& widget)
{
    // A different widget being current means nothing changes. With none current, the empty frames
    // are still published.
    if (m_mapWidget && m_mapWidget.get() != &widget)
        return;
    m_mapWidget = nullptr;
    for (const DrawPoolType type :
         {DrawPoolType::MAP, DrawPoolType::LIGHT, DrawPoolType::CREATURE_INFORMATION, DrawPoolType::FOREGROUND_MAP})
        g_drawPool.publishEmptyFrame(type);
}

void Client::preLoad()
{
    // Offline, the widget is released, so draw finds none and the next online frame looks it up
    // afresh.
    if (!g_game.isOnline()) {
        m_mapWidget = nullptr;
        return;
    }
    dropDestroyedWidget();
    if (!m_mapWidget) {
        // The cast yields null when the child with that id is not a MapWidget; the frame is then
        // skipped, and the lookup is retried next frame.
        if (const UIWidgetPtr& root = g_ui.getRootWidget())
            m_mapWidget = std::dynamic_pointer_cast<MapWidget>(root->recursiveGetChildById(MapWidgetId));
        if (!m_mapWidget)
            return;
    }
    // What ran before this point shows in this frame; what this frame's drawing notes is due later.
    m_eventsAtPreparation = eventsRunOnThisThread();
    redraw::beginFrame();
    const MapViewPtr& view = m_mapWidget->getMapView();
    // The rectangle is set before prepareFrame, so preparation works on the widget's current
    // screen area, which isMapChangeDue later compares against.
    view->updateViewRect(m_mapWidget->getScreenMapRect());
    view->prepareFrame();
}

bool Client::isMapChangeDue() const
{
    // Each missing precondition reports a change, so the loop goes on to preLoad, which drops or
    // looks up the widget.
    if (!g_game.isOnline() || !m_mapWidget || m_mapWidget->asWidget()->isDestroyed())
        return true;
    if (eventsRunOnThisThread() != m_eventsAtPreparation || redraw::isDue(g_clock.millis()))
        return true;
    const MapView& view = *m_mapWidget->getMapView();
    const MapFrameInfo& frame = view.getFrameInfo();
    return m_mapWidget->getScreenMapRect() != frame.destRect || view.getCameraPosition() != frame.cameraPosition;
}

void Client::draw(DrawPoolType type)
{
    // The UI is rendered on both paths, and both then return: online here, offline at the next
    // check, so this pool never reaches the map code.
    if (type == DrawPoolType::FOREGROUND_UI) {
        g_ui.render();
        if (g_game.isOnline())
            return;
    }
    if (!g_game.isOnline() || type == DrawPoolType::FOREGROUND_UI) {
        // The widget is dropped before the tasks start (preLoad); nothing is drawn offline.
        return;
    }
    // The widget is looked up again before every map frame (preLoad) until it exists.
    const std::shared_ptr<MapWidget> widget = m_mapWidget;
    if (!widget)
        return;
    if (type == DrawPoolType::FOREGROUND_MAP) {
        g_drawDispatcher.poll();
        g_drawPool.preDraw(DrawPoolType::CREATURE_INFORMATION,
                           [&widget] { widget->draw(DrawPoolType::CREATURE_INFORMATION); });
        noteMovingContent(DrawPoolType::CREATURE_INFORMATION);
    }
    // The map pool is drawn by the widget directly; every other pool is drawn through preDraw with
    // the same widget call.
    if (type == DrawPoolType::MAP)
        widget->draw(type);
    else
        g_drawPool.preDraw(type, [&widget, type] { widget->draw(type); });
    noteMovingContent(type);
}

void Client::noteMovingContent(DrawPoolType type)
{
    // What an animated shader draws changes with time alone: the map side is due again when
    // the pool's next frame of it is.
    if (const DrawPool* pool = g_drawPool.get(type); pool && pool->hasMovingContent())
        redraw::dueIn(pool->getRefreshDelayOnce());
}

bool Client::canDraw(DrawPoolType type) const
{
    const bool online = g_game.isOnline();
    switch (type) {
    case DrawPoolType::MAP: {
        const DrawPool* pool = g_drawPool.get(type);
        // Unlike the other pools, the map pool waits on no refresh interval: it only needs to be
        // enabled and have no prepared frame pending.
        return online && pool && pool->isEnabled() && !pool->hasFrameToDraw();
    }
    case DrawPoolType::CREATURE_INFORMATION:
    case DrawPoolType::FOREGROUND_MAP: return online && isPoolDue(type);
    case DrawPoolType::LIGHT: {
        if (!online || !m_mapWidget)
            return false;
        const MapView& view = *m_mapWidget->getMapView();
        // Light is drawn only for a dark light view or for visible fog. For example, fog on with
        // target 0 and density 0.0005 yields false.
        const bool darkLights = view.isDrawingLights() && view.getLightView() && view.getLightView()->isDark();
        const bool mist = view.isFogEnabled() && (view.getFogTarget() > 0.f || view.getFogDensity() > FogVisible);
        return darkLights || mist;
    }
    case DrawPoolType::FOREGROUND_UI: return isPoolDue(type);
    default: return false;
    }
}

bool Client::requiresAsyncTextures() const { return g_game.isUsingProtobuf(); }

bool Client::forcesAsyncTextures() const { return g_game.isUsingProtobuf(); }

void Client::setLoadingAsyncTexture(bool)
{
    // The flag is ignored; the sprite file is reset only when one is loaded.
    if (!g_sprites.getFileName().empty())
        g_sprites.reset();
}

void Client::doMapScreenshot(std::string fileName)
{
    if (!m_mapWidget)
        return;
    if (fileName.empty())
        fileName = DefaultScreenshot;
    // Three sprites per side: with 32-pixel sprites, 96 pixels are cropped from each edge.
    const auto crop = static_cast<uint16_t>(ScreenshotCropSprites * g_gameConfig.getSpriteSize());
    // The save runs later on the window dispatcher. If the map pool or its frame buffer is gone by
    // then, nothing is written.
    g_windowDispatcher.addEvent([fileName = std::move(fileName), crop] {
        if (const DrawPool* pool = g_drawPool.get(DrawPoolType::MAP))
            if (const FrameBufferPtr& frameBuffer = pool->getFrameBuffer())
                frameBuffer->doScreenshot(fileName, crop, crop);
    });
}
