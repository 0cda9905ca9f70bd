/*
 * Two inline converters between raw bytes and lower-case hexadecimal text: toHex writes two digits
 * per byte, high nibble first, and fromHex reads digit pairs back into bytes.
 */
#pragma once

#include <string>
#include <string_view>

// Bytes as lower-case hexadecimal without separators, and back (spaces are skipped).
inline std::string toHex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string fromHex(std::string_view hex)
{
    // Digits map directly and letters are folded to lower case with | 0x20, so 'A' and 'a' both
    // give 10.
    auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string out;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out += static_cast<char>(value(hex[i]) << 4 | value(hex[i + 1]));
        i += 2;
    }
    return out;
}
