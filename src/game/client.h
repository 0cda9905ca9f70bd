#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "graphics/applicationdrawevents.h"

// The game client's part in the frame loop: it prepares the map-side draw pools.
class UIWidget;

class Client : public ApplicationDrawEvents
{
public:
    // Registers the client script API (through the registration the program installed) and
    // sets the game defaults.
    void init();
    void terminate();

    void preLoad() override {}
    void draw(DrawPoolType type) override;
    bool canDraw(DrawPoolType type) const override;
    // Both answer whether sprites come from the sprite sheets: protocol version 1281 or later
    // with feature 100 off.
    bool requiresAsyncTextures() const override;
    bool forcesAsyncTextures() const override;
    // Reopens the sprite file's slots for the new texture-loading mode.
    void setLoadingAsyncTexture(bool loading) override;
    void doMapScreenshot(std::string) override {}

    // The map widget ("gameMapPanel"); widgets attached to map objects become its children.
    const std::shared_ptr<UIWidget>& getMapWidget() const { return m_mapWidget; }
    void setMapWidget(std::shared_ptr<UIWidget> widget) { m_mapWidget = std::move(widget); }

    // Opacities of effects and missiles drawn on the map, 0 to 1; read by the draw tasks.
    void setEffectAlpha(float alpha) { m_effectAlpha.store(alpha, std::memory_order_relaxed); }
    float getEffectAlpha() const { return m_effectAlpha.load(std::memory_order_relaxed); }
    void setMissileAlpha(float alpha) { m_missileAlpha.store(alpha, std::memory_order_relaxed); }
    float getMissileAlpha() const { return m_missileAlpha.load(std::memory_order_relaxed); }

    // The client script API lies above the game: the program installs its registration here
    // before init runs. Null leaves the script state as it is.
    static void setLuaRegistration(void (*registration)()) { s_luaRegistration = registration; }

private:
    static inline void (*s_luaRegistration)() = nullptr;
    std::shared_ptr<UIWidget> m_mapWidget;
    std::atomic<float> m_effectAlpha{1.f};
    std::atomic<float> m_missileAlpha{1.f};
};

extern Client g_client;
