// A close request made while a page loads is answered without waiting for the page: the build
// stops within a few hundred nodes, leaves no widget and no document behind, and the request is
// then answered on the logic task as usual.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "core/application.h"
#include "core/eventdispatcher.h"
#include "html/htmlparser.h"
#include "htmlbuildtest.h"
#include "ui/uisiblingwork.h"

namespace {

class ClosingApplication : public Application
{
public:
    void run() override { }
};

// Pages of many nodes, `units` repeats of one shape; the unit at `markAt` carries the attribute
// `mark` on one of its elements.
struct PageShape
{
    const char* name;
    std::function<std::string(const std::string& mark)> unit;
    const char* open;
    const char* close;
    int units;
    // Widgets of the whole page: one per element and text.
    int widgets;
};

// Chains of divs nested as deep as the limit lets a page nest below its html element.
constexpr int kChainDepth = static_cast<int>(HtmlDefaultMaxDepth) - 2;

const PageShape kShapes[] = {
    {"100k sibling divs", [](const std::string& mark) { return "<div" + mark + "></div>"; }, "<html><div>",
     "</div></html>", 100000, 100001},
    {"30k cells in one row", [](const std::string& mark) { return "<td" + mark + ">x</td>"; }, "<html><table><tr>",
     "</tr></table></html>", 30000, 60002},
    {"deep nesting up to the limit",
     [](const std::string& mark) {
         return repeat("<div>", kChainDepth - 1) + "<div" + mark + "></div>" + repeat("</div>", kChainDepth - 1);
     },
     "<html><div>", "</div></html>", 100, 100 * kChainDepth + 1},
};

std::string page(const PageShape& shape, int markAt, const std::string& mark)
{
    std::string out = shape.open;
    const std::string plain = shape.unit("");
    out.reserve(plain.size() * static_cast<size_t>(shape.units) + 64);
    for (int i = 0; i < shape.units; ++i)
        out += i == markAt ? shape.unit(mark) : plain;
    return out + shape.close;
}

class HtmlClosing : public HtmlBuildTest
{
protected:
    void SetUp() override
    {
        HtmlBuildTest::SetUp();
        g_lua.bindGlobalFn("requestClose", [this] { app->requestClose(); });
        g_lua.bindGlobalFn("requestCloseFromAnotherThread", [this] {
            std::thread other([this] { app->requestClose(); });
            other.join();
        });
        g_lua.bindGlobalFn("raiseSignal", [] { Application::exitSignalHandler(SIGTERM); });
        // Each widget's last step counts it as built; a marked element makes the request while
        // widgets are being made (the *for hook) or while they take their attributes.
        run(R"(
            built = 0
            closes = 0
            closeBy = nil
            function UIWidget:onCreateByHTML() built = built + 1 end
            function UIWidget:__onHtmlProcessFinished() end
            function UIWidget:__childFor() _G[closeBy]() end
            function UIWidget:__applyOrBindHtmlAttribute(name) if name == 'data-close' then _G[closeBy]() end end
            g_app = { onClose = function() closes = closes + 1 end }
        )");
    }

    void TearDown() override
    {
        // A request left unanswered by a failed check would stop the next one.
        g_dispatcher.poll();
        HtmlBuildTest::TearDown();
    }

