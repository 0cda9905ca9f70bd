/*
 * Almost every setter and getter forwards straight to the owned map view. The widget itself keeps
 * only the zoom, its two limits, the aspect ratio, the keep-aspect-ratio and limit-visible-range
 * flags, and the two map rectangles. Callers reach the view through getMapView for anything not
 * forwarded here, and reach the widget side of a MapWidget through asWidget.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "game/mapwidget.h"
#include "map/mapview.h"
#include "ui/uiwidget.h"

// The widget that shows the game world through its own map view: it keeps the map rectangle
// inside its padding, turns the zoom into the view's visible dimension, prepares the map
// passes into the draw pools and leaves the map area of the user interface transparent.
// Logic task, except draw, which the client's draw tasks call for their pools.
class UIMap : public UIWidget, public MapWidget
{
public:
    UIMap();
    ~UIMap() override;

    // Prepares the view's pass of that pool (the pool is current).
    using UIWidget::draw;
    // The using declaration above keeps UIWidget's other draw overloads visible; without it, this
    // override would hide them.
    void draw(DrawPoolType type) override;
    // Returns this same object as a UIWidget pointer, so code that holds only the MapWidget side
    // can reach the widget.
    UIWidgetPtr asWidget() override { return static_self_cast<UIWidget>(); }
    void drawSelf(DrawPoolType drawPane) override;

    void movePixels(int x, int y) { m_mapView->movePixels(x, y); }
    // Always false, as scripts expect.
    bool setZoom(int zoom);
    // Only declared here; how far these may go against m_maxZoomIn and m_maxZoomOut is decided in
    // their definitions.
    bool zoomIn();
    bool zoomOut();
    void followCreature(const CreaturePtr& creature) { m_mapView->followCreature(creature); }
    void setCameraPosition(const Position& pos) { m_mapView->setCameraPosition(pos); }
    // The int is narrowed to uint16_t, so values outside 0..65535 wrap: -1 is stored as 65535.
    void setMaxZoomIn(int value) { m_maxZoomIn = static_cast<uint16_t>(value); }
    void setMaxZoomOut(int value) { m_maxZoomOut = static_cast<uint16_t>(value); }
    // The floor is narrowed to uint8_t before it reaches the view, so 256 locks floor 0.
    void lockVisibleFloor(int floor) { m_mapView->lockVisibleFloor(static_cast<uint8_t>(floor)); }
    void unlockVisibleFloor() { m_mapView->unlockVisibleFloor(); }
    void setVisibleDimension(const Size& dimension);
    void setFloorViewMode(Qln::FloorViewMode mode);
    void setDrawNames(bool draw) { m_mapView->setDrawNames(draw); }
    void setDrawHealthBars(bool draw) { m_mapView->setDrawHealthBars(draw); }
    void setDrawLights(bool draw) { m_mapView->setDrawLights(draw); }
    void setLimitVisibleDimension(bool limit);
    void setDrawManaBar(bool draw) { m_mapView->setDrawManaBar(draw); }
    void setDrawHarmony(bool draw) { m_mapView->setDrawHarmony(draw); }
    void setKeepAspectRatio(bool enable);
    void setShader(std::string_view name, float fadeIn, float fadeOut);
    PainterShaderProgramPtr getShader() const { return m_mapView->getShader(); }
    PainterShaderProgramPtr getNextShader() const { return m_mapView->getNextShader(); }
    bool isSwitchingShader() const { return m_mapView->isSwitchingShader(); }
    void setMinimumAmbientLight(float intensity) { m_mapView->setMinimumAmbientLight(intensity); }
    void setShadowFloorIntensity(float intensity) { m_mapView->setShadowFloorIntensity(intensity); }
    void setLimitVisibleRange(bool limit);
    void setDrawViewportEdge(bool draw);
    void setCrosshairTexture(const std::string& path) { m_mapView->setCrosshairTexture(path); }
    void setDrawHighlightTarget(bool draw) { m_mapView->setDrawHighlightTarget(draw); }
    void setAntiAliasingMode(Qln::AntialiasingMode mode) { m_mapView->setAntiAliasingMode(mode); }
    void setFloorFading(uint16_t milliseconds) { m_mapView->setFloorFading(milliseconds); }
    // Only the view's foreground tiles are cleared.
    void clearTiles() { m_mapView->clearForegroundTiles(); }

    bool isDrawingNames() const { return m_mapView->isDrawingNames(); }
    bool isDrawingHealthBars() const { return m_mapView->isDrawingHealthBars(); }
    // This reads true only when the view both draws lights and has its light view enabled, so it
    // can stay false after setDrawLights(true).
    bool isDrawingLights() const { return m_mapView->isDrawingLights() && m_mapView->isLightViewEnabled(); }
    bool isLimitedVisibleDimension() const { return m_mapView->isLimitingVisibleDimension(); }
    bool isDrawingManaBar() const { return m_mapView->isDrawingManaBar(); }
    // This flag and the one below are read from the widget's own fields, not from the map view.
    bool isLimitVisibleRangeEnabled() const { return m_limitVisibleRange; }
    bool isKeepAspectRatioEnabled() const { return m_keepAspectRatio; }
    bool isInRange(const Position& pos) const { return m_mapView->isInRange(pos); }
    Size getVisibleDimension() const { return m_mapView->getVisibleDimension(); }
    Qln::FloorViewMode getFloorViewMode() const { return m_mapView->getFloorViewMode(); }
    CreaturePtr getFollowingCreature() const { return m_mapView->getFollowingCreature(); }
    Position getCameraPosition() const { return m_mapView->getCameraPosition(); }
    Position getPosition(const Point& point) const { return m_mapView->getPosition(point); }
    // The point is first turned into a map position, and the view's top tile at that position is
    // returned.
    TilePtr getTile(const Point& point) const { return m_mapView->getTopTile(m_mapView->getPosition(point)); }
    int getMaxZoomIn() const { return m_maxZoomIn; }
    int getMaxZoomOut() const { return m_maxZoomOut; }
    int getZoom() const { return m_zoom; }
    float getMinimumAmbientLight() const { return m_mapView->getMinimumAmbientLight(); }
    std::vector<CreaturePtr> getSpectators(bool multiFloor) const { return m_mapView->getSpectators(multiFloor); }
    std::vector<CreaturePtr> getSightSpectators(bool multiFloor) const
    {
        return m_mapView->getSightSpectators(multiFloor);
    }

    // The names the client's start-up adds.
    bool setWeather(const std::string& name, float intensity) { return m_mapView->setWeather(name, intensity); }
    bool setWeatherNow(const std::string& name, float intensity) { return m_mapView->setWeatherNow(name, intensity); }
    void setMist(float density) { m_mapView->setMist(density); }
    void setMistNow(float density) { m_mapView->setMistNow(density); }
    // Forwards to the view's setMistWithoutLight.
    void setMistSemLuz(bool without) { m_mapView->setMistWithoutLight(without); }
    // Whether the camera stands under a roof.
    bool osvCoberto() const;
    // Modules ask it before outdoor sounds; always true.
    bool osvSomExterno() const { return true; }

    // Hands out a reference to the widget's own pointer, which stays valid only as long as the
    // widget does.
    const MapViewPtr& getMapView() const override { return m_mapView; }
    // The local rectangle, as opposed to the screen rectangle below.
    const Rect& getMapRect() const { return m_mapRect; }
    // The map rectangle in pixels: the view's destination rectangle.
    const Rect& getScreenMapRect() const override { return m_screenMapRect; }
    float getAspectRatio() const { return m_aspectRatio; }

protected:
    void onStyleApply(std::string_view styleName, const WYMLNodePtr& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;

private:
    void updateMapRect();
    void updateMapSize();

    MapViewPtr m_mapView;
    // Starts as {0, 0, 1, 1} rather than as an empty rectangle.
    Rect m_mapRect{0, 0, 1, 1};
    Rect m_screenMapRect;
    // This declaration gives no initial value, unlike most of the fields around it; m_zoom is the
    // same.
    float m_aspectRatio;
    bool m_keepAspectRatio = true;
    bool m_limitVisibleRange = false;
    // The default limits are 3 for zooming in and 513 for zooming out.
    uint16_t m_maxZoomIn = 3;
    uint16_t m_maxZoomOut = 513;
    uint16_t m_zoom;
};

using UIMapPtr = std::shared_ptr<UIMap>;
