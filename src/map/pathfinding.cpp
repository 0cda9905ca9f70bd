#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "game/game.h"
#include "game/localplayer.h"
#include "map/map.h"
#include "map/minimap.h"
#include "map/pathsearch.h"
#include "map/tile.h"

namespace {

struct PathNode
{
    float cost = 0;
    float total = 0;
    Position pos;
    PathNode* prev = nullptr;
    Qln::Direction dir = Qln::InvalidDirection;
    // The speed of the square, read once per search.
    float speed = 0;
};

// Marks a square that the search may not enter, so that its tile is read only once.
PathNode s_refused;

// The open list of findPath orders by the total a node had when it was pushed.
struct PushedNode
{
    PathNode* node;
    float total;
};
struct PushedLess
{
    bool operator()(const PushedNode& a, const PushedNode& b) const { return a.total < b.total; }
};

// A direct-mapped cache in front of the node map, by the low bits of x and y. A search spreads
// around its start, so most of the eight neighbours it asks for at each step were asked for a
// moment before and are found here without hashing. Slots carry the number of the search that
// filled them, so each search starts with an empty cache without clearing it.
struct CachedNode
{
    Position pos;
    PathNode* node = nullptr;
    uint32_t search = 0;
};
constexpr int CACHE_SIDE = 64;

class NodeCache
{
public:
    NodeCache() : m_slots(threadSlots())
    {
        if (++t_search == 0) {
            std::fill(m_slots, m_slots + SLOTS, CachedNode{});
            t_search = 1;
        }
        m_search = t_search;
    }
    // The node or refusal cached for the position, or null.
    PathNode* find(const Position& pos) const
    {
        const CachedNode& slot = slotOf(pos);
        return slot.search == m_search && slot.pos == pos ? slot.node : nullptr;
    }
    void store(const Position& pos, PathNode* node) { slotOf(pos) = CachedNode{pos, node, m_search}; }

private:
    static constexpr size_t SLOTS = CACHE_SIDE * CACHE_SIDE;

    // The calling thread's slots, made at its first search: 128 KiB that the threads that never
    // search (most of them) do not hold, as they would as a thread_local array, which every
    // thread clears when it starts.
    static CachedNode* threadSlots()
    {
        thread_local std::unique_ptr<CachedNode[]> slots;
        if (!slots)
            slots = std::make_unique<CachedNode[]>(SLOTS);
        return slots.get();
    }
    CachedNode& slotOf(const Position& pos) const
    {
        return m_slots[static_cast<size_t>((pos.y & (CACHE_SIDE - 1)) * CACHE_SIDE + (pos.x & (CACHE_SIDE - 1)))];
    }
    static thread_local uint32_t t_search;
    CachedNode* m_slots;
    uint32_t m_search;
};
thread_local uint32_t NodeCache::t_search = 0;

// What a search knows of one neighbour.
struct Square
{
    bool seen;
    bool notWalkable;
    bool notPathable;
    bool creature;
    float speed;
};

} // namespace

