/*
 * Runs the OpenAL output behind g_sounds. init picks an output and openDevice opens it at most
 * once; adoptOutput then installs it, reapplies the stored listener position and hooks source
 * starts so they resume a paused device. play resolves a name to an ogg path and builds either a
 * plain source on a preloaded buffer or a stream source whose file opens on g_workerPool. poll
 * later hands each opened file to its stream, updates and drops finished sources, feeds the
 * channels and pauses the device while nothing plays. terminate waits for pending openings,
 * releases sources, channels and buffers, then destroys the context and closes the device.
 */
#include "sound/soundmanager.h"

#include <cassert>
#include <chrono>

#include <AL/alext.h>

#include "core/clock.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stats.h"
#include "core/workerpool.h"
#include "script/luainterface.h"
#include "sound/openal.h"

SoundManager g_sounds;

namespace {

// Turn the untyped handles stored in the header back into the ALC types.
ALCdevice* device(void* handle) { return static_cast<ALCdevice*>(handle); }
ALCcontext* context(void* handle) { return static_cast<ALCcontext*>(handle); }

// Sample rate asked of the loopback context's mix.
constexpr ALCint LOOPBACK_RATE = 44100;

// The loopback entry point is looked up at run time; without it this gives null, which openOutput
// reports as a failed open.
ALCdevice* openLoopbackDevice()
{
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    return open ? open(nullptr) : nullptr;
}

} // namespace

// On a failed context the device is still returned with a null context, so adoptOutput keeps the
// device and terminate later closes it.
SoundManager::OpenedOutput SoundManager::openOutput(Output output)
{
    OpenedOutput result;
    ALCdevice* opened = output == Output::Loopback ? openLoopbackDevice() : alcOpenDevice(nullptr);
    if (!opened) {
        g_logger.error("unable to open audio device");
        return result;
    }
    result.device = opened;

    // Zero-terminated list of key and value pairs: 16-bit stereo at LOOPBACK_RATE, the layout
    // renderLoopback writes into its caller's buffer.
    const ALCint loopbackAttributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                         ALC_STEREO_SOFT,
                                         ALC_FORMAT_TYPE_SOFT,
                                         ALC_SHORT_SOFT,
                                         ALC_FREQUENCY,
                                         LOOPBACK_RATE,
                                         0};
    ALCcontext* created = alcCreateContext(opened, output == Output::Loopback ? loopbackAttributes : nullptr);
    if (!created) {
        g_logger.error("unable to create audio context: {}", openal::deviceErrorText(opened));
        return result;
    }
    result.context = created;
    // The current context is the process's, whichever thread sets it.
    if (!alcMakeContextCurrent(created))
        g_logger.error("unable to make context current: {}", openal::deviceErrorText(opened));
    return result;
}

void SoundManager::init(Output output)
{
    // A repeated init while a device is open or an open is pending is ignored, so the first choice
    // of output stands until terminate.
    if (m_device || m_openPending)
        return;
    m_output = output;
    m_openPending = true;
    // A loopback output is mixed only on request and costs nothing while idle; the system's
    // output (its mixer thread and buffers) waits until something needs it.
    if (output == Output::Loopback)
        openDevice();
}

void SoundManager::openDevice()
{
    if (!m_openPending)
        return;
    // Cleared before the attempt, so a failed open is not retried on every later call.
    m_openPending = false;
    adoptOutput(openOutput(m_output));
}

// Adopts whatever opened, even a device without a context; the start hook and the listener
// position need a context and are set only with one.
void SoundManager::adoptOutput(const OpenedOutput& opened)
{
    m_device = opened.device;
    m_context = opened.context;
    if (!m_context)
        return;
    // Each source start resumes a device that poll paused, before alSourcePlay runs.
    SoundSource::setOnStart([this] { resumeDevice(); });
    if (m_listenerPosition)
        alListener3f(AL_POSITION, static_cast<float>(m_listenerPosition->x), static_cast<float>(m_listenerPosition->y),
                     0.0f);
}

