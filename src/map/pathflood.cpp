/*
 * Floods outward from a start square, cheapest accumulated cost first, and records for each square
 * it reaches its cost, step count, direction from the previous square and that square's position,
 * keyed by the position's string. A string map of options decides which squares may be crossed,
 * where the flood ends and how far it may go. Squares known to the map are read from their live
 * tiles, and other squares from the minimap. The nodes live in one arena for the whole call, the
 * node map files each square once (null when it may never be entered), and the open list may hold
 * a node more than once after its total improves.
 */
#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "core/logger.h"
#include "core/stdext/cast.h"
#include "game/creature.h"
#include "map/map.h"
#include "map/minimap.h"
#include "map/pathasync.h"
#include "map/pathsearch.h"
#include "map/tile.h"

namespace {

// The total a newly met square starts with, so that the first value expand offers is smaller and
// gets taken.
constexpr float NOT_REACHED = 10'000'000.f;
// About 250 steps over open ground: enough for any route a script shows, and a bound on the
// memory an unseen flood with a large step limit may take.
constexpr size_t MAX_NODES = 250'000;

// Orders the open list by the total a node has when it is compared, so the cheapest square known
// so far comes out first.
struct TotalLess
{
    bool operator()(const RouteNode* a, const RouteNode* b) const { return a->total < b->total; }
};

// Keeps empty parts: "a,,b" gives three parts and "" gives one empty part. The views point into
// `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text)
{
    std::vector<std::string_view> parts;
    size_t begin = 0;
    for (;;) {
        const size_t comma = text.find(',', begin);
        parts.push_back(text.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin));
        if (comma == std::string_view::npos)
            return parts;
        begin = comma + 1;
    }
}

// The parts of "a,b,c..." as integers when there are exactly `count`; empty otherwise. A part
// that is not an integer throws the cast exception.
std::vector<int> integers(const Map::EveryPathOptions& options, const std::string& key, size_t count)
{
    const auto it = options.find(key);
    if (it == options.end())
        return {};
    const std::vector<std::string_view> parts = split(it->second);
    if (parts.size() != count)
        return {};
    std::vector<int> values;
    for (const std::string_view part : parts)
        values.push_back(stdext::checked_cast<int>(part));
    return values;
}

// A flag is on when its key is present with a value that is neither empty nor "0". The margin is
// turned on by the presence of either margin key alone.
struct Options
{
    explicit Options(const Map::EveryPathOptions& options)
    {
        const auto on = [&options](const char* key) {
            const auto it = options.find(key);
            return it != options.end() && !it->second.empty() && it->second != "0";
        };
        ignoreLastCreature = on("ignoreLastCreature");
        ignoreCreatures = on("ignoreCreatures");
        ignoreNonPathable = on("ignoreNonPathable");
        ignoreNonWalkable = on("ignoreNonWalkable");
        ignoreStairs = on("ignoreStairs");
        ignoreCost = on("ignoreCost");
        allowUnseen = on("allowUnseen");
        allowOnlyVisibleTiles = on("allowOnlyVisibleTiles");
        margin = options.contains("marginMin") || options.contains("marginMax");
        // "x,y,z" as the destination. Any other count of parts leaves the default Position, which
        // the flood then compares against.
        if (const std::vector<int> v = integers(options, "destination", 3); !v.empty())
            destination = Position(v[0], v[1], static_cast<uint8_t>(v[2]));
        // "x,y,z,d": the centre of the distance limit and its radius d.
        if (const std::vector<int> v = integers(options, "maxDistanceFrom", 4); !v.empty()) {
            distanceFrom = Position(v[0], v[1], static_cast<uint8_t>(v[2]));
            maxDistance = v[3];
        }
    }

    // Plane distance only, with z ignored. From (100,100) to (103,104), dx 3 and dy 4 give 5: too
    // far for a radius of 4, but not for 5, since the test is strict. A radius of 0 or an invalid
    // centre turns the limit off.
    bool tooFar(const Position& pos) const
    {
        if (maxDistance == 0 || !distanceFrom.isValid())
            return false;
        const double dx = double(pos.x) - distanceFrom.x;
        const double dy = double(pos.y) - distanceFrom.y;
        return std::sqrt(dx * dx + dy * dy) > maxDistance;
    }

    bool ignoreLastCreature, ignoreCreatures, ignoreNonPathable, ignoreNonWalkable, ignoreStairs, ignoreCost;
    bool allowUnseen, allowOnlyVisibleTiles, margin;
    Position destination;
    Position distanceFrom;
    int maxDistance = 0;
};

// The defaults describe a square nothing is known of: unseen, not walkable, not pathable, colour
// 255.
struct Square
{
    bool seen = false;
    bool notWalkable = true;
    bool notPathable = true;
    uint8_t color = 255;
    bool blockingCreature = false;
    float speed = 1000.f;

    bool isStairs() const { return notPathable && color >= 210 && color <= 213; }
};

