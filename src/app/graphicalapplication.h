#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/application.h"
#include "core/framecounter.h"
#include "core/geometry.h"
#include "core/periodicjobs.h"
#include "fwapi/graphicalapplicationapi.h"
#include "game/frameloop.h"

class ApplicationDrawEvents;

// Tasks started on the worker pool and waited for together; the first exception one of them
// throws is handed to the waiting thread. It allocates nothing per task, so the logic pass
// can start its draw tasks every pass.
class TaskGroup
{
public:
    // `task` must outlive the wait.
    void start(const std::function<void()>* task);
    // Blocks until every started task has ended; rethrows the first exception among them.
    void wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_pending = 0;
    std::exception_ptr m_error;
};

// What the program hands to GraphicalApplication::init.
class GraphicalApplicationContext : public ApplicationContext
{
public:
    GraphicalApplicationContext(uint8_t spriteSize, std::shared_ptr<ApplicationDrawEvents> drawEvents)
        : m_spriteSize(spriteSize), m_drawEvents(std::move(drawEvents))
    { }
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
    // Waits up to the given microseconds for input; true when it came (or a wake-up) first.
    using IdleWait = std::function<bool(int64_t)>;
    // The logic task's rest after a pass that prepared nothing: up to the given microseconds,
    // or until wakeLogic.
    using LogicRest = std::function<void(int64_t)>;
    // Hands the heap's free pages back to the system.
    using ReleaseMemory = std::function<void()>;
    // The process's resident bytes.
    using ResidentMemory = std::function<size_t()>;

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
    // The frame limiter's spare: a frame ends this much before its period is over.
    static constexpr int64_t FRAME_SPARE_MICROS = 1000;
    // The longest idle wait of the main thread when no frame rate limit is set.
    static constexpr int64_t IDLE_WAIT_WITHOUT_LIMIT = 1000000 / FrameCounter::DEFAULT_TARGET_FPS; // us
    // Start-up and bursts of work leave free pages in the heap that the allocator keeps: the
    // first idle main pass this long after the first frame hands them back, and later idle
    // passes at most once per MEMORY_RELEASE_INTERVAL. Memory taken and freed again soon after a
    // release (the last of start-up's work, a burst that ended) would wait that long: an idle
    // pass also looks, at most once per MEMORY_CHECK_INTERVAL, whether the process holds
    // MEMORY_RELEASE_GROWTH more resident bytes than the least it held since the last release,
    // and releases then (memory grown in use stays, and is the new measure). The look reads
    // one small system file: a few microseconds, four times a second.
    static constexpr int64_t MEMORY_RELEASE_DELAY = 2000000;     // us
    static constexpr int64_t MEMORY_RELEASE_INTERVAL = 60000000; // us
    static constexpr int64_t MEMORY_CHECK_INTERVAL = 250000;     // us
    static constexpr size_t MEMORY_RELEASE_GROWTH = 1024 * 1024;
    // How long the orderly stop after a lost display may take before the process just ends.
    static constexpr std::chrono::milliseconds LOST_DISPLAY_STOP_LIMIT{1500};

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
    // While no pool published a frame and nothing asked for a redraw, the picture on screen
    // stands: instead of drawing it again the pass waits for input or the frame's deadline.
    void mainPass();
    // Logic task: poll, then prepares the draw pools, or sleeps while the window is hidden.
    // A pass that had nothing to prepare (no game, the user interface not due) ends with a
    // rest of one graphics frame, which input, a resize or a close request cut short: idle,
    // the task wakes with the frames instead of at its pass cap.
    void logicPass();
    // Ends the logic task's rest at once, or the next one when none is under way (any thread).
    void wakeLogic();
    // The logic task's rest outside tests: up to the given microseconds, until wakeLogic.
    void restUntilWoken(int64_t micros);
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
    uint64_t getPreparedMapFrame() const override;
    uint64_t getShownMapFrame() const override;

    bool isOnInputEvent() const override { return m_onInputEvent; }
    void optimize(bool enable) override { m_optimize = enable; }
    bool isOptimized() const override { return m_optimize; }
    void forceEffectOptimization(bool enable) override { m_forceEffectOptimization = enable; }
    bool isForcedEffectOptimization() const override { return m_forceEffectOptimization; }
    void setDrawEffectOnTop(bool onTop) override { m_drawEffectOnTop = onTop; }
    bool isDrawingEffectsOnTop() const override { return m_drawEffectOnTop; }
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

