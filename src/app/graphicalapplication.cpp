#include "app/graphicalapplication.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

#include "core/clock.h"
#include "core/configmanager.h"
#include "core/eventdispatcher.h"
#include "core/heap.h"
#include "core/logger.h"
#include "core/stats.h"
#include "core/workerpool.h"
#include "graphics/apngcodec.h"
#include "graphics/applicationdrawevents.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/painter.h"
#include "graphics/particlemanager.h"
#include "graphics/shadermanager.h"
#include "graphics/textureatlas.h"
#include "graphics/texturemanager.h"
#include "platform/mouse.h"
#include "platform/platformwindow.h"
#include "script/luavaluecasts.h"
#include "sound/soundmanager.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

GraphicalApplication g_app;

namespace {

void sleepMillis(int millis) { std::this_thread::sleep_for(std::chrono::milliseconds(millis)); }

DrawPool* pool(DrawPoolType type) { return g_drawPool.get(type); }

// Enabled and still holding a frame the main thread has not drawn.
bool holdsUndrawnFrame(DrawPoolType type)
{
    const DrawPool* p = pool(type);
    return p && p->isEnabled() && p->hasFrameToDraw();
}

// Whether another thread owns the widgets and the scripts (a logic task, also one that a test
// runs beside its own main passes): what the window reports must then be handed to it.
bool scriptsOwnedElsewhere()
{
    const int16_t owner = g_scriptThreadId.load();
    return owner >= 0 && owner != stdext::currentThreadId();
}

} // namespace

void TaskGroup::start(const std::function<void()>* task)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_pending;
    }
    g_workerPool.detach_task([this, task] {
        std::exception_ptr error;
        try {
            (*task)();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(m_mutex);
        if (error && !m_error)
            m_error = error;
        if (--m_pending == 0)
            m_done.notify_all();
    });
}

void TaskGroup::wait()
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_pending == 0; });
    if (std::exception_ptr error = std::exchange(m_error, nullptr))
        std::rethrow_exception(error);
}

GraphicalApplication::GraphicalApplication()
    : m_processingFrames(std::make_unique<FrameCounter>()), m_graphicsFrames(std::make_unique<FrameCounter>()),
      m_idleSleep(sleepMillis), m_idleWait([](int64_t micros) { return g_window.waitForEvents(micros); }),
      m_logicRest([this](int64_t micros) { restUntilWoken(micros); }), m_nowMicros(&Clock::realMicros),
      m_releaseMemory(heap::release), m_residentMemory(heap::residentBytes)
{
    installPeriodicJobs();
    m_drawSteps = {
        [this] { drawForegroundUI(); },
        [this] {
            Stats::ScopedTimer timer(2, "DrawLight");
            m_drawEvents->draw(DrawPoolType::LIGHT);
        },
        [this] {
            Stats::ScopedTimer timer(2, "DrawForegroundMap");
            m_drawEvents->draw(DrawPoolType::FOREGROUND_MAP);
        },
    };
    m_textures.updateAnimatedTextures = [] { g_textures.poll(); };
    m_textures.purgeTextureCache = [](int64_t) { g_textures.purgeUnused(); };
}

GraphicalApplication::~GraphicalApplication() = default;

void GraphicalApplication::setTiming(FrameCounter::NowMicros now, FrameCounter::SleepMicros sleep,
                                     SleepMillis idleSleep, IdleWait idleWait, LogicRest logicRest)
{
    m_processingFrames = std::make_unique<FrameCounter>(now, sleep);
    m_graphicsFrames = std::make_unique<FrameCounter>(now, sleep);
    m_nowMicros = std::move(now);
    m_idleSleep = std::move(idleSleep);
    m_idleWait = idleWait ? std::move(idleWait) : [](int64_t) { return false; };
    m_logicRest = logicRest ? std::move(logicRest) : [](int64_t) {};
}

void GraphicalApplication::wakeLogic()
{
    {
        std::lock_guard lock(m_logicMutex);
        m_logicWake = true;
    }
    m_logicWakeUp.notify_one();
}

void GraphicalApplication::restUntilWoken(int64_t micros)
{
    std::unique_lock lock(m_logicMutex);
    m_logicWakeUp.wait_for(lock, std::chrono::microseconds(micros), [this] { return m_logicWake; });
    m_logicWake = false;
}

