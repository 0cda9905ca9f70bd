#include "ui/coloredtext.h"

std::optional<ColoredTextMatch> findColoredTextGroup(std::string_view markup, size_t from)
{
    // A group ends at the first "}" after its "{", since neither part may hold one. Every "{"
    // before that "}" shares the same tail, so the leftmost one, with the longest first part,
    // is the only one to try; the greedy first part runs to the last comma that leaves at
    // least one byte of colour.
    size_t open = markup.find('{', from);
    while (open != std::string_view::npos) {
        const size_t close = markup.find('}', open + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        if (close >= open + 4) {
            const size_t comma = markup.rfind(',', close - 2);
            if (comma != std::string_view::npos && comma >= open + 2) {
                // Spaces after the comma are skipped greedily, leaving at least one byte.
                size_t colorStart = comma + 1;
                while (colorStart + 1 < close && markup[colorStart] == ' ')
                    ++colorStart;
                return ColoredTextMatch{open, close + 1, markup.substr(open + 1, comma - open - 1),
                                        markup.substr(colorStart, close - colorStart)};
            }
        }
        open = markup.find('{', close + 1);
    }
    return std::nullopt;
}
