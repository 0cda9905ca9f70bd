/*
 * Checks AnimatedTexture against a real GL context and a clock that each test sets. Creating an
 * animation uploads every frame. Frames advance by their delays until the play count, and only the
 * main thread advances them. Restarts and filter changes made from other threads wait until the
 * window dispatcher runs. Frame changes call the repaint handler with the pool flag, and an
 * oversized animation ends up with no frames.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "core/eventdispatcher.h"
#include "glsupport/gl_fixture.h"
#include "graphics/animatedtexture.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "texture_helpers.h"

using namespace texture_test;

namespace {

// Pixel values that rgba() turns into frame data and into the bytes expected back.
constexpr uint32_t RED = 0xFF0000FF, GREEN = 0x00FF00FF, BLUE = 0x0000FFFF;

// 1x1 frames of the colours, made at the current clock time.
AnimatedTexturePtr makeAnimation(const std::vector<uint32_t>& colours, std::vector<uint16_t> delays, uint16_t playCount)
{
    std::vector<ImagePtr> frames;
    for (const uint32_t c : colours)
        frames.push_back(std::make_shared<Image>(Size(1, 1), 4, rgba({c}).data()));
    // The number of colours sets the frame count; the delays are moved into the texture.
    return std::make_shared<AnimatedTexture>(Size(1, 1), frames, std::move(delays), playCount);
}

} // namespace

class AnimatedTextureTest : public GLTest
{
protected:
    void TearDown() override
    {
        // Cleared so that a handler capturing a test's locals is never called after that test
        // ends.
        AnimatedTexture::setRepaintHandler(nullptr);
        GLTest::TearDown();
    }

    // Lives for the whole test, alongside the setMillis calls that set the time update() reads.
    FrozenClock m_clock;
};

TEST_F(AnimatedTextureTest, CreateUploadsEveryFrameAndShowsTheFirst)
{
    auto texture = makeAnimation({RED, GREEN, BLUE}, {100, 100, 100}, 0);
    ASSERT_EQ(texture->getFrameCount(), 3u);
    EXPECT_TRUE(texture->isAnimatedTexture());
    // Before create and the first update, no texture is shown.
    EXPECT_EQ(texture->getGlId(), 0u);
    texture->create();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NE(texture->getFrame(i)->getGlId(), 0u);
    EXPECT_EQ(texture->getGlId(), 0u) << "the first update shows a frame";
    texture->update();
    EXPECT_EQ(texture->getGlId(), texture->getFrame(0)->getGlId());
    EXPECT_EQ(readBack(texture->getGlId(), Size(1, 1)), rgba({RED}));

    // The animation draws its frame's OpenGL texture; destroying it must leave the frames' alone.
    const TexturePtr frame = texture->getFrame(0);
    const uint32_t frameId = frame->getGlId();
    // The weak pointer proves the reset destroyed the animation, while `frame` keeps frame 0
    // alive, so the checks show its GL texture survives.
    std::weak_ptr<AnimatedTexture> weak = texture;
    texture.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(glIsTexture(frameId));
    EXPECT_EQ(readBack(frameId, Size(1, 1)), rgba({RED}));
}

TEST_F(AnimatedTextureTest, FramesAdvanceByTheirDelaysUntilThePlayCount)
{
    // The time to set, then the frame and finished flag expected after update.
    struct Step
    {
        int64_t millis;
        uint32_t frame;
        bool finished;
    };
    struct Case
    {
        const char* name;
        std::vector<uint16_t> delays;
        uint16_t playCount;
        std::vector<Step> steps;
        uint32_t loops;
    };
    // Two plays: the frames alternate every 10 ms; at 40 the second wrap reaches the play count,
    // so it finishes on frame 0 with 2 loops. Late update: at 1000 it moves only to frame 1, whose
    // delay counts from 1000, so it stays at 1001 and reaches frame 2 at 1011 without finishing.
    const Case cases[] = {
        {"two plays",
         {10, 10},
         2,
         {{0, 0, false}, {10, 1, false}, {20, 0, false}, {30, 1, false}, {40, 0, true}, {50, 0, true}},
         2},
        {"a late update moves one frame only",
         {10, 10, 10},
         0,
         {{0, 0, false}, {1000, 1, false}, {1001, 1, false}, {1011, 2, false}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setMillis(0);
        std::vector<uint32_t> colours = {RED, GREEN, BLUE};
        // Two delays keep RED and GREEN; three keep all the colours.
        colours.resize(c.delays.size());
        const auto animation = makeAnimation(colours, c.delays, c.playCount);
        animation->create();
        // This update at time 0 shows frame 0 and starts its delay.
        animation->update();
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.millis);
            setMillis(step.millis);
            animation->update();
            EXPECT_EQ(animation->getCurrentFrame(), step.frame);
            EXPECT_EQ(animation->isFinished(), step.finished);
            EXPECT_EQ(animation->getGlId(), animation->getFrame(step.frame)->getGlId());
            EXPECT_EQ(animation->getCurrentFrameTexture(), animation->getFrame(step.frame));
        }
        EXPECT_EQ(animation->getLoopsDone(), c.loops);
    }
}

TEST_F(AnimatedTextureTest, OnlyTheMainThreadAdvancesTheFrames)
{
    const auto texture = makeAnimation({RED, GREEN}, {10, 10}, 0);
    texture->create();
    texture->update();
    setMillis(100);
    // A worker's update at 100 ms changes nothing; join finishes it before the checks.
    std::thread([&] { texture->update(); }).join();
    EXPECT_EQ(texture->getCurrentFrame(), 0u);
    EXPECT_EQ(texture->getGlId(), texture->getFrame(0)->getGlId());

    // At the same time, the main thread's update advances exactly one frame.
    texture->update();
    EXPECT_EQ(texture->getCurrentFrame(), 1u);
    // Other threads read the frame shown.
    TexturePtr seen;
    std::thread([&] { seen = texture->getCurrentFrameTexture(); }).join();
    EXPECT_EQ(seen, texture->getFrame(1));
}

TEST_F(AnimatedTextureTest, RestartShowsTheFirstFrameAgainOnTheMainThread)
{
    const auto texture = makeAnimation({RED, GREEN, BLUE}, {10, 10, 10}, 1);
    texture->create();
    texture->update();
    // Three 10 ms frames with one play: by 30 ms the first wrap ends the play.
    for (int64_t t : {10, 20, 30})
        setMillis(t), texture->update();
    ASSERT_TRUE(texture->isFinished());

    setMillis(35);
    // A restart from another thread is queued; g_windowDispatcher.poll runs it.
    std::thread([&] { texture->restart(); }).join();
    EXPECT_TRUE(texture->isFinished()) << "carried out by the main thread";
    g_windowDispatcher.poll();
    EXPECT_FALSE(texture->isFinished());
    EXPECT_EQ(texture->getLoopsDone(), 0u);
    EXPECT_EQ(texture->getCurrentFrame(), 0u);
    EXPECT_EQ(texture->getGlId(), texture->getFrame(0)->getGlId()) << "shown at once";

    // Frame 0's delay counts from the restart at 35: 9 ms later it stays, and at 10 ms it
    // advances.
    setMillis(44);
    texture->update();
    EXPECT_EQ(texture->getCurrentFrame(), 0u) << "the first frame stays its whole delay";
    setMillis(45);
    texture->update();
    EXPECT_EQ(texture->getCurrentFrame(), 1u);
}

TEST_F(AnimatedTextureTest, ShownFrameChangesRepaintTheRightPool)
{
    std::vector<bool> repaints;
    // Records the onMap flag passed with each repaint.
    AnimatedTexture::setRepaintHandler([&](bool onMap) { repaints.push_back(onMap); });
    const auto texture = makeAnimation({RED, GREEN}, {10, 10}, 0);
    // Before create, update finds nothing uploaded and stays silent.
    texture->update();
    EXPECT_TRUE(repaints.empty()) << "no frame uploaded yet";
    texture->create();
    texture->update();
    EXPECT_EQ(repaints, (std::vector<bool>{false})) << "the first frame shown";
    texture->update();
    EXPECT_EQ(repaints.size(), 1u) << "no change, no repaint";
    // At 10 ms the switch to frame 1 repaints with false; setOnMap then applies from the switch
    // back at 20 ms, which repaints with true, while 15 ms changes nothing.
    setMillis(10);
    texture->update();
    texture->setOnMap(true);
    setMillis(15);
    texture->update();
    setMillis(20);
    texture->update();
    EXPECT_EQ(repaints, (std::vector<bool>{false, false, true}));
}

TEST_F(AnimatedTextureTest, FilteringReachesEveryFrame)
{
    const auto texture = makeAnimation({RED, GREEN, BLUE}, {10, 10, 10}, 0);
    texture->create();
    // The setters run on a worker: the flags read back at once, but the frames' GL parameters
    // change only when the dispatcher runs.
    std::thread([&] {
        texture->setSmooth(true);
        texture->setRepeat(true);
        texture->buildHardwareMipmaps();
    }).join();
    EXPECT_TRUE(texture->isSmooth());
    EXPECT_TRUE(texture->isRepeat());
    EXPECT_TRUE(texture->hasMipmaps());
    for (const TexturePtr& frame : texture->getFrames())
        EXPECT_EQ(parameter(frame->getGlId(), GL_TEXTURE_MAG_FILTER), GL_NEAREST)
            << "not before the main thread runs it";

    g_windowDispatcher.poll();
    for (const TexturePtr& frame : texture->getFrames()) {
        EXPECT_TRUE(frame->isSmooth());
        // Smooth filtering with mipmaps gives this minifying filter, and repeat sets the T wrap.
        EXPECT_EQ(parameter(frame->getGlId(), GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
        EXPECT_EQ(parameter(frame->getGlId(), GL_TEXTURE_WRAP_T), GL_REPEAT);
    }
}

TEST_F(AnimatedTextureTest, OversizedAnimationHasNoFrames)
{
    // The width is one past the largest texture size.
    const int max = g_graphics.getMaxTextureSize();
    // Cleared so that logged() sees only the constructor's message.
    g_logger.clearHistory();
    AnimatedTexture texture(Size(max + 1, 1),
                            {std::make_shared<Image>(Size(1, 1)), std::make_shared<Image>(Size(1, 1))}, {10, 10}, 0);
    EXPECT_TRUE(logged("to prevent crashes the texture will be displayed as a blank texture"));
    EXPECT_EQ(texture.getFrameCount(), 0u);
    // With no frames, create and update leave no GL id and no current frame.
    texture.create();
    texture.update();
    EXPECT_EQ(texture.getGlId(), 0u);
    EXPECT_EQ(texture.getCurrentFrameTexture(), nullptr);
}
