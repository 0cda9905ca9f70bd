#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/eventdispatcher.h"
#include "gl_fixture.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "graphics/texturematrices.h"
#include "texture_helpers.h"

using namespace texture_test;

namespace {

const std::vector<uint32_t> QUAD = {0xFF0000FF, 0x00FF00FF, 0x0000FF80, 0xFFFFFF00};

TexturePtr makeOnWorker(std::vector<uint8_t> pixels, const Size& size, int bpp)
{
    TexturePtr texture;
    std::thread([&] { texture = std::make_shared<Texture>(std::move(pixels), size, bpp); }).join();
    return texture;
}

} // namespace

class TextureTest : public GLTest
{
};

TEST_F(TextureTest, PixelsMadeOnAnotherThreadUploadAtTheFirstCreate)
{
    struct Case
    {
        int bpp;
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {4, rgba(QUAD), rgba(QUAD)},
        // Rows of 3-byte pixels are 6 bytes long: not 4-byte aligned.
        {3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        const TexturePtr texture = makeOnWorker(c.pixels, Size(2, 2), c.bpp);
        EXPECT_EQ(texture->getGlId(), 0u);
        EXPECT_TRUE(texture->hasPendingPixels());
        EXPECT_EQ(texture->getSize(), Size(2, 2));

        const uint64_t hashBefore = texture->hash();
        texture->create();
        ASSERT_NE(texture->getGlId(), 0u);
        EXPECT_FALSE(texture->hasPendingPixels());
        EXPECT_NE(texture->hash(), hashBefore) << "a new OpenGL texture gets a new hash";
        EXPECT_EQ(readBack(texture->getGlId(), Size(2, 2)), c.expected);

        const uint32_t glId = texture->getGlId();
        texture->create();
        EXPECT_EQ(texture->getGlId(), glId) << "nothing waits any more";
    }
}

TEST_F(TextureTest, TooLargeTextureStaysBlankWithAMessage)
{
    const int max = g_graphics.getMaxTextureSize();
    ASSERT_GT(max, 0);
    g_logger.clearHistory();
    Texture texture(std::vector<uint8_t>(size_t(max + 1) * 2 * 4, 0xFF), Size(max + 1, 2), 4);
    EXPECT_TRUE(logged(fmt::format("loading texture with size {}x2 failed, the maximum size allowed by the graphics "
                                   "card is {}x{}, to prevent crashes the texture will be displayed as a blank texture",
                                   max + 1, max, max)));
    EXPECT_FALSE(texture.getSize().isValid());
    texture.create();
    EXPECT_EQ(texture.getGlId(), 0u);

    // The largest size allowed is still accepted.
    g_logger.clearHistory();
    Texture edge;
    EXPECT_TRUE(edge.setupSize(Size(max, 1)));
    EXPECT_TRUE(g_logger.history().empty());
}

TEST_F(TextureTest, FiltersAndWrapFollowSmoothAndRepeat)
{
    const TexturePtr texture = std::make_shared<Texture>(rgba(QUAD), Size(2, 2), 4);
    texture->create();
    const uint32_t id = texture->getGlId();
    struct Case
    {
        bool smooth, repeat;
        GLint filter, wrap;
    };
    const Case cases[] = {
        {false, false, GL_NEAREST, GL_CLAMP_TO_EDGE},
        {true, false, GL_LINEAR, GL_CLAMP_TO_EDGE},
        {true, true, GL_LINEAR, GL_REPEAT},
        {false, true, GL_NEAREST, GL_REPEAT},
        {false, false, GL_NEAREST, GL_CLAMP_TO_EDGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "smooth " << c.smooth << " repeat " << c.repeat);
        texture->setSmooth(c.smooth);
        texture->setRepeat(c.repeat);
        EXPECT_EQ(texture->isSmooth(), c.smooth);
        EXPECT_EQ(texture->isRepeat(), c.repeat);
        EXPECT_EQ(parameter(id, GL_TEXTURE_MIN_FILTER), c.filter);
        EXPECT_EQ(parameter(id, GL_TEXTURE_MAG_FILTER), c.filter);
        EXPECT_EQ(parameter(id, GL_TEXTURE_WRAP_S), c.wrap);
        EXPECT_EQ(parameter(id, GL_TEXTURE_WRAP_T), c.wrap);
    }

    // With mipmaps the minification filter picks between levels.
    texture->buildHardwareMipmaps();
    ASSERT_TRUE(texture->hasMipmaps());
    EXPECT_EQ(parameter(id, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);
    texture->setSmooth(true);
    EXPECT_EQ(parameter(id, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
}

TEST_F(TextureTest, ChangesFromOtherThreadsReachOpenGLThroughTheWindowDispatcher)
{
    const TexturePtr texture = std::make_shared<Texture>(rgba(QUAD), Size(2, 2), 4);
    texture->create();
    const uint32_t id = texture->getGlId();

    std::thread([&] {
        texture->setSmooth(true);
        texture->setRepeat(true);
        texture->buildHardwareMipmaps();
    }).join();
    EXPECT_TRUE(texture->isSmooth()) << "the flag counts at once";
    EXPECT_TRUE(texture->isRepeat());
    EXPECT_EQ(parameter(id, GL_TEXTURE_MAG_FILTER), GL_NEAREST) << "no OpenGL call off the main thread";
    EXPECT_EQ(parameter(id, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);

    g_windowDispatcher.poll();
    EXPECT_EQ(parameter(id, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(id, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_TRUE(texture->hasMipmaps());
    EXPECT_EQ(parameter(id, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
}

TEST_F(TextureTest, AtlasCachedTextureIsEvictedInsteadOfRefiltered)
{
    std::vector<std::pair<uint32_t, bool>> evicted;
    Texture::setAtlasEvictor([&](uint32_t glId, bool smooth) { evicted.emplace_back(glId, smooth); });
    const TexturePtr texture = std::make_shared<Texture>(rgba(QUAD), Size(2, 2), 4);
    texture->setSmooth(true);
    texture->create();
    texture->allowAtlasCache();
    const uint32_t id = texture->getGlId();
    EXPECT_TRUE(texture->isAtlasCacheAllowed());
    EXPECT_TRUE(texture->isSmooth());
    // Placed again under the new smoothing; the texture itself is only drawn through the atlas.
    EXPECT_EQ(evicted, (std::vector<std::pair<uint32_t, bool>>{{id, false}}));

    evicted.clear();
    texture->setSmooth(true);
    EXPECT_TRUE(evicted.empty()) << "unchanged smoothing does nothing";
    texture->setSmooth(false);
    EXPECT_EQ(evicted, (std::vector<std::pair<uint32_t, bool>>{{id, true}})) << "dropped under the old smoothing";
    texture->setSmooth(true);
    EXPECT_EQ(parameter(id, GL_TEXTURE_MAG_FILTER), GL_NEAREST) << "evicted, not refiltered";
    Texture::setAtlasEvictor(nullptr);
}

TEST_F(TextureTest, TexturesOfOneSizeAndOrientationShareAMatrix)
{
    Texture a(Size(8, 4));
    Texture b(Size(8, 4));
    Texture flipped(Size(8, 4));
    flipped.setUpsideDown(true);
    Texture other(Size(4, 8));
    EXPECT_EQ(a.getMatrixIndex(), b.getMatrixIndex());
    EXPECT_NE(flipped.getMatrixIndex(), a.getMatrixIndex());
    EXPECT_NE(other.getMatrixIndex(), a.getMatrixIndex());
    EXPECT_EQ(g_textureMatrices.getMatrixIndex(Size(8, 4), true), flipped.getMatrixIndex());

    // Pixel (x, y) maps to (x / w, y / h), or (x / w, 1 - y / h) upside down; stored column by column.
    const Matrix3* plain = g_textureMatrices.get(a.getMatrixIndex());
    const Matrix3* upside = g_textureMatrices.get(flipped.getMatrixIndex());
    ASSERT_TRUE(plain && upside);
    const std::array<float, 9> plainValues = {0.125f, 0, 0, 0, 0.25f, 0, 0, 0, 1};
    const std::array<float, 9> upsideValues = {0.125f, 0, 0, 0, -0.25f, 0, 0, 1, 1};
    EXPECT_EQ(plain->m, plainValues);
    EXPECT_EQ(upside->m, upsideValues);
    EXPECT_FALSE(*plain == *upside);
}

TEST_F(TextureTest, IdsComeFromOneCounter)
{
    std::vector<uint32_t> ids(64);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 16; ++i)
                ids[size_t(t * 16 + i)] = Texture().getId();
        });
    for (auto& thread : threads)
        thread.join();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "no id twice";
    EXPECT_GE(ids.front(), 65535u);
}
