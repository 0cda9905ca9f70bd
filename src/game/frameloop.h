#pragma once

#include <cstdint>

// The frame-loop settings the game client reads or sets. The application sits above the game,
// so it installs its own implementation at start-up; until then (and in tests) plain stored
// values answer.
class FrameLoopSettings
{
public:
    virtual ~FrameLoopSettings() = default;

    virtual uint16_t getFps() const = 0;
    virtual uint16_t getMaxFps() const = 0;
    // 0: the loop falls back to the maximum frame rate.
    virtual uint16_t getTargetFps() const = 0;
    virtual void setTargetFps(uint16_t fps) = 0;
    virtual bool isOptimized() const = 0;
    // Effects always give way to larger ones on a tile, whatever the frame rate.
    virtual bool isForcedEffectOptimization() const = 0;
    // When off, the map adds no speech or floating texts.
    virtual bool isDrawingTexts() const = 0;
    virtual float getStaticTextScale() const = 0;
    virtual float getAnimatedTextScale() const = 0;
    virtual float getCreatureInformationScale() const = 0;
    virtual bool isLoadingAsyncTexture() const = 0;
    // Effects on the map are drawn over the creatures and on-top things of every tile.
    virtual bool isDrawingEffectsOnTop() const = 0;
};

// Settings held as plain values.
class StoredFrameLoopSettings : public FrameLoopSettings
{
public:
    uint16_t getFps() const override { return fps; }
    uint16_t getMaxFps() const override { return maxFps; }
    uint16_t getTargetFps() const override { return targetFps; }
    void setTargetFps(uint16_t value) override { targetFps = value; }
    bool isOptimized() const override { return optimized; }
    bool isForcedEffectOptimization() const override { return forcedEffectOptimization; }
    bool isDrawingTexts() const override { return drawingTexts; }
    float getStaticTextScale() const override { return staticTextScale; }
    float getAnimatedTextScale() const override { return animatedTextScale; }
    float getCreatureInformationScale() const override { return creatureInformationScale; }
    bool isLoadingAsyncTexture() const override { return loadingAsyncTexture; }
    bool isDrawingEffectsOnTop() const override { return drawingEffectsOnTop; }

    uint16_t fps = 0;
    uint16_t maxFps = 0;
    uint16_t targetFps = 0;
    bool optimized = true;
    bool forcedEffectOptimization = true;
    bool drawingTexts = true;
    float staticTextScale = 1.0f;
    float animatedTextScale = 1.0f;
    float creatureInformationScale = 1.0f;
    bool loadingAsyncTexture = false;
    bool drawingEffectsOnTop = false;
};

namespace frameloop {

// Whether timed work should be shortened: optimisation is on and the frame rate is below 58
// and not above the maximum frame rate.
bool mustOptimize();
// A text scale as a divisor: 0 (or a value that is not finite) counts as 1.
float textScale(float scale);

// The installed settings, or stored defaults when none are installed.
FrameLoopSettings& settings();
// Not owned; nullptr goes back to the stored defaults.
void install(FrameLoopSettings* settings);

} // namespace frameloop
