#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/wyml/wymldocument.h"
#include "script/luabinder.h"
#include "support/logexpect.h"
#include "support/luatest.h"
#include "ui/uilayout.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

// A layout that only counts its passes, so that a test sees when a widget's layout was asked to
// update.
class PassCounter : public UILayout
{
public:
    using UILayout::UILayout;
    int passes = 0;

protected:
    bool internalUpdate() override
    {
        ++passes;
        return false;
    }
};

// Widgets on the real script engine with a bare UIWidget class, a hand-set clock and a fixed
// pointer position. Every warning or error a test causes must be declared on `log`.
class UITest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        g_clock.freeze(true);
        g_clock.setMicros(0);
        g_lua.registerClass<UIWidget>();
        g_lua.bindClassStaticFn<UIWidget>("create", [] { return std::make_shared<UIWidget>(); });
        g_lua.bindClassMemberFn<UIWidget>("getId", &UIWidget::getId);
        g_ui.setPointerPositionReader([this] { return pointer; });
        log.check();
    }

    void TearDown() override
    {
        // Parents and layouts hold each other until destroyed.
        for (const UIWidgetPtr& widget : made)
            if (!widget->isDestroyed())
                widget->destroy();
        made.clear();
        poll();
        g_ui.setPointerPositionReader(nullptr);
        g_clock.freeze(false);
        log.check();
        LuaTest::TearDown();
    }

    // A widget made by the script class's create, as the style system makes them.
    UIWidgetPtr create()
    {
        UIWidgetPtr widget = g_lua.callGlobalField<UIWidgetPtr>("UIWidget", "create");
        if (widget)
            made.push_back(widget);
        return widget;
    }

    // A widget with an explicit id.
    UIWidgetPtr create(const std::string& id)
    {
        UIWidgetPtr widget = create();
        widget->setId(id);
        return widget;
    }

    // A parent with children named by the letters of `ids`.
    UIWidgetPtr family(const std::string& parentId, const std::string& ids)
    {
        UIWidgetPtr parent = create(parentId);
        for (const char id : ids)
            parent->addChild(create(std::string(1, id)));
        return parent;
    }

    // The ids of the children in order, as one string for single-letter ids.
    static std::string order(const UIWidgetPtr& parent)
    {
        std::string ids;
        for (const UIWidgetPtr& child : parent->getChildren())
            ids += child->getId();
        return ids;
    }

    // Publishes a widget to scripts under a global name.
    void expose(const std::string& name, const UIWidgetPtr& widget)
    {
        pushLuaValue(widget);
        g_lua.setGlobal(name);
    }

    // Records the geometry events the widget raises to scripts, in order, as text:
    // "w width 20 10", "w height ...", "w resize 0,0 10x10 > 0,0 20x10", "w geometry <new> < <old>".
    void watchGeometry(const UIWidgetPtr& widget)
    {
        run(R"(
            geometryEvents = geometryEvents or {}
            local function text(r) return string.format('%d,%d %dx%d', r.x, r.y, r.width, r.height) end
            local function note(line) table.insert(geometryEvents, line) end
            function watchGeometry(w)
              w.onWidthChange = function(self, new, old) note(self:getId() .. ' width ' .. new .. ' ' .. old) end
              w.onHeightChange = function(self, new, old) note(self:getId() .. ' height ' .. new .. ' ' .. old) end
              w.onResize = function(self, old, new) note(self:getId() .. ' resize ' .. text(old) .. ' > ' .. text(new)) end
              w.onGeometryChange = function(self, new, old)
                note(self:getId() .. ' geometry ' .. text(new) .. ' < ' .. text(old))
              end
            end
        )");
        expose("__watched", widget);
        run("watchGeometry(__watched) __watched = nil");
    }

    // The recorded geometry events since the last call, joined by "; ".
    std::string takeGeometryEvents()
    {
        const std::string events = eval<std::string>("table.concat(geometryEvents or {}, '; ')");
        run("geometryEvents = {}");
        return events;
    }

    // Applies the style "W < UIWidget" of "/styles/test.wyui" with the given key lines (each
    // indented below it).
    static void apply(const UIWidgetPtr& widget, std::string_view keys)
    {
        std::string text = "W < UIWidget\n";
        size_t start = 0;
        while (start < keys.size()) {
            const size_t end = std::min(keys.find('\n', start), keys.size());
            text += "  " + std::string(keys.substr(start, end - start)) + "\n";
            start = end + 1;
        }
        widget->applyStyle(WYMLDocument::parse(text, "/styles/test.wyui")->childAt(0));
    }

    // Runs the deferred work, as the next dispatcher pass does.
    void poll() { g_dispatcher.poll(); }

    Point pointer{-1000, -1000};
    std::vector<UIWidgetPtr> made;
    LogExpectation log;
};
