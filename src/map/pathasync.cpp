/*
 * Finds a route asynchronously. The logic task copies the start floor's tiles and a goal check
 * into a snapshot. A worker then runs a best-first search over that snapshot, with minimap squares
 * added as the search reaches them, and the dispatcher hands the result back to the logic task.
 * The snapshot's node vector is shared with the task and is changed by the search.
 */
#include <algorithm>
#include <cmath>

#include "core/eventdispatcher.h"
#include "core/workerpool.h"
#include "map/map.h"
#include "map/minimap.h"
#include "map/pathasync.h"
#include "map/pathsearch.h"
#include "map/tile.h"

namespace {

// The total of an enterable square not yet reached; blocked snapshot squares get 0 instead.
constexpr float NOT_REACHED = 10'000'000.f;
constexpr int MAX_PASSES = 50'000;
constexpr int MAX_UNSEEN_RUN = 50;
constexpr float UNSEEN_COST = 2000.f;

float distance(const Position& a, const Position& b)
{
    const float dx = static_cast<float>(a.x - b.x);
    const float dy = static_cast<float>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

struct TotalLess
{
    bool operator()(const RouteNode* a, const RouteNode* b) const { return a->total < b->total; }
};

} // namespace

namespace pathasync {

Snapshot takeSnapshot(const Map& map, const Position& start, const Position& goal)
{
    Snapshot snapshot;
    snapshot.nodes = std::make_shared<std::vector<RouteNode>>();
    if (start.z == goal.z) {
        for (const TilePtr& tile : map.getTiles(static_cast<int8_t>(start.z))) {
            const Position& pos = tile->getPosition();
            if (pos == start)
                continue;
            // The goal is always open, so a search can end on it even when it blocks; whether the
            // goal is walkable is checked separately below.
            const bool open = (tile->isWalkable(false) && !tile->hasFlag(Tile::NotPathable)) || pos == goal;
            snapshot.nodes->push_back(
                {static_cast<float>(tile->getGroundSpeed()), open ? NOT_REACHED : 0.f, pos, nullptr, 0, 0});
        }
    }
    // Checked here on the logic task, where the live map and the minimap are safe to read.
    if (map.isAwareOfPosition(goal)) {
        const TilePtr& tile = map.getTile(goal);
        snapshot.goalReachable = tile && tile->isWalkable(false);
    } else {
        snapshot.goalReachable = !g_minimap.getTile(goal).hasFlag(MinimapTileNotWalkable);
    }
    return snapshot;
}

PathFindResultPtr search(const Position& start, const Position& goal, const Snapshot& snapshot)
{
    auto result = std::make_shared<PathFindResult>();
    result->origin = start;
    result->destination = goal;
    if (start == goal) {
        result->status = Qln::PathFindResultSamePosition;
        return result;
    }
    // Different floors or an unwalkable goal leave the status at its default and the path empty.
    if (start.z != goal.z || !snapshot.goalReachable)
        return result;

    pathsearch::NodeArena<RouteNode> arena;
    pathsearch::NodeMap<RouteNode> nodes;
    // The extra room is for the nodes the arena makes for minimap squares met beyond the snapshot.
    nodes.reserve(snapshot.nodes->size() + 1024);
    for (RouteNode& node : *snapshot.nodes)
        nodes.try_emplace(node.pos, &node);
    RouteNode* startNode = arena.make(1.f, 0.f, start, nullptr, 0, 0);
    // The snapshot has no node for the start, so this assignment adds the arena's start node, with
    // total 0 so that it is popped first.
    nodes[start] = startNode;
    pathsearch::OpenList<RouteNode*, TotalLess> open;
    open.push(startNode);
    const float initial = distance(start, goal);

    int passes = 0;
    RouteNode* reached = nullptr;
    for (;;) {
        if (++passes >= MAX_PASSES)
            break;
        if (open.empty())
            break;
        RouteNode* node = open.pop();
        if (node->pos == goal) {
            reached = node;
            break;
        }
        // Squares far beyond the start's distance to the goal are popped but not expanded.
        if (distance(node->pos, goal) > initial + 10000.f)
            continue;
        pathsearch::expand(
            node, nodes, open,
            [&](const Position& pos, int, int) -> RouteNode* {
                // A square with no snapshot node comes from the minimap: refused when flagged
                // (unless it is the goal), else costing its speed times 10, or UNSEEN_COST when
                // never seen.
                const MinimapTile tile = g_minimap.getTileLocked(pos).second;
                if (tile.hasFlag(MinimapTileNotPathable | MinimapTileNotWalkable | MinimapTileBlocked) && pos != goal)
                    return nullptr;
                const bool seen = tile.hasFlag(MinimapTileWasSeen);
                return arena.make(seen ? static_cast<float>(tile.speed) * 10.f : UNSEEN_COST, NOT_REACHED, pos, node,
                                  node->steps + 1, seen ? 0 : 1);
            },
            [&](const RouteNode& neighbour, int dx, int dy) {
                if (neighbour.unseen > MAX_UNSEEN_RUN)
                    return pathsearch::NO_VALUE;
                const float f = dx != 0 && dy != 0 ? 3.f : 1.f;
                // A diagonal step counts three times. For example, a straight step onto speed 150
                // at distance 10 adds 150 + 50 × 10 = 650, and a diagonal step adds 450 + 1500.
                return node->total + f * neighbour.cost + f * 50.f * std::max(distance(neighbour.pos, goal), 5.f);
            },
            50.f);
    }

    if (reached) {
        // The path stops before the first unseen square from the start. Route S, A, U (unseen), B,
        // G yields only S→A: the steps pushed from G back to U are cleared at U.
        for (const RouteNode* node = reached; node->prev; node = node->prev) {
            if (node->unseen != 0)
                result->path.clear();
            else
                result->path.push_back(getDirectionFromPos(node->prev->pos, node->pos));
        }
        std::reverse(result->path.begin(), result->path.end());
        result->status = Qln::PathFindResultOk;
    }
    result->iterations = passes;
    return result;
}

} // namespace pathasync

void Map::findPathAsync(const Position& start, const Position& goal,
                        std::function<void(const PathFindResultPtr&)> callback) const
{
    // Taken here on the logic task, before the worker starts.
    pathasync::Snapshot snapshot = pathasync::takeSnapshot(*this, start, goal);
    // The callback moves on with the result, so that what it holds (the local player, say)
    // is never released on the worker.
    g_workerPool.detach_task([start, goal, snapshot = std::move(snapshot), callback = std::move(callback)]() mutable {
        PathFindResultPtr result = pathasync::search(start, goal, snapshot);
        g_dispatcher.addEvent([callback = std::move(callback), result = std::move(result)] { callback(result); });
    });
}
