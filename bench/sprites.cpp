// Sprites and the appearance catalogue, each beside the plain way to do the core of the job:
//  - loading a sprite sheet (reading, LZMA, the channel swap, the magenta rule and the flip)
//    beside lzma_raw_buffer_decode of the same stream. Goal: at least 0.9x its speed.
//  - decoding every sprite of a 10,000-sprite spr file held in memory beside memcpy of the
//    decoded pixels. Goal: at least 0.3x its speed.
//  - loadAppearances of a 40,000-appearance catalogue beside protobuf's own parse of the same
//    file. Goal: at most 1.5x its time.
#include <benchmark/benchmark.h>

#include <lzma.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "assets/appearances.pb.h"
#include "assets/spriteappearances.h"
#include "assets/spritemanager.h"
#include "assets/thingtypemanager.h"
#include "core/resourcemanager.h"
#include "fixtures/assets/cataloguewriter.h"
#include "fixtures/assets/sheetwriter.h"
#include "fixtures/assets/spritewriter.h"
#include "game/game.h"
#include "graphics/image.h"
#include "ratio.h"

namespace {

using namespace fixtures;

constexpr int Sprites = 10000;
constexpr int Appearances = 40000;

std::string g_dir;
std::string g_sheetStream; // the raw LZMA1 stream of the sheet file
uint32_t g_sheetDictionary = 0;
uint8_t g_sheetProperties = 0;
std::vector<uint8_t> g_decodedSprites; // every sprite's pixels, for the memcpy reference
std::string g_catalogue;

void write(const std::string& name, const std::string& bytes)
{
    const std::filesystem::path path = g_dir + "/" + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Sprites as items look: a shape in the middle of transparent space, shaded with a little
// noise, so neither the runs nor the sheet's LZMA stream are trivial.
std::vector<uint8_t> spritePixels(std::mt19937& rng, int width, int height)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    const int cx = width / 2 + static_cast<int>(rng() % 7) - 3;
    const int cy = height / 2 + static_cast<int>(rng() % 7) - 3;
    const int radius = width / 4 + static_cast<int>(rng() % static_cast<unsigned>(width / 4));
    const uint8_t base[3] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius)
                continue;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(base[c] + x * 2 + y + (rng() & 7));
            p[3] = 255;
        }
    }
    return rgba;
}

void writeSheetFile()
{
    std::mt19937 rng(11);
    SheetPixels pixels(static_cast<size_t>(SheetSide) * SheetSide * 4);
    for (int s = 0; s < 144; ++s) {
        const std::vector<uint8_t> sprite = spritePixels(rng, 32, 32);
        for (int y = 0; y < 32; ++y)
            std::memcpy(pixels.data() + ((static_cast<size_t>(s / 12) * 32 + y) * SheetSide + (s % 12) * 32) * 4,
                        sprite.data() + static_cast<size_t>(y) * 32 * 4, 32 * 4);
    }
    const SheetOptions options;
    const std::string file = writeSheet(pixels, options);
    write("sheets/sheet.lzma", file);
    // The stream starts after the header (5 bytes), the varint, the properties, the dictionary
    // and the 8 skipped bytes.
    const size_t start = options.header.size() + options.varint.size() + 1 + 4 + 8;
    g_sheetStream = file.substr(start);
    g_sheetProperties = static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc);
    g_sheetDictionary = options.encoderDictionary;
}

void writeSprFile()
{
    std::mt19937 rng(12);
    SprFile file;
    for (int i = 0; i < Sprites; ++i) {
        const std::vector<uint8_t> pixels = spritePixels(rng, 32, 32);
        file.sprites.emplace_back(sprRuns(sprRunsOf(pixels, 32), false));
        g_decodedSprites.insert(g_decodedSprites.end(), pixels.begin(), pixels.end());
    }
    file.wideCount = true;
    write("sprites.spr", writeSpr(file));
}

// 30,000 objects, 5,000 outfits, 3,000 effects and 2,000 missiles, with the flags and frame
// groups such types have.
void writeCatalogue()
{
    std::mt19937 rng(13);
    CatalogueDir dir;
    for (int i = 0; i < 30000; ++i) {
        const auto patterns = static_cast<uint32_t>(1 + rng() % 3);
        const auto phases = static_cast<int>(rng() % 4);
        const auto firstSprite = static_cast<uint32_t>(1 + rng() % 200000);
        appearances::Appearance a =
            appearance(100 + i, {{.patternX = patterns, .phases = phases, .firstSprite = firstSprite}},
                       "an item of the catalogue");
        auto* flags = a.mutable_flags();
        if (i % 3 == 0)
            flags->mutable_bank()->set_waypoints(150);
        if (i % 2 == 0) {
            flags->set_take(true);
            flags->mutable_market()->set_category(appearances::ITEM_CATEGORY_OTHERS);
            flags->mutable_market()->set_trade_as_object_id(100 + i);
            flags->mutable_market()->add_restrict_to_profession(appearances::PLAYER_PROFESSION_KNIGHT);
            flags->mutable_market()->set_minimum_level(8);
            auto* npc = flags->add_npcsaledata();
            npc->set_name("A Trader");
            npc->set_location("Port");
            npc->set_buy_price(40);
        }
        if (i % 5 == 0)
            flags->mutable_light()->set_brightness(3);
        flags->set_unpass(i % 4 == 0);
        flags->mutable_automap()->set_color(static_cast<uint32_t>(rng() % 215));
        *dir.appearances.add_object() = a;
    }
    for (int i = 0; i < 5000; ++i)
        *dir.appearances.add_outfit() = appearance(
            1 + i,
            {{.fixedFrameGroup = 0, .patternX = 4, .patternY = 2, .patternZ = 2, .phases = 2, .firstSprite = 1000},
             {.fixedFrameGroup = 1, .patternX = 4, .patternY = 2, .patternZ = 2, .phases = 8, .firstSprite = 2000}});
    for (int i = 0; i < 3000; ++i)
        *dir.appearances.add_effect() = appearance(1 + i, {{.phases = 6, .firstSprite = 5000}});
    for (int i = 0; i < 2000; ++i)
        *dir.appearances.add_missile() = appearance(1 + i, {{.patternX = 3, .patternY = 3, .firstSprite = 6000}});
    // Sheets of several sprite sizes over the ids in use, as a catalogue lists them.
    for (int first = 1, n = 0; first < 200000; ++n) {
        const int type = n % 4;
        const int capacity = spritesheet::capacity(type);
        dir.sheets.push_back({"sheet-" + std::to_string(n) + ".lzma", type, first, first + capacity - 1});
        first += capacity;
    }
    dir.staticDataFile.clear();
    for (const auto& [name, contents] : writeCatalogue(dir))
        write("catalogue/" + name, contents);
    g_catalogue = dir.appearances.SerializeAsString();
}

