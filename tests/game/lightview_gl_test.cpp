// The light view's main-thread side, read back from a frame buffer: the uploaded light map
// multiplies what the map drew.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "game/gameconfig.h"
#include "game/lightview.h"
#include "glsupport/gl_fixture.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/gl/gl.h"
#include "graphics/painter.h"
#include "graphics/texture.h"

namespace {

constexpr int SIDE = 64;
constexpr int T = 32;

// Targets are drawn without alpha writes: only the colour counts.
::testing::AssertionResult rgbAt(int x, int y, const Color& expected)
{
    Color actual = readPixel(x, y, SIDE);
    actual.setAlpha(expected.a());
    return colorNear(actual, expected);
}

class LightViewDrawTest : public PoolDrawTest
{
protected:
    LightViewDrawTest() : PoolDrawTest(SIDE) { }

    void SetUp() override
    {
        PoolDrawTest::SetUp();
        if (IsSkipped())
            return;
        g_gameConfig.reset();
        pool = g_drawPool.get(DrawPoolType::LIGHT);
        view = LightView::create(Size(2, 2));
        view->resize(Size(2, 2), T);
    }
    void TearDown() override
    {
        view.reset();
        PoolDrawTest::TearDown();
    }

    // The map: one colour over the whole target.
    void drawMap(const Color& color)
    {
        g_painter->resetState();
        g_painter->setColor(color);
        CoordsBuffer quad;
        quad.addRect(Rect(0, 0, SIDE, SIDE));
        g_painter->drawCoords(quad);
    }

    void prepareLight(int intensity)
    {
        g_drawPool.preDraw(DrawPoolType::LIGHT, [&] {
            view->clearLights();
            view->setGlobalLight({128, 215});
            // A red light on the centre of tile (0, 0).
            view->addLightSource(T / 2, T / 2, {static_cast<uint8_t>(intensity), 180});
            view->draw(Rect(0, 0, SIDE, SIDE), Rect(0, 0, SIDE, SIDE));
        });
    }

    DrawPool* pool = nullptr;
    LightViewPtr view;
};

TEST_F(LightViewDrawTest, TheLightMapMultipliesTheMap)
{
    prepareLight(5);
    drawMap(Color(200, 100, 50));
    g_drawPool.drawPool(*pool);
    EXPECT_FALSE(view->isLightMapDirty());
    ASSERT_NE(view->getLightTexture()->getGlId(), 0u);
    EXPECT_EQ(view->getLightTexture()->getSize(), Size(2, 2));

    const uint8_t a = view->getAmbient().r();
    const auto times = [](int channel, int light) { return static_cast<uint8_t>(channel * light / 255); };
    // Texel centres: tile (0, 0) full red light, (1, 0) and (0, 1) red 0.8, (1, 1) ambient
    // against red (5 − √2) × 0.2.
    EXPECT_TRUE(rgbAt(T / 2, T / 2, Color(200, times(100, a), times(50, a))));
    EXPECT_TRUE(rgbAt(T + T / 2, T / 2, Color(times(200, 204), times(100, a), times(50, a))));
    EXPECT_TRUE(rgbAt(T / 2, T + T / 2, Color(times(200, 204), times(100, a), times(50, a))));

    // The same scene again uploads nothing; a new one does.
    prepareLight(5);
    EXPECT_FALSE(view->isLightMapDirty());
    prepareLight(1);
    EXPECT_TRUE(view->isLightMapDirty());
    drawMap(Color(200, 100, 50));
    g_drawPool.drawPool(*pool);
    EXPECT_FALSE(view->isLightMapDirty());
    EXPECT_TRUE(rgbAt(T + T / 2, T / 2, Color(times(200, a), times(100, a), times(50, a))));
}

// Fragments the light pool's draw produced: the whole light quad when it darkens, none when the
// map it would multiply by is white.
GLuint samplesDrawn(DrawPoolManager& manager, DrawPool& pool)
{
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_SAMPLES_PASSED, query);
    manager.drawPool(pool);
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
    glDeleteQueries(1, &query);
    return samples;
}

TEST_F(LightViewDrawTest, OnlyADarkMapIsDrawnOverTheMap)
{
    struct Case
    {
        const char* name;
        uint8_t ambient;
        bool intensityMap;
        bool drawn;
    };
    const Case cases[] = {
        {"dark, a faint light on tile (0, 0)", 128, false, true},
        // Daylight with the intensity map on (as fog asks): the light map is white.
        {"daylight, intensity map on", 255, true, false},
        {"just below daylight", 249, false, true},
        {"daylight again", 250, true, false},
    };
    const Color map(200, 100, 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_drawPool.preDraw(DrawPoolType::LIGHT, [&] {
            view->clearLights();
            view->setIntensityMapEnabled(c.intensityMap);
            view->setGlobalLight({c.ambient, 215});
            // Too faint to reach tile (1, 1).
            view->addLightSource(T / 2, T / 2, {1, 180});
            view->draw(Rect(0, 0, SIDE, SIDE), Rect(0, 0, SIDE, SIDE));
        });
        drawMap(map);
        EXPECT_EQ(samplesDrawn(g_drawPool, *pool), c.drawn ? static_cast<GLuint>(SIDE * SIDE) : 0u);
        EXPECT_EQ(view->isUploadedMapDark(), c.drawn);
        const uint8_t a = view->getAmbient().r();
        const auto times = [](int channel, int light) { return static_cast<uint8_t>(channel * light / 255); };
        // The far tile's centre: the ambient light, or the map untouched.
        const Color expected = c.drawn ? Color(times(200, a), times(100, a), times(50, a)) : map;
        EXPECT_TRUE(rgbAt(T + T / 2, T + T / 2, expected));
    }
}