void SoundManager::pauseDevice()
{
    // Only the default output is paused, and only when its device offers ALC_SOFT_pause_device; a
    // loopback output mixes only on request anyway.
    if (m_devicePaused || !m_context || m_output != Output::Default ||
        !alcIsExtensionPresent(device(m_device), "ALC_SOFT_pause_device"))
        return;
    // Looked up once per process and kept in a static.
    static const auto pause = reinterpret_cast<LPALCDEVICEPAUSESOFT>(alcGetProcAddress(nullptr, "alcDevicePauseSOFT"));
    if (!pause)
        return;
    pause(device(m_device));
    // Set only after a real pause, so resumeDevice does nothing otherwise.
    m_devicePaused = true;
}

void SoundManager::resumeDevice()
{
    if (!m_devicePaused)
        return;
    static const auto resume =
        reinterpret_cast<LPALCDEVICERESUMESOFT>(alcGetProcAddress(nullptr, "alcDeviceResumeSOFT"));
    if (resume)
        resume(device(m_device));
    // Cleared even without the resume entry, so a later pause can be tried again.
    m_devicePaused = false;
}

void SoundManager::waitForPendingFiles()
{
    // Blocks on each opening in turn; the futures stay in the map.
    for (const auto& [source, file] : m_streamFiles)
        file.wait();
}

// The context is made current so source deletion reaches it. Pending openings finish before their
// streams go. The context is destroyed only after the sources and buffers held here are released.
void SoundManager::terminate()
{
    // Without a pending flag, a later openDevice does nothing, so nothing reopens the output after
    // shut-down.
    m_openPending = false;
    m_listenerPosition.reset();
    makeContextCurrent();
    waitForPendingFiles();
    m_streamFiles.clear();

    // Channels hold sources, and sources hold cached buffers: release them in that order.
    m_sources.clear();
    m_channels.clear();
    m_buffers.clear();
    m_audioEnabled = false;
    // The hook captures this manager; clearing it keeps later starts from touching a closed
    // device.
    SoundSource::setOnStart({});
    // A paused device is resumed before it is closed.
    resumeDevice();

    if (m_context) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context(m_context));
        m_context = nullptr;
    }
    if (m_device) {
        alcCloseDevice(device(m_device));
        m_device = nullptr;
    }
}

bool SoundManager::onLogicTask(std::string_view what) const
{
    // isScriptThread decides; off that thread the call is logged, and the assertion fires in debug
    // builds.
    if (LuaInterface::isScriptThread())
        return true;
    g_logger.error("g_sounds.{} refused: sound is used from the logic task only", what);
    assert(!"g_sounds called off the logic task");
    return false;
}

void SoundManager::makeContextCurrent()
{
    if (m_context)
        alcMakeContextCurrent(context(m_context));
}

std::string SoundManager::resolveSoundFile(const std::string& fileName) const
{
    return g_resources.resolvePath(ResourceManager::guessFilePath(fileName, "ogg"));
}

// A cached buffer gives a plain source sharing it. Otherwise a stream source is returned at once
// while its file opens on a worker, so the logic task never waits for the disk. Any exception
// while building either is logged and yields null.
SoundSourcePtr SoundManager::createSoundSource(const std::string& resolvedName)
{
    try {
        if (const auto it = m_buffers.find(resolvedName); it != m_buffers.end()) {
            auto source = std::make_shared<SoundSource>();
            source->setBuffer(it->second);
            return source;
        }
        auto stream = std::make_shared<StreamSoundSource>();
        // The worker reads the file and its Vorbis headers; the samples are decoded later, on
        // the logic task, a fragment per buffer refill.
        auto opening = g_workerPool.submit_task([name = resolvedName]() -> SoundFilePtr {
            try {
                return SoundFile::loadSoundFile(name);
            } catch (const std::exception& e) {
                g_logger.error("{}", e.what());
                return nullptr;
            }
        });
        // Shared so that both waitForPendingFiles and collectStreamFiles can wait on the same
        // result.
        m_streamFiles.emplace(stream, opening.share());
        return stream;
    } catch (const std::exception& e) {
        g_logger.error("failed to load sound source: '{}'", e.what());
        return nullptr;
    }
}