std::tuple<Map::PathDirections, Qln::PathFindResult> Map::findPath(const Position& start, const Position& goal,
                                                                   int maxComplexity, int flags) const
{
    PathDirections dirs;
    if (start == goal)
        return {dirs, Qln::PathFindResultSamePosition};
    if (start.z != goal.z)
        return {dirs, Qln::PathFindResultImpossible};

    const bool ignoreCreatures = (flags & Qln::PathFindIgnoreCreatures) != 0;
    if (isAwareOfPosition(goal)) {
        const TilePtr& tile = getTile(goal);
        if (!tile || !tile->isWalkable(ignoreCreatures))
            return {dirs, Qln::PathFindResultNoWay};
    } else if (g_minimap.getTile(goal).hasFlag(MinimapTileNotWalkable)) {
        return {dirs, Qln::PathFindResultNoWay};
    }

    const auto squareAt = [&](const Position& pos) -> Square {
        if (isAwareOfPosition(pos)) {
            const TilePtr& tile = getTile(pos);
            if (!tile)
                return {true, true, true, false, 100.f};
            return {true, !tile->isWalkable(ignoreCreatures), tile->hasFlag(Tile::NotPathable),
                    tile->hasFlag(Tile::HasCreature) && !ignoreCreatures, static_cast<float>(tile->getGroundSpeed())};
        }
        const MinimapTile tile = g_minimap.getTile(pos);
        return {tile.wasSeen(), tile.hasFlag(MinimapTileNotWalkable), tile.hasFlag(MinimapTileNotPathable), false,
                static_cast<float>(tile.speed) * 10.f};
    };
    const auto accepted = [flags, &goal](const Position& pos, const Square& square) {
        if (!square.seen)
            return (flags & Qln::PathFindAllowNotSeenTiles) != 0;
        if (pos == goal)
            return !square.notWalkable || (flags & Qln::PathFindAllowNonWalkable) != 0;
        if (square.creature && !(flags & Qln::PathFindAllowCreatures))
            return false;
        if (square.notPathable && !(flags & Qln::PathFindAllowNonPathable))
            return false;
        return !square.notWalkable || (flags & Qln::PathFindAllowNonWalkable) != 0;
    };

    pathsearch::NodeArena<PathNode> arena;
    // Nodes and refused squares; only the nodes count against the limit.
    pathsearch::NodeMap<PathNode> nodes;
    nodes.reserve(static_cast<size_t>(std::clamp(maxComplexity, 16, 4096)));
    int64_t nodeCount = 1;
    pathsearch::OpenList<PushedNode, PushedLess> open;
    NodeCache cache;
    PathNode* current = arena.make(0.f, 0.f, start, nullptr, Qln::InvalidDirection);
    nodes.emplace(start, current);
    PathNode* best = nullptr;
    Qln::PathFindResult result = Qln::PathFindResultNoWay;

    for (;;) {
        if (nodeCount > maxComplexity) {
            result = Qln::PathFindResultTooFar;
            break;
        }
        if (current->pos == goal && (!best || best->cost > current->cost))
            best = current;
        if (best && current->total >= best->cost)
            break;

        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx == 0 && dy == 0)
                    continue;
                const Position pos(current->pos.x + dx, current->pos.y + dy, current->pos.z);
                if (pos.x < 0 || pos.y < 0)
                    continue;
                PathNode* node = cache.find(pos);
                bool inserted = false;
                if (!node) {
                    auto [it, added] = nodes.try_emplace(pos, &s_refused);
                    if (added) {
                        const Square square = squareAt(pos);
                        if (accepted(pos, square)) {
                            it->second = arena.make(0.f, 0.f, pos, nullptr, Qln::InvalidDirection, square.speed);
                            ++nodeCount;
                        }
                    }
                    node = it->second;
                    inserted = added;
                    cache.store(pos, node);
                }
                if (node == &s_refused)
                    continue;
                const Qln::Direction dir = pathsearch::stepDirection(dx, dy);
                const float cost = static_cast<float>(
                    current->cost + node->speed * (pathsearch::isDiagonal(dir) ? 3.0 : 1.0) / 100.0);
                if (!inserted && node->cost <= cost)
                    continue;
                node->prev = current;
                node->cost = cost;
                const double distance = std::sqrt(double(goal.y - pos.y) * (goal.y - pos.y) + double(goal.x - pos.x) * (goal.x - pos.x));
                node->total = static_cast<float>(distance + cost);
                node->dir = dir;
                open.push({node, node->total});
            }
        }
        // An entry pushed before its node improved is passed over: the node was expanded with
        // its better cost when its newer entry came first, so expanding it again would change
        // no neighbour, and the stopping rules give the same answer at the next entry.
        PathNode* next = nullptr;
        while (!open.empty() && !next) {
            const PushedNode entry = open.pop();
            if (entry.total == entry.node->total)
                next = entry.node;
        }
        if (!next)
            break;
        current = next;
    }

    if (best) {
        for (const PathNode* node = best; node->prev; node = node->prev)
            dirs.push_back(node->dir);
        std::reverse(dirs.begin(), dirs.end());
        result = Qln::PathFindResultOk;
    }
    return {dirs, result};
}

bool Map::isSightClear(const Position& from, const Position& to) const
{
    if (from == to)
        return true;
    const Position& a = from.z <= to.z ? from : to;
    const Position& b = from.z <= to.z ? to : from;

    const auto sign = [](int64_t v) { return static_cast<int>((v > 0) - (v < 0)); };
    const int stepX = sign(int64_t(b.x) - a.x);
    const int stepY = sign(int64_t(b.y) - a.y);
    // 64-bit: a product of two coordinates does not fit in 32 bits.
    const int64_t dxInv = int64_t(a.x) - b.x;
    const int64_t dy = int64_t(b.y) - a.y;
    const int64_t k = int64_t(b.y) * dxInv + dy * b.x;
    const auto error = [&](int64_t x, int64_t y) { return std::llabs(dxInv * y + dy * x - k); };

    int x = a.x;
    int y = a.y;
    while (x != b.x || y != b.y) {
        const int nx = x + stepX;
        const int ny = y + stepY;
        const int64_t e1 = error(nx, y);
        const int64_t e2 = error(x, ny);
        const int64_t e3 = error(nx, ny);
        if (y != b.y && (x == b.x || e1 > e2 || e1 > e3))
            y = ny;
        if (x != b.x && (y == b.y || e2 > e1 || e2 > e3))
            x = nx;
        const TilePtr& tile = getTile(Position(x, y, a.z));
        if (tile && tile->hasFlag(Tile::BlockProjectile))
            return false;
    }
    for (int z = a.z; z < b.z; ++z) {
        const TilePtr& tile = getTile(Position(b.x, b.y, static_cast<uint8_t>(z)));
        if (tile && !tile->isEmpty())
            return false;
    }
    return true;
}

uint8_t Map::getMinimapColor(const Position& pos) const
{
    if (const TilePtr& tile = getTile(pos)) {
        const uint8_t color = tile->getMinimapColorByte();
        if (color != 0)
            return color;
    }
    return g_minimap.getTile(pos).color;
}

bool Tile::canShoot(int distance) const
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (!player)
        return false;
    const Position from = player->getPosition();
    if (distance > 0 && std::max(std::abs(m_position.x - from.x), std::abs(m_position.y - from.y)) > distance)
        return false;
    return g_map.isSightClear(from, m_position);
}
