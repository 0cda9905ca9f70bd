/*
 * Turns a node tree back into markup by walking it depth-first with an explicit stack instead of
 * recursion. Children are pushed in reverse so that they pop in document order. Each element is
 * visited twice: once to write its start tag, and once more, pushed beneath its children, to write
 * its own text and end tag after them. Text in script and style elements is written raw. Other
 * text, expressions and attribute values pass through the escaping helpers; comments and
 * declarations are written as stored.
 */
#include <string>
#include <vector>

#include "html/htmlentities.h"
#include "html/htmlnode.h"
#include "html/htmlnode_p.h"

using namespace html::detail;

namespace {

bool isRawTextElement(const HtmlNode& node) { return node.tag == "script" || node.tag == "style"; }

// The class names that earlier "class" attributes added: the parser appends the classes of
// every "class" attribute but keeps only the last value, so those names are written as an
// extra attribute in front of it.
std::string leadingClasses(const HtmlNode& node, std::string_view lastValue)
{
    // The last value is split into words on HTML whitespace, with runs of spaces skipped, so "a  b
    // " gives "a" and "b".
    std::vector<std::string_view> last;
    size_t i = 0;
    while (i < lastValue.size()) {
        while (i < lastValue.size() && isHtmlSpace(lastValue[i]))
            ++i;
        const size_t start = i;
        while (i < lastValue.size() && !isHtmlSpace(lastValue[i]))
            ++i;
        if (i > start)
            last.push_back(lastValue.substr(start, i - start));
    }
    const auto& classes = node.classes;
    // If the node holds no more names than the last value does, no earlier attribute added any,
    // and nothing extra is written.
    if (classes.size() <= last.size())
        return {};
    // The last value's words must be the tail of the node's list. For classes {x, y, z} and last
    // value "y z", lead is 1 and the result is "x"; if the tail differs, the result is empty.
    const size_t lead = classes.size() - last.size();
    for (size_t k = 0; k < last.size(); ++k) {
        if (classes[lead + k] != last[k])
            return {};
    }
    std::string out;
    for (size_t k = 0; k < lead; ++k) {
        if (k)
            out += ' ';
        out += classes[k];
    }
    return out;
}

void writeAttribute(std::string& out, std::string_view name, std::string_view value)
{
    out += ' ';
    out += name;
    // An empty value writes the bare name, so an attribute set to "" comes back without "=".
    if (!value.empty()) {
        out += "=\"";
        appendEscapedAttribute(out, value);
        out += '"';
    }
}

void writeStartTag(std::string& out, const HtmlNode& node)
{
    out += '<';
    out += node.tag;
    for (const auto& [name, value] : node.attributes) {
        if (name == "class") {
            // The earlier names go in a separate class attribute just before the real one, so that
            // a reparse appends both sets in the same order.
            if (const std::string lead = leadingClasses(node, value); !lead.empty())
                writeAttribute(out, name, lead);
        }
        writeAttribute(out, name, value);
    }
}

} // namespace

std::string serializeHtml(const HtmlNode& top)
{
    std::string out;
    // A pending entry either opens a node or (closing set) writes an element's own text and end tag.
    struct Step
    {
        const HtmlNode* node;
        bool closing;
    };
    std::vector<Step> stack;
    const auto pushChildren = [&](const HtmlNode& node) {
        const auto& children = node.getChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back({it->get(), false});
    };
    // The top node of a parsed document stands for the document: only its children are written.
    if (top.isElement() && top.tag == "root" && !top.parentNode())
        pushChildren(top);
    else
        stack.push_back({&top, false});

    while (!stack.empty()) {
        const auto [node, closing] = stack.back();
        stack.pop_back();
        if (closing) {
            if (isRawTextElement(*node))
                out += node->text;
            else
                appendEscapedMarkup(out, node->text);
            out += "</";
            out += node->tag;
            out += '>';
            continue;
        }
        switch (node->type) {
        case HtmlNodeType::Element:
            writeStartTag(out, *node);
            // An element with neither children nor text of its own is written self-closing.
            // Otherwise its closing step goes under its children so that it pops after them.
            if (node->getChildren().empty() && node->text.empty()) {
                out += " />";
            } else {
                out += '>';
                stack.push_back({node, true});
                pushChildren(*node);
            }
            break;
        case HtmlNodeType::Text:
            if (node->isExpression) {
                out += "{{";
                appendEscapedExpression(out, node->text);
                out += "}}";
            } else {
                appendEscapedText(out, node->text);
            }
            break;
        case HtmlNodeType::Comment:
            out += "<!--";
            out += node->text;
            out += "-->";
            break;
        case HtmlNodeType::Declaration:
            out += "<!";
            out += node->text;
            out += '>';
            break;
        }
    }
    return out;
}