// The device opens first because filling a buffer needs a context. The file opens on this thread,
// so its exceptions reach the caller. Files above MAX_PRELOAD_BYTES, files opened while no context
// exists and buffers that fail to fill are all dropped uncached.
void SoundManager::preload(const std::string& fileName)
{
    if (!onLogicTask("preload"))
        return;
    const std::string resolved = resolveSoundFile(fileName);
    if (m_buffers.contains(resolved))
        return;
    openDevice();
    makeContextCurrent();
    const SoundFilePtr file = SoundFile::loadSoundFile(resolved);
    if (!file || file->getSize() > MAX_PRELOAD_BYTES || !m_context)
        return;
    auto buffer = std::make_shared<SoundBuffer>();
    if (buffer->fillBuffer(file))
        m_buffers.emplace(resolved, std::move(buffer));
}

SoundSourcePtr SoundManager::play(const std::string& fileName, float fadeTime, float gain, float pitch)
{
    // Only the gain is remapped here; playAtGain does the same for pitch. For example, play(name)
    // plays at gain 1 and pitch 1.
    return playAtGain(fileName, fadeTime, gain == 0 ? 1.0f : gain, pitch);
}

SoundSourcePtr SoundManager::playAtGain(const std::string& fileName, float fadeTime, float gain, float pitch)
{
    if (!onLogicTask("play"))
        return nullptr;
    // Without a device no source ever reports its end: the list would only grow.
    if (!isAudioEnabled())
        return nullptr;
    makeContextCurrent();
    if (pitch == 0)
        pitch = 1.0f;

    const std::string resolved = resolveSoundFile(fileName);
    const SoundSourcePtr source = createSoundSource(resolved);
    if (!source) {
        g_logger.error("unable to play '{}'", resolved);
        return nullptr;
    }
    source->setName(resolved);
    // A relative source at its default position sits on the listener, so setPosition does not
    // change how it sounds.
    source->setRelative(true);
    source->setGain(gain);
    source->setPitch(pitch);
    // Set before play, so the source starts at gain 0 and each poll raises it toward gain over
    // fadeTime seconds.
    if (fadeTime > 0)
        source->setFading(SoundSource::FadeIn, fadeTime);
    source->play();
    // Listed so the source plays on even when its caller drops it; poll removes it once it stops.
    m_sources.push_back(source);
    return source;
}

SoundChannelPtr SoundManager::getChannel(int channel)
{
    if (!onLogicTask("getChannel"))
        return nullptr;
    makeContextCurrent();
    // Each number maps to one shared channel, created on first request and kept until terminate.
    auto& slot = m_channels[channel];
    if (!slot)
        slot = std::make_shared<SoundChannel>(channel);
    return slot;
}

void SoundManager::stopAll()
{
    if (!onLogicTask("stopAll"))
        return;
    // Only listed sources stop; a source from createSoundSource that a script keeps is not in
    // m_sources and plays on.
    stopSources();
    for (const auto& [id, channel] : m_channels)
        channel->stop(0);
}

void SoundManager::enableAudio()
{
    // Only sets the flag; the device opens at the next isAudioEnabled check.
    if (onLogicTask("enableAudio"))
        m_audioEnabled = true;
}

void SoundManager::disableAudio()
{
    // Stops the listed sources only on a real change from on to off.
    if (!onLogicTask("disableAudio") || !m_audioEnabled)
        return;
    m_audioEnabled = false;
    stopSources();
}

void SoundManager::stopSources()
{
    makeContextCurrent();
    // They stay listed; the next poll drops them.
    for (const auto& source : m_sources)
        source->stop();
}

