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
    bool requiresAsyncTextures() const override { return false; }
    bool forcesAsyncTextures() const override { return false; }
    void setLoadingAsyncTexture(bool) override {}
    void doMapScreenshot(std::string) override {}
};

extern Client g_client;
