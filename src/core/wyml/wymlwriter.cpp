/*
 * Writes a node and its children as indented WYML text, two spaces per level. Each node takes one
 * line, plus one more line for each line of a multi-line value, and there is no final line feed.
 */
#include "core/wyml/wymlwriter.h"

#include "core/wyml/wymlcast.h"

namespace WYMLWriter {

namespace {

void indent(int depth, std::string& out) { out.append(static_cast<size_t>(depth) * 2, ' '); }

} // namespace

void emitNode(const WYMLNode& node, int depth, std::string& out)
{
    if (depth >= 0) {
        indent(depth, out);
        if (node.hasTag()) {
            out += node.tag();
            // A bare tag with no colon reads back as a non-unique node, so the colon is written
            // only when a value, the unique flag or null needs it.
            if (node.hasValue() || node.isUnique() || node.isNull())
                out += ':';
        } else {
            out += '-';
        }

        if (node.isNull()) {
            out += " ~";
        } else if (node.hasValue()) {
            const std::string text = wyml::unquote(node.rawValue());
            out += ' ';
            if (text.find('\n') == std::string::npos) {
                out += text;
            } else {
                // The marker follows the trailing line feeds: 'a\n\n' gives '|+', 'a\n' gives '|'
                // and 'a' gives '|-'. Each text line then goes on its own line, one level deeper.
                const size_t n = text.size();
                if (n >= 2 && text[n - 1] == '\n' && text[n - 2] == '\n')
                    out += "|+";
                else if (text[n - 1] == '\n')
                    out += '|';
                else
                    out += "|-";
                size_t pos = 0;
                while (pos < n) {
                    out += '\n';
                    indent(depth + 1, out);
                    size_t end = text.find('\n', pos);
                    if (end == std::string::npos)
                        end = n;
                    out.append(text, pos, end - pos);
                    pos = end + 1;
                }
            }
        }
    }

    bool first = true;
    for (size_t i = 0; i < node.childCount(); ++i) {
        const WYMLNodePtr& child = node.allChildren()[i];
        if (!first || depth >= 0)
            out += '\n';
        first = false;
        emitNode(*child, depth + 1, out);
    }
}

} // namespace WYMLWriter
