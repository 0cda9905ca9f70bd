// Items drawn through Item::draw into a frame buffer and read back. Every sprite of the fixture
// is a green 16 x 16 square with a 4 x 4 hole, in the middle of a transparent 32 x 32 cell, so
// what is drawn around the square or in its hole (a glow's halo, a marked item's colour) shows.
#include <functional>
#include <vector>

#include "game/item.h"
#include "glsupport/pooltarget.h"
#include "graphics/painter.h"
#include "thingfixture.h"

namespace {

constexpr int WIDTH = 96;
constexpr int HEIGHT = 48;

constexpr uint8_t GREEN = 200;

std::vector<uint8_t> squareWithHole()
{
    std::vector<uint8_t> pixels(32 * 32 * 4, 0);
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x) {
            if (x >= 14 && x < 18 && y >= 14 && y < 18)
                continue;
            uint8_t* p = &pixels[static_cast<size_t>((y * 32 + x) * 4)];
            p[1] = GREEN;
            p[3] = 255;
        }
    return pixels;
}

class ItemDrawGlTest : public ThingTest
{
protected:
    void SetUp() override
    {
        ThingTest::SetUp();
        std::string reason;
        if (!target.open(Size(WIDTH, HEIGHT), &reason))
            GTEST_SKIP() << reason;
        writeFile("things.spr", fixtures::sprOfImages(std::vector<std::vector<uint8_t>>(32, squareWithHole()), 32));
        ASSERT_TRUE(g_sprites.loadSpr("/things"));
    }
    void TearDown() override
    {
        target.close();
        ThingTest::TearDown();
    }

    void drawFrame(const std::function<void()>& draw)
    {
        // Built here rather than on the loader thread that a first draw would start.
        ASSERT_TRUE(g_things.getThingType(PLAIN, ThingCategoryItem)->getTexture(0));
        target.draw(draw);
    }

    // Colour channels only: a direct draw into the pool's frame buffer leaves its alpha alone.
    Color at(int x, int y) const { return target.pixel(x, y); }
    static bool green(const Color& c) { return c.r() < 8 && c.g() >= GREEN - 6 && c.g() <= GREEN + 6 && c.b() < 8; }
    static bool dark(const Color& c) { return c.r() < 8 && c.g() < 8 && c.b() < 8; }

    PoolTarget target;
};

TEST_F(ItemDrawGlTest, GlowingItemShowsItsHaloAroundTheSprite)
{
    const ItemPtr glowing = Item::create(PLAIN);
    glowing->setDecoration(2); // glow quality 2: the blue program
    const ItemPtr suppressed = Item::create(PLAIN);
    suppressed->setDecoration(2);
    suppressed->setGlowSuppressed(true);
    // The squares cover 24..39 and 72..87 across, 8..23 down (items drawn at 16 and 64).
    drawFrame([&] {
        glowing->draw(Point(16, 0));
        suppressed->draw(Point(64, 0));
    });

    EXPECT_TRUE(green(at(26, 10))) << "the sprite itself is unchanged";
    Color halo(0, 0, 0, 0);
    for (const int x : {22, 23})
        if (at(x, 16).b() > halo.b())
            halo = at(x, 16);
    EXPECT_GE(halo.b(), 10) << "a blue halo just left of the square (it pulses between 0.1 and 1)";
    EXPECT_GT(halo.b(), 2 * halo.r());
    EXPECT_GT(halo.b(), halo.g());
    EXPECT_TRUE(dark(at(18, 16))) << "nothing far from the square";
    EXPECT_TRUE(dark(at(70, 16))) << "a suppressed glow draws no halo";
    EXPECT_TRUE(dark(at(71, 16)));
    EXPECT_TRUE(green(at(74, 10)));
}

TEST_F(ItemDrawGlTest, MarkedItemPaintsItsSilhouetteAndTheNextItemIsDrawnNormally)
{
    setMillis(1'000'250); // the marked colour's alpha is about 0.35 here
    const ItemPtr marked = Item::create(PLAIN);
    marked->setMarked("red");
    const ItemPtr plain = Item::create(PLAIN);
    drawFrame([&] {
        marked->draw(Point(16, 0));
        plain->draw(Point(64, 0));
    });

    // The squares cover 24..39 and 72..87 across, 8..23 down; the holes 30..33 and 14..17.
    const Color inside = at(26, 10);
    EXPECT_GT(inside.r(), 60) << "red laid over the green sprite";
    EXPECT_LT(inside.g(), GREEN - 40);
    EXPECT_GT(inside.g(), 60);
    EXPECT_TRUE(dark(at(31, 15))) << "only the sprite's visible texels take the colour";
    EXPECT_TRUE(dark(at(18, 16)));
    EXPECT_TRUE(green(at(74, 10))) << "the one-colour program ends with the marked item";
    EXPECT_TRUE(dark(at(79, 15)));
}

} // namespace
