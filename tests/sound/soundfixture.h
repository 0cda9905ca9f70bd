#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <AL/al.h>

#include "core/clock.h"
#include "core/logger.h"
#include "oggencoder.h"
#include "sound/soundmanager.h"
#include "support/datadir.h"

// g_sounds on a loopback device, which plays only as far as render() mixes, a data directory
// mounted at "/" and a frozen g_clock that the test moves by hand.
class SoundTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { setenv("ALSOFT_DRIVERS", "null", 0); }

    void SetUp() override
    {
        // g_sounds remembers its last poll for the whole process: every test starts later.
        s_nowMillis += 100000;
        g_clock.freeze(true);
        setMillis(s_nowMillis);
        g_sounds.init(SoundManager::Output::Loopback);
        g_sounds.enableAudio();
        g_logger.clearHistory();
    }

    void TearDown() override
    {
        g_sounds.terminate();
        SoundChannel::setSeedSource({});
        g_clock.freeze(false);
    }

    static void setMillis(int64_t millis) { g_clock.setMicros(millis * 1000); }
    static void advance(int64_t millis)
    {
        s_nowMillis += millis;
        setMillis(s_nowMillis);
    }
    // The next poll body runs.
    static void poll()
    {
        advance(SoundManager::POLL_INTERVAL);
        g_sounds.poll();
    }
    // Mixes this many output frames (the loopback runs at 44100 per second).
    static void render(int frames)
    {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        g_sounds.renderLoopback(out.data(), frames);
    }

    // OpenAL's view of a source.
    static ALint sourceInt(const SoundSource& source, ALenum what)
    {
        ALint value = -1;
        alGetSourcei(source.getSourceId(), what, &value);
        return value;
    }
    static float sourceFloat(const SoundSource& source, ALenum what)
    {
        float value = -1;
        alGetSourcef(source.getSourceId(), what, &value);
        return value;
    }

    // Writes a file into the data directory and returns its virtual path.
    std::string write(const std::string& name, const std::string& contents) const
    {
        m_data.write(name, contents);
        return "/" + name;
    }

    TempDataDir m_data;
    static inline int64_t s_nowMillis = 1000000;
};
