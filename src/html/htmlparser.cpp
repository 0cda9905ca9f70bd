/*
 * Turns a byte string into a node tree in one left-to-right pass. run dispatches each '<' to a
 * reader for comments, declarations, end tags or start tags, and readText takes everything else.
 * Built nodes hang under the innermost entry of m_open, and each element is entered in the top
 * node's indexes as it is appended. Start tags past the depth limit are only counted; those that
 * await an end tag are kept by name in m_leftOutOpen. Script and style elements met below the top
 * level wait in m_deferred and are moved to the front of the top node once the pass ends.
 */
#include "html/htmlparser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/application.h"
#include "html/htmlentities.h"
#include "html/htmlnode_p.h"

using namespace html::detail;

namespace {

// Elements that never take children: their start tag appends them without opening them, and no end
// tag is awaited when one is left out at the depth limit.
constexpr std::array<std::string_view, 13> VoidElements = {"area",  "base", "br",   "col",    "embed", "hr", "img",
                                                           "input", "link", "meta", "source", "track", "wbr"};
// Any of these starting while a p is the innermost open element ends that p first (see
// closesOnStart).
constexpr std::array<std::string_view, 29> BlockElements = {
    "address", "article", "aside", "blockquote", "div",   "dl",     "fieldset", "footer",     "form", "h1",
    "h2",      "h3",      "h4",    "h5",         "h6",    "header", "hgroup",   "hr",         "main", "nav",
    "ol",      "p",       "pre",   "section",    "table", "ul",     "figure",   "figcaption", "menu"};
// Text arriving while one of these is the innermost open element goes into its own text.
constexpr std::array<std::string_view, 5> TextElements = {"script", "style", "title", "textarea", "option"};

// Linear search; the sets hold at most 29 names.
template<size_t N> bool isIn(const std::array<std::string_view, N>& set, std::string_view name)
{
    return std::find(set.begin(), set.end(), name) != set.end();
}

// Built at compile time: true for ASCII letters, digits and each byte of extra, so bytes of 128
// and above are never name bytes.
constexpr std::array<bool, 256> makeTable(std::string_view extra)
{
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    for (const char c : extra)
        table[static_cast<unsigned char>(c)] = true;
    return table;
}

// Attribute names also accept punctuation such as '@', '.', '#', brackets and parentheses, which
// tag names do not.
constexpr auto TagNameChars = makeTable("-:_");
constexpr auto AttributeNameChars = makeTable("#()*-.:@[]_");

// The cast to unsigned char keeps bytes above 127 from indexing before the table.
bool isTagNameChar(char c) { return TagNameChars[static_cast<unsigned char>(c)]; }
bool isAttributeNameChar(char c) { return AttributeNameChars[static_cast<unsigned char>(c)]; }

// Whether a start tag named name implicitly ends the open element open, so '<li>a<li>b' gives two
// sibling items. Only the innermost element is asked; closeImpliedElements asks again after each
// pop.
bool closesOnStart(std::string_view open, std::string_view name)
{
    if (open == "p")
        return isIn(BlockElements, name);
    if (open == "li")
        return name == "li";
    if (open == "dt" || open == "dd")
        return name == "dt" || name == "dd";
    if (open == "tr")
        return name == "tr" || name == "tbody" || name == "thead" || name == "tfoot";
    if (open == "th" || open == "td")
        return name == "th" || name == "td";
    if (open == "option")
        return name == "option" || name == "optgroup";
    if (open == "optgroup")
        return name == "optgroup";
    return false;
}

// True for an empty string too, so addText drops empty text that has no text node to merge into.
bool isAllSpace(std::string_view text) { return std::all_of(text.begin(), text.end(), isHtmlSpace); }

} // namespace

// Builds the tree of one parse in a single forward pass.
class HtmlTreeBuilder
{
public:
    // A limit of 0 is raised to 1, so top-level elements are always built.
    HtmlTreeBuilder(std::string_view text, size_t maxDepth)
        : m_text(text), m_maxDepth(std::max<size_t>(maxDepth, 1)) { }

