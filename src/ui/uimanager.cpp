#include "ui/uimanager.h"

#include <vector>

#include "core/stats.h"
#include "graphics/drawpoolmanager.h"
#include "platform/platformwindow.h"
#include "ui/uiwidget.h"

UIManager g_ui;

void UIManager::init()
{
    m_rootWidget = std::make_shared<UIWidget>();
    m_rootWidget->setId("root");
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
    if (m_rootWidget)
        m_rootWidget->destroy();
    m_mouseReceiver = nullptr;
    m_keyboardReceiver = nullptr;
    m_rootWidget = nullptr;
    m_draggingWidget = nullptr;
    m_hoveredWidget = nullptr;
    m_pressedWidget = nullptr;
    g_stats.setWidgetInspector({});
}

void UIManager::inputEvent(const InputEvent&) { ++m_inputEvents; }

void UIManager::render()
{
    g_drawPool.preDraw(DrawPoolType::FOREGROUND_UI, [] {});
}

// Hovering is tracked once input reaches the widgets; until then nothing is hovered.
void UIManager::updateHoveredWidget(bool) {}

void UIManager::updateHoveredText(bool) {}

void UIManager::onWidgetDestroy(const UIWidgetPtr&) {}

// Style files are read by the style registry; until it is built no name is defined.
WYMLNodePtr UIManager::getStyle(std::string_view) const { return nullptr; }

Point UIManager::getPointerPosition() const
{
    return m_pointerPositionReader ? m_pointerPositionReader() : g_window.getMousePosition();
}
