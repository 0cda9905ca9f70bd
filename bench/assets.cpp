// Loading a dat file of 30,000 items and 2,000 outfits into thing types, in turn with a plain
// reading of the same file written without the project's code: fread of the whole file, then
// the same fields in the same order through a pointer with bounds checks, keeping nothing but a
// checksum (the reading without the building). Goal: loadDat takes at most 1.6 times the plain
// reading.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/thingtypemanager.h"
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
            record.attrs = {u16(0, static_cast<uint16_t>(100 + rng() % 200)),
                            u16(29, static_cast<uint16_t>(rng() % 215))};
            break;
        case 1:
            record.attrs = {flag(5), flag(17),
                            market(34, 1, static_cast<uint16_t>(100 + i), 0, "an item of the market", 0, 8)};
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
        default: record.attrs = {flag(18), flag(10)}; break;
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

// The whole file, read with stdio.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fseek(file, 0, SEEK_END);
        const long size = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
        if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
            bytes.clear();
        std::fclose(file);
    }
    return bytes;
}

// Little-endian fields from a byte range; a read past its end throws.
class PlainReader
{
public:
    explicit PlainReader(const std::vector<uint8_t>& bytes)
        : m_pos(bytes.data()), m_end(bytes.data() + bytes.size()) { }
    uint8_t u8() { return read<uint8_t>(); }
    uint16_t u16() { return read<uint16_t>(); }
    uint32_t u32() { return read<uint32_t>(); }
    // A uint16 length, then that many bytes; their count.
    size_t skipString()
    {
        const size_t length = u16();
        need(length);
        m_pos += length;
        return length;
    }
    bool atEnd() const { return m_pos == m_end; }

private:
    void need(size_t count) const
    {
        if (count > static_cast<size_t>(m_end - m_pos))
            throw std::runtime_error("read past the end of the file");
    }
    template<typename T> T read()
    {
        need(sizeof(T));
        T value;
        std::memcpy(&value, m_pos, sizeof(T));
        m_pos += sizeof(T);
        return value;
    }
    const uint8_t* m_pos;
    const uint8_t* m_end;
};

// The same reads as the dat reader, in the same order, keeping nothing but a checksum.
uint64_t readPlain(PlainReader& in)
{
    uint64_t sum = in.u32();
    int counts[4];
    for (int& count : counts)
        count = in.u16();
    for (int category = 0; category < 4; ++category) {
        for (int id = category == 0 ? 100 : 1; id <= counts[category]; ++id) {
            for (uint8_t attr = in.u8(); attr != 0xFF; attr = in.u8()) {
                switch (attr) {
                case 0:
                case 8:
                case 9:
                case 26:
                case 29:
                case 30:
                case 33:
                case 35: sum += in.u16(); break;
                case 22:
                case 25:
                    sum += in.u16();
                    sum += in.u16();
                    break;
                case 34:
                    for (int i = 0; i < 3; ++i)
                        sum += in.u16();
                    sum += in.skipString();
                    sum += in.u16();
                    sum += in.u16();
                    break;
                default: break;
                }
            }
            const int groups = category == 1 ? in.u8() : 1;
            for (int g = 0; g < groups; ++g) {
                if (category == 1)
                    sum += in.u8();
                const uint8_t width = in.u8();
                const uint8_t height = in.u8();
                if (width > 1 || height > 1)
                    sum += in.u8();
                uint64_t sprites = uint64_t{width} * height;
                for (int i = 0; i < 4; ++i)
                    sprites *= in.u8();
                const uint8_t phases = in.u8();
                sprites *= phases;
                if (phases > 1) {
                    sum += in.u8();
                    sum += in.u32();
                    sum += in.u8();
                    for (int p = 0; p < phases; ++p) {
                        sum += in.u32();
                        sum += in.u32();
                    }
                }
                for (uint64_t s = 0; s < sprites; ++s)
                    sum += in.u32();
            }
        }
    }
    return sum;
}

// loadDat into empty tables (a program loads once: freeing the previous load's types runs
// untimed before), in turn with the plain reading of the same file.
void BM_LoadDat(benchmark::State& state)
{
    useFormat();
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
            if (!g_things.loadDat("/things.dat"))
                state.SkipWithError("loadDat failed");
            return g_fileSize;
        },
        [&] {
            const std::vector<uint8_t> bytes = readFile(g_dir + "/things.dat");
            PlainReader in(bytes);
            benchmark::DoNotOptimize(readPlain(in));
            if (bytes.empty() || !in.atEnd())
                state.SkipWithError("the plain reading did not end at the end of the file");
            return g_fileSize;
        });
    state.SetBytesProcessed(state.iterations() * g_fileSize);
    g_things.terminate();
}
BENCHMARK(BM_LoadDat)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    writeFile();
    g_resources.init(argv[0]);
    g_resources.addSearchPath(g_dir, false);
    InTurnReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string what =
        "loadDat of " + std::to_string(Items) + " items and " + std::to_string(Outfits) + " outfits";
    reporter.print("BM_LoadDat", what, "fread of the file and a plain pointer reader of the same fields",
                   InTurnReporter::Reads::Time, Goal, "byte");
    g_resources.terminate();
    std::filesystem::remove_all(g_dir);
    return 0;
}