    std::unique_ptr<ClosingApplication> app = std::make_unique<ClosingApplication>();
};

TEST_F(HtmlClosing, ACloseRequestStopsTheBuildOfAnyPageShape)
{
    struct When
    {
        const char* name;
        // Made before the load, by a marked element, or not at all.
        const char* mark;
        const char* closeBy;
    };
    const When whens[] = {
        {"before the load (the parse stops)", nullptr, "requestClose"},
        {"while widgets are made", R"( *for="x")", "requestClose"},
        {"while widgets are made, from another thread", R"( *for="x")", "requestCloseFromAnotherThread"},
        {"while widgets take their attributes", R"( data-close="1")", "requestClose"},
        {"by a signal while widgets take their attributes", R"( data-close="1")", "raiseSignal"},
    };
    bool signalUsed = false;
    for (const PageShape& shape : kShapes) {
        for (const When& when : whens) {
            // A process turns one signal only into a close request.
            const bool signal = std::string_view(when.closeBy) == "raiseSignal";
            if (signal && std::exchange(signalUsed, true))
                continue;
            SCOPED_TRACE(std::string(shape.name) + ", " + when.name);
            run("built = 0; closes = 0; closeBy = '" + std::string(when.closeBy) + "'");
            const size_t documents = g_html.getLastDocumentId();
            app = std::make_unique<ClosingApplication>();
            const int markAt = shape.units / 50;
            if (!when.mark)
                app->requestClose();
            log.expect(Fw::LogWarning, "[test] loading page.html stopped: the application is closing");
            EXPECT_EQ(load(page(shape, markAt, when.mark ? when.mark : "")), 0u);
            EXPECT_TRUE(Application::isCloseRequested());
            EXPECT_EQ(root->getChildCount(), 0) << "the partly built page is destroyed";
            EXPECT_LT(eval<int>("built"), shape.widgets / 10) << "the build stopped early";
            EXPECT_EQ(g_html.getDocument(static_cast<uint32_t>(documents) + 1), nullptr);

            // The request is answered on the next logic pass, as without a page.
            if (signal)
                app->poll();
            app->poll();
            EXPECT_EQ(eval<int>("closes"), 1);
            EXPECT_TRUE(app->isStopping());
            EXPECT_FALSE(Application::isCloseRequested());
            log.check();
        }
    }
}

// Without a close request, and after a vetoed one, every shape builds whole.
TEST_F(HtmlClosing, PagesWithoutACloseRequestBuildWhole)
{
    run("g_app.onClose = function() closes = closes + 1; return true end");
    app->requestClose();
    app->poll();
    ASSERT_EQ(eval<int>("closes"), 1);
    ASSERT_FALSE(app->isStopping());

    for (const PageShape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        run("built = 0");
        const uint32_t id = load(page(shape, -1, ""));
        ASSERT_NE(id, 0u);
        g_dispatcher.poll();
        EXPECT_EQ(eval<int>("built"), shape.widgets);
        EXPECT_EQ(root->getChildCount(), 1);
        g_html.destroy(id);
        g_dispatcher.poll();
        EXPECT_EQ(root->getChildCount(), 0);
    }
    EXPECT_FALSE(app->isStopping());
}

// The first layout of a page is part of its loading: a request made meanwhile is answered
// before the rest of the page is laid out, which then goes on as before.
TEST_F(HtmlClosing, ACloseRequestDuringTheFirstLayoutIsAnsweredFirst)
{
    // Each text takes its parent's width in a pass of its own.
    constexpr int kDivs = 3000;
    const UIWidgetPtr panel = std::make_shared<UIWidget>();
    root->addChild(panel);
    panel->setRect(Rect(0, 0, 800, 600));
    run(R"(
        armed = false
        g_app.onClose = function() closes = closes + 1; return true end
        function UIWidget:onGeometryChange()
          if armed then armed = false; requestClose() end
        end
    )");
    const uint32_t id = load("<style>div { display: block; width: auto; height: 10px }</style><html><div></div>" +
                                 repeat("<div>x</div>", kDivs) + "<div id='last'></div></html>",
                             "page.html", panel);
    ASSERT_NE(id, 0u);
    const UIWidgetPtr last = find(id, "#last");
    ASSERT_TRUE(last);
    const Rect unplaced = last->getRect();
    run("armed = true");
    g_dispatcher.poll();
    EXPECT_EQ(eval<int>("closes"), 0);
    EXPECT_TRUE(Application::isCloseRequested());
    EXPECT_EQ(last->getRect(), unplaced) << "the layout stopped before the end of the page";

    // The request is answered (and vetoed) first, then the layout goes on to the end.
    for (int pass = 0; pass < 16; ++pass)
        g_dispatcher.poll();
    EXPECT_EQ(eval<int>("closes"), 1);
    EXPECT_FALSE(Application::isCloseRequested());
    EXPECT_EQ(last->getRect().top() - panel->getRect().top(), (kDivs + 1) * 10);
    g_html.destroy(id);
}

// What the given-up page made beside its widgets goes with it: here the radio group its first
// input joined before the request.
TEST_F(HtmlClosing, AGivenUpPageLeavesNoRadioGroup)
{
    run(R"(
        closeBy = 'requestClose'
        UIRadioGroup = { create = function() lastGroup = UIWidget.create(); return lastGroup end }
    )");
    log.expect(Fw::LogWarning, "[test] loading page.html stopped: the application is closing");
    EXPECT_EQ(load("<html><input type='radio' name='r'>" + repeat("<div></div>", 600) + "<div data-close='1'></div>" +
                   repeat("<div></div>", 2000) + "</html>"),
              0u);
    EXPECT_TRUE(eval<bool>("lastGroup ~= nil and lastGroup:isDestroyed()"));
    EXPECT_EQ(root->getChildCount(), 0);
    app->poll();
    EXPECT_TRUE(app->isStopping());
}

// A page given up after all its widgets were made, with many siblings at its top, is destroyed
// visiting each sibling a bounded number of times: the request is answered at once, not after a
// walk of the remaining siblings and their index entries for each one destroyed.
TEST_F(HtmlClosing, AGivenUpPageOfManyTopLevelSiblingsIsUndoneInLinearTime)
{
    constexpr int kCells = 30000;
    run("closeBy = 'requestClose'");
    log.expect(Fw::LogWarning, "[test] loading page.html stopped: the application is closing");
    ui::g_siblingVisits = 0;
    EXPECT_EQ(load("<html>" + repeat("<td>x</td>", 600) + "<td data-close='1'>x</td>" +
                   repeat("<td>x</td>", kCells - 601) + "</html>"),
              0u);
    EXPECT_EQ(root->getChildCount(), 0);
    EXPECT_LE(ui::g_siblingVisits, 16u * kCells);
    app->poll();
    EXPECT_TRUE(app->isStopping());
}

} // namespace
