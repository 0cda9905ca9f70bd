#pragma once

// The pieces every route search of the map shares: the node map's key hash, an arena that
// frees a search's nodes in one step, the open list, the direction of one step and the
// expansion of a node that the flood and the asynchronous search share.

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include "game/const.h"
#include "game/position.h"

namespace pathsearch {

// The key ((x * 8192 + y) * 16 + z), computed unsigned so that no coordinate overflows it, and
// mixed: the table picks its groups by the hash's high bits and its tags by the low ones, which
// the key alone fills poorly.
struct PositionKeyHash
{
    size_t operator()(const Position& pos) const
    {
        const uint64_t x = static_cast<uint32_t>(pos.x);
        const uint64_t y = static_cast<uint32_t>(pos.y);
        return absl::HashOf((x * 8192 + y) * 16 + pos.z);
    }
};

template<typename Node> using NodeMap = absl::flat_hash_map<Position, Node*, PositionKeyHash>;

// Nodes live in chunks that never move, so pointers to them stay valid until the arena goes.
template<typename Node> class NodeArena
{
public:
    template<typename... Args> Node* make(Args&&... args)
    {
        if (m_used == CHUNK || m_chunks.empty()) {
            m_chunks.push_back(std::make_unique<Node[]>(CHUNK));
            m_used = 0;
        }
        Node* node = &m_chunks.back()[m_used++];
        *node = Node{std::forward<Args>(args)...};
        return node;
    }

private:
    static constexpr size_t CHUNK = 1024;
    std::vector<std::unique_ptr<Node[]>> m_chunks;
    size_t m_used = 0;
};

// A binary min-heap in an array. Entries may be pushed again with a better key; `less` may
// read keys that changed since an entry was pushed, which misorders but never breaks it.
// The sifts move entries into a hole rather than swapping them, with the comparisons of a
// swapping heap in the same order, so entries of equal keys come out in the same order too.
template<typename Entry, typename Less> class OpenList
{
public:
    explicit OpenList(Less less = Less()) : m_less(less) { }

    bool empty() const { return m_entries.empty(); }
    void push(const Entry& entry)
    {
        const Entry moving = entry;
        size_t i = m_entries.size();
        m_entries.push_back(moving);
        Entry* entries = m_entries.data();
        while (i > 0) {
            const size_t parent = (i - 1) / 2;
            if (!m_less(moving, entries[parent]))
                break;
            entries[i] = entries[parent];
            i = parent;
        }
        entries[i] = moving;
    }
    Entry pop()
    {
        const Entry top = m_entries.front();
        const Entry moving = m_entries.back();
        m_entries.pop_back();
        const size_t n = m_entries.size();
        if (n == 0)
            return top;
        Entry* entries = m_entries.data();
        size_t i = 0;
        for (;;) {
            const size_t left = 2 * i + 1;
            if (left >= n)
                break;
            // The right child only when it is strictly less: picked without a branch, since
            // which child wins is as good as random.
            const bool right = left + 1 < n && m_less(entries[left + 1], entries[left]);
            const size_t smallest = left + static_cast<size_t>(right);
            if (!m_less(entries[smallest], moving))
                break;
            entries[i] = entries[smallest];
            i = smallest;
        }
        entries[i] = moving;
        return top;
    }

private:
    std::vector<Entry> m_entries;
    Less m_less;
};

// A binary min-heap of (key, value) pairs whose keys never change once pushed: the open list
// OpenList would be for them, popping equal keys in the same order (each push and pop leaves
// the array as OpenList leaves it), at less cost. A pop moves the hole down to a leaf along the
// smaller children and then the last entry up from there, rather than comparing it on the way
// down; since the keys on that road grow, the entry stops where OpenList's sift would have
// stopped it.
class KeyedHeap
{
public:
    KeyedHeap() : m_entries(1) { }