    size_t leftOut() const { return m_leftOut; }

    // m_root is moved out at the end, so a builder is run only once.
    HtmlNodePtr run()
    {
        m_root = HtmlNode::create();
        m_root->tag = "root";
        // The top node stays at the bottom of m_open for the whole pass; anyOpen never lets it be
        // popped.
        m_open.push_back(m_root.get());
        const size_t n = m_text.size();
        while (m_pos < n) {
            if (m_text[m_pos] != '<') {
                readText();
                continue;
            }
            const size_t left = n - m_pos;
            // '<!--' needs four bytes left, '<!' three and '</' two; a '<!' that ends the input
            // falls through to readStartTag.
            if (left >= 4 && m_text.compare(m_pos + 1, 3, "!--") == 0)
                readComment();
            else if (left >= 3 && m_text[m_pos + 1] == '!')
                readDeclaration();
            else if (left >= 2 && m_text[m_pos + 1] == '/')
                readEndTag();
            else
                readStartTag();
        }
        // m_open holds plain pointers into the tree and is emptied before the root is handed out;
        // deferred elements are attached only now, after every other element has been entered.
        m_open.clear();
        m_leftOutOpen.clear();
        attachDeferred();
        return std::move(m_root);
    }

private:
    HtmlNode* current() const { return m_open.back(); }

    // Checks for a close request before each link. Elements go into the top node's indexes before
    // being linked under the innermost open element; text, comments and declarations are only
    // linked.
    void append(HtmlNodePtr node)
    {
        checkHtmlLoadClosing();
        if (node->isElement())
            m_root->enterNode(node);
        current()->appendLinked(std::move(node));
    }

    HtmlNodePtr makeNode(HtmlNodeType type, std::string text)
    {
        HtmlNodePtr node = HtmlNode::create();
        node->type = type;
        node->text = std::move(text);
        return node;
    }

    // Plain text merges into a plain text node before it; white space alone is kept only there.
    void addText(std::string text)
    {
        HtmlNode* parent = current();
        HtmlNode* last = parent->m_children.empty() ? nullptr : parent->m_children.back().get();
        // Merging is tested before the white-space test, so ' ' after 'a' yields one node 'a ',
        // while white space alone never starts a node.
        if (last && last->isPlainText()) {
            last->text += text;
            return;
        }
        if (isAllSpace(text))
            return;
        append(makeNode(HtmlNodeType::Text, std::move(text)));
    }

    // Advances pos past the longest run of accepted bytes, possibly none, and returns a view into
    // the source.
    std::string_view readName(size_t& pos, bool (*accept)(char)) const
    {
        const size_t start = pos;
        while (pos < m_text.size() && accept(m_text[pos]))
            ++pos;
        return m_text.substr(start, pos - start);
    }

    void skipSpace()
    {
        while (m_pos < m_text.size() && isHtmlSpace(m_text[m_pos]))
            ++m_pos;
    }

    // '<!--x-->' gives a comment 'x'; without '-->' the rest of the input becomes the comment.
    void readComment()
    {
        const size_t start = m_pos + 4;
        const size_t end = m_text.find("-->", start);
        const size_t stop = end == std::string_view::npos ? m_text.size() : end;
        append(makeNode(HtmlNodeType::Comment, std::string(m_text.substr(start, stop - start))));
        m_pos = end == std::string_view::npos ? m_text.size() : end + 3;
    }

    // '<!DOCTYPE html>' gives a declaration with text 'DOCTYPE html'; it runs to the first '>' or
    // the end.
    void readDeclaration()
    {
        const size_t start = m_pos + 2;
        const size_t end = m_text.find('>', start);
        const size_t stop = end == std::string_view::npos ? m_text.size() : end;
        append(makeNode(HtmlNodeType::Declaration, std::string(m_text.substr(start, stop - start))));
        m_pos = end == std::string_view::npos ? m_text.size() : end + 1;
    }

