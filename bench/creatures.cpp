// Creature drawing beside the rectangles it adds: 1,000 dressed creatures (three addon rows,
// a mount and the four colour passes of each row) drawn into the map pool, beside adding the
// same textured rectangles directly, in the same run. Goal: at least 0.5x their speed.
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
#include "game/creature.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "ratio.h"
#include "thingassets.h"

namespace {

// Sets the benchmark's size: 1,000 creatures share 20 outfits, so each outfit type is drawn 50
// times.
constexpr int CREATURES = 1000;
constexpr int OUTFITS = 20;
// The mount record is pushed after the 20 outfit records, so it takes the next id, 21, when ids
// count from 1 as look.type below does.
constexpr uint16_t MOUNT_ID = OUTFITS + 1;
std::optional<BenchThingAssets> g_assets;
std::vector<CreaturePtr> g_creatures;

// Outfits of two layers, four directions, three addon rows and two z patterns; one mount.
void setUp()
{
    // Outfits go in the creature category first, then the mount, which is what makes MOUNT_ID the
    // mount's id.
    g_assets.emplace();
    fixtures::DatFile file;
    for (int i = 0; i < OUTFITS; ++i) {
        fixtures::DatGroup g;
        g.layers = 2;
        g.patternX = 4;
        g.patternY = 3;
        g.patternZ = 2;
        fixtures::DatRecord record;
        record.groups = {g};
        file.records[ThingCategoryCreature].push_back(record);
    }
    fixtures::DatGroup mount;
    mount.patternX = 4;
    fixtures::DatRecord mountRecord;
    mountRecord.groups = {mount};
    file.records[ThingCategoryCreature].push_back(mountRecord);
    g_assets->write("images/game/console/typing.png", fixtures::pngOf(8, {255, 255, 255, 255}));
    // 48 sprite images, as many as one outfit has cells: 2 layers × 4 × 3 × 2 patterns.
    g_assets->loadThings(file, std::vector<std::vector<uint8_t>>(48, fixtures::maskStripes(32)));
    g_drawPool.setAtlasSizes(-1, -1);
    g_drawPool.init();

    for (int i = 0; i < CREATURES; ++i) {
        auto creature = std::make_shared<Monster>();
        Outfit look;
        // Spreads the creatures over the outfit ids 1 to 20.
        look.type = static_cast<uint16_t>(1 + i % OUTFITS);
        // Addons 3 with a mount set is what makes prepareRects mirror three addon rows on z
        // pattern 1.
        look.addons = 3;
        look.mount = MOUNT_ID;
        look.setHead(static_cast<uint8_t>(i % 133));
        look.setBody(static_cast<uint8_t>((i * 3) % 133));
        look.setLegs(static_cast<uint8_t>((i * 5) % 133));
        look.setFeet(static_cast<uint8_t>((i * 7) % 133));
        creature->setOutfit(look, false);
        // Directions 0 to 3 match the four x patterns; prepareRects reads the x pattern back from
        // the creature rather than from this value.
        creature->setDirection(static_cast<uint8_t>(i % 4));
        g_creatures.push_back(creature);
    }
}

// Lays creatures out 40 to a row, 32 pixels apart: creature 41 goes to (32, 32).
Point pointOf(int i) { return Point((i % 40) * 32, (i / 40) * 32); }

// The rectangles a creature adds, as a caller would add them itself.
struct RectDraw
{
    Rect dest, src;
    TexturePtr texture;
    Color color;
};
std::vector<RectDraw> g_rects;

// Cell order is layer, then z, y, x. With 4×3×2 patterns, layer 1, x 2, y 1, z 1 gives
// ((1·2+1)·3+1)·4+2 = 42.
int cellIndex(const ThingType& type, int layer, int x, int y, int z)
{
    return ((layer * type.getNumPatternZ() + z) * type.getNumPatternY() + y) * type.getNumPatternX() + x;
}

void addCell(ThingType& type, const Point& p, int layer, int x, int y, int z, const Color& color)
{
    const TexturePtr texture = type.getTexture(0);
    // at() throws if the index is past the texture's cells.
    const ThingTextureCell cell = type.getTextureCells(0).at(size_t(cellIndex(type, layer, x, y, z)));
    // The destination is the point moved by the cell's offset with the cell's size; the source is
    // the cell's box in texture 0.
    g_rects.push_back({Rect(p.x + cell.boxOffset.x, p.y + cell.boxOffset.y, cell.box.width(), cell.box.height()),
                       cell.box, texture, color});
}

// Must run after setUp: it reads each creature's outfit and x pattern and the loaded types. Each
// creature adds 16 rectangles, the mount then per row one plain cell and four colour passes,
// 16,000 in all.
void prepareRects()
{
    ThingType& mount = *g_things.getThingType(MOUNT_ID, ThingCategoryCreature);
    for (int i = 0; i < CREATURES; ++i) {
        const Outfit look = g_creatures[size_t(i)]->getOutfit();
        ThingType& type = *g_things.getThingType(look.type, ThingCategoryCreature);
        const int x = g_creatures[size_t(i)]->getXPattern();
        addCell(mount, pointOf(i), 0, x, 0, 0, Color::white);
        const Color colors[] = {look.headColor, look.bodyColor, look.legsColor, look.feetColor};
        for (int row = 0; row < 3; ++row) {
            addCell(type, pointOf(i), 0, x, row, 1, Color::white);
            for (const Color& color : colors)
                addCell(type, pointOf(i), 1, x, row, 1, color);
        }
    }
}

void BM_DrawCreatures(benchmark::State& state)
{
    for (auto _ : state)
        g_drawPool.preDraw(DrawPoolType::MAP, [] {
            for (int i = 0; i < CREATURES; ++i)
                g_creatures[size_t(i)]->draw(pointOf(i));
        });
    state.SetItemsProcessed(int64_t(state.iterations()) * CREATURES);
}
BENCHMARK(BM_DrawCreatures)->Unit(benchmark::kMillisecond);

void BM_AddTheirRectsDirectly(benchmark::State& state)
{
    for (auto _ : state)
        g_drawPool.preDraw(DrawPoolType::MAP, [] {
            DrawPool* pool = g_drawPool.getCurrentPool();
            // Must replay the same order as prepareRects: only i % 16 says which rectangle of a
            // creature this is.
            for (size_t i = 0; i < g_rects.size(); ++i) {
                // Every fifth rectangle after the mount starts a row's colour passes.
                const size_t inCreature = i % 16;
                // Within a creature, 0 is the mount and 1, 6 and 11 are the plain cells; the rest
                // are colour passes. For 8, (8-1)%5 = 2, so it is a colour pass on channel 1+(6%5)
                // = 2.
                const bool colorPass = inCreature >= 1 && (inCreature - 1) % 5 != 0;
                // Colour mode turns on at 2, 7 and 12 and off after 5, 10 and 15, bracketing each
                // row's four passes.
                if (colorPass && (inCreature - 2) % 5 == 0)
                    pool->setOutfitColorMode(true);
                if (colorPass)
                    pool->setOutfitChannel(uint8_t(1 + (inCreature - 2) % 5));
                g_drawPool.addTexturedRect(g_rects[i].dest, g_rects[i].texture, g_rects[i].src, g_rects[i].color);
                if (colorPass && (inCreature - 1) % 5 == 4)
                    pool->setOutfitColorMode(false);
            }
        });
    state.SetItemsProcessed(int64_t(state.iterations()) * CREATURES);
}
BENCHMARK(BM_AddTheirRectsDirectly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Nine interleaved repetitions, compared by their medians.
    initializeInterleaved(argc, argv, 9);
    g_resources.init(argv[0]);
    setUp();
    prepareRects();

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double drawn = reporter.millis["BM_DrawCreatures"];
    const double direct = reporter.millis["BM_AddTheirRectsDirectly"];
    // The ratio is direct time over drawing time: 2 ms direct and 4 ms drawn print 0.50x; a zero
    // time prints 0.
    std::printf(
        "\n%d dressed creatures (%zu rectangles): %.2f ms, direct adds %.2f ms, %.2fx their speed (goal >= 0.5x)\n",
        CREATURES, g_rects.size(), drawn, direct, drawn > 0 && direct > 0 ? direct / drawn : 0.0);
    benchmark::Shutdown();
    // Creatures and rectangles are dropped before the pool, thing types and sprites they come from
    // are shut down.
    g_creatures.clear();
    g_rects.clear();
    g_drawPool.terminate();
    g_things.terminate();
    g_sprites.unload();
    g_resources.terminate();
    g_assets.reset();
    return 0;
}
