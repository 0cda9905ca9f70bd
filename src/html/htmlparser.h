#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "html/htmlnode.h"

// Open elements past this depth take further start tags as childless elements, so that no
// document can build a tree deep enough to exhaust a recursive consumer's stack.
constexpr size_t HtmlMaxOpenElements = 256;

// Reads any byte sequence into a tree under a fresh top node named "root", with the top node's
// indexes filled. Never fails.
HtmlNodePtr parseHtml(std::string_view text);

// Decodes the character references amp, lt, gt, quot, apos and numeric ones made only of digits
// of their base; everything else is copied as written.
std::string decodeHtmlEntities(std::string_view text);
