#pragma once

#include <memory>
#include <string>

#include "core/geometry.h"
#include "platform/inputevent.h"

// The least widget the application needs: the root, with an id and a rectangle.
class UIWidget
{
public:
    void setId(std::string id) { m_id = std::move(id); }
    const std::string& getId() const { return m_id; }
    // True when the rectangle changed.
    bool setRect(const Rect& rect)
    {
        if (rect == m_rect)
            return false;
        m_rect = rect;
        return true;
    }
    const Rect& getRect() const { return m_rect; }

private:
    std::string m_id;
    Rect m_rect;
};

using UIWidgetPtr = std::shared_ptr<UIWidget>;

// The widget tree's owner: routes input events and draws the foreground pool.
class UIManager
{
public:
    void init();
    void terminate();

    void inputEvent(const InputEvent& event);
    // Fills the foreground pool with the widget tree's drawing (logic side).
    void render();

    const UIWidgetPtr& getRootWidget() const { return m_rootWidget; }
    const UIWidgetPtr& getMouseReceiver() const { return m_mouseReceiver; }
    const UIWidgetPtr& getKeyboardReceiver() const { return m_keyboardReceiver; }
    int inputEventCount() const { return m_inputEvents; }

private:
    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
    int m_inputEvents = 0;
};

extern UIManager g_ui;
