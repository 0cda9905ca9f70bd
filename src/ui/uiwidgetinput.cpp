// How input travels through a widget's subtree: key events down the focus chain, mouse events
// to the widgets under the pointer; and the grabs that make a widget the manager's receiver.
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

// --- grabs ------------------------------------------------------------------------------------------

void UIWidget::grabMouse()
{
    if (!isDestroyed())
        g_ui.setMouseReceiver(selfPtr());
}

void UIWidget::ungrabMouse()
{
    if (g_ui.getMouseReceiver().get() == this)
        g_ui.setMouseReceiver(nullptr);
}

void UIWidget::grabKeyboard()
{
    if (!isDestroyed())
        g_ui.setKeyboardReceiver(selfPtr());
}

void UIWidget::ungrabKeyboard()
{
    if (g_ui.getKeyboardReceiver().get() == this)
        g_ui.setKeyboardReceiver(nullptr);
}

// --- keys -------------------------------------------------------------------------------------------

namespace {

// Offers the event to the reachable focused children in order, then, when none handled it, to
// the widget's own handler. The children are gathered first: a handler may reorder them.
template<typename Propagate, typename Own>
bool propagateKey(const UIWidgetList& children, const Propagate& propagate, const Own& own)
{
    UIWidgetList focused;
    for (const UIWidgetPtr& child : children)
        if (child->isReachable() && child->isFocused())
            focused.push_back(child);
    for (const UIWidgetPtr& child : focused)
        if (propagate(child))
            return true;
    return own();
}

} // namespace

bool UIWidget::propagateOnKeyText(std::string_view keyText)
{
    return propagateKey(
        m_children, [&](const UIWidgetPtr& child) { return child->propagateOnKeyText(keyText); },
        [&] { return onKeyText(keyText); });
}

bool UIWidget::propagateOnKeyDown(Fw::Key keyCode, int32_t keyboardModifiers)
{
    return propagateKey(
        m_children, [&](const UIWidgetPtr& child) { return child->propagateOnKeyDown(keyCode, keyboardModifiers); },
        [&] { return onKeyDown(keyCode, keyboardModifiers); });
}

bool UIWidget::propagateOnKeyPress(Fw::Key keyCode, int32_t keyboardModifiers, int32_t heldMillis)
{
    return propagateKey(
        m_children,
        [&](const UIWidgetPtr& child) { return child->propagateOnKeyPress(keyCode, keyboardModifiers, heldMillis); },
        [&] {
            // The first press always counts; repeats only once the key is held long enough.
            if (heldMillis != 0 && heldMillis < m_autoRepeatDelay)
                return false;
            return onKeyPress(keyCode, keyboardModifiers, heldMillis);
        });
}

bool UIWidget::propagateOnKeyUp(Fw::Key keyCode, int32_t keyboardModifiers)
{
    return propagateKey(
        m_children, [&](const UIWidgetPtr& child) { return child->propagateOnKeyUp(keyCode, keyboardModifiers); },
        [&] { return onKeyUp(keyCode, keyboardModifiers); });
}

// --- mouse ------------------------------------------------------------------------------------------

bool UIWidget::collectWidgetsAtPos(const Point& point, UIWidgetList& found, bool testOwnRect)
{
    if (isClipping() && !containsPaddingPoint(point))
        return false;

    bool absorbed = false;
    // Collecting runs no script and changes no list: the children are walked in place (a copy
    // per level cost more than the walk on a page after every relayout).
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if (!child->isReachable())
            continue;
        if (child->collectWidgetsAtPos(point, found, true)) {
            absorbed = true;
            break;
        }
    }

    if (testOwnRect && !containsPoint(point))
        return absorbed;
    found.push_back(selfPtr());
    return absorbsPointer() || absorbed;
}

bool UIWidget::propagateOnMouseMove(const Point& point, const Point& delta, UIWidgetList& found)
{
    if (containsPaddingPoint(point)) {
        const UIWidgetList children = m_children;
        for (const UIWidgetPtr& child : children)
            if (child->isReachable() && child->containsPoint(point))
                child->propagateOnMouseMove(point, delta, found);
    }
    found.push_back(selfPtr());
    return true;
}

const std::string* UIWidget::getTextEventAt(const Point& point) const
{
    for (const auto& [area, text] : m_textEventAreas)
        if (area.contains(point))
            return &text;
    return nullptr;
}

std::string UIWidget::getTextByPos(const Point& point) const
{
    const std::string* text = getTextEventAt(point);
    return text ? *text : std::string();
}
