// The glow programs of items, read back from a frame buffer: an item of glow quality 2 is drawn
// with "OsV - Brilho 2", which puts a blue halo around the sprite's visible texels.
#include <vector>

#include "core/clock.h"
#include "game/item.h"
#include "glsupport/gl_fixture.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/shadermanager.h"
#include "graphics/texture.h"

namespace {

constexpr int SIDE = 64;

class GlowDrawTest : public PoolDrawTest
{
protected:
    GlowDrawTest() : PoolDrawTest(SIDE) { }
};

TEST_F(GlowDrawTest, GlowingSpriteShowsItsHalo)
{
    // The programs are registered once, on the main thread (this one), at the first request.
    const uint8_t id = Item::glowShaderId(2);
    ASSERT_NE(id, 0) << "registered at once on the main thread";
    EXPECT_EQ(g_shaders.getShaderById(id), g_shaders.getShader("OsV - Brilho 2"));
    const size_t programs = g_shaders.size();
    EXPECT_EQ(Item::glowShaderId(3), g_shaders.getShader("OsV - Brilho 3")->getId());
    EXPECT_EQ(g_shaders.size(), programs) << "no second registration";

    // A 16 x 16 sprite with an opaque white 8 x 8 square in the middle, drawn four times larger.
    std::vector<uint8_t> pixels(16 * 16 * 4, 0);
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x)
            for (int c = 0; c < 4; ++c)
                pixels[static_cast<size_t>((y * 16 + x) * 4 + c)] = 255;
    const auto sprite = std::make_shared<Texture>(std::make_shared<Image>(Size(16, 16), 4, pixels.data()));
    g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, [&] {
        g_drawPool.getCurrentPool()->setShaderProgram(g_shaders.getShaderById(id));
        g_drawPool.addTexturedRect(Rect(0, 0, SIDE, SIDE), sprite, Rect(0, 0, 16, 16));
    });
    g_drawPool.draw();

    const Color inside = readPixel(32, 32, SIDE);
    EXPECT_GE(inside.r(), 250);
    EXPECT_GE(inside.b(), 250);
    const Color halo = readPixel(15, 32, SIDE);
    EXPECT_GT(halo.b(), 40) << "a blue halo just outside the square";
    EXPECT_GT(halo.b(), 2 * halo.r());
    const Color far = readPixel(4, 32, SIDE);
    EXPECT_LT(far.b(), 10) << "nothing far from the square";
}

} // namespace
