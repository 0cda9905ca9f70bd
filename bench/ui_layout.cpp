// A window of 10 000 widgets laid out again after its width changes, geometry events included,
// beside the cost every layout must pay, measured in the same run: the same rectangles,
// precomputed, applied with setRect in the same order, with the same event processing.
//
// The window holds 2 500 rows in a vertical box layout; each row holds three children anchored
// to the row and to each other (a fixed left cell, a fixed right cell, and a middle cell
// stretched between them).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/eventdispatcher.h"
#include "core/heap.h"
#include "script/luabinder.h"
#include "ui/uianchorlayout.h"
#include "ui/uiboxlayout.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

#include "ratio.h"

namespace {

constexpr int ROWS = 2500;
constexpr int ROW_HEIGHT = 20;
constexpr int WIDTHS[2] = {800, 640};

struct Window
{
    UIWidgetPtr root;
    // Every widget in the order the layouts place them: the window, then each row followed
    // by its left, right and middle cells (the middle one waits for both).
    std::vector<UIWidgetPtr> placementOrder;
};

Window buildWindow()
{
    Window window;
    window.root = std::make_shared<UIWidget>();
    window.root->setId("window");
    window.root->setRect(Rect(0, 0, WIDTHS[0], ROWS * ROW_HEIGHT));
    window.root->setLayout(std::make_shared<UIVerticalLayout>(window.root));
    window.placementOrder.push_back(window.root);
    for (int i = 0; i < ROWS; ++i) {
        const UIWidgetPtr row = std::make_shared<UIWidget>();
        row->resize(0, ROW_HEIGHT);
        window.root->addChild(row);
        const UIWidgetPtr left = std::make_shared<UIWidget>(), middle = std::make_shared<UIWidget>(),
                          right = std::make_shared<UIWidget>();
        left->setId("left");
        middle->setId("middle");
        right->setId("right");
        left->resize(50, 0);
        right->resize(50, 0);
        for (const UIWidgetPtr& cell : {left, middle, right})
            row->addChild(cell);
        for (const UIWidgetPtr& cell : {left, middle, right}) {
            cell->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
            cell->addAnchor(Fw::AnchorBottom, "parent", Fw::AnchorBottom);
        }
        left->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
        middle->addAnchor(Fw::AnchorLeft, "prev", Fw::AnchorRight);
        middle->addAnchor(Fw::AnchorRight, "next", Fw::AnchorLeft);
        middle->setMarginHorizontal(2);
        right->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
        for (const UIWidgetPtr& widget : {row, left, right, middle})
            window.placementOrder.push_back(widget);
    }
    g_dispatcher.poll();
    return window;
}

// The window at the other width: the relayout benchmark starts from the first width.
int otherWidth(const Window& window)
{
    return window.root->getWidth() == WIDTHS[0] ? WIDTHS[1] : WIDTHS[0];
}

void setWidth(const Window& window, int width)
{
    window.root->setRect(Rect(0, 0, width, ROWS * ROW_HEIGHT));
}

// The rectangles of every widget at each width, in placement order.
std::map<int, std::vector<Rect>> precomputeRects(const Window& window)
{
    std::map<int, std::vector<Rect>> rects;
    for (const int width : WIDTHS) {
        setWidth(window, width);
        g_dispatcher.poll();
        for (const UIWidgetPtr& widget : window.placementOrder)
            rects[width].push_back(widget->getRect());
    }
    return rects;
}

// Every layout of the window stops placing anything.
void suspendLayouts(const Window& window)
{
    for (const UIWidgetPtr& widget : window.placementOrder)
        if (const UILayoutPtr& layout = widget->getLayout())
            layout->disableUpdates();
}

void resumeLayouts(const Window& window)
{
    for (const UIWidgetPtr& widget : window.placementOrder)
        if (const UILayoutPtr& layout = widget->getLayout())
            layout->enableUpdates();
}

void setUp()
{
    if (g_lua.isInitialized())
        return;
    g_lua.init();
    g_lua.registerClass<UIWidget>();
    // Far from every widget, so that no move asks for a new hovered widget.
    g_ui.setPointerPositionReader([] { return Point(-100000, -100000); });
}

// One timed step of each side, apart so that a profiler can tell them from the set-up.
// Each side has two phases: placing (the layout pass, or the setRect calls) and the geometry
// events of the dispatcher pass that follows.
[[gnu::noinline]] void placeByLayouts(const Window& window)
{
    setWidth(window, otherWidth(window));
}

[[gnu::noinline]] void placeByRects(const Window& window, const std::vector<Rect>& rects)
{
    for (size_t i = 0; i < rects.size(); ++i)
        window.placementOrder[i]->setRect(rects[i]);
}

[[gnu::noinline]] void runEvents()
{
    g_dispatcher.poll();
}

void relayout(const Window& window)
{
    placeByLayouts(window);
    runEvents();
}

void applyRects(const Window& window, const std::vector<Rect>& rects)
{
    placeByRects(window, rects);
    runEvents();
}

// The one window both sides work on, built once: the same widgets at the same addresses, so
// that neither side gains from where the allocator happened to put its own copy.
struct Shared
{
    Window window;
    std::map<int, std::vector<Rect>> rects;
};

std::unique_ptr<Shared> g_shared;

Shared& shared()
{
    if (!g_shared) {
        setUp();
        g_shared = std::make_unique<Shared>(Shared{buildWindow(), {}});
        g_shared->rects = precomputeRects(g_shared->window);
    }
    return *g_shared;
}

// Twice the largest cache a core shares on the machines this runs on (32 MiB of level 3 per
// core complex): reading it through leaves none of the window in the caches.
constexpr size_t EVICTION_BYTES = size_t{64} << 20;

// Each step of the goal's figure starts from caches that hold none of the window, as a relayout
// after a resize does in the client: there the frame's drawing and everything else ran since
// the widgets were last touched. Timed back to back instead, each side keeps as much of its
// working set in the shared caches as the neighbours leave it, and the setRect side, which
// reads fewer lines of each widget, fits where the layouts do not: the ratio then follows the
// machine's load rather than the code.
void evictCaches()
{
    static std::vector<uint8_t> buffer(EVICTION_BYTES, 1);
    uint64_t sum = 0;
    for (size_t i = 0; i < buffer.size(); i += 64)
        sum += buffer[i];
    benchmark::DoNotOptimize(sum);
}

// For context, no goal: steps back to back, each side in its own benchmark.
void BM_Relayout(benchmark::State& state)
{
    const Window& window = shared().window;
    for (auto _ : state)
        relayout(window);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(window.placementOrder.size()));
}

