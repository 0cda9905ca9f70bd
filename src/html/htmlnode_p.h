#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>

#include <memory>
#include <string>
#include <vector>

#include "html/htmlnode.h"

// The lookup indexes held by the top node of a tree. Each entry keeps the plain pointer beside
// the weak one so that readers can test liveness without taking a reference, and the element's
// index stamp when it was entered: an element that leaves the tree moves its stamp on, which
// makes its entries stale where they stand, so that leaving costs no search of the lists.
struct HtmlIndexEntry
{
    HtmlNode* node;
    std::weak_ptr<HtmlNode> ref;
    uint32_t stamp;

    bool live() const { return !ref.expired() && node->indexStamp() == stamp; }
};
using HtmlIndexEntries = std::vector<HtmlIndexEntry>;

// The entries of one name, in the order they were entered, and how many of them went stale since
// the last sweep. A list is swept when that count reaches half its length, so each element that
// leaves pays for at most two entries of the sweeps.
struct HtmlIndexList
{
    HtmlIndexEntries entries;
    size_t stale = 0;
};

struct HtmlNode::Indexes
{
    // Every element entered under an id, oldest first; the last one still in the tree answers.
    absl::flat_hash_map<std::string, HtmlIndexList> ids;
    absl::flat_hash_map<std::string, HtmlIndexList> classes;
    absl::flat_hash_map<std::string, HtmlIndexList> tags;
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
