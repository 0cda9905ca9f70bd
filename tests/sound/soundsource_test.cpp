/*
 * Tests for single SoundSource objects outside the manager's list: fades driven by the frozen
 * clock and update(), stop versus natural end, the defaults of a fresh source, names, and effect
 * slots. playingSource fills a buffer with silence by hand, attaches it and plays it, so each test
 * owns its source; advance moves the clock and update() recomputes the fade gain from the elapsed
 * time. The effect tests fetch OpenAL's EFX function alIsAuxiliaryEffectSlot to see when a slot is
 * really deleted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <AL/al.h>
#include <AL/efx.h>

#include "sound/soundeffect.h"
#include "sound/soundsource.h"
#include "soundfixture.h"
#include "support/logcheck.h"

namespace {

class SoundSourceTest : public SoundTest
{
protected:
    static float alGain(const SoundSource& source) { return sourceFloat(source, AL_GAIN); }
    // A plain source playing a second of silence.
    std::shared_ptr<SoundSource> playingSource()
    {
        auto buffer = std::make_shared<SoundBuffer>();
        const std::vector<int16_t> silence(22050);
        alBufferData(buffer->getBufferId(), AL_FORMAT_MONO16, silence.data(), 44100, 22050);
        auto source = std::make_shared<SoundSource>();
        source->setBuffer(buffer);
        source->play();
        return source;
    }
};

TEST_F(SoundSourceTest, FadeInRisesLinearlyToExactlyTheGain)
{
    const auto source = playingSource();
    source->setGain(0.8f);
    // A fade-in sets the OpenAL gain to 0 at once, while the target 0.8 is kept.
    source->setFading(SoundSource::FadeIn, 2.0f);
    EXPECT_EQ(alGain(*source), 0.0f);

    // Gain is target times progress: 500 ms of 2 s gives 0.25 x 0.8 = 0.2, 1900 ms gives 0.95 x
    // 0.8 = 0.76, and past 2 s it clamps at 0.8 and the fade ends.
    const struct
    {
        int64_t atMillis;
        float gain;
        SoundSource::FadeState state;
    } steps[] = {{500, 0.2f, SoundSource::FadeIn},
                 {1000, 0.4f, SoundSource::FadeIn},
                 {1900, 0.76f, SoundSource::FadeIn},
                 // The last step may come late: the gain still ends exactly at its target.
                 {2050, 0.8f, SoundSource::FadeNone},
                 {3000, 0.8f, SoundSource::FadeNone}};
    int64_t at = 0;
    for (const auto& step : steps) {
        advance(step.atMillis - at);
        at = step.atMillis;
        source->update();
        EXPECT_NEAR(alGain(*source), step.gain, 1e-4) << step.atMillis;
        EXPECT_NEAR(source->getGain(), step.gain, 1e-4) << step.atMillis;
        EXPECT_EQ(source->getFadeState(), step.state) << step.atMillis;
    }
    EXPECT_EQ(alGain(*source), 0.8f);
}

TEST_F(SoundSourceTest, FadesKeepTheirStepsAfterDaysOfPlay)
{
    // Three days on the clock: single-millisecond steps must still move the gain by 0.0008, which
    // is 1 ms of a 1 s fade to 0.8.
    advance(3LL * 24 * 3600 * 1000);
    const auto source = playingSource();
    source->setGain(0.8f);
    source->setFading(SoundSource::FadeIn, 1.0f);
    for (const int step : {1, 2, 3}) {
        advance(1);
        source->update();
        EXPECT_FLOAT_EQ(source->getGain(), 0.0008f * static_cast<float>(step)) << step;
    }
}

TEST_F(SoundSourceTest, FadeInOfNoTimePlaysAtTheGain)
{
    const auto source = playingSource();
    source->setGain(0.8f);
    // Even a zero-length fade-in starts silent; the first update finds it over and sets the full
    // gain.
    source->setFading(SoundSource::FadeIn, 0);
    EXPECT_EQ(alGain(*source), 0.0f);
    source->update();
    EXPECT_EQ(alGain(*source), 0.8f);
    EXPECT_EQ(source->getFadeState(), SoundSource::FadeNone);
}

TEST_F(SoundSourceTest, FadeOutFallsLinearlyThenStopsAndRestoresTheGain)
{
    const auto source = playingSource();
    source->setGain(0.8f);
    // A fade-out starts at the full gain: at 250 ms of 1 s the gain is 0.8 x 0.75 = 0.6, and at
    // 750 ms it is 0.2.
    source->setFading(SoundSource::FadeOut, 1.0f);
    EXPECT_EQ(alGain(*source), 0.8f);
    advance(250);
    source->update();
    EXPECT_NEAR(alGain(*source), 0.6f, 1e-4);
    advance(500);
    source->update();
    EXPECT_NEAR(alGain(*source), 0.2f, 1e-4);
    EXPECT_TRUE(source->isPlaying());

    advance(250);
    source->update();
    // At the end of the fade the source is stopped and the gain goes back to 0.8.
    EXPECT_EQ(sourceInt(*source, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(alGain(*source), 0.8f);
    EXPECT_EQ(source->getFadeState(), SoundSource::FadeNone);
}

TEST_F(SoundSourceTest, FadeOutDuringFadeInContinuesFromTheSameProgress)
{
    const auto source = playingSource();
    source->setGain(0.8f);
    source->setFading(SoundSource::FadeIn, 1.0f);
    advance(250); // progress 0.25
    source->update();
    ASSERT_NEAR(source->getGain(), 0.2f, 1e-4);

    // Starts (1 - 0.25) x 2 s in the past, from the gain reached so far.
    source->setFading(SoundSource::FadeOut, 2.0f);
    source->update();
    // The 2 s fade-out counts as 1.5 s done, so it falls from 0.2 with 0.25 left: 0.25 x 0.2 =
    // 0.05.
    EXPECT_NEAR(alGain(*source), 0.25f * 0.2f, 1e-4);
    // 0.5 s of the fade-out remain: at 499 ms it still plays, and the 500th ms stops it and
    // restores 0.2.
    advance(499);
    source->update();
    EXPECT_TRUE(source->isPlaying());
    advance(1);
    source->update();
    EXPECT_FALSE(source->isPlaying());
    EXPECT_NEAR(alGain(*source), 0.2f, 1e-4);
}

// A fade replaced after its end but before the poll saw it starts a little in the future.
TEST_F(SoundSourceTest, LateHandOverNeverLeavesTheFadeGainRange)
{
    // The fade-in ends at 1000 ms unseen: the last update at 950 ms left 0.76, and the hand-over
    // comes at 1050 ms, so the new fade starts in the future and its gain must stay between 0 and
    // the gain reached, giving 0.76 for a fade-out and 0 for a fade-in.
    const struct
    {
        SoundSource::FadeState next;
        float gain; // right after the hand-over
    } cases[] = {{SoundSource::FadeOut, 0.76f}, {SoundSource::FadeIn, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        const auto source = playingSource();
        source->setGain(0.8f);
        source->setFading(SoundSource::FadeIn, 1.0f);
        advance(950);
        source->update();
        advance(100);
        source->setFading(c.next, 2.0f);
        source->update();
        EXPECT_NEAR(sourceFloat(*source, AL_GAIN), c.gain, 1e-4);
        EXPECT_NEAR(source->getGain(), c.gain, 1e-4);
    }
}

TEST_F(SoundSourceTest, FadeReplacingAFadeOfNoLengthTreatsItAsFinished)
{
    const auto source = playingSource();
    source->setGain(0.8f);
    // A zero-length fade-out is already over at the moment it is set.
    source->setFading(SoundSource::FadeOut, 0);
    // The running fade is over, so the new one is over too.
    source->setFading(SoundSource::FadeOut, 2.0f);
    source->update();
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(alGain(*source), 0.8f);
    EXPECT_EQ(source->getFadeState(), SoundSource::FadeNone);
}

TEST_F(SoundSourceTest, StopDetachesTheBufferButAnEndingKeepsIt)
{
    const auto stopped = playingSource();
    // stop detaches the buffer, so OpenAL reports no buffer.
    stopped->stop();
    EXPECT_EQ(sourceInt(*stopped, AL_BUFFER), 0);

    const auto ended = playingSource();
    // Mixing past the end of the buffer lets OpenAL stop the source by itself, and the buffer
    // stays attached.
    render(44100 + 4096);
    EXPECT_FALSE(ended->isPlaying());
    EXPECT_NE(sourceInt(*ended, AL_BUFFER), 0);
}

TEST_F(SoundSourceTest, NewSourceCountsAsActiveUntilOpenAlStopsIt)
{
    const auto source = std::make_shared<SoundSource>();
    EXPECT_TRUE(source->isPlaying());
    // The reference distance is set to 128, not OpenAL's default of 1.
    EXPECT_EQ(sourceFloat(*source, AL_REFERENCE_DISTANCE), 128.0f);
}

TEST_F(SoundSourceTest, SetNameKeepsTheTextBeforeAZeroByte)
{
    SoundSource source;
    // A ten-byte view with a zero byte inside; only the text before the zero is stored.
    source.setName(std::string_view("music\0tail", 10));
    EXPECT_EQ(source.getName(), "music");
}

class SoundSourceEffectTest : public SoundSourceTest
{
protected:
    void SetUp() override
    {
        SoundSourceTest::SetUp();
        // An EFX extension function, reached only through alGetProcAddress, that tells whether a
        // slot id still exists.
        isSlot = reinterpret_cast<LPALISAUXILIARYEFFECTSLOT>(alGetProcAddress("alIsAuxiliaryEffectSlot"));
        ASSERT_NE(isSlot, nullptr);
    }
    LPALISAUXILIARYEFFECTSLOT isSlot = nullptr;
};

TEST_F(SoundSourceEffectTest, WithoutAnEffectSetAndRemoveDoNothing)
{
    const auto source = playingSource();
    // Passing a null effect, or removing when none is set, does nothing and logs nothing.
    source->setEffect(nullptr);
    source->removeEffect();
    EXPECT_TRUE(g_logger.history().empty());
}

TEST_F(SoundSourceEffectTest, SourceKeepsItsEffectAliveUntilRemoved)
{
    const auto source = playingSource();
    auto effect = g_sounds.createSoundEffect();
    const ALuint slot = effect->getEffectSlotId();
    ASSERT_NE(slot, 0u);
    source->setEffect(effect);

    // The slot lives on while the source sends to it, and goes once the send is gone.
    effect.reset();
    EXPECT_TRUE(isSlot(slot));
    source->removeEffect();
    EXPECT_FALSE(isSlot(slot));
    EXPECT_TRUE(loggedAt(Fw::LogError).empty());
}

TEST_F(SoundSourceEffectTest, DestroyedSourceReleasesItsEffectCleanly)
{
    auto source = playingSource();
    auto effect = g_sounds.createSoundEffect();
    const ALuint slot = effect->getEffectSlotId();
    source->setEffect(effect);
    effect.reset();
    // The source held the last reference to the effect: destroying it deletes the slot without an
    // error.
    source.reset();
    EXPECT_FALSE(isSlot(slot));
    EXPECT_TRUE(loggedAt(Fw::LogError).empty());
}

} // namespace
