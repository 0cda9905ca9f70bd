/*
 * Converts between text and values through stream operators for points, sizes and rectangles, the
 * stdext::try_cast and to_string overloads, and split_colors. The int and floating-point casts
 * check the characters themselves before calling std::from_chars and require that the whole text
 * is parsed. The unsigned and geometry casts read through a string stream and then require that
 * nothing is left after the last field. Rectangles travel as left, top, width and height but are
 * built from edges, with 64-bit arithmetic in both directions so large values cannot overflow int.
 */
#include "core/stdext/cast.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <sstream>

#include <fmt/format.h>

#include "core/stdext/string.h"

namespace {

// A stream conversion succeeded when no field failed and nothing, not even a blank, is left.
bool consumedAll(std::istream& in)
{
    // sgetc peeks without consuming. A trailing blank counts as a leftover character, so "1 2 "
    // fails where "1 2" succeeds.
    return !in.fail() && (in.eof() || in.rdbuf()->sgetc() == std::char_traits<char>::eof());
}

template<typename... Fields> bool extractAll(std::string_view text, Fields&... fields)
{
    // Every field is read in order from a private copy of the text, and the result is decided only
    // after the last one.
    std::istringstream in{std::string(text)};
    (in >> ... >> fields);
    return consumedAll(in);
}

// The text is read as long long and then range-checked. For unsigned short, "70000" exceeds 65535
// and fails, "-1" fails the sign test, and a value above the long long range fails in extraction.
template<typename Unsigned> bool extractUnsigned(std::string_view text, Unsigned& out)
{
    // Stream extraction would wrap "-1" to the largest value; a sign is refused instead.
    long long value = 0;
    if (!extractAll(text, value) || value < 0 ||
        static_cast<unsigned long long>(value) > std::numeric_limits<Unsigned>::max())
        return false;
    out = static_cast<Unsigned>(value);
    return true;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const TPoint<int>& point) { return out << point.x << ' ' << point.y; }
std::ostream& operator<<(std::ostream& out, const TPoint<float>& point) { return out << point.x << ' ' << point.y; }
std::ostream& operator<<(std::ostream& out, const TSize<int>& size)
{
    return out << size.width() << ' ' << size.height();
}
namespace {
// Width and height in 64 bits: a rectangle read from text may span more than INT_MAX.
int64_t rectWidth(const TRect<int>& rect) { return int64_t(rect.right()) - rect.left() + 1; }
int64_t rectHeight(const TRect<int>& rect) { return int64_t(rect.bottom()) - rect.top() + 1; }
} // namespace

std::ostream& operator<<(std::ostream& out, const TRect<int>& rect)
{
    // Width comes back as right - left + 1, so edges 0 and 9 print width 10.
    return out << rect.left() << ' ' << rect.top() << ' ' << rectWidth(rect) << ' ' << rectHeight(rect);
}

std::istream& operator>>(std::istream& in, TPoint<int>& point)
{
    int x, y;
    // The point is assigned only after both fields are read, so a failed read leaves it unchanged.
    if (in >> x >> y)
        point = {x, y};
    return in;
}

std::istream& operator>>(std::istream& in, TPoint<float>& point)
{
    float x, y;
    if (in >> x >> y)
        point = {x, y};
    return in;
}

std::istream& operator>>(std::istream& in, TSize<int>& size)
{
    int width, height;
    if (in >> width >> height)
        size = {width, height};
    return in;
}

std::istream& operator>>(std::istream& in, TRect<int>& rect)
{
    int left, top, width, height;
    if (!(in >> left >> top >> width >> height))
        return in;
    // The far edges are left + width - 1 and top + height - 1: refuse texts where they leave int.
    const int64_t right = int64_t(left) + width - 1;
    const int64_t bottom = int64_t(top) + height - 1;
    const auto fits = [](int64_t edge) { return edge >= INT_MIN && edge <= INT_MAX; };
    // Example: left 2147483640 with width 100 gives right 2147483739, above INT_MAX. The stream is
    // marked failed and `rect` keeps its old value.
    if (!fits(right) || !fits(bottom)) {
        in.setstate(std::ios_base::failbit);
        return in;
    }
    rect = TRect<int>::fromEdges(left, top, static_cast<int>(right), static_cast<int>(bottom));
    return in;
}

namespace stdext {

bool try_cast(std::string_view text, std::string& out)
{
    out = text;
    return true;
}

bool try_cast(std::string_view text, bool& out)
{
    if (text == "true")
        out = true;
    else if (text == "false")
        out = false;
    else
        return false;
    return true;
}

bool try_cast(std::string_view text, int& out)
{
    // rfind finds the last '-'. A '-' anywhere but first is refused, so "1-2" and "--1" fail while
    // "-12" passes.
    const size_t minus = text.rfind('-');
    if (text.find_first_not_of("-0123456789") != std::string_view::npos ||
        (minus != std::string_view::npos && minus > 0))
        return false;
    if (text.empty() || text == "-") {
        out = 0;
        return true;
    }
    // A value outside int, such as "99999999999", makes from_chars report out of range, so the
    // cast fails.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

bool is_numeric(std::string_view text)
{
    if (text.find_first_not_of("-0123456789.") != std::string_view::npos)
        return false;
    const size_t minus = text.rfind('-');
    if (minus != std::string_view::npos && minus > 0)
        return false;
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos)
        return true;
    // "1.5" passes, while ".5", "5." and "1.2.3" fail.
    return dot != 0 && dot != text.size() - 1 && text.find('.', dot + 1) == std::string_view::npos;
}

bool try_cast(std::string_view text, double& out)
{
    if (!is_numeric(text))
        return false;
    if (text.empty() || text == "-") {
        out = 0;
        return true;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

bool try_cast(std::string_view text, float& out)
{
    // The text is parsed as double first. A long digit run beyond about 3.4e38 is a valid double
    // but is refused here.
    double value = 0;
    // A double beyond float's range has no float value: converting it would be undefined.
    if (!try_cast(text, value) || std::fabs(value) > std::numeric_limits<float>::max())
        return false;
    out = static_cast<float>(value);
    return true;
}

bool try_cast(std::string_view text, unsigned short& out) { return extractUnsigned(text, out); }
bool try_cast(std::string_view text, unsigned int& out) { return extractUnsigned(text, out); }
bool try_cast(std::string_view text, TPoint<int>& out) { return extractAll(text, out); }
bool try_cast(std::string_view text, TPoint<float>& out) { return extractAll(text, out); }
bool try_cast(std::string_view text, TSize<int>& out) { return extractAll(text, out); }
bool try_cast(std::string_view text, TRect<int>& out) { return extractAll(text, out); }
bool try_cast(std::string_view text, Color& out) { return extractAll(text, out); }

// split drops empty fields, so "a,,b" yields two fields. Because of the throw, colours read before
// a bad field are never returned.
std::vector<Color> split_colors(std::string_view text, std::string_view separators)
{
    std::vector<Color> colors;
    for (const std::string& field : split(text, separators)) {
        Color color;
        if (!try_cast(field, color))
            throw cast_exception(demangle_type<std::string>(), demangle_type<Color>());
        colors.push_back(color);
    }
    return colors;
}

std::string to_string(bool value) { return value ? "true" : "false"; }
std::string to_string(const TPoint<int>& point) { return fmt::format("{} {}", point.x, point.y); }
// {:g} gives at most 6 significant digits: 1.5 prints "1.5" and 2.0 prints "2".
std::string to_string(const TPoint<float>& point) { return fmt::format("{:g} {:g}", point.x, point.y); }
std::string to_string(const TSize<int>& size) { return fmt::format("{} {}", size.width(), size.height()); }
std::string to_string(const TRect<int>& rect)
{
    return fmt::format("{} {} {} {}", rect.left(), rect.top(), rectWidth(rect), rectHeight(rect));
}
std::string to_string(const Color& color)
{
    // Two lowercase hex digits per channel in r, g, b, a order; opaque red with channels 255, 0,
    // 0, 255 gives "#ff0000ff".
    return fmt::format("#{:02x}{:02x}{:02x}{:02x}", color.r(), color.g(), color.b(), color.a());
}

void report_cast_error(const cast_exception& error) { std::cerr << "CAST ERROR: " << error.what() << std::endl; }

} // namespace stdext
