#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class UIWidget;
class HtmlNode;
using HtmlNodePtr = std::shared_ptr<HtmlNode>;
using HtmlNodeList = std::vector<HtmlNodePtr>;

enum class HtmlNodeType : int32_t
{
    Element = 0,
    Text = 1,
    Comment = 2,
    Declaration = 3
};

// One declared style value in a node's tables.
struct StyleValue
{
    std::string value;
    // Empty for a value declared on the node itself, else the html id of the ancestor's widget
    // that handed it down.
    std::string inheritedFrom;
    bool important = false;
};

// A small map that keeps its keys in the order they were first set. A node carries a handful of
// condition keys at most, so a linear search beats hashing, and the order makes the condition
// blocks of a widget style come out the same on every run.
template<typename V> class FirstSetOrderMap
{
public:
    using Entry = std::pair<std::string, V>;

    V& operator[](std::string_view key)
    {
        for (Entry& entry : m_entries)
            if (entry.first == key)
                return entry.second;
        return m_entries.emplace_back(std::string(key), V()).second;
    }
    const V* find(std::string_view key) const
    {
        for (const Entry& entry : m_entries)
            if (entry.first == key)
                return &entry.second;
        return nullptr;
    }
    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    auto begin() { return m_entries.begin(); }
    auto end() { return m_entries.end(); }

private:
    std::vector<Entry> m_entries;
};

// The declared values that apply to a node and those it hands down, by condition key ("styles"
// for plain declarations, "$hover", "$!disabled" and the like for states), and the declarations
// of its "style" attribute.
struct HtmlNodeStyles
{
    FirstSetOrderMap<std::map<std::string, StyleValue>> stateStyles;
    FirstSetOrderMap<std::map<std::string, std::string>> inheritedStyles;
    std::map<std::string, std::string> inlineStyle;
};

// The alignment values of a node's own styles that the alignment pass tells apart, read on every
// relayout of each element, so kept as keywords.
enum class HtmlAlignKeyword : uint8_t
{
    Unset, // no value, or an empty one
    Center,
    Right,
    Middle,
    Bottom,
    Other
};

struct HtmlAlignStyles
{
    HtmlAlignKeyword textAlign = HtmlAlignKeyword::Unset;
    HtmlAlignKeyword verticalAlign = HtmlAlignKeyword::Unset;
    HtmlAlignKeyword alignItems = HtmlAlignKeyword::Unset;
};

// Attribute values by lower-case name, in source order. Element nodes rarely carry more than a
// handful, so a vector beats a hash map here and keeps serialisation in document order.
class HtmlAttributes
{
public:
    using Entry = std::pair<std::string, std::string>;

    // The name must already be lower case.
    const std::string* find(std::string_view name) const;
    // Replaces an earlier value in place, else appends.
    void set(std::string name, std::string value);
    bool erase(std::string_view name);

    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

private:
    std::vector<Entry> m_entries;
};

// A node of an HTML document tree. Parents own their children; parent and sibling links are
// plain pointers that the tree keeps valid (a node clears them whenever it unlinks a child and
// when it dies), so walks up and sideways cost no reference counting. The top node of a tree
// carries the id, class and tag indexes, whose entries are weak.
class HtmlNode : public std::enable_shared_from_this<HtmlNode>
{
public:
    static HtmlNodePtr create();
    ~HtmlNode();
    HtmlNode(const HtmlNode&) = delete;
    HtmlNode& operator=(const HtmlNode&) = delete;

    // State flags read by the state pseudo-classes; nothing in this layer sets them.
    bool hovered = false;
    bool focused = false;
    bool active = false;
    HtmlNodeType type = HtmlNodeType::Element;
    // Lower case; "root" for the top node made by the parser; empty for non-elements.
    std::string tag;
    HtmlAttributes attributes;
    // The class names of the "class" attributes, in source order, duplicates kept.
    std::vector<std::string> classes;
    // Text of a text node, the expression of an expression node, the body of a comment or
    // declaration; for elements the raw content of script and style and the text of title,
    // textarea and option.
    std::string text;
    std::shared_ptr<UIWidget> widget;
    bool isExpression = false;
    bool htmlProcessed = false;

    bool isElement() const { return type == HtmlNodeType::Element; }
    bool isPlainText() const { return type == HtmlNodeType::Text && !isExpression; }

    // Attribute names are lower-cased (A-Z only) before they are looked up or stored.
    const std::string& getAttribute(std::string_view name) const;
    bool hasAttribute(std::string_view name) const;
    void setAttribute(std::string_view name, std::string value);
    bool removeAttribute(std::string_view name);

