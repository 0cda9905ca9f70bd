// Encrypted data-file reads through FileStream, sequential and at scattered offsets, beside
// the same reads of a plain file and beside the bare cipher (OpenSSL's EVP AES-256-CTR, set to
// each read's counter, over the same encrypted bytes in memory) on the same offsets. Medians of
// interleaved repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "core/datacipher.h"
#include "core/filestream.h"
#include "core/resourcemanager.h"
#include "ratio.h"

namespace {

// 64 MiB body shared by both files; it fits in uint32_t, which the offset and seek casts below
// rely on.
constexpr size_t BodySize = 64 * 1024 * 1024;
constexpr double GoalBytesPerSecond = 2e9;

// g_dir is set by writeFiles; g_encryptedBody keeps the encrypted body in memory for BM_RawEvp,
// and g_counter is the counter block written into the header and used there as the base IV.
std::string g_dir;
std::vector<uint8_t> g_encryptedBody;
datacipher::Counter g_counter{};
// The key the benchmark files are encrypted with (installed with setKey).
datacipher::Key g_key{};

// Writes one random body twice into a fresh temporary directory: clear to plain.bin, encrypted
// after a header to corvale.dat. It must run before the search path is added and before any
// benchmark, since those read g_dir, g_key, g_counter and g_encryptedBody. mkdtemp replaces the
// XXXXXX in place; if it fails the run aborts.
void writeFiles()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    g_dir = pattern;
    std::vector<uint8_t> body(BodySize);
    // Fixed seed, so every run reads the same bytes.
    std::mt19937 rng(7);
    for (auto& b : body)
        b = static_cast<uint8_t>(rng());
    std::ofstream(g_dir + "/plain.bin", std::ios::binary).write(reinterpret_cast<const char*>(body.data()), BodySize);
    std::string header = "OSV2";
    header += '\x01';
    header += std::string(11, '\0');
    // Byte i of the key is i * 7 + 1 (wrapping at 256), e.g. 1, 8, 15 for the first three.
    for (size_t i = 0; i < g_key.size(); ++i)
        g_key[i] = static_cast<uint8_t>(i * 7 + 1);
    datacipher::setKey(g_key, 0x5d);
    // A reference, so the byte set next lands in g_counter itself and BM_RawEvp starts from the
    // same counter the file header carries.
    datacipher::Counter& counter = g_counter;
    counter[15] = 0x80;
    header.append(reinterpret_cast<const char*>(counter.data()), counter.size());
    // Encrypts the whole body in place from stream offset 0; the copy and the file write below
    // both take the encrypted bytes.
    datacipher::applyKeyStream(counter, 0, body.data(), body.size());
    g_encryptedBody = body;
    std::ofstream out(g_dir + "/corvale.dat", std::ios::binary);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(body.data()), BodySize);
}

// Any nonzero benchmark argument selects the encrypted file.
const char* fileName(int64_t encrypted) { return encrypted ? "/corvale.dat" : "/plain.bin"; }

