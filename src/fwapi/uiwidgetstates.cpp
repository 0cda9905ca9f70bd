// UIWidget script functions: states and property flags, focus, grabs and input settings.
#include "fwapi/uiwidgetbindings.h"

namespace {

using fwapi::widget::Binding;
using fwapi::widget::member;

// Several names reach related but separate members: setEnabled and setDisabled, enable and
// disable, show and hide, isVisible and isEffectivelyVisible, isEnabled and isExplicitlyEnabled.
// Each script name must stay paired with the exact member it spells, because member<> binds
// whatever pointer it is given and would compile just as well if two were swapped. The listener
// entries setEventListener, removeEventListener and hasEventListener sit in this table, so
// stateBindings is the span that carries them.
const Binding kBindings[] = {
    {"focusChild", member<&UIWidget::focusChild>},
    {"focusNextChild", member<&UIWidget::focusNextChild>},
    {"focusPreviousChild", member<&UIWidget::focusPreviousChild>},
    {"focus", member<&UIWidget::focus>},
    {"grabMouse", member<&UIWidget::grabMouse>},
    {"ungrabMouse", member<&UIWidget::ungrabMouse>},
    {"grabKeyboard", member<&UIWidget::grabKeyboard>},
    {"ungrabKeyboard", member<&UIWidget::ungrabKeyboard>},
    {"setEnabled", member<&UIWidget::setEnabled>},
    {"setDisabled", member<&UIWidget::setDisabled>},
    {"setVisible", member<&UIWidget::setVisible>},
    {"setOn", member<&UIWidget::setOn>},
    {"setChecked", member<&UIWidget::setChecked>},
    {"setFocusable", member<&UIWidget::setFocusable>},
    {"setPhantom", member<&UIWidget::setPhantom>},
    {"setDraggable", member<&UIWidget::setDraggable>},
    {"setClipping", member<&UIWidget::setClipping>},
    {"setLastFocusReason", member<&UIWidget::setLastFocusReason>},
    {"setAutoFocusPolicy", member<&UIWidget::setAutoFocusPolicy>},
    {"setAutoRepeatDelay", member<&UIWidget::setAutoRepeatDelay>},
    {"isVisible", member<&UIWidget::isVisible>},
    {"isEffectivelyVisible", member<&UIWidget::isEffectivelyVisible>},
    {"hide", member<&UIWidget::hide>},
    {"show", member<&UIWidget::show>},
    {"disable", member<&UIWidget::disable>},
    {"enable", member<&UIWidget::enable>},
    {"isActive", member<&UIWidget::isActive>},
    {"isEnabled", member<&UIWidget::isEnabled>},
    {"isDisabled", member<&UIWidget::isDisabled>},
    {"isFocused", member<&UIWidget::isFocused>},
    {"isHovered", member<&UIWidget::isHovered>},
    {"isChildHovered", member<&UIWidget::isChildHovered>},
    {"isPressed", member<&UIWidget::isPressed>},
    {"isFirst", member<&UIWidget::isFirst>},
    {"isMiddle", member<&UIWidget::isMiddle>},
    {"isLast", member<&UIWidget::isLast>},
    {"isAlternate", member<&UIWidget::isAlternate>},
    {"isChecked", member<&UIWidget::isChecked>},
    {"isOn", member<&UIWidget::isOn>},
    {"isDragging", member<&UIWidget::isDragging>},
    {"isHidden", member<&UIWidget::isHidden>},
    {"isExplicitlyEnabled", member<&UIWidget::isExplicitlyEnabled>},
    {"isExplicitlyVisible", member<&UIWidget::isExplicitlyVisible>},
    {"isFocusable", member<&UIWidget::isFocusable>},
    {"isPhantom", member<&UIWidget::isPhantom>},
    {"isDraggable", member<&UIWidget::isDraggable>},
    {"isClipping", member<&UIWidget::isClipping>},
    {"getFocusedChild", member<&UIWidget::getFocusedChild>},
    {"getLastFocusReason", member<&UIWidget::getLastFocusReason>},
    {"getAutoFocusPolicy", member<&UIWidget::getAutoFocusPolicy>},
    {"getAutoRepeatDelay", member<&UIWidget::getAutoRepeatDelay>},
    {"getLastClickPosition", member<&UIWidget::getLastClickPosition>},
    {"setEventListener", member<&UIWidget::setEventListener>},
    {"removeEventListener", member<&UIWidget::removeEventListener>},
    {"hasEventListener", member<&UIWidget::hasEventListener>},
};

} // namespace

// Returns a view of the static table without copying it. The span's size is the array's, so it is
// fixed at compile time, and the view is valid for the program's whole run.
std::span<const Binding> fwapi::widget::stateBindings() { return kBindings; }
