#pragma once

#include <string>
#include <typeinfo>

namespace stdext {

// Readable name of a runtime type, e.g. "int", "TRect<int>", "Color".
std::string demangle_name(const char* mangled);

template<typename T> std::string demangle_type() { return demangle_name(typeid(T).name()); }

} // namespace stdext
