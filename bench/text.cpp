// Glyph layout throughput (a 1 MB text wrapped and laid out in the bundled font) and particle
// updates per second (one system of 10 000 particles under gravity and attraction).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <random>

#include "core/clock.h"
#include "graphics/bitmapfont.h"
#include "graphics/image.h"
#include "graphics/particlesystem.h"

namespace {

// Reads the bundled 8x12 PNG straight from the source tree and sets up fixed metrics; it returns
// null when the image does not decode, and each benchmark turns that into a skipped run instead of
// a crash.
std::shared_ptr<BitmapFont> bundledFont()
{
    std::ifstream file(QLN_SOURCE_DIR "/data/fonts/quillon-8x12.png", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const ImagePtr image = Image::loadPNG(bytes);
    if (!image)
        return nullptr;
    BitmapFontMetrics metrics;
    metrics.glyphSize = {8, 12};
    metrics.height = 12;
    metrics.spaceWidth = 4;
    metrics.spacing = {1, 0};
    auto font = std::make_shared<BitmapFont>("quillon-8x12");
    font->setup(metrics, image->getPixelData(), image->getSize(), image->getSize(), nullptr);
    return font;
}

// Words of 1 to 12 letters with a paragraph break now and then, as chat logs and books have.
std::string megabyteOfText()
{
    // A fixed seed gives every run and every benchmark the same text, so figures compare across
    // runs.
    std::mt19937 rng(42);
    std::string text;
    text.reserve(1 << 20);
    while (text.size() < (1 << 20)) {
        const int length = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < length; ++i)
            text += static_cast<char>('a' + rng() % 26);
        // About one separator in 40 is a newline, the paragraph break; the rest are spaces.
        text += rng() % 40 == 0 ? '\n' : ' ';
    }
    // The loop can overshoot by up to 13 bytes (12 letters and a separator), so this trims to
    // exactly 1,048,576 bytes, possibly cutting the last word.
    text.resize(1 << 20);
    return text;
}

void BM_WrapAndLayout(benchmark::State& state)
{
    const auto font = bundledFont();
    if (!font) {
        state.SkipWithError("bundled font missing");
        return;
    }
    const std::string text = megabyteOfText();
    const TextWrapOptions options;
    std::vector<Point> positions;
    Size size;
    for (auto _ : state) {
        // Wrapping to 320 pixels is redone each iteration, so its cost is timed together with the
        // top-left layout.
        const std::string wrapped = font->wrapText(text, 320, options);
        font->calculateGlyphsPositions(wrapped, Fw::AlignTopLeft, positions, &size);
        benchmark::DoNotOptimize(size);
    }
    // An iteration-invariant rate multiplies this per-iteration count by the iterations and
    // divides by the time, so it counts every input byte, spaces and newlines included, per
    // second.
    state.counters["glyphs/s"] =
        benchmark::Counter(static_cast<double>(text.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WrapAndLayout)->Unit(benchmark::kMillisecond);

void BM_LayoutCentred(benchmark::State& state)
{
    const auto font = bundledFont();
    if (!font) {
        state.SkipWithError("bundled font missing");
        return;
    }
    // Wrapping happens once, outside the loop, so only the centred layout is timed; the rate below
    // uses the wrapped text's size.
    const std::string wrapped = font->wrapText(megabyteOfText(), 320, {});
    std::vector<Point> positions;
    Size size;
    for (auto _ : state) {
        font->calculateGlyphsPositions(wrapped, Fw::AlignCenter, positions, &size);
        benchmark::DoNotOptimize(positions.data());
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(static_cast<double>(wrapped.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LayoutCentred)->Unit(benchmark::kMillisecond);

void BM_ParticleUpdate(benchmark::State& state)
{
    constexpr int COUNT = 10000;
    // A frozen clock makes each update see exactly the step set below, whatever real time passes.
    g_clock.freeze(true);
    int64_t micros = 0;
    g_clock.setMicros(micros);

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> spread(-100.f, 100.f);
    auto system = std::make_shared<ParticleSystem>();
    for (int i = 0; i < COUNT; ++i) {
        auto p = std::make_shared<Particle>();
        p->duration = -1.f;
        p->position = {spread(rng), spread(rng)};
        p->velocity = {spread(rng), spread(rng)};
        p->startSize = {8, 8};
        p->finalSize = {16, 16};
        p->colors = {Color::red, Color::blue};
        p->colorsStops = {0.f, 1.f};
        system->particles.push_back(std::move(p));
    }
    auto gravity = std::make_shared<GravityAffector>();
    gravity->delay = -1.f;
    auto attraction = std::make_shared<AttractionAffector>();
    attraction->delay = -1.f;
    attraction->reduction = 10.f;
    system->affectors = {gravity, attraction};

    for (auto _ : state) {
        // 16,600 µs is about one 60 Hz frame.
        micros += 16600; // one fixed step per update
        g_clock.setMicros(micros);
        system->update();
    }
    // Unfreezes the clock so later benchmarks in the same program read real time again.
    g_clock.freeze(false);
    state.counters["particles/s"] = benchmark::Counter(COUNT, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParticleUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
