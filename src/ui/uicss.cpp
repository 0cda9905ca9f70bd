/*
 * Turns CSS value texts into the enums, numbers and flex basis the layout keeps. Each keyword
 * reader looks its word up in a constant table of name/value pairs: find yields nothing for a word
 * outside the table, and lookup substitutes a default. Most readers lower-case the text without
 * trimming it. readGap and readFlexBasis trim first, while readJustifyItems and the find readers
 * compare the text unchanged. The number readers accept a text only when the whole of it converts.
 */
#include "ui/uicss.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "core/stdext/string.h"

namespace {

// A linear scan returns the value of the first name equal to the word; the comparison is exact, so
// case must already match.
template<typename T, size_t N>
std::optional<T> find(std::string_view word, const std::pair<std::string_view, T> (&table)[N])
{
    for (const auto& [name, value] : table)
        if (word == name)
            return value;
    return std::nullopt;
}

// Like find, but a word outside the table gives the caller's default instead of nothing.
template<typename T, size_t N>
T lookup(std::string_view word, const std::pair<std::string_view, T> (&table)[N], T otherwise)
{
    return find(word, table).value_or(otherwise);
}

constexpr std::pair<std::string_view, css::FlexDirection> kFlexDirections[] = {
    {"row", css::FlexDirection::Row},
    {"row-reverse", css::FlexDirection::RowReverse},
    {"column", css::FlexDirection::Column},
    {"column-reverse", css::FlexDirection::ColumnReverse}};

constexpr std::pair<std::string_view, css::FlexWrap> kFlexWraps[] = {
    {"nowrap", css::FlexWrap::NoWrap}, {"wrap", css::FlexWrap::Wrap}, {"wrap-reverse", css::FlexWrap::WrapReverse}};

// Trims and lower-cases a copy; only readFlexBasis uses it.
std::string trimmedLowerCase(std::string_view text)
{
    std::string value(text);
    stdext::trim(value);
    stdext::tolower(value);
    return value;
}

} // namespace

// Lower-cases without trimming, so " row" matches no table entry and reads as the default.
std::string css::lowerCase(std::string_view text)
{
    std::string value(text);
    stdext::tolower(value);
    return value;
}

// strtof skips leading whitespace, so " 1.5" reads but "1.5 " and "1.5px" do not, because the end
// must reach the terminator.
std::optional<float> css::readFloat(std::string_view text)
{
    const std::string value(text);
    char* end = nullptr;
    errno = 0;
    const float number = std::strtof(value.c_str(), &end);
    // Nothing consumed, as for an empty text, or anything left over gives nothing.
    if (end == value.c_str() || *end != '\0')
        return std::nullopt;
    return number;
}

