// Parses arbitrary bytes as HTML. The tree must serialise to markup that parses back to the same
// tree, and the lookups and queries must work on whatever came out.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "html/htmlnode.h"
#include "html/htmlparser.h"

namespace {

bool sameNode(const HtmlNode& a, const HtmlNode& b)
{
    if (a.type != b.type || a.tag != b.tag || a.text != b.text || a.isExpression != b.isExpression ||
        a.classes != b.classes || a.attributes.size() != b.attributes.size() ||
        a.getChildren().size() != b.getChildren().size())
        return false;
    auto other = b.attributes.begin();
    for (const auto& attribute : a.attributes) {
        if (attribute != *other++)
            return false;
    }
    return true;
}

bool sameTree(const HtmlNode& a, const HtmlNode& b)
{
    std::vector<std::pair<const HtmlNode*, const HtmlNode*>> stack{{&a, &b}};
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        if (!sameNode(*x, *y))
            return false;
        for (size_t i = 0; i < x->getChildren().size(); ++i)
            stack.emplace_back(x->getChildren()[i].get(), y->getChildren()[i].get());
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const HtmlNodePtr root = parseHtml(text);
    const HtmlNodePtr again = parseHtml(serializeHtml(root));
    if (!sameTree(*root, *again))
        std::abort(); // serialised markup parsed to another tree

    root->getTextContent();
    for (const auto& node : root->querySelectorAll("*")) {
        if (const std::string& id = node->getAttribute("id"); !id.empty() && !root->getElementById(id))
            std::abort(); // an element with an id the index does not know
    }
    root->querySelectorAll(":nodes:first-child, li:nth-child(odd), div p, a + b, :has(span), :empty");

    // Detaching the first element child and its subtree must leave consistent indexes.
    if (const HtmlNodePtr first = root->querySelector("*")) {
        first->remove();
        for (const auto& node : root->querySelectorAll("*")) {
            if (node->isWithin(first.get()))
                std::abort();
        }
    }
    return 0;
}
