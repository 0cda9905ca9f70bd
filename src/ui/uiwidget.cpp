#include "ui/uiwidget.h"

#include <array>
#include <atomic>
#include <cassert>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/logger.h"
#include "core/platform.h"
#include "core/stats.h"
#include "graphics/bitmapfont.h"
#include "graphics/coordsbuffer.h"
#include "graphics/fontmanager.h"
#include "graphics/texture.h"
#include "html/htmlnode.h"
#include "script/luavaluecasts.h"
#include "ui/uilayout.h"
#include "ui/uimanager.h"
#include "ui/uisiblingwork.h"

namespace {

std::atomic<uint32_t> g_widgetCounter{0};

// Frames of the shared script libraries, which create widgets on behalf of their callers.
bool isLibraryFrame(std::string_view source)
{
    static constexpr std::array<std::string_view, 4> markers{"corelib", "gamelib", "game_bot/functions/ui", "[C]"};
    for (const std::string_view marker : markers)
        if (source.find(marker) != std::string_view::npos)
            return true;
    return false;
}

// The first script frame above the creating call that lies outside the libraries (or the last
// one looked at); at most three characters when no script is running.
std::string creatingSource()
{
    if (!g_lua.isInitialized() || !LuaInterface::isScriptThread())
        return {};
    std::string source = g_lua.getSourceLocation(2);
    for (int level = 3; level <= 7 && isLibraryFrame(source); ++level) {
        std::string outer = g_lua.getSourceLocation(level);
        if (outer.size() <= 3)
            break;
        source = std::move(outer);
    }
    return source;
}

// The nodes of the widgets leave the elements they hang under in one go.
void removeChildNodes(const UIWidgetList& children)
{
    std::vector<HtmlNode*> nodes;
    for (const UIWidgetPtr& child : children)
        if (const HtmlNodePtr& node = child->getHtmlNode())
            nodes.push_back(node.get());
    if (!nodes.empty())
        HtmlNode::removeAll(nodes);
}

} // namespace

UIWidget::UIWidget()
    : m_font(g_fonts.getDefaultWidgetFont()), m_textCoordsBuffer(std::make_shared<CoordsBuffer>()),
      m_source(creatingSource()), m_imageCoords(std::make_shared<CoordsBuffer>()),
      m_imageAnimationTicks(g_clock.millis()), m_defaultTextColor(m_color)
{
    m_id = fmt::format("widget{}", g_widgetCounter.fetch_add(1, std::memory_order_relaxed) + 1);
    // The derived states of an enabled, visible widget without a parent, so that they are
    // right before the first recomputation: states only cascade to children when they flip.
    m_states = Fw::ActiveState | Fw::MiddleState;
    if (g_platform.isMobile())
        m_states |= Fw::MobileState;
    m_clickTimer.stop();
    m_textEventUnderline = std::make_shared<CoordsBuffer>();
    g_stats.addWidget(this);
}

UIWidget::~UIWidget()
{
    g_stats.removeWidget(this);
    // Its index of children by id goes too: lookups kept from it must not outlive it, even
    // when another widget takes its address.
    if (!m_childrenById.empty())
        ++ui::g_childIdChanges;
}

void UIWidget::destroy()
{
    assert(LuaInterface::isScriptThread());
    if (isDestroyed())
        g_logger.warning("attempt to destroy widget '{}' ({}) two times", m_id, m_source);

    // Parents, layouts and handlers may hold the last references: keep this one until done.
    const UIWidgetPtr self = selfPtr();
    setProp(PropDestroyed, true);
    if (const UIWidgetPtr parent = m_parent)
        parent->removeChild(self);
    internalDestroy();
}

void UIWidget::destroyAll(const std::vector<UIWidgetPtr>& widgets)
{
    assert(LuaInterface::isScriptThread());
    // A widget whose going runs nothing but the bookkeeping of the widgets waits here, marked
    // destroyed, until the next one that runs something comes, or the end: no code can look at
    // the tree in between, so the lists can lose such runs of widgets in one pass each.
    std::vector<UIWidgetPtr> waiting;
    std::vector<std::pair<UIWidgetPtr, std::vector<UIWidgetPtr>>> byParent;
    absl::flat_hash_map<const UIWidget*, size_t> groupOf;
    const auto finishWaiting = [&] {
        for (const auto& [parent, children] : byParent) {
            parent->eraseChildren(children);
            parent->forgetRemovedChildren(children);
        }
        for (const UIWidgetPtr& widget : waiting)
            widget->internalDestroy();
        waiting.clear();
        byParent.clear();
        groupOf.clear();
    };
    for (const UIWidgetPtr& widget : widgets) {
        if (!widget || widget->isDestroyed() || widget->hasDestroyedAncestor())
            continue;
        if (!widget->goesQuietly()) {
            finishWaiting();
            widget->destroy();
            continue;
        }
        widget->setProp(PropDestroyed, true);
        waiting.push_back(widget);
        if (const UIWidgetPtr& parent = widget->m_parent) {
            const auto [it, added] = groupOf.try_emplace(parent.get(), byParent.size());
            if (added)
                byParent.emplace_back(parent, std::vector<UIWidgetPtr>{});
            byParent[it->second].second.push_back(widget);
        }
    }
    finishWaiting();
}