void SoundManager::setAudioEnabled(bool enabled)
{
    // Compared before any thread check, so repeating the current value neither logs nor stops
    // anything.
    if (enabled == m_audioEnabled)
        return;
    if (enabled)
        enableAudio();
    else
        disableAudio();
}

void SoundManager::setPosition(const Point& position)
{
    if (!onLogicTask("setPosition"))
        return;
    // Stored even without a context, so adoptOutput can apply it when the device opens; z is
    // always 0.
    m_listenerPosition = position;
    if (!m_context)
        return;
    makeContextCurrent();
    alListener3f(AL_POSITION, static_cast<float>(position.x), static_cast<float>(position.y), 0.0f);
}

SoundEffectPtr SoundManager::createSoundEffect()
{
    if (!onLogicTask("createSoundEffect"))
        return nullptr;
    // Opened first so the effect's ids are generated with a current context; a failed open hands
    // the effect a null device.
    openDevice();
    makeContextCurrent();
    return std::make_shared<SoundEffect>(m_device);
}

bool SoundManager::isEaxEnabled()
{
    // Has no logic-task check; the context is made current because the EAX query needs one.
    openDevice();
    makeContextCurrent();
    return SoundEffect::isEaxReverbAvailable();
}

void SoundManager::collectStreamFiles()
{
    // Polls each pending opening without blocking. The iterator moves on before its entry is
    // erased, so erasing never leaves the loop on a removed element.
    for (auto it = m_streamFiles.begin(); it != m_streamFiles.end();) {
        auto current = it++;
        auto& [source, opening] = *current;
        if (opening.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            continue;
        SoundFilePtr file;
        try {
            file = opening.get();
        } catch (...) {
            // The task logs its own failures; nothing else reaches here.
        }
        // A failed opening stops the source, so this same poll drops it.
        if (file)
            source->setSoundFile(file);
        else
            source->stop();
        m_streamFiles.erase(current);
    }
}

void SoundManager::poll()
{
    // The timer also records calls that return early.
    Stats::ScopedTimer timer(Stats::KIND_LOGIC_POLL, "PollSounds");
    const int64_t now = g_clock.millis();
    // Calls closer than POLL_INTERVAL apart do nothing. With m_lastPoll at 100, a call at 150 is
    // skipped and one at 200 runs.
    if (now - m_lastPoll < POLL_INTERVAL || !onLogicTask("poll"))
        return;
    m_lastPoll = now;

    makeContextCurrent();
    collectStreamFiles();

    for (auto it = m_sources.begin(); it != m_sources.end();) {
        const SoundSourcePtr& source = *it;
        // Each source is updated before its state is read, so a fade-out ending in this update is
        // dropped in the same pass.
        source->update();
        if (source->isPlaying()) {
            ++it;
        } else {
            // erase gives the next position, so the loop never advances past an element.
            it = m_sources.erase(it);
            ++m_droppedSources;
        }
    }

    for (const auto& [id, channel] : m_channels)
        channel->update();

    if (m_context)
        alcProcessContext(context(m_context));
    // Asks every live source, scripts' own included, so a source only a script holds keeps the
    // device awake.
    if (!SoundSource::isAnySourcePlaying())
        pauseDevice();

    // One collection per batch of finished sources frees the script objects that held them.
    if (m_droppedSources > GARBAGE_COLLECT_AFTER) {
        // With the limit 25, the 26th dropped source triggers a collection and resets the count.
        m_droppedSources = 0;
        g_lua.collectGarbage();
    }
}

// Writes interleaved 16-bit stereo, so out holds 2 * frames values. On the default output, or
// before a loopback device exists, out is left untouched.
void SoundManager::renderLoopback(int16_t* out, int frames)
{
    if (m_output != Output::Loopback || !m_device)
        return;
    static const auto render =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (render)
        render(device(m_device), out, frames);
}
