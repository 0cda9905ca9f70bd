#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stdext {

// White space is the six bytes space, \t, \n, \v, \f and \r; no locale is consulted.
constexpr bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void trim(std::string& text);
void remove_white_space(std::string& text);
// Lowers only "A" to "Z"; other bytes, UTF-8 sequences included, stay as they are.
void tolower(std::string& text);

// The maximal runs of bytes not in `separators`; never yields an empty field.
std::vector<std::string> split(std::string_view text, std::string_view separators);

// Lenient integer reader for style values such as "12px" or "-1.5": takes every decimal digit,
// a "-" before the first digit for the sign, and rounds up when the first non-zero digit after a
// "." is 5 or more.
int parse_int(std::string_view text);

// A path not starting with "/" is taken relative to the folder of `sourcePath`.
// Throws string_error when the source path names no folder.
std::string resolve_relative_path(std::string_view filePath, std::string_view sourcePath);

// The value of one hexadecimal digit of either case, or -1.
constexpr int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Leading hexadecimal digits of the text (no prefix, no sign).
// Throws string_error when there is no digit or the value needs more than 64 bits.
uint64_t hex_text_to_number(std::string_view text);

// Invalid input gives an empty result; these never throw.
std::string utf8_to_latin1(std::string_view text);
std::string latin1_to_utf8(std::string_view text);
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks). Decoding answers "" for
// text that is not exactly that: a length that is not a multiple of 4, a character outside the
// alphabet, or padding anywhere but at the end.
std::string base64_encode(std::string_view bytes);
std::string base64_decode(std::string_view text);

// Text from outside (file, module and update names) made safe for one log line: control
// characters become escapes (\n, \t, \x1b), so a name cannot start a forged line.
std::string escape_control(std::string_view text);

// Repeated search, each on the text after the previous match; one entry per match holding the
// whole match and then every group (RE2 syntax, bytes as characters). Runs in time linear in the
// text. Never throws: an expression RE2 cannot express (back-references, look-around) or that
// does not compile is refused with a warning and gives no match, as are inputs beyond the limits.
using RegexMatches = std::vector<std::vector<std::string>>;
constexpr size_t REGEX_MAX_MATCHES = 10000;
constexpr size_t REGEX_MAX_EXPRESSION_LENGTH = 256;
constexpr size_t REGEX_MAX_SUBJECT_LENGTH = 65536;
RegexMatches regex_match(const std::string& subject, const std::string& expression);

} // namespace stdext
