// Drawing 10,000 items, half of them with one attached effect, into a draw pool, beside adding
// the rectangles that drawing produces directly to the same pool in the same run. Goal: the
// items draw at least 0.5 times as fast as the direct adds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "assets/spritemanager.h"
#include "assets/thingtypemanager.h"
#include "core/resourcemanager.h"
#include "fixtures/assets/datwriter.h"
#include "fixtures/assets/spritewriter.h"
#include "game/attachedeffect.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/item.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "ratio.h"
#include "thingassets.h"

namespace {

constexpr int ITEMS = 10000;
// 100 items per row, 32 px apart, giving a 100 x 100 grid.
constexpr int COLUMNS = 100;
std::optional<BenchThingAssets> g_assets;
std::vector<ItemPtr> g_items;
// Taken once in setUp for the direct-add reference.
TexturePtr g_itemTexture, g_effectTexture;

// For example, i = 250 lands at (1600, 64).
Point itemPoint(int i) { return Point((i % COLUMNS) * 32, (i / COLUMNS) * 32); }

void setUp()
{
    fixtures::DatFile file;
    // Loads one default item record and one default effect record. The code then reads them back
    // as item id 100 and effect id 1.
    file.records[ThingCategoryItem] = {fixtures::DatRecord{}};
    file.records[ThingCategoryEffect] = {fixtures::DatRecord{}};
    g_assets.emplace();
    // The single sprite is a solid 32 x 32 image, so both textures cover the full 32 x 32 source
    // rectangle.
    g_assets->loadThings(file, {fixtures::filledImage(32, {200, 120, 40, 255})});
    g_itemTexture = g_things.getThingType(100, ThingCategoryItem)->getTexture(0);
    g_effectTexture = g_things.getThingType(1, ThingCategoryEffect)->getTexture(0);
    // The draw pool is set up before any item or effect is created or drawn.
    g_drawPool.init();
    for (int i = 0; i < ITEMS; ++i) {
        ItemPtr item = Item::create(100);
        // Only even items get an effect, which is half of ITEMS. The reference places it at the
        // item's point minus (8, 8).
        if (i % 2 == 0) {
            auto effect = std::make_shared<AttachedEffect>(1, ThingCategoryEffect);
            effect->setOffset(8, 8);
            item->attachEffect(effect);
        }
        g_items.push_back(std::move(item));
    }
}

void BM_DrawItems(benchmark::State& state)
{
    for (auto _ : state) {
        g_drawPool.preDraw(DrawPoolType::MAP, [] {
            for (int i = 0; i < ITEMS; ++i)
                g_items[static_cast<size_t>(i)]->draw(itemPoint(i));
        });
    }
    // Both benchmarks count ITEMS per iteration, whatever number of rectangles each item adds.
    state.SetItemsProcessed(state.iterations() * ITEMS);
}
BENCHMARK(BM_DrawItems)->Unit(benchmark::kMicrosecond);

// The same rectangles in the same order: the effect below the item, then the item.
void BM_AddRectsDirectly(benchmark::State& state)
{
    for (auto _ : state) {
        g_drawPool.preDraw(DrawPoolType::MAP, [] {
            for (int i = 0; i < ITEMS; ++i) {
                const Point p = itemPoint(i);
                if (i % 2 == 0)
                    g_drawPool.addTexturedRect(Rect(p - Point(8, 8), Size(32, 32)), g_effectTexture,
                                               Rect(0, 0, 32, 32));
                g_drawPool.addTexturedRect(Rect(p, Size(32, 32)), g_itemTexture, Rect(0, 0, 32, 32));
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * ITEMS);
}
BENCHMARK(BM_AddRectsDirectly)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    initializeInterleaved(argc, argv, 9);
    g_resources.init(argv[0]);
    setUp();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These are the medians from MedianReporter, keyed by benchmark name.
    const double items = reporter.millis["BM_DrawItems"];
    const double direct = reporter.millis["BM_AddRectsDirectly"];
    // Prints only when both medians exist. The ratio is direct time over item time. For example,
    // 400 us drawn and 200 us direct gives 0.50x.
    if (items > 0 && direct > 0)
        std::printf("\n%d items, half with an attached effect: %.0f us drawn, %.0f us added directly (medians), "
                    "items/direct %.2fx (goal >= 0.5x)\n",
                    ITEMS, items, direct, direct / items);
    benchmark::Shutdown();
    // Items and textures are released before the draw pool and managers shut down. The asset
    // folder is removed last.
    g_items.clear();
    g_itemTexture.reset();
    g_effectTexture.reset();
    g_drawPool.terminate();
    g_sprites.unload();
    g_things.terminate();
    g_resources.terminate();
    g_assets.reset();
    return 0;
}
