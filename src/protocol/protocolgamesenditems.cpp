// The messages about things: looking, moving, using, containers, equipping, item information,
// the stash, quick loot and inspection.
#include <cstdint>
#include <vector>

#include "protocol/clientmessage.h"
#include "protocol/protocolgame.h"

namespace {

using clientmessage::addCount;
using clientmessage::addPosition;
using clientmessage::addThing;
using clientmessage::make;

// Variant 2 of quick loot names the position only.
constexpr uint8_t QUICK_LOOT_POSITION_ONLY = 2;
// From this client on quick loot names its variant.
constexpr uint16_t QUICK_LOOT_VARIANT_VERSION = 1332;

} // namespace

// addThing writes the position, thing id and stack position. Look, rotate, wrap, the use messages,
// stash stow and quick-loot containers all share this layout.
void ProtocolGame::sendLook(const Position& pos, uint16_t thingId, uint8_t stackPos)
{
    const auto msg = make(ClientOpcode::Look);
    addThing(*msg, pos, thingId, stackPos);
    send(msg);
}

void ProtocolGame::sendLookInBattleList(uint32_t creatureId)
{
    const auto msg = make(ClientOpcode::LookInBattleList);
    msg->addU32(creatureId);
    send(msg);
}

void ProtocolGame::sendMove(const Position& fromPos, uint16_t thingId, uint8_t stackPos, const Position& toPos,
                            uint16_t count)
{
    const auto msg = make(ClientOpcode::Move);
    // The order is the source thing, then the destination position, then the count written by
    // addCount.
    addThing(*msg, fromPos, thingId, stackPos);
    addPosition(*msg, toPos);
    addCount(*msg, count);
    send(msg);
}

void ProtocolGame::sendRotateItem(const Position& pos, uint16_t thingId, uint8_t stackPos)
{
    const auto msg = make(ClientOpcode::Rotate);
    addThing(*msg, pos, thingId, stackPos);
    send(msg);
}

void ProtocolGame::sendWrapItem(const Position& pos, uint16_t thingId, uint8_t stackPos)
{
    const auto msg = make(ClientOpcode::Wrap);
    addThing(*msg, pos, thingId, stackPos);
    send(msg);
}

void ProtocolGame::sendUseItem(const Position& pos, uint16_t itemId, uint8_t stackPos, uint8_t index)
{
    const auto msg = make(ClientOpcode::UseItem);
    addThing(*msg, pos, itemId, stackPos);
    // The index follows the thing as one byte.
    msg->addU8(index);
    send(msg);
}

void ProtocolGame::sendUseItemWith(const Position& fromPos, uint16_t itemId, uint8_t fromStackPos,
                                   const Position& toPos, uint16_t toThingId, uint8_t toStackPos)
{
    const auto msg = make(ClientOpcode::UseItemWith);
    // Two things are written back to back, source first and target second, each in addThing's
    // layout.
    addThing(*msg, fromPos, itemId, fromStackPos);
    addThing(*msg, toPos, toThingId, toStackPos);
    send(msg);
}

void ProtocolGame::sendUseOnCreature(const Position& pos, uint16_t itemId, uint8_t stackPos, uint32_t creatureId)
{
    const auto msg = make(ClientOpcode::UseOnCreature);
    addThing(*msg, pos, itemId, stackPos);
    msg->addU32(creatureId);
    send(msg);
}

namespace {

// opcode, container id.
OutputMessagePtr containerMessage(ClientOpcode opcode, uint8_t containerId)
{
    // Opcode followed by the container id byte. This is the shared base for the close, up, refresh
    // and seek messages below.
    auto msg = make(opcode);
    msg->addU8(containerId);
    return msg;
}

} // namespace

void ProtocolGame::sendCloseContainer(uint8_t containerId)
{
    send(containerMessage(ClientOpcode::CloseContainer, containerId));
}

void ProtocolGame::sendUpContainer(uint8_t containerId)
{
    send(containerMessage(ClientOpcode::UpContainer, containerId));
}

void ProtocolGame::sendRefreshContainer(uint8_t containerId)
{
    send(containerMessage(ClientOpcode::RefreshContainer, containerId));
}

void ProtocolGame::sendSeekInContainer(uint8_t containerId, uint16_t index)
{
    const auto msg = containerMessage(ClientOpcode::SeekInContainer, containerId);
    msg->addU16(index);
    // With FeatureContainerExtra a zero byte trails the two-byte index.
    if (feature(Qln::FeatureContainerExtra))
        msg->addU8(0);
    send(msg);
}

void ProtocolGame::sendBrowseField(const Position& pos)
{
    const auto msg = make(ClientOpcode::BrowseField);
    addPosition(*msg, pos);
    send(msg);
}

