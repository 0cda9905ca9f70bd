#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/eventdispatcher.h"
#include "core/stats.h"
#include "support/deathtests.h"
#include "uitest.h"

namespace {

int idNumber(const UIWidgetPtr& widget)
{
    const std::string& id = widget->getId();
    EXPECT_TRUE(id.starts_with("widget")) << id;
    int number = 0;
    std::from_chars(id.data() + 6, id.data() + id.size(), number);
    return number;
}

// The live-widget count of the statistics' report ("live|destroyed|created|detached").
int liveWidgets()
{
    const std::string report = g_stats.getWidgetsInfo(10, false);
    int live = -1;
    std::from_chars(report.data(), report.data() + report.size(), live);
    return live;
}

} // namespace

using WidgetModel = UITest;

TEST_F(WidgetModel, IdsAreConsecutiveAndStartWithTheDefaults)
{
    const UIWidgetPtr first = create();
    const UIWidgetPtr second = create();
    const UIWidgetPtr third = std::make_shared<UIWidget>();
    EXPECT_EQ(idNumber(second), idNumber(first) + 1);
    EXPECT_EQ(idNumber(third), idNumber(second) + 1);

    EXPECT_EQ(first->getChildIndex(), -1);
    EXPECT_TRUE(first->isExplicitlyEnabled() && first->isExplicitlyVisible() && first->isFocusable() &&
                first->isFirstOnStyle());
    EXPECT_FALSE(first->hasProp(PropCustomId) || first->isPhantom() || first->isDraggable() || first->isDestroyed());
    EXPECT_EQ(first->getStates(), Fw::ActiveState | Fw::MiddleState)
        << "active and in the middle, as a widget without a parent";
    EXPECT_EQ(first->getRect().size(), Size(0, 0));
    EXPECT_EQ(first->getMinSize(), Size(-1, -1));
    EXPECT_EQ(first->getAutoFocusPolicy(), Fw::AutoFocusLast);
    EXPECT_EQ(first->getLastFocusReason(), Fw::ActiveFocusReason);
    EXPECT_FALSE(first->getLayout() || first->isOnHtml());
}

// No tail calls below: they would take their callers' frames off the stack.
TEST_F(WidgetModel, SourceNamesTheFirstCallerOutsideTheLibraries)
{
    writeFile("modules/corelib/ui.lua", "function makeInner() local w = UIWidget.create() return w end\n"
                                        "function makeOuter()\n  local w = makeInner()\n  return w\nend\n");
    writeFile("modules/game_shop/shop.lua", "function openShop()\n\n  local w = makeOuter()\n  return w\nend\n"
                                            "function openDirect() local w = UIWidget.create() return w end\n"
                                            "function viaDirect()\n  local w = openDirect()\n  return w\nend\n");
    // Library frames all the way up: the search gives up five levels further, on the last.
    std::string deep = "function d1() local w = UIWidget.create() return w end\n";
    for (int i = 2; i <= 9; ++i)
        deep += "function d" + std::to_string(i) + "() local w = d" + std::to_string(i - 1) + "() return w end\n";
    writeFile("modules/corelib/deep.lua", deep);
    for (const char* file : {"/modules/corelib/ui.lua", "/modules/game_shop/shop.lua", "/modules/corelib/deep.lua"})
        ASSERT_TRUE(g_lua.runScriptFile(file)) << file;

    struct Case
    {
        const char* call;
        const char* source;
    };
    for (const Case& c : {Case{"openShop()", "game_shop/shop.lua:3"}, Case{"viaDirect()", "game_shop/shop.lua:8"},
                          Case{"d9()", "corelib/deep.lua:7"}, Case{"d2()", "[string \"test\"]:1"},
                          Case{"select(2, pcall(makeInner))", "[string \"test\"]:1"}}) {
        run(std::string("made = ") + c.call);
        const UIWidgetPtr widget = eval<UIWidgetPtr>("made");
        ASSERT_TRUE(widget) << c.call;
        made.push_back(widget);
        EXPECT_TRUE(widget->getSource().ends_with(c.source)) << c.call << ": " << widget->getSource();
    }
    // Made by the program itself: no script on the stack, or no script engine at all.
    EXPECT_LE(create()->getSource().size(), 3u);
    EXPECT_LE(std::make_shared<UIWidget>()->getSource().size(), 3u);
}

TEST_F(WidgetModel, DestroyRunsDescendantsFirstAndReleasesFields)
{
    const UIWidgetPtr window = family("window", "ab");
    const UIWidgetPtr a = window->getChildById("a");
    a->addChild(create("a1"));
    const UIWidgetPtr b = window->getChildById("b");
    const UIWidgetPtr a1 = a->getChildById("a1");
    run("order = {} fieldsOf = {}");
    for (const UIWidgetPtr& w : {window, a, b, a1}) {
        expose("w", w);
        run("fieldsOf[w:getId()] = w w.data = w:getId()"
            "w.onDestroy = function(self) table.insert(order, self:getId()) end");
    }
    int callbackRuns = 0;
    window->addDestroyCallback("counted", [&] { ++callbackRuns; });
    window->addDestroyCallback("removed", [&] { callbackRuns += 100; });
    window->removeDestroyCallback("removed");

    window->destroy();
    EXPECT_EQ(eval<std::string>("table.concat(order, ' ')"), "a1 a b window");
    EXPECT_EQ(callbackRuns, 1);
    for (const char* id : {"window", "a", "b", "a1"})
        EXPECT_TRUE(eval<bool>(std::string("fieldsOf.") + id + ".data == nil")) << id;

    for (const UIWidgetPtr& w : {window, a}) {
        EXPECT_TRUE(w->isDestroyed());
        EXPECT_FALSE(w->getParent() || w->hasChildren() || w->getLayout() || w->getFocusedChild());
        EXPECT_FALSE(w->isExplicitlyVisible() || w->isExplicitlyEnabled());
    }
    EXPECT_EQ(a->getChildIndex(), -1);

    // Twice: warned, and the handler runs again; callbacks ran once and are gone.
    log.expect(Fw::LogWarning, "attempt to destroy widget 'window' (", 1);
    window->destroy();
    EXPECT_EQ(callbackRuns, 1);
}