// Each of our sides runs in turn with its reference; the figures are per byte of the decoded
// sheet, of the decoded sprites' pixels, and of the catalogue file.

void BM_LoadSheet(benchmark::State& state)
{
    g_spriteAppearances.setSheets({}, 0, "/sheets/");
    std::vector<uint8_t> out(SpriteSheet::MaxBitmapBytes);
    lzma_options_lzma options{};
    options.lc = g_sheetProperties % 9;
    options.lp = g_sheetProperties / 9 % 5;
    options.pb = g_sheetProperties / 45;
    options.dict_size = g_sheetDictionary;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    measureInTurn(
        state,
        [&] {
            auto sheet = std::make_shared<SpriteSheet>(1, 144, 0, "sheet.lzma");
            if (!g_spriteAppearances.loadSpriteSheet(sheet))
                state.SkipWithError("the sheet did not load");
            benchmark::DoNotOptimize(sheet->pixels.get());
            return SpriteSheet::MaxBitmapBytes;
        },
        [&] {
            size_t inPos = 0;
            size_t outPos = 0;
            const lzma_ret result =
                lzma_raw_buffer_decode(filters, nullptr, reinterpret_cast<const uint8_t*>(g_sheetStream.data()), &inPos,
                                       g_sheetStream.size(), out.data(), &outPos, out.size());
            if (result != LZMA_OK)
                state.SkipWithError("lzma_raw_buffer_decode failed");
            benchmark::DoNotOptimize(out.data());
            return SpriteSheet::MaxBitmapBytes;
        });
}
BENCHMARK(BM_LoadSheet)->Unit(benchmark::kMillisecond);

void BM_DecodeSprites(benchmark::State& state)
{
    g_game.setClientVersion(1098);
    g_game.enableFeature(Qln::FeatureWideSpriteIds);
    if (!g_sprites.loadSpr("/sprites.spr"))
        state.SkipWithError("loadSpr failed");
    std::vector<uint8_t> out(g_decodedSprites.size());
    measureInTurn(
        state,
        [&] {
            for (uint32_t id = 1; id <= Sprites; ++id) {
                bool busy = false;
                const ImagePtr image = g_sprites.getSpriteImage(id, busy);
                benchmark::DoNotOptimize(image.get());
            }
            return g_decodedSprites.size();
        },
        [&] {
            std::memcpy(out.data(), g_decodedSprites.data(), g_decodedSprites.size());
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
            return g_decodedSprites.size();
        });
    g_sprites.unload();
}
BENCHMARK(BM_DecodeSprites)->Unit(benchmark::kMillisecond);

// A program loads once into empty tables: freeing the previous load runs untimed before.
void BM_LoadAppearances(benchmark::State& state)
{
    g_game.setClientVersion(1098);
    g_things.init();
    measureInTurn(
        state,
        [](bool ours) {
            if (ours) {
                g_things.terminate();
                g_things.init();
            }
        },
        [&] {
            if (!g_things.loadAppearances("/catalogue/"))
                state.SkipWithError("loadAppearances failed");
            return g_catalogue.size();
        },
        [&] {
            appearances::Appearances catalogue;
            if (!catalogue.ParseFromString(g_catalogue))
                state.SkipWithError("ParseFromString failed");
            benchmark::DoNotOptimize(catalogue.object_size());
            return g_catalogue.size();
        });
    g_things.terminate();
    g_spriteAppearances.unload();
}
BENCHMARK(BM_LoadAppearances)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    g_dir = pattern;
    writeSheetFile();
    writeSprFile();
    writeCatalogue();
    g_resources.init(argv[0]);
    g_resources.addSearchPath(g_dir, false);

    InTurnReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    using Reads = InTurnReporter::Reads;
    reporter.print("BM_LoadSheet", "loading a sheet", "lzma_raw_buffer_decode of the same stream in memory",
                   Reads::Speed, 0.9, "pixel byte");
    reporter.print("BM_DecodeSprites", "decoding " + std::to_string(Sprites) + " spr sprites",
                   "memcpy of their decoded pixels", Reads::Speed, 0.3, "pixel byte");
    reporter.print("BM_LoadAppearances", "loadAppearances of " + std::to_string(Appearances) + " appearances",
                   "protobuf's parse of the same file", Reads::Time, 1.5, "catalogue byte");
    g_resources.terminate();
    std::filesystem::remove_all(g_dir);
    return 0;
}
