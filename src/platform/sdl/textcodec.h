#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The program keeps text as Latin-1 bytes; SDL speaks UTF-8.
namespace sdltext {

inline std::string latin1ToUtf8(std::string_view latin1)
{
    std::string out;
    out.reserve(latin1.size() * 2);
    for (const char c : latin1) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// Calls onCodePoint for every well-formed code point; malformed bytes are skipped.
template<typename F>
void forEachCodePoint(std::string_view utf8, F&& onCodePoint)
{
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        int extra = 0;
        uint32_t cp = 0;
        if (lead < 0x80) { cp = lead; }
        else if ((lead & 0xE0) == 0xC0) { cp = lead & 0x1F; extra = 1; }
        else if ((lead & 0xF0) == 0xE0) { cp = lead & 0x0F; extra = 2; }
        else if ((lead & 0xF8) == 0xF0) { cp = lead & 0x07; extra = 3; }
        else { ++i; continue; }
        if (extra > 0 && i + extra >= utf8.size()) {
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<uint8_t>(utf8[i + k]);
            if ((b & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!ok) {
            ++i;
            continue;
        }
        onCodePoint(cp);
        i += extra + 1;
    }
}

// Keeps the code points that Latin-1 can hold, minus the control characters other than
// tab, line feed and carriage return.
inline std::string utf8ToLatin1(std::string_view utf8)
{
    std::string out;
    forEachCodePoint(utf8, [&](uint32_t cp) {
        if ((cp < 32 && cp != '\t' && cp != '\n' && cp != '\r') || (cp >= 128 && cp < 160) || cp > 255)
            return;
        out += static_cast<char>(cp);
    });
    return out;
}

} // namespace sdltext
