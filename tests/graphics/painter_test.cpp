/*
 * Runs the painter against a real GL context from GLTest: most tests draw into a small render
 * target from makeTarget, read pixels back with readPixel and compare them with colorNear.
 * fillRect and drawTexture both build a CoordsBuffer and go through drawCoords. The first has only
 * vertex coordinates and the second adds texture coordinates, which is what selects the
 * solid-colour or the textured programs. g_painter is shared by all tests, so tests that change
 * composition mode, opacity, shader, transform or light layer set them back before they end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/eventdispatcher.h"
#include "glsupport/gl_fixture.h"
#include "graphics/coordsbuffer.h"
#include "graphics/gl/gl.h"
#include "graphics/image.h"
#include "graphics/painter.h"
#include "graphics/shader/paintershaderprogram.h"
#include "graphics/texture.h"

namespace {

// The colour stays set on the painter after the fill.
void fillRect(const Rect& rect, const Color& color)
{
    CoordsBuffer coords;
    coords.addRect(rect);
    g_painter->setColor(color);
    g_painter->drawCoords(coords);
}

// Maps the src rect, in texels, onto dest; the painter's current colour multiplies the texels, so
// callers set it first.
void drawTexture(const Texture& texture, const Rect& dest, const Rect& src)
{
    CoordsBuffer coords;
    coords.addRect(dest, src);
    g_painter->setTexture(texture.getGlId(), texture.getMatrixIndex());
    g_painter->drawCoords(coords);
}

// Texels go in row order, top row first, four bytes each; create() makes the GL texture, so a
// current context is needed.
std::shared_ptr<Texture> makeTexture(const Size& size, const std::vector<Color>& texels)
{
    std::vector<uint8_t> bytes;
    for (const Color& c : texels)
        bytes.insert(bytes.end(), {c.r(), c.g(), c.b(), c.a()});
    auto texture = std::make_shared<Texture>(std::make_shared<Image>(size, 4, bytes.data()));
    texture->create();
    return texture;
}

// The tests expect untouched target pixels to read back as kNone, clear black.
const Color kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kWhite(255, 255, 255), kNone(0, 0, 0, 0);

// The window's alpha is not written.
Color withFullAlpha(const Color& c) { return Color(c.r(), c.g(), c.b()); }

} // namespace

class PainterTest : public GLTest
{ };

struct CompositionCase
{
    CompositionMode mode;
    Color expected;
};

// Lets gtest name a failing parameter by its mode number.
void PrintTo(const CompositionCase& c, std::ostream* os) { *os << "mode " << int(c.mode); }

class PainterCompositionTest : public GLTest, public testing::WithParamInterface<CompositionCase>
{ };

// Half-transparent red drawn over opaque blue, filled and from a texture.
TEST_P(PainterCompositionTest, BlendsSourceOverDestination)
{
    const Color source(255, 0, 0, 128);
    const Color destination(0, 0, 255, 255);
    auto texel = makeTexture({1, 1}, {source});
    for (bool textured : {false, true}) {
        SCOPED_TRACE(textured ? "textured" : "filled");
        auto target = makeTarget({8, 8});
        fillRect(Rect(0, 0, 8, 8), destination);
        g_painter->setCompositionMode(GetParam().mode);
        if (textured) {
            g_painter->setColor(kWhite);
            drawTexture(*texel, Rect(2, 2, 4, 4), Rect(0, 0, 1, 1));
        } else {
            fillRect(Rect(2, 2, 4, 4), source);
        }
        // (3,3) lies inside the 4x4 square at (2,2), while (1,1) lies outside it and must keep the
        // destination.
        EXPECT_TRUE(colorNear(readPixel(3, 3, 8), GetParam().expected));
        EXPECT_TRUE(colorNear(readPixel(1, 1, 8), destination));
        // Restores the shared painter's mode before the next round and the next test.
        g_painter->setCompositionMode(CompositionMode::Normal);
        target->release();
    }
}

// For Normal, source alpha 128 is about one half, so red is 255*128/255 = 128, blue keeps
// 255*127/255 = 127 and the opaque destination's alpha stays 255. Copy writes the source as it is,
// and Behind leaves the opaque destination unchanged.
INSTANTIATE_TEST_SUITE_P(Modes, PainterCompositionTest,
                         testing::Values(CompositionCase{CompositionMode::Normal, Color(128, 0, 127, 255)},
                                         CompositionCase{CompositionMode::Multiply, Color(0, 0, 127, 255)},
                                         CompositionCase{CompositionMode::Addition, Color(0, 0, 255, 191)},
                                         CompositionCase{CompositionMode::Copy, Color(255, 0, 0, 128)},
                                         CompositionCase{CompositionMode::Behind, Color(0, 0, 255, 255)},
                                         CompositionCase{CompositionMode::Modulate, Color(0, 0, 0, 128)}));

TEST_F(PainterTest, TexturedRectKeepsTexelOrientation)
{
    auto texture = makeTexture({2, 2}, {kRed, kGreen, kBlue, kWhite});
    auto target = makeTarget({4, 4});
    // Each texel covers a 2x2 block, and the texture's top-left texel must land at the target's
    // top-left pixel.
    drawTexture(*texture, Rect(0, 0, 4, 4), Rect(0, 0, 2, 2));
    EXPECT_TRUE(colorNear(readPixel(0, 0, 4), kRed));
    EXPECT_TRUE(colorNear(readPixel(3, 0, 4), kGreen));
    EXPECT_TRUE(colorNear(readPixel(0, 3, 4), kBlue));
    EXPECT_TRUE(colorNear(readPixel(3, 3, 4), kWhite));

    // The colour multiplies the texels; a source rect picks one texel.
    g_painter->setColor(Color(255, 0, 255));
    // Texel (1,1) is white, so the result is exactly the colour (255, 0, 255).
    drawTexture(*texture, Rect(0, 0, 1, 1), Rect(1, 1, 1, 1));
    EXPECT_TRUE(colorNear(readPixel(0, 0, 4), Color(255, 0, 255)));
    target->release();
}

// OpenGL may hand a deleted texture's name out again, and the painter binds only ids that differ
// from the last one: deleting the bound texture must make it forget that id.
TEST_F(PainterTest, DeletingTheBoundTextureForgetsItsName)
{
    auto target = makeTarget({4, 4});
    auto old = makeTexture({1, 1}, {kRed});
    drawTexture(*old, Rect(0, 0, 4, 4), Rect(0, 0, 1, 1));
    ASSERT_EQ(g_painter->getTexture(), old->getGlId());
    old.reset();
    g_windowDispatcher.poll(); // the deletion runs on the main thread
    // After the deletion the painter reports no bound texture, so a new texture given a reused
    // name is bound again rather than skipped.
    EXPECT_EQ(g_painter->getTexture(), 0u);

    auto fresh = makeTexture({1, 1}, {kGreen});
    // The fresh texture may reuse the old name; drawing it must sample green, not a stale binding.
    drawTexture(*fresh, Rect(0, 0, 4, 4), Rect(0, 0, 1, 1));
    EXPECT_TRUE(colorNear(readPixel(1, 1, 4), kGreen));
    target->release();
}

TEST_F(PainterTest, TexturedCoordsWithoutTextureDrawNothing)
{
    auto target = makeTarget({4, 4});
    CoordsBuffer coords;
    // Texture coordinates with texture id 0 must draw nothing, and an empty buffer must be
    // accepted as well.
    coords.addRect(Rect(0, 0, 4, 4), Rect(0, 0, 4, 4));
    g_painter->setTexture(0, 0);
    g_painter->drawCoords(coords);
    g_painter->drawCoords(CoordsBuffer());
    EXPECT_TRUE(colorNear(readPixel(1, 1, 4), kNone));
    target->release();
}

TEST_F(PainterTest, ClipRectIsCountedFromTheTop)
{
    auto target = makeTarget({16, 12});
    g_painter->setClipRect(Rect(2, 3, 4, 5)); // x 2..5, y 3..7
    fillRect(Rect(0, 0, 16, 12), kRed);
    struct Probe
    {
        int x, y;
        bool inside;
    };
    // Probes sit on each edge of the clip and one step past it; readPixel gets the target height
    // 12 so that y counts from the top, as the clip rect does.
    const Probe probes[] = {{2, 3, true},  {5, 7, true},  {1, 3, false},  {6, 3, false},
                            {2, 2, false}, {2, 8, false}, {3, 10, false}, {3, 1, false}};
    for (const Probe& p : probes)
        EXPECT_TRUE(colorNear(readPixel(p.x, p.y, 12), p.inside ? kRed : kNone)) << p.x << "," << p.y;

    g_painter->setClipRect(Rect::fromEdges(5, 5, 4, 9)); // invalid: no clipping
    fillRect(Rect(0, 0, 16, 12), kGreen);
    // Opposite corners show that the whole target was filled.
    EXPECT_TRUE(colorNear(readPixel(15, 11, 12), kGreen));
    EXPECT_TRUE(colorNear(readPixel(0, 0, 12), kGreen));
    target->release();
}

TEST_F(PainterTest, ClipRectFollowsAResolutionChange)
{
    // After makeTarget switches the resolution to 8x6, the clip must still cover pixels 1..2
    // counted from the top of the new target.
    g_painter->setClipRect(Rect(1, 1, 2, 2)); // set against the 64 x 64 window
    auto target = makeTarget({8, 6});
    fillRect(Rect(0, 0, 8, 6), kRed);
    EXPECT_TRUE(colorNear(readPixel(1, 1, 6), kRed));
    EXPECT_TRUE(colorNear(readPixel(2, 2, 6), kRed));
    EXPECT_TRUE(colorNear(readPixel(3, 3, 6), kNone));
    EXPECT_TRUE(colorNear(readPixel(1, 4, 6), kNone));
    target->release();
}

TEST_F(PainterTest, OpacityScalesAlpha)
{
    auto texture = makeTexture({1, 1}, {kGreen});
    auto target = makeTarget({8, 8});
    g_painter->setOpacity(0.5f);
    fillRect(Rect(0, 0, 4, 8), kGreen);
    g_painter->setColor(kWhite);
    drawTexture(*texture, Rect(4, 0, 4, 8), Rect(0, 0, 1, 1));
    // The fill and the texture both come out at about half green with half alpha.
    EXPECT_TRUE(colorNear(readPixel(1, 1, 8), Color(0, 128, 0, 128)));
    EXPECT_TRUE(colorNear(readPixel(6, 1, 8), Color(0, 128, 0, 128)));
    g_painter->resetState();
    // resetState puts the opacity back to 1.
    EXPECT_EQ(g_painter->getOpacity(), 1.f);
    target->release();
}

TEST_F(PainterTest, BuiltInProgramsDraw)
{
    // Texture-times-colour and solid colour are picked by the presence of texture coordinates;
    // opaque white at full opacity takes the texture as it is.
    auto mask = makeTexture({2, 1}, {Color(9, 9, 9, 0), Color(9, 9, 9, 255)});
    auto target = makeTarget({8, 8});
    fillRect(Rect(0, 0, 8, 8), kBlue);
    // A fill without texture coordinates uses the solid-colour program.
    EXPECT_EQ(g_painter->getCurrentProgram(), g_painter->getDrawSolidColorProgram().get());
    g_painter->setColor(Color(255, 255, 255));
    drawTexture(*mask, Rect(0, 0, 4, 2), Rect(0, 0, 2, 1));
    // Opaque white at full opacity picks the texture-copy program; the clear texel leaves the blue
    // under it.
    EXPECT_EQ(g_painter->getCurrentProgram(), g_painter->getDrawTextureCopyProgram().get());
    EXPECT_TRUE(colorNear(readPixel(0, 0, 8), kBlue));
    EXPECT_TRUE(colorNear(readPixel(3, 0, 8), Color(9, 9, 9)));
    g_painter->setColor(Color(255, 255, 255, 254));
    drawTexture(*mask, Rect(4, 0, 4, 2), Rect(0, 0, 2, 1));
    // Alpha 254 in the colour is enough to switch from the copy program to the textured one, and
    // opacity 0.5 does the same below.
    EXPECT_EQ(g_painter->getCurrentProgram(), g_painter->getDrawTexturedProgram().get());
    g_painter->setColor(kWhite);
    g_painter->setOpacity(0.5f);
    drawTexture(*mask, Rect(4, 2, 4, 2), Rect(0, 0, 2, 1));
    EXPECT_EQ(g_painter->getCurrentProgram(), g_painter->getDrawTexturedProgram().get());
    g_painter->setOpacity(1.f);

    // Replace colour paints the texture's visible shape in the painter's colour.
    g_painter->setShaderProgram(g_painter->getDrawReplaceColorProgram());
    g_painter->setColor(Color(255, 255, 0));
    drawTexture(*mask, Rect(0, 4, 4, 2), Rect(0, 0, 2, 1));
    g_painter->setShaderProgram(nullptr);
    EXPECT_TRUE(colorNear(readPixel(1, 4, 8), kBlue));
    // (1,4) maps to the clear texel and keeps blue; (2,5) maps to the opaque texel and takes the
    // painter's yellow.
    EXPECT_TRUE(colorNear(readPixel(2, 5, 8), Color(255, 255, 0)));

    // The line program draws a strip through pixel centres.
    g_painter->setColor(kRed);
    const float line[] = {0.f, 7.5f, 8.f, 7.5f};
    // The line runs along y = 7.5, the centre of row 7, so row 7 turns red and row 6 keeps blue.
    g_painter->drawLine(line, 2, 1);
    EXPECT_EQ(readPixel(4, 7, 8).r(), 255);
    EXPECT_TRUE(colorNear(readPixel(4, 6, 8), kBlue));
    target->release();
}

// The texture copy stands in for texture times opaque white: the same pixels, blended over a
// background, for every alpha from clear to opaque.
TEST_F(PainterTest, TextureCopyDrawsWhatTextureTimesWhiteDraws)
{
    std::vector<Color> texels;
    // The alphas cover clear, the smallest steps, both sides of 128 and opaque, so any rounding
    // difference between the two programs shows.
    for (const int alpha : {0, 1, 2, 63, 127, 128, 129, 200, 254, 255})
        texels.emplace_back(static_cast<uint8_t>(alpha * 7 % 256), static_cast<uint8_t>(255 - alpha), 91,
                            static_cast<uint8_t>(alpha));
    const int n = static_cast<int>(texels.size());
    auto texture = makeTexture({n, 1}, texels);
    auto target = makeTarget({n, 2});
    fillRect(Rect(0, 0, n, 2), Color(30, 60, 200));
    g_painter->setColor(kWhite);
    drawTexture(*texture, Rect(0, 0, n, 1), Rect(0, 0, n, 1));
    // Row 0 is drawn by the copy program and row 1 by the textured program, forced below; the rows
    // must match exactly, not just nearly.
    ASSERT_EQ(g_painter->getCurrentProgram(), g_painter->getDrawTextureCopyProgram().get());
    g_painter->setShaderProgram(g_painter->getDrawTexturedProgram());
    drawTexture(*texture, Rect(0, 1, n, 1), Rect(0, 0, n, 1));
    g_painter->setShaderProgram(nullptr);
    for (int x = 0; x < n; ++x)
        EXPECT_EQ(readPixel(x, 0, 2), readPixel(x, 1, 2)) << "texel " << x;
    target->release();
}

TEST_F(PainterTest, ResolutionSetsProjectionUnlessUnchanged)
{
    const Matrix3 before = g_painter->getProjectionMatrix();
    // The size equals the current 64x64 window, and the test expects the projection to stay as it
    // was, ignoring the matrix passed in.
    g_painter->setResolution(Size(64, 64), Matrix3(5, 0, 0, 0, 5, 0, 0, 0, 1));
    EXPECT_EQ(g_painter->getProjectionMatrix().hash, before.hash);

    // Without a matrix, the projection becomes the orthographic one for the new size.
    g_painter->setResolution(Size(100, 50));
    EXPECT_EQ(g_painter->getProjectionMatrix().hash, Matrix3::orthographic(100, 50).hash);
    const Matrix3 custom(1, 0, 0, 0, 1, 0, 0.5f, 0, 1);
    g_painter->setResolution(Size(10, 10), custom);
    EXPECT_EQ(g_painter->getProjectionMatrix().hash, custom.hash);
}

TEST_F(PainterTest, ResetStateRestoresDefaultsButKeepsTexture)
{
    auto texture = makeTexture({1, 1}, {kRed});
    g_painter->setTexture(texture->getGlId(), texture->getMatrixIndex());
    g_painter->setColor(kRed);
    g_painter->setOpacity(0.2f);
    g_painter->setCompositionMode(CompositionMode::Addition);
    g_painter->setClipRect(Rect(1, 1, 2, 2));
    g_painter->setAlphaWriting(true);
    g_painter->setShaderProgram(g_painter->getDrawLineProgram());
    g_painter->setTransformMatrix(Matrix3(1, 0, 0, 0, 1, 0, 3, 4, 1));
    g_painter->resetState();
    EXPECT_EQ(g_painter->getColor(), kWhite);
    EXPECT_EQ(g_painter->getOpacity(), 1.f);
    EXPECT_EQ(g_painter->getCompositionMode(), CompositionMode::Normal);
    EXPECT_FALSE(g_painter->getClipRect().isValid());
    EXPECT_FALSE(g_painter->getAlphaWriting());
    EXPECT_EQ(g_painter->getShaderProgram(), nullptr);
    EXPECT_EQ(g_painter->getTransformMatrix().hash, Matrix3::identity().hash);
    // resetState leaves the bound texture as it was.
    EXPECT_EQ(g_painter->getTexture(), texture->getGlId());
    GLint scissor = 1;
    glGetIntegerv(GL_SCISSOR_TEST, &scissor);
    // Clearing the clip rect also turns the GL scissor test off.
    EXPECT_EQ(scissor, GL_FALSE);
}

// A clear under a colour mask that leaves alpha is drawn by Mesa through shaders of its own,
// which it compiles first: the clear writes every channel, and drawing leaves alpha alone again.
TEST_F(PainterTest, ClearWritesAlphaAndDrawingThenLeavesItAlone)
{
    auto target = makeTarget({4, 4});
    g_painter->setAlphaWriting(false);
    // Alpha writing is off, yet the clear must write alpha 128 and must not leave alpha writing
    // switched on.
    g_painter->clear(Color(10, 20, 30, 128));
    EXPECT_TRUE(colorNear(readPixel(1, 1, 4), Color(10, 20, 30, 128)));
    EXPECT_FALSE(g_painter->getAlphaWriting());

    CoordsBuffer coords;
    coords.addRect(Rect(0, 0, 4, 4));
    g_painter->setColor(Color(200, 0, 0));
    g_painter->drawCoords(coords);
    // The opaque fill changes the colour but keeps the 128 alpha from the clear.
    EXPECT_TRUE(colorNear(readPixel(1, 1, 4), Color(200, 0, 0, 128)));
    target->release();
}

TEST_F(PainterTest, TransformMatrixMovesDraws)
{
    auto target = makeTarget({8, 8});
    g_painter->setTransformMatrix(Matrix3(1, 0, 0, 0, 1, 0, 4, 2, 1)); // translate by (4, 2)
    fillRect(Rect(0, 0, 2, 2), kRed);
    g_painter->setTransformMatrix(Matrix3::identity());
    // The 2x2 fill lands at (4,2), and the origin stays clear.
    EXPECT_TRUE(colorNear(readPixel(4, 2, 8), kRed));
    EXPECT_TRUE(colorNear(readPixel(0, 0, 8), kNone));
    target->release();
}

// With a light layer set, a draw is multiplied by the light exactly where it lies inside the
// layer's rectangle, wherever the transform puts it, and keeps its colour outside.
TEST_F(PainterTest, LitDrawsTakeTheLightOnlyInsideTheLightsRectangle)
{
    struct Case
    {
        const char* what;
        Rect rect;
        Point moved;
        bool textured;
    };
    const Case cases[] = {
        {"inside", Rect(5, 5, 4, 4), Point(), false},
        {"the rectangle itself, textured", Rect(4, 4, 8, 8), Point(), true},
        {"across two edges", Rect(8, 2, 8, 6), Point(), false},
        {"textured, across the left edge", Rect(1, 6, 6, 3), Point(), true},
        {"inside, moved across an edge", Rect(6, 6, 4, 4), Point(4, -4), false},
        {"outside, moved inside", Rect(0, 0, 3, 3), Point(6, 6), true},
    };
    const int side = 16;
    const Rect lightRect(4, 4, 8, 8);
    const Color colour(200, 100, 40);
    auto texel = makeTexture({1, 1}, {colour});
    // The light (128, 255, 64) scales the colour (200, 100, 40) to about (100, 100, 10):
    // 200*128/255 ≈ 100, 100*255/255 = 100 and 40*64/255 ≈ 10.
    auto lightMap = makeTexture({1, 1}, {Color(128, 255, 64)});
    LightLayer layer;
    layer.texture = lightMap->getGlId();
    layer.matrixIndex = lightMap->getMatrixIndex();
    layer.dest = RectF(4.f, 4.f, 8.f, 8.f);
    layer.src = RectF(0.f, 0.f, 1.f, 1.f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto target = makeTarget({side, side});
        fillRect(Rect(0, 0, side, side), Color(0, 0, 0));
        // The expectation uses the moved rect, so the light must be applied where the transform
        // puts the draw, in target space.
        g_painter->setLightLayer(&layer);
        g_painter->setTransformMatrix(
            Matrix3(1, 0, 0, 0, 1, 0, static_cast<float>(c.moved.x), static_cast<float>(c.moved.y), 1));
        if (c.textured) {
            g_painter->setColor(kWhite);
            drawTexture(*texel, c.rect, Rect(0, 0, 1, 1));
        } else {
            fillRect(c.rect, colour);
        }
        g_painter->setTransformMatrix(Matrix3::identity());
        g_painter->setLightLayer(nullptr);
        std::vector<uint8_t> pixels(side * side * 4);
        // The whole target is read before release, because release ends drawing into it.
        glReadPixels(0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        target->release();

        const Rect drawn = c.rect.translated(c.moved);
        int wrong = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const Point p(x, y);
                const Color expected = !drawn.contains(p)      ? Color(0, 0, 0)
                                       : lightRect.contains(p) ? Color(100, 100, 10)
                                                               : colour;
                // glReadPixels returns rows bottom-up, so top-down row y is row side - 1 - y in
                // the buffer.
                const uint8_t* rgba = &pixels[static_cast<size_t>((side - 1 - y) * side + x) * 4];
                const Color actual(rgba[0], rgba[1], rgba[2], rgba[3]);
                // Every wrong pixel is counted, but only the first is reported, which keeps the
                // failure output short.
                if (!colorNear(actual, expected) && wrong++ == 0)
                    ADD_FAILURE() << "first wrong pixel (" << x << ", " << y << ")";
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The test window, like the application's, has no depth buffer, and there llvmpipe draws simple
// programs on its linear path: a fill, blended or not, and a fill through the solid-colour program
// over a texture's coordinates must land in their colour, and a textured draw after them must
// still sample its own texture.
TEST_F(PainterTest, FillsOnTheWindowLandInTheirColour)
{
    // Texel 0 is red and texel 1 is clear.
    auto texture = makeTexture({2, 1}, {kRed, kNone});
    const Color colours[] = {Color(10, 50, 200), Color(0, 0, 0), Color(0, 200, 0), Color(250, 128, 3)};
    for (const bool blend : {true, false}) {
        g_painter->setBlend(blend);
        for (const Color& colour : colours) {
            SCOPED_TRACE(testing::Message() << (blend ? "blended " : "opaque ") << int(colour.r()) << ","
                                            << int(colour.g()) << "," << int(colour.b()));
            // These draws go straight to the 64x64 window with no render target.
            g_painter->clear(kWhite);
            fillRect(Rect(8, 8, 27, 4), colour);
            // The solid-colour program over texture coordinates must ignore the texture, so the
            // fill shows even where the texel is clear.
            g_painter->setShaderProgram(g_painter->getDrawSolidColorProgram());
            drawTexture(*texture, Rect(8, 20, 8, 4), Rect(0, 0, 2, 1));
            g_painter->setShaderProgram(nullptr);
            g_painter->setColor(kWhite);
            drawTexture(*texture, Rect(40, 8, 8, 4), Rect(0, 0, 2, 1));

            EXPECT_TRUE(colorNear(withFullAlpha(readPixel(20, 9, 64)), colour));
            EXPECT_TRUE(colorNear(withFullAlpha(readPixel(9, 21, 64)), colour));
            EXPECT_TRUE(colorNear(withFullAlpha(readPixel(14, 21, 64)), colour)) << "where the texel is clear";
            // A textured draw after the fills must still sample red from its own texel 0.
            EXPECT_TRUE(colorNear(withFullAlpha(readPixel(41, 9, 64)), kRed));
        }
    }
}
