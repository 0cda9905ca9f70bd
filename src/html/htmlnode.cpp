/*
 * Keeps an HTML document tree with attributes, style tables, sibling links, lookup indexes and
 * cached sibling positions. Edits go through insertChild, removeChild, clearChildren and
 * removeAll. Each of them keeps the parent and sibling pointers consistent and bumps the parent's
 * children version. Each also updates the id, class and tag indexes held by the tree's top node.
 * Index entries are never erased on removal; they go stale when the element's stamp moves on, and
 * are swept lazily. Positions such as getElementIndex are computed for all siblings at once and
 * reused until the parent's version changes.
 */
#include "html/htmlnode.h"

#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "html/htmlnode_p.h"
#include "ui/uisiblingwork.h"

namespace html::detail {

// Copies first, so the caller's text is left as it was.
std::string toLowerAscii(std::string_view text)
{
    std::string out(text);
    lowerAsciiInPlace(out);
    return out;
}

void lowerAsciiInPlace(std::string& text)
{
    for (char& c : text)
        c = toAsciiLower(c);
}

} // namespace html::detail

using namespace html::detail;

namespace {

// One hook shared by all trees; while it is null, insertChild notifies nobody.
HtmlNode::ChildInsertedHook g_childInsertedHook = nullptr;

// Lets lookups skip building a lowered copy when the name is already lower case, which is the
// usual case.
bool hasUpper(std::string_view text) { return std::any_of(text.begin(), text.end(), isAsciiUpper); }

// A function-local static, so getAttribute can hand back a reference even when the attribute is
// missing.
const std::string& emptyString()
{
    static const std::string empty;
    return empty;
}

} // namespace

// ---- attributes

const std::string* HtmlAttributes::find(std::string_view name) const
{
    // Length and first character reject most keys before the full compare; the empty-name guard
    // keeps key[0] from being read for an empty key.
    for (const auto& [key, value] : m_entries) {
        if (key.size() == name.size() && (name.empty() || key[0] == name[0]) && key == name)
            return &value;
    }
    return nullptr;
}

void HtmlAttributes::set(std::string name, std::string value)
{
    // A linear search keeps one entry per name, and a replaced value keeps its original position
    // in source order.
    for (auto& [key, old] : m_entries) {
        if (key == name) {
            old = std::move(value);
            return;
        }
    }
    // Most elements carry a few attributes, so the first insert reserves room for four.
    if (m_entries.empty())
        m_entries.reserve(4);
    m_entries.emplace_back(std::move(name), std::move(value));
}

bool HtmlAttributes::erase(std::string_view name)
{
    // Erasing from the vector keeps the remaining entries in source order; returns false when the
    // name is absent.
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.first == name; });
    if (it == m_entries.end())
        return false;
    m_entries.erase(it);
    return true;
}

// ---- construction and destruction

HtmlNode::HtmlNode() = default;

// make_shared gives the node the shared owner that shared_from_this needs in insertChild, remove
// and the lookups.
HtmlNodePtr HtmlNode::create() { return std::make_shared<HtmlNode>(); }

// Children are released with an explicit stack, so that a deep tree cannot exhaust the call
// stack; children that somebody else still holds survive as detached nodes.
HtmlNode::~HtmlNode()
{
    if (m_children.empty())
        return;
    HtmlNodeList pending = std::move(m_children);
    m_children.clear();
    while (!pending.empty()) {
        HtmlNodePtr node = std::move(pending.back());
        pending.pop_back();
        node->m_parent = nullptr;
        node->m_previous = nullptr;
        node->m_next = nullptr;
        // A count of one means that only `pending` holds the node. Its children then move onto the
        // stack and it dies with an empty list, so its own destructor returns at once instead of
        // recursing. A node held elsewhere keeps its subtree intact.
        if (node.use_count() == 1) {
            for (auto& child : node->m_children)
                pending.push_back(std::move(child));
            node->m_children.clear();
        }
    }
}

void HtmlNode::setChildInsertedHook(ChildInsertedHook hook) { g_childInsertedHook = hook; }