void BM_SequentialRead(benchmark::State& state)
{
    const auto fs = g_resources.openFile(fileName(state.range(0)));
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(1)));
    const uint32_t chunk = static_cast<uint32_t>(buffer.size());
    for (auto _ : state) {
        // Wraps to the start when the next chunk would pass the end; at 65536-byte chunks that is
        // every 1024 reads. Bytes are counted from the requested chunk, not from read's return
        // value.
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
    // Seed 11, as in BM_RawEvp, so both draw the same offset sequence; offsets lie below BodySize
    // - chunk, so no read passes the end.
    std::mt19937 rng(11);
    for (auto _ : state) {
        fs->seek(static_cast<uint32_t>(rng() % (BodySize - chunk)));
        benchmark::DoNotOptimize(fs->read(buffer.data(), 1, chunk));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
}
BENCHMARK(BM_RandomRead)
    ->ArgNames({"encrypted", "chunk"})
    ->Args({1, 4096})
    ->Args({0, 4096})
    ->Args({1, 16384})
    ->Args({0, 16384})
    ->Args({1, 65536})
    ->Args({0, 65536});

// The bare cipher on BM_RandomRead's offsets: the counter block of each offset, the head of
// its first key-stream block skipped, and the bytes decrypted from memory into the buffer.
void BM_RawEvp(benchmark::State& state)
{
    // The cipher and key are set once; each iteration re-initialises only the IV (nullptr keeps
    // the rest).
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, g_key.data(), g_counter.data());
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    const uint32_t chunk = static_cast<uint32_t>(buffer.size());
    std::mt19937 rng(11);
    for (auto _ : state) {
        const uint32_t offset = static_cast<uint32_t>(rng() % (BodySize - chunk));
        datacipher::Counter iv = g_counter;
        unsigned carry = 0;
        // Adds the block index offset / 16 to the 16-byte counter as a big-endian number, carrying
        // from byte 15 upward; a carry out of byte 0 is dropped. E.g. offset 40 gives blocks = 2
        // and skip = 8.
        uint64_t blocks = offset / 16;
        for (int i = 15; i >= 0; --i) {
            const unsigned sum = iv[i] + static_cast<unsigned>(blocks & 0xFF) + carry;
            iv[i] = static_cast<uint8_t>(sum);
            carry = sum >> 8;
            blocks >>= 8;
        }
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data());
        int length = 0;
        // Spends the first offset % 16 key-stream bytes on scratch, so the chunk's first byte
        // meets the key stream at its position within the block.
        if (const int skip = static_cast<int>(offset % 16)) {
            uint8_t scratch[16] = {};
            EVP_EncryptUpdate(ctx, scratch, &length, scratch, skip);
        }
        // In CTR mode encrypting and decrypting are the same operation, so this decrypts the chunk
        // into buffer.
        EVP_EncryptUpdate(ctx, buffer.data(), &length, g_encryptedBody.data() + offset, static_cast<int>(chunk));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    EVP_CIPHER_CTX_free(ctx);
}
BENCHMARK(BM_RawEvp)->ArgNames({"chunk"})->Arg(4096)->Arg(16384)->Arg(65536);

void BM_CacheWholeFile(benchmark::State& state)
{
    // Each iteration opens and caches the whole file anew; the stream is released at the end of
    // the iteration.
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
    // Five repetitions, the count named in the summary line; the files and the search path are set
    // up before RunSpecifiedBenchmarks.
    initializeInterleaved(argc, argv, 5);
    writeFiles();
    g_resources.init(argv[0]);
    g_resources.addSearchPath(g_dir, false);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nMedians of 5 interleaved repetitions; goal: encrypted >= 2 GB/s and >= 0.9x the bare cipher\n");
    // Names follow the ArgNames format of the registrations; raw is nullptr where no bare-cipher
    // run matches.
    const struct
    {
        const char* encrypted;
        const char* plain;
        const char* raw;
    } pairs[] = {
        {"BM_SequentialRead/encrypted:1/chunk:65536", "BM_SequentialRead/encrypted:0/chunk:65536", nullptr},
        {"BM_RandomRead/encrypted:1/chunk:4096", "BM_RandomRead/encrypted:0/chunk:4096", "BM_RawEvp/chunk:4096"},
        {"BM_RandomRead/encrypted:1/chunk:16384", "BM_RandomRead/encrypted:0/chunk:16384", "BM_RawEvp/chunk:16384"},
        {"BM_RandomRead/encrypted:1/chunk:65536", "BM_RandomRead/encrypted:0/chunk:65536", "BM_RawEvp/chunk:65536"},
        {"BM_CacheWholeFile/encrypted:1", "BM_CacheWholeFile/encrypted:0", nullptr},
    };
    for (const auto& p : pairs) {
        const double enc = reporter.rate(p.encrypted);
        const double plain = reporter.rate(p.plain);
        const double raw = p.raw ? reporter.rate(p.raw) : 0.0;
        // Skips a pair whose benchmark was filtered out or reported no rate.
        if (enc <= 0 || plain <= 0)
            continue;
        std::printf("%s: %.2f GB/s encrypted, %.2f GB/s plain (%.2fx plain, %.2fx the 2 GB/s goal)", p.encrypted,
                    enc / 1e9, plain / 1e9, enc / plain, enc / GoalBytesPerSecond);
        if (raw > 0)
            std::printf(", bare cipher %.2f GB/s (%.2fx)", raw / 1e9, enc / raw);
        std::printf("\n");
    }
    // Resources are terminated before their search directory is removed.
    g_resources.terminate();
    std::filesystem::remove_all(g_dir);
    return 0;
}
