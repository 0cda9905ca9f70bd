#include "ui/uicss.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "core/stdext/string.h"

namespace {

template<typename T, size_t N>
T lookup(std::string_view word, const std::pair<std::string_view, T> (&table)[N], T otherwise)
{
    for (const auto& [name, value] : table)
        if (word == name)
            return value;
    return otherwise;
}

std::string trimmedLowerCase(std::string_view text)
{
    std::string value(text);
    stdext::trim(value);
    stdext::tolower(value);
    return value;
}

} // namespace

std::string css::lowerCase(std::string_view text)
{
    std::string value(text);
    stdext::tolower(value);
    return value;
}

std::optional<float> css::readFloat(std::string_view text)
{
    const std::string value(text);
    char* end = nullptr;
    errno = 0;
    const float number = std::strtof(value.c_str(), &end);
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
    if (end == value.c_str() || *end != '\0' || errno == ERANGE || number < INT32_MIN || number > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(number);
}

int32_t css::readGap(std::string_view text)
{
    std::string value(text);
    stdext::trim(value);
    if (value.empty() || lowerCase(value) == "normal")
        return 0;
    return stdext::parse_int(value);
}

uint8_t css::readFlexDirection(std::string_view text)
{
    static constexpr std::pair<std::string_view, uint8_t> table[] = {
        {"row-reverse", 1}, {"column", 2}, {"column-reverse", 3}};
    return lookup(lowerCase(text), table, uint8_t{0});
}

uint8_t css::readFlexWrap(std::string_view text)
{
    static constexpr std::pair<std::string_view, uint8_t> table[] = {{"wrap", 1}, {"wrap-reverse", 2}};
    return lookup(lowerCase(text), table, uint8_t{0});
}

uint8_t css::readJustifyContent(std::string_view text)
{
    static constexpr std::pair<std::string_view, uint8_t> table[] = {
        {"flex-end", 1},      {"end", 1},          {"right", 1},         {"center", 2},
        {"space-between", 3}, {"space-around", 4}, {"space-evenly", 5}};
    return lookup(lowerCase(text), table, uint8_t{0});
}

uint8_t css::readAlignItems(std::string_view text)
{
    static constexpr std::pair<std::string_view, uint8_t> table[] = {
        {"flex-start", 1}, {"start", 1},  {"top", 1},    {"flex-end", 2},
        {"end", 2},        {"bottom", 2}, {"center", 3}, {"baseline", 4}};
    return lookup(lowerCase(text), table, uint8_t{0});
}

uint8_t css::readAlignContent(std::string_view text)
{
    static constexpr std::pair<std::string_view, uint8_t> table[] = {
        {"flex-start", 1}, {"start", 1},         {"top", 1},          {"flex-end", 2},     {"end", 2},
        {"bottom", 2},     {"center", 3},        {"space-between", 4}, {"space-around", 5}, {"space-evenly", 6}};
    return lookup(lowerCase(text), table, uint8_t{0});
}

uint8_t css::readAlignSelf(std::string_view text)
{
    static constexpr std::pair<std::string_view, uint8_t> table[] = {
        {"auto", 0}, {"flex-start", 2}, {"start", 2},  {"top", 2},    {"flex-end", 3},
        {"end", 3},  {"bottom", 3},     {"center", 4}, {"baseline", 5}};
    return lookup(lowerCase(text), table, uint8_t{1});
}

FlexBasis css::readFlexBasis(std::string_view text)
{
    const std::string value = trimmedLowerCase(text);
    if (value == "auto")
        return {};
    if (value == "content")
        return {FlexBasis::Content, 0.f};
    const auto prefixNumber = [&](size_t suffix) {
        return std::strtof(value.substr(0, value.size() - suffix).c_str(), nullptr);
    };
    if (value.ends_with('%'))
        return {FlexBasis::Percent, prefixNumber(1)};
    if (value.ends_with("px"))
        return {FlexBasis::Pixels, prefixNumber(2)};
    if (const std::optional<float> number = readFloat(value))
        return {FlexBasis::Pixels, *number};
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
    const std::string word = lowerCase(text);
    for (const auto& [name, value] : table)
        if (word == name)
            return value;
    return std::nullopt;
}

uint8_t css::readOverflow(std::string_view text)
{
    static constexpr std::pair<std::string_view, uint8_t> table[] = {
        {"hidden", 1}, {"scroll", 2}, {"auto", 3}, {"clip", 4}};
    return lookup(lowerCase(text), table, uint8_t{0});
}

uint8_t css::readPosition(std::string_view text)
{
    static constexpr std::pair<std::string_view, uint8_t> table[] = {{"absolute", 1}, {"relative", 2}};
    return lookup(lowerCase(text), table, uint8_t{0});
}

uint8_t css::readFloatType(std::string_view text)
{
    static constexpr std::pair<std::string_view, uint8_t> table[] = {
        {"left", 1}, {"right", 2}, {"inline-start", 3}, {"inline-end", 4}};
    return lookup(lowerCase(text), table, uint8_t{0});
}

uint8_t css::readJustifyItems(std::string_view text)
{
    static constexpr std::pair<std::string_view, uint8_t> table[] = {
        {"center", 1},   {"left", 2},     {"flex-start", 2}, {"start", 2},     {"inline-start", 2},
        {"right", 3},    {"flex-end", 3}, {"end", 3},        {"inline-end", 3}};
    return lookup(text, table, uint8_t{0});
}