void GraphicalApplication::installPeriodicJobs()
{
    m_periodicJobs.add("ThingTexturePurge", PeriodicJobs::THING_TEXTURE_PURGE_INTERVAL, [this] {
        if (!m_textures.thingTypeCount || !m_textures.purgeThingType)
            return;
        const int64_t now = g_clock.millis();
        m_thingSweep.step(m_textures.thingTypeCount,
                          [this, now](int category, size_t index) { m_textures.purgeThingType(category, index, now); });
    });
    m_periodicJobs.add("TextureCachePurge", PeriodicJobs::TEXTURE_CACHE_PURGE_INTERVAL, [this] {
        if (m_textures.purgeTextureCache)
            m_textures.purgeTextureCache(g_clock.millis());
    });
    m_periodicJobs.add("LuaGarbageCollect", PeriodicJobs::GARBAGE_COLLECT_INTERVAL, [] { guardedCollectGarbage(); });
}

void GraphicalApplication::periodicJobs() { m_periodicJobs.run(); }

void GraphicalApplication::init(std::vector<std::string>& args, ApplicationContext* context)
{
    Application::init(args, context);

    auto* graphicalContext = dynamic_cast<GraphicalApplicationContext*>(context);
    m_drawEvents = graphicalContext ? graphicalContext->getDrawEvents() : nullptr;

    g_window.init();
    // Task bars and tools that find windows by name see it from the first time it shows.
    g_window.setTitle(getName());
    g_window.hide();
    g_window.setTitleBarColor(Color(0, 0, 0, 255));

    g_window.setOnResize([this](const Size& size) {
        // While the loop runs, even before its logic task has claimed the scripts.
        if (m_running || scriptsOwnedElsewhere()) {
            g_dispatcher.addEvent([this, size] { resize(size); });
            wakeLogic();
        } else {
            resize(size);
        }
    });
    g_window.setOnInputEvent([this](const InputEvent& event) {
        if (m_running || scriptsOwnedElsewhere()) {
            g_dispatcher.addEvent([this, event] { inputEvent(event); });
            wakeLogic();
        } else {
            inputEvent(event);
        }
    });
    g_window.setOnClose([this] {
        requestClose();
        wakeLogic();
    });
    g_window.setOnDisplayLost([this](std::string_view reason) { stopAfterLostDisplay(reason); });

    g_ui.init();

    g_graphics.init();
    // The scripts' shader programs compile after the first frame is shown (run): compiling
    // one takes the driver tens of milliseconds, and the first frame rarely draws with one.
    g_shaders.holdMainThreadWork();
    TextureAtlas::setMaxAtlasSize(g_configs.getMaxAtlasSize());
    png_limits::setMaxDecodedBytes(g_configs.getMaxAnimationSize());
    g_drawPool.setAtlasSizes(g_configs.getMapAtlasSize(), g_configs.getForegroundAtlasSize());
    g_drawPool.init(graphicalContext ? graphicalContext->getSpriteSize() : 0);

    resize(g_window.getSize());

    g_sounds.init();

    m_processingFrames->resetLastFrame();
    m_graphicsFrames->resetLastFrame();
}

void GraphicalApplication::inputEvent(const InputEvent& event)
{
    m_onInputEvent = true;
    g_ui.inputEvent(event);
    m_onInputEvent = false;
}

void GraphicalApplication::deinit()
{
    g_shaders.releaseMainThreadWork();
    g_window.hide();
    Application::deinit();
}

void GraphicalApplication::terminate()
{
    // An application that never ran must not leave later lookups waiting.
    g_shaders.releaseMainThreadWork();
    g_particles.terminate();
    g_ui.terminate();

    // Streamed sound files still being opened read through the file system that closes next.
    g_sounds.waitForPendingFiles();
    Application::terminate();

    g_sounds.terminate();

    g_mouse.terminate();

    g_drawPool.terminate();
    g_graphics.terminate();
    g_window.terminate();

    m_terminated = true;
}

void GraphicalApplication::run()
{
    mainPoll();
    poll();
    g_window.show();
    mainPoll();
    poll();

    callAppHandler("onRun");

    m_logicTask = g_workerPool.submit_task([this] { runLogicTask(); });
    m_running = true;

    for (bool first = true; !m_stopping; first = false) {
        mainPass();
        if (first)
            g_shaders.releaseMainThreadWork();
    }
    // A lookup waiting on the logic task would otherwise wait for ever.
    g_shaders.releaseMainThreadWork();

    m_logicTask.get();
    m_running = false;
    m_stopping = false;
    g_logThreadId = -1;
    g_scriptThreadId = -1;
}

