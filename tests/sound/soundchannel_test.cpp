/*
 * Tests SoundChannel through g_sounds: the shuffled queue and its cycling, play interrupting the
 * queue, stopping with a fade, disabling and enabling, how entry gain and channel gain combine,
 * one channel per id, and behaviour while audio is off. SetUp fixes the shuffle seed and preloads
 * three short tones a, b and c. The fixture's poll, render and advance drive playback forward, and
 * the helpers read back the current source, the queue and the OpenAL gain.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <AL/al.h>

#include "sound/soundchannel.h"
#include "soundfixture.h"
#include "support/logcheck.h"

namespace {

class SoundChannelTest : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        // A constant seed makes each shuffle repeatable; the tests still read the order from
        // getQueue instead of assuming one.
        SoundChannel::setSeedSource([] { return 7u; });
        for (const char* name : {"a", "b", "c"}) {
            // 2205 frames at the default 22050 Hz make each tone a tenth of a second.
            const std::string path = write(std::string(name) + ".ogg", oggTone(1, 2205));
            g_sounds.preload(path);
        }
    }
    // Plays the current sounds to their end (a tenth of a second each).
    static void finish() { render(4410 + 4096); }
    static std::string playing(const SoundChannel& channel)
    {
        const auto& source = channel.getCurrentSource();
        // Empty when there is no source or it has stopped, so a finished sound reads as "".
        return source && source->isPlaying() ? source->getName() : "";
    }
    static std::vector<std::string> queued(const SoundChannel& channel)
    {
        std::vector<std::string> names;
        for (const auto& entry : channel.getQueue())
            names.push_back(entry.fileName);
        return names;
    }
    // Reads AL_GAIN back from OpenAL, the gain really applied, not the channel's stored value.
    static float alGain(const SoundSourcePtr& source) { return sourceFloat(*source, AL_GAIN); }
};

TEST_F(SoundChannelTest, QueueCyclesInItsShuffledOrder)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    for (const char* name : {"a", "b", "c"})
        channel->enqueue(name);
    const std::vector<std::string> order = queued(*channel);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_TRUE(std::is_permutation(order.begin(), order.end(),
                                    std::vector<std::string>{"/a.ogg", "/b.ogg", "/c.ogg"}.begin()));

    // Seven rounds over three entries must wrap: round r plays order[r % 3], so round 4 plays
    // order[1].
    for (int round = 0; round < 7; ++round) {
        poll();
        EXPECT_EQ(playing(*channel), order[static_cast<size_t>(round) % 3]) << round;
        finish();
    }

    // A new entry reshuffles; stop ends the cycle.
    channel->enqueue("a");
    // A name already in the queue is added again, giving 4 entries.
    EXPECT_EQ(channel->getQueue().size(), 4u);
    channel->stop();
    EXPECT_TRUE(channel->getQueue().empty());
    // After stop, polling starts nothing and the current source is cleared.
    poll();
    EXPECT_EQ(channel->getCurrentSource(), nullptr);
}

TEST_F(SoundChannelTest, ShuffleFollowsTheSeed)
{
    std::vector<std::vector<std::string>> orders;
    // For each of 12 seeds, two channels built from the same seed must shuffle alike, and across
    // all seeds more than two distinct orders of the six possible must appear.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SoundChannel::setSeedSource([seed] { return seed; });
        // Built directly with id 9 instead of through g_sounds, so the two channels are separate
        // objects.
        SoundChannel channel(9);
        for (const char* name : {"a", "b", "c"})
            channel.enqueue(name);
        SoundChannel again(9);
        for (const char* name : {"a", "b", "c"})
            again.enqueue(name);
        EXPECT_EQ(queued(again), queued(channel)) << seed;
        orders.push_back(queued(channel));
    }
    std::sort(orders.begin(), orders.end());
    EXPECT_GT(std::unique(orders.begin(), orders.end()) - orders.begin(), 2);
}

TEST_F(SoundChannelTest, SingleEntryRepeatsAfterEachEnd)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    // The third argument is the entry gain; with the channel gain left at 1, the source plays at
    // 0.5.
    channel->enqueue("b", 0, 0.5f);
    for (int round = 0; round < 3; ++round) {
        poll();
        ASSERT_EQ(playing(*channel), "/b.ogg") << round;
        EXPECT_EQ(alGain(channel->getCurrentSource()), 0.5f);
        finish();
    }
}

TEST_F(SoundChannelTest, PlayInterruptsAndTheQueueTakesOverAfterIt)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    channel->enqueue("a");
    poll();
    const SoundSourcePtr queuedSound = channel->getCurrentSource();
    ASSERT_EQ(playing(*channel), "/a.ogg");

    // play cuts off the queued sound at once and becomes the current source.
    const SoundSourcePtr played = channel->play("c");
    ASSERT_NE(played, nullptr);
    EXPECT_FALSE(queuedSound->isPlaying());
    EXPECT_EQ(channel->getCurrentSource(), played);
    poll();
    EXPECT_EQ(playing(*channel), "/c.ogg");

    finish();
    poll();
    // Once the played sound ends, the queue resumes with its single entry.
    EXPECT_EQ(playing(*channel), "/a.ogg");
}

TEST_F(SoundChannelTest, StopWithAFadeEmptiesTheQueueAndFadesTheSound)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    // A full path works as well as a bare name.
    const SoundSourcePtr source = channel->play("/a.ogg");
    // Looping means only the fade can end this sound.
    source->setLooping(true);
    channel->enqueue("b");
    channel->stop(1.0f);
    EXPECT_TRUE(channel->getQueue().empty());
    EXPECT_EQ(channel->getCurrentSource(), source);
    EXPECT_EQ(source->getFadeState(), SoundSource::FadeOut);

    // Partway through the one-second fade, the source still plays and stays current; after the
    // second step it has stopped and the channel drops it.
    advance(400);
    poll();
    EXPECT_TRUE(source->isPlaying());
    EXPECT_EQ(channel->getCurrentSource(), source);
    advance(400);
    poll();
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(channel->getCurrentSource(), nullptr);
}

TEST_F(SoundChannelTest, DisableKeepsTheQueueAndEnableStartsItsFront)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    for (const char* name : {"a", "b", "c"})
        channel->enqueue(name);
    const std::vector<std::string> order = queued(*channel);
    poll();
    const SoundSourcePtr interrupted = channel->getCurrentSource();
    ASSERT_EQ(playing(*channel), order[0]);

    // Disabling stops the current sound but keeps all three entries; play then returns null and
    // polling starts nothing.
    channel->disable();
    EXPECT_FALSE(channel->isEnabled());
    EXPECT_FALSE(interrupted->isPlaying());
    EXPECT_EQ(channel->getCurrentSource(), nullptr);
    EXPECT_EQ(channel->getQueue().size(), 3u);
    EXPECT_EQ(channel->play("a"), nullptr);
    poll();
    EXPECT_EQ(channel->getCurrentSource(), nullptr);

    channel->enable();
    EXPECT_TRUE(channel->isEnabled());
    // Enabling starts the entry after the interrupted one, order[1], not order[0] again.
    EXPECT_EQ(playing(*channel), order[1]);
    // Enabling an enabled channel changes nothing.
    const SoundSourcePtr current = channel->getCurrentSource();
    // Enabling a channel that is already enabled must not restart the current sound.
    channel->setEnabled(true);
    EXPECT_EQ(channel->getCurrentSource(), current);
}

TEST_F(SoundChannelTest, SoundsPlayAtTheEntryGainTimesTheChannelGain)
{
    const struct
    {
        float channelGain, entryGain, heard;
    } cases[] = {{1.0f, 0, 1.0f}, {0.5f, 0, 0.5f}, {0.5f, 0.5f, 0.25f}, {0, 0, 0}, {0, 0.8f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channelGain << " x " << c.entryGain);
        const SoundChannelPtr channel = g_sounds.getChannel(2);
        channel->setGain(c.channelGain);
        EXPECT_EQ(channel->getGain(), c.channelGain);
        const SoundSourcePtr played = channel->play("a", 0, c.entryGain);
        ASSERT_NE(played, nullptr);
        EXPECT_FLOAT_EQ(alGain(played), c.heard);

        // Stopped between the played and the queued check so the queue starts afresh.
        channel->stop();
        channel->enqueue("b", 0, c.entryGain);
        poll();
        ASSERT_NE(channel->getCurrentSource(), nullptr);
        EXPECT_FLOAT_EQ(alGain(channel->getCurrentSource()), c.heard);
        channel->stop();
    }
}

TEST_F(SoundChannelTest, ChannelGainIsTheCurrentSoundsGainExactly)
{
    const SoundChannelPtr channel = g_sounds.getChannel(4);
    const SoundSourcePtr played = channel->play("a", 0, 0.5f);
    // Changing the gain during playback sets the source to the channel gain exactly, dropping the
    // entry's 0.5: 0.8, not 0.4.
    channel->setGain(0.8f);
    EXPECT_FLOAT_EQ(alGain(played), 0.8f);
    channel->setGain(0);
    EXPECT_FLOAT_EQ(alGain(played), 0.0f);
}

TEST_F(SoundChannelTest, ChannelsAreMadeOncePerId)
{
    const SoundChannelPtr channel = g_sounds.getChannel(5);
    // The same id gives back the same pointer, and a negative id is accepted too.
    EXPECT_EQ(g_sounds.getChannel(5), channel);
    EXPECT_EQ(channel->getId(), 5);
    EXPECT_NE(g_sounds.getChannel(6), channel);
    EXPECT_EQ(g_sounds.getChannel(-1)->getId(), -1);
}

TEST_F(SoundChannelTest, NothingStartsWhileAudioIsOff)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    channel->enqueue("a");
    // With audio off, play returns null and the queued entry waits; after enableAudio, the next
    // poll starts it.
    g_sounds.disableAudio();
    EXPECT_EQ(channel->play("a"), nullptr);
    poll();
    EXPECT_EQ(channel->getCurrentSource(), nullptr);
    g_sounds.enableAudio();
    poll();
    EXPECT_EQ(playing(*channel), "/a.ogg");
}

} // namespace