    bool empty() const { return m_entries.size() == 1; }
    void push(uint32_t key, uint32_t value)
    {
        const uint64_t moving = uint64_t(value) << 32 | key;
        size_t i = m_entries.size();
        m_entries.push_back(moving);
        uint64_t* entries = m_entries.data();
        while (i > 1) {
            const size_t parent = i / 2;
            if (key >= keyOf(entries[parent]))
                break;
            entries[i] = entries[parent];
            i = parent;
        }
        entries[i] = moving;
    }
    // The entry of the smallest key, as (value << 32 | key).
    uint64_t pop()
    {
        uint64_t* entries = m_entries.data();
        const uint64_t top = entries[1];
        const uint64_t moving = m_entries.back();
        m_entries.pop_back();
        const size_t n = m_entries.size() - 1;
        if (n == 0)
            return top;
        // Down to a leaf: the right child only when it is strictly less, as OpenList picks it.
        size_t i = 1;
        while (2 * i < n) {
            const size_t left = 2 * i;
            const size_t smallest = left + size_t(keyOf(entries[left + 1]) < keyOf(entries[left]));
            entries[i] = entries[smallest];
            i = smallest;
        }
        if (2 * i == n) {
            entries[i] = entries[n];
            i = n;
        }
        // Up while the parent is not less: OpenList's sift stops above the first entry on the
        // road that is not less than the moving one.
        const uint32_t key = keyOf(moving);
        while (i > 1 && keyOf(entries[i / 2]) >= key) {
            entries[i] = entries[i / 2];
            i /= 2;
        }
        entries[i] = moving;
        return top;
    }
    static uint32_t keyOf(uint64_t entry) { return static_cast<uint32_t>(entry); }
    static uint32_t valueOf(uint64_t entry) { return static_cast<uint32_t>(entry >> 32); }

private:
    std::vector<uint64_t> m_entries;
};

// The direction of a step by (dx, dy), each -1, 0 or 1: what getDirectionFromPos gives for it.
inline constexpr Qln::Direction STEP_DIRECTIONS[3][3] = {
    {Qln::NorthWest, Qln::West, Qln::SouthWest},
    {Qln::North, Qln::InvalidDirection, Qln::South},
    {Qln::NorthEast, Qln::East, Qln::SouthEast},
};
constexpr Qln::Direction stepDirection(int dx, int dy) { return STEP_DIRECTIONS[dx + 1][dy + 1]; }

inline bool isDiagonal(Qln::Direction direction) { return direction >= Qln::NorthEast && direction <= Qln::NorthWest; }

// What `value` answers for a neighbour the expansion must not improve.
inline constexpr float NO_VALUE = std::numeric_limits<float>::infinity();

// Expands `node` (a RouteNode): its eight neighbours, dx in the outer loop and dy in the inner
// one, those with x or y below 0 passed over. A square met for the first time is filed with
// what `meet(pos, dx, dy)` gives: the node to enter, or null for a square never to be entered.
// A filed node takes the value `value(neighbour, dx, dy)` when its total is greater than the
// value plus `margin`: then `node` becomes its previous, its steps one more than node's, its
// run of unseen squares node's plus one if it is unseen, and it is pushed.
template<typename Node, typename Less, typename Meet, typename Value>
void expand(Node* node, NodeMap<Node>& nodes, OpenList<Node*, Less>& open, Meet&& meet, Value&& value,
            float margin = 0.f)
{
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (dx == 0 && dy == 0)
                continue;
            const Position pos(node->pos.x + dx, node->pos.y + dy, node->pos.z);
            if (pos.x < 0 || pos.y < 0)
                continue;
            auto [it, inserted] = nodes.try_emplace(pos, nullptr);
            if (inserted)
                it->second = meet(pos, dx, dy);
            Node* neighbour = it->second;
            if (!neighbour)
                continue;
            const float candidate = value(*neighbour, dx, dy);
            if (neighbour->total > candidate + margin) {
                neighbour->total = candidate;
                neighbour->prev = node;
                if (neighbour->unseen != 0)
                    neighbour->unseen = node->unseen + 1;
                neighbour->steps = node->steps + 1;
                open.push(neighbour);
            }
        }
    }
}

} // namespace pathsearch
