/*
 * Starts an automatic walk along a path of directions. Empty paths and paths longer than 127 steps
 * are dropped, and the first step may be pre-walked locally. The whole path then goes to Lua as
 * integers. stop does nothing.
 */
#include "core/logger.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "map/map.h"
#include "map/tile.h"
#include "script/luavaluecasts.h"

void Game::autoWalk(const std::vector<Qln::Direction>& path, const Position& startPos)
{
    if (path.empty())
        return;
    // 127 steps is the longest path the message carries.
    if (path.size() >= 128) {
        g_logger.traceError("Auto walk path too great");
        return;
    }

    const LocalPlayerPtr player = m_localPlayer;
    if (player) {
        // The pre-walk happens only if the last predicted position is startPos, the first tile
        // exists and is walkable, and the player is not already walking.
        const TilePtr& tile = g_map.getTile(translatedToDirection(startPos, path.front()));
        if (tile && player->isPreWalking() && player->getPreWalks().back() == startPos && tile->isWalkable(false) &&
            !player->isWalking() && player->canWalk(true))
            player->preWalk(path.front());
    }
    // Each Direction is converted to its integer value for the Lua call.
    std::vector<int> steps(path.begin(), path.end());
    g_lua.callGlobalField("g_game", "onAutoWalk", player, steps);
}

void Game::stop() {}
