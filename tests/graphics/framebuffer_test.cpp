/*
 * Drives FrameBuffer under a live GL context: resizing, nested binds that must restore the
 * painter's resolution, projection and bound framebuffer, how prepare fills in invalid rectangles,
 * clearing on bind, including buffers whose alpha is masked, failure of buffers too large to
 * create, pixel capture with cut offsets, and screenshots saved by the worker pool. fillRect draws
 * through the global painter, so it lands in whichever buffer is bound at the time. readPixel is
 * passed the bound target's height as its third argument.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/logger.h"
#include "core/workerpool.h"
#include "glsupport/gl_fixture.h"
#include "graphics/coordsbuffer.h"
#include "graphics/framebuffer.h"
#include "graphics/gl/gl.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/painter.h"
#include "support/datadir.h"
#include "support/logcheck.h"

namespace {

// Sets the painter colour as a side effect, so code that later draws a texture resets it to white
// first.
void fillRect(const Rect& rect, const Color& color)
{
    CoordsBuffer coords;
    coords.addRect(rect);
    g_painter->setColor(color);
    g_painter->drawCoords(coords);
}

// kNone serves both as a transparent clear colour and as the expected value outside anything
// drawn.
const Color kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kNone(0, 0, 0, 0);

} // namespace

class FrameBufferTest : public GLTest
{ };

TEST_F(FrameBufferTest, ResizeToTheSameSizeKeepsTheTexture)
{
    // resize returns true only when the size changes; the same size keeps the texture and a new
    // size replaces it.
    FrameBuffer frameBuffer;
    EXPECT_TRUE(frameBuffer.resize({16, 8}));
    const TexturePtr texture = frameBuffer.getTexture();
    EXPECT_FALSE(frameBuffer.resize({16, 8}));
    EXPECT_EQ(frameBuffer.getTexture(), texture);
    EXPECT_TRUE(texture->isUpsideDown());
    EXPECT_EQ(frameBuffer.getProjectionMatrix().hash, Matrix3::orthographic(16, 8).hash);
    EXPECT_TRUE(frameBuffer.resize({8, 8}));
    EXPECT_NE(frameBuffer.getTexture(), texture);
}

TEST_F(FrameBufferTest, NestedBindsUnwindResolutionAndProjectionExactly)
{
    // The window's state is recorded so the checks after both releases can show the nesting
    // unwound all the way.
    const Size windowResolution = g_painter->getResolution();
    const uint64_t windowProjection = g_painter->getProjectionMatrix().hash;

    FrameBuffer outer, inner;
    outer.resize({32, 24});
    inner.resize({8, 8});
    ASSERT_TRUE(outer.bind());
    EXPECT_EQ(g_painter->getResolution(), Size(32, 24));
    fillRect(Rect(0, 0, 32, 24), kBlue);

    ASSERT_TRUE(inner.bind());
    EXPECT_EQ(g_painter->getResolution(), Size(8, 8));
    EXPECT_EQ(gl::boundFramebuffer(), inner.getFboId());
    fillRect(Rect(0, 0, 4, 8), kRed);
    fillRect(Rect(4, 0, 4, 8), kGreen);
    // Releasing the inner buffer must return to the outer buffer, not to the window.
    inner.release();

    EXPECT_EQ(g_painter->getResolution(), Size(32, 24));
    EXPECT_EQ(g_painter->getProjectionMatrix().hash, outer.getProjectionMatrix().hash);
    EXPECT_EQ(gl::boundFramebuffer(), outer.getFboId());
    // Drawing after the inner release lands where the outer projection puts it.
    fillRect(Rect(30, 20, 2, 4), kRed);
    EXPECT_TRUE(colorNear(readPixel(31, 23, 24), kRed));
    EXPECT_TRUE(colorNear(readPixel(29, 23, 24), kBlue));

    // The inner picture drawn into the outer one keeps its left and right halves.
    inner.prepare(Rect(10, 4, 8, 8), Rect(), kNone);
    // Resets the colour that fillRect left red; the checks below expect the texture's own colours.
    g_painter->setColor(Color(255, 255, 255));
    inner.draw();
    EXPECT_TRUE(colorNear(readPixel(10, 4, 24), kRed));
    EXPECT_TRUE(colorNear(readPixel(17, 11, 24), kGreen));
    EXPECT_TRUE(colorNear(readPixel(18, 11, 24), kBlue));
    outer.release();

    EXPECT_EQ(g_painter->getResolution(), windowResolution);
    EXPECT_EQ(g_painter->getProjectionMatrix().hash, windowProjection);
    EXPECT_EQ(gl::boundFramebuffer(), 0u);
}

TEST_F(FrameBufferTest, PrepareReplacesInvalidRectsWithTheWholeTexture)
{
    FrameBuffer picture;
    picture.resize({6, 4});
    picture.prepare(Rect(), Rect(), Color(0, 0, 255));
    EXPECT_EQ(picture.getDest(), Rect(0, 0, 6, 4));
    EXPECT_EQ(picture.getSrc(), Rect(0, 0, 6, 4));
    // fromEdges(3, 3, 1, 1) gives a rectangle whose right edge lies left of its left edge, so the
    // destination again becomes the whole 6 x 4, while the valid source is kept.
    picture.prepare(Rect::fromEdges(3, 3, 1, 1), Rect(1, 1, 2, 2), Color(0, 0, 255));
    EXPECT_EQ(picture.getDest(), Rect(0, 0, 6, 4));
    EXPECT_EQ(picture.getSrc(), Rect(1, 1, 2, 2));

    picture.prepare(Rect(), Rect(), Color(0, 0, 255));
    ASSERT_TRUE(picture.bind()); // cleared to opaque blue
    fillRect(Rect(0, 0, 1, 1), kRed);
    picture.release();

    // The destination is the whole 6 x 4, so (5, 3) is the last pixel inside it, (6, 3) and (5, 4)
    // stay transparent, and the red at (0, 0) shows the picture lands the right way up.
    auto target = makeTarget({10, 10});
    g_painter->setColor(Color(255, 255, 255));
    picture.draw();
    EXPECT_TRUE(colorNear(readPixel(0, 0, 10), kRed));
    EXPECT_TRUE(colorNear(readPixel(5, 3, 10), kBlue));
    EXPECT_TRUE(colorNear(readPixel(6, 3, 10), kNone));
    EXPECT_TRUE(colorNear(readPixel(5, 4, 10), kNone));
    target->release();
}

TEST_F(FrameBufferTest, BindClearsToTheClearColor)
{
    struct Case
    {
        Color clear;
        Color expected;
    };
    const Case cases[] = {{Color(0, 0, 0, 255), Color(0, 0, 0, 255)}, {kNone, kNone}, {kGreen, kGreen}};
    FrameBuffer frameBuffer;
    frameBuffer.resize({4, 4});
    // Each case paints red and then rebinds with the new clear colour, so the expected colour can
    // only come from the clear.
    for (const Case& c : cases) {
        ASSERT_TRUE(frameBuffer.bind());
        fillRect(Rect(0, 0, 4, 4), kRed); // what the next bind must clear away
        frameBuffer.release();
        frameBuffer.prepare(Rect(), Rect(), c.clear);
        ASSERT_TRUE(frameBuffer.bind());
        EXPECT_TRUE(colorNear(readPixel(2, 2, 4), c.expected));
        frameBuffer.release();
    }

    // Without clear-on-bind, the green from the last case stays.
    frameBuffer.setClearOnBind(false);
    ASSERT_TRUE(frameBuffer.bind());
    EXPECT_TRUE(colorNear(readPixel(2, 2, 4), kGreen));
    frameBuffer.release();
}

// A pool's frame buffer (the painter reset on bind, alpha not written, as the map's): an opaque
// clear colour replaces the colour and keeps the alpha there; a translucent one blends over
// what the frame buffer held.
TEST_F(FrameBufferTest, ClearOfAFrameBufferWithoutAlphaWritesKeepsItsAlpha)
{
    struct Case
    {
        const char* what;
        Color clear;
        Color expected;
    };
    // An opaque clear replaces the colour and keeps the alpha of 100; at 128 over red it blends to
    // about 127 red and 128 blue, with the alpha still 100.
    const Case cases[] = {
        {"opaque", Color(0, 0, 255), Color(0, 0, 255, 100)},
        {"opaque black", Color(0, 0, 0), Color(0, 0, 0, 100)},
        {"translucent", Color(0, 0, 255, 128), Color(127, 0, 128, 100)},
    };
    FrameBuffer frameBuffer;
    frameBuffer.resize({4, 4});
    frameBuffer.setResetPainterOnBind(true);
    frameBuffer.setAlphaWriting(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lays down a known red at alpha 100 with a raw GL clear, which needs all four channels
        // unmasked because the buffer does not write alpha.
        frameBuffer.setClearOnBind(false);
        ASSERT_TRUE(frameBuffer.bind());
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(1.f, 0.f, 0.f, 100.f / 255.f);
        glClear(GL_COLOR_BUFFER_BIT);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE); // the painter's mask again
        frameBuffer.release();
        frameBuffer.setClearOnBind(true);
        frameBuffer.prepare(Rect(), Rect(), c.clear);
        // A transform left over must not move what the clear covers.
        g_painter->setTransformMatrix(Matrix3(1, 0, 0, 0, 1, 0, 2, 2, 1));
        ASSERT_TRUE(frameBuffer.bind());
        EXPECT_TRUE(colorNear(readPixel(0, 0, 4), c.expected));
        EXPECT_TRUE(colorNear(readPixel(3, 3, 4), c.expected));
        frameBuffer.release();
    }
}

TEST_F(FrameBufferTest, UnusableFrameBufferReportsFailureAndIsNeverBound)
{
    auto outer = makeTarget({8, 8});
    const uint32_t outerFbo = gl::boundFramebuffer();
    // One pixel above the maximum texture size makes texture creation fail inside resize.
    const int tooBig = g_graphics.getMaxTextureSize() + 1;
    g_logger.clearHistory();

    FrameBuffer broken;
    expectLog(Fw::LogError, "loading texture with size " + std::to_string(tooBig) + "x4 failed");
    EXPECT_FALSE(broken.resize({tooBig, 4}));
    EXPECT_TRUE(logged("WARNING: Unable to setup framebuffer object"));
    EXPECT_FALSE(broken.isValid());

    // A failed bind leaves the outer target bound and the painter at its 8 x 8 resolution, so
    // later drawing still reaches it.
    EXPECT_FALSE(broken.bind());
    EXPECT_EQ(gl::boundFramebuffer(), outerFbo);
    EXPECT_EQ(g_painter->getResolution(), Size(8, 8));
    broken.release(); // a release without a bind changes nothing
    EXPECT_EQ(gl::boundFramebuffer(), outerFbo);
    fillRect(Rect(0, 0, 8, 8), kRed);
    EXPECT_TRUE(colorNear(readPixel(0, 0, 8), kRed));
    outer->release();
    EXPECT_EQ(gl::boundFramebuffer(), 0u);
}

TEST_F(FrameBufferTest, CaptureCutsTheOffsetsAndReturnsTopRowFirstOpaque)
{
    // 30 x 24 with x = y = 6: 24 x 18 pixels from left 2 and bottom 4.
    FrameBuffer frameBuffer;
    frameBuffer.resize({30, 24});
    ASSERT_TRUE(frameBuffer.bind());
    // Copy mode writes the alpha of 128 as it is instead of blending it, while the capture is
    // expected to come back fully opaque.
    g_painter->setCompositionMode(CompositionMode::Copy);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 30; ++x)
            fillRect(Rect(x, y, 1, 1), Color(uint8_t(x * 8), uint8_t(y * 10), 77, 128));
    g_painter->setCompositionMode(CompositionMode::Normal);
    frameBuffer.release();

    Size size;
    // The cut gives 30 - 6 by 24 - 6, that is 24 x 18 pixels.
    const std::vector<uint8_t> pixels = frameBuffer.capturePixels(6, 6, size);
    ASSERT_EQ(size, Size(24, 18));
    ASSERT_EQ(pixels.size(), 24u * 18u * 4u);
    for (int row = 0; row < 18; ++row)
        for (int col = 0; col < 24; ++col) {
            const uint8_t* p = &pixels[(row * 24 + col) * 4];
            // GL row from the bottom is 4 + (17 - row), i.e. row + 2 from the top.
            ASSERT_TRUE(colorNear(Color(p[0], p[1], p[2], p[3]),
                                  Color(uint8_t((col + 2) * 8), uint8_t((row + 2) * 10), 77, 255), 1))
                << col << "," << row;
        }
    // Capturing leaves no framebuffer bound.
    EXPECT_EQ(gl::boundFramebuffer(), 0u);

    FrameBuffer map;
    map.resize({1000, 800});
    // Only the size is checked here: 1000 - 96 by 800 - 96 gives 904 x 704.
    map.capturePixels(96, 96, size);
    EXPECT_EQ(size, Size(904, 704));
}

TEST_F(FrameBufferTest, ScreenshotIsSavedAsPngTopRowFirst)
{
    auto frameBuffer = std::make_shared<FrameBuffer>();
    frameBuffer->resize({12, 9});
    ASSERT_TRUE(frameBuffer->bind());
    fillRect(Rect(0, 0, 12, 9), Color(0, 0, 255, 100));
    fillRect(Rect(1, 1, 1, 1), kRed); // the captured picture's top-left with x = y = 3
    frameBuffer->release();

    TempDataDir dir;
    const std::string file = "/shot.png";
    // The picture is saved on the worker pool, so the test waits for it before loading the file;
    // with offsets 3, 3 the image is 9 x 6.
    frameBuffer->doScreenshot(file, 3, 3);
    frameBuffer->doScreenshot("", 3, 3); // no name: nothing happens
    g_workerPool.wait();
    ImagePtr image = Image::load(file);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getSize(), Size(9, 6));
    const uint8_t* p = image->getPixelData();
    EXPECT_TRUE(colorNear(Color(p[0], p[1], p[2], p[3]), Color(255, 0, 0, 255)));
    // The translucent blue comes out in the file at full alpha.
    EXPECT_TRUE(colorNear(Color(p[4], p[5], p[6], p[7]), Color(0, 0, 100, 255)));

    g_logger.clearHistory();
    // A folder that does not exist makes the save fail, and the error is logged once the pool has
    // finished.
    frameBuffer->doScreenshot("/missing/shot.png", 3, 3);
    g_workerPool.wait();
    EXPECT_TRUE(logged(Fw::LogError, "Can't do map screenshot: "));
}
