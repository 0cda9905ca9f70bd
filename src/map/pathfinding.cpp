#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "assets/thingtypemanager.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "game/thing.h"
#include "map/map.h"
#include "map/minimap.h"
#include "map/pathsearch.h"
#include "map/tile.h"

namespace {

// A square a search met, in the page of its 64 x 64 area.
struct Cell
{
    // The cost of the cheapest known route from the start; REFUSED for a square the search may
    // not enter, so that the test for a better route passes it over too.
    float cost;
    // The cost plus the straight distance to the goal, as last pushed: an open-list entry with
    // another total was pushed before the square improved.
    float total;
    // The search that met it: a cell that another search left counts as not met.
    uint32_t search;
    // The speed of the square, read once per search.
    uint16_t speed;
    Qln::Direction dir;
};
static_assert(sizeof(Cell) == 16, "four cells to a cache line");
constexpr float REFUSED = -1.f;

// The cells of the searches of one thread, in pages of 64 x 64 squares of a floor, made or
// taken from earlier searches as a search reaches them: the eight neighbours of a square are
// found by indexing, nearly always in the page asked for a moment before, with no hashing of
// positions, and a new search starts by counting up rather than by clearing. A page also
// remembers the four tile blocks of 32 x 32 it covers, looked up when a search first reads one.
class SearchCells
{
public:
    static constexpr int SHIFT = 6;
    static constexpr int SIDE = 1 << SHIFT;
    static constexpr uint32_t CELLS = SIDE * SIDE;
    static_assert(SIDE == 2 * TileBlock::SIZE, "a page covers two by two tile blocks");

    void begin()
    {
        m_used = 0;
        m_directory.clear();
        m_lastPage = nullptr;
        if (++m_search == 0) {
            for (const auto& page : m_pages)
                for (Cell& cell : page->cells)
                    cell.search = 0;
            m_search = 1;
        }
    }
    // A search that went far leaves no more than a few pages behind.
    void end()
    {
        if (m_pages.size() > KEPT_PAGES)
            m_pages.resize(KEPT_PAGES);
    }
    uint32_t search() const { return m_search; }

    // The reference of the cell of a square with x and y at least 0: its page's number and its
    // place in the page.
    uint32_t refOf(int x, int y)
    {
        return page(x, y) << (2 * SHIFT) | (uint32_t(y) & (SIDE - 1)) << SHIFT | (uint32_t(x) & (SIDE - 1));
    }
    Cell& at(uint32_t ref) { return m_pages[ref >> (2 * SHIFT)]->cells[ref & (CELLS - 1)]; }
    int xOf(uint32_t ref) const { return m_pages[ref >> (2 * SHIFT)]->x + int(ref & (SIDE - 1)); }
    int yOf(uint32_t ref) const { return m_pages[ref >> (2 * SHIFT)]->y + int(ref >> SHIFT & (SIDE - 1)); }
    // Whether the eight neighbours of the square share its page: the neighbour (dx, dy) then
    // has the reference ref + dy * SIDE + dx.
    static bool isInner(int x, int y)
    {
        const int column = x & (SIDE - 1);
        const int row = y & (SIDE - 1);
        return column != 0 && column != SIDE - 1 && row != 0 && row != SIDE - 1;
    }
    // The tile block of the live floor holding the square of `ref` (x and y below 65535), or
    // null; `find` looks a block up by its key the first time this search asks for it.
    template<typename Find> const TileBlock* blockOf(uint32_t ref, Find&& find)
    {
        Page& page = *m_pages[ref >> (2 * SHIFT)];
        const unsigned quarter = (ref >> (SHIFT + 4) & 2) | (ref >> 5 & 1);
        if (!(page.blocksRead & 1u << quarter)) {
            page.blocks[quarter] = find(
                Position(page.x + int(quarter & 1) * TileBlock::SIZE, page.y + int(quarter >> 1) * TileBlock::SIZE, 0));
            page.blocksRead |= uint8_t(1u << quarter);
        }
        return page.blocks[quarter];
    }

private:
    static constexpr size_t KEPT_PAGES = 16;
    struct Page
    {
        int x;
        int y;
        // The tile blocks of the quarters (west, east) x (north, south), for those the bits of
        // blocksRead tell were looked up in this search.
        std::array<const TileBlock*, 4> blocks;
        uint8_t blocksRead;
        std::array<Cell, CELLS> cells;
    };

    uint32_t page(int x, int y)
    {
        const uint64_t key = (uint64_t(uint32_t(x) >> SHIFT) << 32) | (uint32_t(y) >> SHIFT);
        if (key == m_lastKey && m_lastPage)
            return m_lastNumber;
        const auto [it, made] = m_directory.try_emplace(key, m_used);
        if (made) {
            if (m_used == m_pages.size()) {
                m_pages.push_back(std::make_unique_for_overwrite<Page>());
                for (Cell& cell : m_pages.back()->cells)
                    cell.search = 0;
            }
            Page& taken = *m_pages[m_used];
            taken.x = x & ~(SIDE - 1);
            taken.y = y & ~(SIDE - 1);
            taken.blocksRead = 0;
            ++m_used;
        }
        m_lastKey = key;
        m_lastNumber = it->second;
        m_lastPage = m_pages[it->second].get();
        return m_lastNumber;
    }

