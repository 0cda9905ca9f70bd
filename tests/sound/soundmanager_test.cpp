/*
 * Tests for the sound manager g_sounds through the SoundTest fixture: each test writes Ogg tones
 * into the temporary data directory, plays, preloads or streams them, then moves the frozen clock,
 * polls and mixes the loopback before it checks OpenAL queries and the logger history. Plays of
 * preloaded sounds give plain sources that share one cached buffer. Other names give stream
 * sources whose file opens on the worker pool and starts only when a later poll collects it, so
 * tests wait for pending files or the pool before polling. Some tests re-init the manager on the
 * default output, OpenAL Soft's null driver, to check lazy device opening and pausing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <AL/al.h>

#include "core/stats.h"
#include "core/workerpool.h"
#include "script/luainterface.h"
#include "soundfixture.h"
#include "support/logcheck.h"

namespace {

class SoundManagerTest : public SoundTest
{
protected:
    // True while the manager's list still holds this exact pointer; a poll that drops a finished
    // or failed source makes it false.
    static bool listed(const SoundSourcePtr& source)
    {
        const auto& sources = g_sounds.getSources();
        return std::find(sources.begin(), sources.end(), source) != sources.end();
    }
    // A short sound, cached so that plays of it are plain sources.
    std::string preloadedTone(const std::string& name = "beep.ogg", int64_t frames = 2205)
    {
        const std::string path = write(name, oggTone(1, frames));
        g_sounds.preload(path);
        EXPECT_TRUE(g_sounds.isPreloaded(path));
        return path;
    }
};

TEST_F(SoundManagerTest, PlayTakesZeroGainAndPitchAsOne)
{
    const std::string path = preloadedTone();
    // Each row gives the arguments to play, then the gain and pitch OpenAL should hold right after
    // it, and the fade state; for example, a fade time of 2 with gain 0.5 gives AL gain 0 because
    // the fade-in starts from silence, and a fade time of -1 counts as no fade.
    const struct
    {
        float fadeTime, gain, pitch;
        float alGain, alPitch;
        SoundSource::FadeState fade;
    } cases[] = {
        {0, 0, 0, 1.0f, 1.0f, SoundSource::FadeNone},
        {0, 0.5f, 1.5f, 0.5f, 1.5f, SoundSource::FadeNone},
        {-1, 0.25f, 0, 0.25f, 1.0f, SoundSource::FadeNone},
        {2, 0.5f, 0, 0.0f, 1.0f, SoundSource::FadeIn},
    };
    // Every iteration plays a new source; the earlier ones stay playing and listed, so the checks
    // hold with several sources alive.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fadeTime << " " << c.gain << " " << c.pitch);
        const SoundSourcePtr source = g_sounds.play(path, c.fadeTime, c.gain, c.pitch);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(sourceFloat(*source, AL_GAIN), c.alGain);
        EXPECT_EQ(sourceFloat(*source, AL_PITCH), c.alPitch);
        EXPECT_EQ(source->getFadeState(), c.fade);
        // Played sources are placed relative to the listener and are already playing when play
        // returns.
        EXPECT_EQ(sourceInt(*source, AL_SOURCE_RELATIVE), AL_TRUE);
        EXPECT_EQ(sourceInt(*source, AL_SOURCE_STATE), AL_PLAYING);
        EXPECT_EQ(source->getName(), path);
        EXPECT_TRUE(listed(source));
    }
}

TEST_F(SoundManagerTest, NamesGetTheOggExtensionAndAreResolved)
{
    // Resolution appends .ogg unless the name already ends in it, so a .wav name gets .ogg added
    // too; it also puts a leading slash on the path and collapses doubled slashes.
    const struct
    {
        const char* name;
        const char* resolved;
    } cases[] = {
        {"x", "/x.ogg"},
        {"x.ogg", "/x.ogg"},
        {"/music/theme", "/music/theme.ogg"},
        {"//music//theme.ogg", "/music/theme.ogg"},
        {"x.wav", "/x.wav.ogg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(g_sounds.resolveSoundFile(c.name), c.resolved) << c.name;
}

TEST_F(SoundManagerTest, MissingFileGivesAStreamThatThePollDrops)
{
    // Nothing by this name is cached, so play returns a stream at once and leaves the opening of
    // the file to a worker.
    const SoundSourcePtr source = g_sounds.play("missing");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(std::dynamic_pointer_cast<StreamSoundSource>(source), nullptr);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_EQ(g_sounds.getPendingFileCount(), 1u);

    // The worker has failed by the time this returns, but only the following poll collects the
    // result, logs the error once and drops the source.
    g_sounds.waitForPendingFiles();
    poll();
    EXPECT_EQ(g_sounds.getPendingFileCount(), 0u);
    EXPECT_FALSE(listed(source));
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(loggedAt(Fw::LogError).size(), 1u);
    EXPECT_TRUE(logged(Fw::LogError, "unable to open file '/missing.ogg'"));
}

TEST_F(SoundManagerTest, StreamedFileStartsWhenThePollCollectsIt)
{
    // Not preloaded, so play gives a stream that waits for its file until a poll collects the
    // opened file.
    const std::string path = write("song.ogg", oggTone(2, 30000));
    const SoundSourcePtr source = g_sounds.play("song", 0, 0.5f);
    const auto stream = std::dynamic_pointer_cast<StreamSoundSource>(source);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->isWaitingForFile());

    g_sounds.waitForPendingFiles();
    poll();
    EXPECT_FALSE(stream->isWaitingForFile());
    EXPECT_EQ(sourceInt(*stream, AL_SOURCE_STATE), AL_PLAYING);
    // Once the stream starts it has two buffers queued.
    EXPECT_EQ(sourceInt(*stream, AL_BUFFERS_QUEUED), 2);
    // The gain passed to play is applied when the stream starts, not lost while it waited.
    EXPECT_EQ(sourceFloat(*stream, AL_GAIN), 0.5f);
    EXPECT_TRUE(listed(source));
}

TEST_F(SoundManagerTest, PreloadedSoundsShareOneBufferDecodedOnce)
{
    const std::string path = preloadedTone();
    const SoundSourcePtr first = g_sounds.play(path);
    // The bare name resolves to the same cached path, so both plays use the cached buffer.
    const SoundSourcePtr second = g_sounds.play("beep");
    for (const auto& source : {first, second}) {
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(std::dynamic_pointer_cast<StreamSoundSource>(source), nullptr);
    }
    EXPECT_NE(sourceInt(*first, AL_BUFFER), 0);
    EXPECT_EQ(sourceInt(*first, AL_BUFFER), sourceInt(*second, AL_BUFFER));

    // A second preload does not read the file again.
    std::filesystem::remove(m_data.path() / "beep.ogg");
    // The file is gone, so a second preload that read it again would throw; none is thrown and no
    // opening is queued.
    EXPECT_NO_THROW(g_sounds.preload(path));
    EXPECT_EQ(g_sounds.getPendingFileCount(), 0u);
}

TEST_F(SoundManagerTest, PreloadCachesOnlyShortSounds)
{
    const struct
    {
        const char* name;
        // Per-channel frame count of a two-channel tone: 25000 is the longest that is cached, and
        // one frame more is refused and plays as a stream.
        int64_t stereoFrames;
        bool cached;
    } cases[] = {{"/limit.ogg", 25000, true}, {"/over.ogg", 25001, false}};
    for (const auto& c : cases) {
        // c.name + 1 skips the leading slash, since write adds it back to the returned path.
        write(c.name + 1, oggTone(2, c.stereoFrames));
        g_sounds.preload(c.name);
        EXPECT_EQ(g_sounds.isPreloaded(c.name), c.cached) << c.name;
        const SoundSourcePtr source = g_sounds.play(c.name);
        EXPECT_EQ(std::dynamic_pointer_cast<StreamSoundSource>(source) == nullptr, c.cached) << c.name;
    }
    // A sound that is too long to cache is refused without an error being logged.
    EXPECT_TRUE(loggedAt(Fw::LogError).empty());
}

TEST_F(SoundManagerTest, PreloadPassesOpeningErrorsToTheCaller)
{
    write("text.ogg", "not a sound");
    // Unlike play, preload throws: for a missing file and for data that is not a valid Ogg stream.
    EXPECT_THROW(g_sounds.preload("missing"), stdext::exception);
    EXPECT_THROW(g_sounds.preload("text"), stdext::exception);
    EXPECT_FALSE(g_sounds.isPreloaded("/text.ogg"));
}

TEST_F(SoundManagerTest, PollBodyRunsAtMostEveryHundredMilliseconds)
{
    const std::string path = preloadedTone();
    g_stats.clearAll();
    const SoundSourcePtr first = g_sounds.play(path);
    first->stop();
    // poll() advances a full POLL_INTERVAL, so the poll body runs and drops the stopped source.
    poll();
    EXPECT_FALSE(listed(first));

    const SoundSourcePtr second = g_sounds.play(path);
    second->stop();
    // Only 99 ms after the last body: the poll returns early and the stopped source stays listed.
    advance(99);
    g_sounds.poll();
    EXPECT_TRUE(listed(second));
    // At the full 100 ms the body runs again and drops it.
    advance(1);
    g_sounds.poll();
    EXPECT_FALSE(listed(second));
    EXPECT_NE(g_stats.get(Stats::KIND_LOGIC_POLL, 100, false).find("\nPollSounds|3|"), std::string::npos);
}

TEST_F(SoundManagerTest, FinishedSourcesAreDroppedAndBatchAGarbageCollection)
{
    const std::string path = preloadedTone();
    // The count of finished sources lives as long as the process: a batch past the limit in one
    // poll starts it from 0 (no script state yet, so nothing is collected).
    const auto finishSources = [&path](int count) {
        for (int i = 0; i < count; ++i)
            g_sounds.play(path);
        render(4410 + 4096);
        poll();
    };
    finishSources(SoundManager::GARBAGE_COLLECT_AFTER + 1);

    // A proxy whose finaliser counts full collections; the collector runs only when asked.
    g_lua.init();
    // The script stops Lua's automatic collector so only collections the manager asks for fire the
    // sentinel, and each finaliser arms a fresh sentinel so every later full collection is counted
    // too.
    g_lua.runBuffer(R"(
        collectgarbage('stop')
        collections = 0
        local function arm()
            local sentinel = newproxy(true)
            getmetatable(sentinel).__gc = function() collections = collections + 1; arm() end
        end
        arm()
    )");
    // Reads the Lua global collections and pops it, leaving the stack as it was.
    const auto count = [] {
        g_lua.getGlobal("collections");
        const int n = static_cast<int>(g_lua.toInteger(-1));
        g_lua.pop();
        return n;
    };

    // 25 finished sources over several polls: no collection yet; the 26th makes one.
    for (int round = 0; round < 5; ++round)
        finishSources(5);
    // Every finished source has been dropped from the list by the poll that followed it.
    EXPECT_TRUE(g_sounds.getSources().empty());
    EXPECT_EQ(count(), 0);
    // The 26th finished source crosses the limit, so this poll asks for exactly one full
    // collection.
    finishSources(1);
    EXPECT_EQ(count(), 1);
    // A poll with no newly finished sources collects nothing, as the count started over.
    poll();
    EXPECT_EQ(count(), 1);
    g_lua.terminate();
}

// The output device's mixer rests while nothing plays: a poll that finds every source silent
// pauses it, and a source that starts (one of the manager's, a stream, or a script's own)
// wakes it before it plays. The loopback output, mixed only on request, is never paused.
TEST_F(SoundManagerTest, OutputDeviceRestsWhileNoSourcePlays)
{
    const std::string path = preloadedTone();
    poll();
    EXPECT_FALSE(g_sounds.isDevicePaused()) << "loopback";

    g_sounds.terminate();
    // Re-init on the default output, which the fixture's ALSOFT_DRIVERS setting points at OpenAL
    // Soft's null driver.
    g_sounds.init(SoundManager::Output::Default);
    g_sounds.enableAudio();
    ASSERT_TRUE(g_sounds.isAudioEnabled()) << "OpenAL Soft's null backend";
    g_sounds.preload(path);
    // Preloading leaves the device running; only a poll that finds nothing playing pauses it.
    EXPECT_FALSE(g_sounds.isDevicePaused());
    poll();
    EXPECT_TRUE(g_sounds.isDevicePaused()) << "nothing plays";

    const SoundSourcePtr played = g_sounds.play(path);
    ASSERT_NE(played, nullptr);
    EXPECT_FALSE(g_sounds.isDevicePaused()) << "woken before it plays";
    EXPECT_TRUE(played->isPlaying());
    // Looping keeps the short tone playing across the poll, so that poll sees a live source.
    played->setLooping(true);
    poll();
    EXPECT_FALSE(g_sounds.isDevicePaused()) << "a source plays";
    played->stop();
    poll();
    EXPECT_TRUE(g_sounds.isDevicePaused());

    // A script's own source, which the manager does not list.
    auto own = std::make_shared<SoundSource>();
    auto buffer = std::make_shared<SoundBuffer>();
    ASSERT_TRUE(buffer->fillBuffer(SoundFile::loadSoundFile(path)));
    own->setBuffer(buffer);
    own->setLooping(true);
    own->play();
    EXPECT_FALSE(g_sounds.isDevicePaused());
    poll();
    EXPECT_FALSE(g_sounds.isDevicePaused());
    // Dropping the only reference destroys the source, so the next poll finds nothing playing.
    own.reset();
    poll();
    EXPECT_TRUE(g_sounds.isDevicePaused()) << "gone with its source";

    // A stream starts once its file is open, on a later poll: that start wakes the device.
    const std::string long_ = write("long.ogg", oggTone(1, 441000));
    const SoundSourcePtr stream = g_sounds.play(long_);
    ASSERT_NE(stream, nullptr);
    // Waiting on the pool lets the stream's file open; the poll that collects it starts the stream
    // and must wake the device first.
    g_workerPool.wait();
    poll();
    EXPECT_TRUE(stream->isPlaying());
    EXPECT_FALSE(g_sounds.isDevicePaused());
    stream->stop();
    poll();
    EXPECT_TRUE(g_sounds.isDevicePaused());
}

// The default output opens when a sound first needs it, not at init. Until then the settings
// that need no device (audio off and on, a channel's gain and queue, the listener position)
// are kept, and they hold once it opens.
TEST_F(SoundManagerTest, DefaultOutputOpensAtFirstUseWithTheSettingsMadeBefore)
{
    const std::string path = write("beep.ogg", oggTone(1, 2205));
    g_sounds.terminate();
    g_sounds.init(SoundManager::Output::Default);
    g_sounds.enableAudio();
    // Neither init nor enableAudio opens the default device.
    EXPECT_FALSE(g_sounds.isDeviceOpen());

    g_sounds.setPosition({3, -4});
    const SoundChannelPtr channel = g_sounds.getChannel(2);
    channel->disable();
    channel->setGain(0.25f);
    channel->enqueue(path);
    g_sounds.setAudioEnabled(false);
    EXPECT_FALSE(g_sounds.isAudioEnabled());
    // With audio disabled, play returns null and opens nothing.
    EXPECT_EQ(g_sounds.play(path), nullptr);
    channel->enable();
    poll();
    // stopAll empties the channel's queue, so the sound is queued again for the poll after audio
    // comes back.
    g_sounds.stopAll();
    channel->enqueue(path);
    EXPECT_EQ(channel->getGain(), 0.25f);
    EXPECT_EQ(channel->getQueue().size(), 1u);
    EXPECT_FALSE(g_sounds.isDeviceOpen()) << "nothing has played yet";

    // The channel's queued sound is the first to play: the poll opens the device for it.
    g_sounds.setAudioEnabled(true);
    // The channel's queued sound is the first that needs the device, so this poll opens it.
    poll();
    ASSERT_TRUE(g_sounds.isDeviceOpen()) << "OpenAL Soft's null backend";
    const SoundSourcePtr& current = channel->getCurrentSource();
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->isPlaying());
    EXPECT_FLOAT_EQ(sourceFloat(*current, AL_GAIN), 0.25f);
    // z is seeded with -1 so that an unchanged value fails the check.
    ALfloat x = 0, y = 0, z = -1;
    alGetListener3f(AL_POSITION, &x, &y, &z);
    // The 2D position set before the device opened became the listener's x and y, with z 0.
    EXPECT_EQ(std::vector<float>({x, y, z}), std::vector<float>({3, -4, 0}));
    channel->stop();

    // After terminate nothing opens it again until the next init.
    g_sounds.terminate();
    EXPECT_FALSE(g_sounds.isAudioEnabled());
    EXPECT_FALSE(g_sounds.isDeviceOpen());
    g_sounds.init(SoundManager::Output::Default);
    g_sounds.enableAudio();
    EXPECT_FALSE(g_sounds.isDeviceOpen());
    // Seeded with -1 so that an untouched array fails the check.
    ALfloat before[3] = {-1, -1, -1};
    ASSERT_NE(g_sounds.play(path), nullptr);
    alGetListener3f(AL_POSITION, &before[0], &before[1], &before[2]);
    // The listener is at the origin: the position set before terminate does not carry over into
    // the next init.
    EXPECT_EQ(std::vector<float>(before, before + 3), std::vector<float>({0, 0, 0})) << "a position of the last init";
}

TEST_F(SoundManagerTest, DisablingTwiceStopsTheSourcesOnce)
{
    const SoundSourcePtr source = g_sounds.play(preloadedTone());
    // Disabling stops the playing source and refuses further plays.
    g_sounds.setAudioEnabled(false);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_FALSE(g_sounds.isAudioEnabled());
    EXPECT_EQ(g_sounds.play("beep"), nullptr);

    // Still listed until the next poll; a second disable leaves it alone.
    EXPECT_TRUE(listed(source));
    // The stopped source gets a fresh buffer and is played directly, outside the manager's
    // control.
    auto buffer = std::make_shared<SoundBuffer>();
    ASSERT_TRUE(buffer->fillBuffer(SoundFile::loadSoundFile("/beep.ogg")));
    source->setBuffer(buffer);
    source->play();
    g_sounds.setAudioEnabled(false);
    g_sounds.disableAudio();
    // Audio was already off, so neither call stops sources again and the source keeps playing.
    EXPECT_TRUE(source->isPlaying());

    // Enabling restarts nothing.
    source->stop();
    g_sounds.setAudioEnabled(true);
    EXPECT_TRUE(g_sounds.isAudioEnabled());
    // Enabling audio does not restart sources that were stopped.
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(SoundManagerTest, WithoutADeviceOrAfterTerminateNothingPlays)
{
    const std::string path = preloadedTone();
    g_sounds.terminate();
    EXPECT_FALSE(g_sounds.isAudioEnabled());
    // terminate leaves audio disabled, so play is refused.
    EXPECT_EQ(g_sounds.play(path), nullptr);

    g_sounds.enableAudio();
    // Without a new init, enableAudio cannot turn audio back on, and nothing is queued or listed.
    EXPECT_FALSE(g_sounds.isAudioEnabled());
    EXPECT_EQ(g_sounds.play(path), nullptr);
    EXPECT_TRUE(g_sounds.getSources().empty());
    EXPECT_EQ(g_sounds.getPendingFileCount(), 0u);
}

TEST_F(SoundManagerTest, StopAllStopsSourcesAndEmptiesChannels)
{
    const std::string path = preloadedTone();
    const SoundSourcePtr source = g_sounds.play(path);
    const SoundChannelPtr channel = g_sounds.getChannel(3);
    channel->enqueue(path);
    // The channel now has both a current source and one more sound in its queue.
    channel->play(path);
    g_sounds.stopAll();
    EXPECT_FALSE(source->isPlaying());
    EXPECT_TRUE(channel->getQueue().empty());
    EXPECT_EQ(channel->getCurrentSource(), nullptr);
    // stopAll empties the channel but keeps it: getChannel hands back the same object.
    EXPECT_EQ(g_sounds.getChannel(3), channel);
}

TEST_F(SoundManagerTest, ShutDownWaitsForFilesOpeningOnOtherThreads)
{
    // Every worker is busy, so the opening waits in the pool's queue.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::vector<std::future<void>> blockers;
    // Each worker gets a task that blocks on the shared future, so the opening queued by play
    // cannot start until release.
    for (unsigned i = 0; i < g_workerPool.get_thread_count(); ++i)
        blockers.push_back(g_workerPool.submit_task([released] { released.wait(); }));
    ASSERT_NE(g_sounds.play("missing"), nullptr);

    std::mutex mutex;
    std::condition_variable done;
    bool terminated = false;
    bool openedFirst = false;
    // Runs terminate on its own thread and records whether the opening's error was logged before
    // terminate returned.
    std::thread shutDown([&] {
        g_sounds.terminate();
        std::lock_guard lock(mutex);
        openedFirst = logged(Fw::LogError, "unable to open file '/missing.ogg'");
        terminated = true;
        done.notify_all();
    });
    {
        // A terminate that returned while the opening cannot have run is the fault.
        std::unique_lock lock(mutex);
        // During these 50 ms terminate must stay blocked, because the opening it waits for cannot
        // run while every worker is held.
        EXPECT_FALSE(done.wait_for(lock, std::chrono::milliseconds(50), [&] { return terminated; }));
    }
    // Frees the workers: the opening runs and logs its error, and only then may terminate return.
    release.set_value();
    shutDown.join();
    EXPECT_TRUE(openedFirst);
    // get rethrows any exception from a blocking task.
    for (auto& blocker : blockers)
        blocker.get();
}

TEST_F(SoundManagerTest, CallsFromAnotherThreadThanTheLogicTaskAreRefused)
{
    // The threadsafe style re-runs the test binary for the death check, as the worker pool already
    // has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = preloadedTone();
    const int16_t scriptThread = g_scriptThreadId;
    // Moves the recorded script thread id away from this thread, so this call counts as coming
    // from another thread.
    g_scriptThreadId = static_cast<int16_t>(stdext::currentThreadId() + 1);
    // Debug builds abort on the refusal; in release builds the statement just runs, must return
    // null, and the checks below apply.
    EXPECT_DEBUG_DEATH(EXPECT_EQ(g_sounds.play(path), nullptr), "");
    // Restores the real id so that TearDown's calls are not refused.
    g_scriptThreadId = scriptThread;
#ifdef NDEBUG
    EXPECT_TRUE(logged(Fw::LogError, "g_sounds.play refused"));
    EXPECT_TRUE(g_sounds.getSources().empty());
#endif
}

} // namespace
