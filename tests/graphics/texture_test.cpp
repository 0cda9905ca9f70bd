/*
 * Checks texture identity and hashing, rejection of sizes above the card's limit, and TextureAtlas
 * placement, copying, storage growth and eviction. It also checks AnimatedTexture playback driven
 * by a frozen g_clock. makeTexture and makeGradient build uploaded textures from colour lists, and
 * drawnColor draws a texture into a 2x2 framebuffer and reads the result. Atlas placement only
 * reserves a region. flush() copies the pixels into the layer framebuffers, after which a layer is
 * bound and read back.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/clock.h"
#include "core/logger.h"
#include "glsupport/gl_fixture.h"
#include "graphics/animatedtexture.h"
#include "graphics/coordsbuffer.h"
#include "graphics/framebuffer.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/painter.h"
#include "graphics/texture.h"
#include "graphics/textureatlas.h"
#include "support/logexpect.h"

namespace {

// Packs the colours row by row into RGBA bytes and sets smoothing before create() uploads them.
// The texture returned already has its GL name.
TexturePtr makeTexture(const Size& size, const std::vector<Color>& texels, bool smooth = false)
{
    std::vector<uint8_t> bytes;
    for (const Color& c : texels)
        bytes.insert(bytes.end(), {c.r(), c.g(), c.b(), c.a()});
    auto texture = std::make_shared<Texture>(std::make_shared<Image>(size, 4, bytes.data()));
    texture->setSmooth(smooth);
    texture->create();
    return texture;
}

// A w x h texture whose texel (x, y) is (x * 20, y * 20, 100).
TexturePtr makeGradient(int w, int h, bool smooth)
{
    std::vector<Color> texels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            texels.emplace_back(uint8_t(x * 20), uint8_t(y * 20), 100);
    return makeTexture({w, h}, texels, smooth);
}

} // namespace

class TextureTest : public GLTest
{ };

TEST_F(TextureTest, IdsAndHashes)
{
    Texture a, b;
    // Ids come from a counter, so two textures built in a row get consecutive ids.
    EXPECT_EQ(b.getId(), a.getId() + 1);
    EXPECT_NE(a.hash(), b.hash());
    auto uploaded = makeTexture({1, 1}, {Color(1, 2, 3)});
    EXPECT_NE(uploaded->getGlId(), 0u);
    EXPECT_EQ(uploaded->getImage(), nullptr);
    Texture same(Size(1, 1));
    // An empty 1x1 texture and an uploaded 1x1 one share a matrix index, because only size and
    // orientation count.
    EXPECT_EQ(same.getMatrixIndex(), uploaded->getMatrixIndex());
}

TEST_F(TextureTest, OversizedTextureStaysBlank)
{
    g_logger.clearHistory();
    const int max = g_graphics.getMaxTextureSize();
    // The expected error is registered before create(). Width max + 1 is one past the limit.
    expectLog(Fw::LogError, "loading texture with size " + std::to_string(max + 1) + "x16 failed");
    auto texture = makeTexture({max + 1, 16}, {});
    EXPECT_EQ(texture->getGlId(), 0u);
    // A rejected load leaves no GL name and a size of (-1, -1).
    EXPECT_EQ(texture->getSize(), Size(-1, -1));
    const auto history = g_logger.history();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(
        history.back().message,
        fmt::format("ERROR: loading texture with size {}x16 failed, the maximum size allowed by the graphics card "
                    "is {}x{}, to prevent crashes the texture will be displayed as a blank texture",
                    max + 1, max, max));
}

TEST_F(TextureTest, AtlasCopiesTexturesIntoTheirLayer)
{
    // The statistics show a 64x64 side with one nearest and one linear layer.
    TextureAtlas atlas(1, 64, true);
    EXPECT_EQ(atlas.getStats(), "size=64x64 cached=0 | nearest:layers=1 textures=0 free=1 inactive=0"
                                " | linear:layers=1 textures=0 free=1 inactive=0");
    auto sharp = makeGradient(8, 8, false);
    auto smooth = makeGradient(8, 8, true);
    ASSERT_TRUE(atlas.addTexture(sharp));
    ASSERT_TRUE(atlas.addTexture(smooth));
    // 40 x 40 = 1600 of the 4096 texels of a 64x64 layer is about 39%.
    EXPECT_FALSE(atlas.addTexture(makeGradient(40, 40, false))); // over 35% of a layer

    // In this atlas the regions are found under index 1, and index 0 gives none.
    AtlasRegion* sharpRegion = sharp->getAtlasRegion(1);
    AtlasRegion* smoothRegion = smooth->getAtlasRegion(1);
    ASSERT_TRUE(sharpRegion && smoothRegion);
    EXPECT_EQ(sharp->getAtlasRegion(0), nullptr);
    // A region is only reserved until flush() copies the pixels in.
    EXPECT_FALSE(sharpRegion->ready);
    EXPECT_EQ(sharpRegion->layerTexture, atlas.getLayer(0, 0)->getTexture().get());

    atlas.flush();
    EXPECT_TRUE(sharpRegion->ready);
    EXPECT_TRUE(smoothRegion->ready);
    // flush() renders into the layers and then puts back the window's resolution and an unset clip
    // rectangle.
    EXPECT_EQ(g_painter->getResolution(), Size(64, 64)); // the window's, given back
    EXPECT_FALSE(g_painter->getClipRect().isValid());

    FrameBuffer* nearest = atlas.getLayer(0, 0);
    // Clear-on-bind is turned off so that binding the layer for readback keeps the copied texels.
    nearest->setClearOnBind(false);
    ASSERT_TRUE(nearest->bind());
    // For example, texel (7, 0) is expected as (140, 0, 100).
    for (auto [x, y] : {std::pair(0, 0), std::pair(7, 0), std::pair(3, 5), std::pair(7, 7)})
        EXPECT_TRUE(colorNear(readPixel(sharpRegion->x + x, sharpRegion->y + y, 64),
                              Color(uint8_t(x * 20), uint8_t(y * 20), 100)))
            << x << "," << y;
    nearest->release();

    // The linear layer repeats the edge texels into the two-pixel border.
    FrameBuffer* linear = atlas.getLayer(1, 0);
    linear->setClearOnBind(false);
    ASSERT_TRUE(linear->bind());
    const int x = smoothRegion->x, y = smoothRegion->y;
    // The smooth texture starts at (2, 2), leaving room for its two-pixel border.
    EXPECT_EQ(std::pair(x, y), std::pair(2, 2));
    // Texel (4, 4) gives (80, 80, 100).
    EXPECT_TRUE(colorNear(readPixel(x + 4, y + 4, 64), Color(80, 80, 100)));
    // (x - 2, y - 2) is the border corner, which repeats texel (0, 0).
    EXPECT_TRUE(colorNear(readPixel(x - 2, y - 2, 64), Color(0, 0, 100)));
    // x + 9 is in the right border, two past the last column, so it repeats texel (7, 3) = (140,
    // 60, 100).
    EXPECT_TRUE(colorNear(readPixel(x + 9, y + 3, 64), Color(140, 60, 100)));
    linear->release();

    EXPECT_EQ(atlas.getStats(), "size=64x64 cached=2 | nearest:layers=1 textures=0 free=3 inactive=0"
                                " | linear:layers=1 textures=0 free=3 inactive=0");
    // Removing with smooth false touches only the nearest pool: its inactive count goes to 1,
    // cached drops to 1 and the region is no longer ready.
    atlas.removeTexture(sharp->getGlId(), false);
    EXPECT_FALSE(sharpRegion->ready);
    EXPECT_EQ(atlas.getStats(), "size=64x64 cached=1 | nearest:layers=1 textures=0 free=3 inactive=1"
                                " | linear:layers=1 textures=0 free=3 inactive=0");
}

TEST_F(TextureTest, AtlasLayerStorageGrowsWithWhatIsPlaced)
{
    // A large side costs nothing until a texture is copied in, then only what covers it.
    TextureAtlas atlas(0, 2048, false);
    // Nothing is allocated for the 2048 side before any copy.
    EXPECT_EQ(atlas.getLayerStorage(0, 0), Size(0, 0));
    auto first = makeGradient(8, 8, false);
    ASSERT_TRUE(atlas.addTexture(first));
    EXPECT_EQ(atlas.getLayerStorage(0, 0), Size(0, 0)) << "placing alone allocates nothing";
    atlas.flush();
    EXPECT_EQ(atlas.getLayerStorage(0, 0), Size(TextureAtlas::MIN_LAYER_STORAGE, TextureAtlas::MIN_LAYER_STORAGE));

    // Placed beside the first at (8, 8): 8 + 300 needs 512 on both sides. The first texture
    // is copied again into the new storage, at its old place.
    auto second = makeGradient(300, 300, false);
    ASSERT_TRUE(atlas.addTexture(second));
    const AtlasRegion* firstRegion = first->getAtlasRegion(0);
    const AtlasRegion* secondRegion = second->getAtlasRegion(0);
    ASSERT_TRUE(firstRegion && secondRegion);
    EXPECT_EQ(std::pair(int(secondRegion->x), int(secondRegion->y)), std::pair(8, 8));
    atlas.flush();
    const Size storage = atlas.getLayerStorage(0, 0);
    // Readback below confirms the first texture was copied again into the larger storage at its
    // old place.
    EXPECT_EQ(storage, Size(512, 512));
    EXPECT_TRUE(firstRegion->ready && secondRegion->ready);
    EXPECT_EQ(firstRegion->layerTexture, atlas.getLayer(0, 0)->getTexture().get()) << "the same texture object";
    EXPECT_EQ(firstRegion->layerTexture->getSize(), storage);

    FrameBuffer* layer = atlas.getLayer(0, 0);
    ASSERT_TRUE(layer->bind());
    for (auto [x, y] : {std::pair(0, 0), std::pair(7, 7), std::pair(3, 5)})
        EXPECT_TRUE(colorNear(readPixel(firstRegion->x + x, firstRegion->y + y, storage.height()),
                              Color(uint8_t(x * 20), uint8_t(y * 20), 100)))
            << "first " << x << "," << y;
    // (299, 299) gives 299 x 20 = 5980, which wraps to 92 in both channels.
    for (auto [x, y] : {std::pair(0, 0), std::pair(299, 299), std::pair(12, 250)})
        EXPECT_TRUE(colorNear(readPixel(secondRegion->x + x, secondRegion->y + y, storage.height()),
                              Color(uint8_t(x * 20), uint8_t(y * 20), 100)))
            << "second " << x << "," << y;
    layer->release();

    // Never past the side: a texture at the far edge takes the storage to 2048 at most.
    auto wide = makeGradient(1200, 8, false);
    auto wider = makeGradient(1000, 16, false);
    ASSERT_TRUE(atlas.addTexture(wide));
    ASSERT_TRUE(atlas.addTexture(wider));
    atlas.flush();
    EXPECT_LE(atlas.getLayerStorage(0, 0).width(), 2048);
    EXPECT_LE(atlas.getLayerStorage(0, 0).height(), 2048);
    EXPECT_EQ(atlas.getWidth(), 2048) << "the side the pools and statistics see stays the configured one";
}

TEST_F(TextureTest, DestroyedTextureLeavesTheAtlas)
{
    auto atlas = std::make_shared<TextureAtlas>(0, 256, false);
    // The evictor holds the atlas by shared_ptr, so the atlas lives as long as the callback. The
    // evictor is cleared at the end so that later tests don't call into this atlas.
    Texture::setAtlasEvictor([atlas](uint32_t glId, bool smooth) { atlas->removeTexture(glId, smooth); });
    auto texture = makeGradient(16, 16, false);
    ASSERT_TRUE(atlas->addTexture(texture));
    const AtlasRegion* region = texture->getAtlasRegion(0);
    // Destroying the texture calls the evictor with its GL name, which frees the region.
    texture.reset();
    EXPECT_EQ(atlas->layout().cachedCount(), 0u);
    auto next = makeGradient(16, 16, false);
    ASSERT_TRUE(atlas->addTexture(next));
    // A texture of the same size takes the freed region.
    EXPECT_EQ(next->getAtlasRegion(0), region);

    // A smoothing change gives the region up and forgets it, so that the texture is placed
    // again instead of showing whatever takes the region next.
    next->allowAtlasCache();
    next->setSmooth(true);
    EXPECT_EQ(next->getAtlasRegion(0), nullptr);
    EXPECT_EQ(atlas->layout().cachedCount(), 0u);
    // Placed again after the smoothing change, it gets a region other than the one it gave up.
    ASSERT_TRUE(atlas->addTexture(next));
    EXPECT_NE(next->getAtlasRegion(0), region);
    Texture::setAtlasEvictor({});
}

namespace {

// A 2x2 image filled with one colour.
ImagePtr solid(const Color& color)
{
    auto image = std::make_shared<Image>(Size(2, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            image->setPixel(x, y, color);
    return image;
}

// Draws the texture over the whole 2x2 target with white as the painter colour and returns pixel
// (0, 0). Because it uses getGlId(), for an animation it shows the current frame.
Color drawnColor(const Texture& texture)
{
    auto target = std::make_shared<FrameBuffer>();
    target->resize({2, 2});
    target->bind();
    CoordsBuffer coords;
    coords.addRect(Rect(0, 0, 2, 2), Rect(0, 0, 2, 2));
    g_painter->setColor(Color(255, 255, 255));
    g_painter->setTexture(texture.getGlId(), texture.getMatrixIndex());
    g_painter->drawCoords(coords);
    const Color color = readPixel(0, 0, 2);
    target->release();
    return color;
}

} // namespace

class AnimatedTexturePlaybackTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        g_clock.freeze(true);
        // Frozen at 1,000,000 µs. advanceMillis moves the clock forward by ms x 1000 from there.
        g_clock.setMicros(1'000'000);
    }
    void TearDown() override
    {
        g_clock.freeze(false);
        GLTest::TearDown();
    }
    static void advanceMillis(int64_t ms) { g_clock.setMicros(g_clock.micros() + ms * 1000); }
};

TEST_F(AnimatedTexturePlaybackTest, PlaysFramesForTheirDelaysAndStopsAfterThePlayCount)
{
    // Red for 100 ms, then green for 50 ms, played once.
    AnimatedTexture animation({2, 2}, {solid(Color(255, 0, 0)), solid(Color(0, 255, 0))}, {100, 50}, 1);
    animation.create();
    // create() alone gives no GL name. The first update() picks frame 0.
    EXPECT_EQ(animation.getGlId(), 0u);
    animation.update(); // shows the first frame at once
    EXPECT_EQ(animation.getGlId(), animation.getFrame(0)->getGlId());
    EXPECT_TRUE(colorNear(drawnColor(animation), Color(255, 0, 0)));

    struct Step
    {
        int64_t advance;
        uint32_t frame;
        bool finished;
    };
    // +99 gives 99 ms, still red. +1 reaches 100 and switches to frame 1. +49 is 49 ms into frame
    // 1. +1 ends its 50 ms, completing the single play: the animation goes back to frame 0 and
    // finishes. +1000 changes nothing.
    const Step steps[] = {{99, 0, false}, {1, 1, false}, {49, 1, false}, {1, 0, true}, {1000, 0, true}};
    for (const Step& step : steps) {
        advanceMillis(step.advance);
        animation.update();
        EXPECT_EQ(animation.getCurrentFrame(), step.frame) << "after +" << step.advance;
        EXPECT_EQ(animation.isFinished(), step.finished) << "after +" << step.advance;
    }
    EXPECT_EQ(animation.getGlId(), animation.getFrame(0)->getGlId());
    EXPECT_TRUE(colorNear(drawnColor(animation), Color(255, 0, 0)));

    // restart() replays the animation, and 100 ms later it is on green again.
    animation.restart();
    advanceMillis(100);
    animation.update();
    EXPECT_EQ(animation.getCurrentFrame(), 1u);
    EXPECT_TRUE(colorNear(drawnColor(animation), Color(0, 255, 0)));
}

TEST_F(AnimatedTexturePlaybackTest, EndlessAnimationNeverFinishes)
{
    // A play count of 0 plays without end, here two frames of 10 ms each.
    AnimatedTexture animation({2, 2}, {solid(Color(255, 0, 0)), solid(Color(0, 0, 255))}, {10, 10}, 0);
    animation.create();
    animation.update();
    // 50 steps of 10 ms give 50 frame changes, an even number, so it ends on frame 0, and no loop
    // is counted.
    for (int i = 0; i < 50; ++i) {
        advanceMillis(10);
        animation.update();
    }
    EXPECT_FALSE(animation.isFinished());
    EXPECT_EQ(animation.getLoopsDone(), 0u);
    EXPECT_EQ(animation.getCurrentFrame(), 0u);

    animation.setSmooth(true); // reaches every frame through the window dispatcher
    // Frame 1 is checked directly, not only the frame shown.
    EXPECT_TRUE(animation.getFrame(1)->isSmooth());
}