    std::vector<std::unique_ptr<Page>> m_pages;
    // The pages of this search by the key of their area, and how many it took.
    absl::flat_hash_map<uint64_t, uint32_t> m_directory;
    uint32_t m_used = 0;
    uint32_t m_search = 0;
    uint64_t m_lastKey = 0;
    uint32_t m_lastNumber = 0;
    Page* m_lastPage = nullptr;
};

// The cost of a step onto a square of a speed, straight (0) and diagonal (1): speed x (1 or 3)
// / 100 in double, as the search adds it, for the speeds met last, by the low bits of the
// speed. Values of the speed alone, so a thread keeps them from search to search.
class StepCosts
{
public:
    const double* of(uint16_t speed)
    {
        Entry& entry = m_entries[speed & (SLOTS - 1)];
        if (entry.speed != speed) {
            entry.speed = speed;
            entry.costs[0] = speed * 1.0 / 100.0;
            entry.costs[1] = speed * 3.0 / 100.0;
        }
        return entry.costs;
    }

private:
    static constexpr size_t SLOTS = 64;
    struct Entry
    {
        double costs[2];
        // Beyond any speed: none computed yet.
        uint32_t speed = UINT32_MAX;
    };
    std::array<Entry, SLOTS> m_entries{};
};

// The eight steps in the order the search tries them, with their directions.
struct Step
{
    int dx;
    int dy;
    Qln::Direction dir;
    bool diagonal;
};
constexpr std::array<Step, 8> makeSteps()
{
    std::array<Step, 8> steps{};
    size_t i = 0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx != 0 || dy != 0)
                steps[i++] = {dx, dy, pathsearch::stepDirection(dx, dy), dx != 0 && dy != 0};
    return steps;
}
constexpr std::array<Step, 8> STEPS = makeSteps();

// Calls f with each step as a compile-time constant, in the order of STEPS.
template<typename F, size_t... I> void forEachStep(F&& f, std::index_sequence<I...>)
{
    (f(std::integral_constant<size_t, I>()), ...);
}

