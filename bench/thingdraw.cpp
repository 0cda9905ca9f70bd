// Thing-type textures and the light view, each figure beside a reference from the same run:
// - the phase images of 1,000 generated thing types (no upload) beside memcpy of the same image
//   bytes; goal: at least 0.25x its speed;
// - ThingType::draw of 100,000 cells into a pool beside adding the same textured rectangles
//   directly; goal: at least 0.5x;
// - an unchanged light frame (30 x 22 tiles, 100 sources) beside a recompute of the same scene;
//   goal: at most 0.05x its time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "assets/spritemanager.h"
#include "assets/thingtypemanager.h"
#include "core/resourcemanager.h"
#include "fixtures/assets/datwriter.h"
#include "fixtures/assets/spritewriter.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/lightview.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "ratio.h"
#include "thingassets.h"

namespace {

constexpr int TYPES = 1000;
constexpr int SPRITES = 64;
constexpr int DRAWN_TYPES = 100;
constexpr int CELLS = 100000;
// Kept in an optional so that setUp makes the temporary asset folder and main removes it last,
// after the things and sprites loaded from it are released.
std::optional<BenchThingAssets> g_assets;
// The non-null item types followed by the non-null creature types. The draw benchmarks take the
// first DRAWN_TYPES of them.
std::vector<ThingTypePtr> g_types;

// Sprites with transparent borders and holes, as real ones have.
std::vector<std::vector<uint8_t>> makeSprites()
{
    // Each sprite is 32 x 32 RGBA, zero-filled, so every pixel left unwritten is fully
    // transparent.
    std::vector<std::vector<uint8_t>> sprites;
    for (int s = 0; s < SPRITES; ++s) {
        std::vector<uint8_t> pixels(32 * 32 * 4, 0);
        // The border width repeats every 8 sprites. For s = 6 the margin is 6, so rows 6..28 and
        // columns 3..25 are painted and the rest stays clear.
        const int margin = s % 8;
        for (int y = margin; y < 32 - margin / 2; ++y)
            for (int x = margin / 2; x < 32 - margin; ++x) {
                // Pixels where (x * y + s) is a multiple of 11 stay transparent and form the
                // holes.
                if ((x * y + s) % 11 == 0)
                    continue;
                uint8_t* p = &pixels[size_t(y * 32 + x) * 4];
                // The channels wrap modulo 256. For example, x = 31 and s = 63 give 311, which
                // stores 55.
                p[0] = uint8_t(x * 8 + s);
                p[1] = uint8_t(y * 8);
                p[2] = uint8_t(s * 4);
                p[3] = 255;
            }
        sprites.push_back(std::move(pixels));
    }
    return sprites;
}

fixtures::DatGroup shape(uint8_t size, uint8_t layers, uint8_t px, uint8_t py)
{
    fixtures::DatGroup g;
    g.width = g.height = size;
    g.layers = layers;
    g.patternX = px;
    g.patternY = py;
    // There is one sprite id per tile, layer and pattern. For example, shape(2, 1, 2, 1) needs 2 *
    // 2 * 1 * 2 * 1 = 8 ids.
    g.spriteIds.resize(size_t(size) * size * layers * px * py);
    for (size_t i = 0; i < g.spriteIds.size(); ++i)
        g.spriteIds[i] = uint32_t(1 + (i * 7 + size * 3 + px) % SPRITES);
    return g;
}

// Mostly single-tile items with a few patterns, some 2 x 2 items and two-layer outfits.
void setUp()
{
    g_assets.emplace();
    fixtures::DatFile file;
    for (int i = 0; i < TYPES; ++i) {
        fixtures::DatRecord record;
        // One type in ten is a two-layer creature with 4 x patterns, and one in ten is a 2 x 2
        // item with 2 x patterns. The rest are single tiles with 1 to 4 x patterns and 1 or 2 y
        // patterns. For example, i = 5 gives 2 x 2 patterns, which is 4 sprites.
        if (i % 10 == 9)
            record.groups = {shape(1, 2, 4, 1)};
        else if (i % 10 == 8)
            record.groups = {shape(2, 1, 2, 1)};
        else
            record.groups = {shape(1, 1, uint8_t(1 + i % 4), uint8_t(1 + i % 2))};
        // Of the 1,000 types, 100 go to the creature category and 900 to the item category.
        file.records[i % 10 == 9 ? ThingCategoryCreature : ThingCategoryItem].push_back(std::move(record));
    }
    g_assets->loadThings(file, makeSprites());
    // Items are gathered before creatures, so the first DRAWN_TYPES entries are items.
    for (const ThingCategory category : {ThingCategoryItem, ThingCategoryCreature})
        for (const ThingTypePtr& type : g_things.getThingTypes(category))
            if (type && !type->isNull())
                g_types.push_back(type);
    g_drawPool.setAtlasSizes(-1, -1);
    g_drawPool.init();
}

size_t imageBytes()
{
    // The total is cached after the first call that finds any image. If no type yields a phase
    // image, it stays 0 and is summed again on every call.
    static size_t bytes = 0;
    if (bytes == 0)
        for (const ThingTypePtr& type : g_types)
            if (const auto image = type->buildPhaseImage(0))
                bytes += image->getPixels().size();
    return bytes;
}

void BM_BuildPhaseImages(benchmark::State& state)
{
    std::vector<ThingTextureCell> cells;
    for (auto _ : state)
        for (const ThingTypePtr& type : g_types)
            benchmark::DoNotOptimize(type->buildPhaseImage(0, &cells));
    // Both image benchmarks report the same byte count, so their bytes per second compare
    // directly. The first call to imageBytes happens here, after the timed loop.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(imageBytes()));
}
BENCHMARK(BM_BuildPhaseImages)->Unit(benchmark::kMillisecond);

void BM_MemcpyImageBytes(benchmark::State& state)
{
    // The copies are built before timing, one pair per type whose phase image exists, so the loop
    // times only memcpy.
    std::vector<std::vector<uint8_t>> from, to;
    for (const ThingTypePtr& type : g_types)
        if (const auto image = type->buildPhaseImage(0)) {
            from.push_back(image->getPixels());
            to.emplace_back(image->getPixels().size());
        }
    for (auto _ : state) {
        for (size_t i = 0; i < from.size(); ++i)
            std::memcpy(to[i].data(), from[i].data(), from[i].size());
        // Keeps the copies from being dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(imageBytes()));
}
BENCHMARK(BM_MemcpyImageBytes)->Unit(benchmark::kMillisecond);

// One draw: the type, its x pattern and the point.
struct CellDraw
{
    // Not owned; g_types keeps the type alive.
    ThingType* type;
    int pattern;
    Point point;
    // Precomputed for the direct-add reference: where the cell's box lands and which part of the
    // texture it takes.
    Rect dest, src;
    TexturePtr texture;
};
std::vector<CellDraw> g_draws;

void prepareDraws()
{
    const int S = g_gameConfig.getSpriteSize();
    for (int i = 0; i < CELLS; ++i) {
        // Draws cycle through the first 100 types. Consecutive groups of 100 draws step through
        // the x patterns.
        ThingType* type = g_types[size_t(i % DRAWN_TYPES)].get();
        // The points form a grid of 200 per row, 16 px apart. For example, i = 250 takes type 50,
        // pattern 2 % its x pattern count, at point (800, 16).
        CellDraw d{type,   (i / DRAWN_TYPES) % type->getNumPatternX(), Point((i % 200) * 16, (i / 200) * 16), {}, {},
                   nullptr};
        d.texture = type->getTexture(0);
        // at throws if the type has fewer texture cells than the chosen pattern index.
        const ThingTextureCell cell = type->getTextureCells(0).at(size_t(d.pattern));
        // Multi-tile types are shifted up and left by their extra tiles. A 2 x 2 type with a 32 px
        // sprite size moves 32 px left and 32 px up from the point.
        const int left = d.point.x + cell.boxOffset.x - (type->getWidth() - 1) * S;
        const int top = d.point.y + cell.boxOffset.y - (type->getHeight() - 1) * S;
        // Only the cell's box is added, at its own size, with the same rectangle as the source.
        d.dest = Rect(left, top, cell.box.width(), cell.box.height());
        d.src = cell.box;
        g_draws.push_back(std::move(d));
    }
}

void BM_DrawCells(benchmark::State& state)
{
    for (auto _ : state)
        g_drawPool.preDraw(DrawPoolType::MAP, [] {
            for (const CellDraw& d : g_draws)
                d.type->draw(d.point, 0, d.pattern, 0, 0, 0, Color::white);
        });
    // Both draw benchmarks count CELLS items per iteration, so their rates compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * CELLS);
}
BENCHMARK(BM_DrawCells)->Unit(benchmark::kMillisecond);

void BM_AddTexturedRectsDirectly(benchmark::State& state)
{
    for (auto _ : state)
        g_drawPool.preDraw(DrawPoolType::MAP, [] {
            for (const CellDraw& d : g_draws)
                g_drawPool.addTexturedRect(d.dest, d.texture, d.src, Color::white);
        });
    state.SetItemsProcessed(int64_t(state.iterations()) * CELLS);
}
BENCHMARK(BM_AddTexturedRectsDirectly)->Unit(benchmark::kMillisecond);

// A dark 30 x 22 tile view with 100 sources spread over it.
std::shared_ptr<LightView> g_light;

void lightScene()
{
    // The same 100 sources are re-added every frame, so each frame's content is identical to the
    // one before.
    g_light->clearLights();
    for (int i = 0; i < 100; ++i)
        g_light->addLightSource((i * 37) % (30 * 32), (i * 53) % (22 * 32), Light{uint8_t(2 + i % 5), uint8_t(i * 2)});
    g_light->draw(Rect(0, 0, 30 * 32, 22 * 32), Rect(0, 0, 30 * 32, 22 * 32));
}

void BM_LightFrameUnchanged(benchmark::State& state)
{
    const uint64_t before = g_light->getComputeCount();
    for (auto _ : state)
        g_drawPool.preDraw(DrawPoolType::LIGHT, lightScene);
    // Allows at most one computation across all iterations, the first frame. Any more means an
    // unchanged frame was computed again.
    if (g_light->getComputeCount() > before + 1)
        state.SkipWithError("an unchanged frame was computed again");
}
BENCHMARK(BM_LightFrameUnchanged)->Unit(benchmark::kMicrosecond);

void BM_LightFrameRecomputed(benchmark::State& state)
{
    const uint64_t before = g_light->getComputeCount();
    for (auto _ : state) {
        // The frame before counts as another one: the same scene is computed again.
        g_drawPool.get(DrawPoolType::LIGHT)->getHashController().currentFrameHash.store(2);
        g_drawPool.preDraw(DrawPoolType::LIGHT, lightScene);
    }
    // Requires at least one computation per iteration.
    if (g_light->getComputeCount() < before + uint64_t(state.iterations()))
        state.SkipWithError("a frame was not computed");
}
BENCHMARK(BM_LightFrameRecomputed)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    initializeInterleaved(argc, argv, 9);
    // Must come before setUp, whose loadThings adds the asset folder as a search path.
    g_resources.init(argv[0]);
    setUp();
    // Needs g_types from setUp and the sprite size from the game configuration.
    prepareDraws();
    g_light = LightView::create(Size(-1, -1));
    // 30 x 22 tiles of 32 px match the 960 x 704 area that lightScene draws.
    g_light->resize(Size(30, 22), 32);
    g_light->setGlobalLight(Light{40, 215});

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Gives the reference time over the measured time, that is, speed relative to the reference.
    // For example, 2 ms measured against 1 ms for memcpy gives 0.5x. It gives 0 when either median
    // is missing.
    const auto ratio = [&](const char* measured, const char* reference) {
        const double m = reporter.millis[measured], r = reporter.millis[reference];
        return m > 0 && r > 0 ? r / m : 0.0;
    };
    std::printf(
        "\nphase images of %zu thing types (%.1f MB): %.2f ms, memcpy %.2f ms, %.2fx its speed (goal >= 0.25x)\n",
        g_types.size(), double(imageBytes()) / 1e6, reporter.millis["BM_BuildPhaseImages"],
        reporter.millis["BM_MemcpyImageBytes"], ratio("BM_BuildPhaseImages", "BM_MemcpyImageBytes"));
    std::printf("ThingType::draw of %d cells: %.2f ms, direct adds %.2f ms, %.2fx their speed (goal >= 0.5x)\n", CELLS,
                reporter.millis["BM_DrawCells"], reporter.millis["BM_AddTexturedRectsDirectly"],
                ratio("BM_DrawCells", "BM_AddTexturedRectsDirectly"));
    // Unlike the two figures above, this ratio is time over time, so lower is better.
    const double unchanged = reporter.millis["BM_LightFrameUnchanged"];
    const double recomputed = reporter.millis["BM_LightFrameRecomputed"];
    std::printf("light frame, 30 x 22 tiles and 100 sources: unchanged %.1f us, recomputed %.1f us, %.3fx its time "
                "(goal <= 0.05x)\n",
                unchanged, recomputed, recomputed > 0 ? unchanged / recomputed : 0.0);
    benchmark::Shutdown();
    // Everything holding types, textures or the light view is released before the draw pool and
    // the thing and sprite managers are shut down.
    g_light.reset();
    g_draws.clear();
    g_types.clear();
    g_drawPool.terminate();
    g_things.terminate();
    g_sprites.unload();
    g_resources.terminate();
    // Removes the temporary folder only after the sprites read from it are unloaded.
    g_assets.reset();
    return 0;
}
