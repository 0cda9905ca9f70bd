// Decode speed of the PNG reader beside libpng and libspng, and encoded size beside libpng's
// smallest output over its compression levels and strategies. The images: PngSuite (from the
// test data folder) and a photo-like 2048x2048 image encoded by libpng, not by our writer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <png.h>
#include <spng.h>
#include <zlib.h>

#include "graphics/apngcodec.h"
#include "ratio.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Holds only the PngSuite files that all three decoders accept (see loadTestImages), so each
// decoder works through the same set; it stays empty when the folder is missing, and then no
// test-image benchmarks are registered.
std::vector<Bytes> g_testImages;
Bytes g_large;       // the photo-like image, RGBA as encoded by libpng (level 6, its default)
Bytes g_largePixels; // its pixels
// Its side: 2048, or 512 in a smoke run, whose sizes only have to keep working.
int g_largeSide = 2048;

// Like a photograph: soft light falling off over broad shapes, colours that drift, and sensor
// grain on every pixel, opaque.
Bytes generatePhoto()
{
    // A fixed seed gives the same pixels, and so the same encoded sizes, on every run; grain has a
    // standard deviation of 3 levels.
    std::mt19937 rng(1234);
    std::normal_distribution<float> grain(0.f, 3.f);
    struct Light
    {
        float x, y, radius, r, g, b;
    };
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    // Twelve coloured lights; the radius scales with the side, so 200 to 1100 pixels at 2048
    // becomes 50 to 275 at 512 and the smoke image keeps the same shapes.
    std::vector<Light> lights(12);
    for (Light& l : lights)
        l = {unit(rng) * g_largeSide,
             unit(rng) * g_largeSide,
             (200 + unit(rng) * 900) * float(g_largeSide) / 2048,
             unit(rng),
             unit(rng),
             unit(rng)};
    Bytes px(size_t(g_largeSide) * g_largeSide * 4);
    for (int y = 0; y < g_largeSide; ++y) {
        for (int x = 0; x < g_largeSide; ++x) {
            // The base colour drifts slowly: sin(x * 0.004) repeats about every 1571 pixels, so
            // neighbouring pixels differ mostly by grain.
            float c[3] = {20.f + 10.f * std::sin(x * 0.004f), 25.f + 10.f * std::cos(y * 0.003f), 30.f};
            for (const Light& l : lights) {
                const float dx = (x - l.x) / l.radius, dy = (y - l.y) / l.radius;
                // The falloff is 1 at a light's centre and 1 / (1 + 3) = 0.25 at one radius away.
                const float fall = 1.f / (1.f + 3.f * (dx * dx + dy * dy));
                c[0] += 150.f * l.r * fall;
                c[1] += 150.f * l.g * fall;
                c[2] += 150.f * l.b * fall;
            }
            uint8_t* p = &px[(size_t(y) * g_largeSide + x) * 4];
            for (int k = 0; k < 3; ++k)
                p[k] = uint8_t(std::clamp(c[k] + grain(rng), 0.f, 255.f));
            p[3] = 255;
        }
    }
    return px;
}

// Used both when registering and when printing in main, so the two names always match the current
// side.
std::string largeName() { return "decode_" + std::to_string(g_largeSide) + "x" + std::to_string(g_largeSide); }

bool decodeOurs(const Bytes& file, Bytes& out)
{
    ApngData apng;
    // A nonzero result is failure; the default image is then taken as the decoded pixels.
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
    // Asks for the RGBA8 output size first so that out can be sized before decoding.
    bool ok = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &n) == 0;
    if (ok) {
        out.resize(n);
        // SPNG_DECODE_TRNS applies tRNS transparency to the alpha channel.
        ok = spng_decode_image(ctx, out.data(), n, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
    }
    spng_ctx_free(ctx);
    return ok;
}

// A read cursor over an in-memory file for libpng's read callback.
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
    // libpng jumps back here on any error, including png_error from the read callback on truncated
    // input; the structs are freed and the decode reports failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep dst, png_size_t n) {
        auto* r = static_cast<MemoryReader*>(png_get_io_ptr(p));
        // Reading past the end does not return: png_error jumps to the setjmp above.
        if (r->pos + n > r->file->size())
            png_error(p, "truncated");
        std::memcpy(dst, r->file->data() + r->pos, n);
        r->pos += n;
    });
    png_read_info(png, info);
    // These transforms bring every colour type and depth to 8-bit RGBA: palettes and low-depth
    // gray are expanded, 16-bit channels cut to 8, gray widened to RGB, and an opaque alpha added
    // where the image has none.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Updating the info applies the transforms, so each row is w * 4 bytes, as laid out below.
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    out.resize(size_t(w) * h * 4);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = out.data() + size_t(y) * w * 4;
    // With interlace handling set, this one call runs every pass over the full row pointers.
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Level and strategy go to zlib; any libpng error yields an empty result, which smallestLibpng
// ignores.
Bytes encodeLibpng(const Bytes& px, int w, int h, int level, int strategy = Z_FILTERED)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            // Each chunk libpng writes is appended to out; no flush function is needed for memory.
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_compression_level(png, level);
    png_set_compression_strategy(png, strategy);
    // 8-bit RGBA without interlacing: px must hold w * h * 4 bytes.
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

// Decodes every file once; the decoded bytes.
size_t decodeAll(Decoder decoder, const std::vector<const Bytes*>& files)
{
    size_t bytes = 0;
    for (const Bytes* f : files) {
        Bytes out; // every decoder hands out a new image
        const bool ok = decoder(*f, out);
        benchmark::DoNotOptimize(ok);
        bytes += out.size();
    }
    return bytes;
}

std::vector<const Bytes*> testImages()
{
    std::vector<const Bytes*> v;
    for (const auto& f : g_testImages)
        v.push_back(&f);
    return v;
}

