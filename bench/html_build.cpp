// Building a page of 2 000 elements with g_html.load, beside building the same number of
// widgets with the same style keys from a wyui file with g_ui.loadUI, measured in the same run.
// Both read their file through the resource manager; the page carries one sheet of two rules
// (a plain one and a hover block, like the wyui style) and no texts, so both trees have 2 001
// widgets. The hooks of the script library are absent: a missing hook costs one lookup.
// Then a hostile page of 100 000 nested divs (1.1 MB), which the depth limit cuts to 512
// levels, beside the page of those 512 levels written out: the rest should cost no more than
// reading it.
// Then opening and closing (load, drain, destroy) pages of 10 000 and 100 000 sibling divs: the
// time per div must stay flat, linear in the page's size.
// Then closing pages of 20 000 and 10 000 cells right under the html element (g_html.destroy),
// in turn, loaded into the UI root after a child it holds already, as the client's root holds
// the login window: twice the cells must take about twice the time.
// Last, closing small pages (two top-level elements each) in a panel of 80 000 plain children,
// the pages at the front of its list or at its back, beside destroying the same widgets one by
// one: a close costs what its own widgets cost wherever the page stands.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/wyml/wymldocument.h"
#include "html/htmlmanager.h"
#include "html/htmlparser.h"
#include "script/luabinder.h"
#include "script/luavaluecasts.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

#include "ratio.h"

