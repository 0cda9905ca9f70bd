/*
 * Text helpers: trimming, splitting, lenient integer parsing, path joining, hex parsing,
 * conversion among UTF-8, Latin-1 and UTF-16, control escaping, bounded regex search and strict
 * base64. Each helper fails in its own way. The conversions and base64_decode return an empty
 * string, the hex and path helpers throw string_error, and regex_match logs a warning and returns
 * no matches.
 */
#include "core/stdext/string.h"

#include <algorithm>
#include <climits>

#include <absl/strings/escaping.h>
#include <re2/re2.h>
#include <utf8.h>

#include "core/logger.h"
#include "core/stdext/exception.h"

namespace stdext {

void trim(std::string& text)
{
    const auto first = std::find_if_not(text.begin(), text.end(), is_white_space);
    // The search from the end stops at `first`, so an all-blank text gives last == first and both
    // erases together empty it. The tail is erased first because that keeps `first` valid.
    const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), is_white_space).base();
    text.erase(last, text.end());
    text.erase(text.begin(), first);
}

void remove_white_space(std::string& text) { std::erase_if(text, is_white_space); }

void tolower(std::string& text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
}

std::vector<std::string> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string> fields;
    size_t pos = 0;
    // Runs of separators produce no empty fields: "a,,b" split at "," gives "a" and "b". An empty
    // text, or one made only of separators, gives no fields.
    while (pos < text.size()) {
        const size_t start = text.find_first_not_of(separators, pos);
        if (start == std::string_view::npos)
            break;
        const size_t end = std::min(text.find_first_of(separators, start), text.size());
        fields.emplace_back(text.substr(start, end - start));
        pos = end;
    }
    return fields;
}

// Lenient parse: characters that are neither digits, '-' nor '.' are skipped. A '-' before the
// first digit makes the result negative, and after '.' only the rounding digit matters. "x12y3"
// gives 123, "-1.5" gives -2, and "abc" gives 0.
int parse_int(std::string_view text)
{
    int64_t magnitude = 0;
    bool negative = false;
    bool seenDigit = false;
    bool inFraction = false;
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        if (inFraction) {
            // Only the first non-zero fraction digit counts: 1.05 rounds up, 1.04 does not.
            if (digit && c != '0') {
                if (c >= '5')
                    ++magnitude;
                break;
            }
            continue;
        }
        if (digit) {
            seenDigit = true;
            // Saturate rather than overflow on absurdly long digit runs.
            magnitude = std::min<int64_t>(magnitude * 10 + (c - '0'), int64_t(INT_MAX) + 1);
        } else if (c == '-' && !seenDigit) {
            negative = true;
        } else if (c == '.') {
            inFraction = true;
        }
    }
    // The extra 1 is allowed only for negatives, so a huge negative gives INT_MIN and a huge
    // positive gives INT_MAX.
    magnitude = std::min<int64_t>(magnitude, int64_t(INT_MAX) + (negative ? 1 : 0));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

std::string resolve_relative_path(std::string_view filePath, std::string_view sourcePath)
{
    // A relative path is joined to sourcePath's directory, slash included: "b.png" from
    // "/data/ui/a.otui" gives "/data/ui/b.png".
    if (filePath.starts_with('/'))
        return std::string(filePath);
    const size_t slash = sourcePath.rfind('/');
    if (slash == std::string_view::npos)
        throw string_error(fmt::format("Invalid source path '{}' for file '{}'", sourcePath, filePath));
    std::string path(sourcePath.substr(0, slash + 1));
    path.append(filePath);
    return path;
}

uint64_t hex_text_to_number(std::string_view text)
{
    uint64_t number = 0;
    bool anyDigit = false;
    bool overflow = false;
    for (const char c : text) {
        const int value = hex_digit(c);
        if (value < 0)
            break;
        anyDigit = true;
        // While number is at most 2^60 - 1, number * 16 + 15 still fits in 64 bits, so 16
        // significant hex digits are accepted. Reading stops at the first non-hex character, so
        // "ff zz" gives 255.
        if (number <= (uint64_t(1) << 60) - 1)
            number = number * 16 + unsigned(value);
        else
            overflow = true;
    }
    if (!anyDigit || overflow)
        throw string_error("Invalid hexadecimal input");
    return number;
}

