#pragma once

#include <functional>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/geometry.h"
#include "script/luaobject.h"
#include "sound/soundbuffer.h"
#include "sound/soundfile.h"

class SoundEffect;
using SoundEffectPtr = std::shared_ptr<SoundEffect>;

// One OpenAL source plus what the program tracks about it: its gain, its fade, the decoded
// buffer attached to it and the reverb it sends to. Used on the logic task only.
class SoundSource : public LuaObject
{
public:
    // Scripts pass these as the numbers 0, 1 and 2.
    enum FadeState : int32_t
    {
        FadeNone = 0,
        FadeIn = 1,  // the gain rises from 0 to the fade gain
        FadeOut = 2, // the gain falls from the fade gain to 0, then the source stops
    };

    // A new OpenAL source (none without a current context) with reference distance 128.
    SoundSource();
    ~SoundSource() override;

    virtual void play();
    // Stops the source and detaches its buffer, so a plain source stopped by hand stays silent
    // when played again.
    virtual void stop();
    // OpenAL's state is anything but stopped.
    bool isSourceActive() const;
    virtual bool isPlaying() const { return isSourceActive(); }
    virtual void setLooping(bool looping);
    virtual void setRelative(bool relative);
    virtual void setReferenceDistance(float distance);
    virtual void setGain(float gain);
    virtual void setPitch(float pitch);
    virtual void setPosition(const Point& position);
    virtual void setVelocity(const Point& velocity);
    virtual void setRolloffFactor(float factor);
    // Starts, turns or ends a fade over fadeTime seconds of g_clock. A fade that is already
    // running hands over at the same point of its course.
    virtual void setFading(FadeState state, float fadeTime);
    // Sends the source to the effect's reverb and keeps the effect alive while it does; null
    // does nothing.
    virtual void setEffect(const SoundEffectPtr& effect);
    virtual void removeEffect();
    // The manager's poll: steps the fade.
    virtual void update();

    // Attaches a decoded buffer (the manager's cache) and keeps it while attached.
    void setBuffer(const SoundBufferPtr& buffer);

    // The text up to the first zero byte.
    void setName(std::string_view name);
    const std::string& getName() const { return m_name; }
    float getGain() const { return m_gain; }
    FadeState getFadeState() const { return m_fadeState; }
    uint32_t getSourceId() const { return m_sourceId; }

    // Whether any live source is playing now (the logic task's question: is the mixer needed).
    static bool isAnySourcePlaying();
    // Runs before any source starts playing; the sound manager wakes a paused device there.
    static void setOnStart(std::function<void()> onStart);

protected:
    // Starts OpenAL's playback, after the start hook.
    void startPlaying();
    // Seconds of g_clock, the time base of the fades; a double, so fades keep their
    // millisecond steps however long the program runs.
    static double fadeNow();
    // One fade step; a finished fade-out stops the source through the virtual stop.
    void updateFade();

    double m_fadeStartTime = 0;
    double m_fadeTime = 0;
    float m_fadeGain = 0;
    float m_gain = 1.0f;
    SoundEffectPtr m_effect;
    FadeState m_fadeState = FadeNone;
    uint32_t m_sourceId = 0;
    std::string m_name;
    SoundBufferPtr m_buffer;
};

// Registered for scripts as a kind of source with nothing of its own; nothing creates one.
class CombinedSoundSource : public SoundSource
{ };

// Plays a long sound by decoding it piece by piece into four buffers it keeps queued. The file
// arrives later when it is opened on a worker (setSoundFile); until then the source waits.
class StreamSoundSource : public SoundSource
{
public:
    static constexpr int STREAM_BUFFERS = 4;
    // Bytes of PCM decoded per buffer fill.
    static constexpr int STREAM_FRAGMENT_SIZE = 102400;

    StreamSoundSource();
    ~StreamSoundSource() override;

    void play() override;
    void stop() override;
    bool isPlaying() const override { return m_playing; }
    // Only the flag: the file restarts in the reader, not in OpenAL.
    void setLooping(bool looping) override { m_looping = looping; }
    void update() override;

    void setSoundFile(const SoundFilePtr& file);
    const SoundFilePtr& getSoundFile() const { return m_soundFile; }
    bool isWaitingForFile() const { return m_waitingFile; }

private:
    // Decodes up to one fragment into the buffer and queues what it read; returns the bytes.
    int fillBufferAndQueue(uint32_t buffer);
    // A fill of this many bytes leaves more of the file to stream.
    bool goesOn(int bytes) const { return bytes == STREAM_FRAGMENT_SIZE && !m_eof; }
    void unqueueAll();

    SoundFilePtr m_soundFile;
    std::array<SoundBufferPtr, STREAM_BUFFERS> m_buffers;
    bool m_looping = false;
    bool m_playing = false;
    bool m_eof = false;
    // The file gave nothing right after a rewind: a looping stream ends instead of cycling.
    bool m_dry = false;
    bool m_waitingFile = false;
};

using SoundSourcePtr = std::shared_ptr<SoundSource>;
using StreamSoundSourcePtr = std::shared_ptr<StreamSoundSource>;
