#include "ui/uimanager.h"

#include "graphics/drawpoolmanager.h"

UIManager g_ui;

void UIManager::init()
{
    m_rootWidget = std::make_shared<UIWidget>();
    m_rootWidget->setId("root");
    m_mouseReceiver = m_rootWidget;
    m_keyboardReceiver = m_rootWidget;
}

void UIManager::terminate()
{
    m_rootWidget.reset();
    m_mouseReceiver.reset();
    m_keyboardReceiver.reset();
}

void UIManager::inputEvent(const InputEvent&) { ++m_inputEvents; }

void UIManager::render()
{
    g_drawPool.preDraw(DrawPoolType::FOREGROUND_UI, [] {});
}
