// Creatures drawn through Creature::draw with a graphics context: the mount's program on the
// recorded lists (a program needs a context), and an outfit's colours read back from the frame
// buffer. The two-layer outfit's sprites are generated: every layer-0 cell (odd sprite ids) is
// white, every layer-1 cell (even ids) the fixture's mask, diagonal stripes of red, green, blue
// and yellow: pixel (x, y) is masked by the colour (x + y) mod 4.
#include <vector>

#include "creaturefixture.h"
#include "glsupport/gl_fixture.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/painter.h"
#include "graphics/shader/paintershaderprogram.h"
#include "graphics/shadermanager.h"

namespace {

constexpr int SIDE = 32;

class CreatureDrawGlTest : public CreatureTest
{
protected:
    void SetUp() override
    {
        CreatureTest::SetUp();
        if (IsSkipped())
            return;
        std::string reason;
        if (!ensureGraphics(&reason))
            GTEST_SKIP() << reason;
        resetGraphicsState();
        std::vector<std::vector<uint8_t>> sprites;
        for (int id = 1; id <= 32; ++id)
            sprites.push_back(id % 2 ? std::vector<uint8_t>(SIDE * SIDE * 4, 255) : fixtures::maskStripes(SIDE));
        writeFile("things.spr", fixtures::sprOfImages(sprites, SIDE));
        ASSERT_TRUE(g_sprites.loadSpr("/things"));
        // Again, now with a context and without an atlas, so that each draw is its own texture.
        g_drawPool.terminate();
        g_graphics.setViewportSize(Size(SIDE, SIDE));
        g_drawPool.setAtlasSizes(-1, -1);
        g_drawPool.init();
        target = std::make_shared<FrameBuffer>();
        target->resize(Size(SIDE, SIDE));
        target->bind();
        graphics = true;
    }
    void TearDown() override
    {
        if (graphics) {
            g_shaders.clear();
            g_drawPool.terminate();
            target.reset();
            checkGraphicsState();
        }
        CreatureTest::TearDown();
    }

    std::shared_ptr<FrameBuffer> target;
    bool graphics = false;
};

TEST_F(CreatureDrawGlTest, TheMountGoesThroughItsProgramAndTheRiderDoesNot)
{
    const auto program = std::make_shared<PainterShaderProgram>();
    g_shaders.registerShader("Mount Shine", program);
    const auto creature = make(RIDER);
    creature->setDrawOutfitColor(false);
    Outfit look = creature->getOutfit();
    look.mount = MOUNT;
    creature->setOutfit(look, false);
    creature->setMountShader("Mount Shine");
    ASSERT_EQ(creature->getMountShaderId(), program->getId());

    std::vector<Drawn> drawn = record([&] { creature->draw(Point(64, 64)); });
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].shader, program.get()) << "the mount";
    EXPECT_EQ(drawn[1].shader, nullptr) << "the rider";

    // The marked copy is a silhouette in the mark's colour: mount and rider through the
    // solid-colour program, the mount's own left out.
    creature->setMarked("#ff0000");
    drawn = record([&] { creature->draw(Point(64, 64)); });
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[0].shader, program.get());
    EXPECT_EQ(drawn[1].shader, nullptr);
    const PainterShaderProgram* solid = g_painter->getDrawSolidColorProgram().get();
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(drawn[2].shader, solid) << "the mount's copy";
    EXPECT_EQ(drawn[3].shader, solid) << "the rider's copy";

    creature->setMountShader("");
    drawn = record([&] { creature->draw(Point(64, 64)); });
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn[0].shader, nullptr) << "no program named";
}

TEST_F(CreatureDrawGlTest, EachOutfitColourShowsWhereItsMaskWas)
{
    const auto creature = make(OUTFIT);
    Outfit look = creature->getOutfit();
    look.setHead(79);
    look.setBody(94);
    look.setLegs(86);
    look.setFeet(114);
    creature->setOutfit(look, false);
    // Built here rather than on the loader thread that a first draw would start.
    ASSERT_TRUE(g_things.getThingType(OUTFIT, ThingCategoryCreature)->getTexture(0));

    g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, [&] { creature->draw(Point(0, 0)); });
    g_drawPool.draw();

    // Red masks the body, green the legs, blue the feet and yellow the head.
    const struct
    {
        int x, y;
        Color expected;
    } probes[] = {{4, 4, look.bodyColor}, {4, 5, look.legsColor},   {4, 6, look.feetColor},
                  {4, 7, look.headColor}, {20, 24, look.bodyColor}, {27, 28, look.headColor}};
    for (const auto& probe : probes) {
        const Color seen = readPixel(probe.x, probe.y, SIDE);
        EXPECT_NEAR(seen.r(), probe.expected.r(), 3) << probe.x << "," << probe.y;
        EXPECT_NEAR(seen.g(), probe.expected.g(), 3) << probe.x << "," << probe.y;
        EXPECT_NEAR(seen.b(), probe.expected.b(), 3) << probe.x << "," << probe.y;
    }
}

} // namespace
