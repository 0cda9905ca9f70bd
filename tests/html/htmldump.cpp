/*
 * Writes an HTML node tree as one line of text, in the compact form described in htmldump.h.
 * `dumpHtml` decides whether to write the node itself or only the children of a parse's top node.
 * `dumpNode` walks the tree with an explicit stack, and `quoted` escapes each text it writes.
 */
#include "htmldump.h"

#include <cstdio>
#include <vector>

namespace {

// Writes text between double quotes, with escapes. For example, byte 0x01 becomes \x01, while
// bytes of 0x80 and above are copied unchanged.
void quoted(std::string& out, const std::string& text)
{
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    out += '"';
}

void dumpNode(std::string& out, const HtmlNode& node)
{
    // Closing parentheses are pushed as null entries, so deep trees need no recursion.
    std::vector<const HtmlNode*> stack{&node};
    bool first = true;
    while (!stack.empty()) {
        const HtmlNode* n = stack.back();
        stack.pop_back();
        if (!n) {
            out += ')';
            continue;
        }
        // A space separates siblings, but none is written at the very start or right after an
        // opening parenthesis. For example, a div holding p and "x" gives div(p "x").
        if (!first && out.back() != '(')
            out += ' ';
        first = false;
        switch (n->type) {
        case HtmlNodeType::Element: {
            out += n->tag.empty() ? "<>" : n->tag;
            if (!n->attributes.empty()) {
                out += '[';
                bool firstAttribute = true;
                for (const auto& [name, value] : n->attributes) {
                    if (!firstAttribute)
                        out += ';';
                    firstAttribute = false;
                    out += name;
                    // An attribute with an empty value is written as its bare name.
                    if (!value.empty()) {
                        out += '=';
                        out += value;
                    }
                }
                out += ']';
            }
            for (const auto& name : n->classes)
                out += '.' + name;
            if (!n->text.empty()) {
                out += '=';
                quoted(out, n->text);
            }
            if (!n->getChildren().empty()) {
                out += '(';
                // The null entry is pushed first and the children after it in reverse, so the
                // children pop in document order and the ')' comes out after the last of them.
                stack.push_back(nullptr);
                const auto& children = n->getChildren();
                for (auto it = children.rbegin(); it != children.rend(); ++it)
                    stack.push_back(it->get());
            }
            break;
        }
        case HtmlNodeType::Text:
            if (n->isExpression) {
                out += '{' + n->text + '}';
            } else {
                quoted(out, n->text);
            }
            break;
        case HtmlNodeType::Comment: out += "<!--" + n->text + "-->"; break;
        case HtmlNodeType::Declaration: out += "<!" + n->text + ">"; break;
        }
    }
}

} // namespace

std::string dumpHtml(const HtmlNode& node)
{
    std::string out;
    // A parentless element tagged "root" is the top node of a parse, so only its children are
    // written, separated by spaces.
    if (node.isElement() && node.tag == "root" && !node.parentNode()) {
        for (const auto& child : node.getChildren()) {
            if (!out.empty())
                out += ' ';
            dumpNode(out, *child);
        }
        return out;
    }
    dumpNode(out, node);
    return out;
}
