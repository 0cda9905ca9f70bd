#include "core/wyml/wymlcast.h"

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

} // namespace wyml