// ---- attributes and text

const std::string& HtmlNode::getAttribute(std::string_view name) const
{
    // Only names with an upper-case letter pay for a lowered copy.
    const std::string* value = hasUpper(name) ? attributes.find(toLowerAscii(name)) : attributes.find(name);
    return value ? *value : emptyString();
}

bool HtmlNode::hasAttribute(std::string_view name) const
{
    return (hasUpper(name) ? attributes.find(toLowerAscii(name)) : attributes.find(name)) != nullptr;
}

void HtmlNode::setAttribute(std::string_view name, std::string value)
{
    // Stored names are always lowered here, which is what HtmlAttributes::find relies on.
    attributes.set(toLowerAscii(name), std::move(value));
}

bool HtmlNode::removeAttribute(std::string_view name)
{
    return hasUpper(name) ? attributes.erase(toLowerAscii(name)) : attributes.erase(name);
}

HtmlNodeStyles& HtmlNode::styles()
{
    // Any caller gets writable tables, so both cached answers are dropped even when the caller
    // only reads.
    m_inheritsText = -1;
    m_alignStylesKnown = false;
    if (!m_styles)
        m_styles = std::make_unique<HtmlNodeStyles>();
    return *m_styles;
}

std::string HtmlNode::getStyleValue(std::string_view property) const
{
    // The inline style wins. After it comes the first condition table, in first-set order, that
    // has the property, whatever its key. For example, inline "color: red" beats "styles" color
    // blue, and importance is not weighed.
    if (!m_styles)
        return {};
    const auto own = m_styles->inlineStyle.find(std::string(property));
    if (own != m_styles->inlineStyle.end())
        return own->second;
    for (const auto& [key, table] : m_styles->stateStyles) {
        const auto it = table.find(std::string(property));
        if (it != table.end())
            return it->second.value;
    }
    return {};
}

bool HtmlNode::inheritsText() const
{
    if (m_inheritsText < 0)
        m_inheritsText = getStyleValue("inherit-text") == "true" ? 1 : 0;
    return m_inheritsText == 1;
}

namespace {

HtmlAlignKeyword alignKeyword(std::string_view value)
{
    // Exact, case-sensitive matches; "left", "top" or "CENTER" all come out as Other.
    if (value.empty())
        return HtmlAlignKeyword::Unset;
    if (value == "center")
        return HtmlAlignKeyword::Center;
    if (value == "right")
        return HtmlAlignKeyword::Right;
    if (value == "middle")
        return HtmlAlignKeyword::Middle;
    if (value == "bottom")
        return HtmlAlignKeyword::Bottom;
    return HtmlAlignKeyword::Other;
}

} // namespace

const HtmlAlignStyles& HtmlNode::alignStyles() const
{
    if (!m_alignStylesKnown) {
        // Each lookup goes through getStyleValue, so inline values take precedence here as well.
        m_alignStyles = {alignKeyword(getStyleValue("text-align")), alignKeyword(getStyleValue("vertical-align")),
                         alignKeyword(getStyleValue("align-items"))};
        m_alignStylesKnown = true;
    }
    return m_alignStyles;
}

std::string HtmlNode::getTextContent() const
{
    // Comment and declaration roots give nothing. Below the root, only element and text nodes add
    // their text, expression nodes included, so nested comments are skipped.
    if (type == HtmlNodeType::Comment || type == HtmlNodeType::Declaration)
        return {};
    std::string out;
    std::vector<const HtmlNode*> stack{this};
    while (!stack.empty()) {
        const HtmlNode* node = stack.back();
        stack.pop_back();
        if (node->type == HtmlNodeType::Element || node->type == HtmlNodeType::Text)
            out += node->text;
        // Children are pushed in reverse so they pop in document order, making a preorder walk
        // without recursion.
        for (auto it = node->m_children.rbegin(); it != node->m_children.rend(); ++it)
            stack.push_back(it->get());
    }
    return out;
}

// ---- links

HtmlNodePtr HtmlNode::getParent() const { return m_parent ? m_parent->shared_from_this() : nullptr; }

