/*
 * Turns colour text into Color values and back. operator>> reads one blank-delimited word from the
 * stream buffer, or a functional form up to its closing parenthesis, while "#" input goes straight
 * to parseHex. parseWord tries the built-in names, then rgb/rgba or hsl/hsla with blanks removed,
 * then the lower-cased CSS keywords. On failure the buffer is sought back to where the colour text
 * began. operator<< writes the packed bytes as eight hex digits, and fromString builds on
 * operator>>.
 */
#include "core/color.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "core/color_keywords.h"
#include "core/stdext/exception.h"
#include "core/stdext/string.h"

const Color Color::alpha{0, 0, 0, 0};
const Color Color::white{255, 255, 255, 255};
const Color Color::black{0, 0, 0, 255};
const Color Color::red{255, 0, 0, 255};
const Color Color::darkRed{128, 0, 0, 255};
const Color Color::green{0, 255, 0, 255};
const Color Color::darkGreen{0, 128, 0, 255};
const Color Color::blue{0, 0, 255, 255};
const Color Color::darkBlue{0, 0, 128, 255};
const Color Color::pink{255, 0, 255, 255};
const Color Color::darkPink{128, 0, 128, 255};
const Color Color::yellow{255, 255, 0, 255};
const Color Color::darkYellow{128, 128, 0, 255};
const Color Color::teal{0, 255, 255, 255};
const Color Color::darkTeal{0, 128, 128, 255};
const Color Color::gray{160, 160, 160, 255};
const Color Color::darkGray{128, 128, 128, 255};
const Color Color::lightGray{192, 192, 192, 255};
const Color Color::orange{255, 140, 0, 255};

