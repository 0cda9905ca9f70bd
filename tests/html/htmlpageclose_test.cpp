// Closing a page is destroying its top widgets one by one, first to last: whatever the handlers
// of the leaving widgets, their siblings and their parent do meanwhile, both end with the same
// focus, locks, enabled states and events. And after any removal the parent's focus and locks
// name only its children.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "htmlbuildtest.h"
#include "ui/uiwidget.h"

namespace {

// What a test looks at after a close, as text.
struct Outcome
{
    std::string focused;
    std::string locks;
    std::string enabled;
    std::string events;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    return out << "focus " << o.focused << "; locks [" << o.locks << "]; enabled [" << o.enabled << "]; events ["
               << o.events << "]";
}

std::string idOf(const UIWidgetPtr& widget) { return widget ? widget->getId() : "none"; }

class HtmlPageClose : public HtmlBuildTest
{
protected:
    void SetUp() override
    {
        HtmlBuildTest::SetUp();
        g_lua.bindClassMemberFn<UIWidget>("focus", &UIWidget::focus);
        g_lua.bindClassMemberFn<UIWidget>("lock", &UIWidget::lock);
        g_lua.bindClassMemberFn<UIWidget>("focusChild", &UIWidget::focusChild);
        g_lua.bindClassMemberFn<UIWidget>("lockChild", &UIWidget::lockChild);
        g_lua.bindClassMemberFn<UIWidget>("unlockChild", &UIWidget::unlockChild);
        g_lua.bindClassMemberFn<UIWidget>("getFirstChild", &UIWidget::getFirstChild);
        g_lua.bindClassMemberFn<UIWidget>("getFocusedChild", &UIWidget::getFocusedChild);
        // Each watched widget notes its focus and enabled changes, then runs the reaction a
        // case gave it under "<id>.<event>", if any.
        run(R"(
            events = {}
            react = {}
            local function name(w) if w == nil then return 'none' end return w:getId() end
            local function reaction(w, event, ...)
              local r = react[name(w) .. '.' .. event]
              if r then r(w, ...) end
            end
            function watch(w)
              w.onFocusChange = function(self, focused)
                table.insert(events, name(self) .. (focused and ' focused' or ' unfocused'))
                reaction(self, 'onFocusChange', focused)
              end
              w.onEnabled = function(self, enabled)
                table.insert(events, name(self) .. (enabled and ' enabled' or ' disabled'))
                reaction(self, 'onEnabled', enabled)
              end
            end
            function watchParent(p)
              watch(p)
              p.onChildFocusChange = function(self, focused, unfocused)
                table.insert(events, 'P child focus ' .. name(focused) .. ' from ' .. name(unfocused))
                reaction(self, 'onChildFocusChange', focused, unfocused)
              end
            end
        )");
    }

    // P under the root holds a plain child k, then a page of `tops` top-level elements, named
    // w1, w2, ... in order; each is published to scripts under its name and watched.
    uint32_t buildTree(int tops)
    {
        run("events = {} react = {}");
        parent = create("P");
        root->addChild(parent);
        kept = create("k");
        parent->addChild(kept);
        static const char* const elements[] = {"<div>one</div>", "<p>two</p>", "<span>three</span>", "<b>four</b>"};
        std::string html = "<html>";
        for (int i = 0; i < tops; ++i)
            html += elements[i];
        const uint32_t id = load(html + "</html>", "page.html", parent);
        poll();
        takeHooks();
        top.clear();
        for (const UIWidgetPtr& child : parent->getChildren())
            if (child != kept)
                top.push_back(child);
        EXPECT_EQ(static_cast<int>(top.size()), tops);
        expose("P", parent);
        expose("k", kept);
        run("watchParent(P) watch(k)");
        for (size_t i = 0; i < top.size(); ++i) {
            const std::string name = "w" + std::to_string(i + 1);
            top[i]->setId(name);
            expose(name, top[i]);
            run("watch(" + name + ")");
        }
        return id;
    }