HtmlNodePtr HtmlNode::getPreviousSibling() const { return m_previous ? m_previous->shared_from_this() : nullptr; }

HtmlNodePtr HtmlNode::getNextSibling() const { return m_next ? m_next->shared_from_this() : nullptr; }

HtmlNode* HtmlNode::topNode() const
{
    const HtmlNode* node = this;
    while (node->m_parent)
        node = node->m_parent;
    // Walking raw parent links takes no references; the cast only restores mutability for the
    // caller.
    return const_cast<HtmlNode*>(node);
}

bool HtmlNode::isWithin(const HtmlNode* ancestor) const
{
    // A node counts as within itself.
    for (const HtmlNode* node = this; node; node = node->m_parent) {
        if (node == ancestor)
            return true;
    }
    return false;
}

// ---- tree edits

void HtmlNode::unlink(size_t position)
{
    HtmlNode* child = m_children[position].get();
    if (child->m_previous)
        child->m_previous->m_next = child->m_next;
    if (child->m_next)
        child->m_next->m_previous = child->m_previous;
    child->m_parent = nullptr;
    child->m_previous = nullptr;
    child->m_next = nullptr;
    // Reports the entries the erase below will shift.
    ui::countSiblingVisits(m_children.size() - position);
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(position));
    // Bumping the version invalidates the cached positions of the remaining siblings.
    childrenChanged();
}

// Used during parsing: it neither indexes, bumps the version nor calls the hook.
void HtmlNode::appendLinked(HtmlNodePtr child)
{
    if (!m_children.empty()) {
        HtmlNode* last = m_children.back().get();
        last->m_next = child.get();
        child->m_previous = last;
    } else {
        m_children.reserve(4);
    }
    child->m_parent = this;
    m_children.push_back(std::move(child));
}

void HtmlNode::insertChild(const HtmlNodePtr& childRef, size_t index)
{
    // Only a node with children can be an ancestor of another.
    if (!childRef || childRef.get() == this || (!childRef->m_children.empty() && isWithin(childRef.get())))
        return;
    // A copy: the caller's pointer may be the very entry of the old parent's list that the move
    // erases.
    const HtmlNodePtr child = childRef;
    // Taken first, so that a parent without an owner fails before anything changes.
    const HtmlNodePtr self = shared_from_this();

    // When the child moves within the same tree, its index entries stay valid, so it is neither
    // unindexed nor re-entered.
    HtmlNode* top = topNode();
    bool indexed = false;
    if (HtmlNode* oldParent = child->m_parent) {
        HtmlNode* oldTop = oldParent->topNode();
        indexed = oldTop == top;
        if (!indexed && oldTop->m_indexes)
            oldTop->unindexSubtree(child.get());
        const auto it = std::find(oldParent->m_children.begin(), oldParent->m_children.end(), child);
        ui::countSiblingVisits(static_cast<uint64_t>(it - oldParent->m_children.begin()));
        // A move under the same parent unlinks first, so the index counts the list without the
        // child. For example, with [a, b, c], inserting a at 2 gives [b, c, a].
        oldParent->unlink(static_cast<size_t>(it - oldParent->m_children.begin()));
    }

    // Clamped, so an oversized index appends. With three children, index 10 becomes 3.
    index = std::min(index, m_children.size());
    if (index > 0) {
        HtmlNode* before = m_children[index - 1].get();
        before->m_next = child.get();
        child->m_previous = before;
    }
    if (index < m_children.size()) {
        HtmlNode* after = m_children[index].get();
        after->m_previous = child.get();
        child->m_next = after;
    }
    child->m_parent = this;
    // Indexes belong to top nodes only; a top node that becomes a child would keep them stale.
    child->m_indexes.reset();
    ui::countSiblingVisits(m_children.size() - index);
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), child);
    // Reset explicitly: the child's position version could coincidentally equal the new parent's
    // version and make old positions look current.
    child->m_elementIndex = child->m_elementCount = child->m_typeIndex = child->m_typeCount = -1;
    childrenChanged();

    // Enters every element of the moved subtree into this tree's indexes, under the names they
    // carry now.
    if (!indexed)
        top->indexSubtree(child);
    if (widget && g_childInsertedHook)
        g_childInsertedHook(widget);
}

