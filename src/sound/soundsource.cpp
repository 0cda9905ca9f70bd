/*
 * Wraps one OpenAL source: its parameters, an optional cached buffer, an optional effect send and
 * a gain fade that update steps from g_clock. A process-wide list of live source names lets
 * isAnySourcePlaying see every source. A single start hook, installed by the manager, runs before
 * each play. Sources are made and destroyed on the logic task, or on the main thread while none
 * runs, so the list has no lock.
 */
#include "sound/soundsource.h"

#include <algorithm>
#include <vector>

#include <AL/efx.h>

#include "core/clock.h"
#include "core/logger.h"
#include "sound/openal.h"
#include "sound/soundeffect.h"

namespace {

// The OpenAL names of the live sources, scripts' own included. Sources live on the logic task
// (or on the main thread while none runs), so no lock.
std::vector<uint32_t>& liveSources()
{
    // Function-local statics are built on first use, whatever order the translation units
    // initialize in.
    static std::vector<uint32_t> sources;
    return sources;
}

std::function<void()>& onStartHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

SoundSource::SoundSource()
{
    // Clears a stale error first, so the check below sees only alGenSources. On failure m_sourceId
    // stays 0 and the source is never listed.
    alGetError();
    ALuint id = 0;
    alGenSources(1, &id);
    if (alGetError() == AL_NO_ERROR) {
        m_sourceId = id;
        // A reference distance of 128 is the starting value; setReferenceDistance replaces it.
        alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, 128.0f);
        liveSources().push_back(m_sourceId);
    }
}

SoundSource::~SoundSource()
{
    // Qualified so this class's versions run; the send is detached before the source is deleted.
    SoundSource::removeEffect();
    if (m_sourceId != 0) {
        SoundSource::stop();
        const ALuint id = m_sourceId;
        alDeleteSources(1, &id);
        auto& live = liveSources();
        // Swap-with-last removal, since the list's order carries no meaning.
        if (const auto it = std::find(live.begin(), live.end(), m_sourceId); it != live.end()) {
            *it = live.back();
            live.pop_back();
        }
    }
}

