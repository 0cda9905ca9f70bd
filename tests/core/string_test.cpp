/*
 * Tests the string, random-number and regular-expression helpers of stdext as tables of inputs and
 * expected outputs. The conversions between UTF-8, Latin-1 and UTF-16 are checked for dropped
 * characters and for malformed input. The random tests check bounds given in either order and one
 * generator per thread. The regex tests check the shape of the matches, the caps on subject, match
 * count and expression length, and the warnings logged for refused input, read through expectLog
 * and the logger history.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "core/logger.h"
#include "core/stdext/exception.h"
#include "core/stdext/random.h"
#include "core/stdext/string.h"
#include "support/logexpect.h"

using Strings = std::vector<std::string>;

TEST(StringOps, TrimRemoveWhiteSpaceAndLower)
{
    struct Case
    {
        std::string in, trimmed, compact;
    };
    // The last row has a zero byte inside, and both functions keep it: they work on the full
    // length and do not treat a zero byte as white space.
    const Case cases[] = {
        {"  a b  ", "a b", "ab"},
        {"   ", "", ""},
        {"", "", ""},
        {"\t\n\v\f\r x \r\n", "x", "x"},
        {"no-space", "no-space", "no-space"},
        {std::string("a\0b ", 4), std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        std::string trimmed = c.in, compact = c.in;
        stdext::trim(trimmed);
        stdext::remove_white_space(compact);
        EXPECT_EQ(trimmed, c.trimmed) << '"' << c.in << '"';
        EXPECT_EQ(compact, c.compact) << '"' << c.in << '"';
    }

    std::string mixed = "HeLLo-World_Z\xC3\x89";
    stdext::tolower(mixed);
    EXPECT_EQ(mixed, "hello-world_z\xC3\x89"); // UTF-8 bytes untouched
}

TEST(StringOps, SplitDropsEmptyFields)
{
    struct Case
    {
        std::string text, separators;
        Strings fields;
    };
    // Each character in separators splits on its own, and empty fields between adjacent separators
    // vanish. An empty separator set returns the text whole.
    const Case cases[] = {
        {",a,b,,c,", ",", {"a", "b", "c"}},
        {",a b,,c d,", ", ", {"a", "b", "c", "d"}},
        {"a, b", ",", {"a", " b"}}, // not trimmed
        {"abc", "", {"abc"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {"x", ",", {"x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdext::split(c.text, c.separators), c.fields) << '"' << c.text << "\" at \"" << c.separators << '"';
}

TEST(StringOps, ParseInt)
{
    struct Case
    {
        const char* text;
        int value;
    };
    // Characters other than digits, the decimal point and a minus before the first digit are
    // skipped: 12px reads 12, 5-3 reads 53 because its minus follows a digit, and a-7 reads -7.
    // The fraction rounds the result (1.5 gives 2, -1.5 gives -2, 1.49 gives 1). Values past the
    // int range stop at INT_MAX and INT_MIN.
    const Case cases[] = {
        {"12px", 12},
        {"1.5", 2},
        {"-1.5", -2},
        {"1.04", 1},
        {"1.05", 2},
        {"1.004", 1},
        {"1.000", 1},
        {"1.49", 1},
        {"2.9", 3},
        {"-", 0},
        {"px", 0},
        {"", 0},
        {"5-3", 53},
        {"1 2 3", 123},
        {"a-7", -7},
        {".6", 1},
        {"99999999999999", 2147483647},
        {"-99999999999999", -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdext::parse_int(c.text), c.value) << c.text;
}

TEST(StringOps, ResolveRelativePath)
{
    // A relative file is joined to everything up to the source's last slash, with no collapsing of
    // "..". An absolute file is returned as it is, even when the source has no slash.
    EXPECT_EQ(stdext::resolve_relative_path("img.png", "/modules/ui/style.otui"), "/modules/ui/img.png");
    EXPECT_EQ(stdext::resolve_relative_path("../x.lua", "mods/a.lua"), "mods/../x.lua");
    EXPECT_EQ(stdext::resolve_relative_path("/abs/f", "nodir"), "/abs/f");
    // A relative file with a source that has no slash has no folder to join to, so a string_error
    // is thrown.
    try {
        stdext::resolve_relative_path("f.png", "nodir");
        FAIL() << "expected string_error";
    } catch (const stdext::string_error& e) {
        EXPECT_STREQ(e.what(), "Invalid source path 'nodir' for file 'f.png'");
    }
}

TEST(StringOps, HexTextToNumber)
{
    struct Case
    {
        const char* text;
        uint64_t value;
    };
    // Digits are read from the start until the first non-hex character: 12zz gives 0x12 = 18, and
    // 0x10 gives 0 because reading stops at the x. Leading zeros do not count toward the 64-bit
    // limit, so twenty digits ending in 1 still fit.
    const Case good[] = {
        {"ff", 255},
        {"FF", 255},
        {"12zz", 18},
        {"0x10", 0},
        {"aBc", 0xabc},
        {"ffffffffffffffff", UINT64_MAX},
        {"00000000000000000001", 1},
    };
    for (const auto& c : good)
        EXPECT_EQ(stdext::hex_text_to_number(c.text), c.value) << c.text;

    // Refused: text with no leading hex digit (empty, zz, a sign, a space) and values over 64
    // bits, whether a 1 followed by 16 zeros or seventeen f digits.
    for (const char* bad : {"", "zz", "-1", " 1", "10000000000000000", "fffffffffffffffff"}) {
        try {
            stdext::hex_text_to_number(bad);
            ADD_FAILURE() << "no error for '" << bad << "'";
        } catch (const stdext::string_error& e) {
            EXPECT_STREQ(e.what(), "Invalid hexadecimal input") << bad;
        }
    }
}

TEST(StringOps, Utf8AndLatin1)
{
    struct Case
    {
        std::string utf8, latin1;
    };
    // A malformed sequence anywhere empties the whole result, as the last three rows show, rather
    // than dropping only the bad bytes.
    const Case cases[] = {
        {"caf\xC3\xA9", "caf\xE9"},
        {"a\xE2\x82\xAC"
         "b",
         "ab"},                         // U+20AC above 255: dropped
        {"\xF0\x9F\x98\x80", ""},       // four-byte sequence: dropped
        {"x\x01y\tz\n\r", "xy\tz\n\r"}, // controls below 32 other than tab, LF, CR
        {"\xC2\x85\xC2\xA0", "\xA0"},   // C1 controls dropped, no-break space kept
        {"ab\x80"
         "cd",
         ""},             // stray continuation byte
        {"\xC3", ""},     // truncated sequence
        {"\xC0\xAF", ""}, // overlong form
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdext::utf8_to_latin1(c.utf8), c.latin1) << c.utf8;

    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    const std::string utf8 = stdext::latin1_to_utf8(all);
    // The 128 ASCII bytes stay one byte each and the other 128 take two bytes each, 384 bytes in
    // all. Converted on to UTF-16, each character gives one unit, 256 in all.
    EXPECT_EQ(utf8.size(), 128u + 2 * 128u);
    EXPECT_EQ(stdext::latin1_to_utf8("\xE9"), "\xC3\xA9");
    EXPECT_EQ(stdext::utf8_to_utf16(utf8).size(), 256u);
}

TEST(StringOps, Utf16Conversions)
{
    // The four-byte sequence becomes a surrogate pair, so four characters give five UTF-16 units.
    EXPECT_EQ(stdext::utf8_to_utf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
              (std::u16string{u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(stdext::utf16_to_utf8(std::u16string{u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00}),
              "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // An invalid byte empties the whole result instead of ending it at that point.
    EXPECT_EQ(stdext::utf8_to_utf16("ok\xFF"), u"");

    const std::u16string bad[] = {
        {u'a', 0xDE00}, // lone trail surrogate
        {u'a', 0xD83D}, // lead surrogate at the end
        {0xD83D, u'b'}, // lead surrogate without its trail
    };
    for (const auto& text : bad)
        EXPECT_EQ(stdext::utf16_to_utf8(text), "");
}

TEST(Random, InRangeCoversBothEndsInEitherOrder)
{
    // The bounds come in reversed order, and 2000 draws must still reach every value from 1 to 5.
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int value = stdext::random_in_range(5, 1);
        ASSERT_GE(value, 1);
        ASSERT_LE(value, 5);
        seen.insert(value);
    }
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4, 5}));
    // Equal bounds return that value, down to the smallest int.
    EXPECT_EQ(stdext::random_in_range(7, 7), 7);
    EXPECT_EQ(stdext::random_in_range(INT32_MIN, INT32_MIN), INT32_MIN);

    // The full 32-bit range takes a raw draw: both signs must show up.
    bool sawNegative = false, sawPositive = false;
    for (int i = 0; i < 200; ++i) {
        // Reversed full-range bounds must still give values of both signs, while a small negative
        // range stays within its bounds.
        const int wide = stdext::random_in_range(INT32_MAX, INT32_MIN);
        sawNegative |= wide < 0;
        sawPositive |= wide > 0;
        const int negative = stdext::random_in_range(-3, -1);
        ASSERT_TRUE(negative >= -3 && negative <= -1) << negative;
    }
    EXPECT_TRUE(sawNegative && sawPositive);
}

TEST(Random, EachThreadHasItsOwnGenerator)
{
    std::mt19937* other = nullptr;
    // The other thread's generator address is only compared, after that thread has ended. Within
    // one thread, repeated calls give the same generator.
    std::thread([&] { other = &stdext::random_generator(); }).join();
    EXPECT_NE(other, &stdext::random_generator());
    EXPECT_EQ(&stdext::random_generator(), &stdext::random_generator());
}

TEST(RegexMatch, EntriesHoldTheMatchAndItsGroups)
{
    // The warning is expected from the "(" row, which does not compile.
    expectLog(Fw::LogWarning, "regexMatch: the expression '(' cannot be used");
    using Matches = stdext::RegexMatches;
    struct Case
    {
        std::string subject, expression;
        Matches matches;
    };
    // Each entry is the whole match followed by every group. In the second row group 1 never takes
    // part and comes back as an empty string.
    const Case cases[] = {
        {"a12 b345", "([a-z])(\\d+)", {{"a12", "a", "12"}, {"b345", "b", "345"}}},
        {"ab", "(x)?(a|b)", {{"a", "", "a"}, {"b", "", "b"}}}, // unmatched group gives ""
        {"aaa", "^a", {{"a"}, {"a"}, {"a"}}},                  // "^" anchors each remainder
        {"one two", "\\bt", {{"t"}}},
        {"abc", "z", {}},
        {"", "a", {}},
        {"abc", "", {}},
        {"abc", "(", {}}, // does not compile
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdext::regex_match(c.subject, c.expression), c.matches) << c.subject << " ~ " << c.expression;

    // An expression that matches the empty text stops at the limit.
    const auto empty = stdext::regex_match("abc", "x*");
    // The list stops at REGEX_MAX_MATCHES entries, the last holding one empty string.
    ASSERT_EQ(empty.size(), stdext::REGEX_MAX_MATCHES);
    EXPECT_EQ(empty.back(), Strings{""});

    // Zero bytes belong to the subject.
    EXPECT_EQ(stdext::regex_match(std::string("a\0b", 3), "b"), Matches{{"b"}});
}

TEST(RegexMatch, OverlongInputIsRefusedWithAWarning)
{
    // Two warnings are expected, one for each refused input below.
    expectLog(Fw::LogWarning, "regexMatch: refused a text of", 2);
    g_logger.clearHistory();
    // The longest input runs whole, on the main thread and on another.
    const std::string expression = "((((a|b))))*";
    // A subject of exactly REGEX_MAX_SUBJECT_LENGTH is accepted and matched whole; one character
    // more is refused.
    const std::string longest(stdext::REGEX_MAX_SUBJECT_LENGTH, 'a');
    EXPECT_EQ(stdext::regex_match(longest, expression).front().front(), longest);
    std::thread([&] { EXPECT_EQ(stdext::regex_match(longest, expression).front().front(), longest); }).join();
    // A hundred nested groups over 4096 characters must also run without a warning.
    const std::string nested = std::string(100, '(') + "a" + std::string(100, ')') + "*";
    const std::string some(4096, 'a');
    EXPECT_EQ(stdext::regex_match(some, nested).front().front(), some);
    // The history is cleared above, so an empty history here means none of these inputs was
    // refused.
    EXPECT_TRUE(g_logger.history().empty());

    // Refused input gives an empty result, not a partial match.
    EXPECT_TRUE(stdext::regex_match(longest + "a", expression).empty());
    EXPECT_TRUE(stdext::regex_match("abc", std::string(stdext::REGEX_MAX_EXPRESSION_LENGTH + 1, 'a')).empty());
    const auto history = g_logger.history();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history.front().level, Fw::LogWarning);
    EXPECT_NE(history.front().message.find("regexMatch"), std::string::npos);
}

TEST(RegexMatch, BacktrackingPatternsRunInLinearTime)
{
    g_logger.clearHistory();
    // Each of these takes a backtracking matcher exponential time in the text's length.
    const std::string as(stdext::REGEX_MAX_SUBJECT_LENGTH - 1, 'a');
    // None of these can match an all-a text, and the empty result must come back without any
    // warning.
    for (const char* expression : {"((a+)+)+c", "(a|a)*c", "(a*)*b", "((a|aa)+)+$x"})
        EXPECT_TRUE(stdext::regex_match(as, expression).empty()) << expression;
    // With the c present, the nested pattern matches the whole text.
    EXPECT_EQ(stdext::regex_match(as + "c", "((a+)+)+c").front().front(), as + "c");
    EXPECT_TRUE(g_logger.history().empty());
}

TEST(RegexMatch, ExpressionsTheMatcherCannotExpressAreRefusedWithAWarning)
{
    expectLog(Fw::LogWarning, "regexMatch: the expression '(' cannot be used");
    struct Case
    {
        const char* expression;
        const char* reason;
    };
    const Case cases[] = {
        {"(a)\\1", "back-reference"},
        {"a(?=b)", "look-ahead"},
        {"(?<=a)b", "look-behind"},
        {"(", "unbalanced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // The history is cleared for each case, so exactly one warning must belong to each refused
        // expression.
        g_logger.clearHistory();
        EXPECT_TRUE(stdext::regex_match("aab", c.expression).empty());
        const auto history = g_logger.history();
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history.front().level, Fw::LogWarning);
        EXPECT_NE(history.front().message.find(std::string("regexMatch: the expression '") + c.expression +
                                               "' cannot be used"),
                  std::string::npos)
            << history.front().message;
    }
}
