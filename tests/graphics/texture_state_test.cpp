/*
 * Checks how a Texture moves from decoded pixels to an OpenGL texture and how its flags reach
 * OpenGL. A texture built on another thread keeps its Image and gets no GL name until the first
 * create() on the GL thread. That create() uploads the pixels, frees the Image and changes the
 * hash. The smooth and repeat flags map onto filter and wrap parameters, including the mipmap
 * filters. When these setters run on another thread, the flag changes at once but the OpenGL calls
 * wait for g_windowDispatcher.poll(). Matrices in g_textureMatrices are shared by size and
 * orientation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/eventdispatcher.h"
#include "glsupport/gl_fixture.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "graphics/texturematrices.h"
#include "texture_helpers.h"

using namespace texture_test;

namespace {

// Four packed colours for a 2x2 texture, turned into RGBA bytes by rgba().
const std::vector<uint32_t> QUAD = {0xFF0000FF, 0x00FF00FF, 0x0000FF80, 0xFFFFFF00};

// Wraps the raw bytes in an Image of the given size and bytes per pixel.
ImagePtr image(const std::vector<uint8_t>& pixels, const Size& size, int bpp)
{
    return std::make_shared<Image>(size, bpp, pixels.data());
}

// The lambda captures by reference, and join() returns only after the texture is assigned. The
// texture is therefore built entirely off the main thread but is complete when returned.
TexturePtr makeOnWorker(const std::vector<uint8_t>& pixels, const Size& size, int bpp)
{
    TexturePtr texture;
    std::thread([&] { texture = std::make_shared<Texture>(image(pixels, size, bpp)); }).join();
    return texture;
}

} // namespace

class TextureStateTest : public GLTest
{ };

TEST_F(TextureStateTest, PixelsMadeOnAnotherThreadUploadAtTheFirstCreate)
{
    struct Case
    {
        int bpp;
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> expected;
    };
    // readBack always returns RGBA, so the 3-byte case expects each pixel followed by 255: bytes
    // 1,2,3 read back as 1,2,3,255.
    const Case cases[] = {
        {4, rgba(QUAD), rgba(QUAD)},
        // Rows of 3-byte pixels are 6 bytes long: not 4-byte aligned.
        {3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        const TexturePtr texture = makeOnWorker(c.pixels, Size(2, 2), c.bpp);
        // Built off the GL thread: no GL name yet, and the pixels are still held in the Image.
        EXPECT_EQ(texture->getGlId(), 0u);
        EXPECT_NE(texture->getImage(), nullptr);
        EXPECT_EQ(texture->getSize(), Size(2, 2));

        // Saved to show that giving the texture a GL name also gives it a new hash.
        const uint64_t hashBefore = texture->hash();
        texture->create();
        ASSERT_NE(texture->getGlId(), 0u);
        EXPECT_EQ(texture->getImage(), nullptr);
        EXPECT_NE(texture->hash(), hashBefore) << "a new OpenGL texture gets a new hash";
        EXPECT_EQ(readBack(texture->getGlId(), Size(2, 2)), c.expected);

        const uint32_t glId = texture->getGlId();
        // A second create() with nothing pending must keep the GL name from the first.
        texture->create();
        EXPECT_EQ(texture->getGlId(), glId) << "nothing waits any more";
    }
}

TEST_F(TextureStateTest, FiltersAndWrapFollowSmoothAndRepeat)
{
    const TexturePtr texture = std::make_shared<Texture>(image(rgba(QUAD), Size(2, 2), 4));
    texture->create();
    const uint32_t id = texture->getGlId();
    struct Case
    {
        bool smooth, repeat;
        GLint filter, wrap;
    };
    // The last case repeats the first after both flags were on, so turning them off is checked
    // too.
    const Case cases[] = {
        {false, false, GL_NEAREST, GL_CLAMP_TO_EDGE}, {true, false, GL_LINEAR, GL_CLAMP_TO_EDGE},
        {true, true, GL_LINEAR, GL_REPEAT},           {false, true, GL_NEAREST, GL_REPEAT},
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

TEST_F(TextureStateTest, ChangesFromOtherThreadsReachOpenGLThroughTheWindowDispatcher)
{
    const TexturePtr texture = std::make_shared<Texture>(image(rgba(QUAD), Size(2, 2), 4));
    texture->create();
    const uint32_t id = texture->getGlId();

    // The thread is joined before the checks, so all three calls have returned but their OpenGL
    // work is only queued.
    std::thread([&] {
        texture->setSmooth(true);
        texture->setRepeat(true);
        texture->buildHardwareMipmaps();
    }).join();
    EXPECT_TRUE(texture->isSmooth()) << "the flag counts at once";
    EXPECT_TRUE(texture->isRepeat());
    EXPECT_EQ(parameter(id, GL_TEXTURE_MAG_FILTER), GL_NEAREST) << "no OpenGL call off the main thread";
    EXPECT_EQ(parameter(id, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);

    // Runs the queued OpenGL work. The queued mipmap build sees smooth already on, which is why
    // the min filter is the linear mipmap one.
    g_windowDispatcher.poll();
    EXPECT_EQ(parameter(id, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(id, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_TRUE(texture->hasMipmaps());
    EXPECT_EQ(parameter(id, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
}

TEST_F(TextureStateTest, TexturesOfOneSizeAndOrientationShareAMatrix)
{
    // Textures built from a size alone, with no pixels, still get a matrix index.
    Texture a(Size(8, 4));
    Texture b(Size(8, 4));
    Texture flipped(Size(8, 4));
    flipped.setUpsideDown(true);
    Texture other(Size(4, 8));
    EXPECT_EQ(a.getMatrixIndex(), b.getMatrixIndex());
    EXPECT_NE(flipped.getMatrixIndex(), a.getMatrixIndex());
    EXPECT_NE(other.getMatrixIndex(), a.getMatrixIndex());
    // Looking up (8x4, upside down) directly gives the flipped texture's index, so the index
    // depends only on size and orientation.
    EXPECT_EQ(g_textureMatrices.getMatrixIndex(Size(8, 4), true), flipped.getMatrixIndex());

    // Pixel (x, y) maps to (x / w, y / h), or (x / w, 1 - y / h) upside down; stored column by column.
    const Matrix3* plain = g_textureMatrices.get(a.getMatrixIndex());
    const Matrix3* upside = g_textureMatrices.get(flipped.getMatrixIndex());
    ASSERT_TRUE(plain && upside);
    // For 8x4: 1/8 = 0.125 and 1/4 = 0.25. Upside down, the y scale is -0.25 and the third column
    // holds a y offset of 1. So y = 4 maps to 0 and y = 0 maps to 1.
    const std::array<float, 9> plainValues = {0.125f, 0, 0, 0, 0.25f, 0, 0, 0, 1};
    const std::array<float, 9> upsideValues = {0.125f, 0, 0, 0, -0.25f, 0, 0, 1, 1};
    EXPECT_EQ(plain->m, plainValues);
    EXPECT_EQ(upside->m, upsideValues);
    EXPECT_FALSE(*plain == *upside);
}
