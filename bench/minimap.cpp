// Saving and loading a minimap of 64 full blocks ("WYMM" file) beside compress2 and uncompress
// of the same tile bytes alone: the file's framing and block handling should cost at most a
// tenth on top of zlib. The file lies in a memory file system for that figure; the same on the
// temporary directory, whose device the closing of a written file waits for, is printed beside.
#include <stdlib.h>
#include <sys/statfs.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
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
// The file's directory for the goal's figure: in memory, so that the figure is the file's
// framing and block handling beside zlib. On a disk, creating the file over the old one and
// closing it (which syncs it) wait for the device: about 1.5 ms here, a tenth of the work, and
// as long as the disk's other users make it. That figure is printed for context.
std::filesystem::path g_memoryDir;
std::filesystem::path g_tempDir;

bool inMemory(const std::filesystem::path& dir)
{
    constexpr decltype(statfs::f_type) TMPFS = 0x01021994, RAMFS = static_cast<decltype(statfs::f_type)>(0x858458f6);
    struct statfs info
    { };
    return statfs(dir.c_str(), &info) == 0 && (info.f_type == TMPFS || info.f_type == RAMFS);
}

// A fresh directory under `parent`, or an empty path.
std::filesystem::path makeDir(const std::filesystem::path& parent)
{
    std::string pattern = (parent / "quillon-bench-XXXXXX").string();
    return mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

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
            const auto block =
                g_minimap.findBlock(Position(1024 + bx * MinimapBlock::SIZE, 1024 + by * MinimapBlock::SIZE, 7));
            const auto* bytes = reinterpret_cast<const uint8_t*>(block->getTiles().data());
            blocks.emplace_back(bytes, bytes + MinimapBlock::TILE_BYTES);
        }
    return blocks;
}

