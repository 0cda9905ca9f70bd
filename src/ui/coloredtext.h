#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// One "{text, colour}" group of coloured-text markup: the whole group spans [begin, end).
struct ColoredTextMatch
{
    size_t begin = 0;
    size_t end = 0;
    std::string_view text;
    std::string_view color;
};

// The first group at or after `from`: "{", a text without "}", the last "," that leaves both
// sides non-empty, optional spaces, a colour without "}", and "}". Gives exactly the matches of
// the ECMAScript expression \{([^\}]+),[ ]*([^\}]+)\} searched from `from`, in linear time and
// constant stack, so that a long chat line cannot exhaust the stack as std::regex would.
std::optional<ColoredTextMatch> findColoredTextGroup(std::string_view markup, size_t from);
