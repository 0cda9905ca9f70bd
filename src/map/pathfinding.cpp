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
    // The straight distance to the goal, the estimate added to the cost.
    double distance = 0;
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

// The node or refusal of each square a search met, in pages of 64 x 64 squares of one floor
// made as the search reaches them: the eight neighbours of a square are found by indexing,
// nearly always in the page asked for a moment before, with no hashing of positions.
class SquarePages
{
public:
    // The slot of a square with x and y at least 0: null until the search meets it.
    PathNode*& slot(int x, int y)
    {
        const uint64_t key = (uint64_t(uint32_t(x) >> SHIFT) << 32) | (uint32_t(y) >> SHIFT);
        if (key != m_lastKey || !m_lastPage) {
            Page*& page = m_directory[key];
            if (!page) {
                m_pages.push_back(std::make_unique<Page>());
                page = m_pages.back().get();
            }
            m_lastKey = key;
            m_lastPage = page;
        }
        return (*m_lastPage)[size_t(y & (SIDE - 1)) * SIDE + size_t(x & (SIDE - 1))];
    }

private:
    static constexpr int SHIFT = 6;
    static constexpr int SIDE = 1 << SHIFT;
    using Page = std::array<PathNode*, SIDE * SIDE>;
    std::vector<std::unique_ptr<Page>> m_pages;
    absl::flat_hash_map<uint64_t, Page*> m_directory;
    uint64_t m_lastKey = 0;
    Page* m_lastPage = nullptr;
};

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

    // The squares of the floor that are in the aware range: the live map's; the minimap's beyond.
    const SquareArea aware = awareArea(start.z, m_awareRange);
    const auto isAware = [&aware](const Position& pos) {
        return aware.x0 <= pos.x && pos.x <= aware.x1 && aware.y0 <= pos.y && pos.y <= aware.y1;
    };
    const auto distanceTo = [&goal](const Position& pos) {
        return std::sqrt(double(goal.y - pos.y) * (goal.y - pos.y) + double(goal.x - pos.x) * (goal.x - pos.x));
    };

    const auto squareAt = [&](const Position& pos) -> Square {
        if (isAware(pos)) {
            const TilePtr& tile = getTile(pos);
            if (!tile)
                return {true, true, true, false, 100.f};
            const bool walkable = tile->isWalkable(ignoreCreatures);
            return {true, !walkable, tile->hasFlag(Tile::NotPathable),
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
    SquarePages squares;
    int64_t nodeCount = 1;
    pathsearch::OpenList<PushedNode, PushedLess> open;
    PathNode* current = arena.make(0.f, 0.f, start, nullptr, Qln::InvalidDirection, 0.f, distanceTo(start));
    if (start.x >= 0 && start.y >= 0)
        squares.slot(start.x, start.y) = current;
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
                PathNode*& slot = squares.slot(pos.x, pos.y);
                const bool inserted = !slot;
                if (inserted) {
                    const Square square = squareAt(pos);
                    if (accepted(pos, square)) {
                        slot = arena.make(0.f, 0.f, pos, nullptr, Qln::InvalidDirection, square.speed, distanceTo(pos));
                        ++nodeCount;
                    } else {
                        slot = &s_refused;
                    }
                }
                PathNode* node = slot;
                if (node == &s_refused)
                    continue;
                const Qln::Direction dir = pathsearch::stepDirection(dx, dy);
                const float cost = static_cast<float>(
                    current->cost + node->speed * (pathsearch::isDiagonal(dir) ? 3.0 : 1.0) / 100.0);
                if (!inserted && node->cost <= cost)
                    continue;
                node->prev = current;
                node->cost = cost;
                node->total = static_cast<float>(node->distance + cost);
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