    // The parent's focus and locks name only its children, and the enabled states follow the
    // lock on top (every child is enabled without one: no case disables a child otherwise).
    void expectParentConsistent(const std::string& when)
    {
        SCOPED_TRACE(when);
        if (const UIWidgetPtr& focused = parent->getFocusedChild()) {
            EXPECT_TRUE(parent->hasChild(focused)) << "focus on " << focused->getId() << ", not a child";
        }
        for (const UIWidgetPtr& locked : parent->getLockedChildren())
            EXPECT_TRUE(parent->hasChild(locked)) << "lock on " << locked->getId() << ", not a child";
        const UIWidgetPtr lockTop = parent->getLockedChildren().empty() ? nullptr : parent->getLockedChildren().front();
        for (const UIWidgetPtr& child : parent->getChildren())
            EXPECT_EQ(child->isEnabled(), !lockTop || child == lockTop) << child->getId();
    }

    // The noted events and the errors logged since the last call, in order.
    std::string takeEvents()
    {
        std::string out = eval<std::string>("table.concat(events, ', ')");
        run("events = {}");
        // Errors the handlers cause count as events: both ways must cause the same ones.
        for (const LogMessage& m : g_logger.history())
            if (m.level >= Fw::LogWarning)
                out += (out.empty() ? "" : ", ") + std::string("log: ") + m.message.substr(0, m.message.find('\n'));
        g_logger.clearHistory();
        return out;
    }

    Outcome outcome()
    {
        Outcome o;
        o.focused = idOf(parent->getFocusedChild());
        for (const UIWidgetPtr& locked : parent->getLockedChildren())
            o.locks += (o.locks.empty() ? "" : " ") + locked->getId();
        for (const UIWidgetPtr& child : parent->getChildren())
            o.enabled += (o.enabled.empty() ? "" : " ") + child->getId() + (child->isEnabled() ? "+" : "-");
        o.events = takeEvents();
        return o;
    }

    void dismantle()
    {
        parent->destroy();
        poll();
        run("events = {} react = {} P = nil k = nil w1 = nil w2 = nil w3 = nil");
        g_logger.clearHistory();
    }

