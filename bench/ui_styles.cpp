// Style application through the UI manager, beside the cost of applying the keys themselves,
// measured in the same run.
//
// The window: 2 000 widgets of 20 styles in base chains of three (each chain a root style and
// two styles derived in turn), four keys per declaration and two condition blocks per style.
// 1. Building it with loadUIFromString, against the same widgets made in C++: addChild, then
//    applyStyle of the already merged node and updateStyle (setStyleFromNode).
// 2. Flipping hover on and off on every widget, against applyStyle of the same resulting
//    state-style nodes. The hover state is set directly (the widgets carry an HTML node, whose
//    hover state is given rather than looked up), so the figure is the state-style update
//    alone; the same flips through the manager's pointer refresh are printed beside it, where
//    finding the widget under the pointer searches the whole tree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/wyml/wymldocument.h"
#include "html/htmlnode.h"
#include "script/luabinder.h"
#include "script/luavaluecasts.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

#include "ratio.h"

// Outside the anonymous namespace: scripts know the class by its name.
// A widget whose own keys go through the widget's setters, as real style keys do.
class BenchWidget : public UIWidget
{
protected:
    void parseExtraStyle(const WYMLNodePtr& styleNode) override
    {
        for (const WYMLNodePtr& key : styleNode->allChildren()) {
            const std::string& tag = key->tag();
            if (key->isNull())
                continue;
            if (tag == "margin-top")
                setMarginTop(key->value<int>());
            else if (tag == "margin-left")
                setMarginLeft(key->value<int>());
            else if (tag == "padding-top")
                setPaddingTop(key->value<int>());
            else if (tag == "padding-left")
                setPaddingLeft(key->value<int>());
            else if (tag == "phantom")
                setPhantom(key->value<bool>());
            else if (tag == "focusable")
                setFocusable(key->value<bool>());
        }
    }
};

namespace {

constexpr int WIDGETS = 2000;
constexpr int STYLES = 20;
constexpr int COLUMNS = 50;
constexpr int CELL = 10;

// Style k extends style k - 1 inside its chain of three; each declares four keys and its own
// hover and pressed blocks.
std::string styleText()
{
    std::string text;
    for (int k = 0; k < STYLES; ++k) {
        const std::string base = k % 3 == 0 ? "UIBench" : fmt::format("S{}", k - 1);
        text += fmt::format("S{} < {}\n  margin-top: {}\n  margin-left: {}\n  padding-top: {}\n  phantom: false\n"
                            "  $hover:\n    padding-left: {}\n    margin-top: 1\n  $pressed:\n    padding-left: 0\n",
                            k, base, k, k + 1, k % 4, k % 5 + 1);
    }
    return text;
}

std::string windowText()
{
    std::string text = styleText() + "UIWidget\n  id: window\n";
    for (int i = 0; i < WIDGETS; ++i)
        text += fmt::format("  S{}\n    id: w{}\n", i % STYLES, i);
    return text;
}

void setUp()
{
    if (g_lua.isInitialized())
        return;
    g_lua.init();
    g_lua.registerClass<UIWidget>();
    g_lua.registerClass<BenchWidget, UIWidget>();
    g_lua.bindClassStaticFn<UIWidget>("create", [] { return std::make_shared<UIWidget>(); });
    g_lua.bindClassStaticFn<BenchWidget>("create", [] { return std::make_shared<BenchWidget>(); });
    g_lua.runBuffer("UIBench = { create = function() return BenchWidget.create() end }", "bench");
    g_ui.init();
}

// The merged node of every widget, as the manager builds it: its style's copy with the
// declaration merged in.
std::vector<WYMLNodePtr> mergedNodes()
{
    g_ui.clearStyles();
    for (const WYMLNodePtr& node : WYMLDocument::parse(styleText(), "styles")->children())
        g_ui.importStyleFromWYML(node);
    std::vector<WYMLNodePtr> nodes;
    for (int i = 0; i < WIDGETS; ++i) {
        const WYMLNodePtr declaration = WYMLNode::create(fmt::format("S{}", i % STYLES));
        declaration->storeChild("id", fmt::format("w{}", i));
        const WYMLNodePtr node = g_ui.getStyle(declaration->tag())->clone();
        node->merge(declaration);
        nodes.push_back(node);
    }
    return nodes;
}

[[gnu::noinline]] UIWidgetPtr loadWindow(const std::string& text)
{
    g_ui.clearStyles();
    UIWidgetPtr window = g_ui.loadUIFromString(text, nullptr);
    if (!window) {
        // The text is fixed: a failure is a fault of the program.
        for (const LogMessage& message : g_logger.history())
            std::fprintf(stderr, "%s\n", message.message.c_str());
        std::abort();
    }
    return window;
}

[[gnu::noinline]] UIWidgetPtr buildInCpp(const std::vector<WYMLNodePtr>& nodes)
{
    const auto window = std::make_shared<UIWidget>();
    window->setId("window");
    for (const WYMLNodePtr& node : nodes) {
        const auto widget = std::make_shared<BenchWidget>();
        window->addChild(widget);
        widget->setStyleFromNode(node);
    }
    return window;
}

void destroy(const UIWidgetPtr& window)
{
    window->destroy();
    g_dispatcher.poll();
}

void BM_LoadUIFromString(benchmark::State& state)
{
    setUp();
    const std::string text = windowText();
    for (auto _ : state) {
        const UIWidgetPtr window = loadWindow(text);
        state.PauseTiming();
        destroy(window);
        state.ResumeTiming();
    }
}

void BM_BuildInCpp(benchmark::State& state)
{
    setUp();
    const std::vector<WYMLNodePtr> nodes = mergedNodes();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<WYMLNodePtr> copies;
        for (const WYMLNodePtr& node : nodes)
            copies.push_back(node->clone());
        state.ResumeTiming();
        const UIWidgetPtr window = buildInCpp(copies);
        state.PauseTiming();
        destroy(window);
        state.ResumeTiming();
    }
}

