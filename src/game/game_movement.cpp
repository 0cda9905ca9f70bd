// The movement actions: single steps, turns, the stop, auto-walk paths and the map range.
#include <vector>

#include "core/logger.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "map/map.h"
#include "map/tile.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

// 127 steps is the longest path the message carries.
constexpr size_t MAX_AUTO_WALK_STEPS = 127;

} // namespace

// Returns the position the player will hold once its pending pre-walks land: the last pre-walk if
// there is one, otherwise the current position. Without a local player it returns a default
// Position.
Position Game::playerReferencePosition() const
{
    if (!m_localPlayer)
        return {};
    const auto& preWalks = m_localPlayer->getPreWalks();
    return preWalks.empty() ? m_localPlayer->getPosition() : preWalks.back();
}

// InvalidDirection and anything past it return false. Otherwise the onWalk hook runs before
// forceWalk sends the step.
bool Game::walk(Qln::Direction direction)
{
    if (!canPerformGameAction() || direction >= Qln::InvalidDirection)
        return false;
    g_lua.callGlobalField("g_game", "onWalk", static_cast<int>(direction));
    forceWalk(direction);
    return true;
}

void Game::forceWalk(Qln::Direction direction)
{
    if (!canPerformGameAction())
        return;
    // An invalid direction sends no step, but the timer check and the onForceWalk hook still run.
    if (direction < Qln::InvalidDirection)
        m_protocolGame->sendWalk(direction);
    // Timed from the step the server has not yet answered.
    if (!m_stepTimer.running || m_localPlayer->getPreWalks().size() == 1)
        startStepTimer();
    g_lua.callGlobalField("g_game", "onForceWalk", static_cast<int>(direction));
}

void Game::autoWalk(const std::vector<Qln::Direction>& path, const Position& startPos)
{
    if (!canPerformGameAction() || path.empty())
        return;
    // A path over the limit is logged and dropped whole, not cut to 127 steps.
    if (path.size() > MAX_AUTO_WALK_STEPS) {
        g_logger.traceError("Auto walk path too great");
        return;
    }
    // Any follow is cancelled before the path is sent.
    if (isFollowing())
        follow(nullptr);

    const LocalPlayerPtr player = m_localPlayer;
    const TilePtr& tile = g_map.getTile(translatedToDirection(startPos, path.front()));
    // The first step is pre-walked locally only when the player is already pre-walking from
    // startPos, the target tile is walkable, and the player is not mid-step and can walk. The
    // whole path is sent either way.
    if (tile && player->isPreWalking() && player->getPreWalks().back() == startPos && tile->isWalkable(false) &&
        !player->isWalking() && player->canWalk(true))
        player->preWalk(path.front());

    std::vector<int> steps(path.begin(), path.end());
    g_lua.callGlobalField("g_game", "onAutoWalk", player, steps);

    m_protocolGame->sendAutoWalk(path);
}

void Game::turn(Qln::Direction direction)
{
    // Directions past West are dropped.
    if (!canPerformGameAction() || direction > Qln::West)
        return;
    m_protocolGame->sendTurn(direction);
}

void Game::stop()
{
    if (!canPerformGameAction())
        return;
    // stop ends a follow as well as the walk.
    if (isFollowing())
        follow(nullptr);
    m_protocolGame->sendStop();
}

void Game::changeMapAwareRange(uint8_t xRange, uint8_t yRange)
{
    if (!canPerformGameAction() || !feature(Qln::FeatureMapAwareRange))
        return;
    m_protocolGame->sendChangeMapAwareRange(xRange, yRange);
}