void ProtocolGame::sendEquipItem(uint16_t itemId, uint8_t tier)
{
    const auto msg = make(ClientOpcode::EquipItem);
    // sendEquipItem and sendEquipItemId share the EquipItem opcode. This one sends the tier as a
    // single byte, while the other sends a count or subtype through addCount.
    msg->addU16(itemId);
    msg->addU8(tier);
    send(msg);
}

void ProtocolGame::sendEquipItemId(uint16_t itemId, uint16_t countOrSubType)
{
    const auto msg = make(ClientOpcode::EquipItem);
    msg->addU16(itemId);
    addCount(*msg, countOrSubType);
    send(msg);
}

void ProtocolGame::sendRequestItemInfo(uint8_t subType, uint16_t itemId, uint8_t index)
{
    const auto msg = make(ClientOpcode::ItemInfo);
    msg->addU8(subType);
    msg->addU16(itemId);
    msg->addU8(index);
    send(msg);
}

void ProtocolGame::sendStashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos)
{
    // The action byte that marks a withdrawal; it is followed by the item id, a four-byte count
    // and the stack position, with no position.
    constexpr uint8_t STASH_WITHDRAW = 3;
    const auto msg = make(ClientOpcode::Stash);
    msg->addU8(STASH_WITHDRAW);
    msg->addU16(itemId);
    msg->addU32(count);
    msg->addU8(stackPos);
    send(msg);
}

void ProtocolGame::sendStashStowItem(const Position& pos, uint16_t itemId, uint32_t count, uint8_t stackPos,
                                     uint8_t action)
{
    const auto msg = make(ClientOpcode::Stash);
    msg->addU8(action);
    addThing(*msg, pos, itemId, stackPos);
    // Only action 0 carries the count. Every other action sends the action and the thing alone, so
    // count is then ignored.
    if (action == 0)
        msg->addU32(count);
    send(msg);
}

void ProtocolGame::sendQuickLoot(uint8_t variant, const Position& pos, uint16_t itemId, uint8_t stackPos)
{
    const auto msg = make(ClientOpcode::QuickLoot);
    // Older clients omit the variant byte, but the variant still decides below whether the item id
    // and stack position follow the position.
    if (clientmessage::clientAtLeast(QUICK_LOOT_VARIANT_VERSION))
        msg->addU8(variant);
    addPosition(*msg, pos);
    // Variant 2 stops after the position. Any other variant adds the item id and stack position,
    // so variant 0 sends the position, id and stack position.
    if (variant != QUICK_LOOT_POSITION_ONLY) {
        msg->addU16(itemId);
        msg->addU8(stackPos);
    }
    send(msg);
}

void ProtocolGame::sendRequestQuickLootBlackWhiteList(uint8_t filter, uint16_t size,
                                                      const std::vector<uint16_t>& itemIds)
{
    const auto msg = make(ClientOpcode::QuickLootList);
    msg->addU8(filter);
    // size is written exactly as passed, and then each id in itemIds follows in vector order.
    msg->addU16(size);
    for (const uint16_t id : itemIds)
        msg->addU16(id);
    send(msg);
}

void ProtocolGame::sendOpenContainerQuickLoot(uint8_t action, uint8_t category, const Position& pos, uint16_t itemId,
                                              uint8_t stackPos, bool useMainAsFallback)
{
    const auto msg = make(ClientOpcode::QuickLootContainers);
    msg->addU8(action);
    // The action decides the tail. Actions 0 and 4 carry the category and a thing, actions 1, 2, 5
    // and 6 only the category, action 3 only the fallback flag, and any other action nothing more.
    switch (action) {
    case 0:
    case 4:
        msg->addU8(category);
        addThing(*msg, pos, itemId, stackPos);
        break;
    case 1:
    case 2:
    case 5:
    case 6: msg->addU8(category); break;
    case 3: msg->addU8(useMainAsFallback ? 1 : 0); break;
    default: break;
    }
    send(msg);
}

void ProtocolGame::sendInspectionNormalObject(const Position& pos)
{
    const auto msg = make(ClientOpcode::Inspect);
    // Inspection kind 0 names a position only. sendInspectionObject instead writes the caller's
    // type with an item id and a count byte.
    msg->addU8(0);
    addPosition(*msg, pos);
    send(msg);
}

void ProtocolGame::sendInspectionObject(uint8_t inspectionType, uint16_t itemId, uint8_t count)
{
    const auto msg = make(ClientOpcode::Inspect);
    msg->addU8(inspectionType);
    msg->addU16(itemId);
    msg->addU8(count);
    send(msg);
}
