// The movement actions: single steps, turns, the stop, auto-walk paths and the map range.
#include <array>
#include <vector>

#include "core/logger.h"
#include "game/actionmessage.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "map/map.h"
#include "map/tile.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

using actionmessage::make;

constexpr uint8_t OPCODE_AUTO_WALK = 0x64;
constexpr uint8_t OPCODE_STOP = 0x69;
constexpr uint8_t OPCODE_MAP_AWARE_RANGE = 0x33;
// 127 steps is the longest path the message carries.
constexpr size_t MAX_AUTO_WALK_STEPS = 127;

// By direction, north to north-west; 0x69 between west and north-east is the stop.
constexpr std::array<uint8_t, 8> STEP_OPCODES = {0x65, 0x66, 0x67, 0x68, 0x6A, 0x6B, 0x6C, 0x6D};
// The server's own numbering of the directions in a path.
constexpr std::array<uint8_t, 8> PATH_CODES = {3, 1, 7, 5, 2, 8, 6, 4};
// North, east, south, west.
constexpr std::array<uint8_t, 4> TURN_OPCODES = {0x6F, 0x70, 0x71, 0x72};

} // namespace

void Game::sendAction(const OutputMessagePtr& msg) { m_protocolGame->send(msg); }

Position Game::playerReferencePosition() const
{
    if (!m_localPlayer)
        return {};
    const auto& preWalks = m_localPlayer->getPreWalks();
    return preWalks.empty() ? m_localPlayer->getPosition() : preWalks.back();
}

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
    if (direction < Qln::InvalidDirection)
        sendAction(make(STEP_OPCODES[direction]));
    // Timed from the step the server has not yet answered.
    if (!m_stepTimer.running || m_localPlayer->getPreWalks().size() == 1)
        startStepTimer();
    g_lua.callGlobalField("g_game", "onForceWalk", static_cast<int>(direction));
}

void Game::autoWalk(const std::vector<Qln::Direction>& path, const Position& startPos)
{
    if (!canPerformGameAction() || path.empty())
        return;
    if (path.size() > MAX_AUTO_WALK_STEPS) {
        g_logger.traceError("Auto walk path too great");
        return;
    }
    if (isFollowing())
        follow(nullptr);

    const LocalPlayerPtr player = m_localPlayer;
    const TilePtr& tile = g_map.getTile(translatedToDirection(startPos, path.front()));
    if (tile && player->isPreWalking() && player->getPreWalks().back() == startPos && tile->isWalkable(false) &&
        !player->isWalking() && player->canWalk(true))
        player->preWalk(path.front());

    std::vector<int> steps(path.begin(), path.end());
    g_lua.callGlobalField("g_game", "onAutoWalk", player, steps);

    const auto msg = make(OPCODE_AUTO_WALK);
    msg->addU8(static_cast<uint8_t>(path.size()));
    for (const Qln::Direction direction : path)
        msg->addU8(direction < Qln::InvalidDirection ? PATH_CODES[direction] : 0);
    sendAction(msg);
}

void Game::turn(Qln::Direction direction)
{
    if (!canPerformGameAction() || direction >= TURN_OPCODES.size())
        return;
    sendAction(make(TURN_OPCODES[direction]));
}

void Game::stop()
{
    if (!canPerformGameAction())
        return;
    if (isFollowing())
        follow(nullptr);
    sendAction(make(OPCODE_STOP));
}

void Game::changeMapAwareRange(uint8_t xRange, uint8_t yRange)
{
    if (!canPerformGameAction() || !feature(Qln::FeatureMapAwareRange))
        return;
    const auto msg = make(OPCODE_MAP_AWARE_RANGE);
    msg->addU8(xRange);
    msg->addU8(yRange);
    sendAction(msg);
}
