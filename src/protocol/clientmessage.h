#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/logger.h"
#include "game/game.h"
#include "game/position.h"
#include "net/outputmessage.h"
#include "protocol/clientopcodes.h"

// The pieces the client message senders (protocolgamesend*.cpp) write their messages with:
// one message per call, opcode first.
namespace clientmessage {

inline OutputMessagePtr make(ClientOpcode opcode)
{
    auto msg = std::make_shared<OutputMessage>();
    msg->addU8(static_cast<uint8_t>(opcode));
    return msg;
}

inline void addPosition(OutputMessage& msg, const Position& pos)
{
    msg.addPosition(static_cast<uint16_t>(pos.x), static_cast<uint16_t>(pos.y), pos.z);
}

// A count or sub-type: two bytes with FeatureCountU16, else one.
inline void addCount(OutputMessage& msg, uint16_t count)
{
    if (feature(Qln::FeatureCountU16))
        msg.addU16(count);
    else
        msg.addU8(static_cast<uint8_t>(count));
}

// position, type id, stack position: the address of a thing.
inline void addThing(OutputMessage& msg, const Position& pos, uint16_t thingId, uint8_t stackPos)
{
    addPosition(msg, pos);
    msg.addU16(thingId);
    msg.addU8(stackPos);
}

inline bool clientAtLeast(int version) { return g_game.getClientVersion() >= version; }

// A one-byte count cannot say more than 255, and its entries would still all be written, so
// the server would read the surplus as further messages: such a list is refused whole
// (logged as an error of `function`).
inline bool countFits(size_t count, std::string_view function)
{
    constexpr size_t MAX_COUNT = 255;
    if (count <= MAX_COUNT)
        return true;
    g_logger.logFunc(Fw::LogError, fmt::format("{} entries given, at most {} can be sent", count, MAX_COUNT), function);
    return false;
}

} // namespace clientmessage
