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

namespace {

constexpr std::string_view TEXT_EVENT_OPEN = "[text-event]";
constexpr std::string_view TEXT_EVENT_CLOSE = "[/text-event]";
constexpr char NO_UNDERLINE = '\x01';

} // namespace

std::optional<TextEventMatch> findTextEventSpan(std::string_view text, size_t from)
{
    size_t open = text.find(TEXT_EVENT_OPEN, from);
    while (open != std::string_view::npos) {
        const size_t contentStart = open + TEXT_EVENT_OPEN.size();
        // The shortest match ends at the first closing marker; a line break before it rules out
        // every opening marker up to the break as well.
        const size_t close = text.find(TEXT_EVENT_CLOSE, contentStart);
        if (close == std::string_view::npos)
            return std::nullopt;
        const size_t lineBreak = text.find_first_of("\r\n", contentStart);
        if (lineBreak == std::string_view::npos || lineBreak > close) {
            std::string_view content = text.substr(contentStart, close - contentStart);
            const bool noUnderline = content.starts_with(NO_UNDERLINE);
            if (noUnderline)
                content.remove_prefix(1);
            return TextEventMatch{open, close + TEXT_EVENT_CLOSE.size(), content, noUnderline};
        }
        open = text.find(TEXT_EVENT_OPEN, lineBreak + 1);
    }
    return std::nullopt;
}

std::string extractTextEvents(std::string_view text, std::vector<TextEvent>& events, size_t offset)
{
    std::string shown;
    shown.reserve(text.size());
    size_t pos = 0;
    while (const std::optional<TextEventMatch> match = findTextEventSpan(text, pos)) {
        shown.append(text.substr(pos, match->begin - pos));
        const uint64_t start = offset + shown.size();
        shown.append(match->text);
        events.push_back({std::string(match->text), start, start + match->text.size(), match->noUnderline});
        pos = match->end;
    }
    shown.append(text.substr(pos));
    return shown;
}