void GraphicalApplication::runLogicTask()
{
    const int16_t id = stdext::currentThreadId();
    {
        std::lock_guard lock(m_lostDisplay.mutex);
        // A lost display met before: the main thread stops the program, or this task does at
        // once, without a pass.
        if (m_lostDisplay.stopClaimed)
            return;
        m_lostDisplay.logicThread = id;
        if (m_lostDisplay.met)
            m_stopping = true;
    }
    g_logThreadId = id;
    g_scriptThreadId = id;
    try {
        while (!m_stopping)
            logicPass();
    } catch (const std::exception& e) {
        stopAfterFailedLogicPass(e.what());
    } catch (...) {
        stopAfterFailedLogicPass("unknown exception");
    }
    endLogicLoop();
}

// Nothing would poll g_dispatcher any more, so close requests and signals would go unheard
// while the main loop drew on: the whole loop stops instead, in its usual order.
void GraphicalApplication::stopAfterFailedLogicPass(std::string_view what)
{
    g_logger.error("The logic pass failed and the application stops: {}", what);
    if (getExitCode() == 0)
        setExitCode(EXIT_FAILURE);
    m_stopping = true;
}

void GraphicalApplication::mainPass()
{
    mainPoll();

    if (!g_window.isVisible()) {
        m_idleSleep(HIDDEN_SLEEP_MILLIS);
        return;
    }

    // Announced before the look at the pools: a logic task that publishes after the look sees
    // the flag and wakes the wait.
    m_idleWaiting.store(true);
    const bool requested = g_window.takeRedrawRequest();
    // A frame buffer that only an animated shader moves is shown again without being redrawn.
    const bool redraw = takePublishedChange() || requested || untilMotionDue() == 0;
    if (!redraw) {
        releaseIdleMemory();
        const bool woken = waitIdle();
        m_idleWaiting.store(false);
        // Input first: it is handled at once; the frame is counted when its time is up.
        if (woken)
            return;
    } else {
        m_idleWaiting.store(false);
        {
            Stats::ScopedTimer timer(2, "DrawPool");
            // The pools need not cover the window (the bands beside the map, a login window
            // without a map): what they leave shows this frame's background, not older frames.
            g_painter->clear(Color::black);
            g_drawPool.draw();
        }
        {
            Stats::ScopedTimer timer(2, "SwapBuffers");
            g_window.swapBuffers();
        }
        ++m_composedFrames;
        m_composedMicros = m_nowMicros();
        if (m_firstFrameMicros < 0)
            m_firstFrameMicros = m_composedMicros;
    }
    if (m_graphicsFrames->update()) {
        m_processingFrames->setTargetFps(processingTargetFor(g_window.isVerticalSync(), m_graphicsFrames->getMaxFps(),
                                                             m_graphicsFrames->getTargetFps()));
        const uint16_t fps = m_graphicsFrames->getFps();
        g_dispatcher.addEvent([fps] { g_lua.callGlobalField("g_app", "onFps", fps); });
    }
}

bool GraphicalApplication::holdsFrameBufferedFrame()
{
    for (int i = 0; i < DrawPoolManager::POOLS; ++i) {
        const auto type = static_cast<DrawPoolType>(i);
        if (holdsUndrawnFrame(type) && pool(type)->hasFrameBuffer())
            return true;
    }
    return false;
}

bool GraphicalApplication::takePublishedChange()
{
    bool change = false;
    for (int i = 0; i < DrawPoolManager::POOLS; ++i) {
        DrawPool* p = pool(static_cast<DrawPoolType>(i));
        if (!p || !p->isEnabled() || !p->hasFrameToDraw())
            continue;
        if (!(p->hasFrameBuffer() ? p->takeUnchangedFrame() : p->takeEmptyFrame()))
            change = true;
    }
    return change;
}

int64_t GraphicalApplication::shownMotionMicros()
{
    int64_t shortest = 0;
    for (int i = 0; i < DrawPoolManager::POOLS; ++i) {
        const DrawPool* p = pool(static_cast<DrawPoolType>(i));
        if (!p || !p->isEnabled() || !p->hasFrameBuffer() || p->getShownMotion() == 0)
            continue;
        const int64_t micros = int64_t{p->getShownMotion()} * 1000;
        if (shortest == 0 || micros < shortest)
            shortest = micros;
    }
    return shortest;
}

int64_t GraphicalApplication::untilMotionDue() const
{
    const int64_t motion = shownMotionMicros();
    if (motion == 0)
        return -1;
    return std::max<int64_t>(0, m_composedMicros + motion - m_nowMicros());
}

