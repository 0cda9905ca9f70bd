#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "html/htmlnode.h"

// How deep elements nest unless config.ini's "[html] maxDepth" says otherwise (up to the ceiling
// ConfigManager::HTML_MAX_DEPTH_CEILING). A start tag that would open an element deeper is left
// out (the elements at the limit are closed to it): what it holds goes to the deepest open
// element. So no page builds a tree deep enough to exhaust a recursive consumer's stack, nor one
// whose every element holds tens of thousands of others.
constexpr size_t HtmlDefaultMaxDepth = 512;

// Thrown out of the parse or build of a page when the application is asked to close meanwhile:
// the page is given up so that the request is answered soon.
class HtmlLoadStopped : public std::exception
{
public:
    const char* what() const noexcept override { return "the application is closing"; }
};

// One unit (a node) of a page's parse or build: every few hundred units, throws HtmlLoadStopped
// when a close request waits for its answer.
void checkHtmlLoadClosing();

// Reads any byte sequence into a tree under a fresh top node named "root", with the top node's
// indexes filled. Fails only with HtmlLoadStopped. `leftOut`, when given, receives the number of start tags left out
// at the depth limit (at least 1).
HtmlNodePtr parseHtml(std::string_view text, size_t maxDepth = HtmlDefaultMaxDepth, size_t* leftOut = nullptr);

// Decodes the character references amp, lt, gt, quot, apos and numeric ones made only of digits
// of their base; everything else is copied as written.
std::string decodeHtmlEntities(std::string_view text);
