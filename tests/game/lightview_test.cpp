// The light view's CPU side: which tiles the sources light, how much, when the map is computed
// again, and the frame hash it feeds into the light pool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "game/gameconfig.h"
#include "game/lightview.h"
#include "graphics/drawpoolmanager.h"
#include "support/printers.h"

namespace {

constexpr int T = 32;
// The palette index of white (5, 5, 5 in the 6×6×6 cube) and of pure red.
constexpr uint8_t WHITE = 215;
constexpr uint8_t RED = 180;

struct Rgb
{
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

void PrintTo(const Rgb& c, std::ostream* os) { *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")"; }

// The falloff of one light over a distance in pixels, as the light map stores it.
uint8_t falloff(int intensity, double distance)
{
    const double brightness = std::min((intensity - distance / T) * static_cast<double>(0.2f), 1.0);
    return brightness < 0.01 ? 0 : static_cast<uint8_t>(brightness * 255);
}

class LightViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_clock.freeze(true);
        g_clock.setMicros(1'000'000'000);
        g_gameConfig.reset();
        g_drawPool.setAtlasSizes(-1, -1); // no atlases: nothing here draws from one
        g_drawPool.init();
        pool = g_drawPool.get(DrawPoolType::LIGHT);
        // Made on the main thread, so its textures exist at once (without OpenGL storage).
        view = LightView::create(Size(-1, -1));
        view->resize(Size(5, 5), T);
    }
    void TearDown() override
    {
        view.reset();
        g_drawPool.terminate();
        g_clock.freeze(false);
    }

    // One prepared frame of the light pool: `lights` adds sources, then the view draws.
    void frame(const std::function<void()>& lights = {}, const Rect& src = Rect(0, 0, 5 * T, 5 * T))
    {
        g_drawPool.preDraw(DrawPoolType::LIGHT, [&] {
            view->clearLights();
            if (lights)
                lights();
            view->draw(Rect(0, 0, 5 * T, 5 * T), src);
        });
    }

    Rgb lightAt(int x, int y) const
    {
        const std::vector<uint8_t> map = view->copyLightMap();
        const size_t i = (static_cast<size_t>(y) * view->getMapSize().width() + x) * 4;
        return {map.at(i), map.at(i + 1), map.at(i + 2)};
    }
    Rgb ambient() const { return {view->getAmbient().r(), view->getAmbient().g(), view->getAmbient().b()}; }
    uint8_t intensityAt(int x, int y) const
    {
        return view->copyIntensityMap().at((static_cast<size_t>(y) * view->getMapSize().width() + x) * 4);
    }
    // The pixel at the centre of tile (x, y).
    static int centre(int tile) { return tile * T + T / 2; }

