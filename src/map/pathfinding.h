#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/const.h"
#include "game/position.h"

namespace Qln {

// Why a route search ended.
enum PathFindResult : uint8_t
{
    PathFindResultOk = 0,
    PathFindResultSamePosition = 1,
    PathFindResultImpossible = 2,
    PathFindResultTooFar = 3,
    PathFindResultNoWay = 4
};

// What Map::findPath may cross besides seen, free, pathable, walkable squares.
enum PathFindFlags : uint32_t
{
    PathFindAllowNotSeenTiles = 1,
    PathFindAllowCreatures = 2,
    PathFindAllowNonPathable = 4,
    PathFindAllowNonWalkable = 8,
    PathFindIgnoreCreatures = 16
};

} // namespace Qln

// The answer of the asynchronous search, handed to its callback on the logic task.
struct PathFindResult
{
    Qln::PathFindResult status = Qln::PathFindResultNoWay;
    std::vector<Qln::Direction> path;
    int iterations = 0;
    Position origin;
    Position destination;
};
using PathFindResultPtr = std::shared_ptr<PathFindResult>;
