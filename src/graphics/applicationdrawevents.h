#pragma once

#include <string>

#include "graphics/drawpool.h"

// How the frame loop asks the game client to prepare its drawing. Called on the logic task or
// its draw tasks.
class ApplicationDrawEvents
{
public:
    virtual ~ApplicationDrawEvents() = default;

    // Once per prepared frame, before the map pool is prepared.
    virtual void preLoad() = 0;
    // Prepares the draw list of a pool.
    virtual void draw(DrawPoolType type) = 0;
    // Whether the pool needs preparing in this pass.
    virtual bool canDraw(DrawPoolType type) const = 0;
    // Whether the map side has something new to show in this pass: a change made since it was
    // last prepared, or a time its last frame noted (an animation's next phase) reached. A
    // handler that cannot tell answers true.
    virtual bool isMapChangeDue() const { return true; }
    virtual bool requiresAsyncTextures() const = 0;
    // True forces asynchronous texture loading on.
    virtual bool forcesAsyncTextures() const = 0;
    virtual void setLoadingAsyncTexture(bool loading) = 0;
    virtual void doMapScreenshot(std::string fileName) = 0;
};
