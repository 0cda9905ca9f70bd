/*
 * Exposes the game map widget to scripts in two steps. registerUIMap builds the UIMap class as a
 * UIWidget subclass with camera, zoom, floor, drawing-option, shader, lighting and spectator
 * methods. registerClientMapWidgetNames adds more names to that existing class table and collects
 * each under a "UIMap:" prefix into g_startupNames, which registeredClientStartupNames hands out.
 */
#include "api/clientapi.h"
#include "api/clientapibinder.h"

#include "fwapi/fwapi.h"
#include "game/creature.h"
#include "gameui/uimap.h"
#include "graphics/shader/paintershaderprogram.h"
#include "map/tile.h"

namespace {
// Holds the names collected by the latest registration pass; file scope keeps the reference
// returned by registeredClientStartupNames valid.
std::vector<std::string> g_startupNames;
}

void clientapi::registerUIMap()
{
    // drawSelf, setShader and getPosition are overloaded, so each is cast to the one form scripts
    // get: drawSelf taking a DrawPoolType, setShader a name and two floats, getPosition a screen
    // Point.
    Class<UIMap, UIWidget>()
        .staticFn("create", makeNew<UIMap>())
        .member("drawSelf", static_cast<void (UIWidget::*)(DrawPoolType)>(&UIWidget::drawSelf))
        .member("movePixels", &UIMap::movePixels)
        .member("setZoom", &UIMap::setZoom)
        .member("zoomIn", &UIMap::zoomIn)
        .member("zoomOut", &UIMap::zoomOut)
        .member("followCreature", &UIMap::followCreature)
        .member("setCameraPosition", &UIMap::setCameraPosition)
        .member("setMaxZoomIn", &UIMap::setMaxZoomIn)
        .member("setMaxZoomOut", &UIMap::setMaxZoomOut)
        .member("lockVisibleFloor", &UIMap::lockVisibleFloor)
        .member("unlockVisibleFloor", &UIMap::unlockVisibleFloor)
        .member("setVisibleDimension", &UIMap::setVisibleDimension)
        .member("setFloorViewMode", &UIMap::setFloorViewMode)
        .member("setDrawNames", &UIMap::setDrawNames)
        .member("setDrawHealthBars", &UIMap::setDrawHealthBars)
        .member("setDrawLights", &UIMap::setDrawLights)
        .member("setLimitVisibleDimension", &UIMap::setLimitVisibleDimension)
        .member("setDrawManaBar", &UIMap::setDrawManaBar)
        .member("setKeepAspectRatio", &UIMap::setKeepAspectRatio)
        .member("setShader", static_cast<void (UIMap::*)(std::string_view, float, float)>(&UIMap::setShader))
        .member("getShader", &UIMap::getShader)
        .member("getNextShader", &UIMap::getNextShader)
        .member("isSwitchingShader", &UIMap::isSwitchingShader)
        .member("setMinimumAmbientLight", &UIMap::setMinimumAmbientLight)
        .member("setShadowFloorIntensity", &UIMap::setShadowFloorIntensity)
        .member("setLimitVisibleRange", &UIMap::setLimitVisibleRange)
        .member("setDrawViewportEdge", &UIMap::setDrawViewportEdge)
        .member("isDrawingNames", &UIMap::isDrawingNames)
        .member("isDrawingHealthBars", &UIMap::isDrawingHealthBars)
        .member("isDrawingLights", &UIMap::isDrawingLights)
        .member("isLimitedVisibleDimension", &UIMap::isLimitedVisibleDimension)
        .member("isDrawingManaBar", &UIMap::isDrawingManaBar)
        .member("isLimitVisibleRangeEnabled", &UIMap::isLimitVisibleRangeEnabled)
        .member("isKeepAspectRatioEnabled", &UIMap::isKeepAspectRatioEnabled)
        .member("isInRange", &UIMap::isInRange)
        .member("getVisibleDimension", &UIMap::getVisibleDimension)
        .member("getFloorViewMode", &UIMap::getFloorViewMode)
        .member("getFollowingCreature", &UIMap::getFollowingCreature)
        .member("getCameraPosition", &UIMap::getCameraPosition)
        .member("getPosition", static_cast<Position (UIMap::*)(const Point&) const>(&UIMap::getPosition))
        .member("getTile", &UIMap::getTile)
        .member("getMaxZoomIn", &UIMap::getMaxZoomIn)
        .member("getMaxZoomOut", &UIMap::getMaxZoomOut)
        .member("getZoom", &UIMap::getZoom)
        .member("getMinimumAmbientLight", &UIMap::getMinimumAmbientLight)
        .member("getSpectators", &UIMap::getSpectators)
        .member("getSightSpectators", &UIMap::getSightSpectators)
        .member("setCrosshairTexture", &UIMap::setCrosshairTexture)
        .member("setDrawHighlightTarget", &UIMap::setDrawHighlightTarget)
        .member("setAntiAliasingMode", &UIMap::setAntiAliasingMode)
        .member("setFloorFading", &UIMap::setFloorFading)
        .member("clearTiles", &UIMap::clearTiles)
        .member("setDrawHarmony", &UIMap::setDrawHarmony);
}

void registerClientMapWidgetNames()
{
    // Cleared first, so a second pass lists each name once rather than twice.
    g_startupNames.clear();
    // Collection into g_startupNames covers only the binds between this call and
    // recordInto(nullptr) below.
    fwapi::recordInto(&g_startupNames);
    // The class is declared already: the names join its table.
    const auto bind = [](std::string_view name, auto member) {
        // Adds to the UIMap table built by registerUIMap; the auto parameter lets each member
        // pointer keep its own type.
        g_lua.bindClassMemberFn<UIMap>(name, member);
        // For example, setWeather is recorded as "UIMap:setWeather".
        fwapi::record("UIMap:" + std::string(name));
    };
    bind("setWeather", &UIMap::setWeather);
    bind("setMist", &UIMap::setMist);
    bind("setMistNow", &UIMap::setMistNow);
    bind("setWeatherNow", &UIMap::setWeatherNow);
    bind("osvSomExterno", &UIMap::osvSomExterno);
    bind("osvCoberto", &UIMap::osvCoberto);
    bind("setMistSemLuz", &UIMap::setMistSemLuz);
    fwapi::recordInto(nullptr);
}

// Empty until the first registration pass, then the names of the latest pass.
const std::vector<std::string>& registeredClientStartupNames() { return g_startupNames; }
