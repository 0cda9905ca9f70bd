// Runs arbitrary selector text on a fixed document and on a detached part of it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "html/htmlnode.h"
#include "html/htmlparser.h"
#include "html/htmlselector.h"

namespace {

// The fixed tree every input is matched against, with ids, multi-word classes, an empty attribute
// value, two lang codes, valueless attributes and a comment node for selectors to find.
const char* const Document =
    "<html id=html><head><title>T</title><style>a{}</style></head>"
    "<body class=page><div id=main class='box main' data-x='' lang=en-GB>"
    "<ul id=list class=list><li class='item odd'>one</li><li class='item even' aria-checked=true>two</li>"
    "<li class='item odd' disabled>{{three}}</li><li id=l4 class='item even special'>four</li></ul>"
    "<p class=text title='hello world'>para <span class=em>x</span><!-- c --></p><p lang=en></p>"
    "<input type=text checked><input type=checkbox aria-disabled=1></div>"
    "<div id=side class=box><a href='https://x.org/page.html' class='link ext'></a><a href=/local class=link></a>"
    "</div></body></html>";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Parsed once per process, with l4 marked hovered and list marked focused so that each flag is
    // true on one element; nothing below changes the tree, so every input sees the same one.
    static const HtmlNodePtr root = [] {
        HtmlNodePtr r = parseHtml(Document);
        r->getElementById("l4")->hovered = true;
        r->getElementById("list")->focused = true;
        return r;
    }();
    // A div taken out of its own parsed document; the static pointer keeps it alive, so it serves
    // as a scope with no parent.
    static const HtmlNodePtr detached = [] {
        HtmlNodePtr d = parseHtml("<div><p class=a>x</p><p id=b></p></div>");
        HtmlNodePtr div = d->getChildren()[0];
        div->remove();
        return div;
    }();

    const std::string selector(reinterpret_cast<const char*>(data), size);
    // The whole document, the #main subtree inside it, and the detached div.
    for (const HtmlNodePtr& scope : {root, root->getElementById("main"), detached}) {
        const HtmlNodeList all = scope->querySelectorAll(selector);
        const HtmlNodePtr first = scope->querySelector(selector);
        if ((all.empty() ? nullptr : all.front()) != first)
            std::abort(); // querySelector must give the first node of querySelectorAll
        for (const auto& node : all) {
            // The scope itself never counts as a match.
            if (node == scope || !node->isWithin(scope.get()))
                std::abort();
        }
    }
    matchesNth(3, selector);
    return 0;
}
