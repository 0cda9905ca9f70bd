/*
 * Implements a WYML tree node: tag, raw value text, null and unique flags, source position and an
 * ordered child list, with look-ups, the merge rule for adding children, deep copies and typed
 * reads of the value. addChild lets a tagged child replace the first child of its tag when either
 * of the two is unique, folding in the old child's children when both have some, and then drops
 * the other children of that tag. Parents of 32 or more children build a ChildIndex at the first
 * look-up; each child lists in m_indexedBy the parents whose index holds it, so a rename can drop
 * stale indexes.
 */
#include "core/wyml/wymlnode.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <absl/hash/hash.h>
#include <fmt/format.h>

#include "core/wyml/wymlcast.h"
#include "core/wyml/wymlwriter.h"

namespace {

// Parents with fewer children just scan them.
constexpr size_t IndexThreshold = 32;

} // namespace

// The positions of a large node's children by tag, in child order, for the merge rule of
// addChild. Keyed by the tag's hash; candidates are compared by tag when looked up. Children
// keep their positions while children are appended or replaced in place; anything else drops
// the index, and the next look-up builds it again.
struct WYMLNode::ChildIndex
{
    static size_t key(std::string_view tag) { return absl::Hash<std::string_view>()(tag); }
    void add(std::string_view tag, size_t position) { byTag[key(tag)].push_back(static_cast<uint32_t>(position)); }

    absl::flat_hash_map<size_t, absl::InlinedVector<uint32_t, 1>> byTag;
};

WYMLException::WYMLException(const WYMLNodePtr& node, std::string_view error, int line)
{
    m_what = "WYML error";
    if (node && !node->source().empty()) {
        m_what += " in '" + node->source() + "'";
        if (line >= 0)
            m_what += " at line " + std::to_string(line);
    }
    m_what += ": ";
    m_what += error;
}

WYMLNode::WYMLNode() = default;
// Children are shared and can outlive this node; taking this parent off their m_indexedBy lists
// keeps them from holding a dangling pointer.
WYMLNode::~WYMLNode() { invalidateIndex(); }

WYMLNodePtr WYMLNode::create(std::string tag, bool unique)
{
    // The constructor is protected: reach it through a local subclass.
    struct Node : WYMLNode
    { };
    WYMLNodePtr node = std::make_shared<Node>();
    node->m_tag = std::move(tag);
    node->m_unique = unique;
    return node;
}

std::string WYMLNode::source() const
{
    if (!m_sourceName)
        return {};
    if (m_sourceLine < 0)
        return *m_sourceName;
    return *m_sourceName + ":" + std::to_string(m_sourceLine);
}

void WYMLNode::setSource(std::string source)
{
    // An empty name is stored as no name and the line is reset, so source() answers just the name
    // or nothing.
    m_sourceName = source.empty() ? nullptr : std::make_shared<const std::string>(std::move(source));
    m_sourceLine = -1;
}

void WYMLNode::setSourceLine(std::shared_ptr<const std::string> name, int line)
{
    m_sourceName = std::move(name);
    m_sourceLine = line;
}

void WYMLNode::setTag(std::string tag)
{
    if (tag != m_tag && !m_indexedBy.empty()) {
        // Moved out first because each parent's invalidateIndex erases itself from this very list,
        // which must not change under the loop; the index is keyed by the old tag and would answer
        // wrongly after the rename.
        const std::vector<WYMLNode*> parents = std::move(m_indexedBy);
        m_indexedBy.clear();
        for (WYMLNode* parent : parents)
            parent->invalidateIndex();
    }
    m_tag = std::move(tag);
}

// The index holds no unique flags: look-ups read them from the children.
void WYMLNode::setUnique(bool unique) { m_unique = unique; }

size_t WYMLNode::size() const
{
    // Null children are skipped here, but childAt indexes the raw list, so an index below size()
    // can still reach a null child.
    return static_cast<size_t>(
        std::count_if(m_children.begin(), m_children.end(), [](const WYMLNodePtr& c) { return !c->isNull(); }));
}

