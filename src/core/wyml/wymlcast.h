#pragma once

// Text conversions behind WYML's typed values. Private to src/core/wyml.
//
// The stream-based casts, the colour reading and the type names are local stand-ins for the
// string utilities' casts (stdext::try_cast, stdext::demangle_type); each is one function here
// so switching to them is a one-line change per function.

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <typeinfo>

#include "core/color.h"
#include "core/geometry.h"

namespace wyml {

// The string form of a raw value: enclosing double quotes removed and escapes resolved.
std::string unquote(const std::string& raw);

// WYML's own integer rule: only "-0123456789", "-" at most once and first; "" and "-" are 0.
bool parseInt(std::string_view text, int& out);
// WYML's own decimal rule: as parseInt plus at most one "." that is neither first nor last.
bool parseDouble(std::string_view text, double& out);
bool parseBool(std::string_view text, bool& out);
// Colour text: "#rrggbb", "#rrggbbaa" or a built-in colour name.
bool parseColor(std::string_view text, Color& out);

// Reads fields by formatted extraction; succeeds when none failed and all text was consumed.
template<typename... Fields>
bool streamCast(const std::string& text, Fields&... fields)
{
    std::istringstream in(text);
    (in >> ... >> fields);
    if (in.fail())
        return false;
    return in.peek() == std::char_traits<char>::eof();
}

inline bool castText(const std::string& text, unsigned short& out) { return streamCast(text, out); }
inline bool castText(const std::string& text, Size& out)
{
    int w, h;
    if (!streamCast(text, w, h))
        return false;
    out = Size(w, h);
    return true;
}
inline bool castText(const std::string& text, Point& out) { return streamCast(text, out.x, out.y); }
inline bool castText(const std::string& text, PointF& out) { return streamCast(text, out.x, out.y); }
inline bool castText(const std::string& text, Rect& out)
{
    int left, top, width, height;
    if (!streamCast(text, left, top, width, height))
        return false;
    out = Rect(left, top, width, height);
    return true;
}
inline bool castText(const std::string& text, Color& out) { return parseColor(text, out); }

template<typename T>
std::string typeName()
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(typeid(T).name());
}

} // namespace wyml