std::optional<int32_t> css::readInt(std::string_view text)
{
    const std::string value(text);
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(value.c_str(), &end, 10);
    // Same whole-text rule in base 10; ERANGE and the 32-bit bounds reject values a long can hold
    // but int32_t cannot, such as 3000000000 where long is 64 bits.
    if (end == value.c_str() || *end != '\0' || errno == ERANGE || number < INT32_MIN || number > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(number);
}

int32_t css::readGap(std::string_view text)
{
    std::string value(text);
    stdext::trim(value);
    // Trimming comes first, so " normal " and a text of spaces give 0; case is ignored only for
    // the word normal, and any other text goes to parse_int.
    if (value.empty() || lowerCase(value) == "normal")
        return 0;
    return stdext::parse_int(value);
}

css::FlexDirection css::readFlexDirection(std::string_view text)
{
    // Unknown words, or words with surrounding spaces, fall back to row.
    return lookup(lowerCase(text), kFlexDirections, FlexDirection::Row);
}

// Exact match with no case change, so "Row" gives nothing.
std::optional<css::FlexDirection> css::findFlexDirection(std::string_view word) { return find(word, kFlexDirections); }

css::FlexWrap css::readFlexWrap(std::string_view text) { return lookup(lowerCase(text), kFlexWraps, FlexWrap::NoWrap); }

std::optional<css::FlexWrap> css::findFlexWrap(std::string_view word) { return find(word, kFlexWraps); }

css::JustifyContent css::readJustifyContent(std::string_view text)
{
    using enum JustifyContent;
    static constexpr std::pair<std::string_view, JustifyContent> table[] = {{"flex-start", FlexStart},
                                                                            {"flex-end", FlexEnd},
                                                                            {"end", FlexEnd},
                                                                            {"right", FlexEnd},
                                                                            {"center", Center},
                                                                            {"space-between", SpaceBetween},
                                                                            {"space-around", SpaceAround},
                                                                            {"space-evenly", SpaceEvenly}};
    // Anything unmatched, "start" and "left" included, gives flex-start.
    return lookup(lowerCase(text), table, FlexStart);
}

css::AlignItems css::readAlignItems(std::string_view text)
{
    using enum AlignItems;
    static constexpr std::pair<std::string_view, AlignItems> table[] = {
        {"stretch", Stretch}, {"flex-start", FlexStart}, {"start", FlexStart},
        {"top", FlexStart},   {"flex-end", FlexEnd},     {"end", FlexEnd},
        {"bottom", FlexEnd},  {"center", Center},        {"baseline", Baseline}};
    // Unmatched words, "normal" among them, give stretch.
    return lookup(lowerCase(text), table, Stretch);
}

css::AlignContent css::readAlignContent(std::string_view text)
{
    using enum AlignContent;
    static constexpr std::pair<std::string_view, AlignContent> table[] = {{"stretch", Stretch},
                                                                          {"flex-start", FlexStart},
                                                                          {"start", FlexStart},
                                                                          {"top", FlexStart},
                                                                          {"flex-end", FlexEnd},
                                                                          {"end", FlexEnd},
                                                                          {"bottom", FlexEnd},
                                                                          {"center", Center},
                                                                          {"space-between", SpaceBetween},
                                                                          {"space-around", SpaceAround},
                                                                          {"space-evenly", SpaceEvenly}};
    // The same start and end aliases as align-items plus the three space distributions; unmatched
    // words give stretch.
    return lookup(lowerCase(text), table, Stretch);
}

css::AlignSelf css::readAlignSelf(std::string_view text)
{
    using enum AlignSelf;
    static constexpr std::pair<std::string_view, AlignSelf> table[] = {
        {"auto", Auto},     {"stretch", Stretch},  {"flex-start", FlexStart}, {"start", FlexStart},
        {"top", FlexStart}, {"flex-end", FlexEnd}, {"end", FlexEnd},          {"bottom", FlexEnd},
        {"center", Center}, {"baseline", Baseline}};
    return lookup(lowerCase(text), table, Stretch);
}

// The checks run in order: auto, content, a % suffix, a px suffix, then a bare number; anything
// else is auto.
FlexBasis css::readFlexBasis(std::string_view text)
{
    const std::string value = trimmedLowerCase(text);
    if (value == "auto")
        return {};
    if (value == "content")
        return {FlexBasis::Unit::Content, 0.f};
    const auto prefixNumber = [&](size_t suffix) {
        // strtof without an end pointer returns 0 for text it cannot read, so "abc%" is 0 percent
        // and "%" alone is 0 too.
        return std::strtof(value.substr(0, value.size() - suffix).c_str(), nullptr);
    };
    // "50%" gives Percent 50 and "12px" gives Pixels 12.
    if (value.ends_with('%'))
        return {FlexBasis::Unit::Percent, prefixNumber(1)};
    if (value.ends_with("px"))
        return {FlexBasis::Unit::Pixels, prefixNumber(2)};
    // A bare number such as "12" is pixels; "12em" fails readFloat and falls through to auto.
    if (const std::optional<float> number = readFloat(value))
        return {FlexBasis::Unit::Pixels, *number};
    return {};
}

std::optional<DisplayType> css::readDisplay(std::string_view text)
{
    static constexpr std::pair<std::string_view, DisplayType> table[] = {
        {"none", DisplayNone},
        {"block", DisplayBlock},
        {"inline", DisplayInline},
        {"inline-block", DisplayInlineBlock},
        {"flex", DisplayFlex},
        {"inline-flex", DisplayInlineFlex},
        {"grid", DisplayGrid},
        {"inline-grid", DisplayInlineGrid},
        {"table", DisplayTable},
        {"table-row-group", DisplayTableRowGroup},
        {"table-header-group", DisplayTableHeaderGroup},
        {"table-footer-group", DisplayTableFooterGroup},
        {"table-row", DisplayTableRow},
        {"table-cell", DisplayTableCell},
        {"table-column-group", DisplayTableColumnGroup},
        {"table-column", DisplayTableColumn},
        {"table-caption", DisplayTableCaption},
        {"list-item", DisplayListItem},
        {"run-in", DisplayRunIn},
        {"contents", DisplayContents},
        {"initial", DisplayInitial},
        {"inherit", DisplayInherit},
    };
    // Unknown words give nothing rather than a default, unlike the keyword readers that use
    // lookup.
    return find(lowerCase(text), table);
}

css::Overflow css::readOverflow(std::string_view text)
{
    using enum Overflow;
    static constexpr std::pair<std::string_view, Overflow> table[] = {
        {"visible", Visible}, {"hidden", Hidden}, {"scroll", Scroll}, {"auto", Auto}, {"clip", Clip}};
    return lookup(lowerCase(text), table, Visible);
}

css::Position css::readPosition(std::string_view text)
{
    using enum Position;
    static constexpr std::pair<std::string_view, Position> table[] = {
        {"static", Static}, {"absolute", Absolute}, {"relative", Relative}};
    return lookup(lowerCase(text), table, Static);
}

css::Float css::readFloatType(std::string_view text)
{
    using enum Float;
    static constexpr std::pair<std::string_view, Float> table[] = {
        {"none", None}, {"left", Left}, {"right", Right}, {"inline-start", InlineStart}, {"inline-end", InlineEnd}};
    return lookup(lowerCase(text), table, None);
}

css::JustifyItems css::readJustifyItems(std::string_view text)
{
    using enum JustifyItems;
    static constexpr std::pair<std::string_view, JustifyItems> table[] = {
        {"center", Center}, {"left", Start},   {"flex-start", Start}, {"start", Start},   {"inline-start", Start},
        {"right", End},     {"flex-end", End}, {"end", End},          {"inline-end", End}};
    // The text goes in without lower-casing or trimming, so "Center" gives Normal, a value the
    // table does not list.
    return lookup(text, table, Normal);
}
