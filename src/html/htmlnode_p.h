#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>

#include <memory>
#include <string>
#include <vector>

#include "html/htmlnode.h"

// The lookup indexes held by the top node of a tree. Each entry keeps the plain pointer beside
// the weak one so that readers can test liveness without taking a reference.
struct HtmlIndexEntry
{
    HtmlNode* node;
    std::weak_ptr<HtmlNode> ref;

    bool live() const { return !ref.expired(); }
};
using HtmlIndexEntries = std::vector<HtmlIndexEntry>;

struct HtmlNode::Indexes
{
    // Every element entered under an id, oldest first; the last one still in the tree answers.
    absl::flat_hash_map<std::string, HtmlIndexEntries> ids;
    absl::flat_hash_map<std::string, HtmlIndexEntries> classes;
    absl::flat_hash_map<std::string, HtmlIndexEntries> tags;
};

namespace html::detail {

inline bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isAsciiAlnum(char c) { return isAsciiLetter(c) || isAsciiDigit(c); }
inline char toAsciiLower(char c) { return isAsciiUpper(c) ? static_cast<char>(c + ('a' - 'A')) : c; }
// Space, tab, line feed, form feed and carriage return.
inline bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Abseil's maps take their own string view type for heterogeneous lookups.
inline absl::string_view key(std::string_view text) { return {text.data(), text.size()}; }

std::string toLowerAscii(std::string_view text);
void lowerAsciiInPlace(std::string& text);

} // namespace html::detail
