// Image effects from an animated PNG: every clone of the template restarts the shared animated
// texture from its first frame and marks it as drawn on the map.
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/resourcemanager.h"
#include "game/attachedeffect.h"
#include "game/attachedeffectmanager.h"
#include "glsupport/gl_fixture.h"
#include "graphics/animatedtexture.h"
#include "graphics/pngbuilder.h"
#include "graphics/texturemanager.h"
#include "support/tempdir.h"

namespace {

// A 1 x 1 animation of three frames of 10 ms each, played forever.
std::string threeFrames()
{
    PngBuilder png;
    png.ihdr(1, 1, 8, 6).actl(3, 0);
    const uint32_t colours[] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF};
    for (int i = 0; i < 3; ++i) {
        png.fctl(1, 1, 0, 0, 10, 1000, 0, 0);
        const auto raw = PngBuilder::rawRgba(1, 1, {colours[i]});
        if (i == 0)
            png.idat(raw);
        else
            png.fdat(raw);
    }
    png.iend();
    return png.str();
}

class AttachedImageTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        g_clock.freeze(true);
        g_clock.setMicros(5'000'000'000);
        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.str()));
        m_dir.write("fx/spin.png", threeFrames());
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            g_attachedEffects.clear();
            g_textures.clearCache();
            g_resources.terminate();
        }
        g_clock.freeze(false);
        GLTest::TearDown();
    }

    TempDir m_dir;
};

TEST_F(AttachedImageTest, ClonesRestartTheAnimation)
{
    ASSERT_NE(g_attachedEffects.registerByImage(1, "spin", "/fx/spin", false), nullptr);
    const AttachedEffectPtr first = g_attachedEffects.getById(1);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->getTexture() && first->getTexture()->isAnimatedTexture());
    const auto animation = std::static_pointer_cast<AnimatedTexture>(first->getTexture());
    EXPECT_TRUE(animation->isOnMap());
    animation->create(); // frames advance once the texture is on the GPU

    for (int step = 0; step < 2; ++step) {
        g_clock.setMicros(g_clock.micros() + 10'000);
        g_textures.updateAnimatedTextures();
    }
    ASSERT_NE(animation->getCurrentFrame(), 0u);

    const AttachedEffectPtr second = g_attachedEffects.getById(1);
    EXPECT_EQ(second->getTexture(), animation) << "the cache's texture, shared";
    EXPECT_EQ(animation->getCurrentFrame(), 0u) << "restarted from the first frame";

    // The effect's own frame follows the frame delays.
    EXPECT_EQ(second->getCurrentAnimationPhase(), 0);
    g_clock.setMicros(g_clock.micros() + 10'000);
    EXPECT_EQ(second->getCurrentAnimationPhase(), 1);
    g_clock.setMicros(g_clock.micros() + 20'000);
    EXPECT_EQ(second->getCurrentAnimationPhase(), 2);
    g_clock.setMicros(g_clock.micros() + 10'000);
    EXPECT_EQ(second->getCurrentAnimationPhase(), 0) << "wraps to the first frame";
}

} // namespace
