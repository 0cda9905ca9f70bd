/*
 * Checks how the widget's script handlers are raised from C++. Each event calls the Lua field of
 * the same name, with its arguments turned into script values. For events that return a result,
 * any answer other than nil or false counts as handled. A call made on a thread other than the
 * registered script thread reaches no handler and logs a warning. The RECORDER script gives every
 * handler the same body: it appends 'name(id: args) ' to the global calls and returns the global
 * answer.
 */
#include <functional>

#include "uitest.h"

using WidgetEvents = UITest;

namespace {

// The script side of every handler: records its arguments as text and answers with `answer`.
constexpr const char* RECORDER = R"(
local function text(v)
  if type(v) == 'table' then
    local keys = {}
    for k in pairs(v) do table.insert(keys, k) end
    table.sort(keys)
    local parts = {}
    for _, k in ipairs(keys) do table.insert(parts, k .. '=' .. tostring(v[k])) end
    return '{' .. table.concat(parts, ',') .. '}'
  elseif type(v) == 'userdata' then
    return v:getId()
  end
  return tostring(v)
end
function record(name)
  return function(self, ...)
    local args = { n = select('#', ...), ... }
    local parts = {}
    for i = 1, args.n do parts[i] = text(args[i]) end
    calls = calls .. name .. '(' .. self:getId() .. ': ' .. table.concat(parts, ' ') .. ') '
    return answer
  end
end
calls = ''
)";

} // namespace

// Each event is checked twice. With no field set, nothing is called and the result is false. With
// the recorder installed, five answers are tried, and of these only true, 0 and the empty string
// are truthy in Lua.
TEST_F(WidgetEvents, HandlersRaiseTheirFieldWithTheirArguments)
{
    const UIWidgetPtr w = create("w");
    const UIWidgetPtr other = create("o");
    expose("w", w);
    run(RECORDER);
    const Point pos(3, 4), delta(-1, 2);
    struct Case
    {
        const char* field;
        std::function<bool()> raise; // answers the handler's result, false for those without one
        const char* args;
        bool hasResult;
    };
    // The expected texts show the conversions: rectangles and points become tables, widgets appear
    // by id, a null widget appears as nil and enumerations as numbers. onGeometryChange hands the
    // new rectangle to the script first, although C++ passes the old one first.
    const std::vector<Case> cases{
        {"onGeometryChange",
         [&] {
             w->onGeometryChange(Rect(0, 0, 10, 10), Rect(5, 6, 20, 10));
             return false;
         },
         "{height=10,width=20,x=5,y=6} {height=10,width=10,x=0,y=0}", false},
        {"onLayoutUpdate",
         [&] {
             w->onLayoutUpdate();
             return false;
         },
         "", false},
        {"onFocusChange",
         [&] {
             w->onFocusChange(true, Fw::KeyboardFocusReason);
             return false;
         },
         "true 1", false},
        {"onChildFocusChange",
         [&] {
             w->onChildFocusChange(other, nullptr, Fw::MouseFocusReason);
             return false;
         },
         "o nil 0", false},
        {"onHoverChange",
         [&] {
             w->onHoverChange(true);
             return false;
         },
         "true", false},
        {"onVisibilityChange",
         [&] {
             w->onVisibilityChange(false);
             return false;
         },
         "false", false},
        {"onTextHoverChange",
         [&] {
             w->onTextHoverChange("link", true);
             return false;
         },
         "link true", false},
        {"onDragEnter", [&] { return w->onDragEnter(pos); }, "{x=3,y=4}", true},
        {"onDragLeave", [&] { return w->onDragLeave(nullptr, pos); }, "nil {x=3,y=4}", true},
        {"onDragMove", [&] { return w->onDragMove(pos, delta); }, "{x=3,y=4} {x=-1,y=2}", true},
        {"onDrop", [&] { return w->onDrop(other, pos); }, "o {x=3,y=4}", true},
        {"onKeyText", [&] { return w->onKeyText("a"); }, "a", true},
        {"onKeyDown", [&] { return w->onKeyDown(Fw::KeyEnter, Fw::KeyboardCtrlModifier); }, "5 1", true},
        {"onKeyPress", [&] { return w->onKeyPress(Fw::KeyA, Fw::KeyboardShiftModifier, 500); }, "65 4 500", true},
        {"onKeyUp", [&] { return w->onKeyUp(Fw::KeyEscape, Fw::KeyboardNoModifier); }, "1 0", true},
        {"onMousePress", [&] { return w->onMousePress(pos, Fw::MouseRightButton); }, "{x=3,y=4} 2", true},
        {"onMouseRelease", [&] { return w->onMouseRelease(pos, Fw::MouseLeftButton); }, "{x=3,y=4} 1", true},
        {"onMouseMove", [&] { return w->onMouseMove(pos, delta); }, "{x=3,y=4} {x=-1,y=2}", true},
        {"onMouseWheel", [&] { return w->onMouseWheel(pos, Fw::MouseWheelDown); }, "{x=3,y=4} 2", true},
        {"onClick", [&] { return w->onClick(pos); }, "{x=3,y=4}", true},
        {"onDoubleClick", [&] { return w->onDoubleClick(pos); }, "{x=3,y=4}", true},
    };
    for (const Case& c : cases) {
        const std::string field = c.field;
        // Missing: not handled, and nothing is called.
        run("calls = '' answer = true");
        EXPECT_FALSE(c.raise()) << field;
        run("w." + field + " = record('" + field + "')");
        for (const char* answer : {"true", "false", "nil", "0", "''"}) {
            run(std::string("calls = '' answer = ") + answer);
            const bool handled = c.raise();
            // calls was emptied just before, so the text must hold exactly this one call.
            EXPECT_EQ(eval<std::string>("calls"), field + "(w: " + c.args + ") ") << answer;
            // Nil and false are the only unhandled answers.
            const bool truthy = std::string(answer) != "false" && std::string(answer) != "nil";
            // Events without a result report false even when their handler answers true.
            EXPECT_EQ(handled, c.hasResult && truthy) << field << " answering " << answer;
        }
        // Clears the field so the next case starts with no handler.
        run("w." + field + " = nil");
    }
}