// The route from the start to the square (x, y): back from it by the cells' directions.
Map::PathDirections walkBack(SearchCells& cells, int x, int y, const Position& start)
{
    Map::PathDirections dirs;
    while (x != start.x || y != start.y) {
        const Qln::Direction dir = cells.at(cells.refOf(x, y)).dir;
        dirs.push_back(dir);
        const Step& step = *std::find_if(STEPS.begin(), STEPS.end(), [dir](const Step& s) { return s.dir == dir; });
        x -= step.dx;
        y -= step.dy;
    }
    std::reverse(dirs.begin(), dirs.end());
    return dirs;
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
    // A creature refuses a square that is not the goal.
    const bool creatureRefuses = !ignoreCreatures && !allowCreatures;
    // The live squares by their blocks' walk words: the floor's blocks do not change while the
    // search runs.
    const auto* blocks = z < m_floors.size() ? &m_floors[z].blocks : nullptr;
    const uint32_t typesGeneration = g_things.getGeneration();
    const auto findBlock = [&](const Position& corner) -> const TileBlock* {
        const auto it = blocks->find(TileBlock::keyOf(corner));
        if (it == blocks->end())
            return nullptr;
        it->second.refreshWalkWords(typesGeneration);
        return &it->second;
    };
    const auto isAware = [&aware](int x, int y) {
        return aware.x0 <= x && x <= aware.x1 && aware.y0 <= y && y <= aware.y1;
    };

    // Kept by the thread between searches, for their pages and step costs; a search leaves
    // nothing in them that the next one reads.
    static thread_local SearchCells cells;
    static thread_local StepCosts stepCosts;

    // The speed of an aware square with x and y at least 0 that the search may enter, or -1.
    const auto liveSpeed = [&](uint32_t ref, int x, int y, bool isGoal) -> int {
        const TileBlock* block = blocks && x < 65535 && y < 65535 ? cells.blockOf(ref, findBlock) : nullptr;
        const uint32_t word = block ? block->walkWord(TileBlock::slotOf(Position(x, y, z))) : 0;
        if (!(word & TileBlock::WalkTile)) {
            // Neither pathable nor walkable.
            if (!isGoal && !allowNotPathable)
                return -1;
            return allowNotWalkable ? 100 : -1;
        }
        if (!isGoal) {
            if ((word & TileBlock::WalkCreature) && creatureRefuses)
                return -1;
            if ((word & TileBlock::WalkNotPathable) && !allowNotPathable)
                return -1;
        }
        if (!allowNotWalkable) {
            if (!(word & TileBlock::WalkGround))
                return -1;
            // Whether a creature blocks depends on the creature: asked of the tile.
            if ((word & TileBlock::WalkCreature) && !ignoreCreatures &&
                !block->get(Position(x, y, z))->isWalkable(false))
                return -1;
        }
        return int(word >> TileBlock::WALK_SPEED_SHIFT);
    };
    // The same for a square beyond the aware range, from the minimap.
    const auto minimapSpeed = [&](int x, int y, bool isGoal) -> int {
        const MinimapTile tile = g_minimap.getTile(Position(x, y, z));
        if (!tile.wasSeen())
            return allowNotSeen ? tile.speed * 10 : -1;
        if (!isGoal && tile.hasFlag(MinimapTileNotPathable) && !allowNotPathable)
            return -1;
        if (tile.hasFlag(MinimapTileNotWalkable) && !allowNotWalkable)
            return -1;
        return tile.speed * 10;
    };

    cells.begin();
    const uint32_t search = cells.search();
    pathsearch::KeyedHeap open;
    // The start's cell; one outside the pages for a start the pages cannot file.
    Cell outside{};
    const bool startFiled = start.x >= 0 && start.y >= 0;
    uint32_t currentRef = startFiled ? cells.refOf(start.x, start.y) : 0;
    Cell* current = startFiled ? &cells.at(currentRef) : &outside;
    *current = {0.f, 0.f, search, 0, Qln::InvalidDirection};
    int currentX = start.x;
    int currentY = start.y;
    int64_t nodes = 1;
    const Cell* best = nullptr;
    int bestX = 0;
    int bestY = 0;
    Qln::PathFindResult result = Qln::PathFindResultNoWay;

    // Files a square the search meets for the first time: false when the search may not enter
    // it; the square counts as a node when filed. Kept out of line and relax inlined at its
    // nine places: most neighbours were met before, and a call for each costs more than the
    // test that passes them over. (The GNU spelling: the standard attribute does not apply to
    // a lambda before C++23.)
    const auto meet = [&](Cell & cell, uint32_t ref, int x, int y) __attribute__((noinline))
    {
        const bool isGoal = x == goal.x && y == goal.y;
        const int speed = isAware(x, y) ? liveSpeed(ref, x, y, isGoal) : minimapSpeed(x, y, isGoal);
        cell.search = search;
        if (speed < 0) {
            cell.cost = REFUSED;
            cell.speed = 0;
            return false;
        }
        cell.speed = static_cast<uint16_t>(speed);
        ++nodes;
        return true;
    };
    StepCosts& costs = stepCosts;
    // Relaxes the neighbour of the current square by one step.
    const auto relax = [&](Cell & cell, uint32_t ref, int x, int y, const Step& step) __attribute__((always_inline))
    {
        const bool met = cell.search == search;
        if (!met && !meet(cell, ref, x, y))
            return;
        const float cost = static_cast<float>(current->cost + costs.of(cell.speed)[step.diagonal]);
        if (met && cell.cost <= cost)
            return;
        cell.cost = cost;
        cell.total = static_cast<float>(distanceTo(x, y) + cost);
        cell.dir = step.dir;
        open.push(std::bit_cast<uint32_t>(cell.total), ref);
    };

    for (;;) {
        if (nodes > maxComplexity) {
            result = Qln::PathFindResultTooFar;
            break;
        }
        if (currentX == goal.x && currentY == goal.y && (!best || best->cost > current->cost)) {
            best = current;
            bestX = currentX;
            bestY = currentY;
        }
        if (best && current->total >= best->cost)
            break;

        if (current != &outside && SearchCells::isInner(currentX, currentY)) {
            // Every neighbour in the current page, at a fixed distance from the current cell.
            forEachStep(
                [&](auto i) {
                    constexpr Step step = STEPS[i];
                    constexpr int offset = step.dy * SearchCells::SIDE + step.dx;
                    relax(current[offset], currentRef + uint32_t(offset), currentX + step.dx, currentY + step.dy, step);
                },
                std::make_index_sequence<STEPS.size()>());
        } else {
            // Squares beyond the largest coordinate are passed over like those below 0.
            for (const Step& step : STEPS) {
                const int64_t x = int64_t(currentX) + step.dx;
                const int64_t y = int64_t(currentY) + step.dy;
                if (x < 0 || y < 0 || x > INT32_MAX || y > INT32_MAX)
                    continue;
                const uint32_t ref = cells.refOf(int(x), int(y));
                relax(cells.at(ref), ref, int(x), int(y), step);
            }
        }
        // An entry pushed before its cell improved is passed over: the cell was expanded with
        // its better cost when its newer entry came first, so expanding it again would change
        // no neighbour, and the stopping rules give the same answer at the next entry.
        bool found = false;
        while (!open.empty() && !found) {
            const uint64_t entry = open.pop();
            const uint32_t ref = pathsearch::KeyedHeap::valueOf(entry);
            if (pathsearch::KeyedHeap::keyOf(entry) == std::bit_cast<uint32_t>(cells.at(ref).total)) {
                currentRef = ref;
                found = true;
            }
        }
        if (!found)
            break;
        current = &cells.at(currentRef);
        currentX = cells.xOf(currentRef);
        currentY = cells.yOf(currentRef);
    }

    if (best) {
        dirs = walkBack(cells, bestX, bestY, start);
        result = Qln::PathFindResultOk;
    }
    cells.end();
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
