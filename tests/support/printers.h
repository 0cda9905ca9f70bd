/*
 * GoogleTest prints a value through a PrintTo overload for its type when one is found, so geometry
 * and colours appear by their fields.
 */
#pragma once

// Printers for the framework's value types, so that failed assertions show readable values.

#include <ostream>

#include "core/color.h"
#include "core/geometry.h"

template<typename T> void PrintTo(const TPoint<T>& p, std::ostream* os)
{
    *os << "Point(" << p.x << ", " << p.y << ")";
}
template<typename T> void PrintTo(const TSize<T>& s, std::ostream* os)
{
    *os << "Size(" << s.width() << " x " << s.height() << ")";
}
// A rectangle shows its four edges, not its size.
template<typename T> void PrintTo(const TRect<T>& r, std::ostream* os)
{
    *os << "Rect(left " << r.left() << ", top " << r.top() << ", right " << r.right() << ", bottom " << r.bottom()
        << ")";
}
// int() makes each channel print as a number, also where its type is a char type.
inline void PrintTo(const Color& c, std::ostream* os)
{
    *os << "Color(" << int(c.r()) << ", " << int(c.g()) << ", " << int(c.b()) << ", " << int(c.a()) << ")";
}
