// The event handlers: each raises the script field of its name on the widget. Handlers
// without a result use the field-presence cache; those with one return the script's answer.
#include <algorithm>
#include <utility>
#include <vector>

#include "graphics/drawpoolmanager.h"
#include "script/luavaluecasts.h"
#include "ui/uiwidget.h"

namespace {

// At most this long between two left presses makes the second one a double click.
constexpr int64_t DOUBLE_CLICK_MILLIS = 200;

} // namespace

void UIWidget::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    if (hasProp(PropTextWrap) && oldRect.size() != newRect.size())
        updateText();
    else if (hasEventListener(Fw::TextClickEvent | Fw::TextHoverEvent) && !m_textEvents.empty())
        refreshTextEventAreas(); // the areas are in screen coordinates
    // Children without anchors are kept inside the new rectangle; anchored ones follow their
    // anchors in the layout pass. Binding one may run scripts that change the list, so the
    // children are held first: on a stack that every geometry event of the thread shares (an
    // event raised meanwhile stacks above and leaves it as it found it), since a copy of the
    // list would allocate and free on every event of a widget with children.
    // Mostly every child is anchored (all of them on a page): a look that runs no script finds
    // whether any is to be bound before the list is held.
    if (std::any_of(m_children.begin(), m_children.end(),
                    [](const UIWidgetPtr& child) { return !child->isAnchored() && !child->isHidden(); })) {
        static thread_local std::vector<UIWidgetPtr> held;
        const size_t base = held.size();
        held.insert(held.end(), m_children.begin(), m_children.end());
        for (size_t i = base; i < held.size(); ++i) {
            UIWidget& child = *held[i];
            if (!child.isAnchored() && !child.isHidden())
                child.bindRectToParent();
        }
        held.resize(base);
    }
    static const HotField field("onGeometryChange");
    if (!isKnownMissing(field))
        invokeLuaField(field.view(), newRect, oldRect);
    g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
}

// Raised after every layout pass, and mostly without a handler: a widget known to have none
// answers from its bit of the presence cache.
void UIWidget::onLayoutUpdate()
{
    static const HotField field("onLayoutUpdate");
    if (isKnownMissing(field))
        return;
    invokeLuaField(field.view());
}

void UIWidget::onFocusChange(bool focused, Fw::FocusReason reason) { invokeLuaField("onFocusChange", focused, reason); }

void UIWidget::onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild,
                                  Fw::FocusReason reason)
{
    invokeLuaField("onChildFocusChange", focusedChild, unfocusedChild, reason);
}

void UIWidget::onHoverChange(bool hovered) { invokeLuaField("onHoverChange", hovered); }

void UIWidget::onVisibilityChange(bool visible)
{
    if (!isAnchored())
        bindRectToParent();
    invokeLuaField("onVisibilityChange", visible);
}

bool UIWidget::onDragEnter(const Point& mousePos) { return invokeLuaField<bool>("onDragEnter", mousePos); }

bool UIWidget::onDragLeave(const UIWidgetPtr& droppedWidget, const Point& mousePos)
{
    return invokeLuaField<bool>("onDragLeave", droppedWidget, mousePos);
}

bool UIWidget::onDragMove(const Point& mousePos, const Point& mouseMoved)
{
    return invokeLuaField<bool>("onDragMove", mousePos, mouseMoved);
}

bool UIWidget::onDrop(const UIWidgetPtr& draggedWidget, const Point& mousePos)
{
    return invokeLuaField<bool>("onDrop", draggedWidget, mousePos);
}

bool UIWidget::onKeyText(std::string_view keyText) { return invokeLuaField<bool>("onKeyText", keyText); }

bool UIWidget::onKeyDown(Fw::Key keyCode, int32_t keyboardModifiers)
{
    return invokeLuaField<bool>("onKeyDown", keyCode, keyboardModifiers);
}

bool UIWidget::onKeyPress(Fw::Key keyCode, int32_t keyboardModifiers, int32_t heldMillis)
{
    return invokeLuaField<bool>("onKeyPress", keyCode, keyboardModifiers, heldMillis);
}

bool UIWidget::onKeyUp(Fw::Key keyCode, int32_t keyboardModifiers)
{
    return invokeLuaField<bool>("onKeyUp", keyCode, keyboardModifiers);
}

bool UIWidget::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    if (button == Fw::MouseLeftButton) {
        if (m_clickTimer.running() && m_clickTimer.ticksElapsed() <= DOUBLE_CLICK_MILLIS) {
            // A handled double click keeps the first press's time, so that a further press
            // soon after is a double click again.
            if (onDoubleClick(mousePos))
                return true;
            m_clickTimer.stop();
        } else {
            m_clickTimer.restart();
        }
        m_lastClickPosition = mousePos;
    }
    return invokeLuaField<bool>("onMousePress", mousePos, button);
}

bool UIWidget::onMouseRelease(const Point& mousePos, Fw::MouseButton button)
{
    return invokeLuaField<bool>("onMouseRelease", mousePos, button);
}

bool UIWidget::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    return invokeLuaField<bool>("onMouseMove", mousePos, mouseMoved);
}

bool UIWidget::onMouseWheel(const Point& mousePos, Fw::WheelDirection direction)
{
    return invokeLuaField<bool>("onMouseWheel", mousePos, direction);
}

bool UIWidget::onClick(const Point& mousePos)
{
    if (hasEventListener(Fw::TextClickEvent))
        if (const std::string* text = getTextEventAt(mousePos))
            invokeLuaField("onTextClick", *text, mousePos);
    return invokeLuaField<bool>("onClick", mousePos);
}

bool UIWidget::onDoubleClick(const Point& mousePos) { return invokeLuaField<bool>("onDoubleClick", mousePos); }

void UIWidget::onTextHoverChange(std::string_view text, bool hovered)
{
    invokeLuaField("onTextHoverChange", text, hovered);
}
