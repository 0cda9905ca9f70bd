/*
 * An application object for the script API tests whose overrides store each setting in a public
 * field and read it back. A test can set a value from a script and check the field, or preset a
 * field and check what a script reads. run does nothing and isOnInputEvent always answers false.
 * No override writes fps or processingFps, so the getters return what a test put there. Screenshot
 * calls only append the file name to a list.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/application.h"
#include "fwapi/graphicalapplicationapi.h"

// An application object for the script API tests: no frame loop, and graphics state that only
// remembers what scripts set.
struct ScriptApplication : Application, GraphicalApplicationApi
{
    void run() override { }

    bool isOnInputEvent() const override { return false; }
    void optimize(bool enable) override { optimized = enable; }
    void forceEffectOptimization(bool enable) override { forcedEffectOptimization = enable; }
    void setDrawEffectOnTop(bool onTop) override { effectsOnTop = onTop; }
    uint16_t getFps() const override { return fps; }
    uint16_t getProcessingFps() const override { return processingFps; }
    uint16_t getMaxFps() const override { return maxFps; }
    void setMaxFps(uint16_t value) override { maxFps = value; }
    uint16_t getTargetFps() const override { return targetFps; }
    void setTargetFps(uint16_t value) override { targetFps = value; }
    // Resets to 0, not to the initial 60.
    void resetTargetFps() override { targetFps = 0; }
    bool isDrawingTexts() const override { return drawTexts; }
    void setDrawTexts(bool draw) override { drawTexts = draw; }
    void setLoadingAsyncTexture(bool loading) override { loadingAsyncTexture = loading; }
    // An exact comparison: setHUDScale(1.5f) makes this true, and setting 1.0f again makes it
    // false.
    bool isScaled() const override { return hudScale != 1.0f; }
    void setHUDScale(float scale) override { hudScale = scale; }
    void setCreatureInformationScale(float scale) override { creatureInformationScale = scale; }
    void setAnimatedTextScale(float scale) override { animatedTextScale = scale; }
    void setStaticTextScale(float scale) override { staticTextScale = scale; }
    void doScreenshot(std::string fileName) override { screenshots.push_back(std::move(fileName)); }
    void doMapScreenshot(std::string fileName) override { mapScreenshots.push_back(std::move(fileName)); }

    // The defaults a script reads before setting anything; both optimisation flags start on and
    // targetFps starts at 60.
    bool optimized = true;
    bool forcedEffectOptimization = true;
    bool effectsOnTop = false;
    uint16_t fps = 0;
    uint16_t processingFps = 0;
    uint16_t maxFps = 0;
    uint16_t targetFps = 60;
    bool drawTexts = true;
    bool loadingAsyncTexture = false;
    float hudScale = 1.0f;
    float creatureInformationScale = 1.0f;
    float animatedTextScale = 1.0f;
    float staticTextScale = 1.0f;
    std::vector<std::string> screenshots;
    std::vector<std::string> mapScreenshots;
};