// Our decoder in turn with each reference, on each set of images.
void registerDecoders()
{
    const std::pair<const char*, Decoder> references[] = {{"libpng", decodeLibpng}, {"libspng", decodeSpng}};
    for (const auto& [name, fn] : references) {
        const Decoder reference = fn;
        // The returned benchmark copies the file list, so each registration owns its own.
        const auto pairs = [reference](std::vector<const Bytes*> files) {
            return [reference, files](benchmark::State& s) {
                measureInTurn(
                    s, [&] { return decodeAll(decodeOurs, files); }, [&] { return decodeAll(reference, files); });
            };
        };
        // The test-image set is registered only when at least one file passed all decoders.
        if (!g_testImages.empty())
            benchmark::RegisterBenchmark((std::string("decode_testimages/") + name).c_str(), pairs(testImages()));
        benchmark::RegisterBenchmark((largeName() + "/" + name).c_str(), pairs({&g_large}))
            ->Unit(benchmark::kMillisecond);
    }
}

void loadTestImages()
{
    const char* env = std::getenv("QLN_TESTDATA_DIR");
    // The environment variable overrides the folder built in at compile time.
    const fs::path root = fs::path(env ? env : QLN_TESTDATA_DIR) / "png";
    if (!fs::is_directory(root)) {
        std::printf("PNG test images (PngSuite) not found at %s: set QLN_TESTDATA_DIR to the test data folder "
                    "(the one holding png/); only the photo-like image is measured\n",
                    root.c_str());
        return;
    }
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".png" && e.path().parent_path().filename() != "crashers")
            paths.push_back(e.path());
    // Directory order is unspecified, so sorting keeps the images in the same order on every run.
    std::sort(paths.begin(), paths.end());
    Bytes out;
    for (const auto& p : paths) {
        std::ifstream in(p, std::ios::binary);
        Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The decoders run in this order and stop at the first failure; out is only scratch here.
        if (decodeSpng(file, out) && decodeLibpng(file, out) && decodeOurs(file, out))
            g_testImages.push_back(std::move(file));
    }
}

// libpng's smallest RGBA encoding: every level with its two matching strategies, and the
// strategies without matching (Huffman only, run lengths, fixed codes) at the highest level,
// where level does not change them further. `quick` tries libpng's default and level 9 only.
size_t smallestLibpng(const Bytes& px, int w, int h, bool quick)
{
    size_t best = SIZE_MAX;
    // An empty encoding means libpng failed and is skipped; if every attempt fails the result
    // stays SIZE_MAX.
    const auto consider = [&](int level, int strategy) {
        const size_t size = encodeLibpng(px, w, h, level, strategy).size();
        if (size != 0)
            best = std::min(best, size);
    };
    // Quick tries levels 6 and 9 (6 + 3); otherwise levels 1 to 9 with two strategies each, 18
    // encodings, plus three below.
    for (int level = quick ? 6 : 1; level <= 9; level += quick ? 3 : 1)
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED})
            consider(level, strategy);
    if (!quick)
        for (int strategy : {Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED})
            consider(9, strategy);
    return best;
}

void printSizes(bool quick)
{
    std::printf("\nEncoded size, ours / libpng's smallest over levels and strategies%s (goal <= 1.01):\n",
                quick ? " (smoke run: levels 6 and 9 only)" : "");
    size_t ours = 0, libpng = 0, images = 0;
    for (const Bytes& file : g_testImages) {
        ApngData apng;
        // An image our reader rejects is left out of both sums, so the ratio compares the same
        // images.
        if (loadApng(std::span<const uint8_t>(file), apng) != 0)
            continue;
        const int w = int(apng.width), h = int(apng.height);
        ours += savePng(w, h, apng.defaultImage.data()).size();
        libpng += smallestLibpng(apng.defaultImage, w, h, quick);
        ++images;
    }
    if (images != 0)
        std::printf("  PngSuite, %zu images as RGBA: ours %zu bytes, libpng %zu bytes, ratio %.4f\n", images, ours,
                    libpng, double(ours) / double(libpng));
    // Both encoders start from the raw pixels, not from g_large, which is already libpng's output.
    const size_t photoOurs = savePng(g_largeSide, g_largeSide, g_largePixels.data()).size();
    const size_t photoLibpng = smallestLibpng(g_largePixels, g_largeSide, g_largeSide, quick);
    std::printf("  photo-like %dx%d: ours %zu bytes, libpng %zu bytes, ratio %.4f\n", g_largeSide, g_largeSide,
                photoOurs, photoLibpng, double(photoOurs) / double(photoLibpng));
}

} // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    for (int i = 1; i < argc; ++i)
        quick = quick || std::string(argv[i]).rfind("--benchmark_min_time", 0) == 0;
    if (quick)
        g_largeSide = 512;
    loadTestImages();
    g_largePixels = generatePhoto();
    g_large = encodeLibpng(g_largePixels, g_largeSide, g_largeSide, 6);
    // Registration needs the images loaded and encoded, and builds its names from the current
    // side.
    registerDecoders();

    benchmark::Initialize(&argc, argv);
    InTurnReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nDecode time, ours in turn with each reference (goal: no slower than the faster one):\n");
    // These names are built the same way as in registerDecoders, set and reference joined by a
    // slash.
    for (const std::string& set : {std::string("decode_testimages"), largeName()})
        for (const char* name : {"libpng", "libspng"})
            reporter.print(std::string(set) + "/" + name, std::string("  ") + set + ", ours", name,
                           InTurnReporter::Reads::Time, 1.0, "decoded byte");
    // Sizes are computed after the timed runs, so the encoding here is never timed.
    printSizes(quick);
    return 0;
}