namespace {

using Traits = std::char_traits<char>;

struct BuiltinName
{
    std::string_view name;
    const Color* color;
};

// Tried before the CSS keywords and case-sensitively, so "pink" or "gray" keep these values.
const BuiltinName builtinNames[] = {
    {"alpha", &Color::alpha},         {"black", &Color::black},
    {"white", &Color::white},         {"red", &Color::red},
    {"darkRed", &Color::darkRed},     {"green", &Color::green},
    {"darkGreen", &Color::darkGreen}, {"gray", &Color::gray},
    {"darkGray", &Color::darkGray},   {"orange", &Color::orange},
    {"blue", &Color::blue},           {"darkBlue", &Color::darkBlue},
    {"pink", &Color::pink},           {"darkPink", &Color::darkPink},
    {"yellow", &Color::yellow},       {"darkYellow", &Color::darkYellow},
    {"teal", &Color::teal},           {"darkTeal", &Color::darkTeal},
    {"lightGray", &Color::lightGray},
};

std::string readWord(std::streambuf& buf)
{
    std::string word;
    // Stops at the first blank or at end of input, leaving that character unread.
    for (int c = buf.sgetc(); c != Traits::eof() && !stdext::is_white_space(Traits::to_char_type(c)); c = buf.snextc())
        word.push_back(Traits::to_char_type(c));
    return word;
}

void skipWhiteSpace(std::streambuf& buf)
{
    for (int c = buf.sgetc(); c != Traits::eof() && stdext::is_white_space(Traits::to_char_type(c)); c = buf.snextc()) {
    }
}

std::optional<Color> parseHex(std::string_view digits)
{
    // Six digits keep alpha at 0xFF; eight set it from the last pair, so "ff000080" gives red with
    // alpha 128.
    if (digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    uint8_t bytes[4] = {0, 0, 0, 0xFF};
    try {
        // A pair that hex_text_to_number rejects with string_error makes the whole colour fail.
        for (size_t i = 0; i < digits.size() / 2; ++i)
            bytes[i] = static_cast<uint8_t>(stdext::hex_text_to_number(digits.substr(i * 2, 2)) & 0xFF);
    } catch (const stdext::string_error&) {
        return std::nullopt;
    }
    return Color(bytes[0], bytes[1], bytes[2], bytes[3]);
}

// A signed decimal prefix: optional sign, then digits; what follows is ignored.
std::optional<int> intPrefix(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    // from_chars accepts '-' but not '+', hence the strip above; empty text, a lone sign or an
    // out-of-range number give an error and so no value.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    return value;
}

// A decimal floating-point prefix; infinities and NaN are refused.
std::optional<double> floatPrefix(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also parses "inf" and "nan", which the isfinite test turns away.
    if (error != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

uint8_t roundToByte(double value) { return static_cast<uint8_t>(std::clamp(std::round(value), 0.0, 255.0)); }

std::optional<uint8_t> percentByte(std::string_view field)
{
    const auto number = floatPrefix(field);
    if (!number)
        return std::nullopt;
    // "50%" gives 127.5, which rounds to 128.
    return roundToByte(*number * 255.0 / 100.0);
}

std::optional<uint8_t> channelByte(std::string_view field)
{
    if (field.ends_with('%'))
        return percentByte(field);
    const auto number = intPrefix(field);
    if (!number)
        return std::nullopt;
    // Integers are clamped, so "300" gives 255 and "-5" gives 0; "12.7" reads as 12 because only
    // the integer prefix counts.
    return static_cast<uint8_t>(std::clamp(*number, 0, 255));
}

std::optional<uint8_t> alphaByte(std::string_view field)
{
    if (field.ends_with('%'))
        return percentByte(field);
    // A dot or exponent marks the 0..1 form, so "0.5" gives 128; a bare "1" goes through
    // channelByte and becomes byte 1, not full opacity.
    if (field.find_first_of(".eE") != std::string_view::npos) {
        const auto number = floatPrefix(field);
        if (!number)
            return std::nullopt;
        return roundToByte(std::clamp(*number, 0.0, 1.0) * 255.0);
    }
    return channelByte(field);
}

// The comma-separated fields between the first "(" and the last ")"; empty fields count.
std::optional<std::vector<std::string_view>> functionArguments(std::string_view text, size_t count)
{
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    // Also refuses empty parentheses such as "rgb()".
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1)
        return std::nullopt;
    std::vector<std::string_view> fields;
    std::string_view inner = text.substr(open + 1, close - open - 1);
    for (size_t start = 0;;) {
        const size_t comma = inner.find(',', start);
        // With no comma left, the count comma - start is huge and substr takes the rest of the
        // text.
        fields.push_back(inner.substr(start, comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    // The count must match exactly, so "rgb(" with four fields or "rgba(" with three fails.
    if (fields.size() != count)
        return std::nullopt;
    return fields;
}

std::optional<Color> parseRgb(std::string_view text)
{
    const bool withAlpha = text.starts_with("rgba(");
    const auto fields = functionArguments(text, withAlpha ? 4 : 3);
    if (!fields)
        return std::nullopt;
    uint8_t bytes[4] = {0, 0, 0, 0xFF};
    for (size_t i = 0; i < fields->size(); ++i) {
        const auto byte = i < 3 ? channelByte((*fields)[i]) : alphaByte((*fields)[i]);
        if (!byte)
            return std::nullopt;
        bytes[i] = *byte;
    }
    return Color(bytes[0], bytes[1], bytes[2], bytes[3]);
}

// One channel of the usual HSL-to-RGB conversion: t is the hue shifted by up to a third of a turn
// and wrapped into 0..1, and p and q are the low and high channel levels.
double hueToChannel(double p, double q, double t)
{
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 1.0 / 2)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

std::optional<Color> parseHsl(std::string_view text)
{
    const bool withAlpha = text.starts_with("hsla(");
    const auto fields = functionArguments(text, withAlpha ? 4 : 3);
    if (!fields)
        return std::nullopt;
    const auto hue = floatPrefix((*fields)[0]);
    const auto fraction = [](std::string_view field) -> std::optional<double> {
        const auto number = floatPrefix(field);
        if (!number)
            return std::nullopt;
        // Percent fields are divided by 100 and bare numbers are taken as fractions; both are
        // clamped, so "150%" gives 1.
        return std::clamp(field.ends_with('%') ? *number / 100 : *number, 0.0, 1.0);
    };
    const auto saturation = fraction((*fields)[1]);
    const auto lightness = fraction((*fields)[2]);
    const auto alpha = withAlpha ? alphaByte((*fields)[3]) : std::optional<uint8_t>(0xFF);
    if (!hue || !saturation || !lightness || !alpha)
        return std::nullopt;

    // The hue wraps into 0..360 and becomes a fraction of a turn: -120 gives 240, then 2/3.
    double h = std::fmod(*hue, 360.0);
    if (h < 0)
        h += 360;
    h /= 360;
    const double s = *saturation, l = *lightness;
    double r = l, g = l, b = l;
    // Zero saturation is grey, with every channel equal to the lightness.
    if (s != 0) {
        const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
        const double p = 2 * l - q;
        r = hueToChannel(p, q, h + 1.0 / 3);
        g = hueToChannel(p, q, h);
        b = hueToChannel(p, q, h - 1.0 / 3);
    }
    return Color(roundToByte(r * 255), roundToByte(g * 255), roundToByte(b * 255), *alpha);
}

std::optional<Color> parseName(std::string word)
{
    // Keywords and "transparent" match in any case, unlike the built-in names tried first.
    stdext::tolower(word);
    if (word == "transparent")
        return Color::alpha;
    return findColorKeyword(word);
}

std::optional<Color> parseWord(const std::string& word)
{
    for (const auto& builtin : builtinNames)
        if (word == builtin.name)
            return *builtin.color;

    std::string compact = word;
    // Blanks are removed only for the functional forms; the keyword lookup below uses the word as
    // read.
    stdext::remove_white_space(compact);
    if (compact.starts_with("rgb(") || compact.starts_with("rgba(")) {
        if (auto color = parseRgb(compact))
            return color;
    } else if (compact.starts_with("hsl(") || compact.starts_with("hsla(")) {
        if (auto color = parseHsl(compact))
            return color;
    }
    // A functional text that fails to parse also ends up in the keyword lookup.
    return parseName(word);
}

bool isFunctional(std::string_view word)
{
    return word.starts_with("rgb(") || word.starts_with("rgba(") || word.starts_with("hsl(") ||
           word.starts_with("hsla(");
}

} // namespace

std::istream& operator>>(std::istream& in, Color& color)
{
    // Built with noskipws, so leading blanks stay in the buffer for the hex check below.
    const std::istream::sentry sentry(in, true);
    if (!sentry)
        return in;
    std::streambuf& buf = *in.rdbuf();

    // "#" must be the very next byte and the digits must follow it directly.
    const bool hex = buf.sgetc() == '#';
    if (!hex)
        skipWhiteSpace(buf);
    // Taken after the blanks, so a failure rewinds to the colour text itself; -1 means the buffer
    // cannot seek, and then no rewind happens.
    const auto start = buf.pubseekoff(0, std::ios_base::cur, std::ios_base::in);

    std::optional<Color> parsed;
    bool skipTrailingWhiteSpace = false;
    if (hex) {
        buf.sbumpc();
        parsed = parseHex(readWord(buf));
    } else {
        std::string word = readWord(buf);
        // Functional forms may hold blanks: take everything up to the closing parenthesis.
        if (isFunctional(word) && word.find(')') == std::string::npos) {
            for (int c = buf.sgetc(); c != Traits::eof(); c = buf.snextc()) {
                if (c == ')') {
                    buf.sbumpc();
                    break;
                }
                word.push_back(Traits::to_char_type(c));
            }
            word.push_back(')');
        }
        if (!word.empty()) {
            parsed = parseWord(word);
            // Only after a functional form are trailing blanks consumed, so eofbit can be set when
            // nothing else follows.
            skipTrailingWhiteSpace = parsed && isFunctional(word);
        }
    }

    if (!parsed) {
        if (start != std::streampos(std::streamoff(-1)))
            buf.pubseekpos(start, std::ios_base::in);
        in.setstate(std::ios_base::failbit);
        return in;
    }
    color = *parsed;
    if (skipTrailingWhiteSpace)
        skipWhiteSpace(buf);
    // Set only when the colour ends the input, without touching failbit.
    if (buf.sgetc() == Traits::eof())
        in.setstate(std::ios_base::eofbit);
    return in;
}

std::ostream& operator<<(std::ostream& out, const Color& color)
{
    // The byte accessors truncate the floats, so a channel of 0.999 is written as fe.
    return out << fmt::format("#{:02x}{:02x}{:02x}{:02x}", color.r(), color.g(), color.b(), color.a());
}

Color Color::fromString(std::string_view text)
{
    Color color;
    std::istringstream in{std::string(text)};
    in >> color;
    return color;
}

Color Color::fromPaletteIndex(int index, float brightness)
{
    if (index < 1 || index > 215)
        return alpha;
    const auto channel = [brightness](int level) {
        // Levels 0..5 become 0..255 in steps of 51, clamped when brightness is above 1; index 100
        // = 2*36 + 4*6 + 4 gives 102, 204, 204 at brightness 1.
        return static_cast<uint8_t>(std::clamp(51.f * static_cast<float>(level) * brightness, 0.f, 255.f));
    };
    return Color(channel(index / 36 % 6), channel(index / 6 % 6), channel(index % 6));
}
