#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/color.h"
#include "core/geometry.h"
#include "core/stdext/exception.h"

class WYMLNode;
class WYMLDocument;
using WYMLNodePtr = std::shared_ptr<WYMLNode>;
using WYMLDocumentPtr = std::shared_ptr<WYMLDocument>;
using WYMLNodeList = std::vector<WYMLNodePtr>;

// "WYML error[ in '<source>'[ at line <n>]]: <error>". The line is shown only for a node with a
// source and a line of 0 or more.
class WYMLException : public stdext::exception
{
public:
    WYMLException(const WYMLNodePtr& node, std::string_view error, int line = -1);
};

// A node of a WYML tree. Nodes are always held by shared pointers (WYMLNode::create).
// A null node (value "~") is hidden from get, at, children and hasChildren, but still counted
// by childCount and seen by childAt, the writer and clone.
class WYMLNode : public std::enable_shared_from_this<WYMLNode>
{
public:
    virtual ~WYMLNode();
    WYMLNode(const WYMLNode&) = delete;
    WYMLNode& operator=(const WYMLNode&) = delete;

    static WYMLNodePtr create(std::string tag = {}, bool unique = false);

    const std::string& tag() const { return m_tag; }
    const std::string& rawValue() const { return m_value; }
    // Where the node came from: a file name, or a file name, ":" and the node's line.
    std::string source() const;
    bool isUnique() const { return m_unique; }
    bool isNull() const { return m_null; }
    bool hasTag() const { return !m_tag.empty(); }
    bool hasValue() const { return !m_value.empty(); }
    void setTag(std::string tag);
    void setValue(std::string value) { m_value = std::move(value); }
    void setSource(std::string source);
    // The source of a parsed node: the document's name (shared by all its nodes) and a line.
    void setSourceLine(std::shared_ptr<const std::string> name, int line);
    void setUnique(bool unique);
    void setNull(bool null) { m_null = null; }

    size_t childCount() const { return m_children.size(); }
    // Every child, null nodes included.
    const WYMLNodeList& allChildren() const { return m_children; }
    // Number of children that are not null.
    size_t size() const;
    bool hasChildren() const;
    WYMLNodeList children() const;
    WYMLNodePtr get(std::string_view tag) const;
    WYMLNodePtr at(std::string_view tag);
    WYMLNodePtr childAt(int index);

    // Appends the child, or lets it replace (and merge with) an earlier child of the same tag
    // when either of them is unique.
    void addChild(const WYMLNodePtr& child);
    bool replaceChild(const WYMLNodePtr& oldChild, const WYMLNodePtr& newChild);
    bool removeChild(const WYMLNodePtr& child);
    void copyFrom(const WYMLNodePtr& other);
    void merge(const WYMLNodePtr& other);
    WYMLNodePtr clone() const;

    // The value converted to T; throws WYMLException "failed to cast node value '{}' to type '{}'".
    // T is one of int, bool, float, double, unsigned short, std::string, Size, Point, PointF,
    // Rect or Color.
    template<typename T> T value();
    std::string value() { return value<std::string>(); }

    // Numbers read from description files: the value within [low, high], else a WYMLException
    // naming the file, the tag and the range (NaN and numbers beyond T are out of range too).
    // T is int, float or double; the pair forms check both parts of a Size, Point or PointF.
    template<typename T> T valueInRange(T low, T high);
    template<typename Pair, typename T> Pair pairInRange(T low, T high);
    template<typename T> T childValueInRange(std::string_view tag, T low, T high)
    {
        return at(tag)->valueInRange<T>(low, high);
    }
    template<typename T> T childValueInRange(std::string_view tag, T low, T high, T fallback)
    {
        const WYMLNodePtr node = get(tag);
        return node ? node->valueInRange<T>(low, high) : fallback;
    }

    template<typename T> T childValue(std::string_view tag) { return at(tag)->value<T>(); }
    template<typename T> T childValue(std::string_view tag, const T& fallback)
    {
        const WYMLNodePtr node = get(tag);
        return node ? node->value<T>() : fallback;
    }
    std::string childValue(std::string_view tag, const char* fallback)
    {
        return childValue<std::string>(tag, fallback);
    }

    template<typename T> void store(const T& v) { setValue(toText(v)); }
    template<typename T> void storeChild(std::string tag, const T& v)
    {
        const WYMLNodePtr node = create(std::move(tag), true);
        node->store(v);
        addChild(node);
    }
    template<typename T> void appendItem(const T& v)
    {
        const WYMLNodePtr node = create();
        node->store(v);
        addChild(node);
    }

    virtual std::string emit();

    // The text form of values stored in nodes.
    static std::string toText(bool v);
    static std::string toText(int v);
    static std::string toText(unsigned v);
    static std::string toText(long v);
    static std::string toText(unsigned long v);
    static std::string toText(long long v);
    static std::string toText(unsigned long long v);
    static std::string toText(double v);
    static std::string toText(std::string_view v);
    static std::string toText(const std::string& v) { return v; }
    static std::string toText(const char* v) { return v; }
    static std::string toText(const Point& v);
    static std::string toText(const PointF& v);
    static std::string toText(const Size& v);
    static std::string toText(const Rect& v);
    static std::string toText(const Color& v);

protected:
    WYMLNode();

private:
    struct ChildIndex;
    // Finds the first child that a child with this tag and unique flag would replace.
    size_t findMatch(const std::string& tag, bool unique);
    void appendChild(const WYMLNodePtr& child);
    // Drops the tag index (and its registrations with the children); call it before the
    // children change in any way the index does not follow.
    void invalidateIndex();

    WYMLNodeList m_children;
    std::string m_tag;
    std::string m_value;
    // The source is kept as a shared name and a line (-1: none) so parsed nodes need no
    // text of their own.
    std::shared_ptr<const std::string> m_sourceName;
    int m_sourceLine = -1;
    bool m_unique = false;
    bool m_null = false;
    std::unique_ptr<ChildIndex> m_index;
    // The parents whose tag index holds this node (once per place among their children): a
    // new tag drops their indexes, since they have no other way to see it.
    std::vector<WYMLNode*> m_indexedBy;
};

extern template int WYMLNode::value<int>();
extern template bool WYMLNode::value<bool>();
extern template float WYMLNode::value<float>();
extern template double WYMLNode::value<double>();
extern template unsigned short WYMLNode::value<unsigned short>();
extern template std::string WYMLNode::value<std::string>();
extern template Size WYMLNode::value<Size>();
extern template Point WYMLNode::value<Point>();
extern template PointF WYMLNode::value<PointF>();
extern template Rect WYMLNode::value<Rect>();
extern template Color WYMLNode::value<Color>();
