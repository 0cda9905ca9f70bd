#include "ui/uimanager.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/event.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/modulemanager.h"
#include "core/stats.h"
#include "graphics/drawpoolmanager.h"
#include "html/htmlmanager.h"
#include "platform/platformwindow.h"
#include "script/luainterface.h"
#include "ui/uiwidget.h"

UIManager g_ui;

namespace {

// Milliseconds from the first destruction to the reference check, which reports every widget
// destroyed meanwhile that something still holds.
constexpr int REFERENCE_CHECK_DELAY = 1000;

// Two full collections, so that objects freed by the first one's finalizers go too. A
// finalizer that destroys a widget does not start another round.
void collectScriptGarbage()
{
    static bool collecting = false;
    if (collecting || !g_lua.isInitialized())
        return;
    collecting = true;
    g_lua.collectGarbage();
    g_lua.collectGarbage();
    collecting = false;
}

} // namespace

void UIManager::init()
{
    m_rootWidget = std::make_shared<UIWidget>();
    m_rootWidget->setId("root");
    // A node inserted under a node with a widget renews that widget's element id.
    HtmlNode::setChildInsertedHook([](const UIWidgetPtr& widget) { assignHtmlId(widget); });
    m_mouseReceiver = m_rootWidget;
    m_keyboardReceiver = m_rootWidget;

    g_stats.setWidgetInspector({
        .root = [this] { return m_rootWidget.get(); },
        .children =
            [](UIWidget* widget) {
                std::vector<UIWidget*> children;
                children.reserve(widget->getChildren().size());
                for (const UIWidgetPtr& child : widget->getChildren())
                    children.push_back(child.get());
                return children;
            },
        .id = [](UIWidget* widget) { return widget->getId(); },
        .source = [](UIWidget* widget) { return widget->getSource(); },
        .useCount = [](UIWidget* widget) { return widget->getUseCount(); },
    });
}

void UIManager::terminate()
{
    if (m_rootWidget && !m_rootWidget->isDestroyed())
        m_rootWidget->destroy();
    g_html.terminate();
    HtmlNode::setChildInsertedHook(nullptr);
    m_mouseReceiver = nullptr;
    m_keyboardReceiver = nullptr;
    m_rootWidget = nullptr;
    m_draggingWidget = nullptr;
    m_hoveredWidget = nullptr;
    m_pressedWidget = nullptr;
    m_styles.clear();
    m_destroyedWidgets.clear();
    m_checkEvent = nullptr;
    m_hoveredWidgets.clear();
    m_hoverRects.clear();
    m_movedAwayWidgets.clear();
    m_pressedWidgets.clear();
    m_hoveredText.clear();
    g_stats.setWidgetInspector({});
}

// Runs on the task that builds the foreground pool, while the logic task waits for it: the
// tree only draws itself, it does not change.
void UIManager::render()
{
    const Size size = g_drawPool.getSize();
    g_drawPool.preDraw(
        DrawPoolType::FOREGROUND_UI,
        [this] {
            if (m_rootWidget)
                m_rootWidget->draw(m_rootWidget->getRect(), DrawPoolType::FOREGROUND_UI);
        },
        {}, Rect(Point(0, 0), size), Rect(), Color::alpha);
}

Point UIManager::getPointerPosition() const
{
    return m_pointerPositionReader ? m_pointerPositionReader() : g_window.getMousePosition();
}

void UIManager::setMouseReceiver(const UIWidgetPtr& widget) { m_mouseReceiver = widget ? widget : m_rootWidget; }

void UIManager::setKeyboardReceiver(const UIWidgetPtr& widget) { m_keyboardReceiver = widget ? widget : m_rootWidget; }

void UIManager::onWidgetDestroy(const UIWidgetPtr& widget)
{
    const UIWidgetPtr& parent = widget->getParent();
    Stats::ScopedTimer timer(1, "UIManager::onWidgetDestroy",
                             parent ? fmt::format("{} ({})", widget->getId(), parent->getId()) : widget->getId());

    if (widget == m_keyboardReceiver)
        m_keyboardReceiver = m_rootWidget;
    if (widget == m_mouseReceiver)
        m_mouseReceiver = m_rootWidget;

    if (widget == m_hoveredWidget) {
        updateHoveredWidget();
        updateHoveredText();
    }

    // A widget that goes away while pressed is never clicked: the press it took ends here.
    if (widget == m_pressedWidget)
        updatePressedWidget(nullptr, Point(), false);

    if (widget == m_draggingWidget)
        updateDraggingWidget(nullptr, Point());

    if (widget->isOnHtml()) {
        if (const auto it = std::find(m_pressedWidgets.begin(), m_pressedWidgets.end(), widget);
            it != m_pressedWidgets.end())
            m_pressedWidgets.erase(it);
        if (const auto it = std::find(m_hoveredWidgets.begin(), m_hoveredWidgets.end(), widget);
            it != m_hoveredWidgets.end())
            m_hoveredWidgets.erase(it);
    }

    const bool checkReferences = m_referenceCheckQuery ? m_referenceCheckQuery() : g_modules.isAutoReloadEnabled();
    if (checkReferences && m_rootWidget && widget != m_rootWidget) {
        m_destroyedWidgets.push_back(widget);
        if (!m_checkEvent || m_checkEvent->isExecuted())
            scheduleReferenceCheck();
    }
}

// Scripts that keep a destroyed widget (in a table, an upvalue) leak it with its subtree; with
// live reload on, such widgets are named after a collection has had the chance to free them.
void UIManager::scheduleReferenceCheck()
{
    m_checkEvent = g_dispatcher.scheduleEvent(
        [this] {
            collectScriptGarbage();
            // The list owns the widgets now: a released widget has this one owner left.
            g_dispatcher.scheduleCallback(
                [widgets = std::exchange(m_destroyedWidgets, {})] {
                    collectScriptGarbage();
                    for (const UIWidgetPtr& widget : widgets) {
                        const long owners = widget.use_count();
                        if (owners != 1)
                            g_logger.warning("widget '{}' destroyed but still have {} reference(s) left",
                                             widget->getId(), owners - 1);
                    }
                },
                1);
        },
        REFERENCE_CHECK_DELAY);
}
