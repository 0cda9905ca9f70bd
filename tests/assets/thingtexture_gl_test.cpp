// Thing-type drawing that needs the painter's programs, and the pixels of a built texture drawn
// under Xvfb.
#include <gtest/gtest.h>

#include "glsupport/gl_fixture.h"
#include "graphics/framebuffer.h"
#include "graphics/painter.h"
#include "graphics/shader/paintershaderprogram.h"
#include "thingtexturetest.h"

namespace {

// SIDE is the viewport size, the frame buffer's width and height, and the row stride passed to
// readPixel, so all three stay in step.
constexpr int SIDE = 64;

class ThingDrawGLTest : public ThingDrawRecordTest
{
protected:
    void SetUp() override
    {
        std::string reason;
        // Without a usable GL context the test is skipped rather than failed, and the base SetUp
        // never runs, so no draw pools or frozen clock exist.
        if (!ensureGraphics(&reason))
            GTEST_SKIP() << reason;
        resetGraphicsState();
        g_graphics.setViewportSize(Size(SIDE, SIDE));
        g_drawPool.setAtlasSizes(-1, -1);
        // The base SetUp runs last, so the draw pools are made only after the GL state is reset
        // and the viewport sized.
        ThingDrawRecordTest::SetUp();
    }
    void TearDown() override
    {
        // A skipped test made no pools, so neither the base TearDown nor the state check may run.
        if (IsSkipped())
            return;
        ThingDrawRecordTest::TearDown();
        checkGraphicsState();
    }
};

TEST_F(ThingDrawGLTest, TintPaintsTheVisibleTexelsAndTheProgramStays)
{
    ThingType& type = loadOne(ThingCategoryItem, group(1, 1, 1, 1), {sprite(edges(4, 4, 27, 27), colourOf(1))});
    type.osvTinta("#00ff00");
    // Kept as a raw pointer to compare with the program record() copies from each draw object's
    // state.
    const PainterShaderProgram* replace = g_painter->getDrawReplaceColorProgram().get();
    const auto drawn = record([&] {
        type.draw(Point(0, 0), 0, 0, 0, 0, 0, Color::white);
        // A non-white colour gets no tint and is drawn in its own colour, yet the replace program
        // set by the first draw is expected to remain.
        type.draw(Point(32, 0), 0, 0, 0, 0, 0, Color(255, 0, 0)); // not white: no tint, same program
    });
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].program, replace);
    EXPECT_EQ(drawn[0].color, Color(0, 255, 0));
    EXPECT_EQ(drawn[1].program, replace) << "the program stays set";
    EXPECT_EQ(drawn[1].color, Color(255, 0, 0));
}

TEST_F(ThingDrawGLTest, FrameBufferProgramsDrawThroughASquare)
{
    // Only recorded, never drawn: the program needs no code.
    const auto program = std::make_shared<PainterShaderProgram>(true);
    // A 2 x 1 item with a visible box of 40 x 20: the square's side is max(2, 2) x 32 = 64.
    ThingType& type = loadOne(ThingCategoryItem, group(2, 1, 1, 1),
                              {sprite(edges(0, 6, 19, 25), colourOf(1)), sprite(edges(12, 6, 31, 25), colourOf(2))});
    // Counts flushed objects that carry no coordinates, which record() treats as actions.
    size_t actions = 0;
    const PainterShaderProgram* after = nullptr;
    const auto drawn = record(
        [&] {
            // Set on the pool before the draw and read back after it, to show the draw resets it.
            g_drawPool.getCurrentPool()->setShaderProgram(program);
            type.draw(Point(100, 100), 0, 0, 0, 0, 0, Color::white);
            after = g_drawPool.getCurrentPool()->getShaderProgram().get();
        },
        1.f, &actions);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].dest, Rect(12, 22, 40, 20)) << "centred: (64 - 40) / 2, (64 - 20) / 2";
    // Tile w = 1 sits at the left (visible x 12..31) and tile w = 0 at the right (x 32..51), so
    // the box is 12..51 wide, 40, and rows 6..25 high, 20.
    EXPECT_EQ(drawn[0].src, Rect(12, 6, 40, 20));
    EXPECT_EQ(actions, 2u) << "a bind and a release";
    EXPECT_EQ(after, nullptr) << "the program is reset";
}

TEST_F(ThingDrawGLTest, FourTintsShowWhereTheirMasksWere)
{
    // Layer 0: grey; layer 1: the four mask colours in the quadrants. The slots are multiplied
    // over the grey base, as outfits are coloured.
    Pixels masks(32 * 32 * 4, 0);
    // Indexed by (y / 16) * 2 + x / 16: for example pixel (20, 5) gives 1, green, and pixel (5,
    // 20) gives 2, blue.
    const Rgba colours[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            std::memcpy(&masks[size_t(y * 32 + x) * 4], &colours[(y / 16) * 2 + x / 16], 4);
    ThingType& type = loadOne(ThingCategoryCreature, group(1, 1, 2, 1), {filledImage(32, {128, 128, 128, 255}), masks});
    ASSERT_TRUE(type.getTexture(0));

    const auto target = std::make_shared<FrameBuffer>();
    target->resize(Size(SIDE, SIDE));
    target->bind();
    const Color tints[4] = {Color(40, 200, 90), Color(220, 60, 10), Color(20, 40, 250), Color(250, 250, 250)};
    g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, [&] {
        type.draw(Point(16, 16), 0, 0, 0, 0, 0, Color::white);
        // Set after the base draw, so only the four slot draws multiply over the grey.
        g_drawPool.getCurrentPool()->setCompositionMode(CompositionMode::Multiply);
        for (int slot = 1; slot <= 4; ++slot)
            type.draw(Point(16, 16), slot, 0, 0, 0, 0, tints[slot - 1]);
    });
    g_drawPool.draw();
    // The tile covers 16..47, so (40, 20) is 24 right and 4 down, in the top-right (green)
    // quadrant, and slot 2 carries tints[1].
    const Point quadrants[4] = {{20, 20}, {40, 20}, {20, 40}, {40, 40}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i + 1);
        const Color& t = tints[i];
        // The multiplying blend keeps the colour channels only: alpha is not compared.
        const Color got = readPixel(quadrants[i].x, quadrants[i].y, SIDE);
        // For the first tint: 40 * 128 / 255 = 20, 200 * 128 / 255 = 100, 90 * 128 / 255 = 45; the
        // tolerance of 3 absorbs rounding in the blend.
        const Color expected(uint8_t(t.r() * 128 / 255), uint8_t(t.g() * 128 / 255), uint8_t(t.b() * 128 / 255),
                             got.a());
        EXPECT_TRUE(colorNear(got, expected, 3));
    }
    EXPECT_TRUE(colorNear(readPixel(8, 8, SIDE), Color(0, 0, 0, 0))) << "outside the tile";
}

} // namespace
