// The data directory's script library for HTML (data/modules/corelib/html.lua) on a built
// document: the "on..." attributes become the widget's event handlers.
#include <fstream>
#include <functional>
#include <sstream>

#include "htmlbuildtest.h"
#include "platform/inputevent.h"

namespace {

class HtmlCorelibTest : public HtmlBuildTest
{
protected:
    void SetUp() override
    {
        HtmlBuildTest::SetUp();
        g_lua.bindClassStaticFn<UIWidget>(
            "setText", [](const UIWidgetPtr& widget, const std::string& text) { widget->setText(text); });
        std::ifstream in(std::string(QLN_SOURCE_DIR) + "/data/modules/corelib/html.lua", std::ios::binary);
        std::stringstream source;
        source << in.rdbuf();
        // The library logs through g_logger; the test keeps its errors.
        run("errors = {} g_logger = { error = function(text) table.insert(errors, text) end }");
        g_lua.runBuffer(source.str(), "html.lua");
    }
};

TEST_F(HtmlCorelibTest, EventAttributesBecomeTheWidgetsHandlers)
{
    // The code's globals stay in the module's environment: it notes into the global `seen`.
    run("seen = { clicks = 0 }");
    const uint32_t id =
        load("<html><div id='d' onclick='seen.clicks = seen.clicks + 1' ondoubleclick='return false' "
             "onmouserelease='seen.released = select(2, ...) return true' onhoverchange='seen.hovered = ...' "
             "onkeydown='return ... == 5' onmousewheel='error(\"wheel broke\")' "
             "ontextchange='seen.texts = (...) .. \"/\" .. select(2, ...)' onsomething='seen.x = 1'></div>"
             "<div id='plain'></div></html>");
    const UIWidgetPtr d = find(id, "#d");
    ASSERT_TRUE(d);
    struct Case
    {
        const char* event;
        std::function<bool()> raise;
        bool handled;
        // A Lua expression after the event, and its value as text.
        const char* expression;
        const char* value;
    };
    const Case cases[] = {
        {"a click is handled when the code returns nothing", [&] { return d->onClick(Point(1, 2)); }, true,
         "seen.clicks", "1"},
        {"a double click returning false is not", [&] { return d->onDoubleClick(Point(1, 2)); }, false, "seen.clicks",
         "1"},
        {"a mouse release gets its button", [&] { return d->onMouseRelease(Point(3, 4), Fw::MouseLeftButton); }, true,
         "seen.released", "1"},
        {"key down: the enter key", [&] { return d->onKeyDown(Fw::KeyEnter, 0); }, true, "#errors", "0"},
        {"key down: another key", [&] { return d->onKeyDown(Fw::KeyInsert, 0); }, false, "#errors", "0"},
        {"a failing handler is not handled and logs", [&] { return d->onMouseWheel(Point(0, 0), Fw::MouseWheelUp); },
         false, "errors[1]", "html: test:onmousewheel:1: wheel broke"},
        {"an element without event attributes", [&] { return find(id, "#plain")->onClick(Point(1, 2)); }, false,
         "seen.clicks", "1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.raise(), c.handled) << c.event;
        EXPECT_EQ(eval<std::string>("tostring(" + std::string(c.expression) + ")"), c.value) << c.event;
    }
    d->onHoverChange(true);
    EXPECT_TRUE(eval<bool>("seen.hovered"));
    d->setText("new");
    EXPECT_EQ(eval<std::string>("seen.texts"), "new/");
    // An attribute that names no event binds nothing.
    EXPECT_EQ(eval<std::string>("tostring(seen.x)"), "nil");
    g_html.destroy(id);
}

} // namespace
