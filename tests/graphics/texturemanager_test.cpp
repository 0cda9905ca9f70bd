/*
 * Checks TextureManager's cache, which is keyed by the name as given after path resolution, and
 * how it loads still and animated PNGs. Failures are logged and not cached, downloads are decoded
 * on each request, and each request sets the smoothing. purgeUnused and clearCache drop only what
 * the manager alone holds, and liveReload uploads changed files into the same texture through
 * g_windowDispatcher. The fixture registers a temporary folder as a search path holding four PNGs
 * and freezes the clock at 0 ms, which setMillis moves. TearDown terminates the manager while the
 * context lives, then restarts the window dispatcher and resets the resource manager for the next
 * test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/downloadstore.h"
#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "glsupport/gl_fixture.h"
#include "graphics/image.h"
#include "graphics/texturemanager.h"
#include "support/tempdir.h"
#include "texture_helpers.h"

using namespace texture_test;

namespace {

// Packed colours passed to stillPng, animatedPng and rgba.
constexpr uint32_t RED = 0xFF0000FF, GREEN = 0x00FF00FF, BLUE = 0x0000FFFF, WHITE = 0xFFFFFFFF;

// Load times are wall-clock seconds since the epoch, not the frozen clock, so they are bounded
// with this.
int64_t epochSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

class TextureManagerTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.str()));
        m_dir.write("img/a.png", stillPng(2, 1, {RED, GREEN}));
        m_dir.write("img/b.png", stillPng(1, 1, {BLUE}));
        // Three frames of 10, 20 and 30 ms played twice. anim2 has two 10 ms frames and a play
        // count of 0.
        m_dir.write("img/anim.png", animatedPng({RED, GREEN, BLUE}, {10, 20, 30}, 2));
        m_dir.write("img/anim2.png", animatedPng({BLUE, RED}, {10, 10}, 0));
        // Cleared so that log checks see only the test's own messages.
        g_logger.clearHistory();
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            // The textures go while the context lives, and the window dispatcher's shutdown runs
            // what they posted (their GL names' deletion, an upload from another thread) and drops
            // the live reload's cancelled cycle.
            m_manager.terminate();
            // shutdown() runs what is still queued, and init() makes the dispatcher usable again
            // for the next test.
            g_windowDispatcher.shutdown();
            g_windowDispatcher.init();
            g_resources.setSourcePathProvider(nullptr);
            g_resources.setDownloadStore(nullptr);
            g_resources.terminate();
        }
        GLTest::TearDown();
    }

    // Members are destroyed in reverse order, so the manager goes first, then the clock is
    // unfrozen, then the folder is removed.
    TempDir m_dir;
    FrozenClock m_clock;
    TextureManager m_manager;
};

TEST_F(TextureManagerTest, OneTexturePerResolvedPath)
{
    const int64_t before = epochSeconds();
    const TexturePtr plain = m_manager.getTexture("/img/a");
    const TexturePtr withType = m_manager.getTexture("/img/a.png");
    ASSERT_TRUE(plain && withType);
    EXPECT_NE(plain, withType) << "the name as given, without the added type, is the key";
    EXPECT_TRUE(m_manager.isCached("/img/a"));
    EXPECT_TRUE(m_manager.isCached("/img/a.png"));
    // Doubled slashes resolve to the same key as "/img/a".
    EXPECT_EQ(m_manager.getTexture("//img//a"), plain);

    g_resources.setSourcePathProvider([] { return std::string("img"); });
    // The provider gives "img", so "a" resolves to "/img/a". The cache still holds only "/img/a"
    // and "/img/a.png".
    EXPECT_EQ(m_manager.getTexture("a"), plain) << "relative to the running script's folder";
    EXPECT_EQ(m_manager.cacheSize(), 2u);

    EXPECT_GE(plain->getLoadTime(), before);
    EXPECT_LE(plain->getLoadTime(), epochSeconds());
    EXPECT_TRUE(plain->isAtlasCacheAllowed());
    EXPECT_FALSE(plain->isAnimatedTexture());
    EXPECT_EQ(plain->getGlId(), 0u) << "decoded only; uploaded at the first draw";
    plain->create();
    EXPECT_EQ(readBack(plain->getGlId(), Size(2, 1)), rgba({RED, GREEN}));

    // A cache hit records the frozen clock's milliseconds as last use.
    setMillis(777);
    m_manager.getTexture("/img/a");
    EXPECT_EQ(plain->getLastUse(), 777);
}

TEST_F(TextureManagerTest, UnreadableFilesLogAndGiveNothing)
{
    m_dir.write("img/text.png", "not an image at all");
    // A missing file, a non-image found by adding the type, and the same file named with its type
    // all log the same prefix and cache nothing.
    for (const std::string name : {"/img/missing", "/img/text", "/img/text.png"}) {
        SCOPED_TRACE(name);
        g_logger.clearHistory();
        EXPECT_EQ(m_manager.getTexture(name), nullptr);
        EXPECT_TRUE(logged("ERROR: Unable to load texture '" + name + "': "));
        EXPECT_FALSE(m_manager.isCached(name));
    }
}

TEST_F(TextureManagerTest, EveryRequestSetsTheSmoothing)
{
    // The same cached texture is set smooth, then plain by the next request, then smooth again by
    // a preload from another thread. The flag changes at once there.
    const TexturePtr texture = m_manager.getTexture("/img/b", true);
    ASSERT_TRUE(texture);
    EXPECT_TRUE(texture->isSmooth());
    EXPECT_FALSE(m_manager.getTexture("/img/b")->isSmooth());
    std::thread([&] { m_manager.preload("/img/b", true); }).join();
    EXPECT_TRUE(texture->isSmooth());
}

TEST_F(TextureManagerTest, AnimatedPngsBecomeAnimationsThePollAdvances)
{
    const TexturePtr texture = m_manager.getTexture("/img/anim");
    ASSERT_TRUE(texture && texture->isAnimatedTexture());
    const auto animation = std::static_pointer_cast<AnimatedTexture>(texture);
    EXPECT_EQ(animation->getFrameCount(), 3u);
    EXPECT_EQ(animation->getDelays(), (std::vector<uint16_t>{10, 20, 30}));
    EXPECT_EQ(animation->getPlayCount(), 2);
    EXPECT_EQ(m_manager.animatedTexturesCount(), 1u);
    animation->create();
    // At 0 ms the first update shows frame 0.
    m_manager.updateAnimatedTextures();
    EXPECT_EQ(readBack(animation->getGlId(), Size(1, 1)), rgba({RED}));

    struct Step
    {
        int64_t millis;
        uint32_t frame;
    };
    // Polls closer than 16 ms to the last step leave the animations alone.
    for (const Step step : {Step{10, 0}, Step{20, 1}, Step{30, 1}, Step{40, 2}, Step{70, 0}}) {
        setMillis(step.millis);
        m_manager.poll();
        EXPECT_EQ(animation->getCurrentFrame(), step.frame) << step.millis;
    }
    // The texture's pixels follow the current frame, which is red again.
    EXPECT_EQ(readBack(animation->getGlId(), Size(1, 1)), rgba({RED}));

    // An animation of one frame is a still texture.
    PngBuilder png;
    png.ihdr(1, 1, 8, 6).actl(1, 0).fctl(1, 1, 0, 0, 1, 10, 0, 0).idat(PngBuilder::rawRgba(1, 1, {GREEN})).iend();
    m_dir.write("img/single.png", png.str());
    const TexturePtr single = m_manager.getTexture("/img/single");
    ASSERT_TRUE(single);
    EXPECT_FALSE(single->isAnimatedTexture());
}

TEST_F(TextureManagerTest, DownloadsAreDecodedAfreshAndNeverCached)
{
    // An in-memory store answering for the "/downloads/" names.
    auto store = std::make_shared<MemoryDownloadStore>();
    store->store("pic.png", stillPng(1, 1, {WHITE}));
    g_resources.setDownloadStore(store);

    const TexturePtr first = m_manager.getTexture("/downloads/pic.png");
    const TexturePtr second = m_manager.getTexture("/downloads/pic.png");
    ASSERT_TRUE(first && second);
    // Each request decodes the download again into a new texture.
    EXPECT_NE(first, second);
    EXPECT_FALSE(m_manager.isCached("/downloads/pic.png"));
    first->create();
    EXPECT_EQ(readBack(first->getGlId(), Size(1, 1)), rgba({WHITE}));

    // Nothing downloaded under that name: the file system's file, cached as usual.
    m_dir.write("downloads/disk.png", stillPng(1, 1, {GREEN}));
    const TexturePtr disk = m_manager.getTexture("/downloads/disk");
    ASSERT_TRUE(disk);
    EXPECT_EQ(m_manager.getTexture("/downloads/disk"), disk);
    EXPECT_TRUE(m_manager.isCached("/downloads/disk"));
}

TEST_F(TextureManagerTest, PurgeDropsWhatOnlyTheManagerHeldFor25Minutes)
{
    // Five textures, two of them animated. b and anim2 are also held by the test.
    m_manager.getTexture("/img/a");
    m_manager.getTexture("/img/anim");
    const TexturePtr held = m_manager.getTexture("/img/b");
    const TexturePtr heldAnimation = m_manager.getTexture("/img/anim2");
    m_dir.write("img/c.png", stillPng(1, 1, {WHITE}));
    m_manager.getTexture("/img/c");
    ASSERT_EQ(m_manager.cacheSize(), 5u);
    ASSERT_EQ(m_manager.animatedTexturesCount(), 2u);

    setMillis(1'000'000);
    // The only texture used after 0 ms.
    m_manager.getTexture("/img/c"); // used again

    setMillis(TextureManager::UNUSED_PURGE_MILLIS);
    m_manager.purgeUnused();
    EXPECT_EQ(m_manager.cacheSize(), 5u) << "exactly 25 minutes is not yet too old";

    setMillis(TextureManager::UNUSED_PURGE_MILLIS + 1);
    m_manager.purgeUnused();
    // a and anim were last used at 0 and held only by the manager, so both go. b and anim2 are
    // held, and c is recent.
    EXPECT_FALSE(m_manager.isCached("/img/a"));
    EXPECT_FALSE(m_manager.isCached("/img/anim")) << "animations are purged like any texture";
    EXPECT_TRUE(m_manager.isCached("/img/b"));
    EXPECT_TRUE(m_manager.isCached("/img/anim2"));
    EXPECT_TRUE(m_manager.isCached("/img/c"));
    EXPECT_EQ(m_manager.animatedTexturesCount(), 1u);

    // The held animation still advances.
    const auto animation = std::static_pointer_cast<AnimatedTexture>(heldAnimation);
    // Still registered for updates after the purge: 99 ms later it has moved off frame 0.
    animation->create();
    m_manager.updateAnimatedTextures();
    setMillis(TextureManager::UNUSED_PURGE_MILLIS + 100);
    m_manager.updateAnimatedTextures();
    EXPECT_EQ(animation->getCurrentFrame(), 1u);
}

TEST_F(TextureManagerTest, ClearCacheLeavesHoldersTheirTextures)
{
    const TexturePtr held = m_manager.getTexture("/img/a");
    m_manager.getTexture("/img/anim");
    const auto heldAnimation = std::static_pointer_cast<AnimatedTexture>(m_manager.getTexture("/img/anim2"));
    // The animation count drops to 1 because anim, held only by the manager, is gone while anim2
    // is held here.
    m_manager.clearCache();
    EXPECT_EQ(m_manager.cacheSize(), 0u);
    EXPECT_EQ(m_manager.animatedTexturesCount(), 1u) << "the held animation keeps playing";
    heldAnimation->create();
    m_manager.updateAnimatedTextures();
    // 10 ms is the first frame's whole delay, so it moves to frame 1.
    setMillis(10);
    m_manager.updateAnimatedTextures();
    EXPECT_EQ(heldAnimation->getCurrentFrame(), 1u);

    held->create();
    EXPECT_EQ(readBack(held->getGlId(), Size(2, 1)), rgba({RED, GREEN}));
    // After the clear a request decodes a new texture, while the held one keeps its pixels.
    const TexturePtr again = m_manager.getTexture("/img/a");
    ASSERT_TRUE(again);
    EXPECT_NE(again, held);
}

// File times and load times are compared in one unit: a file that did not change since it was
// loaded is left alone, whatever pixels the texture holds now.
TEST_F(TextureManagerTest, LiveReloadLeavesUnchangedFilesAlone)
{
    const TexturePtr texture = m_manager.getTexture("/img/b");
    ASSERT_TRUE(texture);
    texture->create();
    const std::vector<uint8_t> green = rgba({GREEN});
    // Changes the GL pixels without touching the file, so a reload would show as blue again.
    texture->uploadPixels(std::make_shared<Image>(Size(1, 1), 4, green.data()));

    // Checks are run by polling the window dispatcher, here at 1000 and 2000 ms.
    m_manager.liveReload();
    setMillis(1000);
    g_windowDispatcher.poll();
    setMillis(2000);
    g_windowDispatcher.poll();
    EXPECT_EQ(readBack(texture->getGlId(), Size(1, 1)), green) << "not read from the file again";
}

TEST_F(TextureManagerTest, LiveReloadUploadsChangedFilesIntoTheSameTexture)
{
    const TexturePtr texture = m_manager.getTexture("/img/a");
    const TexturePtr untouched = m_manager.getTexture("/img/b");
    ASSERT_TRUE(texture && untouched);
    texture->create();
    untouched->create();
    const uint32_t glId = texture->getGlId();

    m_manager.liveReload();
    m_manager.liveReload();
    const auto file = m_dir.write("img/a.png", stillPng(2, 1, {BLUE, WHITE}));
    // Moved 2 s ahead, so in whole seconds the file time is after the load time even if written in
    // the same second.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(2));

    setMillis(999);
    g_windowDispatcher.poll();
    EXPECT_EQ(readBack(glId, Size(2, 1)), rgba({RED, GREEN})) << "checked once a second";

    setMillis(1000);
    g_windowDispatcher.poll();
    EXPECT_EQ(texture->getGlId(), glId);
    // The same GL name holds the new pixels, the unchanged file's texture keeps its own, and the
    // cache still returns the same object.
    EXPECT_EQ(readBack(glId, Size(2, 1)), rgba({BLUE, WHITE}));
    EXPECT_EQ(readBack(untouched->getGlId(), Size(1, 1)), rgba({BLUE}));
    EXPECT_EQ(m_manager.getTexture("/img/a"), texture);

    // A file changed before its first draw: the new pixels win over the waiting ones.
    m_dir.write("img/fresh.png", stillPng(1, 1, {RED}));
    const TexturePtr fresh = m_manager.getTexture("/img/fresh");
    // Rewritten before any create(), with its time moved ahead like the one above.
    const auto freshFile = m_dir.write("img/fresh.png", stillPng(1, 1, {GREEN}));
    std::filesystem::last_write_time(freshFile,
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(2));
    setMillis(2000);
    g_windowDispatcher.poll();
    // The first upload, after the reload at 2000 ms, shows the new file's pixels.
    fresh->create();
    EXPECT_EQ(readBack(fresh->getGlId(), Size(1, 1)), rgba({GREEN}));
}
