#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "script/luaobject.h"
#include "sound/soundsource.h"

// A numbered lane for one sound at a time: a sound played at once, or a queue of sounds that
// play one after another in a shuffled order that repeats until the channel is stopped. The
// channel gain scales every sound it starts. Used on the logic task only.
class SoundChannel : public LuaObject
{
public:
    explicit SoundChannel(int id) : m_id(id) { }

    // Stops the current sound and plays the file instead; null while audio is off or the
    // channel is disabled. The entry's gain (0 meaning 1.0) is scaled by the channel gain.
    SoundSourcePtr play(const std::string& fileName, float fadeTime = 0, float gain = 0, float pitch = 0);
    // Empties the queue; the current sound stops at once, or fades out over fadeTime seconds.
    void stop(float fadeTime = 0);
    // Adds a sound and shuffles the whole queue.
    void enqueue(const std::string& fileName, float fadeTime = 0, float gain = 0, float pitch = 0);
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }
    // Enabling starts the next queued sound at once when nothing plays; disabling stops the
    // current sound at once. The queue stays in both cases.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    // The channel gain; the current sound takes exactly this gain.
    void setGain(float gain);
    float getGain() const { return m_gain; }
    int getId() const { return m_id; }

    // The manager's poll: forgets a finished sound and starts the next queued one.
    void update();

    struct QueueEntry
    {
        std::string fileName; // resolved
        float fadeTime = 0;
        float gain = 0;
        float pitch = 0;
    };
    const std::deque<QueueEntry>& getQueue() const { return m_queue; }
    const SoundSourcePtr& getCurrentSource() const { return m_currentSource; }

    // Where each enqueue takes the seed of its shuffle: std::random_device unless a test sets
    // its own (an empty function restores the default).
    static void setSeedSource(std::function<uint32_t()> source);

private:
    SoundSourcePtr playEntry(const QueueEntry& entry);

    std::deque<QueueEntry> m_queue;
    SoundSourcePtr m_currentSource;
    bool m_enabled = true;
    int m_id;
    float m_gain = 1.0f;
};

using SoundChannelPtr = std::shared_ptr<SoundChannel>;