// Whether destroy() would run nothing but the widgets' own bookkeeping: no focus or lock for the
// parent to hand on, no layout placing the siblings at once, no hover, press or drag for the UI
// manager to end, and no destroy callback or script handler in the whole subtree.
bool UIWidget::goesQuietly()
{
    if (const UIWidgetPtr& parent = m_parent) {
        if (parent->m_focusedChild.get() == this)
            return false;
        if (!parent->m_lockedChildren.empty() && parent->isChildLocked(selfPtr()))
            return false;
        if (parent->m_layout && parent->m_layout->placesOnRemoval())
            return false;
        if (m_rect.contains(g_ui.getPointerPosition()))
            return false;
    }
    for (const UIWidgetPtr* held : {&g_ui.getHoveredWidget(), &g_ui.getPressedWidget(), &g_ui.getDraggingWidget()})
        if (*held && (*held)->isAncestorOrSelf(this))
            return false;
    std::vector<UIWidget*> pending{this};
    while (!pending.empty()) {
        UIWidget* widget = pending.back();
        pending.pop_back();
        if (!widget->m_destroyCallbacks.empty() || widget->m_htmlScrollBar || widget->hasLuaField("onDestroy"))
            return false;
        for (const UIWidgetPtr& child : widget->m_children)
            pending.push_back(child.get());
    }
    return true;
}

bool UIWidget::hasDestroyedAncestor() const
{
    for (const UIWidget* ancestor = m_parent.get(); ancestor; ancestor = ancestor->m_parent.get())
        if (ancestor->isDestroyed())
            return true;
    return false;
}

void UIWidget::internalDestroy()
{
    setProp(PropEnabled, false);
    setProp(PropVisible, false);
    setProp(PropDestroyed, true);

    m_focusedChild = nullptr;
    if (m_layout) {
        m_layout->setParent(nullptr);
        m_layout = nullptr;
    }
    m_parent = nullptr;
    m_lockedChildren.clear();
    ++ui::g_childIdChanges;
    m_childrenById.clear();

    // The children go with the widget without being removed one by one. Their handlers may
    // touch this list: walk a copy. Their nodes leave this one in one go too, or, for a widget
    // without a node (the UI root, a panel a page was loaded into), the element they hang under.
    const UIWidgetList children = m_children;
    if (m_htmlNode && !children.empty())
        m_htmlNode->clearChildren();
    else if (!children.empty())
        removeChildNodes(children);
    for (const UIWidgetPtr& child : children)
        child->internalDestroy();
    ++ui::g_childListChanges;
    m_children.clear();

    // A callback may add or remove entries: run a detached copy.
    auto callbacks = std::move(m_destroyCallbacks);
    m_destroyCallbacks.clear();
    for (auto& [name, callback] : callbacks)
        if (callback)
            callback();

    invokeLuaField("onDestroy");
    releaseLuaFieldsTable();

    g_ui.onWidgetDestroy(selfPtr());

    // The scroll bar of an overflow belongs to this widget, though it stands beside it.
    if (const UIWidgetPtr scrollBar = std::move(m_htmlScrollBar); scrollBar && !scrollBar->isDestroyed())
        scrollBar->destroy();

    // The node leaves its document and forgets the widget, which it would otherwise keep.
    if (const HtmlNodePtr node = std::move(m_htmlNode)) {
        if (node->widget.get() == this)
            node->widget.reset();
        node->remove();
    }
}

void UIWidget::addDestroyCallback(const std::string& name, DestroyCallback callback)
{
    m_destroyCallbacks.insert_or_assign(name, std::move(callback));
}

void UIWidget::removeDestroyCallback(const std::string& name)
{
    if (isDestroyed())
        return;
    m_destroyCallbacks.erase(name);
}
