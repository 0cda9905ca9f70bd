/*
 * Tests Ogg decoding through SoundFile::loadSoundFile: how unusable files are refused, how decoded
 * sizes are counted, and whether reads split frames, stop at the end, survive a damaged page and
 * rewind on reset. It also drives the oggio stream callbacks on a cached FileStream and checks how
 * SoundBuffer picks a format and uploads data. The sound files come from oggTone and are written
 * by the fixture, and readAll gathers all the bytes a file yields.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "fakesoundfile.h"
#include "oggencoder.h"
#include "sound/oggsoundfile.h"
#include "sound/soundbuffer.h"
#include "sound/soundfile.h"
#include "soundfixture.h"
#include "support/logcheck.h"

#include <AL/al.h>

namespace {

using SoundFileTest = SoundTest;

// Reads until read returns 0 or less, so a file that never ends would never return.
std::vector<char> readAll(SoundFile& file, int chunk = 4096)
{
    std::vector<char> out;
    std::vector<char> buffer(static_cast<size_t>(chunk));
    for (int got; (got = file.read(buffer.data(), chunk)) > 0;)
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    return out;
}

TEST_F(SoundFileTest, UnusableFilesAreRefusedWithOneMessage)
{
    const struct
    {
        const char* name;
        std::string contents; // empty: the file is not written
        const char* thrown;   // the exception's text, or null when the result is null
        const char* logged;   // the one error line
    } cases[] = {
        {"short.ogg", "Ogg", "unknown sound file format /short.ogg", nullptr},
        {"wave.ogg", "RIFF....WAVEfmt ", "unknown sound file format /wave.ogg", nullptr},
        {"junk.ogg", std::string("OggS") + std::string(200, '\x5a'), nullptr, "ogg file not supported: /junk.ogg"},
        {"missing.ogg", "", "unable to open file '/missing.ogg'", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_logger.clearHistory();
        if (!c.contents.empty())
            write(c.name, c.contents);
        const std::string path = std::string("/") + c.name;
        if (c.thrown) {
            try {
                SoundFile::loadSoundFile(path);
                ADD_FAILURE() << "no exception";
            } catch (const stdext::exception& e) {
                EXPECT_NE(std::string(e.what()).find(c.thrown), std::string::npos) << e.what();
            }
            // Cases that throw must log nothing.
            EXPECT_TRUE(loggedAt(Fw::LogError).empty());
        } else {
            EXPECT_EQ(SoundFile::loadSoundFile(path), nullptr);
            EXPECT_EQ(loggedAt(Fw::LogError), std::vector<std::string>{std::string("ERROR: ") + c.logged});
        }
    }
}

TEST_F(SoundFileTest, DecodedSizeCountsEverySampleOfEveryChannel)
{
    const struct
    {
        int channels;
        int64_t frames;
        int64_t size;
    } cases[] = {{1, 1000, 2000}, {2, 1000, 4000}, {1, 70001, 140002}};
    for (const auto& c : cases) {
        // One number per case for the trace, e.g. 2001000 for 2 channels and 1000 frames.
        SCOPED_TRACE(c.channels * 1000000 + c.frames);
        const auto file = SoundFile::loadSoundFile(write("tone.ogg", oggTone(c.channels, c.frames, 16000)));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getChannels(), c.channels);
        EXPECT_EQ(file->getRate(), 16000);
        EXPECT_EQ(file->getBitsPerSample(), 16);
        EXPECT_EQ(file->getSize(), c.size);
        EXPECT_EQ(file->getName(), "/tone.ogg");
        // 777-byte reads are not a multiple of the frame size, yet the total must still match.
        EXPECT_EQ(static_cast<int64_t>(readAll(*file, 777).size()), c.size);
    }
}

// The decoder hands out whole frames only; a count that splits one still gets every byte it asks
// for, the rest of the frame coming first in the next read.
TEST_F(SoundFileTest, ReadsOfAnySizeAreFullUntilTheEndAndSplitNoFrame)
{
    // Frames of 2, 4 and 10 bytes, so the odd counts below split frames in different places.
    for (const int channels : {1, 2, 5}) {
        SCOPED_TRACE(channels);
        const auto file = SoundFile::loadSoundFile(write("tone.ogg", oggTone(channels, 3001, 16000)));
        ASSERT_NE(file, nullptr);
        const std::vector<char> whole = readAll(*file);
        ASSERT_EQ(static_cast<int64_t>(whole.size()), file->getSize());

        file->reset();
        std::vector<char> pieces;
        const int counts[] = {1, 3, 777, 2, 5, 1000, 9};
        // The counts repeat in a cycle, and each read must return min(count, bytes left), never
        // short before the end.
        for (size_t i = 0; pieces.size() < whole.size(); ++i) {
            const int count = counts[i % std::size(counts)];
            std::vector<char> buffer(static_cast<size_t>(count));
            const int got = file->read(buffer.data(), count);
            ASSERT_EQ(got, static_cast<int>(std::min<size_t>(count, whole.size() - pieces.size()))) << "read " << i;
            pieces.insert(pieces.end(), buffer.begin(), buffer.begin() + got);
        }
        EXPECT_EQ(pieces, whole);
        char byte;
        // Past the end, read returns 0.
        EXPECT_EQ(file->read(&byte, 1), 0);

        // A reset forgets the rest of a split frame.
        file->reset();
        // A 1-byte read leaves a frame split; after reset, the next 4 bytes must still be the
        // file's first 4.
        ASSERT_EQ(file->read(&byte, 1), 1);
        file->reset();
        std::vector<char> start(4);
        ASSERT_EQ(file->read(start.data(), 4), 4);
        EXPECT_EQ(start, std::vector<char>(whole.begin(), whole.begin() + 4));
    }
}

TEST_F(SoundFileTest, ReadEndsWithZeroAndResetStartsOverByteForByte)
{
    const auto file = SoundFile::loadSoundFile(write("tone.ogg", oggTone(2, 5000)));
    ASSERT_NE(file, nullptr);
    std::vector<char> first(3000);
    // 5000 stereo frames make 20000 bytes, so 17000 remain after this read.
    ASSERT_EQ(file->read(first.data(), 3000), 3000);
    EXPECT_EQ(static_cast<int64_t>(readAll(*file).size()), file->getSize() - 3000);

    char byte;
    EXPECT_EQ(file->read(&byte, 1), 0);
    // Zero and negative counts also return 0.
    EXPECT_EQ(file->read(&byte, 0), 0);
    EXPECT_EQ(file->read(&byte, -4), 0);

    file->reset();
    std::vector<char> again(3000);
    ASSERT_EQ(file->read(again.data(), 3000), 3000);
    // After reset the same 3000 bytes come back.
    EXPECT_EQ(again, first);
}

// A page whose checksum no longer matches is dropped by the decoder, leaving a hole.
TEST_F(SoundFileTest, DamagedPageIsSkippedNotCountedAsData)
{
    // 200000 mono frames, about nine seconds at 22050 Hz, so the file spans many pages.
    const std::string whole = oggTone(1, 200000);
    const auto good = SoundFile::loadSoundFile(write("good.ogg", whole));
    ASSERT_NE(good, nullptr);
    const std::vector<char> goodPcm = readAll(*good);

    // Damage the body of a page in the middle of the file.
    std::string damaged = whole;
    // The first page capture pattern at or past the middle of the file.
    const size_t page = damaged.find("OggS", damaged.size() / 2);
    ASSERT_NE(page, std::string::npos);
    // Flipping bits in one byte breaks that page's checksum.
    damaged[page + 60] = static_cast<char>(damaged[page + 60] ^ 0x55);
    const auto file = SoundFile::loadSoundFile(write("damaged.ogg", damaged));
    ASSERT_NE(file, nullptr);
    const std::vector<char> pcm = readAll(*file);

    // The loss must be real but bounded: more than half the samples remain, the byte count stays
    // even for whole 16-bit samples, the first 1000 bytes match, and no error is logged.
    EXPECT_GT(pcm.size(), goodPcm.size() / 2);
    EXPECT_LT(pcm.size(), goodPcm.size());
    EXPECT_EQ(pcm.size() % 2, 0u);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + 1000, goodPcm.begin()));
    EXPECT_TRUE(loggedAt(Fw::LogError).empty());
}

TEST_F(SoundFileTest, SeekCallbackAnswersFailureInsteadOfThrowing)
{
    write("ten.bin", "0123456789");
    const FileStreamPtr stream = g_resources.openFile("/ten.bin");
    // The whole file is cached so seeks work on the bytes in memory.
    stream->cache();
    const struct
    {
        int64_t start;
        int64_t offset;
        int origin;
        int result;
        uint32_t position; // after the call
    } cases[] = {
        {3, 0, SEEK_SET, 0, 0},          {3, 10, SEEK_SET, 0, 10},        {3, 11, SEEK_SET, -1, 3},
        {3, -1, SEEK_SET, -1, 3},        {3, 4, SEEK_CUR, 0, 7},          {3, -4, SEEK_CUR, -1, 3},
        {3, 0, SEEK_END, 0, 10},         {3, -10, SEEK_END, 0, 0},        {3, 1, SEEK_END, -1, 3},
        {3, 1LL << 33, SEEK_SET, -1, 3}, {3, INT64_MAX, SEEK_CUR, -1, 3}, {3, 0, 3, -1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        stream->seek(static_cast<uint32_t>(c.start));
        EXPECT_EQ(oggio::seek(stream.get(), c.offset, c.origin), c.result);
        EXPECT_EQ(stream->tell(), c.position);
        // The tell callback must agree with the stream's own position.
        EXPECT_EQ(oggio::tell(stream.get()), static_cast<long>(c.position));
    }
}

TEST_F(SoundFileTest, ReadCallbackCopiesWholeItemsOnly)
{
    write("ten.bin", "0123456789");
    const FileStreamPtr stream = g_resources.openFile("/ten.bin");
    stream->cache();
    char out[16] = {};
    // Two 4-byte items copy 8 bytes; then only 2 bytes remain, less than one item, so 0 items come
    // back.
    EXPECT_EQ(oggio::read(out, 4, 2, stream.get()), 2u);
    EXPECT_EQ(std::string(out, 8), "01234567");
    EXPECT_EQ(oggio::read(out, 4, 2, stream.get()), 0u);
    // The partial item was not consumed: 1-byte items still yield the last 2 bytes.
    EXPECT_EQ(oggio::read(out, 1, 16, stream.get()), 2u);
    EXPECT_EQ(std::string(out, 2), "89");
}

TEST(SoundBufferFormat, ChannelsAndWidthPickTheFormat)
{
    const struct
    {
        // Only 1 or 2 channels at 8 or 16 bits map to a format; anything else gives 0.
        int channels, bits, format;
    } cases[] = {
        {1, 8, AL_FORMAT_MONO8},
        {1, 16, AL_FORMAT_MONO16},
        {2, 8, AL_FORMAT_STEREO8},
        {2, 16, AL_FORMAT_STEREO16},
        {3, 16, 0},
        {2, 24, 0},
        {0, 16, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SoundBuffer::formatFor(c.channels, c.bits), c.format) << c.channels << "x" << c.bits;
}

TEST_F(SoundFileTest, FillBufferReportsWhyItFailed)
{
    const struct
    {
        SoundFilePtr file;
        const char* logged;
    } cases[] = {
        {std::make_shared<FakeSoundFile>(std::vector<char>(100), 3), "unable to determine sample format for ''"},
        {std::make_shared<FakeSoundFile>(std::vector<char>()), "unable to fill audio buffer data for ''"},
        {std::make_shared<FakeSoundFile>(std::vector<char>(100), 1, 16, 0), "unable to fill audio buffer data: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        g_logger.clearHistory();
        SoundBuffer buffer;
        // A non-zero id shows the OpenAL buffer exists, so the failures come from fillBuffer
        // itself.
        ASSERT_NE(buffer.getBufferId(), 0u);
        EXPECT_FALSE(buffer.fillBuffer(c.file));
        const auto errors = loggedAt(Fw::LogError);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].starts_with(std::string("ERROR: ") + c.logged)) << errors[0];
    }
}

TEST_F(SoundFileTest, FillBufferUploadsTheWholeDecodedSound)
{
    const auto file = SoundFile::loadSoundFile(write("tone.ogg", oggTone(2, 1234)));
    SoundBuffer buffer;
    ASSERT_TRUE(buffer.fillBuffer(file));
    ALint size = 0, channels = 0, bits = 0;
    alGetBufferi(buffer.getBufferId(), AL_SIZE, &size);
    alGetBufferi(buffer.getBufferId(), AL_CHANNELS, &channels);
    alGetBufferi(buffer.getBufferId(), AL_BITS, &bits);
    // 1234 frames × 2 channels × 2 bytes = 4936 bytes, the whole decoded sound.
    EXPECT_EQ(size, 1234 * 4);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bits, 16);
}

} // namespace
