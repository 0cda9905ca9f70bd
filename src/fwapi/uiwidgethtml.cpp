// UIWidget script functions: the CSS values and the widget as a node of its HTML document.
#include "fwapi/uiwidgetbindings.h"

namespace {

using fwapi::widget::Binding;
using fwapi::widget::member;

// Same layout as the other tables: a script name and the member<&UIWidget::X> specialization that
// binds it. Names such as "remove" and "html" reach UIWidget::remove and UIWidget::html, which are
// members distinct from removeChild and the other entries of the tree table.
const Binding kBindings[] = {
    {"setDisplay", member<&UIWidget::setDisplay>},
    {"getDisplay", member<&UIWidget::getDisplay>},
    {"setConditionIf", member<&UIWidget::setConditionIf>},
    {"setWidth", member<&UIWidget::setWidth>},
    {"setHeight", member<&UIWidget::setHeight>},
    {"setTop", member<&UIWidget::setTop>},
    {"setBottom", member<&UIWidget::setBottom>},
    {"setRight", member<&UIWidget::setRight>},
    {"setLeft", member<&UIWidget::setLeft>},
    {"setPlacement", member<&UIWidget::setPlacement>},
    {"isOnHtml", member<&UIWidget::isOnHtml>},
    {"append", member<&UIWidget::append>},
    {"prepend", member<&UIWidget::prepend>},
    {"insert", member<&UIWidget::insert>},
    {"html", member<&UIWidget::html>},
    {"remove", member<&UIWidget::remove>},
    {"getHtmlId", member<&UIWidget::getHtmlId>},
    {"querySelectorAll", member<&UIWidget::querySelectorAll>},
    {"querySelector", member<&UIWidget::querySelector>},
};

} // namespace

// Returns a view into the static array, valid for the whole run.
std::span<const Binding> fwapi::widget::htmlBindings() { return kBindings; }
