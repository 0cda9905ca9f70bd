// Input routing: which widgets see an event, in which order, and how the hovered, pressed and
// dragged widgets follow. Handlers may destroy widgets or change the manager's fields, so every
// widget is held by a local reference while its handlers run.
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/eventdispatcher.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

// Pixels the pointer must move from the press before a pressed draggable widget is dragged.
constexpr float DRAG_THRESHOLD = 4.0f;

bool contains(const UIWidgetList& list, const UIWidgetPtr& widget)
{
    return std::find(list.begin(), list.end(), widget) != list.end();
}

template<typename Handler> void offerInOrder(const UIWidgetList& widgets, const Handler& handler)
{
    for (const UIWidgetPtr& widget : widgets)
        if (handler(widget))
            return;
}

float distance(const Point& a, const Point& b)
{
    const auto dx = static_cast<float>(a.x - b.x);
    const auto dy = static_cast<float>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

void UIManager::inputEvent(const InputEvent& event)
{
    if (!m_rootWidget)
        return;
    // Input may be what moves widgets under the pointer (a wheel scrolls, a key opens a
    // list): from here every widget under it can take the hover again.
    m_movedAwayWidgets.clear();
    const Point& pos = event.mousePosition;
    switch (event.type) {
    case Fw::KeyTextInputEvent: UIWidgetPtr(m_keyboardReceiver)->propagateOnKeyText(event.keyText); break;
    case Fw::KeyDownInputEvent:
        UIWidgetPtr(m_keyboardReceiver)->propagateOnKeyDown(event.keyCode, event.keyboardModifiers);
        break;
    case Fw::KeyPressInputEvent:
        UIWidgetPtr(m_keyboardReceiver)->propagateOnKeyPress(event.keyCode, event.keyboardModifiers, event.heldMillis);
        break;
    case Fw::KeyUpInputEvent:
        UIWidgetPtr(m_keyboardReceiver)->propagateOnKeyUp(event.keyCode, event.keyboardModifiers);
        break;

    case Fw::MousePressInputEvent: {
        const UIWidgetPtr receiver = m_mouseReceiver;
        UIWidgetList widgets;
        receiver->collectWidgetsAtPos(pos, widgets, false);
        // Only the left button presses a widget: the top-most enabled one under the pointer.
        if (event.mouseButton == Fw::MouseLeftButton && !receiver->isHidden()) {
            const UIWidgetPtr pressed = receiver->recursiveGetChildByPos(pos, false);
            if (pressed && pressed->isOnHtml())
                updatePressedWidgets(pressed->isDisabled() ? UIWidgetList() : widgets, pos, true);
            else
                updatePressedWidget(pressed && !pressed->isDisabled() ? pressed : nullptr, pos, true);
        }
        offerInOrder(widgets, [&](const UIWidgetPtr& widget) {
            widget->recursiveFocus(Fw::MouseFocusReason);
            return widget->onMousePress(pos, event.mouseButton);
        });
        break;
    }

    case Fw::MouseReleaseInputEvent: {
        bool accepted = false;
        if (m_draggingWidget && event.mouseButton == Fw::MouseLeftButton)
            accepted = updateDraggingWidget(nullptr, pos);
        // An accepted drop ends the gesture: no release handling and no click.
        if (!accepted) {
            UIWidgetList widgets;
            UIWidgetPtr(m_mouseReceiver)->collectWidgetsAtPos(pos, widgets, false);
            if (const UIWidgetPtr pressed = m_pressedWidget) {
                if (const auto it = std::find(widgets.begin(), widgets.end(), pressed); it != widgets.end())
                    widgets.erase(it);
                widgets.push_front(pressed);
            }
            offerInOrder(widgets,
                         [&](const UIWidgetPtr& widget) { return widget->onMouseRelease(pos, event.mouseButton); });
        }
        if (m_pressedWidget && event.mouseButton == Fw::MouseLeftButton) {
            if (m_pressedWidget->isOnHtml())
                updatePressedWidgets({}, pos, !accepted);
            else
                updatePressedWidget(nullptr, pos, !accepted);
        }
        break;
    }

    case Fw::MouseMoveInputEvent: {
        // The drag starts where the pointer was before the move that crossed the threshold.
        if (const UIWidgetPtr pressed = m_pressedWidget;
            pressed && pressed->isDraggable() && pressed != m_draggingWidget &&
            distance(pressed->getLastClickPosition(), pos) >= DRAG_THRESHOLD)
            updateDraggingWidget(pressed, pos - event.mouseDelta);

        refreshHoveredWidget();
        if (m_hoveredWidget)
            refreshHoveredText();

        if (const UIWidgetPtr dragging = m_draggingWidget; dragging && dragging->onDragMove(pos, event.mouseDelta))
            break;
        if (const UIWidgetPtr pressed = m_pressedWidget; pressed && pressed->onMouseMove(pos, event.mouseDelta))
            break;
        UIWidgetList widgets;
        UIWidgetPtr(m_mouseReceiver)->propagateOnMouseMove(pos, event.mouseDelta, widgets);
        offerInOrder(widgets, [&](const UIWidgetPtr& widget) { return widget->onMouseMove(pos, event.mouseDelta); });
        break;
    }

    case Fw::MouseWheelInputEvent: {
        // The wheel scrolls what lies under the pointer, grab or not.
        UIWidgetList widgets;
        UIWidgetPtr(m_rootWidget)->collectWidgetsAtPos(pos, widgets, false);
        offerInOrder(widgets,
                     [&](const UIWidgetPtr& widget) { return widget->onMouseWheel(pos, event.wheelDirection); });
        break;
    }

    default: break;
    }
}

void UIManager::updatePressedWidget(const UIWidgetPtr& newPressed, const Point& clickedPos, bool allowClicks)
{
    const UIWidgetPtr oldPressed = std::exchange(m_pressedWidget, newPressed);
    // A press that comes while another widget is still pressed (its release never arrived)
    // clicks that widget when the new press lies inside it.
    if (allowClicks && oldPressed && !oldPressed->isDisabled() && oldPressed->containsPoint(clickedPos))
        oldPressed->onClick(clickedPos);
    if (newPressed)
        newPressed->updateState(Fw::PressedState);
    if (oldPressed)
        oldPressed->updateState(Fw::PressedState);
}

void UIManager::updatePressedWidgets(const UIWidgetList& newPressed, const Point& clickedPos, bool allowClicks)
{
    const UIWidgetList pressed = newPressed;
    const UIWidgetList oldPressed = std::exchange(m_pressedWidgets, pressed);
    m_pressedWidget = pressed.empty() ? nullptr : pressed.front();
    for (const UIWidgetPtr& widget : pressed)
        if (!widget->isDisabled())
            widget->updateState(Fw::PressedState, true);
    // The collected list has the deepest widget first: the outermost is clicked first.
    for (auto it = oldPressed.rbegin(); it != oldPressed.rend(); ++it) {
        const UIWidgetPtr& widget = *it;
        if (allowClicks && !widget->isDisabled() && widget->containsPoint(clickedPos))
            widget->onClick(clickedPos);
        widget->updateState(Fw::PressedState, false);
    }
}

bool UIManager::updateDraggingWidget(const UIWidgetPtr& draggingWidget, const Point& clickedPos)
{
    bool accepted = false;
    if (const UIWidgetPtr oldDragging = std::exchange(m_draggingWidget, nullptr)) {
        UIWidgetPtr dropTarget;
        if (clickedPos != Point() && m_rootWidget) {
            for (const UIWidgetPtr& widget : m_rootWidget->recursiveGetChildrenByPos(clickedPos)) {
                if (widget->onDrop(oldDragging, clickedPos)) {
                    dropTarget = widget;
                    break;
                }
            }
        }
        accepted = oldDragging->onDragLeave(dropTarget, clickedPos);
        oldDragging->updateState(Fw::DraggingState);
    }
    if (draggingWidget && draggingWidget->onDragEnter(clickedPos)) {
        m_draggingWidget = draggingWidget;
        draggingWidget->updateState(Fw::DraggingState);
        accepted = true;
    }
    return accepted;
}

void UIManager::updateHoveredWidget(bool now)
{
    if (now) {
        refreshHoveredWidget();
        return;
    }
    if (m_hoverUpdateScheduled)
        return;
    m_hoverUpdateScheduled = true;
    // Behind every round of deferred events: a relayout moves widgets in many rounds, and the
    // hover follows where they end, once.
    g_dispatcher.deferFinalEventEx("RefreshHoveredWidget", [this] { refreshHoveredWidget(); });
}

void UIManager::updateHoveredText(bool now)
{
    if (!m_hoveredWidget)
        return;
    if (now) {
        refreshHoveredText();
        return;
    }
    if (m_textHoverUpdateScheduled)
        return;
    m_textHoverUpdateScheduled = true;
    g_dispatcher.deferEvent([this] { refreshHoveredText(); });
}

// A widget that loses the hover because it moved or resized away from a pointer that stands
// still is not hovered again until the pointer moves or other input comes: a hover style that
// moves or resizes its own widget (or one that moves the widget back when the hover goes)
// would otherwise take and drop the hover on every layout pass, without end.
void UIManager::refreshHoveredWidget()
{
    if (!m_rootWidget)
        return;
    m_hoverUpdateScheduled = false;
    const Point pos = getPointerPosition();
    // Only a pointer that stands still sees widgets move away from it.
    const bool still = pos == m_stillPointer;
    if (!still) {
        m_stillPointer = pos;
        m_movedAwayWidgets.clear();
    }
    const auto movedAway = [this](const UIWidgetPtr& widget) {
        return std::any_of(m_movedAwayWidgets.begin(), m_movedAwayWidgets.end(),
                           [&](const std::weak_ptr<UIWidget>& away) { return away.lock() == widget; });
    };
    const auto hoveredRect = [this](const UIWidgetPtr& widget) {
        for (const HoverRecord& record : m_hoverRects)
            if (record.widget.lock() == widget)
                return record.rect;
        return widget->getRect();
    };
    // Called for each widget losing the hover, before the records are renewed.
    const auto noteLeaving = [&](const UIWidgetPtr& widget) {
        if (still && !widget->isDestroyed() && widget->getRect() != hoveredRect(widget) && !movedAway(widget))
            m_movedAwayWidgets.emplace_back(widget);
    };

    UIWidgetPtr hovered = m_rootWidget->recursiveGetChildByPos(pos, false);

    // Inside an HTML document every widget under the pointer is hovered, not only the top one;
    // those hovered before lose the state when the pointer leaves the document too.
    const bool onHtml = hovered && hovered->isOnHtml();
    if (hovered && movedAway(hovered))
        hovered = nullptr;
    const bool htmlHover = onHtml || !m_hoveredWidgets.empty();
    UIWidgetList widgets;
    if (onHtml)
        UIWidgetPtr(m_mouseReceiver)->collectWidgetsAtPos(pos, widgets, false);
    std::erase_if(widgets, movedAway);

    // The rectangles the widgets hovered now had when they took the hover, taken before any of
    // them takes it: a hover style may resize its widget (and those inside it) at once.
    std::vector<HoverRecord> records;
    const auto record = [&](const UIWidgetPtr& widget) {
        if (widget && std::none_of(records.begin(), records.end(),
                                   [&](const HoverRecord& r) { return r.widget.lock() == widget; }))
            records.push_back({widget, hoveredRect(widget)});
    };
    for (const UIWidgetPtr& widget : widgets)
        record(widget);
    record(hovered && !hovered->isDisabled() ? hovered : nullptr);

    if (htmlHover) {
        const UIWidgetList previous = m_hoveredWidgets;
        for (auto it = previous.rbegin(); it != previous.rend(); ++it) {
            if (!contains(widgets, *it)) {
                noteLeaving(*it);
                (*it)->updateState(Fw::HoverState, false);
                (*it)->onHoverChange(false);
            }
        }
        for (const UIWidgetPtr& widget : widgets) {
            if (!widget->isDisabled() && !contains(previous, widget)) {
                widget->updateState(Fw::HoverState, true);
                widget->onHoverChange(true);
            }
        }
        m_hoveredWidgets = std::move(widgets);
    }

    if (hovered && hovered->isDisabled())
        hovered = nullptr;
    const bool changed = hovered != m_hoveredWidget;
    const UIWidgetPtr oldHovered = changed ? std::exchange(m_hoveredWidget, hovered) : nullptr;
    if (oldHovered)
        noteLeaving(oldHovered);
    m_hoverRects = std::move(records);

    if (!changed)
        return;
    if (oldHovered) {
        oldHovered->updateState(Fw::HoverState, false);
        oldHovered->onHoverChange(false);
        if (oldHovered->hasEventListener(Fw::TextHoverEvent) && !m_hoveredText.empty())
            oldHovered->onTextHoverChange(std::exchange(m_hoveredText, {}), false);
    }
    if (hovered) {
        hovered->updateState(Fw::HoverState, true);
        hovered->onHoverChange(true);
    }
}

void UIManager::refreshHoveredText()
{
    const UIWidgetPtr hovered = m_hoveredWidget;
    if (!m_rootWidget || !hovered)
        return;
    m_textHoverUpdateScheduled = false;
    if (!hovered->hasEventListener(Fw::TextHoverEvent))
        return;
    const std::string* span = hovered->getTextEventAt(getPointerPosition());
    std::string text = span ? *span : std::string();
    if (text == m_hoveredText)
        return;
    const std::string oldText = std::exchange(m_hoveredText, text);
    if (!oldText.empty())
        hovered->onTextHoverChange(oldText, false);
    if (!text.empty())
        hovered->onTextHoverChange(text, true);
}
