#include <algorithm>

#include "graphics/bitmapfont.h"

namespace {

constexpr char32_t NoBreakSpace = 0xA0;
constexpr char32_t SoftHyphen = 0xAD;
constexpr char32_t ZeroWidthSpace = 0x200B;
constexpr char32_t WordJoiner = 0x2060;

struct Utf8Char
{
    char32_t code;
    size_t length;
};

// Decodes the character at `i`. A lead byte starts a longer character only when the whole
// sequence fits in the text; continuation bytes are taken by their low bits unchecked. Any other
// byte stands for itself.
Utf8Char decodeAt(std::string_view text, size_t i)
{
    const auto byte = static_cast<uint8_t>(text[i]);
    const size_t remaining = text.size() - i;
    const auto low6 = [&](size_t k) { return static_cast<char32_t>(static_cast<uint8_t>(text[i + k]) & 0x3F); };
    if ((byte & 0xE0) == 0xC0 && remaining >= 2)
        return {(char32_t(byte & 0x1F) << 6) | low6(1), 2};
    if ((byte & 0xF0) == 0xE0 && remaining >= 3)
        return {(char32_t(byte & 0x0F) << 12) | (low6(1) << 6) | low6(2), 3};
    if ((byte & 0xF8) == 0xF0 && remaining >= 4)
        return {(char32_t(byte & 0x07) << 18) | (low6(1) << 12) | (low6(2) << 6) | low6(3), 4};
    return {byte, 1};
}

bool isCjk(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF);
}

} // namespace

std::string BitmapFont::wrapText(std::string_view text, int maxWidth, const TextWrapOptions& options,
                                 TextColors* colors) const
{
    if (text.empty() || maxWidth <= 0)
        return std::string(text);

    std::string out;
    out.reserve(text.size() + text.size() / 8);

    // Widths here are advances: each character counts the spacing after it, so a line of
    // `lineWidth` is drawn `spacing` narrower, as the text measurement counts it.
    const int spacing = m_glyphSpacing.width();
    int lineWidth = 0;
    int breakPos = -1;
    int widthAtBreak = 0;
    bool breakShowsHyphen = false;

    const auto newLine = [&] {
        lineWidth = 0;
        breakPos = -1;
        widthAtBreak = 0;
        breakShowsHyphen = false;
    };
    const auto markBreak = [&](bool showsHyphen) {
        breakPos = static_cast<int>(out.size());
        widthAtBreak = lineWidth;
        breakShowsHyphen = showsHyphen;
    };
    // Colour runs are byte indexes into the output: an inserted byte pushes the runs behind it on.
    const auto insert = [&](size_t pos, char c) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(pos), c);
        if (colors)
            for (auto& entry : *colors)
                if (entry.first > static_cast<int>(pos))
                    ++entry.first;
    };
    // ...and a dropped input character pulls them back, so every run keeps starting at its character.
    const auto drop = [&](size_t length) {
        if (!colors)
            return;
        const int pos = static_cast<int>(out.size());
        for (auto& entry : *colors)
            if (entry.first > pos)
                entry.first = std::max(pos, entry.first - static_cast<int>(length));
    };

    const auto breakLine = [&](bool forced) {
        if (breakPos < 0) {
            if (forced && options.hyphens == TextWrapOptions::HyphensAuto)
                insert(out.size(), '-');
            insert(out.size(), '\n');
            newLine();
            return;
        }
        size_t pos = static_cast<size_t>(breakPos);
        if (breakShowsHyphen)
            insert(pos++, '-');
        insert(pos, '\n');
        lineWidth = std::max(0, lineWidth - widthAtBreak);
        breakPos = -1;
        widthAtBreak = 0;
        breakShowsHyphen = false;
    };

    const auto overflow = [&](char32_t code, bool cjkCounts) {
        const bool breakAnywhere = options.overflowWrap == TextWrapOptions::OverflowWrapAnywhere ||
                                   options.wordBreak == TextWrapOptions::WordBreakAll ||
                                   (cjkCounts && isCjk(code) && !options.keepCjkTogether);
        if (breakPos >= 0)
            breakLine(false);
        else if (options.overflowWrap == TextWrapOptions::OverflowWrapBreakWord || breakAnywhere)
            breakLine(true);
        else {
            insert(out.size(), '\n');
            newLine();
        }
    };

    for (size_t i = 0; i < text.size();) {
        const Utf8Char ch = decodeAt(text, i);
        const std::string_view bytes = text.substr(i, ch.length);
        i += ch.length;

        const int advance =
            ch.length == 1 ? glyphAdvance(static_cast<uint8_t>(bytes[0])) : BitmapFont::lineWidth(bytes) + spacing;
        // Breaking an empty line gains nothing, so a glyph wider than the whole line stays on it.
        const bool over = lineWidth > 0 && lineWidth + advance - spacing > maxWidth;

        if (ch.length == 1 && ch.code == '\n') {
            out += '\n';
            newLine();
        } else if (ch.code == NoBreakSpace && options.handleNoBreakSpace) {
            if (over)
                breakLine(true);
            out += bytes;
            lineWidth += advance;
        } else if (ch.code == WordJoiner && options.handleWordJoiner) {
            if (over)
                breakLine(true);
            out += bytes;
            lineWidth += advance;
        } else if (ch.code == ZeroWidthSpace && options.handleZeroWidthSpace) {
            drop(ch.length);
            markBreak(false);
        } else if (ch.code == SoftHyphen && options.handleSoftHyphen) {
            drop(ch.length);
            markBreak(options.hyphens != TextWrapOptions::HyphensNone);
        } else if (ch.length > 1 || ch.code >= 0x80) {
            if (over)
                overflow(ch.code, true);
            out += bytes;
            lineWidth += advance;
        } else if (ch.code == ' ' || ch.code == '\t') {
            const int spaceAdvance = glyphAdvance(' ');
            const bool spaceOver = lineWidth > 0 && lineWidth + spaceAdvance - spacing > maxWidth;
            bool keep = !spaceOver;
            if (spaceOver) {
                const bool brokeEarlier = breakPos >= 0;
                breakLine(false);
                // The words after the earlier break moved down; when the space fits behind them
                // it still separates them from the next word.
                keep = brokeEarlier && lineWidth + spaceAdvance - spacing <= maxWidth;
            }
            if (keep) {
                out += ' ';
                lineWidth += spaceAdvance;
                markBreak(false);
            } else {
                drop(1);
                markBreak(false);
            }
        } else if (ch.code == '-') {
            if (over)
                breakLine(false);
            out += '-';
            lineWidth += advance;
            markBreak(false);
        } else {
            if (over)
                overflow(ch.code, false);
            out += bytes;
            lineWidth += advance;
        }
    }
    return out;
}
