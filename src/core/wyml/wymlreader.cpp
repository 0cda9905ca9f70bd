/*
 * Parses WYML text into nodes under a document. read feeds each line to parseLine, which checks
 * the indentation with lineDepth and picks the parent, and parseNode splits the line into tag and
 * value and adds the node. These calls share the position, line number, depth, parent stack and
 * last node. readMultiline moves the position by itself and steps back one line when a block ends.
 */
#include "core/wyml/wymlreader.h"

#include <cstring>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

WYMLReader::WYMLReader(const WYMLDocumentPtr& document, std::string_view text) : m_document(document), m_text(text)
{
    m_parents.push_back(m_document.get());
    m_sourceName = std::make_shared<const std::string>(m_document->source());
}

void WYMLReader::fail(std::string_view error) const { throw WYMLException(m_document, error, m_line); }

std::string_view WYMLReader::nextLine()
{
    ++m_line;
    if (atEnd())
        return {};
    const size_t rest = m_text.size() - m_pos;
    const void* found = rest > 0 ? std::memchr(m_text.data() + m_pos, '\n', rest) : nullptr;
    const size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - m_text.data()) : m_text.size();
    const std::string_view line = m_text.substr(m_pos, end - m_pos);
    // Past the last line there is nothing more: a final line feed still ends in one (empty) line.
    m_pos = end + 1;
    return line;
}

void WYMLReader::read()
{
    while (!atEnd())
        parseLine(nextLine());
}

// Blank lines are depth 0 and are never checked. Inside a block, a line deeper than the node may
// have tabs or odd spaces after its indentation: three spaces under a depth-0 node are depth 1 and
// are kept, but one space is depth 0 and fails.
int WYMLReader::lineDepth(std::string_view line, bool multiline)
{
    if (trim(line).empty())
        return 0;
    size_t spaces = 0;
    while (spaces < line.size() && line[spaces] == ' ')
        ++spaces;
    const int depth = static_cast<int>(spaces / 2);
    if (!multiline || depth <= m_depth) {
        if (spaces < line.size() && line[spaces] == '\t')
            fail("indentation with tabs are not allowed");
        if (spaces % 2 != 0)
            fail("must indent every 2 spaces");
    }
    return depth;
}

void WYMLReader::parseLine(std::string_view line)
{
    const int depth = lineDepth(line, false);
    line = trim(line);
    if (line.empty() || line.starts_with("//") || line.starts_with('#'))
        return;

    // A line one level deeper nests under the previous node. A shallower line cuts the stack to
    // depth + 1 entries, with index 0 being the document.
    if (depth == m_depth + 1 && m_previous) {
        m_parents.push_back(m_previous.get());
    } else if (depth < m_depth) {
        m_parents.resize(static_cast<size_t>(depth) + 1);
    } else if (depth != m_depth) {
        // Two or more levels deeper, or a first node that is indented and so has no parent.
        fail("invalid indentation depth, are you indenting correctly?");
    }
    m_depth = depth;
    parseNode(line);
}

void WYMLReader::parseNode(std::string_view line)
{
    // Taken before readMultiline moves m_line past the block.
    const int nodeLine = m_line;
    const size_t colon = line.find(':');
    std::string_view tag;
    std::string_view rawValue;
    if (line.front() == '-') {
        rawValue = trim(line.substr(1));
    } else if (colon != std::string_view::npos) {
        tag = trim(line.substr(0, colon));
        rawValue = trim(line.substr(colon + 1));
    } else {
        tag = line;
    }
    std::string value =
        rawValue == "|" || rawValue == "|-" || rawValue == "|+" ? readMultiline(rawValue) : std::string(rawValue);

    // The node is unique whenever the line has a colon, so '- a: b' is a unique item with no tag
    // and the value 'a: b'.
    WYMLNodePtr node = WYMLNode::create(std::string(tag), colon != std::string_view::npos);
    node->setSourceLine(m_sourceName, nodeLine);

    if (value == "~") {
        node->setNull(true);
    } else if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
        const std::string_view items = std::string_view(value).substr(1, value.size() - 2);
        size_t start = 0;
        while (start <= items.size()) {
            size_t comma = items.find(',', start);
            if (comma == std::string_view::npos)
                comma = items.size();
            if (comma > start)
                node->appendItem(trim(items.substr(start, comma - start)));
            start = comma + 1;
        }
    } else {
        node->setValue(std::move(value));
    }

    m_parents.back()->addChild(node);
    m_previous = std::move(node);
}

std::string WYMLReader::readMultiline(std::string_view marker)
{
    std::string text;
    const size_t strip = static_cast<size_t>(m_depth + 1) * 2;
    do {
        const size_t remembered = m_pos;
        const std::string_view line = nextLine();
        const int depth = lineDepth(line, true);
        // Blank lines add only a line feed. A non-blank line at or above the node's depth is put
        // back for parseLine by restoring the position and the line count.
        if (depth > m_depth) {
            text.append(line.substr(strip));
        } else if (!trim(line).empty()) {
            // The line belongs to the next node.
            m_pos = remembered;
            --m_line;
            break;
        }
        text += '\n';
    } while (!atEnd());

    // '|+' keeps every trailing line feed, '|-' drops them all and '|' leaves exactly one. For
    // example, lines 'a', 'b' and a blank one give 'a\nb\n\n', so '|' yields 'a\nb\n'.
    if (marker != "|+") {
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (marker == "|")
            text += '\n';
    }
    return text;
}
