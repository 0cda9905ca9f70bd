// UIWidget script functions: colour, opacity and rotation, background, icon, border, the
// shader and the draw orders.
#include "fwapi/uiwidgetbindings.h"

namespace {

using fwapi::widget::Binding;
using fwapi::widget::member;

// Each member<&UIWidget::X> names one specialization of the template in uiwidgetbindings.h, and
// its address fills the bind pointer. Calling it with a WidgetClass binds X under the entry's name
// through cls.member. A script name need not match its member: "setRotation" and "rotate" both
// reach UIWidget::rotate. The border colour getters are spelled "getBorderTopColor" while the
// setters are spelled "setBorderColorTop", so scripts must use each spelling exactly as listed.
// Every name is a string literal, so the string_view fields stay valid for the whole run. The
// array has static storage and internal linkage, so it is reached only through appearanceBindings.
const Binding kBindings[] = {
    {"rotate", member<&UIWidget::rotate>},
    {"setColor", member<&UIWidget::setColor>},
    {"setBackgroundColor", member<&UIWidget::setBackgroundColor>},
    {"setBackgroundOffsetX", member<&UIWidget::setBackgroundOffsetX>},
    {"setBackgroundOffsetY", member<&UIWidget::setBackgroundOffsetY>},
    {"setBackgroundOffset", member<&UIWidget::setBackgroundOffset>},
    {"setBackgroundWidth", member<&UIWidget::setBackgroundWidth>},
    {"setBackgroundHeight", member<&UIWidget::setBackgroundHeight>},
    {"setBackgroundSize", member<&UIWidget::setBackgroundSize>},
    {"setBackgroundRect", member<&UIWidget::setBackgroundRect>},
    {"setIcon", member<&UIWidget::setIcon>},
    {"setIconColor", member<&UIWidget::setIconColor>},
    {"setIconOffsetX", member<&UIWidget::setIconOffsetX>},
    {"setIconOffsetY", member<&UIWidget::setIconOffsetY>},
    {"setIconOffset", member<&UIWidget::setIconOffset>},
    {"setIconWidth", member<&UIWidget::setIconWidth>},
    {"setIconHeight", member<&UIWidget::setIconHeight>},
    {"setIconSize", member<&UIWidget::setIconSize>},
    {"setIconRect", member<&UIWidget::setIconRect>},
    {"setIconClip", member<&UIWidget::setIconClip>},
    {"setIconAlign", member<&UIWidget::setIconAlign>},
    {"setBorderWidth", member<&UIWidget::setBorderWidth>},
    {"setBorderWidthTop", member<&UIWidget::setBorderWidthTop>},
    {"setBorderWidthRight", member<&UIWidget::setBorderWidthRight>},
    {"setBorderWidthBottom", member<&UIWidget::setBorderWidthBottom>},
    {"setBorderWidthLeft", member<&UIWidget::setBorderWidthLeft>},
    {"setBorderColor", member<&UIWidget::setBorderColor>},
    {"setBorderColorTop", member<&UIWidget::setBorderColorTop>},
    {"setBorderColorRight", member<&UIWidget::setBorderColorRight>},
    {"setBorderColorBottom", member<&UIWidget::setBorderColorBottom>},
    {"setBorderColorLeft", member<&UIWidget::setBorderColorLeft>},
    {"setOpacity", member<&UIWidget::setOpacity>},
    {"setRotation", member<&UIWidget::rotate>},
    {"getColor", member<&UIWidget::getColor>},
    {"getBackgroundColor", member<&UIWidget::getBackgroundColor>},
    {"getBackgroundOffsetX", member<&UIWidget::getBackgroundOffsetX>},
    {"getBackgroundOffsetY", member<&UIWidget::getBackgroundOffsetY>},
    {"getBackgroundOffset", member<&UIWidget::getBackgroundOffset>},
    {"getBackgroundWidth", member<&UIWidget::getBackgroundWidth>},
    {"getBackgroundHeight", member<&UIWidget::getBackgroundHeight>},
    {"getBackgroundSize", member<&UIWidget::getBackgroundSize>},
    {"getBackgroundRect", member<&UIWidget::getBackgroundRect>},
    {"getIconColor", member<&UIWidget::getIconColor>},
    {"getIconOffsetX", member<&UIWidget::getIconOffsetX>},
    {"getIconOffsetY", member<&UIWidget::getIconOffsetY>},
    {"getIconOffset", member<&UIWidget::getIconOffset>},
    {"getIconWidth", member<&UIWidget::getIconWidth>},
    {"getIconHeight", member<&UIWidget::getIconHeight>},
    {"getIconSize", member<&UIWidget::getIconSize>},
    {"getIconRect", member<&UIWidget::getIconRect>},
    {"getIconClip", member<&UIWidget::getIconClip>},
    {"getIconAlign", member<&UIWidget::getIconAlign>},
    {"getBorderTopColor", member<&UIWidget::getBorderTopColor>},
    {"getBorderRightColor", member<&UIWidget::getBorderRightColor>},
    {"getBorderBottomColor", member<&UIWidget::getBorderBottomColor>},
    {"getBorderLeftColor", member<&UIWidget::getBorderLeftColor>},
    {"getBorderTopWidth", member<&UIWidget::getBorderTopWidth>},
    {"getBorderRightWidth", member<&UIWidget::getBorderRightWidth>},
    {"getBorderBottomWidth", member<&UIWidget::getBorderBottomWidth>},
    {"getBorderLeftWidth", member<&UIWidget::getBorderLeftWidth>},
    {"getOpacity", member<&UIWidget::getOpacity>},
    {"getRotation", member<&UIWidget::getRotation>},
    {"setShader", member<&UIWidget::setShader>},
    {"hasShader", member<&UIWidget::hasShader>},
    {"setBackgroundDrawOrder", member<&UIWidget::setBackgroundDrawOrder>},
    {"setImageDrawOrder", member<&UIWidget::setImageDrawOrder>},
    {"setIconDrawOrder", member<&UIWidget::setIconDrawOrder>},
    {"setTextDrawOrder", member<&UIWidget::setTextDrawOrder>},
    {"setBorderDrawOrder", member<&UIWidget::setBorderDrawOrder>},
};

} // namespace

// Returns a view, not a copy: the span points into kBindings, stays valid for as long as the
// program runs and cannot change the table. Appending an entry to the array widens the span with
// no other change, since the span's size comes from the array's type.
std::span<const Binding> fwapi::widget::appearanceBindings()
{
    // The array converts to the span implicitly and carries its element count with it. An array
    // with no entries would not compile, so the span never comes back empty.
    return kBindings;
}
