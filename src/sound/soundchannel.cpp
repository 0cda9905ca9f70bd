/*
 * Plays sounds on a channel through g_sounds, keeping at most one current source and a repeating
 * queue of resolved entries. The manager's update drops a finished source and starts the front of
 * the queue. play, stop and setEnabled replace or end the current source directly.
 */
#include "sound/soundchannel.h"

#include <algorithm>
#include <random>

#include "sound/soundmanager.h"

namespace {

std::function<uint32_t()>& seedSource()
{
    static std::function<uint32_t()> source;
    return source;
}

uint32_t nextSeed()
{
    if (const auto& source = seedSource())
        return source();
    return std::random_device{}();
}

} // namespace

void SoundChannel::setSeedSource(std::function<uint32_t()> source) { seedSource() = std::move(source); }

SoundSourcePtr SoundChannel::play(const std::string& fileName, float fadeTime, float gain, float pitch)
{
    return playEntry({fileName, fadeTime, gain, pitch});
}

SoundSourcePtr SoundChannel::playEntry(const QueueEntry& entry)
{
    if (!g_sounds.isAudioEnabled() || !m_enabled)
        return nullptr;
    // The old source is stopped before its replacement starts, so the old sound does not play on
    // beside the new one.
    if (m_currentSource)
        m_currentSource->stop();
    // The channel gain scales the entry's own, so a channel at gain 0 stays silent.
    const float gain = (entry.gain == 0 ? 1.0f : entry.gain) * m_gain;
    m_currentSource = g_sounds.playAtGain(entry.fileName, entry.fadeTime, gain, entry.pitch);
    return m_currentSource;
}

void SoundChannel::stop(float fadeTime)
{
    m_queue.clear();
    if (!m_currentSource)
        return;
    if (fadeTime > 0) {
        // It stops itself at the end of the fade; the next update forgets it.
        m_currentSource->setFading(SoundSource::FadeOut, fadeTime);
        return;
    }
    m_currentSource->stop();
    m_currentSource.reset();
}

void SoundChannel::enqueue(const std::string& fileName, float fadeTime, float gain, float pitch)
{
    // The name is resolved now, and a gain of 0 is stored as 1.0.
    m_queue.push_back({g_sounds.resolveSoundFile(fileName), fadeTime, gain == 0 ? 1.0f : gain, pitch});
    std::mt19937 generator(nextSeed());
    // Entries already queued are reshuffled too, so each enqueue reorders the whole queue.
    std::shuffle(m_queue.begin(), m_queue.end(), generator);
}

void SoundChannel::update()
{
    if (m_currentSource && !m_currentSource->isPlaying())
        m_currentSource.reset();
    if (m_currentSource || m_queue.empty() || !g_sounds.isAudioEnabled() || !m_enabled)
        return;
    // The queue cycles: the entry goes to the back as it starts.
    const QueueEntry entry = m_queue.front();
    m_queue.pop_front();
    m_queue.push_back(entry);
    playEntry(entry);
}

void SoundChannel::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled) {
        update();
        return;
    }
    if (m_currentSource) {
        m_currentSource->stop();
        m_currentSource.reset();
    }
}

void SoundChannel::setGain(float gain)
{
    if (m_currentSource)
        m_currentSource->setGain(gain);
    m_gain = gain;
}