    // For tests: the clock and sleep of both frame counters, the sleep while hidden, the wait
    // for input while idle (by default one that returns false at once) and the logic task's
    // rest (by default none).
    void setTiming(FrameCounter::NowMicros now, FrameCounter::SleepMicros sleep, SleepMillis idleSleep,
                   IdleWait idleWait = {}, LogicRest logicRest = {});
    // For tests: what an idle main pass calls to hand free memory back and to measure resident
    // memory (empty: the heap's own; with a release given, an empty measure reads 0); the
    // schedule starts again from the next drawn frame.
    void setMemoryRelease(ReleaseMemory release, ResidentMemory resident = {});
    // For tests: called by a thread that met a lost display while another one stops the
    // program, before it waits there for the end. It must not return.
    void setLostDisplayWait(std::function<void()> wait) { m_lostDisplay.wait = std::move(wait); }
    // Frames drawn and swapped by the main thread so far.
    uint64_t getComposedFrames() const { return m_composedFrames; }
    // Preparations of the map side (the map pool with the light, creature-information and
    // foreground-map pools) by the logic task so far.
    uint64_t getMapSidePreparations() const { return m_mapSidePreparations; }
    void setTextureHooks(TextureHooks hooks) { m_textures = std::move(hooks); }
    const TextureHooks& getTextureHooks() const { return m_textures; }
    const std::shared_ptr<ApplicationDrawEvents>& getDrawEvents() const { return m_drawEvents; }

protected:
    void resize(const Size& size);
    void inputEvent(const struct InputEvent& event);
    void drawForegroundUI();
    // False when there was nothing to prepare.
    bool prepareDrawPools();

private:
    void installPeriodicJobs();
    // Main thread: waits for input or the frame's deadline; true when input came first.
    bool waitIdle();
    // Idle main pass: hands free memory back when it is due.
    void releaseIdleMemory();
    // Logic task: rests one graphics frame (less when the map side falls due sooner), or until
    // wakeLogic.
    void rest();
    // Logic task: the map side is prepared at most once per graphics frame of the limit in
    // force (every pass without a limit); a frame prepared more often is never shown.
    bool isMapSideDue() const;
    // Some enabled pool with a frame buffer holds a frame the main thread has not drawn. (The
    // others are drawn at the next frame's deadline.)
    static bool holdsFrameBufferedFrame();
    // Main thread: some enabled pool published a frame that changes the picture. A pool
    // without a frame buffer that publishes nothing over nothing (the map-side pools before a
    // game starts) changes nothing, nor does a frame-buffered pool's repeat of its last frame
    // (the user interface republishing after its refresh delay): those are taken here without
    // drawing.
    static bool takePublishedChange();
    // Main thread: the shortest interval at which a frame buffer shown moves by its animated
    // shader alone, in microseconds; 0 when every one is still.
    static int64_t shownMotionMicros();
    // Main thread: how long until the moving frame buffers are due to be shown again (0: now),
    // or -1 when none moves.
    int64_t untilMotionDue() const;
    // The logic task: its loop holds the scripts, and the stop after a lost display is then its
    // to run.
    void runLogicTask();
    // Logic task: an exception ended the logic pass.
    void stopAfterFailedLogicPass(std::string_view what);
    // The window system is gone, told on each thread that meets it, from inside its error
    // handling (which must not return). The thread that holds the scripts (the logic task
    // while its loop runs, else the main thread) stops the program in order: scripts told,
    // modules unloaded, settings saved, a failure status. Any other thread hands the stop to
    // the logic task, whose loop then ends, or leaves it to the main thread, and waits: only
    // the stop, or LOST_DISPLAY_STOP_LIMIT after the first loss, ends the process.
    [[noreturn]] void stopAfterLostDisplay(std::string_view reason);
    // Logic task, after its loop: the scripts go back to the main thread, or, when a lost display
    // was handed to the task, it stops the program.
    void endLogicLoop();
    // The thread that holds the scripts, with the lost display's mutex held: claims the stop
    // and stops the program in order.
    [[noreturn]] void stopInOrderAfterLostDisplay(std::unique_lock<std::mutex> claim);
    // A thread that met a lost display another one stops the program for.
    [[noreturn]] void waitForLostDisplayStop();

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
    IdleWait m_idleWait;
    LogicRest m_logicRest;
    // The rest's wake-up, set under m_logicMutex (input, resizes and close requests are rare
    // enough for a lock each).
    std::mutex m_logicMutex;
    std::condition_variable m_logicWakeUp;
    bool m_logicWake = false;
    // A pass prepared a pool since the builders' spare buffers were last freed.
    bool m_preparedSinceRelease = false;
    // g_clock microseconds of the last preparation of the map side, and whether the last pass
    // left it only because it was not due yet.
    int64_t m_mapSidePreparedMicros = std::numeric_limits<int64_t>::min() / 2;
    bool m_mapSideWaiting = false;
    // Set by the main thread around its idle decision and wait, so that the logic task wakes
    // it when it publishes a frame meanwhile.
    std::atomic<bool> m_idleWaiting{false};
    uint64_t m_composedFrames = 0;
    uint64_t m_mapSidePreparations = 0;
    // m_nowMicros of the last composed frame; main thread.
    int64_t m_composedMicros = 0;
    FrameCounter::NowMicros m_nowMicros;
    ReleaseMemory m_releaseMemory;
    ResidentMemory m_residentMemory;
    // When the first frame was drawn, and when free memory was last handed back (0: never)
    // and resident memory last measured; the least resident bytes measured since that release.
    int64_t m_firstFrameMicros = -1;
    int64_t m_memoryReleasedMicros = 0;
    int64_t m_memoryCheckedMicros = 0;
    size_t m_leastResidentBytes = 0;
    TaskGroup m_drawTasks;
    // The logic task while the loop runs.
    std::future<void> m_logicTask;
    // Who stops the program after a lost display; under its mutex.
    struct LostDisplay
    {
        std::mutex mutex;
        bool met = false;
        std::string reason; // the first thread's
        bool stopClaimed = false;
        // The logic task's thread while its loop holds the scripts.
        int16_t logicThread = -1;
        std::function<void()> wait;
    };
    LostDisplay m_lostDisplay;
    // The worker-pool steps of a logic pass, made once: UI, light, foreground map.
    std::array<std::function<void()>, 3> m_drawSteps;
    int64_t m_lastAnimatedTextureUpdate = 0;
    PeriodicJobs m_periodicJobs;
    CategorySweep m_thingSweep;
    TextureHooks m_textures;
};

extern GraphicalApplication g_app;