    UIWidgetPtr parent;
    UIWidgetPtr kept;
    std::vector<UIWidgetPtr> top;
};

struct CloseCase
{
    const char* name;
    int tops;
    // Run before the close: focus, locks and the reactions of the watched widgets.
    const char* setup;
};

// w<i> are the page's top-level widgets in order, k the plain child before them, P the parent.
const CloseCase kCloseCases[] = {
    {"no handlers: w2 locked, w1 focused", 2, "P:lockChild(w2) P:focusChild(w1, 2)"},
    {"w2 focused, refocusing w1 when it loses the focus", 2,
     "P:focusChild(w2, 2) react['w2.onFocusChange'] = function(self, f) if not f then P:focusChild(w1, 2) end end"},
    {"w2 focused, P focusing its first child when the focus goes", 2,
     "P:focusChild(w2, 2) react['P.onChildFocusChange'] = function(self, new) if new == nil then "
     "P:focusChild(P:getFirstChild(), 2) end end"},
    {"w2 focused, P focusing w1 when the focus goes", 2,
     "P:focusChild(w2, 2) react['P.onChildFocusChange'] = function(self, new) if new == nil then "
     "P:focusChild(w1, 2) end end"},
    {"w2 locked, w1 locking itself when enabled", 2,
     "P:lockChild(w2) react['w1.onEnabled'] = function(self, e) if e then P:lockChild(self) end end"},
    {"first focused", 3, "P:focusChild(w1, 2)"},
    {"middle focused", 3, "P:focusChild(w2, 2)"},
    {"last focused", 3, "P:focusChild(w3, 2)"},
    {"first focused, taking the focus back", 3,
     "P:focusChild(w1, 2) react['w1.onFocusChange'] = function(self, f) if not f then P:focusChild(self, 2) end end"},
    {"middle focused, handing the focus to the last", 3,
     "P:focusChild(w2, 2) react['w2.onFocusChange'] = function(self, f) if not f then P:focusChild(w3, 2) end end"},
    {"last focused, handing the focus to the first", 3,
     "P:focusChild(w3, 2) react['w3.onFocusChange'] = function(self, f) if not f then P:focusChild(w1, 2) end end"},
    {"first locked", 3, "P:lockChild(w1)"},
    {"middle locked", 3, "P:lockChild(w2)"},
    {"last locked", 3, "P:lockChild(w3)"},
    {"k and the last locked", 3, "P:lockChild(k) P:lockChild(w3)"},
    {"first locked, locking itself again when unlocked", 3,
     "P:lockChild(w1) react['k.onEnabled'] = function(self, e) if e then P:lockChild(w1) end end"},
    {"middle locked, the last locking itself when enabled", 3,
     "P:lockChild(w2) react['w3.onEnabled'] = function(self, e) if e then P:lockChild(self) end end"},
    {"last locked, the first locking itself when enabled", 3,
     "P:lockChild(w3) react['w1.onEnabled'] = function(self, e) if e then P:lockChild(self) end end"},
    {"last locked, k locking the middle when enabled", 3,
     "P:lockChild(w3) react['k.onEnabled'] = function(self, e) if e then P:lockChild(w2) end end"},
    {"first focused, middle locked", 3, "P:lockChild(w2) P:focusChild(w1, 2)"},
    {"the first, destroyed, focusing the last", 3, "w1.onDestroy = function() P:focusChild(w3, 2) end"},
    {"the first, destroyed, locking the middle", 3, "w1.onDestroy = function() P:lockChild(w2) end"},
    {"the middle, destroyed, focusing k", 3, "w2.onDestroy = function() P:focusChild(k, 2) end"},
};

TEST_F(HtmlPageClose, ClosingAPageEndsAsDestroyingItsTopWidgetsOneByOne)
{
    for (const CloseCase& c : kCloseCases) {
        SCOPED_TRACE(c.name);
        Outcome ways[2];
        for (int way = 0; way < 2; ++way) {
            const uint32_t id = buildTree(c.tops);
            run(c.setup);
            takeEvents();
            if (way == 0) {
                g_html.destroy(id);
            } else {
                const std::vector<UIWidgetPtr> leaving = top;
                for (const UIWidgetPtr& widget : leaving) {
                    if (widget->isDestroyed())
                        continue;
                    widget->destroy();
                    expectParentConsistent("after destroying " + widget->getId());
                }
                g_html.destroy(id);
            }
            for (const UIWidgetPtr& widget : top)
                EXPECT_TRUE(widget->isDestroyed()) << widget->getId();
            expectParentConsistent(way == 0 ? "after the close" : "after destroying one by one");
            ways[way] = outcome();
            dismantle();
        }
        EXPECT_EQ(::testing::PrintToString(ways[0]), ::testing::PrintToString(ways[1]));
    }
}

// Single removals, a move and destroying all children, each with a handler that focuses or
// locks a leaving child again: the parent lets go of it in the end.
TEST_F(HtmlPageClose, AHandlerCannotKeepTheFocusOrALockOnALeavingChild)
{
    struct Case
    {
        const char* name;
        const char* setup;
        const char* act;
    };
    const Case cases[] = {
        {"removed child taking the focus back",
         "P:focusChild(w2, 2) react['w2.onFocusChange'] = function(self, f) if not f then P:focusChild(self, 2) end "
         "end",
         "P:removeChild(w2)"},
        {"removed child locked again by k when enabled",
         "P:lockChild(w2) react['k.onEnabled'] = function(self, e) if e then P:lockChild(w2) end end",
         "P:removeChild(w2)"},
        {"moved child taking the focus back",
         "P:focusChild(w1, 2) react['w1.onFocusChange'] = function(self, f) if not f then P:focusChild(self, 2) end "
         "end",
         "other:addChild(w1)"},
        {"destroyChildren, the first's handler focusing a later sibling",
         "w1.onDestroy = function() P:focusChild(w3, 2) end", "P:destroyChildren()"},
        {"destroyChildren, the first's handler locking a later sibling",
         "w1.onDestroy = function() P:lockChild(w2) end", "P:destroyChildren()"},
    };
    g_lua.bindClassMemberFn<UIWidget>("removeChild", &UIWidget::removeChild);
    g_lua.bindClassMemberFn<UIWidget>("addChild", &UIWidget::addChild);
    g_lua.bindClassMemberFn<UIWidget>("destroyChildren", &UIWidget::destroyChildren);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t id = buildTree(3);
        const UIWidgetPtr other = create("other");
        expose("other", other);
        run(c.setup);
        run(c.act);
        expectParentConsistent(c.act);
        poll();
        takeEvents();
        g_html.destroy(id);
        other->destroy();
        dismantle();
    }
}

} // namespace
