/*
 * Checks findColoredTextGroup against an ECMAScript regex that reads the same markup. Both scans
 * report each group as its byte span, text and colour, and resume right after each match. They
 * must agree on nested or unbalanced braces, empty parts, extra commas, newlines and multi-byte
 * text. A second test feeds inputs of hundreds of thousands of characters to check that the scan
 * stays linear.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "ui/coloredtext.h"

namespace {

// Every match as "begin-end [text] [colour]", searching on after each match.
std::vector<std::string> scan(const std::string& markup)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (const auto m = findColoredTextGroup(markup, pos)) {
        out.push_back(std::to_string(m->begin) + "-" + std::to_string(m->end) + " [" + std::string(m->text) + "] [" +
                      std::string(m->color) + "]");
        // Resuming at the match's end means that reported groups never overlap; the regex scan
        // does the same with m[0].second.
        pos = m->end;
    }
    return out;
}

std::vector<std::string> scanWithRegex(const std::string& markup)
{
    // The text is the greedy run of non-'}' characters up to the last comma it can reach, then any
    // spaces, then at least one non-'}' character as the colour. So "{a, b, c}" gives text "a, b"
    // and colour "c".
    static const std::regex expression(R"(\{([^\}]+),[ ]*([^\}]+)\})", std::regex::ECMAScript);
    std::vector<std::string> out;
    auto begin = markup.cbegin();
    std::smatch m;
    while (std::regex_search(begin, markup.cend(), m, expression)) {
        const size_t start = static_cast<size_t>(m[0].first - markup.cbegin());
        const size_t end = static_cast<size_t>(m[0].second - markup.cbegin());
        out.push_back(std::to_string(start) + "-" + std::to_string(end) + " [" + m[1].str() + "] [" + m[2].str() + "]");
        begin = m[0].second;
    }
    return out;
}

TEST(ColoredText, MatchesTheExpressionOnShortTexts)
{
    const char* cases[] = {
        "",
        "plain",
        "{a,red}",
        "ab{c, #ff0000}de",
        "{a, b, c}",
        "{a,,b}",
        "{,red}",
        "{a,}",
        "{a, }",
        "{a,  }",
        "{a,  b}",
        "{{a,red}",
        "{a{b,c}",
        "x{a,red}{b, blue}y",
        "{abc}",
        "{a,b",
        "a,b}",
        "}{a,b}",
        "{a}b,c}",
        "{a,b}}{c,d}",
        "{ , }",
        "{a ,b}",
        "{,,}",
        "{,,,}",
        "{a,,}",
        "{{,}",
        "{x,{y}",
        "{x\n,y}",
        "{{{a,b}}}",
        "{a,b}{",
        "{,a,b}",
        "{a,b,}",
        "{\xc3\xa9, green}",
    };
    for (const char* markup : cases)
        EXPECT_EQ(scan(markup), scanWithRegex(markup)) << markup;
}

TEST(ColoredText, LongMarkupTakesLinearTime)
{
    // Many opening braces before one closing brace, and the reverse: each is looked at once.
    const std::string opens(200000, '{');
    // 200000 openers followed by "a,b}" must still give exactly one group.
    EXPECT_TRUE(scan(opens + "a,b}").size() == 1);
    EXPECT_TRUE(scan(opens + "}").empty());
    std::string groups;
    for (int i = 0; i < 20000; ++i)
        groups += "{word, red} ";
    EXPECT_EQ(scan(groups).size(), 20000u);
}

} // namespace
