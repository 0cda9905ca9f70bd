// An outfit's colour passes, read back from a frame buffer: a generated two-layer outfit (a
// white body and a mask of four quadrants in yellow, red, green and blue) drawn as a creature
// draws it shows the head, body, legs and feet colours where their mask colours were.
#include <vector>

#include "core/clock.h"
#include "glsupport/gl_fixture.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/texture.h"

namespace {

constexpr int SIDE = 32;

class OutfitMaskTest : public PoolDrawTest
{
protected:
    OutfitMaskTest() : PoolDrawTest(SIDE) { }

    static TexturePtr imageOf(const std::vector<uint8_t>& rgba)
    {
        return std::make_shared<Texture>(std::make_shared<Image>(Size(SIDE, SIDE), 4, rgba.data()));
    }
};

TEST_F(OutfitMaskTest, EachColourWhereItsMaskWas)
{
    std::vector<uint8_t> body(SIDE * SIDE * 4, 255);
    // Quadrants: top-left yellow (head), top-right red (body), bottom-left green (legs),
    // bottom-right blue (feet).
    std::vector<uint8_t> mask(SIDE * SIDE * 4, 0);
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            const bool right = x >= SIDE / 2, bottom = y >= SIDE / 2;
            uint8_t* p = &mask[static_cast<size_t>((y * SIDE + x) * 4)];
            p[0] = (!bottom) ? 255 : 0;
            p[1] = (!right && !bottom) || (!right && bottom) ? 255 : 0;
            p[2] = right && bottom ? 255 : 0;
            p[3] = 255;
        }
    }
    const Color head(200, 40, 40), bodyColor(40, 200, 40), legs(40, 40, 200), feet(220, 220, 30);
    const auto bodyTexture = imageOf(body);
    const auto maskTexture = imageOf(mask);
    g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, [&] {
        DrawPool* pool = g_drawPool.getCurrentPool();
        const Rect all(0, 0, SIDE, SIDE);
        g_drawPool.addTexturedRect(all, bodyTexture, all);
        pool->setOutfitColorMode(true);
        const std::pair<uint8_t, Color> passes[] = {{4, head}, {1, bodyColor}, {2, legs}, {3, feet}};
        for (const auto& [channel, color] : passes) {
            pool->setOutfitChannel(channel);
            g_drawPool.addTexturedRect(all, maskTexture, all, color);
        }
        pool->setOutfitColorMode(false);
    });
    g_drawPool.draw();

    const struct
    {
        int x, y;
        Color expected;
    } probes[] = {{4, 4, head}, {28, 4, bodyColor}, {4, 28, legs}, {28, 28, feet}};
    for (const auto& probe : probes) {
        const Color seen = readPixel(probe.x, probe.y, SIDE);
        EXPECT_NEAR(seen.r(), probe.expected.r(), 3) << probe.x << "," << probe.y;
        EXPECT_NEAR(seen.g(), probe.expected.g(), 3) << probe.x << "," << probe.y;
        EXPECT_NEAR(seen.b(), probe.expected.b(), 3) << probe.x << "," << probe.y;
    }
}

} // namespace