std::string utf8_to_latin1(std::string_view text)
{
    std::string out;
    try {
        auto it = text.begin();
        while (it != text.end()) {
            const uint32_t cp = utf8::next(it, text.end());
            // C0 controls other than tab, newline and carriage return are dropped, as are C1
            // controls 128 to 159 and code points above 255. Invalid UTF-8 empties the whole
            // result.
            const bool control = (cp < 32 && cp != '\t' && cp != '\n' && cp != '\r') || (cp >= 128 && cp < 160);
            if (cp < 256 && !control)
                out.push_back(static_cast<char>(cp));
        }
    } catch (const utf8::exception&) {
        return {};
    }
    return out;
}

std::string latin1_to_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        utf8::append(static_cast<uint32_t>(static_cast<unsigned char>(c)), std::back_inserter(out));
    return out;
}

std::u16string utf8_to_utf16(std::string_view text)
{
    std::u16string out;
    try {
        utf8::utf8to16(text.begin(), text.end(), std::back_inserter(out));
    } catch (const utf8::exception&) {
        return {};
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text)
{
    std::string out;
    try {
        utf8::utf16to8(text.begin(), text.end(), std::back_inserter(out));
    } catch (const utf8::exception&) {
        return {};
    }
    return out;
}

std::string escape_control(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above pass through unchanged; only bytes below 0x20 and 0x7f are
        // escaped.
        if (byte >= 0x20 && byte != 0x7f) {
            out.push_back(c);
            continue;
        }
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += fmt::format("\\x{:02x}", byte); break;
        }
    }
    return out;
}

RegexMatches regex_match(const std::string& subject, const std::string& expression)
{
    RegexMatches matches;
    if (subject.empty() || expression.empty())
        return matches;
    // Oversized inputs are refused before the expression is compiled.
    if (expression.size() > REGEX_MAX_EXPRESSION_LENGTH || subject.size() > REGEX_MAX_SUBJECT_LENGTH) {
        g_logger.warning("regexMatch: refused a text of {} bytes with an expression of {} bytes "
                         "(at most {} and {} bytes)",
                         subject.size(), expression.size(), REGEX_MAX_SUBJECT_LENGTH, REGEX_MAX_EXPRESSION_LENGTH);
        return matches;
    }

    // RE2 matches in time linear in the text, whatever the expression; bytes are characters.
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    const RE2 regex(expression, options);
    if (!regex.ok()) {
        g_logger.warning("regexMatch: the expression '{}' cannot be used: {}", escape_control(expression),
                         regex.error());
        return matches;
    }

    const int groups = regex.NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> found(static_cast<size_t>(groups));
    // Each search sees the text after the previous match as a whole text: "^" and "\b" take
    // its first byte as the start.
    re2::StringPiece rest(subject);
    while (matches.size() < REGEX_MAX_MATCHES &&
           regex.Match(rest, 0, rest.size(), RE2::UNANCHORED, found.data(), groups)) {
        auto& entry = matches.emplace_back();
        entry.reserve(found.size());
        for (const re2::StringPiece& group : found)
            entry.emplace_back(group.data() ? std::string(group.data(), group.size()) : std::string());
        // The next search starts right after the end of the whole match.
        rest.remove_prefix(static_cast<size_t>(found[0].data() + found[0].size() - rest.data()));
    }
    return matches;
}

// Debian's Abseil has a string_view of its own.
std::string base64_encode(std::string_view bytes)
{
    return absl::Base64Escape(absl::string_view(bytes.data(), bytes.size()));
}

std::string base64_decode(std::string_view text)
{
    // absl's decoder also takes unpadded text and skips white space; only the strict form is
    // base64 here.
    if (text.size() % 4 != 0)
        return {};
    // Padding is left out of the alphabet check, so an '=' anywhere before the last two characters
    // makes the text fail.
    const size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    for (size_t i = 0; i < text.size() - padding; ++i) {
        const char c = text[i];
        const bool alphabet =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!alphabet)
            return {};
    }
    std::string out;
    if (!absl::Base64Unescape(absl::string_view(text.data(), text.size()), &out))
        return {};
    return out;
}

} // namespace stdext
