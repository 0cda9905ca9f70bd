/*
 * Tests the text conversion helpers on tables of input cases. try_cast returns whether a text
 * parsed, checked_cast throws a cast_exception naming both types, and cast_or_default returns a
 * fallback after writing one line to std::cerr. The cases cover integers, floating point, bool,
 * unsigned, points, sizes, rectangles and colour lists, and type names come from demangle_type.
 * CerrCapture redirects std::cerr into a string stream so the logged line can be compared exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#include "core/stdext/cast.h"
#include "support/printers.h"

namespace {

// Captures what is written to std::cerr while alive.
class CerrCapture
{
public:
    // m_buffer is declared before m_old, so it already exists when std::cerr is pointed at its
    // buffer. The destructor puts the saved buffer back before m_buffer is destroyed.
    CerrCapture() : m_old(std::cerr.rdbuf(m_buffer.rdbuf())) { }
    ~CerrCapture() { std::cerr.rdbuf(m_old); }
    std::string text() const { return m_buffer.str(); }

private:
    std::ostringstream m_buffer;
    std::streambuf* m_old;
};

} // namespace

TEST(Cast, IntAcceptsOnlyLeadingMinusAndDigits)
{
    struct Case
    {
        const char* text;
        bool ok;
        int value;
    };
    // Empty text and a lone "-" succeed with 0, and leading zeros are allowed. Anything other than
    // one leading minus followed by digits fails, and so does any value outside int's range, such
    // as 2147483648.
    const Case cases[] = {
        {"42", true, 42},
        {"-17", true, -17},
        {"", true, 0},
        {"-", true, 0},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"1-2", false, 0},
        {"--1", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1.5", false, 0},
        {"0x10", false, 0},
        {"2147483648", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The variable starts at a value that no case expects, so a success that left it untouched
        // would show.
        int value = 12345;
        EXPECT_EQ(stdext::try_cast(c.text, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(Cast, DoubleFollowsTheNumericCharacterRule)
{
    struct Case
    {
        const char* text;
        bool ok;
        double value;
    };
    // The point needs digits on both sides, except directly after a minus: "-.5" passes while ".5"
    // and "5." fail. Exponents, a plus sign, blanks and "nan" are all refused.
    const Case cases[] = {
        {"1.5", true, 1.5},  {"-0.25", true, -0.25}, {"10", true, 10}, {"", true, 0},       {"-", true, 0},
        {"-.5", true, -0.5}, {".5", false, 0},       {"5.", false, 0}, {"1.2.3", false, 0}, {"1-", false, 0},
        {"1e3", false, 0},   {"+1", false, 0},       {" 1", false, 0}, {"nan", false, 0},   {"-.", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // is_numeric and try_cast are checked against the same flag, which pins both of them to
        // one rule.
        EXPECT_EQ(stdext::is_numeric(c.text), c.ok);
        double value = 99;
        EXPECT_EQ(stdext::try_cast(c.text, value), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value);
        }
    }
    float narrowed = 0;
    EXPECT_TRUE(stdext::try_cast("0.1", narrowed));
    EXPECT_FLOAT_EQ(narrowed, 0.1f);
    // A double beyond float's range has no float value.
    EXPECT_TRUE(stdext::try_cast("340000000000000000000000000000000000000", narrowed));
    // float's largest finite value is about 3.4028e38. So 3.4e38 still fits, while 3.5e38 fails in
    // either sign.
    EXPECT_FALSE(stdext::try_cast("350000000000000000000000000000000000000", narrowed));
    EXPECT_FALSE(stdext::try_cast("-350000000000000000000000000000000000000", narrowed));
}

TEST(Cast, BoolAndUnsignedForms)
{
    bool flag = false;
    EXPECT_TRUE(stdext::try_cast("true", flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(stdext::try_cast("false", flag));
    EXPECT_FALSE(flag);
    // Only the exact lower-case words are accepted. Other cases, digits, empty text and a trailing
    // blank all fail.
    for (const char* bad : {"True", "1", "yes", "", "true "})
        EXPECT_FALSE(stdext::try_cast(bad, flag)) << bad;

    struct Case
    {
        const char* text;
        bool ok;
        unsigned value;
    };
    // For unsigned short a leading blank is skipped but a trailing one fails. A minus sign, a
    // trailing letter, empty text and 65536 also fail.
    const Case cases[] = {
        {"65535", true, 65535}, {" 12", true, 12}, {"0", true, 0},   {"65536", false, 0},
        {"-1", false, 0},       {"12 ", false, 0}, {"1x", false, 0}, {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned short value = 7;
        EXPECT_EQ(stdext::try_cast(c.text, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    unsigned int big = 0;
    // The largest 32-bit value passes, and one more than that fails.
    EXPECT_TRUE(stdext::try_cast("4294967295", big));
    EXPECT_EQ(big, 4294967295u);
    EXPECT_FALSE(stdext::try_cast("4294967296", big));
}

TEST(Cast, GeometryNeedsEveryFieldAndNothingAfter)
{
    struct Case
    {
        const char* text;
        bool ok;
    };
    // Fields may be separated by any run of spaces or tabs and may follow leading blanks. A
    // trailing blank, a missing or extra field, a comma or a non-number makes the whole read fail.
    const Case sizes[] = {
        {"3 4", true}, {"3     4", true}, {"3\t4", true}, {"  3 4", true}, {"3 4 ", false},
        {"3", false},  {"3 4 5", false},  {"3,4", false}, {"", false},     {"3 x", false},
    };
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.text);
        Size size;
        EXPECT_EQ(stdext::try_cast(c.text, size), c.ok);
        if (c.ok) {
            EXPECT_EQ(size, Size(3, 4));
        }
    }

    Point point;
    EXPECT_TRUE(stdext::try_cast("-5 7", point));
    EXPECT_EQ(point, Point(-5, 7));
    PointF pointF;
    EXPECT_TRUE(stdext::try_cast("1.5 -2.25", pointF));
    EXPECT_EQ(pointF, PointF(1.5f, -2.25f));
    // Point holds integers, and a single field is also too few, so "1.5" fails.
    EXPECT_FALSE(stdext::try_cast("1.5", point));
}

TEST(Cast, RectTextIsWidthAndHeightWithInclusiveEdges)
{
    Rect rect;
    // The text gives left, top, width and height, and the right and bottom edges are inclusive. So
    // width 30 from left 10 gives right 39, and height 40 from top 20 gives bottom 59.
    ASSERT_TRUE(stdext::try_cast("10 20 30 40", rect));
    EXPECT_EQ(rect.left(), 10);
    EXPECT_EQ(rect.top(), 20);
    EXPECT_EQ(rect.right(), 39);
    EXPECT_EQ(rect.bottom(), 59);
    EXPECT_EQ(stdext::to_string(rect), "10 20 30 40");

    // The null rectangle (right = left - 1) writes as zero width and height, and reads back as itself.
    ASSERT_TRUE(stdext::try_cast("0 0 0 0", rect));
    EXPECT_EQ(rect, Rect());
    EXPECT_EQ(stdext::to_string(rect), "0 0 0 0");

    // The inclusive edges -3..5 and 2..2 give a width of 5 - (-3) + 1 = 9 and a height of 2 - 2 +
    // 1 = 1.
    EXPECT_EQ(stdext::checked_cast<std::string>(Rect::fromEdges(-3, 2, 5, 2)), "-3 2 9 1");
    // Left 2147483646 with width 2 gives right 2147483647, int's largest value, and top INT_MIN
    // with height 1 gives bottom INT_MIN. One step further, as in "2147483647 0 2 1", fails.
    ASSERT_TRUE(stdext::try_cast("2147483646 -2147483648 2 1", rect));
    EXPECT_EQ(rect.right(), 2147483647);
    EXPECT_EQ(rect.bottom(), -2147483647 - 1);
    // A width of INT_MIN gives right = 5 + INT_MIN - 1, which still fits in int, and it writes
    // back unchanged.
    ASSERT_TRUE(stdext::try_cast("5 0 -2147483648 1", rect));
    EXPECT_EQ(stdext::to_string(rect), "5 0 -2147483648 1");
    // Far edges outside int are refused rather than overflowing.
    for (const char* bad : {"10 20 30", "10 20 30 40 ", "", "1 2 3 4 5", "2147483647 0 2 1", "0 -2147483648 1 0"})
        EXPECT_FALSE(stdext::try_cast(bad, rect)) << bad;
}

TEST(Cast, ValueToText)
{
    EXPECT_EQ(stdext::checked_cast<std::string>(true), "true");
    EXPECT_EQ(stdext::checked_cast<std::string>(false), "false");
    EXPECT_EQ(stdext::checked_cast<std::string>(-42), "-42");
    EXPECT_EQ(stdext::checked_cast<std::string>(static_cast<unsigned short>(65535)), "65535");
    EXPECT_EQ(stdext::checked_cast<std::string>(uint64_t(1) << 40), "1099511627776");
    // Floating values are written with six significant digits. So 0.1f prints as 0.1 rather than
    // its full binary value, and 1234567.0 becomes 1.23457e+06.
    EXPECT_EQ(stdext::checked_cast<std::string>(0.1f), "0.1");
    EXPECT_EQ(stdext::checked_cast<std::string>(1234567.0), "1.23457e+06");
    EXPECT_EQ(stdext::checked_cast<std::string>(PointF(1.5f, -0.25f)), "1.5 -0.25");
    EXPECT_EQ(stdext::checked_cast<std::string>(Point(-1, 2)), "-1 2");
    EXPECT_EQ(stdext::checked_cast<std::string>(Size(800, 600)), "800 600");
    // Colours are written as lower-case #rrggbbaa, so opaque red ends in ff.
    EXPECT_EQ(stdext::checked_cast<std::string>(Color(255, 0, 0)), "#ff0000ff");

    std::ostringstream out;
    // The stream operators produce the same text as checked_cast to std::string, including the
    // #rrggbbaa form for colours.
    out << Rect(1, 2, 3, 4) << '|' << Point(5, 6) << '|' << Size(7, 8) << '|' << Color::alpha;
    EXPECT_EQ(out.str(), "1 2 3 4|5 6|7 8|#00000000");
}

TEST(Cast, ThrowingStrengthNamesBothTypes)
{
    EXPECT_EQ(stdext::checked_cast<int>(std::string("-12")), -12);
    EXPECT_EQ(stdext::checked_cast<Rect>("1 2 3 4"), Rect(1, 2, 3, 4));

    // message runs one cast and returns the cast_exception text. It returns "no exception" if
    // nothing was thrown, so a missing throw also fails the comparison.
    const auto message = [](auto cast) {
        try {
            cast();
        } catch (const stdext::cast_exception& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    // Even literal arguments are reported as std::string, so the expected text is built from that
    // type's demangled name.
    const std::string text = stdext::demangle_type<std::string>();
    EXPECT_EQ(message([] { stdext::checked_cast<int>("1.5"); }),
              "failed to cast value of type '" + text + "' to type 'int'");
    EXPECT_EQ(message([] { stdext::checked_cast<int>("99999999999"); }),
              "failed to cast value of type '" + text + "' to type 'int'");
    // Rect is reported under its template name, TRect<int>.
    EXPECT_EQ(message([] { stdext::checked_cast<Rect>("1 2"); }),
              "failed to cast value of type '" + text + "' to type 'TRect<int>'");
    EXPECT_EQ(message([] { stdext::checked_cast<Color>("nocolor"); }),
              "failed to cast value of type '" + text + "' to type 'Color'");
    EXPECT_EQ(message([] { stdext::checked_cast<float>("x"); }),
              "failed to cast value of type '" + text + "' to type 'float'");
}

TEST(Cast, FallbackStrengthWritesOneLineToStandardError)
{
    {
        CerrCapture capture;
        const Rect fallback = Rect(9, 9, 9, 9);
        // The trailing blank makes the parse fail. The fallback is returned and exactly one line,
        // prefixed with "CAST ERROR: ", goes to std::cerr.
        EXPECT_EQ(stdext::cast_or_default<Rect>("10 20 30 40 ", fallback), fallback);
        EXPECT_EQ(capture.text(), "CAST ERROR: failed to cast value of type '" + stdext::demangle_type<std::string>() +
                                      "' to type 'TRect<int>'\n");
    }
    {
        CerrCapture capture;
        // With no fallback given, a failure returns a default-constructed value. The two failures
        // log one line each and the successful Size logs nothing, hence exactly two newlines.
        EXPECT_EQ(stdext::cast_or_default<unsigned int>("oops"), 0u);
        EXPECT_EQ(stdext::cast_or_default<Color>("bad colour"), Color());
        EXPECT_EQ(stdext::cast_or_default<Size>("5 6"), Size(5, 6));
        EXPECT_EQ(capture.text().find("CAST ERROR: "), 0u);
        const std::string text = capture.text();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    }
}

TEST(Cast, ColorListSplitsAndFailsOnTheFirstBadField)
{
    // Empty fields are dropped, and a blank before a functional form is accepted.
    EXPECT_EQ(stdext::split_colors(";red;#00ff00;; rgb(0, 0, 255);", ";"),
              (std::vector<Color>{Color(255, 0, 0), Color(0, 255, 0), Color(0, 0, 255)}));
    EXPECT_TRUE(stdext::split_colors("", ";").empty());
    // Fields are not trimmed, and a blank after a name is left over.
    EXPECT_THROW(stdext::split_colors("red ;blue", ";"), stdext::cast_exception);
    EXPECT_THROW(stdext::split_colors("red;nocolor;blue", ";"), stdext::cast_exception);
}

TEST(Cast, TypeNamesComeFromTheDemangler)
{
    EXPECT_EQ(stdext::demangle_type<int>(), "int");
    EXPECT_EQ(stdext::demangle_type<unsigned short>(), "unsigned short");
    EXPECT_EQ(stdext::demangle_type<double>(), "double");
    EXPECT_EQ(stdext::demangle_type<TRect<int>>(), "TRect<int>");
    EXPECT_EQ(stdext::demangle_type<Color>(), "Color");
}

TEST(DemangleType, ReadableNames)
{
    EXPECT_EQ(stdext::demangle_type<int>(), "int");
    EXPECT_EQ(stdext::demangle_type<std::string>(), "std::string");
    EXPECT_EQ(stdext::demangle_type<TRect<int>>(), "TRect<int>");
}
