// A window of 10 000 widgets laid out again after its width changes, beside the cost every
// layout must pay, in turn in the same run: the same rectangles, precomputed, applied with
// setRect in the same order. The geometry events that follow either are timed apart.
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
#include <utility>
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
int otherWidth(const Window& window) { return window.root->getWidth() == WIDTHS[0] ? WIDTHS[1] : WIDTHS[0]; }

void setWidth(const Window& window, int width) { window.root->setRect(Rect(0, 0, width, ROWS * ROW_HEIGHT)); }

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
[[gnu::noinline]] void placeByLayouts(const Window& window) { setWidth(window, otherWidth(window)); }

[[gnu::noinline]] void placeByRects(const Window& window, const std::vector<Rect>& rects)
{
    for (size_t i = 0; i < rects.size(); ++i)
        window.placementOrder[i]->setRect(rects[i]);
}

[[gnu::noinline]] void runEvents() { g_dispatcher.poll(); }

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

// Keeps the window's layouts suspended while the reference places it, and checks after each
// layout pass that the layouts put every widget where the reference does.
struct Sides
{
    Shared& data = shared();
    const Window& window = data.window;
    bool suspended = false;
    bool laidOut = false;

    bool placedAsPrecomputed() const
    {
        const std::vector<Rect>& expected = data.rects[window.root->getWidth()];
        for (size_t i = 0; i < expected.size(); ++i)
            if (window.placementOrder[i]->getRect() != expected[i])
                return false;
        return true;
    }
    // Before a step of either side: the previous step's geometry events run, and the layouts
    // are suspended for the reference only.
    void prepare(benchmark::State& state, bool layouts)
    {
        runEvents();
        if (std::exchange(laidOut, false) && !placedAsPrecomputed())
            state.SkipWithError("the layouts placed a widget elsewhere than the precomputed rectangle");
        if (layouts == suspended) {
            if (layouts)
                resumeLayouts(window);
            else
                suspendLayouts(window);
            suspended = !layouts;
        }
    }
    void placeByLayouts()
    {
        ::placeByLayouts(window);
        laidOut = true;
    }
    void placeByRects() { ::placeByRects(window, data.rects[otherWidth(window)]); }
    void finish(benchmark::State& state)
    {
        prepare(state, true);
        state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(window.placementOrder.size()));
    }
};

// The goal's figure: the placing alone, the layout pass in turn with the setRect calls, each
// from the caches the previous step left (warm, as a window resized by dragging). The geometry
// events each placing queues run untimed before the next step.
void BM_Placing(benchmark::State& state)
{
    Sides sides;
    measureInTurn(
        state, [&](bool layouts) { sides.prepare(state, layouts); },
        [&] {
            sides.placeByLayouts();
            return sides.window.placementOrder.size();
        },
        [&] {
            sides.placeByRects();
            return sides.window.placementOrder.size();
        });
    sides.finish(state);
}

// For context: the geometry events after each side's placing, the same events either way; the
// placing runs untimed before them.
void BM_GeometryEvents(benchmark::State& state)
{
    Sides sides;
    const auto events = [&] {
        runEvents();
        return sides.window.placementOrder.size();
    };
    measureInTurn(
        state,
        [&](bool layouts) {
            sides.prepare(state, layouts);
            if (layouts)
                sides.placeByLayouts();
            else
                sides.placeByRects();
        },
        events, events);
    sides.finish(state);
}

} // namespace

BENCHMARK(BM_Placing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeometryEvents)->Unit(benchmark::kMillisecond);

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
    benchmark::Initialize(&argc, argv);
    InTurnReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%d widgets placed after a width change, warm:\n", ROWS * 4 + 1);
    reporter.print("BM_Placing", "layout pass", "the precomputed rectangles applied with setRect",
                   InTurnReporter::Reads::Time, 1.5, "widget");
    reporter.print("BM_GeometryEvents", "geometry events after the layout pass",
                   "the same events after the setRect calls", InTurnReporter::Reads::Time, 0, "widget");
    benchmark::Shutdown();
    if (g_shared) {
        g_shared->window.root->destroy();
        g_dispatcher.poll();
        g_shared.reset();
    }
    g_lua.terminate();
    return 0;
}