    // The name is lowered, so '</DIV>' closes a div; any bytes up to the next '>' are skipped.
    void readEndTag()
    {
        size_t pos = m_pos + 2;
        std::string name(readName(pos, isTagNameChar));
        lowerAsciiInPlace(name);
        const size_t end = m_text.find('>', pos);
        m_pos = end == std::string_view::npos ? m_text.size() : end + 1;
        // An end tag that matches no open element closes them all; the top node stays.
        while (anyOpen()) {
            // The matching element is popped too: with html, body and p open, '</body>' pops p and
            // then body.
            const bool match = innermostTag() == name;
            popInnermost();
            if (match)
                break;
        }
    }

    // Pops for as long as the new tag implies the innermost element's end, at most 32 times in a
    // row. With div and p open, a new div pops p, then stops because a div does not end a div.
    void closeImpliedElements(std::string_view name)
    {
        for (int i = 0; i < 32 && anyOpen(); ++i) {
            if (!closesOnStart(innermostTag(), name))
                break;
            popInnermost();
        }
    }

    // Elements left out at the depth limit stay open by name, innermost of all, so that their
    // end tags close them and not the elements that were built.
    bool anyOpen() const { return m_open.size() > 1 || !m_leftOutOpen.empty(); }
    // Left-out names lie above every built element, so when any exist one of them is the
    // innermost.
    std::string_view innermostTag() const { return m_leftOutOpen.empty() ? m_open.back()->tag : m_leftOutOpen.back(); }
    void popInnermost()
    {
        if (m_leftOutOpen.empty())
            m_open.pop_back();
        else
            m_leftOutOpen.pop_back();
    }

    // Reads name=value pairs until '>', '/>' or the end, leaving m_pos on that '>' or '/' for
    // readStartTag.
    void readAttributes(HtmlNode& element)
    {
        const size_t n = m_text.size();
        for (;;) {
            skipSpace();
            if (m_pos >= n || m_text[m_pos] == '>' ||
                (m_text[m_pos] == '/' && m_pos + 1 < n && m_text[m_pos + 1] == '>'))
                return;
            std::string name(readName(m_pos, isAttributeNameChar));
            // A byte that cannot start a name, such as a stray quote, is skipped one at a time.
            if (name.empty()) {
                ++m_pos;
                continue;
            }
            lowerAsciiInPlace(name);
            skipSpace();
            std::string_view raw;
            // Without '=' the value is empty, as for '<input disabled>'.
            if (m_pos < n && m_text[m_pos] == '=') {
                ++m_pos;
                skipSpace();
                // Quoted values run to the same quote with no escapes; an unclosed quote takes the
                // rest of the input.
                if (m_pos < n && (m_text[m_pos] == '"' || m_text[m_pos] == '\'')) {
                    const char quote = m_text[m_pos++];
                    const size_t end = m_text.find(quote, m_pos);
                    const size_t stop = end == std::string_view::npos ? n : end;
                    raw = m_text.substr(m_pos, stop - m_pos);
                    m_pos = end == std::string_view::npos ? n : end + 1;
                } else {
                    // Unquoted values stop at white space, '>' or '/', so 'href=a/b' keeps only
                    // 'a'.
                    const size_t start = m_pos;
                    while (m_pos < n && !isHtmlSpace(m_text[m_pos]) && m_text[m_pos] != '>' && m_text[m_pos] != '/')
                        ++m_pos;
                    raw = m_text.substr(start, m_pos - start);
                }
            }
            std::string value;
            // References are decoded before the class list is split.
            appendDecodedEntities(value, raw);
            // The class list is extended each time a class attribute is read: 'class="a  b"' adds
            // 'a' and 'b'.
            if (name == "class")
                splitClasses(element.classes, value);
            element.attributes.set(std::move(name), std::move(value));
        }
    }