void GraphicalApplication::setMemoryRelease(ReleaseMemory release, ResidentMemory resident)
{
    if (release) {
        m_releaseMemory = std::move(release);
        m_residentMemory = resident ? std::move(resident) : [] { return size_t{0}; };
    } else {
        m_releaseMemory = heap::release;
        m_residentMemory = resident ? std::move(resident) : heap::residentBytes;
    }
    m_firstFrameMicros = -1;
    m_memoryReleasedMicros = 0;
    m_memoryCheckedMicros = 0;
    m_leastResidentBytes = 0;
}

void GraphicalApplication::releaseIdleMemory()
{
    if (m_firstFrameMicros < 0)
        return;
    const int64_t now = m_nowMicros();
    if (m_memoryReleasedMicros == 0) {
        if (now - m_firstFrameMicros < MEMORY_RELEASE_DELAY)
            return;
    } else if (now - m_memoryReleasedMicros < MEMORY_RELEASE_INTERVAL) {
        if (now - m_memoryCheckedMicros < MEMORY_CHECK_INTERVAL)
            return;
        m_memoryCheckedMicros = now;
        const size_t resident = m_residentMemory();
        m_leastResidentBytes = std::min(m_leastResidentBytes, resident);
        if (resident - m_leastResidentBytes < MEMORY_RELEASE_GROWTH)
            return;
    }
    m_memoryReleasedMicros = std::max<int64_t>(now, 1);
    m_memoryCheckedMicros = now;
    m_releaseMemory();
    m_leastResidentBytes = m_residentMemory();
}

bool GraphicalApplication::waitIdle()
{
    int64_t wait = m_graphicsFrames->getLimit() != 0 ? m_graphicsFrames->remainingMicros() : IDLE_WAIT_WITHOUT_LIMIT;
    if (const int64_t motion = untilMotionDue(); motion >= 0)
        wait = std::min(wait, motion);
    return wait > 0 && m_idleWait(wait);
}

void GraphicalApplication::mainPoll()
{
    Stats::ScopedTimer pollTimer(1, "MainPoll");
    {
        Stats::ScopedTimer timer(1, "ClockUpdate");
        g_clock.update();
    }
    {
        Stats::ScopedTimer timer(1, "DispatcherPoll");
        g_windowDispatcher.poll();
    }
    {
        Stats::ScopedTimer timer(1, "WindowPoll");
        g_window.poll();
    }
    {
        Stats::ScopedTimer timer(1, "TexturePoll");
        const int64_t now = g_clock.millis();
        if (now - m_lastAnimatedTextureUpdate >= ANIMATED_TEXTURE_INTERVAL) {
            m_lastAnimatedTextureUpdate = now;
            if (m_textures.updateAnimatedTextures)
                m_textures.updateAnimatedTextures();
        }
    }
}

void GraphicalApplication::logicPass()
{
    poll();

    if (!g_window.isVisible()) {
        m_idleSleep(HIDDEN_SLEEP_MILLIS);
        return;
    }

    const bool prepared = prepareDrawPools();
    if (m_idleWaiting.load() && holdsFrameBufferedFrame())
        g_window.wakeUp();
    m_processingFrames->update();
    // A pass that only waits for the map side's next frame is no idle spell: the next build
    // would make every buffer anew.
    if (prepared || m_mapSideWaiting) {
        m_preparedSinceRelease = true;
    } else if (m_preparedSinceRelease) {
        // The first pass with nothing to prepare: the buffers the builds keep for their next
        // frame (as large as the largest batches drawn) are not held through an idle spell.
        // Every build of this pass has ended, so no builder touches them.
        m_preparedSinceRelease = false;
        g_drawPool.releaseSpareBuffers();
    }
    if (!prepared && !m_stopping)
        rest();
}

void GraphicalApplication::rest()
{
    const uint16_t limit = m_graphicsFrames->getLimit();
    int64_t micros = limit != 0 ? 1000000 / limit : IDLE_WAIT_WITHOUT_LIMIT;
    if (limit != 0) {
        const int64_t untilMapSide = m_mapSidePreparedMicros + 1000000 / limit - FRAME_SPARE_MICROS - g_clock.micros();
        if (untilMapSide > 0)
            micros = std::min(micros, untilMapSide);
    }
    m_logicRest(micros);
}

bool GraphicalApplication::isMapSideDue() const
{
    const uint16_t limit = m_graphicsFrames->getLimit();
    // A clock set back (by a test) makes it due as well.
    const int64_t elapsed = g_clock.micros() - m_mapSidePreparedMicros;
    return limit == 0 || elapsed < 0 || elapsed >= 1000000 / limit - FRAME_SPARE_MICROS;
}

void GraphicalApplication::drawForegroundUI()
{
    Stats::ScopedTimer timer(2, "DrawForegroundUI");
    g_ui.render();
}

