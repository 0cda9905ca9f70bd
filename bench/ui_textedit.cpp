// Typing one character at the end of a 10 KB multi-line text edit: the displayed text and its
// index maps, the layout with scrolling and the glyph rectangles and quads. Beside it, in the
// same run, the font's own layout of the same text (calculateGlyphsPositions), the least any
// relayout must do. Each step types a byte and takes it away again, on both sides.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/eventdispatcher.h"
#include "graphics/bitmapfont.h"
#include "graphics/fontmanager.h"
#include "script/luabinder.h"
#include "script/luainterface.h"
#include "ui/uitextedit.h"

#include "ratio.h"

namespace {

constexpr size_t TEXT_BYTES = 10 * 1024;
constexpr size_t LINE_BYTES = 64;

std::shared_ptr<BitmapFont> font()
{
    static const std::shared_ptr<BitmapFont> s_font = [] {
        BitmapFontMetrics metrics;
        metrics.glyphSize = {8, 12};
        metrics.height = 12;
        metrics.fixedGlyphWidth = 7;
        auto f = std::make_shared<BitmapFont>("bench");
        f->setup(metrics, nullptr, Size(128, 192), Size(128, 192), nullptr);
        return f;
    }();
    return s_font;
}

// Lines of 63 letters and spaces and a break, 10 KB in all.
std::string text()
{
    std::string out;
    out.reserve(TEXT_BYTES);
    while (out.size() < TEXT_BYTES) {
        const char c = static_cast<char>(out.size() % 7 == 6 ? ' ' : 'a' + out.size() % 26);
        out += (out.size() + 1) % LINE_BYTES == 0 ? '\n' : c;
    }
    return out;
}

void setUp()
{
    if (g_lua.isInitialized())
        return;
    g_lua.init();
    g_lua.registerClass<UIWidget>();
    g_lua.registerClass<UITextEdit, UIWidget>();
    g_fonts.setDefaultWidgetFont(font());
}

void BM_TypeAtTheEnd(benchmark::State& state)
{
    setUp();
    const auto edit = std::make_shared<UITextEdit>();
    edit->setRect(Rect(0, 0, 640, 480));
    edit->setMultiline(true);
    edit->setText(text());
    edit->setCursorPos(-1);
    for (auto _ : state) {
        edit->appendText("x");
        edit->removeCharacter(false);
    }
    edit->destroy();
    g_dispatcher.poll();
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_FontLayout(benchmark::State& state)
{
    setUp();
    const std::string base = text();
    const std::string typed = base + "x";
    std::vector<Point> positions;
    Size size;
    for (auto _ : state) {
        font()->calculateGlyphsPositions(typed, Fw::AlignTopLeft, positions, &size);
        font()->calculateGlyphsPositions(base, Fw::AlignTopLeft, positions, &size);
        benchmark::DoNotOptimize(positions.data());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

} // namespace

BENCHMARK(BM_TypeAtTheEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FontLayout)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    initializeInterleaved(argc, argv, 7);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double typing = reporter.millis["BM_TypeAtTheEnd"];
    const double layout = reporter.millis["BM_FontLayout"];
    std::printf("\ntyping a byte at the end of a %zu-byte multi-line edit (and taking it away): %.1f us, "
                "the font's layout of the same texts %.1f us, ratio %.2fx (goal <= 2x)\n",
                TEXT_BYTES, typing, layout, layout > 0 ? typing / layout : 0.0);
    benchmark::Shutdown();
    g_lua.terminate();
    return 0;
}