// The window laid out as a grid under the root, so that the pointer finds a widget by its cell.
UIWidgetPtr placedWindow()
{
    const UIWidgetPtr window = loadWindow(windowText());
    g_ui.getRootWidget()->addChild(window);
    window->setRect(Rect(0, 0, COLUMNS * CELL, WIDGETS / COLUMNS * CELL));
    int i = 0;
    for (const UIWidgetPtr& widget : window->getChildren()) {
        widget->setRect(Rect((i % COLUMNS) * CELL, (i / COLUMNS) * CELL, CELL, CELL));
        ++i;
    }
    g_dispatcher.poll();
    return window;
}

Point g_pointer;

[[gnu::noinline]] void flipHover(const UIWidgetList& widgets)
{
    for (const UIWidgetPtr& widget : widgets) {
        g_pointer = widget->getRect().center();
        g_ui.refreshHoveredWidget();
        g_pointer = Point(-1000, -1000);
        g_ui.refreshHoveredWidget();
    }
}

void BM_FlipHover(benchmark::State& state)
{
    setUp();
    g_ui.setPointerPositionReader([] { return g_pointer; });
    const UIWidgetPtr window = placedWindow();
    const UIWidgetList widgets = window->getChildren();
    for (auto _ : state)
        flipHover(widgets);
    destroy(window);
}

[[gnu::noinline]] void flipHoverStates(const UIWidgetList& widgets)
{
    for (const UIWidgetPtr& widget : widgets) {
        widget->updateState(Fw::HoverState, true);
        widget->updateState(Fw::HoverState, false);
    }
}

void BM_FlipHoverStates(benchmark::State& state)
{
    setUp();
    const UIWidgetPtr window = placedWindow();
    const UIWidgetList widgets = window->getChildren();
    for (const UIWidgetPtr& widget : widgets)
        widget->setHtmlNode(HtmlNode::create());
    for (auto _ : state)
        flipHoverStates(widgets);
    for (const UIWidgetPtr& widget : widgets)
        widget->setHtmlNode(nullptr);
    destroy(window);
}

// The same two state styles per widget, applied directly.
void BM_ApplyStateStyles(benchmark::State& state)
{
    setUp();
    const UIWidgetPtr window = placedWindow();
    const UIWidgetList widgets = window->getChildren();
    std::vector<std::pair<WYMLNodePtr, WYMLNodePtr>> stateStyles;
    for (const UIWidgetPtr& widget : widgets) {
        const WYMLNodePtr hovered = WYMLNode::create();
        hovered->merge(widget->getStyle()->get("$hover"));
        const WYMLNodePtr left = WYMLNode::create();
        for (const WYMLNodePtr& key : hovered->children())
            if (const WYMLNodePtr own = widget->getStyle()->get(key->tag()))
                left->addChild(own->clone());
        stateStyles.emplace_back(hovered, left);
    }
    for (auto _ : state) {
        for (size_t i = 0; i < widgets.size(); ++i) {
            widgets[i]->applyStyle(stateStyles[i].first);
            widgets[i]->applyStyle(stateStyles[i].second);
        }
    }
    destroy(window);
}

} // namespace

BENCHMARK(BM_LoadUIFromString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildInCpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlipHover)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlipHoverStates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyStateStyles)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=7";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions.data(), aggregates.data()});
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto ratio = [&](const char* ours, const char* reference) {
        const double a = reporter.millis[ours], b = reporter.millis[reference];
        return b > 0 ? a / b : 0.0;
    };
    std::printf("\n%d widgets built with loadUIFromString: %.2f ms, in C++ from merged nodes %.2f ms, ratio %.2fx "
                "(goal <= 2x)\n",
                WIDGETS, reporter.millis["BM_LoadUIFromString"], reporter.millis["BM_BuildInCpp"],
                ratio("BM_LoadUIFromString", "BM_BuildInCpp"));
    std::printf("hover flipped on and off on %d widgets: %.2f ms, state styles applied directly %.2f ms, ratio %.2fx "
                "(goal <= 1.5x)\n",
                WIDGETS, reporter.millis["BM_FlipHoverStates"], reporter.millis["BM_ApplyStateStyles"],
                ratio("BM_FlipHoverStates", "BM_ApplyStateStyles"));
    std::printf("the same flips through the pointer refresh, tree search included: %.2f ms, ratio %.2fx\n",
                reporter.millis["BM_FlipHover"], ratio("BM_FlipHover", "BM_ApplyStateStyles"));
    benchmark::Shutdown();
    g_ui.terminate();
    g_lua.terminate();
    return 0;
}
