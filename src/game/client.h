#pragma once

#include <string>

#include "graphics/applicationdrawevents.h"

// The game client's part in the frame loop: it prepares the map-side draw pools.
class Client : public ApplicationDrawEvents
{
public:
    // Registers the client script API and sets the game defaults.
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
};

extern Client g_client;