// Rect(Point, Point) takes both corners inclusively, so width is right - left + 1. The new
// rectangle, from 5, 2 to 4, 9, is 4 - 5 + 1 = 0 wide and 8 high. The old one, from 7, 7 to 5, 5,
// is -1 by -1.
TEST_F(WidgetEvents, AnEmptyRectangleArrivesWithWidthZero)
{
    const UIWidgetPtr w = create("w");
    expose("w", w);
    run("w.onGeometryChange = function(self, new, old) got = { new.width, new.height, old.width, old.height, new.x } "
        "end");
    w->onGeometryChange(Rect(Point(7, 7), Point(5, 5)), Rect(Point(5, 2), Point(4, 9)));
    EXPECT_EQ(eval<std::string>("table.concat(got, ' ')"), "0 8 -1 -1 5");
}

TEST_F(WidgetEvents, HandlersOffTheScriptThreadAreRefused)
{
    const UIWidgetPtr w = create("w");
    expose("w", w);
    run("clicks = 0 w.onClick = function() clicks = clicks + 1 return true end w.onHoverChange = function() clicks = "
        "clicks + 1 end");
    // Registers the test's own thread as the script thread, so the worker started below runs off
    // it.
    g_scriptThreadId = stdext::currentThreadId();
    bool handled = true;
    std::thread([&] {
        handled = w->onClick(Point(1, 1));
        w->onHoverChange(true);
    }).join();
    // The click handler would have returned true; since the call was refused, it reports unhandled
    // and neither handler ran.
    EXPECT_FALSE(handled);
    EXPECT_EQ(eval<int>("clicks"), 0);
    log.expect(Fw::LogWarning, "luaCallLuaField(onClick) is being called outside the context of the lua call.");
    log.expect(Fw::LogWarning, "luaCallLuaField(onHoverChange) is being called outside the context of the lua call.");
}
