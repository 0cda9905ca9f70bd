#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One clickable span of text-event markup: "[text-event]", the span text, "[/text-event]". A
// span text that begins with the byte 0x01 asks for no underline; that byte is not shown.
struct TextEventMatch
{
    size_t begin = 0;
    size_t end = 0;
    std::string_view text;
    bool noUnderline = false;
};

// A span as the markup gives it: its shown text, the range [start, end) of its bytes in the
// shown text, and whether it goes without an underline.
struct TextEvent
{
    std::string text;
    uint64_t start = 0;
    uint64_t end = 0;
    bool noUnderline = false;
};

// The first span at or after `from`: the matches of the ECMAScript expression
// \[text-event\](.*?)\[/text-event\], so a span text holds no line break; an opening marker
// without its closing one is no span. Linear time, no std::regex.
std::optional<TextEventMatch> findTextEventSpan(std::string_view text, size_t from);

// The text with every span replaced by its shown text; the spans are appended to `events` with
// their ranges moved by `offset` (where the text starts in a longer shown text).
std::string extractTextEvents(std::string_view text, std::vector<TextEvent>& events, size_t offset = 0);
