#pragma once

#include <span>
#include <string_view>

#include "fwapi/apibinder.h"
#include "ui/uiwidget.h"

// The script functions of UIWidget, one table per concern. Each entry pairs a script name with
// the widget member it reaches; registerWidgetClasses binds them in the API's fixed order.
namespace fwapi::widget {

using WidgetClass = Class<UIWidget>;

struct Binding
{
    std::string_view name;
    void (*bind)(WidgetClass& cls, std::string_view name);
};

// Binds the member M under the entry's name.
template<auto M> void member(WidgetClass& cls, std::string_view name) { cls.member(name, M); }

std::span<const Binding> treeBindings();
std::span<const Binding> geometryBindings();
std::span<const Binding> stateBindings();
std::span<const Binding> appearanceBindings();
std::span<const Binding> imageBindings();
std::span<const Binding> textBindings();
std::span<const Binding> htmlBindings();

} // namespace fwapi::widget