bool GraphicalApplication::prepareDrawPools()
{
    const auto& events = m_drawEvents;
    bool prepareUI = !holdsUndrawnFrame(DrawPoolType::FOREGROUND_UI);
    if (prepareUI)
        prepareUI = !events || events->canDraw(DrawPoolType::FOREGROUND_UI);

    // Only when something it draws changed or is due to change: a map where nothing moves is
    // not prepared again to find that out.
    const bool mapSideWanted = events && events->canDraw(DrawPoolType::MAP) && !holdsUndrawnFrame(DrawPoolType::MAP) &&
                               !holdsUndrawnFrame(DrawPoolType::LIGHT) &&
                               !holdsUndrawnFrame(DrawPoolType::FOREGROUND_MAP) && events->isMapChangeDue();
    const bool mapSideReady = mapSideWanted && isMapSideDue();
    m_mapSideWaiting = mapSideWanted && !mapSideReady;
    if (!mapSideReady) {
        if (prepareUI)
            drawForegroundUI();
        return prepareUI;
    }
    m_mapSidePreparedMicros = g_clock.micros();
    ++m_mapSidePreparations;

    // Every task ends before the next pass, also when a step here throws; a task's exception
    // is handed on to this thread.
    std::exception_ptr error;
    try {
        if (prepareUI)
            m_drawTasks.start(&m_drawSteps[0]);
        {
            Stats::ScopedTimer timer(2, "DrawPreload");
            events->preLoad();
        }
        if (events->canDraw(DrawPoolType::LIGHT))
            m_drawTasks.start(&m_drawSteps[1]);
        if (events->canDraw(DrawPoolType::FOREGROUND_MAP))
            m_drawTasks.start(&m_drawSteps[2]);
        {
            Stats::ScopedTimer timer(2, "DrawMap");
            events->draw(DrawPoolType::MAP);
        }
    } catch (...) {
        error = std::current_exception();
    }
    m_drawTasks.wait();
    if (error)
        std::rethrow_exception(error);
    return true;
}

void GraphicalApplication::poll()
{
    periodicJobs();
    Application::poll();
    g_sounds.poll();
    g_particles.poll();
    // While the window shows, the foreground map's preparation polls the draw dispatcher.
    if (!g_window.isVisible())
        g_drawDispatcher.poll();
}

void GraphicalApplication::close()
{
    m_onInputEvent = true;
    Application::close();
    m_onInputEvent = false;
}

float GraphicalApplication::getHUDScale() const { return g_window.getDisplayDensity(); }

bool GraphicalApplication::isScaled() const { return !(getHUDScale() == 1.0f); }

void GraphicalApplication::setHUDScale(float scale)
{
    if (g_window.getDisplayDensity() != scale) {
        g_window.setDisplayDensity(scale);
        g_window.onDisplayDensityChange();
    }
    resize(g_graphics.getViewportSize());
}

void GraphicalApplication::resize(const Size& size)
{
    const float scale = g_window.getDisplayDensity();
    g_graphics.setViewportSize(size);

    const int width = static_cast<int>(size.width() / scale);
    const int height = static_cast<int>(size.height() / scale);

    m_onInputEvent = true;
    if (const auto& root = g_ui.getRootWidget()) {
        const Point topLeft = root->getRect().topLeft();
        root->setRect(Rect(topLeft, Size(width, height)));
    }
    m_onInputEvent = false;

    g_windowDispatcher.addEvent([width, height] {
        if (auto* foreground = g_drawPool.get(DrawPoolType::FOREGROUND_UI))
            foreground->setFramebuffer(Size(width, height));
    });
}

void GraphicalApplication::setLoadingAsyncTexture(bool loading)
{
    if (m_drawEvents && m_drawEvents->forcesAsyncTextures())
        loading = true;
    m_loadingAsyncTexture = loading;
    if (m_drawEvents)
        m_drawEvents->setLoadingAsyncTexture(loading);
}

void GraphicalApplication::doMapScreenshot(std::string fileName)
{
    if (m_drawEvents)
        m_drawEvents->doMapScreenshot(std::move(fileName));
}

uint64_t GraphicalApplication::getPreparedMapFrame() const
{
    const DrawPool* map = g_drawPool.get(DrawPoolType::MAP);
    return map ? map->getPublishedFrame() : 0;
}

uint64_t GraphicalApplication::getShownMapFrame() const
{
    const DrawPool* map = g_drawPool.get(DrawPoolType::MAP);
    return map ? map->getShownFrame() : 0;
}