void HtmlNode::removeChild(const HtmlNodePtr& child)
{
    // The parent-link check rejects strangers before any list search.
    if (!child || child->m_parent != this)
        return;
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    ui::countSiblingVisits(static_cast<uint64_t>(it - m_children.begin()));
    if (it == m_children.end())
        return;
    HtmlNode* top = topNode();
    // Unindexed before unlinking; the child lives on as long as the caller holds it.
    if (top->m_indexes)
        top->unindexSubtree(child.get());
    unlink(static_cast<size_t>(it - m_children.begin()));
}

void HtmlNode::remove()
{
    // Held so the node outlives the erase from its parent's list, which may have owned the last
    // reference.
    const HtmlNodePtr self = shared_from_this();
    if (m_parent)
        m_parent->removeChild(self);
}

void HtmlNode::clearChildren()
{
    if (m_children.empty())
        return;
    HtmlNode* top = topNode();
    // Moved out, so children nobody else holds are destroyed when this function returns, after
    // their links are cleared.
    HtmlNodeList children = std::move(m_children);
    m_children.clear();
    childrenChanged();
    if (top->m_indexes) {
        std::vector<HtmlNode*> roots;
        roots.reserve(children.size());
        for (const auto& child : children)
            roots.push_back(child.get());
        top->unindexSubtrees(std::move(roots));
    }
    for (const auto& child : children) {
        child->m_parent = nullptr;
        child->m_previous = nullptr;
        child->m_next = nullptr;
    }
}

void HtmlNode::removeAll(const std::vector<HtmlNode*>& nodes)
{
    absl::flat_hash_set<const HtmlNode*> leaving;
    absl::flat_hash_set<const HtmlNode*> seen;
    std::vector<HtmlNode*> parents;
    for (HtmlNode* node : nodes) {
        // `leaving` drops duplicate nodes, and `seen` keeps one entry per parent. For a and b
        // under p and c under q, parents is [p, q] and p's list is walked once.
        if (node && node->m_parent && leaving.insert(node).second && seen.insert(node->m_parent).second)
            parents.push_back(node->m_parent);
    }
    for (HtmlNode* parent : parents) {
        HtmlNodeList kept;
        // Held until the links are cleared: the parent may have been their last owner.
        HtmlNodeList removed;
        kept.reserve(parent->m_children.size());
        ui::countSiblingVisits(parent->m_children.size());
        for (HtmlNodePtr& child : parent->m_children)
            (leaving.contains(child.get()) ? removed : kept).push_back(std::move(child));
        parent->m_children = std::move(kept);
        // Sibling links are rebuilt in a single pass over the kept children.
        HtmlNode* previous = nullptr;
        for (const HtmlNodePtr& child : parent->m_children) {
            child->m_previous = previous;
            child->m_next = nullptr;
            if (previous)
                previous->m_next = child.get();
            previous = child.get();
        }
        parent->childrenChanged();
        if (HtmlNode* top = parent->topNode(); top->m_indexes) {
            std::vector<HtmlNode*> roots;
            roots.reserve(removed.size());
            for (const HtmlNodePtr& child : removed)
                roots.push_back(child.get());
            top->unindexSubtrees(std::move(roots));
        }
        for (const HtmlNodePtr& child : removed) {
            child->m_parent = nullptr;
            child->m_previous = nullptr;
            child->m_next = nullptr;
        }
    }
}

// ---- indexes

HtmlNode::Indexes& HtmlNode::indexes()
{
    // Made on first entry, so only top nodes that were indexed carry tables.
    if (!m_indexes)
        m_indexes = std::make_unique<Indexes>();
    return *m_indexes;
}

