#pragma once

#include <memory>
#include <vector>

#include "game/position.h"
#include "map/pathfinding.h"

class Map;

// A square of the asynchronous and the flood search.
struct RouteNode
{
    // The cost of entering this square (not cumulative).
    float cost = 0;
    // The route's value so far; 10,000,000 until reached, 0 for a square never to be entered.
    float total = 0;
    Position pos;
    RouteNode* prev = nullptr;
    int steps = 0;
    // 0 for a seen square, else the length of the run of unseen squares ending here.
    int unseen = 0;
};

namespace pathasync {

// What the worker needs of the map, copied on the logic task: a node per tile of the start
// floor (but the start's own) and the goal check.
struct Snapshot
{
    std::shared_ptr<std::vector<RouteNode>> nodes;
    bool goalReachable = false;
};

Snapshot takeSnapshot(const Map& map, const Position& start, const Position& goal);
// The search itself, on any thread: it reads the snapshot (which it changes) and the minimap
// through its lock, never the live map.
PathFindResultPtr search(const Position& start, const Position& goal, const Snapshot& snapshot);

} // namespace pathasync
