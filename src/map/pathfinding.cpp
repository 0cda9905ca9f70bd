#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "game/game.h"
#include "game/localplayer.h"
#include "game/thing.h"
#include "map/map.h"
#include "map/minimap.h"
#include "map/pathsearch.h"
#include "map/tile.h"

namespace {

// A square the search met and may enter. Nodes are known by their index in the search's
// store: the open list's entries and the square pages hold 32-bit indexes, half a pointer.
struct PathNode
{
    float cost;
    float total;
    // The straight distance to the goal, the estimate added to the cost.
    double distance;
    // The speed of the square, read once per search.
    float speed;
    uint32_t prev;
    int32_t x;
    int32_t y;
    Qln::Direction dir;
};

// What a square page holds for a square the search has not met, and for one it may not enter
// (its tile is read only once either way).
constexpr uint32_t UNMET = 0;
constexpr uint32_t REFUSED = UINT32_MAX;
// A node's slot holds its index plus one. No node: what the start comes from.
constexpr uint32_t NO_NODE = UINT32_MAX;

// The nodes of one search in chunks that never move.
class NodeStore
{
public:
    uint32_t add(const PathNode& node)
    {
        if ((m_count & (CHUNK - 1)) == 0)
            m_chunks.push_back(std::make_unique_for_overwrite<PathNode[]>(CHUNK));
        m_chunks.back()[m_count & (CHUNK - 1)] = node;
        return m_count++;
    }
    PathNode& operator[](uint32_t index) { return m_chunks[index >> SHIFT][index & (CHUNK - 1)]; }
    uint32_t size() const { return m_count; }

private:
    static constexpr int SHIFT = 10;
    static constexpr uint32_t CHUNK = 1u << SHIFT;
    std::vector<std::unique_ptr<PathNode[]>> m_chunks;
    uint32_t m_count = 0;
};

// The open list of findPath orders by the total a node had when it was pushed.
struct PushedNode
{
    float total;
    uint32_t node;
};
struct PushedLess
{
    bool operator()(const PushedNode& a, const PushedNode& b) const { return a.total < b.total; }
};

// The slot value of each square a search met, in pages of 64 x 64 squares of one floor made
// as the search reaches them: the eight neighbours of a square are found by indexing, nearly
// always in the page asked for a moment before, with no hashing of positions.
class SquarePages
{
public:
    static constexpr int SHIFT = 6;
    static constexpr int SIDE = 1 << SHIFT;

    // The slot of a square with x and y at least 0: UNMET until the search meets it.
    uint32_t& slot(int x, int y) { return page(x, y)[size_t(y & (SIDE - 1)) * SIDE + size_t(x & (SIDE - 1))]; }
    // The slot of a square whose eight neighbours share its page, or null: the neighbour
    // (dx, dy) is at dy * SIDE + dx from it.
    uint32_t* inner(int x, int y)
    {
        const int column = x & (SIDE - 1);
        const int row = y & (SIDE - 1);
        if (x < 0 || y < 0 || column == 0 || column == SIDE - 1 || row == 0 || row == SIDE - 1)
            return nullptr;
        return &page(x, y)[size_t(row) * SIDE + size_t(column)];
    }

private:
    using Page = std::array<uint32_t, SIDE * SIDE>;
    uint32_t* page(int x, int y)
    {
        const uint64_t key = (uint64_t(uint32_t(x) >> SHIFT) << 32) | (uint32_t(y) >> SHIFT);
        if (key != m_lastKey || !m_lastPage) {
            Page*& page = m_directory[key];
            if (!page) {
                m_pages.push_back(std::make_unique<Page>());
                page = m_pages.back().get();
            }
            m_lastKey = key;
            m_lastPage = page->data();
        }
        return m_lastPage;
    }

    std::vector<std::unique_ptr<Page>> m_pages;
    absl::flat_hash_map<uint64_t, Page*> m_directory;
    uint64_t m_lastKey = 0;
    uint32_t* m_lastPage = nullptr;
};

// The eight steps in the order the search tries them, with their directions and the factor of
// a step's cost.
struct Step
{
    int dx;
    int dy;
    Qln::Direction dir;
    double factor;
};
constexpr std::array<Step, 8> makeSteps()
{
    std::array<Step, 8> steps{};
    size_t i = 0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx != 0 || dy != 0)
                steps[i++] = {dx, dy, pathsearch::stepDirection(dx, dy), dx != 0 && dy != 0 ? 3.0 : 1.0};
    return steps;
}
constexpr std::array<Step, 8> STEPS = makeSteps();