// Between texel centres the light is interpolated: half-way between the lit tile (0, 0) and the
// tile beside it, the red is the mean of the two.
TEST_F(LightViewDrawTest, TheLightIsInterpolatedBetweenTileCentres)
{
    prepareLight(5);
    drawMap(Color(200, 200, 200));
    g_drawPool.drawPool(*pool);
    const uint8_t a = view->getAmbient().g();
    const auto times = [](int channel, int light) { return static_cast<uint8_t>(channel * light / 255); };
    // Pixel T - 1 and T straddle the border, each a quarter texel from the middle.
    const Color left = readPixel(T - 1, T / 2, SIDE);
    const Color right = readPixel(T, T / 2, SIDE);
    EXPECT_NEAR((left.r() + right.r()) / 2.0, times(200, (255 + 204) / 2), 2.0);
    EXPECT_GT(left.r(), right.r());
    EXPECT_TRUE(rgbAt(T / 2, T / 2, Color(200, times(200, a), times(200, a))));
}

// Where the map lies is part of the light's frame: the same lights over a map moved, grown, or
// showing a part of another size are drawn where the map now lies, as a frame drawn from
// scratch (after a repaint) draws them, not where the map lay before.
TEST_F(LightViewDrawTest, TheLightFollowsTheMapToItsNewPlace)
{
    const Rect before(0, 0, SIDE / 2, SIDE / 2);
    const Rect whole(0, 0, SIDE, SIDE);
    struct Case
    {
        const char* name;
        Rect dest;
        Rect src;
    };
    const Case cases[] = {
        {"moved", Rect(SIDE / 2, SIDE / 4, SIDE / 2, SIDE / 2), whole},
        {"grown", whole, whole},
        {"a part of another size shown", before, Rect(0, 0, SIDE / 2, SIDE)},
    };
    const auto picture = [&](const Rect& dest, const Rect& src) {
        g_drawPool.preDraw(DrawPoolType::LIGHT, [&] {
            view->clearLights();
            view->setGlobalLight({128, 215});
            view->addLightSource(T / 2, T / 2, {3, 180});
            view->draw(dest, src);
        });
        drawMap(Color(200, 200, 200));
        g_drawPool.drawPool(*pool);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < SIDE; ++y)
            for (int x = 0; x < SIDE; ++x) {
                Color colour = readPixel(x, y, SIDE);
                colour.setAlpha(uint8_t{255}); // drawn without alpha writes
                pixels.push_back(colour.rgba());
            }
        return pixels;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_drawPool.repaint(DrawPoolType::LIGHT);
        const std::vector<uint32_t> first = picture(before, whole);
        const std::vector<uint32_t> moved = picture(c.dest, c.src);
        g_drawPool.repaint(DrawPoolType::LIGHT);
        const std::vector<uint32_t> scratch = picture(c.dest, c.src);
        ASSERT_TRUE(scratch != first) << "the case shows nothing new";
        const auto wrong = std::mismatch(moved.begin(), moved.end(), scratch.begin()).first - moved.begin();
        EXPECT_TRUE(moved == scratch) << "first wrong pixel at (" << wrong % SIDE << ", " << wrong / SIDE << ")";
    }
}

// A builder thread prepares light frames (sizes, lights, ambient changing) while the main
// thread draws the pool and reads the map: they meet only under the pool's locks.
TEST_F(LightViewDrawTest, ThreadedBuilderAndMainThreadHandOverTheMap)
{
    std::atomic<bool> done{false};
    std::thread builder([&] {
        for (int i = 0; i < 200; ++i) {
            while (pool->hasFrameToDraw())
                std::this_thread::yield();
            g_drawPool.preDraw(DrawPoolType::LIGHT, [&] {
                view->resize(i % 50 < 25 ? Size(2, 2) : Size(3, 2), i % 50 < 25 ? T : T / 2);
                view->clearLights();
                view->setGlobalLight({static_cast<uint8_t>(i % 7 * 20), 215});
                view->setIntensityMapEnabled(i % 3 == 0);
                view->addLightSource(i % 64, T / 2, {static_cast<uint8_t>(1 + i % 4), 180});
                view->draw(Rect(0, 0, SIDE, SIDE), Rect(0, 0, SIDE, SIDE));
            });
        }
        done = true;
    });
    size_t reads = 0;
    while (!done) {
        g_drawPool.drawPool(*pool);
        reads += view->copyLightMap().size() > 0 ? 1 : 0;
    }
    builder.join();
    g_drawPool.drawPool(*pool);
    EXPECT_FALSE(view->isLightMapDirty());
    EXPECT_GT(view->getComputeCount(), 1u);
    EXPECT_GT(reads, 0u);
}

} // namespace
