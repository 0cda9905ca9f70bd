// The movement messages: steps, turns, the stop, auto-walk paths and the map range.
#include <array>
#include <cstdint>
#include <vector>

#include "protocol/clientmessage.h"
#include "protocol/protocolgame.h"

namespace {

using clientmessage::make;

// By direction, north to north-west; the stop's code lies between west and north-east.
constexpr std::array<ClientOpcode, 8> STEP_OPCODES = {
    ClientOpcode::WalkNorth,     ClientOpcode::WalkEast,      ClientOpcode::WalkSouth,     ClientOpcode::WalkWest,
    ClientOpcode::WalkNorthEast, ClientOpcode::WalkSouthEast, ClientOpcode::WalkSouthWest, ClientOpcode::WalkNorthWest,
};
// The server's own numbering of the directions in a path.
constexpr std::array<uint8_t, 8> PATH_CODES = {3, 1, 7, 5, 2, 8, 6, 4};
// North, east, south, west.
constexpr std::array<ClientOpcode, 4> TURN_OPCODES = {ClientOpcode::TurnNorth, ClientOpcode::TurnEast,
                                                      ClientOpcode::TurnSouth, ClientOpcode::TurnWest};

} // namespace

void ProtocolGame::sendWalk(Qln::Direction direction)
{
    if (direction < STEP_OPCODES.size())
        send(make(STEP_OPCODES[direction]));
}

void ProtocolGame::sendAutoWalk(const std::vector<Qln::Direction>& path)
{
    if (!clientmessage::countFits(path.size(), "ProtocolGame::sendAutoWalk"))
        return;
    const auto msg = make(ClientOpcode::AutoWalk);
    msg->addU8(static_cast<uint8_t>(path.size()));
    for (const Qln::Direction direction : path)
        msg->addU8(direction < PATH_CODES.size() ? PATH_CODES[direction] : 0);
    send(msg);
}

void ProtocolGame::sendTurn(Qln::Direction direction)
{
    if (direction < TURN_OPCODES.size())
        send(make(TURN_OPCODES[direction]));
}

void ProtocolGame::sendStop() { send(make(ClientOpcode::Stop)); }

void ProtocolGame::sendChangeMapAwareRange(uint8_t xRange, uint8_t yRange)
{
    const auto msg = make(ClientOpcode::MapAwareRange);
    msg->addU8(xRange);
    msg->addU8(yRange);
    send(msg);
}