// Passable creatures and the local player never block.
bool hasBlockingCreature(const Tile& tile)
{
    for (const ThingPtr& thing : tile.getThings()) {
        if (!thing->isCreature())
            continue;
        const auto& creature = static_cast<const Creature&>(*thing);
        if (!creature.isPassable() && !creature.isLocalPlayer())
            return true;
    }
    return false;
}

} // namespace

Map::EveryPathResult Map::findEveryPath(const Position& start, int maxDistance, const EveryPathOptions& options) const
{
    const Options opts(options);
    EveryPathResult result;

    // A known position with no tile gives the default, unseen square. A live tile without ground
    // counts as not walkable. Minimap squares never report a creature, and their speed is scaled
    // by ten.
    const auto squareAt = [&](const Position& pos) -> Square {
        if (isAwareOfPosition(pos)) {
            const TilePtr& tile = getTile(pos);
            if (!tile)
                return {};
            return {true,
                    tile->hasFlag(Tile::NotWalkable) || !tile->getGround(),
                    tile->hasFlag(Tile::NotPathable),
                    tile->getMinimapColorByte(),
                    hasBlockingCreature(*tile),
                    static_cast<float>(tile->getGroundSpeed())};
        }
        if (opts.allowOnlyVisibleTiles)
            return {};
        const MinimapTile tile = g_minimap.getTile(pos);
        return {tile.wasSeen(), tile.hasFlag(MinimapTileNotWalkable), tile.hasFlag(MinimapTileNotPathable), tile.color,
                false,          static_cast<float>(tile.speed) * 10.f};
    };

    pathsearch::NodeArena<RouteNode> arena;
    pathsearch::NodeMap<RouteNode> nodes;
    pathsearch::OpenList<RouteNode*, TotalLess> open;
    // The start costs 1, has a total of 0, no previous node, no steps and no unseen run.
    RouteNode* startNode = arena.make(1.f, 0.f, start, nullptr, 0, 0);
    nodes.emplace(start, startNode);
    open.push(startNode);
    // Nodes at this many steps are recorded but not expanded. Reaching the destination with a
    // margin may lower it.
    int limit = maxDistance;

    while (!open.empty()) {
        RouteNode* node = open.pop();
        const RouteNode* prev = node->prev;
        // A node pushed again after its total improved is popped again, and its entry is then
        // rewritten with its current values. The start has direction -1 and an empty previous
        // position.
        result[node->pos.toString()] = {static_cast<int>(node->total), node->steps,
                                        prev ? getDirectionFromPos(prev->pos, node->pos) : -1,
                                        prev ? prev->pos.toString() : std::string()};
        // Without a margin the flood ends at the destination. With one, it goes on only up to four
        // steps past it: a destination reached in 10 steps lowers the limit to at most 14.
        if (node->pos == opts.destination) {
            if (!opts.margin)
                break;
            limit = std::min(limit, node->steps + 4);
        }
        if (node->steps >= limit)
            continue;

        pathsearch::expand(
            node, nodes, open,
            [&](const Position& pos, int dx, int dy) -> RouteNode* {
                const Square square = squareAt(pos);
                const bool isDestination = pos == opts.destination;
                // A rejected square is filed as null, so no other neighbour tries it again. The
                // destination is exempt from the stairs and non-pathable tests, but not from the
                // walkable test.
                if ((!square.seen && !opts.allowUnseen) ||
                    (square.isStairs() && !opts.ignoreStairs && !isDestination) ||
                    (square.notPathable && !opts.ignoreNonPathable && !isDestination) ||
                    (square.notWalkable && !opts.ignoreNonWalkable) || opts.tooFar(pos))
                    return nullptr;
                // With ignoreLastCreature the blocked square is still recorded as a route's end,
                // with a penalty of 100, but it is never entered. It is recorded once, from the
                // node that met it first.
                if (square.blockingCreature && !opts.ignoreCreatures) {
                    if (opts.ignoreLastCreature)
                        result[pos.toString()] = {static_cast<int>(node->total + 100.f), node->steps + 1,
                                                  pathsearch::stepDirection(dx, dy), node->pos.toString()};
                    return nullptr;
                }
                // An unseen square starts an unseen run; expand then sets the run to the previous
                // node's run plus one.
                return arena.make(square.speed, NOT_REACHED, pos, node, node->steps + 1, square.seen ? 0 : 1);
            },
            [&](const RouteNode& neighbour, int dx, int dy) {
                // A diagonal step costs three times the square's cost: for cost 150, 450
                // diagonally and 150 straight. With ignoreCost every step costs 1.
                const float step = opts.ignoreCost ? 1.f : (dx != 0 && dy != 0 ? 3.f : 1.f) * neighbour.cost;
                return node->total + step;
            });
        // The count includes squares filed as null. Hitting the cap returns what was recorded so
        // far.
        if (nodes.size() > MAX_NODES) {
            g_logger.warning("findEveryPath stopped after {} nodes from {}", MAX_NODES, start);
            break;
        }
    }
    return result;
}