    // Splits on HTML white space and skips empty pieces; it appends to the list and does not
    // replace it.
    static void splitClasses(std::vector<std::string>& classes, std::string_view value)
    {
        size_t i = 0;
        while (i < value.size()) {
            while (i < value.size() && isHtmlSpace(value[i]))
                ++i;
            const size_t start = i;
            while (i < value.size() && !isHtmlSpace(value[i]))
                ++i;
            if (i > start)
                classes.emplace_back(value.substr(start, i - start));
        }
    }

    // m_pos is on '<' on entry.
    void readStartTag()
    {
        m_pos += 1;
        std::string name(readName(m_pos, isTagNameChar));
        lowerAsciiInPlace(name);
        // Implied ends are applied before the depth test, so a left-out or raw element still
        // closes open ones.
        closeImpliedElements(name);

        HtmlNodePtr element = HtmlNode::create();
        element->tag = std::move(name);
        skipSpace();
        readAttributes(*element);
        bool selfClosing = false;
        // A slash before '>' leaves any element empty, as in '<div/>', not only void ones.
        if (m_pos < m_text.size() && m_text[m_pos] == '/') {
            selfClosing = true;
            ++m_pos;
        }
        // A missing '>' can only happen at the end of the input.
        if (m_pos < m_text.size() && m_text[m_pos] == '>')
            ++m_pos;

        const std::string& tag = element->tag;
        const bool raw = tag == "script" || tag == "style";
        // The top node is on the stack too: the new element's depth is the stack's size. Script
        // and style elements end up at the top; their text must be read raw in any case.
        if (!raw && m_open.size() > m_maxDepth) {
            // With maxDepth 2, html has depth 1 and body depth 2; a div inside body would have
            // depth 3 and is only counted. m_open does not grow, so everything under it is left
            // out as well and its text goes to body.
            ++m_leftOut;
            if (!selfClosing && !isIn(VoidElements, tag))
                m_leftOutOpen.push_back(std::move(element->tag));
        } else if (selfClosing || isIn(VoidElements, tag)) {
            append(std::move(element));
        } else if (!raw) {
            // The pointer is kept because the element is owned by its parent once appended;
            // pushing it makes later content go inside it.
            HtmlNode* opened = element.get();
            append(std::move(element));
            m_open.push_back(opened);
        } else {
            // Raw text up to the exact lower-case end tag; nothing in it is decoded.
            const std::string end = "</" + tag + ">";
            // '</SCRIPT>' or '</script >' does not end it; without the exact end tag the rest of
            // the input becomes its text.
            const size_t found = m_text.find(end, m_pos);
            const size_t stop = found == std::string_view::npos ? m_text.size() : found;
            element->text.assign(m_text.substr(m_pos, stop - m_pos));
            m_pos = found == std::string_view::npos ? m_text.size() : found + end.size();
            // Only at the top level is a raw element appended in place; deeper ones are neither
            // linked nor indexed until attachDeferred.
            if (current() == m_root.get())
                append(std::move(element));
            else
                m_deferred.push_back(std::move(element));
        }
    }

    // "{{" and "}}" are looked for in the source text, before references are decoded, so
    // escaped braces stay text.
    void readText()
    {
        // The run reaches up to the next '<' or the end of the input.
        const char* begin = m_text.data() + m_pos;
        const void* lt = std::memchr(begin, '<', m_text.size() - m_pos);
        const size_t end = lt ? static_cast<size_t>(static_cast<const char*>(lt) - m_text.data()) : m_text.size();
        const std::string_view run = m_text.substr(m_pos, end - m_pos);
        m_pos = end;

        HtmlNode* parent = current();
        // Inside title, textarea or option, decoded text is added to the element's own text field
        // with no child nodes and no expression splitting. Script and style are never pushed on
        // m_open, so they never reach this branch.
        if (parent != m_root.get() && isIn(TextElements, parent->tag)) {
            appendDecodedEntities(parent->text, run);
            return;
        }
        size_t pos = 0;
        for (;;) {
            // 'a {{ x }} b' gives text 'a ', an expression node 'x' and text ' b'; '{{ x' with no
            // '}}' stays plain text.
            const size_t open = run.find("{{", pos);
            if (open == std::string_view::npos) {
                addDecodedText(run.substr(pos));
                return;
            }
            addDecodedText(run.substr(pos, open - pos));
            const size_t close = run.find("}}", open + 2);
            if (close == std::string_view::npos) {
                addDecodedText(run.substr(open));
                return;
            }
            std::string expression;
            appendDecodedEntities(expression, run.substr(open + 2, close - open - 2));
            // Trims spaces and control bytes at both ends; an expression left empty, as in '{{
            // }}', adds no node.
            const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
            const auto first = std::find_if_not(expression.begin(), expression.end(), blank);
            const auto last = std::find_if_not(expression.rbegin(), expression.rend(), blank).base();
            if (first < last) {
                HtmlNodePtr node = makeNode(HtmlNodeType::Text, std::string(first, last));
                node->isExpression = true;
                append(std::move(node));
            }
            pos = close + 2;
        }
    }