TEST_F(WidgetModel, DestroyLeavesTheParentConsistent)
{
    const UIWidgetPtr parent = family("p", "abc");
    const UIWidgetPtr b = parent->getChildById("b");
    b->focus();
    b->lock();
    expose("p", parent);
    b->destroy();
    EXPECT_EQ(order(parent), "ac");
    EXPECT_FALSE(parent->getFocusedChild() == b || parent->isChildLocked(b));
    EXPECT_TRUE(eval<bool>("p.b == nil"));
    EXPECT_EQ(parent->getChildById("c")->getChildIndex(), 2);
    EXPECT_TRUE(parent->getChildById("a")->isExplicitlyEnabled()) << "the lock went with the child";
}

TEST_F(WidgetModel, ATreeOfAThousandIsReportedAndReleased)
{
    const int before = liveWidgets();
    g_ui.init();
    {
        const UIWidgetPtr root = g_ui.getRootWidget();
        EXPECT_EQ(root->getId(), "root");
        // Ten windows of ten rows of nine cells: 10 + 100 + 900 descendants.
        for (int w = 0; w < 10; ++w) {
            const auto window = std::make_shared<UIWidget>();
            root->addChild(window);
            for (int r = 0; r < 10; ++r) {
                const auto row = std::make_shared<UIWidget>();
                window->addChild(row);
                for (int c = 0; c < 9; ++c)
                    row->addChild(std::make_shared<UIWidget>());
            }
        }
        poll();
        EXPECT_EQ(liveWidgets(), before + 1011);
        const std::string report = g_stats.getWidgetsInfo(2, true);
        EXPECT_NE(report.find("\nroot|1010\n"), std::string::npos) << report;
        EXPECT_NE(report.find("\n-widget"), std::string::npos) << report;
    }
    g_ui.terminate();
    poll();
    // Scripts saw the widgets during their destruction; their references go with the garbage.
    g_lua.collectGarbage();
    EXPECT_FALSE(g_ui.getRootWidget());
    EXPECT_EQ(liveWidgets(), before);
}

namespace {

// Exits in a child process that starts afresh.
class WidgetExitDeathTest : public testing::Test
{
    ThreadsafeDeathTests m_threadsafe;
};

// One way a widget stays held by a dispatcher's queue until the program ends.
struct QueuedAtExit
{
    const char* what;
    void (*submit)(const UIWidgetPtr& widget);
};

} // namespace

// The widget is held by nothing but a queue when the process exits: the static teardown must not
// release it into objects that are gone (the statistics its destructor reports to, say).
TEST_F(WidgetExitDeathTest, AWidgetOnlyAQueueHoldsSurvivesTheExit)
{
    const QueuedAtExit cases[] = {
        {"the index states of an insertion",
         [](const UIWidgetPtr& widget) {
             const auto child = std::make_shared<UIWidget>();
             widget->insertChild(0, child);
             child->destroy();
             widget->destroy();
         }},
        {"an event", [](const UIWidgetPtr& widget) { g_dispatcher.addEvent([widget] {}); }},
        {"a deferred event", [](const UIWidgetPtr& widget) { g_dispatcher.deferEvent([widget] {}); }},
        {"a final deferred event", [](const UIWidgetPtr& widget) { g_dispatcher.deferFinalEvent([widget] {}); }},
        {"a scheduled event", [](const UIWidgetPtr& widget) { g_dispatcher.scheduleEvent([widget] {}, 1000); }},
        {"a cycle", [](const UIWidgetPtr& widget) { g_dispatcher.cycleEvent([widget] {}, 1000); }},
        {"a timer without an event",
         [](const UIWidgetPtr& widget) { g_dispatcher.scheduleCallback([widget] {}, 1000); }},
        {"a drawing event", [](const UIWidgetPtr& widget) { g_drawDispatcher.addEvent([widget] {}); }},
        {"a window event", [](const UIWidgetPtr& widget) { g_windowDispatcher.deferEvent([widget] {}); }},
    };
    for (const QueuedAtExit& c : cases) {
        EXPECT_EXIT(
            {
                // Many: a release into torn-down statistics reads freed memory, which crashes only
                // now and then.
                std::vector<std::weak_ptr<UIWidget>> held;
                for (int i = 0; i < 256; ++i) {
                    const auto widget = std::make_shared<UIWidget>();
                    held.push_back(widget);
                    c.submit(widget);
                }
                // Held elsewhere too, a widget would not be released at exit: the case would
                // prove nothing.
                const bool onlyQueued =
                    std::all_of(held.begin(), held.end(), [](const auto& widget) { return widget.use_count() == 1; });
                std::exit(onlyQueued ? 0 : 2);
            },
            testing::ExitedWithCode(0), "")
            << c.what;
    }
}

// A timing still running when the process exits hands its sample over as it ends: the statistics
// must still be there when the dispatcher lets go of it.
TEST_F(WidgetExitDeathTest, ATimingOnlyAQueueHoldsReportsAtTheExit)
{
    EXPECT_EXIT(
        {
            // The statistics hold samples, as those of a program that ran do.
            g_dispatcher.poll();
            auto timer = std::make_shared<Stats::ScopedTimer>(Stats::KIND_EVENT, "held at exit");
            g_dispatcher.deferEvent([timer] {});
            timer.reset();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