bool WYMLNode::hasChildren() const
{
    return std::any_of(m_children.begin(), m_children.end(), [](const WYMLNodePtr& c) { return !c->isNull(); });
}

WYMLNodeList WYMLNode::children() const
{
    WYMLNodeList list;
    list.reserve(m_children.size());
    for (const auto& child : m_children)
        if (!child->isNull())
            list.push_back(child);
    return list;
}

WYMLNodePtr WYMLNode::get(std::string_view tag) const
{
    for (const auto& child : m_children)
        if (!child->isNull() && child->tag() == tag)
            return child;
    return nullptr;
}

WYMLNodePtr WYMLNode::at(std::string_view tag)
{
    WYMLNodePtr child = get(tag);
    if (!child)
        throw WYMLException(shared_from_this(), fmt::format("child node with tag '{}' not found", tag));
    return child;
}

WYMLNodePtr WYMLNode::childAt(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_children.size())
        throw WYMLException(shared_from_this(), fmt::format("child node with index '{}' not found", index));
    return m_children[static_cast<size_t>(index)];
}

void WYMLNode::invalidateIndex()
{
    if (!m_index)
        return;
    m_index.reset();
    for (const auto& child : m_children) {
        auto& parents = child->m_indexedBy;
        if (const auto it = std::find(parents.begin(), parents.end(), this); it != parents.end())
            parents.erase(it);
    }
}

size_t WYMLNode::findMatch(const std::string& tag, bool unique)
{
    // Built at the first look-up of a parent holding at least 32 children.
    if (!m_index && m_children.size() >= IndexThreshold) {
        m_index = std::make_unique<ChildIndex>();
        m_index->byTag.reserve(m_children.size());
        for (size_t i = 0; i < m_children.size(); ++i) {
            WYMLNode& child = *m_children[i];
            if (child.hasTag())
                m_index->add(child.tag(), i);
            // Untagged children stay out of the index but still record this parent, so giving one
            // a tag later through setTag drops the index that lacks it.
            child.m_indexedBy.push_back(this);
        }
    }
    if (m_index) {
        const auto it = m_index->byTag.find(ChildIndex::key(tag));
        if (it == m_index->byTag.end())
            return m_children.size();
        // Positions come in child order, so the earliest match wins; a hash collision can list
        // other tags, which the tag comparison skips.
        for (const uint32_t position : it->second) {
            const WYMLNode& candidate = *m_children[position];
            // An existing "item" that is not unique matches a new "item" only when the new one is
            // unique; two non-unique ones both stay.
            if (candidate.tag() == tag && (candidate.isUnique() || unique))
                return position;
        }
        return m_children.size();
    }
    for (size_t i = 0; i < m_children.size(); ++i) {
        const WYMLNode& child = *m_children[i];
        if (child.tag() == tag && (child.isUnique() || unique))
            return i;
    }
    return m_children.size();
}

void WYMLNode::appendChild(const WYMLNodePtr& child)
{
    if (m_children.empty())
        m_children.reserve(8);
    m_children.push_back(child);
    if (m_index) {
        if (child->hasTag())
            m_index->add(child->tag(), m_children.size() - 1);
        child->m_indexedBy.push_back(this);
    }
}

