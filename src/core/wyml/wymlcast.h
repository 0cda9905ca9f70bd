#pragma once

// Text conversions behind WYML's typed values. Private to src/core/wyml.
//
#include <string>
#include <string_view>

#include "core/stdext/cast.h"
#include "core/stdext/demangle.h"

namespace wyml {

// The string form of a raw value: enclosing double quotes removed and escapes resolved.
std::string unquote(const std::string& raw);

// Typed values use the framework's text conversions: integers only "-0123456789", decimals
// at most one inner ".", booleans exactly "true" or "false".
template<typename T> bool castText(const std::string& text, T& out) { return stdext::try_cast(text, out); }

template<typename T> std::string typeName() { return stdext::demangle_type<T>(); }

} // namespace wyml
