/*
 * Tests StreamSoundSource against a live OpenAL source: a test loads a file, calls play(),
 * advances the mixer with render(), polls with update(), then reads the source's queue and state.
 * The checks cover buffers the size of one fragment, refills of played buffers, looping inside a
 * buffer, a play that waits for its file, and recovery from an underrun. Timing is counted in
 * 44100 Hz output frames, so fragmentFrames() turns a fragment of a file's format into the frames
 * it sounds for.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <AL/al.h>

#include "fakesoundfile.h"
#include "sound/soundsource.h"
#include "soundfixture.h"
#include "support/logcheck.h"

namespace {

// Bytes decoded into one buffer; fragmentFrames() divides it by two bytes per sample and channel.
constexpr int FRAGMENT = StreamSoundSource::STREAM_FRAGMENT_SIZE;

class StreamSoundSourceTest : public SoundTest
{
protected:
    // Writes a generated Ogg tone of the given channels, frames and rate through the fixture and
    // loads it back.
    SoundFilePtr tone(int channels, int64_t frames, int rate = 8000)
    {
        return SoundFile::loadSoundFile(write("tone.ogg", oggTone(channels, frames, rate)));
    }
    // Output frames (at 44100) that one fragment lasts.
    static int fragmentFrames(int channels, int rate)
    {
        // The 64-bit start keeps the product in range. With a 102400-byte fragment, mono at 22050
        // gives 51200 * 44100 / 22050 = 102400 frames, and stereo at 8000 gives 25600 * 44100 /
        // 8000 = 141120. 51200 * 44100 alone would not fit in an int.
        return static_cast<int>(int64_t{FRAGMENT} / (2 * channels) * 44100 / rate);
    }
};

// 1000 mono frames are 2000 bytes, well under a fragment, so only one buffer is filled.
TEST_F(StreamSoundSourceTest, StreamShorterThanAFragmentPlaysOneBufferAndEnds)
{
    auto stream = std::make_shared<StreamSoundSource>();
    stream->setSoundFile(tone(1, 1000));
    stream->play();
    EXPECT_EQ(sourceInt(*stream, AL_BUFFERS_QUEUED), 1);
    EXPECT_EQ(sourceInt(*stream, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_TRUE(stream->isPlaying());

    // 1000 source frames last 5512 output frames; the 4096 extra make sure the source has run dry
    // before update() looks.
    render(1000 * 44100 / 8000 + 4096);
    stream->update();
    EXPECT_FALSE(stream->isPlaying());
    EXPECT_EQ(sourceInt(*stream, AL_BUFFERS_QUEUED), 0);
    EXPECT_TRUE(loggedAt(Fw::LogError).empty());
}

// A 3000-byte fake file must wrap many times inside each buffer, so no buffer comes back short.
TEST_F(StreamSoundSourceTest, LoopingShortStreamFillsEveryBufferWhole)
{
    auto file = std::make_shared<FakeSoundFile>(std::vector<char>(3000, 7));
    auto stream = std::make_shared<StreamSoundSource>();
    stream->setSoundFile(file);
    stream->setLooping(true);
    stream->play();
    EXPECT_EQ(sourceInt(*stream, AL_BUFFERS_QUEUED), StreamSoundSource::STREAM_BUFFERS);
    // Each fragment repeats the file inside the buffer: 4 x 102400 bytes of a 3000-byte file.
    EXPECT_EQ(file->resets(), 4 * FRAGMENT / 3000);

    // Every buffer, also each refill, lasts exactly one fragment.
    const int64_t fragment = fragmentFrames(1, 22050);
    // renderTo() keeps a running total and renders only the difference, so the marks below are
    // absolute positions.
    int64_t rendered = 0;
    const auto renderTo = [&rendered](int64_t frame) {
        render(static_cast<int>(frame - rendered));
        rendered = frame;
    };
    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE(i);
        // 1000 frames either side of the i-th fragment boundary: no buffer is done just before it
        // and exactly one just after it. This holds for refilled buffers too, so each refill is
        // exactly one fragment long.
        renderTo(i * fragment - 1000);
        EXPECT_EQ(sourceInt(*stream, AL_BUFFERS_PROCESSED), 0);
        renderTo(i * fragment + 1000);
        EXPECT_EQ(sourceInt(*stream, AL_BUFFERS_PROCESSED), 1);
        stream->update();
        EXPECT_TRUE(stream->isPlaying());
        EXPECT_EQ(sourceInt(*stream, AL_BUFFERS_QUEUED), StreamSoundSource::STREAM_BUFFERS);
        EXPECT_EQ(sourceInt(*stream, AL_SOURCE_STATE), AL_PLAYING);
    }
}

// Looping an empty file resets it once, queues nothing and ends, rather than wrapping forever.
TEST_F(StreamSoundSourceTest, LoopingStreamOfAnEmptyFileEnds)
{
    auto file = std::make_shared<FakeSoundFile>(std::vector<char>());
    auto stream = std::make_shared<StreamSoundSource>();
    stream->setSoundFile(file);
    stream->setLooping(true);
    stream->play();
    EXPECT_EQ(sourceInt(*stream, AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(file->resets(), 1);
    render(1024);
    stream->update();
    EXPECT_FALSE(stream->isPlaying());
}

TEST_F(StreamSoundSourceTest, WaitingForItsFileCountsAsPlaying)
{
    auto stream = std::make_shared<StreamSoundSource>();
    stream->play();
    EXPECT_TRUE(stream->isWaitingForFile());
    EXPECT_TRUE(stream->isPlaying());
    stream->update();
    EXPECT_TRUE(stream->isPlaying());

    // The file arrives: the play that was asked for happens now.
    stream->setSoundFile(tone(2, 3000));
    // Giving the file now carries out the play() asked for earlier.
    EXPECT_FALSE(stream->isWaitingForFile());
    EXPECT_EQ(sourceInt(*stream, AL_SOURCE_STATE), AL_PLAYING);

    stream->stop();
    EXPECT_FALSE(stream->isPlaying());
    EXPECT_EQ(sourceInt(*stream, AL_BUFFERS_QUEUED), 0);
}

// stop() before the file arrives cancels the waiting play, so a later file stays silent.
TEST_F(StreamSoundSourceTest, StoppedWhileWaitingItNeverStarts)
{
    auto stream = std::make_shared<StreamSoundSource>();
    stream->play();
    stream->stop();
    EXPECT_FALSE(stream->isPlaying());
    stream->setSoundFile(tone(1, 3000));
    EXPECT_EQ(sourceInt(*stream, AL_BUFFERS_QUEUED), 0);
    EXPECT_FALSE(stream->isPlaying());
}

TEST_F(StreamSoundSourceTest, LongStreamRefillsWhatWasPlayed)
{
    // 6 * FRAGMENT / 4 stereo frames at 4 bytes each make exactly six fragments: four fill the
    // queue and two are left for refills.
    const SoundFilePtr file = tone(2, 6 * FRAGMENT / 4);
    auto stream = std::make_shared<StreamSoundSource>();
    stream->setSoundFile(file);
    stream->play();
    EXPECT_EQ(sourceInt(*stream, AL_BUFFERS_QUEUED), 4);

    // Two fragments played and refilled: six of six decoded, the last two wait in the queue.
    render(2 * fragmentFrames(2, 8000) + 1024);
    EXPECT_EQ(sourceInt(*stream, AL_BUFFERS_PROCESSED), 2);
    stream->update();
    EXPECT_EQ(sourceInt(*stream, AL_BUFFERS_PROCESSED), 0);
    EXPECT_EQ(sourceInt(*stream, AL_BUFFERS_QUEUED), 4);
    EXPECT_TRUE(stream->isPlaying());

    // The four remaining fragments play out, and the next poll finds nothing to decode, so the
    // stream ends.
    render(4 * fragmentFrames(2, 8000) + 1024);
    stream->update();
    EXPECT_FALSE(stream->isPlaying());
    EXPECT_TRUE(loggedAt(Fw::LogError).empty());
}

// Eight fragments: four are queued, and four remain for after the forced stop.
TEST_F(StreamSoundSourceTest, UnderrunRestartsPlaybackWithAMessage)
{
    const SoundFilePtr file = tone(2, 8 * FRAGMENT / 4);
    auto stream = std::make_shared<StreamSoundSource>();
    stream->setSoundFile(file);
    stream->play();

    // The poll came too late: every queued buffer played and OpenAL stopped.
    render(4 * fragmentFrames(2, 8000) + 4096);
    ASSERT_EQ(sourceInt(*stream, AL_SOURCE_STATE), AL_STOPPED);
    stream->update();
    EXPECT_TRUE(logged(Fw::LogError, "audio buffer underrun"));
    EXPECT_EQ(sourceInt(*stream, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(sourceInt(*stream, AL_BUFFERS_QUEUED), 4);
    EXPECT_TRUE(stream->isPlaying());

    // Nothing of the file was skipped: the other four fragments play, then the stream ends.
    const int fragment = fragmentFrames(2, 8000);
    // Each poll comes 500 frames earlier than the last one relative to the fragment boundaries, so
    // the final fragment is still sounding at the fourth poll.
    for (int i = 0; i < 4; ++i) {
        render(fragment - 500);
        stream->update();
        EXPECT_TRUE(stream->isPlaying()) << i;
    }
    render(4096);
    stream->update();
    EXPECT_FALSE(stream->isPlaying());
    // The underrun message is the only error logged.
    EXPECT_EQ(loggedAt(Fw::LogError).size(), 1u);
}

} // namespace
