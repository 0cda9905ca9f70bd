// Loading a dat file of 30,000 items and 2,000 outfits into thing types, beside reading the
// same fields in the same order with the FileStream getters alone (the reading without the
// building). Goal: loadDat takes at most 1.6 times the plain reading.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "assets/thingtypemanager.h"
#include "core/filestream.h"
#include "core/resourcemanager.h"
#include "fixtures/assets/datwriter.h"
#include "game/game.h"
#include "ratio.h"

namespace {

using namespace fixtures;

constexpr int Items = 30000;
constexpr int Outfits = 2000;
constexpr double Goal = 1.6;
const DatFormat Format{1098, true, true, true}; // 32-bit ids, animations, frame groups

std::string g_dir;
int64_t g_fileSize = 0;

// Items of the shapes a real file has most: small grounds and objects with a few attributes,
// some wide or animated; outfits with an idle and a moving group over directions, addons and
// mounts.
DatFile makeFile()
{
    std::mt19937 rng(5);
    DatFile file;
    for (int i = 0; i < Items; ++i) {
        DatRecord record;
        switch (rng() % 6) {
        case 0:
            record.attrs = {u16(0, static_cast<uint16_t>(100 + rng() % 200)), u16(29, static_cast<uint16_t>(rng() % 215))};
            break;
        case 1:
            record.attrs = {flag(5), flag(17), market(34, 1, static_cast<uint16_t>(100 + i), 0, "an item of the market", 0, 8)};
            record.groups[0].patternX = 4;
            record.groups[0].patternY = 2;
            break;
        case 2:
            record.attrs = {flag(3), flag(13), pair16(22, 4, 215), flag(15)};
            record.groups[0].phases = 4;
            break;
        case 3:
            record.attrs = {flag(2), pair16(25, 8, 8), u16(26, 16), flag(14)};
            record.groups[0].width = 2;
            record.groups[0].height = 2;
            record.groups[0].realSize = 64;
            break;
        default:
            record.attrs = {flag(18), flag(10)};
            break;
        }
        file.records[0].push_back(record);
    }
    for (int i = 0; i < Outfits; ++i) {
        DatGroup idle;
        idle.patternX = 4;
        idle.patternY = 3;
        idle.patternZ = 2;
        idle.phases = 2;
        idle.animation = {0, 0, -1, {{400, 600}, {400, 600}}};
        DatGroup moving = idle;
        moving.type = 1;
        moving.phases = 8;
        moving.animation = {1, 0, 0, {}};
        DatRecord outfit;
        outfit.groups = {idle, moving};
        file.records[1].push_back(outfit);
    }
    return file;
}

void writeFile()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    g_dir = pattern;
    const std::string bytes = writeDat(makeFile(), Format);
    g_fileSize = static_cast<int64_t>(bytes.size());
    std::ofstream(g_dir + "/things.dat", std::ios::binary).write(bytes.data(), g_fileSize);
}

void useFormat()
{
    g_game.setClientVersion(Format.clientVersion);
    for (const int f : {18, 59, 71})
        g_game.enableFeature(static_cast<Qln::GameFeature>(f));
}

void BM_LoadDat(benchmark::State& state)
{
    useFormat();
    g_things.init();
    for (auto _ : state) {
        if (!g_things.loadDat("/things.dat"))
            state.SkipWithError("loadDat failed");
        // A program loads once into empty tables: freeing the previous load's types is not
        // part of the figure.
        state.PauseTiming();
        g_things.terminate();
        g_things.init();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * g_fileSize);
    g_things.terminate();
}
BENCHMARK(BM_LoadDat)->Unit(benchmark::kMillisecond);

// Loading again over a loaded set also frees the previous types; shown for information.
void BM_ReloadDat(benchmark::State& state)
{
    useFormat();
    g_things.init();
    for (auto _ : state)
        if (!g_things.loadDat("/things.dat"))
            state.SkipWithError("loadDat failed");
    state.SetBytesProcessed(state.iterations() * g_fileSize);
    g_things.terminate();
}
BENCHMARK(BM_ReloadDat)->Unit(benchmark::kMillisecond);

// The same reads as the dat reader, in the same order, keeping nothing but a checksum.
uint64_t readPlain(FileStream& in)
{
    uint64_t sum = in.getU32();
    int counts[4];
    for (int& count : counts)
        count = in.getU16();
    for (int category = 0; category < 4; ++category) {
        for (int id = category == 0 ? 100 : 1; id <= counts[category]; ++id) {
            for (uint8_t attr = in.getU8(); attr != 0xFF; attr = in.getU8()) {
                switch (attr) {
                case 0: case 8: case 9: case 26: case 29: case 30: case 33: case 35:
                    sum += in.getU16();
                    break;
                case 22: case 25:
                    sum += in.getU16();
                    sum += in.getU16();
                    break;
                case 34:
                    for (int i = 0; i < 3; ++i)
                        sum += in.getU16();
                    sum += in.getString().size();
                    sum += in.getU16();
                    sum += in.getU16();
                    break;
                default:
                    break;
                }
            }
            const int groups = category == 1 ? in.getU8() : 1;
            for (int g = 0; g < groups; ++g) {
                if (category == 1)
                    sum += in.getU8();
                const uint8_t width = in.getU8();
                const uint8_t height = in.getU8();
                if (width > 1 || height > 1)
                    sum += in.getU8();
                uint64_t sprites = uint64_t{width} * height;
                for (int i = 0; i < 4; ++i)
                    sprites *= in.getU8();
                const uint8_t phases = in.getU8();
                sprites *= phases;
                if (phases > 1) {
                    sum += in.getU8();
                    sum += in.getU32();
                    sum += in.getU8();
                    for (int p = 0; p < phases; ++p) {
                        sum += in.getU32();
                        sum += in.getU32();
                    }
                }
                for (uint64_t s = 0; s < sprites; ++s)
                    sum += in.getU32();
            }
        }
    }
    return sum;
}

void BM_ReadWithGetters(benchmark::State& state)
{
    for (auto _ : state) {
        const FileStreamPtr in = g_resources.openFile("/things.dat");
        in->cache();
        benchmark::DoNotOptimize(readPlain(*in));
        if (in->tell() != in->size())
            state.SkipWithError("the plain reading did not end at the end of the file");
    }
    state.SetBytesProcessed(state.iterations() * g_fileSize);
}
BENCHMARK(BM_ReadWithGetters)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    writeFile();
    g_resources.init(argv[0]);
    g_resources.addSearchPath(g_dir, false);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double load = reporter.bytesPerSecond("BM_LoadDat");
    const double reload = reporter.bytesPerSecond("BM_ReloadDat");
    const double plain = reporter.bytesPerSecond("BM_ReadWithGetters");
    if (load > 0 && plain > 0)
        std::printf("loadDat of %d items and %d outfits: %.2fx the time of the plain reading (goal <= %.1fx)\n", Items,
                    Outfits, plain / load, Goal);
    if (reload > 0 && plain > 0)
        std::printf("loadDat over a loaded set (freeing it too): %.2fx the time of the plain reading\n", plain / reload);
    g_resources.terminate();
    std::filesystem::remove_all(g_dir);
    return 0;
}
