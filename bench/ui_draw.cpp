// Drawing a window of 10 000 widgets into the user-interface pool, each with a background, a
// one-pixel border and one line of text, beside the reference measured in the same run: the
// same rectangles and the same cached text buffers added straight to the pool. Goal: at most
// 1.3 times the reference.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/eventdispatcher.h"
#include "graphics/bitmapfont.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/fontmanager.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "script/luabinder.h"
#include "script/luainterface.h"
#include "ui/uiwidget.h"

#include "ratio.h"

namespace {

constexpr int WIDGETS = 10000;
constexpr int COLUMNS = 100;
constexpr Size CELL{60, 16};

UIWidgetPtr g_window;
BitmapFontPtr g_font;
// What each widget adds, for the reference.
struct Widget
{
    Rect rect;
    CoordsBufferPtr text;
};
std::vector<Widget> g_reference;

void setUp()
{
    g_lua.init();
    // Geometry events reach the widgets' script fields.
    g_lua.registerClass<UIWidget>();
    BitmapFontMetrics metrics;
    metrics.glyphSize = {8, 12};
    metrics.height = 12;
    metrics.fixedGlyphWidth = 6;
    g_font = std::make_shared<BitmapFont>("bench");
    const Size sheet(128, 192);
    g_font->setup(metrics, nullptr, sheet, sheet, std::make_shared<Texture>(std::make_shared<Image>(sheet)));
    g_fonts.setDefaultWidgetFont(g_font);

    g_drawPool.init();
    g_window = std::make_shared<UIWidget>();
    g_window->setRect(Rect(Point(0, 0), Size(CELL.width() * COLUMNS, CELL.height() * (WIDGETS / COLUMNS))));
    for (int i = 0; i < WIDGETS; ++i) {
        const auto widget = std::make_shared<UIWidget>();
        g_window->addChild(widget);
        widget->setRect(Rect(Point((i % COLUMNS) * CELL.width(), (i / COLUMNS) * CELL.height()), CELL));
        widget->setBackgroundColor(Color(40, 50, 70));
        widget->setBorderWidth(1);
        widget->setBorderColor(Color(120, 130, 150));
        widget->setText("item " + std::to_string(i));
    }
    g_dispatcher.poll();

    // One draw fills the widgets' text caches; the reference adds those same buffers.
    g_drawPool.preDraw(DrawPoolType::FOREGROUND_UI,
                       [] { g_window->draw(g_window->getRect(), DrawPoolType::FOREGROUND_UI); });
    for (const UIWidgetPtr& widget : g_window->getChildren())
        g_reference.push_back({widget->getRect(), widget->getTextCoords()});
}

void BM_DrawWidgets(benchmark::State& state)
{
    for (auto _ : state)
        g_drawPool.preDraw(DrawPoolType::FOREGROUND_UI,
                           [] { g_window->draw(g_window->getRect(), DrawPoolType::FOREGROUND_UI); });
    state.SetItemsProcessed(state.iterations() * WIDGETS);
}
BENCHMARK(BM_DrawWidgets)->Unit(benchmark::kMillisecond);

// The same adds in the same order: background, text, then the four border sides.
void BM_AddDirectly(benchmark::State& state)
{
    const Color background(40, 50, 70), border(120, 130, 150);
    for (auto _ : state) {
        g_drawPool.preDraw(DrawPoolType::FOREGROUND_UI, [&] {
            DrawPool* pool = g_drawPool.getCurrentPool();
            for (const Widget& w : g_reference) {
                const Rect& r = w.rect;
                g_drawPool.addFilledRect(r, background);
                pool->add(Color::white, g_font->getTexture(), DrawMethod{}, w.text);
                g_drawPool.addFilledRect(Rect::fromEdges(r.left(), r.top(), r.right(), r.top()), border);
                g_drawPool.addFilledRect(Rect::fromEdges(r.right(), r.top(), r.right(), r.bottom()), border);
                g_drawPool.addFilledRect(Rect::fromEdges(r.left(), r.bottom(), r.right(), r.bottom()), border);
                g_drawPool.addFilledRect(Rect::fromEdges(r.left(), r.top(), r.left(), r.bottom()), border);
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * WIDGETS);
}
BENCHMARK(BM_AddDirectly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    initializeInterleaved(argc, argv, 9);
    setUp();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double widgets = reporter.millis["BM_DrawWidgets"];
    const double reference = reporter.millis["BM_AddDirectly"];
    std::printf("\n%d widgets with a background, a border and a line of text: drawn %.2f ms, added directly "
                "%.2f ms, ratio %.2fx (goal <= 1.3x)\n",
                WIDGETS, widgets, reference, reference > 0 ? widgets / reference : 0.0);
    benchmark::Shutdown();
    g_window->destroy();
    g_window = nullptr;
    g_reference.clear();
    g_fonts.setDefaultWidgetFont(nullptr);
    g_drawPool.terminate();
    g_lua.terminate();
    return 0;
}