void HtmlNode::enterNode(const HtmlNodePtr& node)
{
    Indexes& idx = indexes();
    HtmlNode* raw = node.get();
    // The entry records the element's current stamp; the stamp moves on when the element leaves,
    // which makes the entry stale.
    const HtmlIndexEntry entry{raw, node, raw->m_indexStamp};
    // The parser's "root" top node and nodes without a tag are kept out of the tag index; an empty
    // id is not indexed either.
    if (!raw->tag.empty() && raw->tag != "root")
        idx.tags[raw->tag].entries.push_back(entry);
    if (const std::string* id = raw->attributes.find("id"); id && !id->empty())
        idx.ids[*id].entries.push_back(entry);
    // Duplicate class names give duplicate entries.
    for (const auto& name : raw->classes)
        idx.classes[name].entries.push_back(entry);
}

void HtmlNode::indexSubtree(const HtmlNodePtr& node)
{
    std::vector<HtmlNode*> stack{node.get()};
    while (!stack.empty()) {
        HtmlNode* current = stack.back();
        stack.pop_back();
        if (current->isElement())
            enterNode(current->shared_from_this());
        for (auto it = current->m_children.rbegin(); it != current->m_children.rend(); ++it)
            stack.push_back(it->get());
    }
}

void HtmlNode::unindexSubtree(HtmlNode* node) { unindexSubtrees({node}); }

namespace {

// One entry of the list went stale; the list is swept once half of it is, and dropped when
// nothing is left.
void noteStale(absl::flat_hash_map<std::string, HtmlIndexList>& map, std::string_view name)
{
    const auto it = map.find(key(name));
    if (it == map.end())
        return;
    HtmlIndexList& list = it->second;
    ui::countSiblingVisits(1);
    // The sweep runs once stale entries reach half the list. With four entries, the first note
    // leaves stale at 1 (2 < 4); the second makes it 2, and since 4 < 4 fails, the list is swept.
    if (++list.stale * 2 < list.entries.size())
        return;
    ui::countSiblingVisits(list.entries.size());
    std::erase_if(list.entries, [](const HtmlIndexEntry& e) { return !e.live(); });
    list.stale = 0;
    if (list.entries.empty())
        map.erase(it);
}

} // namespace

// Each element of the subtrees makes its own entries stale and notes it under the names it
// carries now: the cost follows the size of the subtrees, not of the lists.
void HtmlNode::unindexSubtrees(std::vector<HtmlNode*> stack)
{
    // Precondition: callers only come here when this top node has tables.
    Indexes& idx = *m_indexes;
    while (!stack.empty()) {
        HtmlNode* current = stack.back();
        stack.pop_back();
        if (current->isElement()) {
            ++current->m_indexStamp;
            if (!current->tag.empty())
                noteStale(idx.tags, current->tag);
            for (const auto& name : current->classes)
                noteStale(idx.classes, name);
            if (const std::string* id = current->attributes.find("id"); id && !id->empty())
                noteStale(idx.ids, *id);
        }
        for (const auto& child : current->m_children)
            stack.push_back(child.get());
    }
}

// ---- lookups

HtmlNodePtr HtmlNode::getDocumentRoot() const { return topNode()->shared_from_this(); }

HtmlNodePtr HtmlNode::getElementById(std::string_view id) const
{
    const HtmlNodePtr top = getDocumentRoot();
    if (!top->m_indexes)
        return nullptr;
    const auto it = top->m_indexes->ids.find(key(id));
    if (it == top->m_indexes->ids.end())
        return nullptr;
    // The element entered last that is still in this tree; stale entries at the end are dropped
    // on the way.
    HtmlIndexList& list = it->second;
    while (!list.entries.empty()) {
        const HtmlIndexEntry& entry = list.entries.back();
        // Live entries whose node now sits in another tree are dropped as well.
        if (entry.live() && entry.node->topNode() == top.get())
            return entry.ref.lock();
        list.entries.pop_back();
    }
    // Reached only when every entry was dropped, so the id key goes too.
    top->m_indexes->ids.erase(it);
    return nullptr;
}

