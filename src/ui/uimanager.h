#pragma once

#include <functional>
#include <string_view>

#include "core/geometry.h"
#include "platform/inputevent.h"
#include "ui/uideclarations.h"

// The widget tree's owner: holds the root, routes input events and draws the foreground pool.
// Everything runs on the script thread.
class UIManager
{
public:
    // Makes the root widget ("root") and lets the statistics report the tree.
    void init();
    // Destroys the whole tree.
    void terminate();

    void inputEvent(const InputEvent& event);
    // Fills the foreground pool with the widget tree's drawing (logic side).
    void render();

    // Re-evaluate the hovered widget and the hovered text span, at once or on a later pass.
    void updateHoveredWidget(bool now = false);
    void updateHoveredText(bool now = false);
    // The registered style of the name, or null. No style is registered before style files
    // are read.
    WYMLNodePtr getStyle(std::string_view styleName) const;
    // Told by every widget at the end of its destruction.
    void onWidgetDestroy(const UIWidgetPtr& widget);

    // The pointer position that widgets compare with their rectangles: the window's, unless
    // a reader was set (tests set one to run without a window).
    Point getPointerPosition() const;
    void setPointerPositionReader(std::function<Point()> reader) { m_pointerPositionReader = std::move(reader); }

    const UIWidgetPtr& getRootWidget() const { return m_rootWidget; }
    const UIWidgetPtr& getMouseReceiver() const { return m_mouseReceiver; }
    const UIWidgetPtr& getKeyboardReceiver() const { return m_keyboardReceiver; }
    const UIWidgetPtr& getDraggingWidget() const { return m_draggingWidget; }
    const UIWidgetPtr& getHoveredWidget() const { return m_hoveredWidget; }
    const UIWidgetPtr& getPressedWidget() const { return m_pressedWidget; }
    int inputEventCount() const { return m_inputEvents; }

private:
    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
    UIWidgetPtr m_draggingWidget;
    UIWidgetPtr m_hoveredWidget;
    UIWidgetPtr m_pressedWidget;
    std::function<Point()> m_pointerPositionReader;
    int m_inputEvents = 0;
};

extern UIManager g_ui;