    // The style tables, made on first use: most nodes never carry any.
    HtmlNodeStyles& styles();
    const HtmlNodeStyles* findStyles() const { return m_styles.get(); }
    std::string getStyleValue(std::string_view property) const;
    // Whether the styles say "inherit-text: true", asked on every geometry change of a parent:
    // the answer is kept until the styles are taken to change.
    bool inheritsText() const;
    // "text-align", "vertical-align" and "align-items" as getStyleValue gives them, kept until the
    // styles are taken to change.
    const HtmlAlignStyles& alignStyles() const;
    // Own text first, then the text content of the children in order.
    std::string getTextContent() const;

    // Tree links.
    HtmlNodePtr getParent() const;
    HtmlNode* parentNode() const { return m_parent; }
    HtmlNodePtr getPreviousSibling() const;
    HtmlNodePtr getNextSibling() const;
    HtmlNode* previousNode() const { return m_previous; }
    HtmlNode* nextNode() const { return m_next; }
    const HtmlNodeList& getChildren() const { return m_children; }

    // Makes `child` this node's child at `index` (clamped to the child count). A null child, this
    // node itself or one of its ancestors is ignored. A child of another parent is moved.
    void insertChild(const HtmlNodePtr& child, size_t index);
    void removeChild(const HtmlNodePtr& child);
    void remove();
    void clearChildren();
    // Takes each node out of its parent, as remove() does, with one pass over each parent's
    // children however many of them leave: a parent's children removed one by one would shift
    // the rest of its list each time. Null nodes and nodes without a parent are skipped.
    static void removeAll(const std::vector<HtmlNode*>& nodes);

    HtmlNodePtr getDocumentRoot() const;
    HtmlNodePtr getElementById(std::string_view id) const;
    // Every element of the tree with the id, in the order they were entered.
    HtmlNodeList getElementsById(std::string_view id) const;
    HtmlNodeList getElementsByClassName(std::string_view name) const;
    HtmlNodeList getElementsByTagName(std::string_view tag) const;
    bool isWithin(const HtmlNode* ancestor) const;

    // 1-based positions among the element children of the parent (1 without a parent), and the
    // counts they are taken from; cached until the parent's children change.
    int32_t getElementIndex();
    int32_t getTypeIndex();
    int32_t getElementCount();
    int32_t getTypeCount();

    HtmlNodePtr querySelector(std::string_view selectors);
    HtmlNodeList querySelectorAll(std::string_view selectors);

    // Called after a child was inserted under a node that has a widget, with that widget; the
    // widget layer installs it to give the new subtree its element ids.
    using ChildInsertedHook = void (*)(const std::shared_ptr<UIWidget>& parentWidget);
    static void setChildInsertedHook(ChildInsertedHook hook);

    // Nodes are made with create(); a node built otherwise has no shared owner, and the
    // operations that need one fail with std::bad_weak_ptr.
    HtmlNode();

    // Low-level access for the selector engine: the top node reached through parent links
    // (without taking a reference) and its index tables (null until something was entered).
    struct Indexes;
    HtmlNode* topNode() const;
    const Indexes* indexTables() const { return m_indexes.get(); }
    // Moves on each time the element leaves the indexes of its tree; entries made before are stale.
    uint32_t indexStamp() const { return m_indexStamp; }

private:
    friend class HtmlTreeBuilder;

    Indexes& indexes();
    void appendLinked(HtmlNodePtr child);
    void unlink(size_t position);
    void childrenChanged() { ++m_childrenVersion; }
    void enterNode(const HtmlNodePtr& node);
    void indexSubtree(const HtmlNodePtr& node);
    void unindexSubtree(HtmlNode* node);
    void unindexSubtrees(std::vector<HtmlNode*> roots);
    void syncPositions();
    void computeElementPositions();
    void computeTypePositions();

    HtmlNode* m_parent = nullptr;
    HtmlNode* m_previous = nullptr;
    HtmlNode* m_next = nullptr;
    HtmlNodeList m_children;
    std::unique_ptr<Indexes> m_indexes;
    std::unique_ptr<HtmlNodeStyles> m_styles;
    uint32_t m_indexStamp = 0;
    // Cached sibling positions, valid while m_positionVersion equals the parent's
    // m_childrenVersion.
    uint32_t m_childrenVersion = 0;
    uint32_t m_positionVersion = 0;
    int32_t m_elementIndex = -1;
    int32_t m_elementCount = -1;
    int32_t m_typeIndex = -1;
    int32_t m_typeCount = -1;
    // inheritsText() as last worked out: -1 unknown, else 0 or 1.
    mutable int8_t m_inheritsText = -1;
    mutable bool m_alignStylesKnown = false;
    mutable HtmlAlignStyles m_alignStyles;
};

// The HTML text of the node and its subtree; parsing it again gives the same tree.
std::string serializeHtml(const HtmlNode& node);
inline std::string serializeHtml(const HtmlNodePtr& node) { return node ? serializeHtml(*node) : std::string(); }
