#include <gtest/gtest.h>

#include <algorithm>

#include "core/logger.h"
#include "gl_fixture.h"
#include "graphics/coordsbuffer.h"
#include "graphics/framebuffer.h"
#include "graphics/graphics.h"
#include "graphics/painter.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "graphics/textureatlas.h"

namespace {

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

class TextureTest : public GLTest {};

TEST_F(TextureTest, IdsAndHashes)
{
    Texture a, b;
    EXPECT_EQ(b.getId(), a.getId() + 1);
    EXPECT_NE(a.hash(), b.hash());
    auto uploaded = makeTexture({1, 1}, {Color(1, 2, 3)});
    EXPECT_NE(uploaded->getGlId(), 0u);
    EXPECT_EQ(uploaded->getImage(), nullptr);
    Texture same(Size(1, 1));
    EXPECT_EQ(same.getMatrixIndex(), uploaded->getMatrixIndex());
}

TEST_F(TextureTest, OversizedTextureStaysBlank)
{
    g_logger.clearHistory();
    const int max = g_graphics.getMaxTextureSize();
    auto texture = makeTexture({max + 1, 16}, {});
    EXPECT_EQ(texture->getGlId(), 0u);
    EXPECT_EQ(texture->getSize(), Size(-1, -1));
    const auto history = g_logger.history();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back().message,
              fmt::format("ERROR: loading texture with size {}x16 failed, the maximum size allowed by the graphics card "
                          "is {}x{}, to prevent crashes the texture will be displayed as a blank texture",
                          max + 1, max, max));
}

TEST_F(TextureTest, AtlasCopiesTexturesIntoTheirLayer)
{
    TextureAtlas atlas(1, 64, true);
    EXPECT_EQ(atlas.getStats(), "size=64x64 cached=0 | nearest:layers=1 textures=0 free=1 inactive=0"
                                " | linear:layers=1 textures=0 free=1 inactive=0");
    auto sharp = makeGradient(8, 8, false);
    auto smooth = makeGradient(8, 8, true);
    ASSERT_TRUE(atlas.addTexture(sharp));
    ASSERT_TRUE(atlas.addTexture(smooth));
    EXPECT_FALSE(atlas.addTexture(makeGradient(40, 40, false))); // over 35% of a layer

    AtlasRegion* sharpRegion = sharp->getAtlasRegion(1);
    AtlasRegion* smoothRegion = smooth->getAtlasRegion(1);
    ASSERT_TRUE(sharpRegion && smoothRegion);
    EXPECT_EQ(sharp->getAtlasRegion(0), nullptr);
    EXPECT_FALSE(sharpRegion->ready);
    EXPECT_EQ(sharpRegion->layerTexture, atlas.getLayer(0, 0)->getTexture().get());

    atlas.flush();
    EXPECT_TRUE(sharpRegion->ready);
    EXPECT_TRUE(smoothRegion->ready);
    EXPECT_EQ(g_painter->getResolution(), Size(64, 64)); // the window's, given back
    EXPECT_FALSE(g_painter->getClipRect().isValid());

    FrameBuffer* nearest = atlas.getLayer(0, 0);
    nearest->setClearOnBind(false);
    ASSERT_TRUE(nearest->bind());
    for (auto [x, y] : {std::pair(0, 0), std::pair(7, 0), std::pair(3, 5), std::pair(7, 7)})
        EXPECT_TRUE(colorNear(readPixel(sharpRegion->x + x, sharpRegion->y + y, 64), Color(uint8_t(x * 20), uint8_t(y * 20), 100)))
            << x << "," << y;
    nearest->release();

    // The linear layer repeats the edge texels into the two-pixel border.
    FrameBuffer* linear = atlas.getLayer(1, 0);
    linear->setClearOnBind(false);
    ASSERT_TRUE(linear->bind());
    const int x = smoothRegion->x, y = smoothRegion->y;
    EXPECT_EQ(std::pair(x, y), std::pair(2, 2));
    EXPECT_TRUE(colorNear(readPixel(x + 4, y + 4, 64), Color(80, 80, 100)));
    EXPECT_TRUE(colorNear(readPixel(x - 2, y - 2, 64), Color(0, 0, 100)));
    EXPECT_TRUE(colorNear(readPixel(x + 9, y + 3, 64), Color(140, 60, 100)));
    linear->release();

    EXPECT_EQ(atlas.getStats(), "size=64x64 cached=2 | nearest:layers=1 textures=0 free=3 inactive=0"
                                " | linear:layers=1 textures=0 free=3 inactive=0");
    atlas.removeTexture(sharp->getGlId(), false);
    EXPECT_FALSE(sharpRegion->ready);
    EXPECT_EQ(atlas.getStats(), "size=64x64 cached=1 | nearest:layers=1 textures=0 free=3 inactive=1"
                                " | linear:layers=1 textures=0 free=3 inactive=0");
}

TEST_F(TextureTest, DestroyedTextureLeavesTheAtlas)
{
    auto atlas = std::make_shared<TextureAtlas>(0, 256, false);
    Texture::setAtlasEvictor([atlas](uint32_t glId, bool smooth) { atlas->removeTexture(glId, smooth); });
    auto texture = makeGradient(16, 16, false);
    ASSERT_TRUE(atlas->addTexture(texture));
    const AtlasRegion* region = texture->getAtlasRegion(0);
    texture.reset();
    EXPECT_EQ(atlas->layout().cachedCount(), 0u);
    auto next = makeGradient(16, 16, false);
    ASSERT_TRUE(atlas->addTexture(next));
    EXPECT_EQ(next->getAtlasRegion(0), region);
    Texture::setAtlasEvictor({});
}