void WYMLNode::addChild(const WYMLNodePtr& newChild)
{
    if (!newChild)
        return;
    if (!newChild->hasTag()) {
        appendChild(newChild);
        return;
    }
    const size_t match = findMatch(newChild->tag(), newChild->isUnique());
    if (match == m_children.size()) {
        appendChild(newChild);
        return;
    }

    const WYMLNodePtr oldChild = m_children[match];
    newChild->setUnique(true);
    if (oldChild->hasChildren() && newChild->hasChildren()) {
        // The new child is merged into a clone of the old one, so the old children come first and
        // the new ones override them under the same rule; copying the result back keeps newChild
        // as the object placed in the list.
        const WYMLNodePtr merged = oldChild->clone();
        merged->merge(newChild);
        newChild->copyFrom(merged);
    }

    // In place, under the same tag: the index keeps every position.
    if (m_index) {
        // The old child leaves the list and must no longer name this parent; the new one takes its
        // place with the same tag and position.
        auto& parents = oldChild->m_indexedBy;
        if (const auto it = std::find(parents.begin(), parents.end(), this); it != parents.end())
            parents.erase(it);
        newChild->m_indexedBy.push_back(this);
    }
    m_children[match] = newChild;

    // Any other child of the tag goes. With an index that is known without a scan, so a file
    // of many repeated tags stays linear.
    const std::string& tag = newChild->tag();
    const auto another = [&](const WYMLNodePtr& c) { return c != newChild && c->tag() == tag; };
    if (m_index) {
        // Positions under the key may belong to colliding tags or to newChild itself; another()
        // filters out both, and when nothing is left there is nothing to erase.
        const auto& positions = m_index->byTag[ChildIndex::key(tag)];
        if (std::none_of(positions.begin(), positions.end(), [&](uint32_t p) { return another(m_children[p]); }))
            return;
        // Erasing shifts positions, so the index goes first: [a, b, a, c] with a new unique "a"
        // becomes [a', b, c].
        invalidateIndex();
    }
    std::erase_if(m_children, another);
}

bool WYMLNode::replaceChild(const WYMLNodePtr& oldChild, const WYMLNodePtr& newChild)
{
    const auto it = std::find(m_children.begin(), m_children.end(), oldChild);
    if (it == m_children.end() || !newChild)
        return false;
    // The new child may carry another tag, so the index cannot be patched in place; no merge rule
    // applies here.
    invalidateIndex();
    *it = newChild;
    return true;
}

bool WYMLNode::removeChild(const WYMLNodePtr& child)
{
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return false;
    invalidateIndex();
    m_children.erase(it);
    return true;
}

void WYMLNode::copyFrom(const WYMLNodePtr& other)
{
    if (other.get() == this)
        return;
    setTag(other->m_tag);
    m_value = other->m_value;
    setUnique(other->m_unique);
    m_null = other->m_null;
    m_sourceName = other->m_sourceName;
    m_sourceLine = other->m_sourceLine;
    // Hold the other's children first: the other may be one of ours.
    const WYMLNodeList source = other->m_children;
    invalidateIndex();
    m_children.clear();
    // Children pass through addChild, so the merge rule holds among the copies.
    for (const auto& child : source)
        addChild(child->clone());
}

void WYMLNode::merge(const WYMLNodePtr& other)
{
    // Other's children are added after this node's, so they replace or fold into ones of the same
    // tag; the value and flags stay this node's, while tag and source become other's.
    const WYMLNodeList source = other->m_children;
    for (const auto& child : source)
        addChild(child->clone());
    setTag(other->m_tag);
    m_sourceName = other->m_sourceName;
    m_sourceLine = other->m_sourceLine;
}

WYMLNodePtr WYMLNode::clone() const
{
    // A deep copy: every child is cloned, while the source name string is shared.
    WYMLNodePtr copy = create(m_tag, m_unique);
    copy->m_value = m_value;
    copy->m_null = m_null;
    copy->m_sourceName = m_sourceName;
    copy->m_sourceLine = m_sourceLine;
    for (const auto& child : m_children)
        copy->addChild(child->clone());
    return copy;
}

std::string WYMLNode::emit()
{
    std::string out;
    WYMLWriter::emitNode(*this, 0, out);
    return out;
}

template<typename T> T WYMLNode::value()
{
    T result{};
    bool ok;
    if constexpr (std::is_same_v<T, std::string>) {
        // Strings are unquoted and never fail; every other type goes through castText and throws
        // with the raw text and type name when it fails.
        return wyml::unquote(m_value);
    } else {
        ok = wyml::castText(m_value, result);
    }
    if (!ok)
        throw WYMLException(shared_from_this(),
                            fmt::format("failed to cast node value '{}' to type '{}'", m_value, wyml::typeName<T>()));
    return result;
}