// The same rectangles applied directly to the same window, with every layout suspended so that
// none places anything; the geometry events run as they do after a relayout.
void BM_PrecomputedRects(benchmark::State& state)
{
    Shared& data = shared();
    const Window& window = data.window;
    suspendLayouts(window);
    for (auto _ : state)
        applyRects(window, data.rects[otherWidth(window)]);
    resumeLayouts(window);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(window.placementOrder.size()));
}

// The goal's figure: both sides in turn within every iteration, each step from cold caches, and
// the ratio of each such pair. The load of a shared machine changes within seconds, faster than
// repetitions of separate benchmarks alternate, so one side's repetitions can meet a busier
// machine than the other's; the two steps of a pair lie tens of milliseconds apart and meet the
// same. Which side goes first alternates.
void BM_InTurn(benchmark::State& state)
{
    Shared& data = shared();
    const Window& window = data.window;
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // One step from cold caches: the placing and the events that follow, in milliseconds.
    const auto coldStep = [&](const auto& place) {
        evictCaches();
        const Clock::time_point start = Clock::now();
        place();
        const Clock::time_point placed = Clock::now();
        runEvents();
        return std::array<double, 2>{ms(placed - start), ms(Clock::now() - placed)};
    };
    // Both sides must leave every widget where the other one does.
    const auto placedAsPrecomputed = [&] {
        const std::vector<Rect>& expected = data.rects[window.root->getWidth()];
        for (size_t i = 0; i < expected.size(); ++i)
            if (window.placementOrder[i]->getRect() != expected[i])
                return false;
        return true;
    };
    const auto layoutStep = [&] {
        const auto phases = coldStep([&] { placeByLayouts(window); });
        if (!placedAsPrecomputed())
            state.SkipWithError("the layouts placed a widget elsewhere than the precomputed rectangle");
        return phases;
    };
    const auto rectStep = [&] {
        suspendLayouts(window);
        const auto phases = coldStep([&] { placeByRects(window, data.rects[otherWidth(window)]); });
        resumeLayouts(window);
        return phases;
    };
    // Per pair: the layout pass, its events, the setRect calls, their events, and the ratio.
    std::array<std::vector<double>, 5> samples;
    for (auto _ : state) {
        std::array<double, 2> layout{}, rect{};
        if (samples[0].size() % 2 == 0) {
            layout = layoutStep();
            rect = rectStep();
        } else {
            rect = rectStep();
            layout = layoutStep();
        }
        const double layoutMs = layout[0] + layout[1], rectMs = rect[0] + rect[1];
        for (const auto& [i, value] : {std::pair{0, layout[0]}, {1, layout[1]}, {2, rect[0]}, {3, rect[1]}, {4, layoutMs / rectMs}})
            samples[static_cast<size_t>(i)].push_back(value);
        state.SetIterationTime((layoutMs + rectMs) / 1000);
    }
    const char* names[] = {"layout_pass_ms", "layout_events_ms", "setrect_ms", "setrect_events_ms", "ratio"};
    for (size_t i = 0; i < samples.size(); ++i)
        state.counters[names[i]] = medianOf(samples[i]);
}

} // namespace

