// Encrypted data-file reads through FileStream, sequential and at random offsets, beside the
// same reads of a plain file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/datacipher.h"
#include "core/filestream.h"
#include "core/resourcemanager.h"
#include "ratio.h"

namespace {

constexpr size_t BodySize = 64 * 1024 * 1024;
constexpr double GoalBytesPerSecond = 2e9;

std::string g_dir;

void writeFiles()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    g_dir = pattern;
    std::vector<uint8_t> body(BodySize);
    std::mt19937 rng(7);
    for (auto& b : body)
        b = static_cast<uint8_t>(rng());
    std::ofstream(g_dir + "/plain.bin", std::ios::binary).write(reinterpret_cast<const char*>(body.data()), BodySize);
    std::string header = "OSV2";
    header += '\x01';
    header += std::string(11, '\0');
    datacipher::Counter counter{};
    counter[15] = 0x80;
    header.append(reinterpret_cast<const char*>(counter.data()), counter.size());
    datacipher::applyKeyStream(counter, 0, body.data(), body.size());
    std::ofstream out(g_dir + "/corvale.dat", std::ios::binary);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(body.data()), BodySize);
}

const char* fileName(int64_t encrypted)
{
    return encrypted ? "/corvale.dat" : "/plain.bin";
}

void BM_SequentialRead(benchmark::State& state)
{
    const auto fs = g_resources.openFile(fileName(state.range(0)));
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(1)));
    const uint32_t chunk = static_cast<uint32_t>(buffer.size());
    for (auto _ : state) {
        if (fs->tell() + chunk > BodySize)
            fs->seek(0);
        benchmark::DoNotOptimize(fs->read(buffer.data(), 1, chunk));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
}
BENCHMARK(BM_SequentialRead)->ArgNames({"encrypted", "chunk"})->Args({1, 65536})->Args({0, 65536});

void BM_RandomRead(benchmark::State& state)
{
    const auto fs = g_resources.openFile(fileName(state.range(0)));
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(1)));
    const uint32_t chunk = static_cast<uint32_t>(buffer.size());
    std::mt19937 rng(11);
    for (auto _ : state) {
        fs->seek(static_cast<uint32_t>(rng() % (BodySize - chunk)));
        benchmark::DoNotOptimize(fs->read(buffer.data(), 1, chunk));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
}
BENCHMARK(BM_RandomRead)
    ->ArgNames({"encrypted", "chunk"})
    ->Args({1, 16384})
    ->Args({0, 16384})
    ->Args({1, 65536})
    ->Args({0, 65536});

void BM_CacheWholeFile(benchmark::State& state)
{
    for (auto _ : state) {
        const auto fs = g_resources.openFile(fileName(state.range(0)));
        fs->cache();
        benchmark::DoNotOptimize(fs->data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BodySize));
}
BENCHMARK(BM_CacheWholeFile)->ArgNames({"encrypted"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    writeFiles();
    g_resources.init(argv[0]);
    g_resources.addSearchPath(g_dir, false);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const struct
    {
        const char* encrypted;
        const char* plain;
    } pairs[] = {
        {"BM_SequentialRead/encrypted:1/chunk:65536", "BM_SequentialRead/encrypted:0/chunk:65536"},
        {"BM_RandomRead/encrypted:1/chunk:16384", "BM_RandomRead/encrypted:0/chunk:16384"},
        {"BM_RandomRead/encrypted:1/chunk:65536", "BM_RandomRead/encrypted:0/chunk:65536"},
        {"BM_CacheWholeFile/encrypted:1", "BM_CacheWholeFile/encrypted:0"},
    };
    for (const auto& p : pairs) {
        const double enc = reporter.bytesPerSecond(p.encrypted);
        const double plain = reporter.bytesPerSecond(p.plain);
        if (enc > 0 && plain > 0)
            std::printf("%s: %.2f GB/s encrypted, %.2f GB/s plain (%.2fx plain, %.2fx the 2 GB/s goal)\n", p.encrypted,
                        enc / 1e9, plain / 1e9, enc / plain, enc / GoalBytesPerSecond);
    }
    g_resources.terminate();
    std::filesystem::remove_all(g_dir);
    return 0;
}