namespace {

HtmlNodeList liveEntries(const HtmlIndexList* list)
{
    HtmlNodeList out;
    if (!list)
        return out;
    // min keeps the reserve from underflowing if stale exceeds the entry count.
    out.reserve(list->entries.size() - std::min(list->stale, list->entries.size()));
    for (const auto& entry : list->entries) {
        if (entry.live())
            out.push_back(entry.ref.lock());
    }
    return out;
}

const HtmlIndexList* findEntries(const absl::flat_hash_map<std::string, HtmlIndexList>& map, std::string_view name)
{
    const auto it = map.find(html::detail::key(name));
    return it == map.end() ? nullptr : &it->second;
}

} // namespace

HtmlNodeList HtmlNode::getElementsByClassName(std::string_view name) const
{
    const HtmlNodePtr top = getDocumentRoot();
    // Class names are matched as given, without lowering, and with no filter for nodes now in
    // another tree, unlike getElementsById.
    return top->m_indexes ? liveEntries(findEntries(top->m_indexes->classes, name)) : HtmlNodeList{};
}

HtmlNodeList HtmlNode::getElementsById(std::string_view id) const
{
    const HtmlNodePtr top = getDocumentRoot();
    if (!top->m_indexes)
        return {};
    HtmlNodeList out = liveEntries(findEntries(top->m_indexes->ids, id));
    std::erase_if(out, [&top](const HtmlNodePtr& node) { return node->topNode() != top.get(); });
    return out;
}

HtmlNodeList HtmlNode::getElementsByTagName(std::string_view tagName) const
{
    const HtmlNodePtr top = getDocumentRoot();
    if (!top->m_indexes)
        return {};
    // Tag names are lowered to match how tags are stored.
    return liveEntries(
        findEntries(top->m_indexes->tags, hasUpper(tagName) ? toLowerAscii(tagName) : std::string(tagName)));
}

// ---- cached positions

void HtmlNode::syncPositions()
{
    // Precondition: the node has a parent.
    if (m_positionVersion != m_parent->m_childrenVersion) {
        m_positionVersion = m_parent->m_childrenVersion;
        m_elementIndex = m_elementCount = m_typeIndex = m_typeCount = -1;
    }
}

void HtmlNode::computeElementPositions()
{
    // For [text, div, p], the text node gets 0, div 1 and p 2, and every child gets a count of 2.
    int32_t count = 0;
    for (const auto& child : m_children) {
        child->syncPositions();
        if (child->isElement())
            ++count;
        // A non-element counts the elements before it.
        child->m_elementIndex = count;
    }
    for (const auto& child : m_children)
        child->m_elementCount = count;
}

void HtmlNode::computeTypePositions()
{
    HtmlNode* parent = m_parent;
    int32_t count = 0;
    // Only same-tag elements and this node are updated. For [p, div, p], the two p nodes get 1 and
    // 2 with a count of 2, while the div keeps its cache.
    for (const auto& child : parent->m_children) {
        const bool same = child->isElement() && child->tag == tag;
        if (same || child.get() == this) {
            child->syncPositions();
            if (same)
                ++count;
            child->m_typeIndex = count;
        }
    }
    for (const auto& child : parent->m_children) {
        if ((child->isElement() && child->tag == tag) || child.get() == this)
            child->m_typeCount = count;
    }
}

int32_t HtmlNode::getElementIndex()
{
    // A parentless node is 1 of a count of 0.
    if (!m_parent)
        return m_elementIndex = 1;
    syncPositions();
    if (m_elementIndex < 0)
        m_parent->computeElementPositions();
    return m_elementIndex;
}

int32_t HtmlNode::getElementCount()
{
    if (!m_parent)
        return 0;
    syncPositions();
    if (m_elementCount < 0)
        m_parent->computeElementPositions();
    return m_elementCount;
}

int32_t HtmlNode::getTypeIndex()
{
    if (!m_parent)
        return m_typeIndex = 1;
    syncPositions();
    if (m_typeIndex < 0)
        computeTypePositions();
    return m_typeIndex;
}

int32_t HtmlNode::getTypeCount()
{
    if (!m_parent)
        return 0;
    syncPositions();
    if (m_typeCount < 0)
        computeTypePositions();
    return m_typeCount;
}
