#pragma once

#include <cstdint>
#include <memory>

#include "game/const.h"
#include "game/game.h"
#include "game/position.h"
#include "game/thingtypelookup.h"
#include "net/outputmessage.h"

// Helpers of the game's actions, which write their client messages themselves: one message
// per action, opcode first.
namespace actionmessage {

inline OutputMessagePtr make(uint8_t opcode)
{
    auto msg = std::make_shared<OutputMessage>();
    msg->addU8(opcode);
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

// Whether the item type has tiers: a non-zero classification.
inline bool hasClassification(uint16_t itemId)
{
    const ThingType* type = findThingType(itemId, ThingCategoryItem);
    return type && type->getClassification() > 0;
}

} // namespace actionmessage