bool SoundSource::isAnySourcePlaying()
{
    return std::any_of(liveSources().begin(), liveSources().end(), [](uint32_t id) {
        // A failed query leaves AL_STOPPED, so a source that cannot be asked counts as silent
        // here, unlike isSourceActive.
        ALint state = AL_STOPPED;
        alGetSourcei(id, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    });
}

void SoundSource::setOnStart(std::function<void()> onStart) { onStartHook() = std::move(onStart); }

void SoundSource::startPlaying()
{
    // Runs before alSourcePlay, so a paused device is resumed before the source starts.
    if (const auto& hook = onStartHook())
        hook();
    alSourcePlay(m_sourceId);
}

void SoundSource::play() { startPlaying(); }

void SoundSource::stop()
{
    alSourceStop(m_sourceId);
    // Also unbinds the buffer and drops this source's share of a cached buffer; a plain source can
    // then play again only after setBuffer.
    if (m_buffer) {
        alSourcei(m_sourceId, AL_BUFFER, 0);
        m_buffer.reset();
    }
}

bool SoundSource::isSourceActive() const
{
    // Without a context the query leaves the value alone: such a source never ends.
    ALint state = AL_PLAYING;
    alGetSourcei(m_sourceId, AL_SOURCE_STATE, &state);
    // AL_INITIAL and AL_PAUSED count as active; only AL_STOPPED ends a source.
    return state != AL_STOPPED;
}

void SoundSource::setLooping(bool looping) { alSourcei(m_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE); }

void SoundSource::setRelative(bool relative)
{
    alSourcei(m_sourceId, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
}

void SoundSource::setReferenceDistance(float distance) { alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, distance); }

void SoundSource::setGain(float gain)
{
    alSourcef(m_sourceId, AL_GAIN, gain);
    m_gain = gain;
}

void SoundSource::setPitch(float pitch) { alSourcef(m_sourceId, AL_PITCH, pitch); }

void SoundSource::setPosition(const Point& position)
{
    alSource3f(m_sourceId, AL_POSITION, static_cast<float>(position.x), static_cast<float>(position.y), 0.0f);
}

void SoundSource::setVelocity(const Point& velocity)
{
    alSource3f(m_sourceId, AL_VELOCITY, static_cast<float>(velocity.x), static_cast<float>(velocity.y), 0.0f);
}

void SoundSource::setRolloffFactor(float factor) { alSourcef(m_sourceId, AL_ROLLOFF_FACTOR, factor); }

// Seconds from g_clock's milliseconds; for example, 1500 ms gives 1.5.
double SoundSource::fadeNow() { return static_cast<double>(g_clock.millis()) / 1000.0; }

void SoundSource::setFading(FadeState state, float fadeTime)
{
    const double now = fadeNow();
    double start = now;
    // A running fade shifts the new start by its progress. For example, a fade-in at progress 0.25
    // switched to a 4 s fade gives start = now - 3, so the new fade counts as 3 s in. m_fadeGain
    // takes the gain at this moment.
    if (m_fadeState == FadeIn || m_fadeState == FadeOut) {
        // Where the running fade stands; a fade of no length has finished.
        const double progress = m_fadeTime > 0 ? (now - m_fadeStartTime) / m_fadeTime : 1.0;
        start = m_fadeState == FadeIn ? now - (1.0 - progress) * fadeTime : now - progress * fadeTime;
    }
    m_fadeStartTime = start;
    m_fadeGain = m_gain;
    m_fadeTime = fadeTime;
    m_fadeState = state;
    // A fade-in starts from silence; m_fadeGain already holds its target.
    if (state == FadeIn)
        setGain(0);
}

// A fade-in ramps the gain linearly from 0 up to m_fadeGain; a fade-out ramps it down to 0 and
// then stops the source. For example, with fade gain 0.8, a time of 2 s and 0.5 s elapsed, a
// fade-in sets 0.2 and a fade-out 0.6. A fade time of 0 finishes at once.
void SoundSource::updateFade()
{
    if (m_fadeState != FadeIn && m_fadeState != FadeOut)
        return;
    // A hand-over can place the start a little ahead of now: the gain never leaves 0..fade gain.
    const double elapsed = std::max(0.0, fadeNow() - m_fadeStartTime);
    if (m_fadeState == FadeIn) {
        if (elapsed >= m_fadeTime) {
            setGain(m_fadeGain);
            m_fadeState = FadeNone;
        } else {
            setGain(static_cast<float>(elapsed / m_fadeTime * m_fadeGain));
        }
        return;
    }
    if (elapsed >= m_fadeTime) {
        // Back to the old gain, so a later play is heard at it.
        setGain(m_fadeGain);
        stop();
        m_fadeState = FadeNone;
    } else {
        setGain(static_cast<float>((m_fadeTime - elapsed) / m_fadeTime * m_fadeGain));
    }
}

void SoundSource::update() { updateFade(); }

void SoundSource::setEffect(const SoundEffectPtr& effect)
{
    // A null effect is ignored and leaves any current send.
    if (!effect)
        return;
    // Held so the slot lives while this source sends to it; the send uses send index 0 with no
    // filter.
    m_effect = effect;
    alGetError();
    alSource3i(m_sourceId, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(effect->getEffectSlotId()), 0, AL_FILTER_NULL);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR)
        g_logger.error("Failed to set effect on source: {}", openal::errorText(error));
}

void SoundSource::removeEffect()
{
    if (!m_effect)
        return;
    // The send goes first: a slot that a source still feeds cannot be deleted.
    alGetError();
    alSource3i(m_sourceId, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR)
        g_logger.error("Failed to remove effect on source: {}", openal::errorText(error));
    m_effect.reset();
}

void SoundSource::setBuffer(const SoundBufferPtr& buffer)
{
    // Null binds 0, which detaches. The held reference keeps the buffer alive while this source
    // uses it.
    alSourcei(m_sourceId, AL_BUFFER, buffer ? static_cast<ALint>(buffer->getBufferId()) : 0);
    m_buffer = buffer;
}

// Keeps the name up to its first NUL: "a\0b" is stored as "a", and a name without a NUL is kept
// whole.
void SoundSource::setName(std::string_view name) { m_name = std::string(name.substr(0, name.find('\0'))); }
