/*
 * Checks TextWrap's line breaking with a font where each byte is one pixel wide, with real glyph
 * widths and spacing, and with colour runs that must move with their characters. BreakRules runs a
 * table of texts, widths and option tweaks through wrapText and compares the exact output,
 * including where hyphens, newlines and dropped characters appear. The spacing tests build a font
 * whose drawn box gives the width at which a text must still fit. The colour test wraps with a
 * TextColors list that wrapText rewrites, then checks each output byte's colour against the
 * expected map.
 */
#include <gtest/gtest.h>

#include "fontfixture.h"
#include "support/printers.h"

namespace {

// In the unit font every byte is one pixel wide, so a UTF-8 character is as wide as its bytes.
const std::string NBSP = "\xC2\xA0";
const std::string SHY = "\xC2\xAD";
const std::string ZWSP = "\xE2\x80\x8B";
const std::string WJ = "\xE2\x81\xA0";
const std::string NI = "\xE6\x97\xA5", HON = "\xE6\x9C\xAC", GO = "\xE8\xAA\x9E"; // three CJK ideographs

// Starts from default options and applies the case's tweak, if any, so a null tweak means the
// defaults.
TextWrapOptions with(void (*change)(TextWrapOptions&))
{
    TextWrapOptions options;
    if (change)
        change(options);
    return options;
}

// One table row: the case name is printed on failure, and `change` may be null for the default
// options.
struct WrapCase
{
    const char* name;
    std::string text;
    int width;
    void (*change)(TextWrapOptions&);
    std::string expected;
};

// Each row's width is in bytes, so "aaa " at width 5 is 4 pixels and the next word would take the
// line to 7.
TEST(TextWrap, BreakRules)
{
    using O = TextWrapOptions;
    const std::vector<WrapCase> cases = {
        {"fitting lines stay, tabs become spaces", "ab\tcd\nef", 10, nullptr, "ab cd\nef"},
        {"zero width returns the text", "ab\tcd", 0, nullptr, "ab\tcd"},
        {"breaks after the last space that fits", "aaa bbb", 5, nullptr, "aaa \nbbb"},
        {"an overflowing space moves on with the word", "aa bb cc", 5, nullptr, "aa \nbb cc"},
        {"an overflowing space at a full line is dropped", "aaaa bb", 4, nullptr, "aaaa\nbb"},
        {"break-word breaks a long word", "abcdef", 4, nullptr, "abcd\nef"},
        {"auto hyphens mark a forced break", "abcdef", 4, [](O& o) { o.hyphens = O::HyphensAuto; }, "abcd-\nef"},
        {"normal overflow still breaks, without hyphen", "abcdef", 4,
         [](O& o) {
             o.overflowWrap = O::OverflowWrapNormal;
             o.hyphens = O::HyphensAuto;
         },
         "abcd\nef"},
        {"anywhere is a forced break", "abcdef", 4,
         [](O& o) {
             o.overflowWrap = O::OverflowWrapAnywhere;
             o.hyphens = O::HyphensAuto;
         },
         "abcd-\nef"},
        {"break-all is a forced break", "abcdef", 4,
         [](O& o) {
             o.overflowWrap = O::OverflowWrapNormal;
             o.wordBreak = O::WordBreakAll;
             o.hyphens = O::HyphensAuto;
         },
         "abcd-\nef"},
        {"a glyph wider than the line starts no empty line", NI + HON, 2, nullptr, NI + "\n" + HON},
        {"breaks after a hyphen-minus", "ab-cd", 4, nullptr, "ab-\ncd"},
        {"no-break space joins words", "x ab" + NBSP + "cd", 7, nullptr, "x \nab" + NBSP + "cd"},
        {"an ordinary space would have broken there", "x ab cd", 5, nullptr, "x ab \ncd"},
        {"word joiner is kept and is no break", "x ab" + WJ + "cd", 8, nullptr, "x \nab" + WJ + "cd"},
        {"zero-width space is a dropped break", "x ab" + ZWSP + "cd", 5, nullptr, "x ab\ncd"},
        {"zero-width space never shows", "ab" + ZWSP + "c", 10, nullptr, "abc"},
        {"zero-width space kept when not handled", "ab" + ZWSP + "c", 10, [](O& o) { o.handleZeroWidthSpace = false; },
         "ab" + ZWSP + "c"},
        {"soft hyphen shows a hyphen where it breaks", "abc" + SHY + "def", 4, nullptr, "abc-\ndef"},
        {"soft hyphen without hyphens", "abc" + SHY + "def", 4, [](O& o) { o.hyphens = O::HyphensNone; }, "abc\ndef"},
        {"soft hyphen vanishes where it does not break", "abc" + SHY + "def", 10, nullptr, "abcdef"},
        {"CJK breaks anywhere", NI + HON + GO, 6,
         [](O& o) {
             o.overflowWrap = O::OverflowWrapNormal;
             o.hyphens = O::HyphensAuto;
         },
         NI + HON + "-\n" + GO},
        {"CJK kept together is an ordinary overflow", NI + HON + GO, 6,
         [](O& o) {
             o.overflowWrap = O::OverflowWrapNormal;
             o.hyphens = O::HyphensAuto;
             o.keepCjkTogether = true;
         },
         NI + HON + "\n" + GO},
        {"newline resets the line", "abc\nabc", 3, nullptr, "abc\nabc"},
        {"truncated UTF-8 is taken byte by byte", "ab\xE6\x97", 10, nullptr, "ab\xE6\x97"},
    };

    // One unit font serves every case, so any difference in output comes from the text, width and
    // options alone.
    const auto font = makeUnitFont();
    for (const WrapCase& c : cases)
        EXPECT_EQ(font->wrapText(c.text, c.width, with(c.change)), c.expected) << c.name;
}

// A font whose 'i' is 1 pixel wide, 'm' 5, a space 2 and every other glyph 6, with `spacing`
// pixels between glyphs.
BitmapFontPtr spacedFont(int spacing)
{
    GlyphSheet sheet({6, 10}, 16);
    sheet.setGlyphWidth('i', 1);
    sheet.setGlyphWidth('m', 5);
    BitmapFontMetrics metrics;
    metrics.glyphSize = {6, 10};
    metrics.height = 8;
    metrics.spacing = {spacing, 0};
    metrics.spaceWidth = 2;
    return makeFont(metrics, &sheet);
}

TEST(TextWrap, UsesGlyphWidthsAndSpacing)
{
    const auto font = spacedFont(1);
    // "iii" = 3 x (1 + 1) = 6; a space is 3; "mm" = 2 x 6 = 12.
    EXPECT_EQ(font->wrapText("iii mm", 12, {}), "iii \nmm");
    // 6 for the first "iii", 3 for the space and 6 for the second give 15, so the whole text fits
    // at that width with no break.
    EXPECT_EQ(font->wrapText("iii iii", 15, {}), "iii iii");
}

// A line exactly as wide as the drawn text holds it; one pixel less breaks it. The spacing after
// a line's last glyph is not drawn, so it must not count against the width either.
TEST(TextWrap, ALineAsWideAsItsTextHoldsIt)
{
    // A spacing of 2 makes the spacing after the last glyph large enough to change the result if
    // the wrap counted it.
    const auto font = spacedFont(2);

    for (const std::string& text :
         std::vector<std::string>{"mm", "iii iii", "mi-im", "i " + NI, NI + HON, "m" + NBSP + "m"}) {
        std::vector<Point> positions;
        Size box;
        // The drawn box is the reference width; each text must stay on one line at that width and
        // gain a newline at one pixel less.
        font->calculateGlyphsPositions(text, Fw::AlignTopLeft, positions, &box);
        EXPECT_EQ(font->wrapText(text, box.width(), {}), text) << text << " at its width " << box.width();
        EXPECT_NE(font->wrapText(text, box.width() - 1, {}).find('\n'), std::string::npos)
            << text << " one pixel narrower";
    }
}

// The colour of each byte of `text` under `colors`.
std::string colourMap(const std::string& text, const TextColors& colors,
                      const std::vector<std::pair<Color, char>>& names)
{
    // Expects at least one run, sorted by start, with the first starting at 0; each byte takes the
    // colour of the last run that starts at or before it.
    std::string map;
    for (size_t i = 0; i < text.size(); ++i) {
        size_t k = 0;
        while (k + 1 < colors.size() && static_cast<int>(i) >= colors[k + 1].first)
            ++k;
        char name = '?';
        for (const auto& [colour, letter] : names)
            if (colour == colors[k].second)
                name = letter;
        // Newlines print as '|' so the inserted breaks show in the map; a colour missing from
        // `names` prints as '?'.
        map += text[i] == '\n' ? '|' : name;
    }
    return map;
}

TEST(TextWrap, ColourRunsFollowTheirCharacters)
{
    struct Case
    {
        const char* name;
        std::string text;
        int width;
        int blueStart;
        std::string expected;
        std::string colours;
    };
    // Blue starts at `blueStart` in the input; the map shows where that run start lands after
    // wrapText inserts or removes bytes. In the soft hyphen case the shown hyphen comes out blue,
    // like the text after the break.
    const std::vector<Case> cases = {
        {"newline inserted after a space", "abcd efgh", 6, 5, "abcd \nefgh", "rrrrr|bbbb"},
        {"newline and hyphen for a soft hyphen", "abc" + SHY + "def", 4, 5, "abc-\ndef", "rrrb|bbb"},
        {"dropped zero-width space", "ab" + ZWSP + "cd", 10, 5, "abcd", "rrbb"},
        {"dropped space at a full line", "aaaa bb", 4, 5, "aaaa\nbb", "rrrr|bb"},
        {"forced break inside a word", "abcdef", 4, 4, "abcd\nef", "rrrr|bb"},
    };
    const auto font = makeUnitFont();
    for (const Case& c : cases) {
        TextColors colors{{0, Color::red}, {c.blueStart, Color::blue}};
        // wrapText rewrites `colors` in place, which is why the map reads them after the call.
        const std::string wrapped = font->wrapText(c.text, c.width, {}, &colors);
        // A wrong text would make the colour map meaningless, so this stops the case instead of
        // going on.
        ASSERT_EQ(wrapped, c.expected) << c.name;
        EXPECT_EQ(colourMap(wrapped, colors, {{Color::red, 'r'}, {Color::blue, 'b'}}), c.colours) << c.name;
    }
}

} // namespace
