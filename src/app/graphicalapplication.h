#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/application.h"
#include "core/framecounter.h"
#include "core/geometry.h"
#include "core/periodicjobs.h"
#include "game/frameloop.h"
#include "script/api/graphicalapplicationapi.h"

class ApplicationDrawEvents;

// What the program hands to GraphicalApplication::init.
class GraphicalApplicationContext : public ApplicationContext
{
public:
    GraphicalApplicationContext(uint8_t spriteSize, std::shared_ptr<ApplicationDrawEvents> drawEvents)
        : m_spriteSize(spriteSize), m_drawEvents(std::move(drawEvents))
    {
    }
    uint8_t getSpriteSize() const { return m_spriteSize; }
    const std::shared_ptr<ApplicationDrawEvents>& getDrawEvents() const { return m_drawEvents; }

private:
    uint8_t m_spriteSize;
    std::shared_ptr<ApplicationDrawEvents> m_drawEvents;
};

// The application with a window: the two-threaded frame loop. The main thread pumps the
// window, runs g_windowDispatcher, draws the prepared draw pools and swaps; the logic task (one
// long task on g_workerPool) runs every logic poll and prepares the pools' next frames.
class GraphicalApplication : public Application, public FrameLoopSettings, public GraphicalApplicationApi
{
public:
    using SleepMillis = std::function<void(int)>;

    // Texture work of the texture manager and the asset layer.
    struct TextureHooks
    {
        // Main thread: advances every animated texture.
        std::function<void()> updateAnimatedTextures;
        std::function<size_t(int category)> thingTypeCount;
        // Releases the frame-group textures of one thing type when they have been idle too long.
        std::function<void(int category, size_t index, int64_t now)> purgeThingType;
        // Drops cached textures that only the cache holds and that have been idle too long.
        std::function<void(int64_t now)> purgeTextureCache;
    };

    static constexpr int HIDDEN_SLEEP_MILLIS = 10;
    static constexpr uint16_t LIMITED_PROCESSING_FPS = 500;
    static constexpr int64_t ANIMATED_TEXTURE_INTERVAL = 16; // ms

    GraphicalApplication();
    ~GraphicalApplication() override;

    void init(std::vector<std::string>& args, ApplicationContext* context) override;
    void deinit() override;
    void terminate() override;
    void run() override;
    void poll() override;
    void close() override;

    // One pass of each loop; run() repeats them. Public for tests.
    void mainPoll();
    // Main thread: mainPoll, then draws and counts a frame, or sleeps while the window is hidden.
    void mainPass();
    // Logic task: poll, then prepares the draw pools, or sleeps while the window is hidden.
    void logicPass();
    // Housekeeping at the start of every logic pass.
    void periodicJobs();

    void setHUDScale(float scale) override;
    float getHUDScale() const;
    bool isScaled() const override;

    void setLoadingAsyncTexture(bool loading) override;
    bool isLoadingAsyncTexture() const override { return m_loadingAsyncTexture; }

    // Writes a PNG picture of the window; an empty name means "screenshot.png".
    void doScreenshot(std::string fileName) override;
    void doMapScreenshot(std::string fileName) override;

    bool isOnInputEvent() const override { return m_onInputEvent; }
    void optimize(bool enable) override { m_optimize = enable; }
    bool isOptimized() const override { return m_optimize; }
    void forceEffectOptimization(bool enable) override { m_forceEffectOptimization = enable; }
    bool isForcedEffectOptimization() const { return m_forceEffectOptimization; }
    void setDrawEffectOnTop(bool onTop) override { m_drawEffectOnTop = onTop; }
    bool isDrawingEffectsOnTop() const { return m_drawEffectOnTop; }
    void setDrawTexts(bool draw) override { m_drawTexts = draw; }
    bool isDrawingTexts() const override { return m_drawTexts; }
    void setCreatureInformationScale(float scale) override { m_creatureInformationScale = scale; }
    float getCreatureInformationScale() const override { return m_creatureInformationScale; }
    void setAnimatedTextScale(float scale) override { m_animatedTextScale = scale; }
    float getAnimatedTextScale() const override { return m_animatedTextScale; }
    void setStaticTextScale(float scale) override { m_staticTextScale = scale; }
    float getStaticTextScale() const override { return m_staticTextScale; }

    uint16_t getFps() const override { return m_graphicsFrames->getFps(); }
    uint16_t getGraphicsFps() const { return m_graphicsFrames->getFps(); }
    uint16_t getProcessingFps() const override { return m_processingFrames->getFps(); }
    uint16_t getMaxFps() const override { return m_graphicsFrames->getMaxFps(); }
    void setMaxFps(uint16_t fps) override { m_graphicsFrames->setMaxFps(fps); }
    uint16_t getTargetFps() const override { return m_graphicsFrames->getTargetFps(); }
    void setTargetFps(uint16_t fps) override { m_graphicsFrames->setTargetFps(fps); }
    void resetTargetFps() override { m_graphicsFrames->setTargetFps(0); }
    uint16_t getProcessingTargetFps() const { return m_processingFrames->getTargetFps(); }

    // The logic task's pass limit while the window shows: capped whenever the drawing is.
    static uint16_t processingTargetFor(bool verticalSync, uint16_t maxFps, uint16_t targetFps)
    {
        return verticalSync || maxFps != 0 || targetFps != 0 ? LIMITED_PROCESSING_FPS : 0;
    }

    // For tests: the clock and sleep of both frame counters, and the idle sleep.
    void setTiming(FrameCounter::NowMicros now, FrameCounter::SleepMicros sleep, SleepMillis idleSleep);
    void setTextureHooks(TextureHooks hooks) { m_textures = std::move(hooks); }
    const TextureHooks& getTextureHooks() const { return m_textures; }
    const std::shared_ptr<ApplicationDrawEvents>& getDrawEvents() const { return m_drawEvents; }

protected:
    void resize(const Size& size);
    void inputEvent(const struct InputEvent& event);
    void drawForegroundUI();
    void prepareDrawPools();

private:
    void installPeriodicJobs();
    // Logic task: an exception ended the logic pass.
    void stopAfterFailedLogicPass(std::string_view what);

    bool m_onInputEvent = false;
    bool m_optimize = true;
    bool m_forceEffectOptimization = true;
    bool m_drawEffectOnTop = false;
    bool m_drawTexts = true;
    bool m_loadingAsyncTexture = false;
    float m_creatureInformationScale = 1.0f;
    float m_animatedTextScale = 1.0f;
    float m_staticTextScale = 1.0f;
    std::unique_ptr<FrameCounter> m_processingFrames;
    std::unique_ptr<FrameCounter> m_graphicsFrames;
    std::shared_ptr<ApplicationDrawEvents> m_drawEvents;

    SleepMillis m_idleSleep;
    int64_t m_lastAnimatedTextureUpdate = 0;
    PeriodicJobs m_periodicJobs;
    CategorySweep m_thingSweep;
    TextureHooks m_textures;
};

extern GraphicalApplication g_app;
