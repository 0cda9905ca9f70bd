// Decode speed of the PNG reader beside libpng and libspng, and encoded size beside libpng.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include <png.h>
#include <spng.h>

#include "graphics/apngcodec.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

std::vector<Bytes> g_testImages;
Bytes g_large;       // 2048x2048 RGBA as encoded by our writer
Bytes g_largePixels; // its pixels
constexpr int LARGE = 2048;

Bytes generateLarge()
{
    // Smooth shapes with mild noise and soft alpha edges, like sprite sheets and screenshots.
    std::mt19937 rng(1234);
    Bytes px(size_t(LARGE) * LARGE * 4);
    for (int y = 0; y < LARGE; ++y) {
        for (int x = 0; x < LARGE; ++x) {
            uint8_t* p = &px[(size_t(y) * LARGE + x) * 4];
            const int cell = ((x / 64) ^ (y / 64)) & 3;
            p[0] = uint8_t(x / 8 + cell * 40 + rng() % 4);
            p[1] = uint8_t(y / 8 + rng() % 4);
            p[2] = uint8_t((x + y) / 16 + cell * 20);
            const int edge = std::min({x % 64, 63 - x % 64, y % 64, 63 - y % 64});
            p[3] = uint8_t(edge >= 8 ? 255 : edge * 32);
        }
    }
    return px;
}

bool decodeOurs(const Bytes& file, Bytes& out)
{
    ApngData apng;
    if (loadApng(std::span<const uint8_t>(file), apng) != 0)
        return false;
    out = std::move(apng.defaultImage);
    return true;
}

bool decodeSpng(const Bytes& file, Bytes& out)
{
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    size_t n = 0;
    bool ok = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &n) == 0;
    if (ok) {
        out.resize(n);
        ok = spng_decode_image(ctx, out.data(), n, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
    }
    spng_ctx_free(ctx);
    return ok;
}

struct MemoryReader
{
    const Bytes* file;
    size_t pos;
};

bool decodeLibpng(const Bytes& file, Bytes& out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{&file, 0};
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep dst, png_size_t n) {
        auto* r = static_cast<MemoryReader*>(png_get_io_ptr(p));
        if (r->pos + n > r->file->size())
            png_error(p, "truncated");
        std::memcpy(dst, r->file->data() + r->pos, n);
        r->pos += n;
    });
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    out.resize(size_t(w) * h * 4);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = out.data() + size_t(y) * w * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

Bytes encodeLibpng(const Bytes& px, int w, int h, int level)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
    }, nullptr);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y)
        png_write_row(png, px.data() + size_t(y) * w * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

using Decoder = bool (*)(const Bytes&, Bytes&);

void decodeSet(benchmark::State& state, Decoder decoder, const std::vector<const Bytes*>& files)
{
    size_t bytes = 0;
    for (auto _ : state) {
        for (const Bytes* f : files) {
            Bytes out; // every decoder hands out a new image
            const bool ok = decoder(*f, out);
            benchmark::DoNotOptimize(ok);
            bytes += out.size();
        }
    }
    state.SetBytesProcessed(int64_t(bytes));
}

std::vector<const Bytes*> testImages()
{
    std::vector<const Bytes*> v;
    for (const auto& f : g_testImages)
        v.push_back(&f);
    return v;
}

void registerDecoders()
{
    const std::pair<const char*, Decoder> decoders[] = {{"ours", decodeOurs}, {"libpng", decodeLibpng}, {"libspng", decodeSpng}};
    for (const auto& [name, fn] : decoders) {
        const Decoder d = fn;
        if (!g_testImages.empty())
            benchmark::RegisterBenchmark((std::string("decode_testimages/") + name).c_str(),
                                         [d](benchmark::State& s) { decodeSet(s, d, testImages()); });
        benchmark::RegisterBenchmark((std::string("decode_2048x2048/") + name).c_str(),
                                     [d](benchmark::State& s) { decodeSet(s, d, {&g_large}); })->Unit(benchmark::kMillisecond);
    }
}

// Keeps each run's time per iteration so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

void loadTestImages()
{
    const char* env = std::getenv("QLN_TESTDATA_DIR");
    const fs::path root = fs::path(env ? env : QLN_TESTDATA_DIR) / "png";
    if (!fs::is_directory(root)) {
        std::printf("PNG test images not found at %s; only the generated image is measured\n", root.c_str());
        return;
    }
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".png" && e.path().parent_path().filename() != "crashers")
            paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    Bytes out;
    for (const auto& p : paths) {
        std::ifstream in(p, std::ios::binary);
        Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (decodeSpng(file, out) && decodeLibpng(file, out) && decodeOurs(file, out))
            g_testImages.push_back(std::move(file));
    }
}

} // namespace

int main(int argc, char** argv)
{
    loadTestImages();
    g_largePixels = generateLarge();
    g_large = savePng(LARGE, LARGE, g_largePixels.data());
    registerDecoders();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nDecode time, ours / faster reference (goal <= 1.00):\n");
    for (const char* set : {"decode_testimages", "decode_2048x2048"}) {
        const auto& t = reporter.times;
        const std::string base(set);
        if (!t.count(base + "/ours") || !t.count(base + "/libpng") || !t.count(base + "/libspng"))
            continue;
        const double ours = t.at(base + "/ours"), png = t.at(base + "/libpng"), spng = t.at(base + "/libspng");
        std::printf("  %-18s ours/libpng %.2f  ours/libspng %.2f  ours/best %.2f  (%zu images)\n", set, ours / png,
                    ours / spng, ours / std::min(png, spng), base == "decode_testimages" ? g_testImages.size() : size_t(1));
    }

    const Bytes libpng9 = encodeLibpng(g_largePixels, LARGE, LARGE, 9);
    std::printf("\nEncoded size of the 2048x2048 image (goal <= 1.01):\n  ours %zu bytes, libpng level 9 %zu bytes, ratio %.4f\n",
                g_large.size(), libpng9.size(), double(g_large.size()) / double(libpng9.size()));
    return 0;
}