// The lines a tile's walk tests read, in three levels that each need the one before: the tile's
// flag word and stack vector, the stack's first entry, and the thing it points to.
void prefetchTile(const Tile& tile)
{
    // The flag word lies beside the position.
    __builtin_prefetch(&tile.getPosition());
    __builtin_prefetch(&tile.getThings());
}
void prefetchStack(const Tile& tile)
{
    if (!tile.isEmpty())
        __builtin_prefetch(tile.getThings().data());
}
void prefetchBottom(const Tile& tile)
{
    if (tile.isEmpty())
        return;
    const char* thing = reinterpret_cast<const char*>(tile.getThings().front().get());
    for (size_t offset = 0; offset < sizeof(Thing); offset += 64)
        __builtin_prefetch(thing + offset);
}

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

    const uint8_t z = start.z;
    // The squares of the floor that are in the aware range: the live map's; the minimap's beyond.
    const SquareArea aware = awareArea(z, m_awareRange);
    const auto distanceTo = [&goal](int x, int y) {
        return std::sqrt(double(goal.y - y) * (goal.y - y) + double(goal.x - x) * (goal.x - x));
    };

    const bool allowNotSeen = (flags & Qln::PathFindAllowNotSeenTiles) != 0;
    const bool allowCreatures = (flags & Qln::PathFindAllowCreatures) != 0;
    const bool allowNotPathable = (flags & Qln::PathFindAllowNonPathable) != 0;
    const bool allowNotWalkable = (flags & Qln::PathFindAllowNonWalkable) != 0;
    // The live tiles by their blocks, the block of the square read last remembered: the floor's
    // blocks do not change while the search runs.
    const auto* blocks = z < m_floors.size() ? &m_floors[z].blocks : nullptr;
    uint32_t blockKey = UINT32_MAX;
    const TileBlock* block = nullptr;
    const auto isAware = [&aware](int x, int y) {
        return aware.x0 <= x && x <= aware.x1 && aware.y0 <= y && y <= aware.y1;
    };
    // The tile of an aware square with x and y at least 0, or null.
    const auto liveTile = [&](int x, int y) -> const Tile* {
        if (!blocks || x >= 65535 || y >= 65535)
            return nullptr;
        const Position pos(x, y, z);
        const uint32_t key = TileBlock::keyOf(pos);
        if (key != blockKey) {
            const auto it = blocks->find(key);
            block = it == blocks->end() ? nullptr : &it->second;
            blockKey = key;
        }
        return block ? block->get(pos).get() : nullptr;
    };
    // The speed of an aware square the search may enter, or a negative number. The tile's flag
    // word refuses it before its ground is read where it can.
    const auto liveSpeed = [&](const Tile* tile, bool isGoal) -> float {
        if (!tile) {
            // Neither pathable nor walkable.
            if (!isGoal && !allowNotPathable)
                return -1.f;
            return allowNotWalkable ? 100.f : -1.f;
        }
        if (!isGoal) {
            const uint32_t tileFlags = tile->getFlags();
            if ((tileFlags & Tile::HasCreature) && !ignoreCreatures && !allowCreatures)
                return -1.f;
            if ((tileFlags & Tile::NotPathable) && !allowNotPathable)
                return -1.f;
        }
        if (!allowNotWalkable && !tile->isWalkable(ignoreCreatures))
            return -1.f;
        return static_cast<float>(tile->getGroundSpeed());
    };
    // The same for a square beyond the aware range, from the minimap.
    const auto minimapSpeed = [&](int x, int y, bool isGoal) -> float {
        const MinimapTile tile = g_minimap.getTile(Position(x, y, z));
        if (!tile.wasSeen())
            return allowNotSeen ? static_cast<float>(tile.speed) * 10.f : -1.f;
        if (!isGoal && tile.hasFlag(MinimapTileNotPathable) && !allowNotPathable)
            return -1.f;
        if (tile.hasFlag(MinimapTileNotWalkable) && !allowNotWalkable)
            return -1.f;
        return static_cast<float>(tile.speed) * 10.f;
    };

    NodeStore nodes;
    // Nodes and refused squares; only the nodes count against the limit.
    SquarePages squares;
    pathsearch::OpenList<PushedNode, PushedLess> open;
    uint32_t currentIndex = nodes.add({0.f, 0.f, distanceTo(start.x, start.y), 0.f, NO_NODE, start.x, start.y,
                                       Qln::InvalidDirection});
    if (start.x >= 0 && start.y >= 0)
        squares.slot(start.x, start.y) = currentIndex + 1;
    const PathNode* best = nullptr;
    Qln::PathFindResult result = Qln::PathFindResultNoWay;

    for (;;) {
        if (int64_t(nodes.size()) > maxComplexity) {
            result = Qln::PathFindResultTooFar;
            break;
        }
        PathNode& current = nodes[currentIndex];
        if (current.x == goal.x && current.y == goal.y && (!best || best->cost > current.cost))
            best = &current;
        if (best && current.total >= best->cost)
            break;

        // The slots of the neighbours first, and the tiles of those met for the first time, whose
        // lines are asked for level by level so that their misses overlap rather than follow
        // one another.
        uint32_t* const around = squares.inner(current.x, current.y);
        std::array<uint32_t*, 8> slots;
        std::array<const Tile*, 8> tiles;
        int firstReads = 0;
        for (size_t i = 0; i < STEPS.size(); ++i) {
            const int x = current.x + STEPS[i].dx;
            const int y = current.y + STEPS[i].dy;
            tiles[i] = nullptr;
            if (around)
                slots[i] = around + STEPS[i].dy * SquarePages::SIDE + STEPS[i].dx;
            else
                slots[i] = x < 0 || y < 0 ? nullptr : &squares.slot(x, y);
            if (slots[i] && *slots[i] == UNMET && isAware(x, y)) {
                tiles[i] = liveTile(x, y);
                if (tiles[i]) {
                    prefetchTile(*tiles[i]);
                    ++firstReads;
                }
            }
        }
        if (firstReads > 1) {
            for (const Tile* tile : tiles)
                if (tile)
                    prefetchStack(*tile);
            for (const Tile* tile : tiles)
                if (tile)
                    prefetchBottom(*tile);
        }
        for (size_t i = 0; i < STEPS.size(); ++i) {
            uint32_t* const slot = slots[i];
            if (!slot)
                continue;
            const Step& step = STEPS[i];
            const bool inserted = *slot == UNMET;
            if (inserted) {
                const int x = current.x + step.dx;
                const int y = current.y + step.dy;
                const bool isGoal = x == goal.x && y == goal.y;
                const float speed = isAware(x, y) ? liveSpeed(tiles[i], isGoal) : minimapSpeed(x, y, isGoal);
                if (speed < 0) {
                    *slot = REFUSED;
                    continue;
                }
                *slot = nodes.add({0.f, 0.f, distanceTo(x, y), speed, NO_NODE, x, y, Qln::InvalidDirection}) + 1;
            } else if (*slot == REFUSED) {
                continue;
            }
            const uint32_t index = *slot - 1;
            PathNode& node = nodes[index];
            const float cost = static_cast<float>(current.cost + node.speed * step.factor / 100.0);
            if (!inserted && node.cost <= cost)
                continue;
            node.prev = currentIndex;
            node.cost = cost;
            node.total = static_cast<float>(node.distance + cost);
            node.dir = step.dir;
            open.push({node.total, index});
        }
        // An entry pushed before its node improved is passed over: the node was expanded with
        // its better cost when its newer entry came first, so expanding it again would change
        // no neighbour, and the stopping rules give the same answer at the next entry.
        uint32_t next = NO_NODE;
        while (!open.empty() && next == NO_NODE) {
            const PushedNode entry = open.pop();
            if (entry.total == nodes[entry.node].total)
                next = entry.node;
        }
        if (next == NO_NODE)
            break;
        currentIndex = next;
    }

    if (best) {
        for (const PathNode* node = best; node->prev != NO_NODE; node = &nodes[node->prev])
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
