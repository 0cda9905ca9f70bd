/*
 * Tests reading colours as text through try_cast, the stream operator and Color::fromString. The
 * forms covered are hex, rgb/rgba, hsl/hsla, built-in names and CSS keywords. It also tests
 * writing as lower-case #rrggbbaa and mapping palette indices. expectCases feeds each text of a
 * table to try_cast and compares the flag and, on success, the colour.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/color.h"
#include "core/stdext/cast.h"
#include "support/printers.h"

namespace {

struct ColorCase
{
    const char* text;
    bool ok;
    // This is compared only when ok is true; failing cases leave it default-constructed.
    Color color; // expected when ok
};

void expectCases(const std::vector<ColorCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // The colour starts as a value that no case expects, so a success that wrote nothing would
        // be caught.
        Color color = Color(1, 2, 3, 4);
        const bool ok = stdext::try_cast(c.text, color);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(color, c.color);
        }
    }
}

} // namespace

TEST(ColorText, HexForms)
{
    // Pairs are hex digits in either case. Only 6 or 8 digits may follow '#', and the eighth and
    // ninth give the alpha; without them alpha is 255.
    expectCases({
        {"#ff8000", true, Color(255, 128, 0, 255)},
        {"#FF800080", true, Color(255, 128, 0, 128)},
        {"#00000000", true, Color(0, 0, 0, 0)},
        {"#1g2g3g", true, Color(1, 2, 3)}, // a pair whose second byte is no digit uses its first
        {"#fff", false, {}},               // short CSS form is not accepted
        {"#fffffff", false, {}},
        {"#fffffffff", false, {}},
        {"#", false, {}},
        {"#gg0000", false, {}},
        {" #ff0000", false, {}}, // "#" must be the very first byte
        {"#ff0000 ", false, {}}, // nothing may follow
        {"# ff0000", false, {}},
    });
}

TEST(ColorText, FunctionalRgbForms)
{
    // Percentages scale to 255 and round: 50% gives 127.5, which becomes 128. Out-of-range
    // channels clamp, and 150% becomes 255. For alpha, 0.5, 50% and 5e-1 all give 128 and 128
    // stays 128, while 2.0 and 999 clamp to 255. The field count must match the name: three for
    // rgb, four for rgba. Empty fields, non-numbers, values beyond int and text after the closing
    // parenthesis all fail.
    expectCases({
        {"rgb(255,0,0)", true, Color(255, 0, 0)},
        {"rgb(10, 20, 30)", true, Color(10, 20, 30)},
        {"  rgb( 10 ,20,  30 )  ", true, Color(10, 20, 30)}, // blanks around a functional form are skipped
        {"rgb(100%, 0%, 50%)", true, Color(255, 0, 128)},
        {"rgb(300, -5, 12abc)", true, Color(255, 0, 12)}, // clamped; text after the digits ignored
        {"rgb(+7, 8, 9)", true, Color(7, 8, 9)},
        {"rgb(150%, -10%, 0.5%)", true, Color(255, 0, 1)},
        {"rgba(1, 2, 3, 0.5)", true, Color(1, 2, 3, 128)},
        {"rgba(1, 2, 3, 128)", true, Color(1, 2, 3, 128)},
        {"rgba(1, 2, 3, 50%)", true, Color(1, 2, 3, 128)},
        {"rgba(1, 2, 3, 5e-1)", true, Color(1, 2, 3, 128)},
        {"rgba(1, 2, 3, 2.0)", true, Color(1, 2, 3, 255)},
        {"rgba(1, 2, 3, 999)", true, Color(1, 2, 3, 255)},
        {"rgb(1, 2, 3", true, Color(1, 2, 3)}, // the closing parenthesis may be missing at the end
        {"rgba(1, 2, 3)", false, {}},
        {"rgb(1, 2, 3, 4)", false, {}},
        {"rgb(1,,3)", false, {}},
        {"rgb()", false, {}},
        {"rgb(a, 2, 3)", false, {}},
        {"rgb(99999999999, 2, 3)", false, {}},
        {"rgba(1, 2, 3, x)", false, {}},
        {"rgba(1, 2, 3, nan%)", false, {}},
        {"rgb(1, 2, 3)x", false, {}},
    });
}

TEST(ColorText, FunctionalHslForms)
{
    // Hue wraps at 360, so -120 reads as 240 and 480 as 120. For hsl(30, 100%, 25%), the chroma is
    // 0.5 and the second component is 0.25, so red is 127.5, rounded to 128, and green is 63.75,
    // rounded to 64. An alpha of 25% is likewise 63.75, which gives 64.
    expectCases({
        {"hsl(120, 100%, 50%)", true, Color(0, 255, 0)},
        {"hsl(0, 0%, 50%)", true, Color(128, 128, 128)},
        {"hsl(-120, 100%, 50%)", true, Color(0, 0, 255)},
        {"hsl(480, 100%, 50%)", true, Color(0, 255, 0)},
        {"hsl(0, 1, 0.5)", true, Color(255, 0, 0)},         // plain fractions without "%"
        {"hsl(0, 200%, 150%)", true, Color(255, 255, 255)}, // clamped to 0..1
        {"hsl(30, 100%, 25%)", true, Color(128, 64, 0)},
        {"hsla(240, 100%, 50%, 0.5)", true, Color(0, 0, 255, 128)},
        {"hsla(240,100%,50%,25%) ", true, Color(0, 0, 255, 64)},
        {"hsla(240, 100%, 50%)", false, {}},
        {"hsl(x, 100%, 50%)", false, {}},
        {"hsl(120, 100%)", false, {}},
    });
}

TEST(ColorText, NamesAndKeywords)
{
    // "RED" and "rEd" reach the case-insensitive CSS keyword, which for red has the same value as
    // the built-in. "Alpha" fails because alpha exists only as a built-in name. Leading blanks are
    // skipped but a trailing one is not, and empty or blank text fails.
    expectCases({
        {"red", true, Color(255, 0, 0)},
        {"RED", true, Color(255, 0, 0)},
        {"rEd", true, Color(255, 0, 0)},
        {"  red", true, Color(255, 0, 0)},
        {"red ", false, {}},
        // Built-in names win when written exactly; other spellings reach the CSS keyword.
        {"pink", true, Color(255, 0, 255)},
        {"Pink", true, Color(255, 192, 203)},
        {"teal", true, Color(0, 255, 255)},
        {"Teal", true, Color(0, 128, 128)},
        {"gray", true, Color(160, 160, 160)},
        {"grey", true, Color(128, 128, 128)},
        {"green", true, Color(0, 255, 0)},
        {"GREEN", true, Color(0, 128, 0)},
        {"orange", true, Color(255, 140, 0)},
        {"Orange", true, Color(255, 165, 0)},
        {"lightGray", true, Color(192, 192, 192)},
        {"lightgray", true, Color(211, 211, 211)},
        {"darkGreen", true, Color(0, 128, 0)},
        {"darkgreen", true, Color(0, 100, 0)},
        {"darkPink", true, Color(128, 0, 128)},
        {"alpha", true, Color(0, 0, 0, 0)},
        {"Alpha", false, {}},
        {"transparent", true, Color(0, 0, 0, 0)},
        {"TransParent", true, Color(0, 0, 0, 0)},
        // First, last and a few in between of the sorted keyword table.
        {"aliceblue", true, Color(240, 248, 255)},
        {"yellowgreen", true, Color(154, 205, 50)},
        {"RebeccaPurple", true, Color(102, 51, 153)},
        {"lightgoldenrodyellow", true, Color(250, 250, 210)},
        {"mediumspringgreen", true, Color(0, 250, 154)},
        {"navy", true, Color(0, 0, 128)},
        {"a", false, {}},
        {"zzz", false, {}},
        {"notacolor", false, {}},
        {"", false, {}},
        {"   ", false, {}},
    });
}

TEST(ColorText, StreamReadingRewindsOnFailure)
{
    {
        // A failed read puts the stream back where the colour began, after the skipped blanks, so
        // the same word can still be read.
        std::istringstream in("  nocolor rest");
        Color color = Color::red;
        EXPECT_FALSE(in >> color);
        EXPECT_EQ(color, Color::red);
        in.clear();
        std::string word;
        in >> std::noskipws >> word;
        EXPECT_EQ(word, "nocolor");
    }
    {
        // "#12345" has only five digits, so the read fails and the next character is '#' again.
        std::istringstream in("#12345 x");
        Color color = Color::red;
        EXPECT_FALSE(in >> color);
        EXPECT_EQ(color, Color::red);
        in.clear();
        EXPECT_EQ(in.get(), '#');
    }
    {
        // Several colours in one stream: functional forms swallow the blanks after them.
        std::istringstream in("rgb(1, 2, 3)  #0a0b0c blue");
        // The three reads reach the end of the text without failing, so eof is set but fail is
        // not.
        Color a, b, c;
        in >> a >> b >> c;
        EXPECT_FALSE(in.fail());
        EXPECT_TRUE(in.eof());
        EXPECT_EQ(a, Color(1, 2, 3));
        EXPECT_EQ(b, Color(10, 11, 12));
        EXPECT_EQ(c, Color::blue);
    }
}

// fromString starts from opaque white, so any text that fails to read returns white.
TEST(ColorText, FromStringStartsAsOpaqueWhite)
{
    EXPECT_EQ(Color::fromString("#10203040"), Color(16, 32, 48, 64));
    EXPECT_EQ(Color::fromString("red trailing"), Color::red); // reads one colour, ignores the rest
    EXPECT_EQ(Color::fromString("not a colour"), Color::white);
    EXPECT_EQ(Color::fromString(""), Color::white);
    EXPECT_EQ(Color::fromString("#zz0000"), Color::white);
    EXPECT_EQ(Color::fromString("rgb(1e99999, 2, 3)"), Color(1, 2, 3)); // an integer prefix: "1"
    EXPECT_EQ(Color::fromString("rgb(1e9%, 2, 3)"), Color(255, 2, 3));
    // 1e999 is beyond double's range, so the read fails instead of clamping the way 1e9% does.
    EXPECT_EQ(Color::fromString("rgb(1e999%, 2, 3)"), Color::white); // out of range is a failure
    // A value beyond int fails rather than clamping to 0.
    EXPECT_EQ(Color::fromString("rgb(-99999999999, 2, 3)"), Color::white);
    // rgba() packs red into the low byte and alpha into the high byte. Red 10 (0x0A), green 20
    // (0x14), blue 30 (0x1E) and alpha 255 (0xFF) give 0xFF1E140A.
    EXPECT_EQ(Color::fromString("rgb(10,20,30)").rgba(), 0xFF1E140Au);
}

TEST(ColorText, WritingIsLowerCaseHexWithOpacity)
{
    EXPECT_EQ(stdext::to_string(Color::red), "#ff0000ff");
    EXPECT_EQ(stdext::to_string(Color::alpha), "#00000000");
    EXPECT_EQ(stdext::to_string(Color(0xab, 0xcd, 0xef, 0x12)), "#abcdef12");
    // 0.5 × 255 = 127.5 truncates to 127 (7f), and 0.999 × 255 = 254.7 truncates to 254 (fe).
    EXPECT_EQ(stdext::to_string(Color::fromFloats(0.5f, 0.999f, 1.f, 0.f)), "#7ffeff00"); // channels truncate

    // Writing a colour and reading it back gives the same colour, including a fully transparent
    // white.
    for (const Color c : {Color(1, 2, 3, 4), Color::orange, Color(255, 255, 255, 0)})
        EXPECT_EQ(Color::fromString(stdext::to_string(c)), c);
}

TEST(ColorText, PaletteIndex)
{
    struct Case
    {
        int index;
        float brightness;
        Color color;
    };
    // Indices 1..215 read as three base-6 digits for red, green and blue, each step worth 51. For
    // example, 215 = 5·36 + 5·6 + 5 gives white, and 180 = 5·36 gives pure red. 0 and anything
    // outside 1..215 give transparent black. Brightness scales each channel, so 255 × 0.5 = 127.5
    // becomes 127.
    const Case cases[] = {
        {215, 1.f, Color(255, 255, 255)}, {1, 1.f, Color(0, 0, 51)},    {6, 1.f, Color(0, 51, 0)},
        {36, 1.f, Color(51, 0, 0)},       {180, 1.f, Color(255, 0, 0)}, {215, 0.5f, Color(127, 127, 127)},
        {215, 0.f, Color(0, 0, 0)},       {0, 1.f, Color(0, 0, 0, 0)},  {216, 1.f, Color(0, 0, 0, 0)},
        {-1, 1.f, Color(0, 0, 0, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Color::fromPaletteIndex(c.index, c.brightness), c.color) << c.index << " x " << c.brightness;
}