namespace {

constexpr int ELEMENTS = 2000;
constexpr int NESTED = 100000;
// A checking build's smoke run opens pages a tenth of the size: the same paths, in seconds.
#ifdef NDEBUG
constexpr int SIBLINGS_FEW = 10000;
constexpr int SIBLINGS_MANY = 100000;
constexpr int CELLS_FEW = 10000;
constexpr int PANEL_CHILDREN = 80000;
constexpr int SMALL_PAGES = 200;
#else
constexpr int SIBLINGS_FEW = 1000;
constexpr int SIBLINGS_MANY = 10000;
constexpr int CELLS_FEW = 1000;
constexpr int PANEL_CHILDREN = 8000;
constexpr int SMALL_PAGES = 20;
#endif
constexpr int SMALL_PAGE_TOPS = 2;
constexpr int CELLS_MANY = 2 * CELLS_FEW;

std::filesystem::path g_folder;

void write(const std::string& name, const std::string& text)
{
    std::ofstream(g_folder / name, std::ios::binary | std::ios::trunc) << text;
}

void setUp()
{
    if (g_lua.isInitialized())
        return;
    g_logger.setLevel(Fw::LogError);
    g_folder = std::filesystem::temp_directory_path() / fmt::format("qln_bench_html_{}", ::getpid());
    std::filesystem::create_directories(g_folder / "modules" / "bench");
    g_resources.init(nullptr);
    g_resources.addSearchPath(g_folder.string(), true);
    g_lua.init();
    g_lua.registerClass<UIWidget>();
    g_lua.bindClassStaticFn<UIWidget>("create", [] { return std::make_shared<UIWidget>(); });
    g_ui.init();
    for (const char* style : {"UIHTML < UIWidget", "div < UIHTML", "p < UIHTML"})
        g_ui.importStyleFromWYML(WYMLDocument::parse(style, "bench.wyui")->childAt(0));

    std::string page = "<style>p { margin-top: 2; padding-left: 3 } p:hover { padding-left: 1 }</style>\n"
                       "<html><div id=\"page\">\n";
    std::string layout = "P < p\n  margin-top: 2\n  padding-left: 3\n  $hover:\n    padding-left: 1\n"
                         "div\n  id: page\n";
    for (int i = 0; i < ELEMENTS; ++i) {
        page += fmt::format("<p id=\"p{}\"></p>\n", i);
        layout += fmt::format("  P\n    id: p{}\n", i);
    }
    page += "</div></html>\n";
    write("modules/bench/page.html", page);
    write("page.wyui", layout);

    // The html element is the first level.
    const auto nested = [](size_t divs) {
        std::string text = "<html>";
        for (size_t i = 0; i < divs; ++i)
            text += "<div>";
        for (size_t i = 0; i < divs; ++i)
            text += "</div>";
        return text + "</html>";
    };
    write("modules/bench/nested.html", nested(NESTED));
    write("modules/bench/kept.html", nested(HtmlDefaultMaxDepth - 1));
    for (const int count : {SIBLINGS_FEW, SIBLINGS_MANY}) {
        std::string text = "<html>";
        for (int i = 0; i < count; ++i)
            text += "<div></div>";
        write(fmt::format("modules/bench/siblings{}.html", count), text + "</html>");
    }
    for (const int count : {CELLS_FEW, CELLS_MANY}) {
        std::string text = "<html>";
        for (int i = 0; i < count; ++i)
            text += "<td>x</td>";
        write(fmt::format("modules/bench/cells{}.html", count), text + "</html>");
    }
    write("modules/bench/small.html", "<html><div>one</div><p>two</p></html>");
}

void finish(const UIWidgetPtr& widget)
{
    if (!widget)
        std::abort();
    widget->destroy();
    g_dispatcher.poll();
}

void BM_HtmlLoad(benchmark::State& state)
{
    setUp();
    const UIWidgetPtr& root = g_ui.getRootWidget();
    for (auto _ : state) {
        const uint32_t id = g_html.load("bench", "page.html", root);
        // The drain of the queued alignment tasks belongs to the build.
        g_dispatcher.poll();
        state.PauseTiming();
        finish(g_html.getRootWidget(id));
        g_html.destroy(id);
        state.ResumeTiming();
    }
}

void loadPage(benchmark::State& state, const char* file)
{
    setUp();
    const UIWidgetPtr& root = g_ui.getRootWidget();
    for (auto _ : state) {
        const uint32_t id = g_html.load("bench", file, root);
        g_dispatcher.poll();
        state.PauseTiming();
        g_html.destroy(id);
        g_dispatcher.poll();
        state.ResumeTiming();
    }
}

void BM_HtmlLoadNested(benchmark::State& state) { loadPage(state, "nested.html"); }

void BM_HtmlLoadKept(benchmark::State& state) { loadPage(state, "kept.html"); }

void BM_HtmlOpenCloseSiblings(benchmark::State& state)
{
    setUp();
    const std::string file = fmt::format("siblings{}.html", state.range(0));
    const UIWidgetPtr& root = g_ui.getRootWidget();
    for (auto _ : state) {
        const uint32_t id = g_html.load("bench", file, root);
        g_dispatcher.poll();
        g_html.destroy(id);
        g_dispatcher.poll();
    }
}

// The processor time of closing the page, per page: the many cells as our side, the few as the
// reference. The root's first child stays before the page.
void BM_HtmlCloseTopSiblings(benchmark::State& state)
{
    setUp();
    const UIWidgetPtr& root = g_ui.getRootWidget();
    const UIWidgetPtr window = std::make_shared<UIWidget>();
    root->insertChild(1, window);
    uint32_t id = 0;
    const auto close = [&] {
        g_html.destroy(id);
        g_dispatcher.poll();
        return 1;
    };
    measureInTurn(
        state,
        [&](bool many) {
            id = g_html.load("bench", fmt::format("cells{}.html", many ? CELLS_MANY : CELLS_FEW), root);
            g_dispatcher.poll();
        },
        close, close);
    window->destroy();
    g_dispatcher.poll();
}

// The processor time of closing each small page (g_html.destroy) as our side, of destroying its
// top widgets one by one as the reference, without the deferred work both leave to the next
// dispatcher pass. Argument 0 puts the pages at the front of the panel's list, 1 at its back.
void BM_HtmlCloseSmallPages(benchmark::State& state)
{
    setUp();
    const bool front = state.range(0) == 0;
    const UIWidgetPtr panel = std::make_shared<UIWidget>();
    g_ui.getRootWidget()->addChild(panel);
    for (int i = 0; i < PANEL_CHILDREN; ++i)
        panel->addChild(std::make_shared<UIWidget>());
    std::vector<uint32_t> pages;
    std::vector<UIWidgetPtr> tops;
    const auto open = [&](bool) {
        // The deferred work of the last step (the panel's index states and layout, a pass over
        // all its children either way) and the documents the reference left go first.
        g_dispatcher.poll();
        for (const uint32_t id : pages)
            g_html.destroy(id);
        pages.clear();
        for (int i = 0; i < SMALL_PAGES; ++i)
            pages.push_back(g_html.load("bench", "small.html", panel));
        g_dispatcher.poll();
        const UIWidgetList& children = panel->getChildren();
        const auto firstTop = children.end() - SMALL_PAGES * SMALL_PAGE_TOPS;
        tops.assign(firstTop, children.end());
        if (front) {
            std::vector<UIWidgetPtr> order(firstTop, children.end());
            order.insert(order.end(), children.begin(), firstTop);
            panel->reorderChildren(order);
            g_dispatcher.poll();
        }
    };
    measureInTurn(
        state, open,
        [&] {
            for (const uint32_t id : pages)
                g_html.destroy(id);
            pages.clear();
            return SMALL_PAGES;
        },
        [&] {
            for (const UIWidgetPtr& widget : tops)
                widget->destroy();
            return SMALL_PAGES;
        });
    for (const uint32_t id : pages)
        g_html.destroy(id);
    panel->destroy();
    g_dispatcher.poll();
}

void BM_LoadUI(benchmark::State& state)
{
    setUp();
    const UIWidgetPtr& root = g_ui.getRootWidget();
    for (auto _ : state) {
        const UIWidgetPtr window = g_ui.loadUI("/page.wyui", root);
        g_dispatcher.poll();
        state.PauseTiming();
        finish(window);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_HtmlLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadUI)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlLoadNested)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlLoadKept)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlOpenCloseSiblings)->Arg(SIBLINGS_FEW)->Arg(SIBLINGS_MANY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlCloseTopSiblings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlCloseSmallPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    initializeInterleaved(argc, argv, 7);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double html = reporter.millis["BM_HtmlLoad"], wyui = reporter.millis["BM_LoadUI"];
    std::printf("\na page of %d elements with g_html.load: %.2f ms, the same widgets with g_ui.loadUI: %.2f ms, "
                "ratio %.2fx (goal <= 3x)\n",
                ELEMENTS, html, wyui, wyui > 0 ? html / wyui : 0.0);
    const double nested = reporter.millis["BM_HtmlLoadNested"], kept = reporter.millis["BM_HtmlLoadKept"];
    std::printf("a page of %d nested divs: %.2f ms, the %zu levels the depth limit keeps written out: %.2f ms, "
                "ratio %.2fx (goal < 1 s)\n",
                NESTED, nested, HtmlDefaultMaxDepth, kept, kept > 0 ? nested / kept : 0.0);
    const double few = reporter.millis[fmt::format("BM_HtmlOpenCloseSiblings/{}", SIBLINGS_FEW)];
    const double many = reporter.millis[fmt::format("BM_HtmlOpenCloseSiblings/{}", SIBLINGS_MANY)];
    std::printf("opening and closing %d sibling divs: %.2f ms, %d: %.2f ms, ratio %.2fx (goal <= %.0fx, linear)\n",
                SIBLINGS_MANY, many, SIBLINGS_FEW, few, few > 0 ? many / few : 0.0, 1.2 * SIBLINGS_MANY / SIBLINGS_FEW);
    const std::map<std::string, double>& closing = reporter.counters["BM_HtmlCloseTopSiblings"];
    const auto counter = [&](const char* name) {
        const auto it = closing.find(name);
        return it == closing.end() ? 0.0 : it->second;
    };
    std::printf("closing a page of %d top-level sibling cells after a kept child: %.2f ms, %d: %.2f ms, ratio %.2fx "
                "(goal near 2x, linear; median of interleaved pairs)\n",
                CELLS_MANY, counter("ours_ns") / 1e6, CELLS_FEW, counter("reference_ns") / 1e6, counter("ratio"));
    for (const auto& [arg, where] : {std::pair{0, "front"}, std::pair{1, "back"}}) {
        const std::map<std::string, double>& small = reporter.counters[fmt::format("BM_HtmlCloseSmallPages/{}", arg)];
        const auto value = [&](const char* name) {
            const auto it = small.find(name);
            return it == small.end() ? 0.0 : it->second;
        };
        std::printf("closing a page of %d top-level elements at the %s of %d children: %.1f us, destroying its "
                    "widgets one by one: %.1f us, ratio %.2fx (goal <= 2x; median of interleaved pairs)\n",
                    SMALL_PAGE_TOPS, where, PANEL_CHILDREN, value("ours_ns") / 1e3, value("reference_ns") / 1e3,
                    value("ratio"));
    }
    benchmark::Shutdown();
    g_html.terminate();
    g_ui.terminate();
    g_lua.terminate();
    std::filesystem::remove_all(g_folder);
    return 0;
}
