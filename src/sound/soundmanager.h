#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/geometry.h"
#include "sound/soundbuffer.h"
#include "sound/soundcatalog.h"
#include "sound/soundchannel.h"
#include "sound/soundeffect.h"
#include "sound/soundfile.h"
#include "sound/soundsource.h"

// The process-wide sound service, g_sounds: the OpenAL device and context, every source it
// started (each plays to its end even when its script lets go of it), the cache of short
// sounds decoded whole, the streamed files still being opened, and the numbered channels.
//
// The default output opens when it is first needed (a sound played or preloaded, a source or
// an effect made, a question only the device can answer), not at start: a program that plays
// nothing never holds the device, its mixer thread and its buffers. Settings made before then
// (audio on or off, channel gains and queues, the listener position) take effect as it opens.
//
// Threads: init and terminate run on the main thread while no logic task runs; everything
// else on the logic task (the script thread). Only the opening of streamed files runs on
// g_workerPool, and comes back through a future that poll collects without waiting.
class SoundManager
{
public:
    // Decoded sounds up to this many bytes may be cached by preload.
    static constexpr int64_t MAX_PRELOAD_BYTES = 100000;
    // The least number of g_clock milliseconds between two poll bodies.
    static constexpr int64_t POLL_INTERVAL = 100;
    // Finished sources between two script garbage collections, exclusive.
    static constexpr int GARBAGE_COLLECT_AFTER = 25;

    // Where sound goes: the default output device, or a loopback device that mixes only when
    // renderLoopback asks (for tools and tests that need exact timing).
    enum class Output
    {
        Default,
        Loopback
    };

    // Chooses the output. A loopback output opens here; the default output opens at its first
    // use (openDevice). Failures are logged and leave the program silent.
    void init(Output output = Output::Default);
    // Opens the output chosen by init and makes its context current, unless that was tried
    // already since init (nothing after terminate).
    void openDevice();
    // The output is open: a device and a context exist.
    bool isDeviceOpen() const { return m_device && m_context; }
    // Waits for every file still being opened, then releases every source, buffer and channel
    // and closes the device. isAudioEnabled is false from then on.
    void terminate();
    // Waits for the files still being opened; shut-down calls it before the file system closes.
    void waitForPendingFiles();
    // Once per pass of the logic task: collects opened files, steps fades and streams, drops
    // finished sources and feeds the channels, at most every POLL_INTERVAL milliseconds. While
    // no source plays, the output device is paused (its mixer thread then rests); a source that
    // starts wakes it first. A channel with a queue to play opens the device.
    void poll();

    // Decodes a short sound ahead, so later plays share one buffer. Throws when the file cannot
    // be opened or is no Ogg file; a sound above MAX_PRELOAD_BYTES is silently not cached.
    void preload(const std::string& fileName);
    // Starts a sound: a gain or pitch of 0 means 1.0; a fade time above 0 fades it in. Null
    // while audio is off (also without a device) or when the sound cannot be played.
    SoundSourcePtr play(const std::string& fileName, float fadeTime = 0, float gain = 0, float pitch = 0);
    // play with the gain as given (0 is silence).
    SoundSourcePtr playAtGain(const std::string& fileName, float fadeTime, float gain, float pitch);
    SoundChannelPtr getChannel(int channel);
    void stopAll();

    void enableAudio();
    void disableAudio();
    void setAudioEnabled(bool enabled);
    // Audio is on and the device is open; while audio is on, asking opens the device.
    bool isAudioEnabled()
    {
        if (m_audioEnabled)
            openDevice();
        return isDeviceOpen() && m_audioEnabled;
    }

    // The listener position (sources that a script made non-relative hear it); set before the
    // device opens, it is applied as it opens.
    void setPosition(const Point& position);
    SoundEffectPtr createSoundEffect();
    // Opens the device to answer.
    bool isEaxEnabled();

    // Reads the sound catalogue of an asset directory (ending with its separator): the index
    // "catalog-sound.json" and every soundbank it lists. False when the index or a soundbank
    // failed; what did load stays. A later soundbank renames a sound id; for the other tables the
    // first record of an id stays, also across loads.
    bool loadClientFiles(const std::string& directory);
    // Reads one soundbank (a Sounds protobuf file) into the tables; logs and answers false when
    // it cannot be read or parsed.
    bool loadSoundsCatalog(const std::string& directory, const std::string& file);
    // The audio file of a catalogue sound, or "".
    std::string getAudioFileNameById(int id) const;
    // The catalogue stays until the process ends.
    const SoundCatalog& getCatalog() const { return m_catalog; }

    // The name with the extension "ogg" unless it has it, resolved against the running script.
    std::string resolveSoundFile(const std::string& fileName) const;
    // A plain source on the cached buffer, or a stream whose file opens on a worker; null (with
    // an error line) when neither can be made.
    SoundSourcePtr createSoundSource(const std::string& resolvedName);

    // Mixes frames of 16-bit stereo into out on a loopback output; nothing otherwise.
    void renderLoopback(int16_t* out, int frames);

    const std::vector<SoundSourcePtr>& getSources() const { return m_sources; }
    size_t getPendingFileCount() const { return m_streamFiles.size(); }
    // The output device rests: nothing played since the last poll that found all sources silent.
    bool isDevicePaused() const { return m_devicePaused; }
    bool isPreloaded(const std::string& resolvedName) const { return m_buffers.contains(resolvedName); }

private:
    // False, with an error line (and an assertion in debug builds), off the logic task.
    bool onLogicTask(std::string_view what) const;
    // Makes the open output's context current (nothing while none is open).
    void makeContextCurrent();
    void stopSources();
    void collectStreamFiles();
    // Pauses and resumes the default output's mixing (loopback output mixes only on request).
    void pauseDevice();
    void resumeDevice();

    struct OpenedOutput
    {
        void* device = nullptr;  // ALCdevice
        void* context = nullptr; // ALCcontext
    };
    static OpenedOutput openOutput(Output output);
    void adoptOutput(const OpenedOutput& opened);

    void* m_device = nullptr;  // ALCdevice
    void* m_context = nullptr; // ALCcontext
    // init chose an output that openDevice has not tried yet.
    bool m_openPending = false;
    Output m_output = Output::Default;
    // The last listener position set since init, applied when the device opens.
    std::optional<Point> m_listenerPosition;
    absl::flat_hash_map<StreamSoundSourcePtr, std::shared_future<SoundFilePtr>> m_streamFiles;
    absl::flat_hash_map<std::string, SoundBufferPtr> m_buffers;
    absl::flat_hash_map<int, SoundChannelPtr> m_channels;
    SoundCatalog m_catalog;
    std::vector<SoundSourcePtr> m_sources;
    bool m_audioEnabled = true;
    int64_t m_lastPoll = 0;
    uint32_t m_droppedSources = 0;
    bool m_devicePaused = false;
};

extern SoundManager g_sounds;