    DrawPool* pool = nullptr;
    LightViewPtr view;
};

TEST_F(LightViewTest, DarknessStartsBelowIntensity250)
{
    for (const uint8_t intensity : {250, 255, 249, 0}) {
        SCOPED_TRACE(int(intensity));
        view->setGlobalLight({intensity, WHITE});
        const bool dark = intensity < 250;
        EXPECT_EQ(view->isDark(), dark);
        frame([&] { view->addLightSource(centre(2), centre(2), {2, RED}); });
        // Not dark: every tile is white whatever the sources (which are not even kept).
        EXPECT_EQ(view->getSources().size(), dark ? 1u : 0u);
        const Rgb unlit = dark ? ambient() : Rgb{255, 255, 255};
        EXPECT_EQ(lightAt(0, 0), unlit);
        EXPECT_EQ(lightAt(2, 2), dark ? (Rgb{std::max(unlit.r, falloff(2, 0)), unlit.g, unlit.b}) : unlit);
    }
}

TEST_F(LightViewTest, ALightOfIntensityOneReachesOnlyTheTilesWithinOneTile)
{
    view->setGlobalLight({0, WHITE});
    // 10 pixels right of the centre of tile (2, 2).
    const int x = centre(2) + 10, y = centre(2);
    frame([&] { view->addLightSource(x, y, {1, WHITE}); });

    for (int ty = 0; ty < 5; ++ty)
        for (int tx = 0; tx < 5; ++tx) {
            SCOPED_TRACE(testing::Message() << "tile " << tx << ", " << ty);
            const int dx = centre(tx) - x, dy = centre(ty) - y;
            const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
            const uint8_t v = d > T ? 0 : falloff(1, d);
            EXPECT_EQ(lightAt(tx, ty), (Rgb{v, v, v}));
        }
    EXPECT_EQ(lightAt(2, 2).r, static_cast<uint8_t>((1 - 10.0 / T) * static_cast<double>(0.2f) * 255));
    EXPECT_EQ(lightAt(3, 2).r, static_cast<uint8_t>((1 - 22.0 / T) * static_cast<double>(0.2f) * 255));
    EXPECT_GT(lightAt(3, 2).r, 0);
    EXPECT_EQ(lightAt(1, 2).r, 0); // 42 pixels away
}

TEST_F(LightViewTest, ColouredLightsKeepTheBrightestChannelOverTheAmbient)
{
    view->setGlobalLight({100, WHITE});
    const uint8_t a = ambient().r;
    frame([&] {
        view->addLightSource(centre(1), centre(1), {5, RED});
        view->addLightSource(centre(3), centre(1), {2, 30}); // palette 30: (0, 255, 0)
    });
    EXPECT_EQ(lightAt(1, 1), (Rgb{255, a, a}));
    EXPECT_EQ(lightAt(3, 1), (Rgb{falloff(5, 2 * T), falloff(2, 0), a}));
    // Tile (2, 1) lies one tile from both: red 0.8, green 0.2 (51, below the ambient).
    EXPECT_EQ(lightAt(2, 1), (Rgb{falloff(5, T), a, a}));
    EXPECT_EQ(lightAt(4, 4), (Rgb{a, a, a}));
}

TEST_F(LightViewTest, SourcesAtOnePixelAndColourMergeIntoTheStrongest)
{
    view->setGlobalLight({0, WHITE});
    frame([&] {
        view->addLightSource(40, 40, {2, RED});
        view->addLightSource(40, 40, {5, RED});
        view->addLightSource(40, 40, {3, RED});
        view->addLightSource(40, 40, {4, WHITE}); // another colour: a source of its own
        view->addLightSource(41, 40, {4, WHITE}); // another pixel
    });
    ASSERT_EQ(view->getSources().size(), 3u);
    EXPECT_EQ(view->getSources()[0].intensity, 5);
    EXPECT_EQ(view->getSources()[0].color, RED);
    EXPECT_EQ(view->getSources()[1].color, WHITE);
    EXPECT_EQ(view->getSources()[2].x, 41);
}

TEST_F(LightViewTest, AnUnchangedSceneIsNotComputedAgain)
{
    view->setGlobalLight({0, WHITE});
    const auto lights = [&] { view->addLightSource(centre(2), centre(2), {3, RED}); };
    frame(lights);
    EXPECT_EQ(view->getComputeCount(), 1u);
    EXPECT_TRUE(view->isLightMapDirty());
    view->resize(Size(5, 5), T); // unchanged: nothing happens

    frame(lights);
    EXPECT_EQ(view->getComputeCount(), 1u);

    // Each of these is a new frame: other lights, another ambient, another source origin.
    frame([&] { view->addLightSource(centre(2), centre(2), {4, RED}); });
    EXPECT_EQ(view->getComputeCount(), 2u);
    frame(lights);
    EXPECT_EQ(view->getComputeCount(), 3u);
    view->setGlobalLight({10, WHITE});
    frame(lights);
    EXPECT_EQ(view->getComputeCount(), 4u);
    frame(lights, Rect(T, 0, 5 * T, 5 * T));
    EXPECT_EQ(view->getComputeCount(), 5u);
    frame(lights, Rect(T, 0, 5 * T, 5 * T));
    EXPECT_EQ(view->getComputeCount(), 5u);
}

TEST_F(LightViewTest, AStrongerMergedLightCountsAsAChange)
{
    view->setGlobalLight({0, WHITE});
    frame([&] {
        view->addLightSource(centre(2), centre(2), {2, WHITE});
        view->addLightSource(centre(2), centre(2), {5, WHITE});
    });
    EXPECT_EQ(lightAt(2, 2).r, 255);
    frame([&] { view->addLightSource(centre(2), centre(2), {2, WHITE}); });
    EXPECT_EQ(view->getComputeCount(), 2u);
    EXPECT_EQ(lightAt(2, 2).r, falloff(2, 0));
}

TEST_F(LightViewTest, ATileStartingAtTheSourceCountKeepsTheAmbient)
{
    view->setGlobalLight({40, WHITE});
    const uint8_t a = ambient().r;
    frame([&] {
        view->addLightSource(centre(2), centre(2), {3, WHITE});
        // Tiles marked now see only lights added later.
        view->setTileSourceStart(2 * 5 + 2);
        view->setTileSourceStart(2 * 5 + 3);
        view->setTileSourceStart(999); // outside the grid: ignored
        view->addLightSource(centre(4), centre(2), {1, WHITE});
    });
    EXPECT_EQ(view->getTileSourceStarts()[2 * 5 + 2], 1u);
    EXPECT_EQ(lightAt(2, 2), (Rgb{a, a, a}));
    EXPECT_EQ(lightAt(1, 2).r, falloff(3, T));
    // Tile (3, 2) sees only the second light, which fades out exactly one tile away.
    EXPECT_EQ(lightAt(3, 2).r, a);
    EXPECT_EQ(lightAt(4, 2).r, std::max({a, falloff(3, 2 * T), falloff(1, 0)}));
}

TEST_F(LightViewTest, TheIntensityMapHoldsTheStrongestLightPerTile)
{
    view->setGlobalLight({255, WHITE}); // not dark: the light map stays white
    view->setIntensityMapEnabled(true);
    frame([&] {
        view->addLightSource(centre(0), centre(0), {2, RED});
        view->addLightSource(centre(1), centre(0), {4, WHITE});
    });
    EXPECT_EQ(lightAt(0, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(intensityAt(1, 0), 204);           // 4 × 0.2
    EXPECT_EQ(intensityAt(0, 0), falloff(4, T)); // 0.6 beats the red light's 0.4
    EXPECT_EQ(intensityAt(4, 4), 0);
    EXPECT_EQ(view->copyIntensityMap()[3], 255);
}

TEST_F(LightViewTest, ResizeWaitsForTheTexturesAndRestartsTheFrame)
{
    // Made on another thread: the textures come with the main thread's next dispatcher poll.
    LightViewPtr later;
    std::thread([&] { later = LightView::create(Size(-1, -1)); }).join();
    later->resize(Size(4, 3), T);
    EXPECT_EQ(later->getMapSize(), Size(-1, -1));
    EXPECT_EQ(later->getLightTexture(), nullptr);
    g_windowDispatcher.poll();
    ASSERT_NE(later->getLightTexture(), nullptr);
    later->resize(Size(4, 3), T);
    EXPECT_EQ(later->getMapSize(), Size(4, 3));
    EXPECT_EQ(later->getTileSourceStarts().size(), 12u);
    later->resize(Size(4, 3), 0); // no tile size: ignored
    EXPECT_EQ(later->getTileSize(), T);

    // A new size computes the map even when the frame looks the same.
    view->setGlobalLight({0, WHITE});
    frame();
    EXPECT_EQ(view->getComputeCount(), 1u);
    view->resize(Size(6, 5), 64);
    EXPECT_FLOAT_EQ(pool->getLightScale(), 2.f);
    frame();
    EXPECT_EQ(view->getComputeCount(), 2u);
    EXPECT_EQ(view->copyLightMap().size(), 6u * 5 * 4);
}

TEST_F(LightViewTest, PostedTasksOutliveNoView)
{
    // The creation task finds the view gone and does nothing.
    std::weak_ptr<LightView> created;
    std::thread([&] { created = LightView::create(Size(2, 2)); }).join();
    EXPECT_TRUE(created.expired());
    g_windowDispatcher.poll();

    // The upload-and-draw step keeps the view until the pool's frame is replaced.
    view->setGlobalLight({0, WHITE});
    frame();
    ASSERT_EQ(pool->getPublishedList().size(), 1u);
    std::weak_ptr<LightView> drawn = view;
    view.reset();
    EXPECT_FALSE(drawn.expired());
    g_drawPool.preDraw(DrawPoolType::LIGHT, [] {});
    EXPECT_TRUE(drawn.expired());
}

// The frame hash, written out from its rules: FNV-1a over bytes, the combining step, the two
// point values, the packed ambient colour and the two rectangles.
uint64_t fnv(const void* data, size_t size)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    for (size_t i = 0; i < size; ++i) {
        h ^= static_cast<const uint8_t*>(data)[i];
        h *= 0x100000001b3ULL;
    }
    return h;
}
void combine(uint64_t& h, uint64_t v) { h ^= v + 0x9E3779B9ULL + (h << 6) + (h >> 2); }

TEST_F(LightViewTest, TheFrameHashFollowsItsFormula)
{
    struct Lit
    {
        int x, y;
        uint8_t intensity, color;
        float poolOpacity;
    };
    const std::vector<Lit> lights = {{40, 50, 3, RED, 1.f}, {-7, 90, 6, WHITE, 0.5f}, {100, -3, 1, 30, 1.f}};
    const Rect src(-13, 21, 5 * T, 5 * T);
    view->setGlobalLight({120, 86});

    uint64_t expected = 0;
    for (const Lit& l : lights) {
        uint64_t h = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>((l.x + 105) * 15 + l.y)));
        combine(h, fnv(&l.intensity, 1));
        combine(h, fnv(&l.color, 1));
        if (l.poolOpacity < 1.f)
            combine(h, fnv(&l.poolOpacity, 4));
        combine(expected, h);
    }
    const auto point = [](int x, int y) {
        const auto px = static_cast<int64_t>(static_cast<int32_t>(x * 76963));
        const auto py = static_cast<int64_t>(static_cast<int32_t>(y * 76963));
        return ((static_cast<uint64_t>(px) ^ 0x1E8537) * 54059) ^ static_cast<uint64_t>(py);
    };
    combine(expected, point(src.x(), src.y()));
    combine(expected, view->getAmbient().rgba());
    // Where the layer lies: the destination's place and size, then the source's.
    const Rect dest(0, 0, 5 * T, 5 * T);
    uint64_t placement = 0;
    for (const Rect& r : {dest, src}) {
        combine(placement, point(r.x(), r.y()));
        combine(placement, point(r.width(), r.height()));
    }
    combine(expected, placement);

    frame(
        [&] {
            for (const Lit& l : lights) {
                pool->setOpacity(l.poolOpacity);
                view->addLightSource(l.x, l.y, {l.intensity, l.color});
            }
            pool->resetOpacity();
        },
        src);
    EXPECT_EQ(pool->getHashController().currentFrameHash.load(), expected);
    EXPECT_FLOAT_EQ(view->getSources()[1].opacity, 0.5f);

    // The next frame keeps it as the previous frame's value.
    g_drawPool.preDraw(DrawPoolType::LIGHT, [] {});
    EXPECT_EQ(pool->getHashController().lastFrameHash, expected);
}

} // namespace
