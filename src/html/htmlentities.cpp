/*
 * Decodes character references into UTF-8 and escapes text for serialised HTML.
 * appendDecodedEntities finds each "&" and looks a bounded number of bytes ahead for ";". It hands
 * the name between them to decodeReference, which resolves five named references, or a decimal or
 * hex number through decodeNumeric and appendUtf8. Anything that cannot be decoded is copied as
 * written. The four escape functions share appendEscaped: it copies runs of unchanged text and
 * splices in whatever replacement a per-byte rule returns.
 */
#include "html/htmlentities.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The longest reference name looked at, so that text full of "&" parses in linear time.
constexpr size_t MaxReferenceLength = 32;

// Writes one to four bytes chosen by range. For example, 0xE9 becomes 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9. The only caller passes values from 1 to 0x10FFFF.
void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Returns -1 for a byte that is no digit, and for a digit not below base, so 'a' fails in base 10
// while "F" is 15 in base 16.
int digitValue(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < base ? v : -1;
}

// Fails as soon as the running value passes 0x10FFFF, so a long run of digits cannot wrap the
// 32-bit value. Zero and surrogates are refused after the loop. Nothing is appended unless the
// whole number is good. For example, "41" in base 16 and "065" in base 10 both give "A".
bool decodeNumeric(std::string& out, std::string_view digits, int base)
{
    if (digits.empty())
        return false;
    uint32_t cp = 0;
    for (const char c : digits) {
        const int v = digitValue(c, base);
        if (v < 0)
            return false;
        cp = cp * static_cast<uint32_t>(base) + static_cast<uint32_t>(v);
        if (cp > 0x10FFFF)
            return false;
    }
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    appendUtf8(out, cp);
    return true;
}

bool decodeReference(std::string& out, std::string_view name)
{
    // The caller only passes names of at least one byte. "#x" alone leaves no digits, which
    // decodeNumeric refuses.
    if (name[0] == '#') {
        if (name.size() > 1 && (name[1] == 'x' || name[1] == 'X'))
            return decodeNumeric(out, name.substr(2), 16);
        return decodeNumeric(out, name.substr(1), 10);
    }
    static constexpr std::pair<std::string_view, char> Named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [key, c] : Named) {
        if (name == key) {
            out += c;
            return true;
        }
    }
    return false;
}

// Scans byte by byte: where replace returns null the byte stays in the pending run, otherwise the
// run up to it and the replacement are appended and the run restarts after it; the tail is
// appended once at the end.
template<typename Replace> void appendEscaped(std::string& out, std::string_view text, Replace replace)
{
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* with = replace(text, i);
        if (!with)
            continue;
        out.append(text.substr(start, i - start));
        out += with;
        start = i + 1;
    }
    out.append(text.substr(start));
}

const char* markupEscape(char c)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
    }
}

} // namespace

void appendDecodedEntities(std::string& out, std::string_view text)
{
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const void* amp = std::memchr(text.data() + i, '&', n - i);
        if (!amp) {
            out.append(text.substr(i));
            return;
        }
        const size_t at = static_cast<size_t>(static_cast<const char*>(amp) - text.data());
        out.append(text.substr(i, at - i));
        i = at + 1;
        // The ";" must lie within 32 bytes after "&", so a name is at most 31 bytes. For example,
        // "&amp;" gives "&", while "&bogus;" is copied as written.
        const size_t window = std::min(n - i, MaxReferenceLength);
        const void* semi = std::memchr(text.data() + i, ';', window);
        if (semi) {
            const size_t end = static_cast<size_t>(static_cast<const char*>(semi) - text.data());
            if (end > i && decodeReference(out, text.substr(i, end - i))) {
                i = end + 1;
                continue;
            }
        }
        // On failure only the "&" is written and the scan resumes right after it, so the rest is
        // copied by the following rounds; "&&amp;" gives "&&".
        out += '&';
    }
}

void appendEscapedText(std::string& out, std::string_view text)
{
    appendEscaped(out, text, [](std::string_view t, size_t i) -> const char* {
        // Only a "{" followed by another "{", or ending the text, is escaped. So "{{x}}" becomes
        // "&#123;{x}}", and "{{{" has all three escaped.
        if (t[i] == '{' && (i + 1 == t.size() || t[i + 1] == '{'))
            return "&#123;";
        return markupEscape(t[i]);
    });
}

void appendEscapedExpression(std::string& out, std::string_view text)
{
    appendEscaped(out, text, [](std::string_view t, size_t i) -> const char* {
        return t[i] == '}' ? "&#125;" : markupEscape(t[i]);
    });
}

void appendEscapedMarkup(std::string& out, std::string_view text)
{
    appendEscaped(out, text, [](std::string_view t, size_t i) { return markupEscape(t[i]); });
}

void appendEscapedAttribute(std::string& out, std::string_view text)
{
    appendEscaped(out, text, [](std::string_view t, size_t i) -> const char* {
        switch (t[i]) {
        case '&': return "&amp;";
        case '"': return "&quot;";
        default: return nullptr;
        }
    });
}
