#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/wyml/wymldocument.h"

// Turns WYML text into the children of a document. The text is split at line feeds; every
// error is a WYMLException naming the document's source and the current line.
class WYMLReader
{
public:
    WYMLReader(const WYMLDocumentPtr& document, std::string_view text);
    void read();

private:
    bool atEnd() const { return m_pos > m_text.size(); }
    std::string_view nextLine();
    int lineDepth(std::string_view line, bool multiline);
    void parseLine(std::string_view line);
    void parseNode(std::string_view line);
    std::string readMultiline(std::string_view marker);
    [[noreturn]] void fail(std::string_view error) const;

    WYMLDocumentPtr m_document;
    std::shared_ptr<const std::string> m_sourceName;
    std::string_view m_text;
    // Start of the next line; past the end once the last line was read.
    size_t m_pos = 0;
    int m_depth = 0;
    int m_line = 0;
    // The parent of the nodes at each depth; the last entry receives nodes at the current depth.
    std::vector<WYMLNode*> m_parents;
    WYMLNodePtr m_previous;
};
