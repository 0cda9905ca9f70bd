#pragma once

#include <concepts>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/color.h"
#include "core/geometry.h"
#include "core/stdext/demangle.h"
#include "core/stdext/exception.h"

// Text forms of the geometry values, numbers separated by blanks: a point "x y", a size
// "width height", a rectangle "left top width height". Reading leaves the value unchanged on failure.
std::ostream& operator<<(std::ostream& out, const TPoint<int>& point);
std::ostream& operator<<(std::ostream& out, const TPoint<float>& point);
std::ostream& operator<<(std::ostream& out, const TSize<int>& size);
std::ostream& operator<<(std::ostream& out, const TRect<int>& rect);
std::istream& operator>>(std::istream& in, TPoint<int>& point);
std::istream& operator>>(std::istream& in, TPoint<float>& point);
std::istream& operator>>(std::istream& in, TSize<int>& size);
std::istream& operator>>(std::istream& in, TRect<int>& rect);

namespace stdext {

// Text to value, testing strength: whether the whole text converted. On failure `out` may
// hold partial values. Numbers are decimal; no locale is consulted.
bool try_cast(std::string_view text, std::string& out);
bool try_cast(std::string_view text, bool& out);   // exactly "true" or "false"
bool try_cast(std::string_view text, int& out);    // [-]digits; "" and "-" give 0
bool try_cast(std::string_view text, double& out); // see is_numeric
bool try_cast(std::string_view text, float& out);
bool try_cast(std::string_view text, unsigned short& out); // one stream field, no sign
bool try_cast(std::string_view text, unsigned int& out);
bool try_cast(std::string_view text, TPoint<int>& out);
bool try_cast(std::string_view text, TPoint<float>& out);
bool try_cast(std::string_view text, TSize<int>& out);
bool try_cast(std::string_view text, TRect<int>& out);
bool try_cast(std::string_view text, Color& out); // any colour text, nothing after it

// Only "-0123456789.", "-" at most once and first, "." at most once and neither first nor last.
// The empty text is numeric (it reads as 0).
bool is_numeric(std::string_view text);

// Splits at any of the separator bytes and reads each field as a colour.
// Throws cast_exception on the first field that is not a colour.
std::vector<Color> split_colors(std::string_view text, std::string_view separators);

// Value to text; numbers as formatted stream output (floating point with 6 significant digits).
std::string to_string(bool value);
template<std::integral T>
requires(!std::same_as<T, bool>) std::string to_string(T value) { return std::to_string(value); }
template<std::floating_point T> std::string to_string(T value) { return fmt::format("{:g}", value); }
std::string to_string(const TPoint<int>& point);
std::string to_string(const TPoint<float>& point);
std::string to_string(const TSize<int>& size);
std::string to_string(const TRect<int>& rect);
std::string to_string(const Color& color);

// Writes "CAST ERROR: " and the message to standard error.
void report_cast_error(const cast_exception& error);

namespace detail {
template<typename T>
concept text_like = std::is_convertible_v<const T&, std::string_view>;
} // namespace detail

// Throwing strength: text to value or value to text; a failure throws cast_exception naming both types.
template<typename R, typename T> R checked_cast(const T& in)
{
    if constexpr (detail::text_like<T>) {
        R out{};
        if (!try_cast(std::string_view(in), out))
            throw cast_exception(demangle_type<std::string>(), demangle_type<R>());
        return out;
    } else {
        static_assert(std::same_as<R, std::string>, "only text to value and value to text casts exist");
        return to_string(in);
    }
}

// Fallback strength: the converted value, or `fallback` after reporting the failure on standard error.
template<typename R, typename T> R cast_or_default(const T& in, const R& fallback = R())
{
    try {
        return checked_cast<R>(in);
    } catch (const cast_exception& error) {
        report_cast_error(error);
        return fallback;
    }
}

} // namespace stdext