BENCHMARK(BM_InTurn)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Relayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrecomputedRects)->Unit(benchmark::kMillisecond);

// "--steps=N layouts" or "--steps=N rects" runs N steps of the side named without the
// benchmark library, for a profiler. "--steps=N" alone runs the two sides in turn, each step
// starting from caches the other side has just used, and prints the milliseconds of each phase.
int profileSteps(int steps, std::string_view side)
{
    setUp();
    const Window window = buildWindow();
    const Window reference = buildWindow();
    std::map<int, std::vector<Rect>> rects = precomputeRects(window);
    suspendLayouts(reference);
    using Clock = std::chrono::steady_clock;
    std::array<Clock::duration, 4> spent{}; // layout pass, its events, setRect calls, their events
    const auto timed = [&](size_t phase, const auto& work) {
        const Clock::time_point start = Clock::now();
        work();
        spent[phase] += Clock::now() - start;
    };
    for (int i = 0; i < steps; ++i) {
        if (side != "rects") {
            timed(0, [&] { placeByLayouts(window); });
            timed(1, [] { runEvents(); });
        }
        if (side != "layouts") {
            timed(2, [&] { placeByRects(reference, rects[otherWidth(reference)]); });
            timed(3, [] { runEvents(); });
        }
    }
    if (side.empty() && steps > 0) {
        std::array<double, 4> ms{};
        for (size_t i = 0; i < ms.size(); ++i)
            ms[i] = std::chrono::duration<double, std::milli>(spent[i]).count() / steps;
        std::printf("per step, in turn: layout pass %.2f ms + events %.2f ms; setRect calls %.2f ms + events %.2f ms; "
                    "ratio %.2fx (goal <= 1.5x)\n",
                    ms[0], ms[1], ms[2], ms[3], (ms[0] + ms[1]) / (ms[2] + ms[3]));
    }
    window.root->destroy();
    reference.root->destroy();
    g_dispatcher.poll();
    g_lua.terminate();
    return 0;
}

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string_view(argv[1]).starts_with("--steps="))
        return profileSteps(std::atoi(argv[1] + 8), argc >= 3 ? argv[2] : "");

    // The allocator set up as the program's start-up sets it, for the geometry events' callbacks.
    heap::configure();
    initializeInterleaved(argc, argv, 7);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    if (const auto it = reporter.counters.find("BM_InTurn/manual_time"); it != reporter.counters.end()) {
        const std::map<std::string, double>& c = it->second;
        std::printf("\n%d widgets relaid out after a width change, in turn with the reference, each step from cold caches: "
                    "layouts %.2f ms (pass %.2f + events %.2f), precomputed rectangles %.2f ms (setRect %.2f + events "
                    "%.2f), ratio %.2fx (median of the pairs' ratios; goal <= 1.5x)\n",
                    ROWS * 4 + 1, c.at("layout_pass_ms") + c.at("layout_events_ms"), c.at("layout_pass_ms"),
                    c.at("layout_events_ms"), c.at("setrect_ms") + c.at("setrect_events_ms"), c.at("setrect_ms"),
                    c.at("setrect_events_ms"), c.at("ratio"));
    }
    const double warmRelayout = reporter.millis["BM_Relayout"];
    const double warmReference = reporter.millis["BM_PrecomputedRects"];
    if (warmReference > 0)
        std::printf("context: separate benchmarks, steps back to back, caches as the machine's load leaves them: layouts "
                    "%.2f ms, precomputed rectangles %.2f ms, ratio %.2fx (no goal)\n",
                    warmRelayout, warmReference, warmRelayout / warmReference);
    benchmark::Shutdown();
    if (g_shared) {
        g_shared->window.root->destroy();
        g_dispatcher.poll();
        g_shared.reset();
    }
    g_lua.terminate();
    return 0;
}
