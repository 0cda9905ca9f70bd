// Saving and loading a minimap of 64 full blocks ("WYMM" file) beside compress2 and uncompress
// of the same tile bytes alone: the file's framing and block handling should cost at most a
// tenth on top of zlib.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "core/filestream.h"
#include "core/heap.h"
#include "core/resourcemanager.h"
#include "map/minimap.h"
#include "ratio.h"

namespace {

constexpr int BLOCKS_PER_SIDE = 8;
constexpr int BLOCKS = BLOCKS_PER_SIDE * BLOCKS_PER_SIDE;
std::filesystem::path g_dir;

// Seen tiles with a few colours and speeds in patches, as a explored area looks.
void fillMinimap()
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int> pick(0, 99);
    const uint8_t colors[] = {24, 30, 86, 121, 129, 186, 207};
    for (int by = 0; by < BLOCKS_PER_SIDE; ++by)
        for (int bx = 0; bx < BLOCKS_PER_SIDE; ++bx) {
            const Position corner(1024 + bx * MinimapBlock::SIZE, 1024 + by * MinimapBlock::SIZE, 7);
            MinimapBlock& block = g_minimap.getBlock(corner);
            uint8_t color = colors[0];
            for (MinimapTile& tile : block.getTiles()) {
                if (pick(random) < 8)
                    color = colors[static_cast<size_t>(pick(random)) % std::size(colors)];
                const bool wall = pick(random) < 10;
                tile = {static_cast<uint8_t>(MinimapTileWasSeen | (wall ? MinimapTileNotWalkable : 0)), color,
                        static_cast<uint8_t>(pick(random) < 80 ? 10 : 15)};
            }
            block.setWasSeen();
        }
}

std::vector<std::vector<uint8_t>> tileBytes()
{
    std::vector<std::vector<uint8_t>> blocks;
    for (int by = 0; by < BLOCKS_PER_SIDE; ++by)
        for (int bx = 0; bx < BLOCKS_PER_SIDE; ++bx) {
            const auto block = g_minimap.findBlock(Position(1024 + bx * MinimapBlock::SIZE, 1024 + by * MinimapBlock::SIZE, 7));
            const auto* bytes = reinterpret_cast<const uint8_t*>(block->getTiles().data());
            blocks.emplace_back(bytes, bytes + MinimapBlock::TILE_BYTES);
        }
    return blocks;
}

void BM_SaveAndLoadWymm(benchmark::State& state)
{
    for (auto _ : state) {
        g_minimap.saveWymm("/bench.wymm");
        if (!g_minimap.loadWymm("/bench.wymm"))
            state.SkipWithError("the file did not load");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BLOCKS * MinimapBlock::TILE_BYTES);
}
BENCHMARK(BM_SaveAndLoadWymm)->Unit(benchmark::kMillisecond);

void BM_CompressAndUncompress(benchmark::State& state)
{
    const std::vector<std::vector<uint8_t>> blocks = tileBytes();
    std::vector<uint8_t> compressed(compressBound(MinimapBlock::TILE_BYTES));
    std::vector<uint8_t> out(MinimapBlock::TILE_BYTES);
    for (auto _ : state)
        for (const std::vector<uint8_t>& block : blocks) {
            uLongf length = static_cast<uLongf>(compressed.size());
            compress2(compressed.data(), &length, block.data(), static_cast<uLong>(block.size()), 3);
            uLongf size = static_cast<uLongf>(out.size());
            uncompress(out.data(), &size, compressed.data(), length);
            benchmark::DoNotOptimize(out.data());
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BLOCKS * MinimapBlock::TILE_BYTES);
}
BENCHMARK(BM_CompressAndUncompress)->Unit(benchmark::kMillisecond);

// For context, no goal: the saved file's bytes written, flushed and closed, and read back, as a
// save and load do around their blocks. The flush waits until the disk holds the file, which
// the save must do too, and which the reference does not.
void BM_WriteFlushAndRead(benchmark::State& state)
{
    g_minimap.saveWymm("/bench.wymm");
    const std::string bytes = g_resources.readFileContents("/bench.wymm");
    for (auto _ : state) {
        const FileStreamPtr out = g_resources.createFile("/plain.wymm");
        out->write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        out->flush();
        out->close();
        const FileStreamPtr in = g_resources.openFile("/plain.wymm");
        in->cache();
        benchmark::DoNotOptimize(in->data());
        in->close();
    }
}
BENCHMARK(BM_WriteFlushAndRead)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The allocator set up as the program's start-up sets it. Left adaptive, it gives the top of
    // the heap back after each compress2 (a quarter megabyte of state per block) and faults it in
    // again, or not, depending on what this process happened to free before: the reference's
    // time then swings tenfold with the allocations of the code measured beside it.
    heap::configure();
    initializeInterleaved(argc, argv, 9);
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    g_dir = pattern;
    g_resources.init(argv[0]);
    g_resources.setWriteDir(g_dir.string(), false);
    g_resources.addSearchPath(g_dir.string(), false);
    fillMinimap();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double file = reporter.millis["BM_SaveAndLoadWymm"];
    const double zlib = reporter.millis["BM_CompressAndUncompress"];
    if (file > 0 && zlib > 0)
        std::printf("\n%d full blocks: save and load %.2f ms, compress2 and uncompress alone %.2f ms (medians), "
                    "file/zlib speed %.2fx (goal >= 0.9x)\n",
                    BLOCKS, file, zlib, zlib / file);
    // Waits for the disk (the file system's flush on close) count in the time above only.
    if (const double disk = reporter.millis["BM_WriteFlushAndRead"]; disk > 0)
        std::printf("context: the file's bytes alone written, flushed to the disk and read back %.2f ms (median, no goal)\n", disk);
    const double fileCpu = reporter.cpuMillis["BM_SaveAndLoadWymm"];
    const double zlibCpu = reporter.cpuMillis["BM_CompressAndUncompress"];
    if (fileCpu > 0 && zlibCpu > 0)
        std::printf("processor time: save and load %.2f ms, compress2 and uncompress %.2f ms, file/zlib %.2fx\n", fileCpu,
                    zlibCpu, zlibCpu / fileCpu);
    benchmark::Shutdown();
    g_minimap.clean();
    g_resources.terminate();
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
    return 0;
}
