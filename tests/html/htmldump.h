#pragma once

#include <string>

#include "html/htmlnode.h"

// A compact one-line form of a tree, for comparing parse results:
//   element   tag[name=value;bare].class.class="own text"(children)
//   text      "text"          expression  {expr}
//   comment   <!--text-->     declaration <!text>
// Siblings are separated by a space; the top node of a parse writes its children only.
// Control bytes and quotes in texts are written as \n, \t, \r, \" and \xNN.
std::string dumpHtml(const HtmlNode& node);
inline std::string dumpHtml(const HtmlNodePtr& node) { return node ? dumpHtml(*node) : "null"; }