// For context: argument 0 with the file in memory, 1 in the temporary directory.
void BM_SaveAndLoadWymm(benchmark::State& state)
{
    g_resources.setWriteDir((state.range(0) == 0 ? g_memoryDir : g_tempDir).string(), false);
    for (auto _ : state) {
        g_minimap.saveWymm("/bench.wymm");
        if (!g_minimap.loadWymm("/bench.wymm"))
            state.SkipWithError("the file did not load");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BLOCKS * MinimapBlock::TILE_BYTES);
}
BENCHMARK(BM_SaveAndLoadWymm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The reference's work: each block's tile bytes through compress2, at the file's level, and
// back through uncompress.
void compressAndUncompress(const std::vector<std::vector<uint8_t>>& blocks, std::vector<uint8_t>& compressed,
                           std::vector<uint8_t>& out)
{
    for (const std::vector<uint8_t>& block : blocks) {
        uLongf length = static_cast<uLongf>(compressed.size());
        compress2(compressed.data(), &length, block.data(), static_cast<uLong>(block.size()), 3);
        uLongf size = static_cast<uLongf>(out.size());
        uncompress(out.data(), &size, compressed.data(), length);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_CompressAndUncompress(benchmark::State& state)
{
    const std::vector<std::vector<uint8_t>> blocks = tileBytes();
    std::vector<uint8_t> compressed(compressBound(MinimapBlock::TILE_BYTES));
    std::vector<uint8_t> out(MinimapBlock::TILE_BYTES);
    for (auto _ : state)
        compressAndUncompress(blocks, compressed, out);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BLOCKS * MinimapBlock::TILE_BYTES);
}
BENCHMARK(BM_CompressAndUncompress)->Unit(benchmark::kMillisecond);

// The goal's figure: a save and load of the file in memory and the reference's compress2 and
// uncompress of the same blocks in turn within every iteration, with the ratio of each such
// pair. The load of a shared machine changes within seconds, faster than repetitions of separate
// benchmarks alternate, so one side's repetitions can meet a busier machine than the other's;
// the two halves of a pair lie milliseconds apart and meet the same. Which goes first alternates.
void BM_InTurn(benchmark::State& state)
{
    g_resources.setWriteDir(g_memoryDir.string(), false);
    const std::vector<std::vector<uint8_t>> blocks = tileBytes();
    std::vector<uint8_t> compressed(compressBound(MinimapBlock::TILE_BYTES));
    std::vector<uint8_t> out(MinimapBlock::TILE_BYTES);
    using Clock = std::chrono::steady_clock;
    const auto timed = [](const auto& work) {
        const Clock::time_point start = Clock::now();
        work();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    const auto fileStep = [&] {
        return timed([&] {
            g_minimap.saveWymm("/bench.wymm");
            if (!g_minimap.loadWymm("/bench.wymm"))
                state.SkipWithError("the file did not load");
        });
    };
    const auto zlibStep = [&] { return timed([&] { compressAndUncompress(blocks, compressed, out); }); };
    std::vector<double> files, zlibs, ratios;
    for (auto _ : state) {
        double file = 0, zlib = 0;
        if (files.size() % 2 == 0) {
            file = fileStep();
            zlib = zlibStep();
        } else {
            zlib = zlibStep();
            file = fileStep();
        }
        files.push_back(file);
        zlibs.push_back(zlib);
        ratios.push_back(zlib / file);
        state.SetIterationTime((file + zlib) / 1000);
    }
    state.counters["file_ms"] = medianOf(files);
    state.counters["zlib_ms"] = medianOf(zlibs);
    state.counters["ratio"] = medianOf(ratios);
}
BENCHMARK(BM_InTurn)->UseManualTime()->Unit(benchmark::kMillisecond);

// For context, no goal: the saved file's bytes written, flushed and closed, and read back, as a
// save and load do around their blocks. The flush waits until the disk holds the file, which
// the save must do too, and which the reference does not.
void BM_WriteFlushAndRead(benchmark::State& state)
{
    g_resources.setWriteDir(g_tempDir.string(), false);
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
    g_tempDir = makeDir(std::filesystem::temp_directory_path());
    if (g_tempDir.empty())
        return 1;
    g_memoryDir = g_tempDir;
    if (!inMemory(g_tempDir) && inMemory("/dev/shm"))
        if (std::filesystem::path dir = makeDir("/dev/shm"); !dir.empty())
            g_memoryDir = dir;
    g_resources.init(argv[0]);
    fillMinimap();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool memory = inMemory(g_memoryDir);
    if (const auto it = reporter.counters.find("BM_InTurn/manual_time"); it != reporter.counters.end())
        std::printf(
            "\n%d full blocks, in turn: save and load %.2f ms (file %s), compress2 and uncompress alone %.2f ms "
            "(medians), file/zlib speed %.2fx (median of the pairs' ratios; goal >= 0.9x)\n",
            BLOCKS, it->second.at("file_ms"), memory ? "in memory" : "on disk: no memory file system found",
            it->second.at("zlib_ms"), it->second.at("ratio"));
    const double zlib = reporter.millis["BM_CompressAndUncompress"];
    const double file = reporter.millis["BM_SaveAndLoadWymm/0"];
    if (file > 0 && zlib > 0)
        std::printf(
            "context: the two as separate benchmarks, repetitions interleaved: save and load %.2f ms, compress2 and "
            "uncompress %.2f ms (medians), file/zlib %.2fx\n",
            file, zlib, zlib / file);
    if (const double disk = reporter.millis["BM_SaveAndLoadWymm/1"]; disk > 0 && zlib > 0)
        std::printf("context: the same with the file in %s (%s): save and load %.2f ms, file/zlib %.2fx (no goal)\n",
                    g_tempDir.parent_path().c_str(),
                    inMemory(g_tempDir) ? "in memory" : "on disk, the flush waits for it", disk, zlib / disk);
    if (const double disk = reporter.millis["BM_WriteFlushAndRead"]; disk > 0)
        std::printf("context: there, the file's bytes alone written, flushed and read back %.2f ms (median, no goal)\n",
                    disk);
    const double fileCpu = reporter.cpuMillis["BM_SaveAndLoadWymm/0"];
    const double zlibCpu = reporter.cpuMillis["BM_CompressAndUncompress"];
    if (fileCpu > 0 && zlibCpu > 0)
        std::printf("processor time: save and load %.2f ms, compress2 and uncompress %.2f ms, file/zlib %.2fx\n",
                    fileCpu, zlibCpu, zlibCpu / fileCpu);
    benchmark::Shutdown();
    g_minimap.clean();
    g_resources.terminate();
    std::error_code ignored;
    std::filesystem::remove_all(g_tempDir, ignored);
    if (g_memoryDir != g_tempDir)
        std::filesystem::remove_all(g_memoryDir, ignored);
    return 0;
}
