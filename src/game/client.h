#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/mapwidget.h"
#include "graphics/applicationdrawevents.h"

// The game client's part in the frame loop: it finds the map widget ("gameMapPanel"), decides
// which map pools are due and has the widget prepare them.

class Client : public ApplicationDrawEvents
{
public:
    // Registers the client script API (through the registrations the program installed) and
    // sets the game defaults; terminate undoes it, in the reverse spirit.
    void init();
    void terminate();

    // On the logic task before the draw tasks start: drops a destroyed or offline map widget,
    // looks the widget up while online, and runs the view's per-frame steps, so that the
    // tasks find the view as this step left it.
    void preLoad() override;
    void draw(DrawPoolType type) override;
    bool canDraw(DrawPoolType type) const override;
    // While online with a map widget: a dispatcher event or a server message since the last
    // preparation (anything that may have changed the world or the view), the widget's
    // rectangle or the camera moved, or a time noted by the last frame's drawing reached.
    bool isMapChangeDue() const override;
    // Both answer whether sprites come from the sprite sheets: protocol version 1281 or later
    // with FeatureOldAssetFiles off.
    bool requiresAsyncTextures() const override;
    bool forcesAsyncTextures() const override;
    // Reopens the sprite file's slots for the new texture-loading mode.
    void setLoadingAsyncTexture(bool loading) override;
    // Saves the map frame buffer ("screenshot_map.png" for an empty name) on the main thread.
    void doMapScreenshot(std::string fileName) override;

    // The map widget `widget` is being destroyed (script thread, between the frame loop's
    // preparations). When it is the one drawn, or none is, it is dropped and the map-side
    // pools publish frames that hold nothing: no picture of the map, its texts or its shader
    // stays on the screen once the widget is gone.
    void releaseMapWidget(const MapWidget& widget);

    // The map widget ("gameMapPanel"); widgets attached to map objects become its children.
    const std::shared_ptr<MapWidget>& getMapWidget() const { return m_mapWidget; }
    void setMapWidget(std::shared_ptr<MapWidget> widget) { m_mapWidget = std::move(widget); }

    // Opacities of effects and missiles drawn on the map, 0 to 1; read by the draw tasks.
    void setEffectAlpha(float alpha) { m_effectAlpha.store(alpha, std::memory_order_relaxed); }
    float getEffectAlpha() const { return m_effectAlpha.load(std::memory_order_relaxed); }
    void setMissileAlpha(float alpha) { m_missileAlpha.store(alpha, std::memory_order_relaxed); }
    float getMissileAlpha() const { return m_missileAlpha.load(std::memory_order_relaxed); }

    // The client script API lies above the game: the program installs its registrations here
    // before init runs: the client API, then the map widget's own names. Null skips a step.
    static void setLuaRegistration(void (*registration)()) { s_luaRegistration = registration; }
    static void setMapWidgetRegistration(void (*registration)()) { s_mapWidgetRegistration = registration; }
    // The names of init's and terminate's steps are appended here while set (tests).
    static void setStepLog(std::vector<std::string>* log) { s_stepLog = log; }

private:
    static void step(std::string_view name);
    // Drops the widget once destroyed.
    void dropDestroyedWidget();
    static void noteMovingContent(DrawPoolType type);

    static inline void (*s_luaRegistration)() = nullptr;
    static inline void (*s_mapWidgetRegistration)() = nullptr;
    static inline std::vector<std::string>* s_stepLog = nullptr;
    std::shared_ptr<MapWidget> m_mapWidget;
    // The logic task's count of dispatcher events run when the map side was last prepared.
    uint64_t m_eventsAtPreparation = 0;
    std::atomic<float> m_effectAlpha{1.f};
    std::atomic<float> m_missileAlpha{1.f};
};

extern Client g_client;
