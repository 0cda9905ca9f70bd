#include "core/wyml/wymlcast.h"

#include <charconv>

namespace wyml {

namespace {

// Replaces every two-byte sequence from with the byte to, scanning left to right and going on
// one byte after each replacement.
void replaceAll(std::string& text, std::string_view from, char to)
{
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), 1, to);
        pos += 1;
    }
}

bool onlyChars(std::string_view text, std::string_view allowed)
{
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

// "-" at most once and only as the first byte.
bool signOk(std::string_view text)
{
    const size_t minus = text.find('-');
    return minus == std::string_view::npos || (minus == 0 && text.find('-', 1) == std::string_view::npos);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string unquote(const std::string& raw)
{
    if (raw.empty() || raw.front() != '"' || raw.back() != '"')
        return raw;
    std::string text = raw.size() >= 2 ? raw.substr(1, raw.size() - 2) : std::string();
    if (text.find('\\') == std::string::npos)
        return text;
    replaceAll(text, "\\\\", '\\');
    replaceAll(text, "\\\"", '"');
    replaceAll(text, "\\t", '\t');
    replaceAll(text, "\\n", '\n');
    replaceAll(text, "\\'", '\'');
    return text;
}

bool parseInt(std::string_view text, int& out)
{
    if (!onlyChars(text, "-0123456789") || !signOk(text))
        return false;
    if (text.empty() || text == "-") {
        out = 0;
        return true;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool parseDouble(std::string_view text, double& out)
{
    if (!onlyChars(text, "-0123456789.") || !signOk(text))
        return false;
    const size_t dot = text.find('.');
    if (dot != std::string_view::npos && (dot == 0 || dot == text.size() - 1 || text.find('.', dot + 1) != std::string_view::npos))
        return false;
    if (text.empty() || text == "-") {
        out = 0;
        return true;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool parseBool(std::string_view text, bool& out)
{
    if (text == "true")
        out = true;
    else if (text == "false")
        out = false;
    else
        return false;
    return true;
}

bool parseColor(std::string_view text, Color& out)
{
    if (text.starts_with('#')) {
        const std::string_view hex = text.substr(1);
        if (hex.size() != 6 && hex.size() != 8)
            return false;
        uint8_t bytes[4] = {0, 0, 0, 0xFF};
        for (size_t i = 0; i < hex.size() / 2; ++i) {
            const int hi = hexDigit(hex[2 * i]);
            const int lo = hexDigit(hex[2 * i + 1]);
            if (hi < 0 || lo < 0)
                return false;
            bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
        }
        out = Color(bytes[0], bytes[1], bytes[2], bytes[3]);
        return true;
    }
    static const std::pair<std::string_view, const Color*> names[] = {
        {"alpha", &Color::alpha}, {"white", &Color::white}, {"black", &Color::black}, {"red", &Color::red},
        {"darkRed", &Color::darkRed}, {"green", &Color::green}, {"darkGreen", &Color::darkGreen},
        {"blue", &Color::blue}, {"darkBlue", &Color::darkBlue}, {"pink", &Color::pink},
        {"darkPink", &Color::darkPink}, {"yellow", &Color::yellow}, {"darkYellow", &Color::darkYellow},
        {"teal", &Color::teal}, {"darkTeal", &Color::darkTeal}, {"gray", &Color::gray},
        {"darkGray", &Color::darkGray}, {"lightGray", &Color::lightGray}, {"orange", &Color::orange},
    };
    for (const auto& [name, color] : names) {
        if (name == text) {
            out = *color;
            return true;
        }
    }
    return false;
}

} // namespace wyml