namespace {

template<typename T> bool withinRange(T value, T low, T high)
{
    return value >= low && value <= high; // false for NaN
}

} // namespace

template<typename T> T WYMLNode::valueInRange(T low, T high)
{
    // Parsed wide first, so that a number beyond T is reported as out of range, not wrapped.
    const double number = value<double>();
    // With range 0 to 100, "300000000000" fails here instead of wrapping as an int, and "12.5"
    // passes but then fails value<int>(), as integers take only digits and "-".
    if (!withinRange(number, static_cast<double>(low), static_cast<double>(high)))
        throw WYMLException(shared_from_this(),
                            fmt::format("'{}' is {} but must lie within {} and {}", m_tag, m_value, low, high));
    return value<T>();
}

template<typename Pair, typename T> Pair WYMLNode::pairInRange(T low, T high)
{
    // The parts are read wide for the same reason.
    const PointF wide = value<PointF>();
    const auto first = static_cast<double>(wide.x), second = static_cast<double>(wide.y);
    // Both parts must pass: for a Size within 1 and 4096, "0 10" throws on its first part.
    if (!withinRange(first, static_cast<double>(low), static_cast<double>(high)) ||
        !withinRange(second, static_cast<double>(low), static_cast<double>(high)))
        throw WYMLException(shared_from_this(), fmt::format("'{}' is {} but each part must lie within {} and {}", m_tag,
                                                            m_value, low, high));
    return value<Pair>();
}

// The templates are defined in this file, so only these instantiations exist for other files and
// any other type fails to link.
template int WYMLNode::valueInRange<int>(int, int);
template float WYMLNode::valueInRange<float>(float, float);
template double WYMLNode::valueInRange<double>(double, double);
template Size WYMLNode::pairInRange<Size, int>(int, int);
template Point WYMLNode::pairInRange<Point, int>(int, int);
template PointF WYMLNode::pairInRange<PointF, float>(float, float);

template int WYMLNode::value<int>();
template bool WYMLNode::value<bool>();
template float WYMLNode::value<float>();
template double WYMLNode::value<double>();
template unsigned short WYMLNode::value<unsigned short>();
template std::string WYMLNode::value<std::string>();
template Size WYMLNode::value<Size>();
template Point WYMLNode::value<Point>();
template PointF WYMLNode::value<PointF>();
template Rect WYMLNode::value<Rect>();
template Color WYMLNode::value<Color>();

std::string WYMLNode::toText(bool v) { return v ? "true" : "false"; }
std::string WYMLNode::toText(int v) { return std::to_string(v); }
std::string WYMLNode::toText(unsigned v) { return std::to_string(v); }
std::string WYMLNode::toText(long v) { return std::to_string(v); }
std::string WYMLNode::toText(unsigned long v) { return std::to_string(v); }
std::string WYMLNode::toText(long long v) { return std::to_string(v); }
std::string WYMLNode::toText(unsigned long long v) { return std::to_string(v); }
std::string WYMLNode::toText(double v)
{
    // Default stream formatting keeps six significant digits: 3.14159265 gives "3.14159" and 1e7
    // gives "1e+07".
    std::ostringstream out;
    out << v;
    return out.str();
}
std::string WYMLNode::toText(std::string_view v) { return std::string(v); }
std::string WYMLNode::toText(const Point& v) { return fmt::format("{} {}", v.x, v.y); }
std::string WYMLNode::toText(const PointF& v) { return toText(double(v.x)) + " " + toText(double(v.y)); }
std::string WYMLNode::toText(const Size& v) { return fmt::format("{} {}", v.width(), v.height()); }
std::string WYMLNode::toText(const Rect& v)
{
    return fmt::format("{} {} {} {}", v.left(), v.top(), v.width(), v.height());
}
std::string WYMLNode::toText(const Color& v)
{
    // Two lower-case digits per channel in r, g, b, a order: 255, 0, 16, 255 gives "#ff0010ff".
    return fmt::format("#{:02x}{:02x}{:02x}{:02x}", v.r(), v.g(), v.b(), v.a());
}
