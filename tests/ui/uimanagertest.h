#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/wyml/wymlnode.h"
#include "uitest.h"

// A widget class that records the keys its own style parser sees: per application, the keys in
// order as "tag=value", and the latest value of every key.
class RecordingWidget : public UIWidget
{
public:
    std::vector<std::string> applications;
    std::map<std::string, std::string> current;
    // Called for every key; a test may act on one (disable the widget, say).
    std::function<void(RecordingWidget&, const std::string& tag, const std::string& value)> onKey;

protected:
    void parseExtraStyle(const WYMLNodePtr& styleNode) override
    {
        std::string keys;
        for (const WYMLNodePtr& key : styleNode->children()) {
            const std::string& tag = key->tag();
            if (tag.starts_with('$') || tag.starts_with("__") || !key->isUnique())
                continue;
            const std::string value = key->value();
            keys += (keys.empty() ? "" : " ") + tag + "=" + value;
            current[tag] = value;
            if (onKey)
                onKey(*this, tag, value);
        }
        applications.push_back(keys);
    }
};
using RecordingWidgetPtr = std::shared_ptr<RecordingWidget>;

// The UI manager with its root on the real script engine. Widget classes come from a small Lua
// fixture: UIButton is a plain widget made by a script function, UIRecorder a RecordingWidget.
// Script handlers installed by watch() note every event as "name.event(x,y)" and answer from
// the table `answers`.
class UIManagerTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        g_lua.registerClass<RecordingWidget, UIWidget>();
        g_lua.bindClassStaticFn<RecordingWidget>("create", [this] {
            auto widget = std::make_shared<RecordingWidget>();
            recorders.push_back(widget);
            return widget;
        });
        run(R"(
            UIButton = { create = function() return UIWidget.create() end }
            UIRecorder = { create = function() return RecordingWidget.create() end }
            events = {}
            answers = {}
            local function describe(v)
              if type(v) == 'table' and v.x then return '(' .. v.x .. ',' .. v.y .. ')' end
              if v == nil then return 'nil' end
              if type(v) == 'userdata' then return v:getId() end
              return tostring(v)
            end
            local names = { 'onMousePress', 'onMouseRelease', 'onClick', 'onDoubleClick', 'onDragEnter',
              'onDragLeave', 'onDragMove', 'onDrop', 'onMouseMove', 'onMouseWheel', 'onKeyDown',
              'onKeyPress', 'onKeyUp', 'onKeyText', 'onHoverChange' }
            function watch(w, name)
              for _, event in ipairs(names) do
                w[event] = function(self, a, b)
                  local args = describe(a)
                  if event == 'onDragLeave' or event == 'onDrop' then args = describe(a) .. ' ' .. describe(b) end
                  table.insert(events, name .. '.' .. event .. ' ' .. args)
                  return answers[name .. '.' .. event]
                end
              end
            end
        )");
        g_ui.init();
        root = g_ui.getRootWidget();
        root->setRect(Rect(0, 0, 800, 600));
        poll();
    }

    void TearDown() override
    {
        g_ui.terminate();
        g_ui.setReferenceCheckQuery(nullptr);
        recorders.clear();
        UITest::TearDown();
    }

    // A child of the root (or of `parent`) at the rectangle, watched under its id.
    UIWidgetPtr place(const std::string& id, const Rect& rect, const UIWidgetPtr& parent = nullptr)
    {
        const UIWidgetPtr widget = create(id);
        (parent ? parent : root)->addChild(widget);
        widget->setRect(rect);
        expose("__w", widget);
        run("watch(__w, '" + id + "') __w = nil");
        return widget;
    }

    void answer(const std::string& handler, bool value)
    {
        run("answers['" + handler + "'] = " + (value ? "true" : "false"));
    }

    // The events noted since the last call, joined by "; ".
    std::string takeEvents()
    {
        const std::string noted = eval<std::string>("table.concat(events, '; ')");
        run("events = {}");
        return noted;
    }

    static void setMillis(int64_t millis) { g_clock.setMicros(millis * 1000); }

    void send(Fw::InputEventType type, const Point& pos, Fw::MouseButton button = Fw::MouseLeftButton)
    {
        InputEvent event;
        event.type = type;
        event.mouseButton = button;
        event.mouseDelta = pos - pointer;
        event.mousePosition = pos;
        pointer = pos;
        g_ui.inputEvent(event);
    }
    // Presses come a second apart unless a test sets the clock itself: no double clicks.
    void press(const Point& pos, Fw::MouseButton button = Fw::MouseLeftButton)
    {
        setMillis(g_clock.millis() + 1000);
        send(Fw::MousePressInputEvent, pos, button);
    }
    void release(const Point& pos, Fw::MouseButton button = Fw::MouseLeftButton)
    {
        send(Fw::MouseReleaseInputEvent, pos, button);
    }
    void moveTo(const Point& pos) { send(Fw::MouseMoveInputEvent, pos, Fw::MouseNoButton); }

    // Writes a wyui file under the data root.
    void writeUI(const std::string& name, const std::string& text) { writeFile(name, text); }

    RecordingWidgetPtr recorder(const UIWidgetPtr& widget)
    {
        return std::dynamic_pointer_cast<RecordingWidget>(widget);
    }

    UIWidgetPtr root;
    std::vector<RecordingWidgetPtr> recorders;
};