    // Empty runs add nothing; otherwise the decoded text goes through addText, which merges it or
    // drops lone white space.
    void addDecodedText(std::string_view raw)
    {
        if (raw.empty())
            return;
        std::string text;
        appendDecodedEntities(text, raw);
        addText(std::move(text));
    }

    // Script and style elements found inside other elements go to the front of the top node,
    // in document order; they are entered in the indexes last to first, as if prepended one by
    // one.
    void attachDeferred()
    {
        if (m_deferred.empty())
            return;
        // Deferred elements come first, then the top node's existing children, all relinked as one
        // sibling chain under the top node.
        const size_t deferredCount = m_deferred.size();
        HtmlNodeList children = std::move(m_deferred);
        children.insert(children.end(), std::make_move_iterator(m_root->m_children.begin()),
                        std::make_move_iterator(m_root->m_children.end()));
        HtmlNode* previous = nullptr;
        for (const auto& child : children) {
            child->m_parent = m_root.get();
            child->m_previous = previous;
            child->m_next = nullptr;
            if (previous)
                previous->m_next = child.get();
            previous = child.get();
        }
        m_root->m_children = std::move(children);
        // Counts i down from deferredCount-1 to 0 without wrapping the unsigned index.
        for (size_t i = deferredCount; i-- > 0;)
            m_root->enterNode(m_root->m_children[i]);
    }

    // A view of the caller's text, which must stay valid until run returns.
    std::string_view m_text;
    size_t m_maxDepth;
    size_t m_leftOut = 0;
    size_t m_pos = 0;
    HtmlNodePtr m_root;
    // The top node at the bottom, the innermost open element on top.
    std::vector<HtmlNode*> m_open;
    // Tag names of left-out elements that still await their end tags, innermost last.
    std::vector<std::string> m_leftOutOpen;
    // Script and style elements found below the top level, in document order.
    HtmlNodeList m_deferred;
};

void checkHtmlLoadClosing()
{
    // Units between two looks at the flag: a look is an atomic load, a unit a node and a widget.
    constexpr uint32_t kUnitsPerCheck = 256;
    // The count is per thread and shared by every parse and build on it. The flag is read on calls
    // 256, 512 and so on; 2^32 is a multiple of 256, so wrapping keeps that spacing.
    thread_local uint32_t units = 0;
    if (++units % kUnitsPerCheck == 0 && Application::isCloseRequested())
        throw HtmlLoadStopped();
}

HtmlNodePtr parseHtml(std::string_view text, size_t maxDepth, size_t* leftOut)
{
    HtmlTreeBuilder builder(text, maxDepth);
    HtmlNodePtr root = builder.run();
    // The builder's count is written whenever leftOut is given.
    if (leftOut)
        *leftOut = builder.leftOut();
    return root;
}

// Decodes into a fresh string through appendDecodedEntities.
std::string decodeHtmlEntities(std::string_view text)
{
    std::string out;
    appendDecodedEntities(out, text);
    return out;
}
