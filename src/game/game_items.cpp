// The actions on things: looking, moving, using, opening containers, equipping, inspecting,
// the stash and quick loot.
#include <vector>

#include "game/actionmessage.h"
#include "game/container.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/item.h"
#include "game/scriptrecords.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

using actionmessage::addCount;
using actionmessage::addPosition;
using actionmessage::hasClassification;
using actionmessage::make;

constexpr uint8_t OPCODE_STASH = 0x28;
constexpr uint8_t OPCODE_MOVE = 0x78;
constexpr uint8_t OPCODE_ROTATE = 0x85;
constexpr uint8_t OPCODE_CLOSE_CONTAINER = 0x87;
constexpr uint8_t OPCODE_UP_CONTAINER = 0x88;
constexpr uint8_t OPCODE_WRAP = 0x8B;
constexpr uint8_t OPCODE_LOOK = 0x8C;
constexpr uint8_t OPCODE_LOOK_CREATURE = 0x8D;
constexpr uint8_t OPCODE_QUICK_LOOT = 0x8F;
constexpr uint8_t OPCODE_QUICK_LOOT_LIST = 0x91;
constexpr uint8_t OPCODE_REFRESH_CONTAINER = 0xCA;
constexpr uint8_t OPCODE_BROWSE_FIELD = 0xCB;
constexpr uint8_t OPCODE_SEEK_IN_CONTAINER = 0xCC;
constexpr uint8_t OPCODE_INSPECT = 0xCD;
constexpr uint8_t OPCODE_ITEM_INFO = 0xF3;

// A creature stands for this id where a thing's type id is written.
constexpr uint16_t CREATURE_THING_ID = 99;
constexpr uint8_t STASH_WITHDRAW = 3;
// On the wire: the parent of the container a thing lies in.
constexpr uint8_t PARENT_CONTAINER_Z = 254;
constexpr uint8_t QUICK_LOOT_POSITION_ONLY = 2;

// The thing's type id as a message names it, 99 for a creature.
uint16_t thingId(const Thing& thing)
{
    return thing.isCreature() ? CREATURE_THING_ID : static_cast<uint16_t>(thing.getId());
}

uint8_t stackPos(const Thing& thing) { return static_cast<uint8_t>(thing.getStackPos()); }

// Where the thing is, or the inventory (65535, 0, 0) for a thing at no position.
Position usePosition(const Thing& thing)
{
    const Position pos = thing.getPosition();
    return pos.isValid() ? pos : Position(0xFFFF, 0, 0);
}

// position, type id, stack position: the address of a thing.
void addThing(OutputMessage& msg, const Thing& thing, const Position& pos)
{
    addPosition(msg, pos);
    msg.addU16(thingId(thing));
    msg.addU8(stackPos(thing));
}

} // namespace

int Game::findEmptyContainerId() const
{
    int id = 0;
    while (m_containers.contains(id))
        ++id;
    return id;
}

void Game::look(const ThingPtr& thing, bool isBattleList)
{
    if (!canPerformGameAction() || !thing)
        return;
    if (thing->isCreature() && isBattleList && getProtocolVersion() >= 961) {
        const auto msg = make(OPCODE_LOOK_CREATURE);
        msg->addU32(thing->getId());
        sendAction(msg);
        return;
    }
    const auto msg = make(OPCODE_LOOK);
    addThing(*msg, *thing, thing->getPosition());
    sendAction(msg);
}

void Game::move(const ThingPtr& thing, const Position& toPos, int count)
{
    if (!canPerformGameAction() || !thing || thing->getPosition() == toPos)
        return;
    const auto msg = make(OPCODE_MOVE);
    addThing(*msg, *thing, thing->getPosition());
    addPosition(*msg, toPos);
    addCount(*msg, static_cast<uint16_t>(count < 1 ? 1 : count));
    sendAction(msg);
}

void Game::moveToParentContainer(const ThingPtr& thing, int count)
{
    if (!canPerformGameAction() || !thing || count <= 0)
        return;
    Position parent = thing->getPosition();
    parent.z = PARENT_CONTAINER_Z;
    move(thing, parent, count);
}

void Game::rotate(const ThingPtr& thing)
{
    if (!canPerformGameAction() || !thing)
        return;
    const auto msg = make(OPCODE_ROTATE);
    addThing(*msg, *thing, thing->getPosition());
    sendAction(msg);
}

void Game::wrap(const ThingPtr& thing)
{
    if (!canPerformGameAction() || !thing)
        return;
    const auto msg = make(OPCODE_WRAP);
    addThing(*msg, *thing, thing->getPosition());
    sendAction(msg);
}

void Game::use(const ThingPtr& thing)
{
    if (!canPerformGameAction() || !thing)
        return;
    const Position pos = usePosition(*thing);
    m_protocolGame->sendUseItem(pos, thingId(*thing), stackPos(*thing), static_cast<uint8_t>(findEmptyContainerId()));
    g_lua.callGlobalField("g_game", "onUse", pos, thingId(*thing), stackPos(*thing), 0);
}

void Game::useInventoryItem(uint16_t itemId)
{
    if (!canPerformGameAction() || !isThingIdInTable(itemId, ThingCategoryItem))
        return;
    const Position pos(0xFFFF, 0, 0);
    m_protocolGame->sendUseItem(pos, itemId, 0, 0);
    g_lua.callGlobalField("g_game", "onUse", pos, itemId, 0, 0);
}

void Game::useWith(const ItemPtr& item, const ThingPtr& toThing)
{
    if (!canPerformGameAction() || !item || !toThing)
        return;
    const Position pos = usePosition(*item);
    const uint16_t id = thingId(*item);
    if (toThing->isCreature())
        m_protocolGame->sendUseOnCreature(pos, id, stackPos(*item), toThing->getId());
    else
        m_protocolGame->sendUseItemWith(pos, id, stackPos(*item), toThing->getPosition(), thingId(*toThing),
                                        stackPos(*toThing));
    g_lua.callGlobalField("g_game", "onUseWith", pos, id, toThing, stackPos(*item));
}

void Game::useInventoryItemWith(uint16_t itemId, const ThingPtr& toThing)
{
    if (!canPerformGameAction() || !toThing)
        return;
    const Position pos(0xFFFF, 0, 0);
    if (toThing->isCreature())
        m_protocolGame->sendUseOnCreature(pos, itemId, 0, toThing->getId());
    else
        m_protocolGame->sendUseItemWith(pos, itemId, 0, toThing->getPosition(), thingId(*toThing), stackPos(*toThing));
    g_lua.callGlobalField("g_game", "onUseWith", pos, itemId, toThing, 0);
}

int Game::open(const ItemPtr& item, const ContainerPtr& previousContainer)
{
    if (!canPerformGameAction() || !item)
        return -1;
    const int id = previousContainer ? previousContainer->getId() : findEmptyContainerId();
    m_protocolGame->sendUseItem(item->getPosition(), thingId(*item), stackPos(*item), static_cast<uint8_t>(id));
    return id;
}

namespace {

// opcode, container id.
void sendContainerMessage(ProtocolGame& protocol, uint8_t opcode, const Container& container)
{
    const auto msg = make(opcode);
    msg->addU8(container.getId());
    protocol.send(msg);
}

} // namespace

void Game::openParent(const ContainerPtr& container)
{
    if (canPerformGameAction() && container)
        sendContainerMessage(*m_protocolGame, OPCODE_UP_CONTAINER, *container);
}

void Game::close(const ContainerPtr& container)
{
    if (canPerformGameAction() && container)
        sendContainerMessage(*m_protocolGame, OPCODE_CLOSE_CONTAINER, *container);
}

void Game::refreshContainer(const ContainerPtr& container)
{
    if (canPerformGameAction() && container)
        sendContainerMessage(*m_protocolGame, OPCODE_REFRESH_CONTAINER, *container);
}

void Game::seekInContainer(uint8_t containerId, uint16_t index)
{
    if (!canPerformGameAction() || !feature(Qln::FeatureContainerPages))
        return;
    const auto msg = make(OPCODE_SEEK_IN_CONTAINER);
    msg->addU8(containerId);
    msg->addU16(index);
    if (feature(Qln::FeatureContainerExtra))
        msg->addU8(0);
    sendAction(msg);
}

void Game::browseField(const Position& position)
{
    if (!canPerformGameAction() || !feature(Qln::FeatureBrowseField))
        return;
    const auto msg = make(OPCODE_BROWSE_FIELD);
    addPosition(*msg, position);
    sendAction(msg);
}

void Game::equipItem(const ItemPtr& item)
{
    if (!canPerformGameAction() || !item)
        return;
    const auto id = static_cast<uint16_t>(item->getId());
    if (feature(Qln::FeatureItemTiers) && item->getClassification() > 0)
        m_protocolGame->sendEquipItem(id, item->getTier());
    else
        m_protocolGame->sendEquipItemId(id, item->getCountOrSubType());
}

void Game::equipItemId(uint16_t itemId, uint8_t tier)
{
    if (!canPerformGameAction())
        return;
    if (feature(Qln::FeatureItemTiers) && hasClassification(itemId))
        m_protocolGame->sendEquipItem(itemId, tier);
    else
        m_protocolGame->sendEquipItemId(itemId, tier);
}

void Game::requestItemInfo(const ItemPtr& item, uint8_t index)
{
    if (!canPerformGameAction() || !item)
        return;
    const auto msg = make(OPCODE_ITEM_INFO);
    msg->addU8(static_cast<uint8_t>(item->getSubType()));
    msg->addU16(static_cast<uint16_t>(item->getId()));
    msg->addU8(index);
    sendAction(msg);
}

void Game::stashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_STASH);
    msg->addU8(STASH_WITHDRAW);
    msg->addU16(itemId);
    msg->addU32(count);
    msg->addU8(stackPos);
    sendAction(msg);
}

void Game::stashStowItem(const Position& position, uint16_t itemId, uint32_t count, uint8_t stackPos, uint8_t action)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_STASH);
    msg->addU8(action);
    addPosition(*msg, position);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    if (action == 0)
        msg->addU32(count);
    sendAction(msg);
}

void Game::sendQuickLoot(uint8_t variant, const ItemPtr& item)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_QUICK_LOOT);
    if (getClientVersion() > 1331)
        msg->addU8(variant);
    addPosition(*msg, item && item->getPosition().isValid() ? item->getPosition() : Position(0, 0, 0));
    if (variant != QUICK_LOOT_POSITION_ONLY) {
        msg->addU16(item ? static_cast<uint16_t>(item->getId()) : 0);
        msg->addU8(item ? stackPos(*item) : 0);
    }
    sendAction(msg);
}

void Game::requestQuickLootBlackWhiteList(uint8_t filter, uint16_t size, const std::vector<uint16_t>& itemIds)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_QUICK_LOOT_LIST);
    msg->addU8(filter);
    msg->addU16(size);
    for (const uint16_t id : itemIds)
        msg->addU16(id);
    sendAction(msg);
}

void Game::openContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                  uint8_t stackPos, bool useMainAsFallback)
{
    if (canPerformGameAction())
        m_protocolGame->sendOpenContainerQuickLoot(action, category, position, itemId, stackPos, useMainAsFallback);
}

void Game::inspectionNormalObject(const Position& position)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_INSPECT);
    msg->addU8(0);
    addPosition(*msg, position);
    sendAction(msg);
}

void Game::inspectionObject(uint8_t inspectionType, uint16_t itemId, uint8_t count)
{
    if (!canPerformGameAction() || (inspectionType != 1 && inspectionType != 3))
        return;
    const auto msg = make(OPCODE_INSPECT);
    msg->addU8(inspectionType);
    msg->addU16(itemId);
    msg->addU8(count);
    sendAction(msg);
}

ItemPtr Game::findItemInContainers(uint32_t itemId, int subType, uint8_t tier) const
{
    for (const auto& [id, container] : m_containers) {
        if (!container)
            continue;
        for (const ItemPtr& item : container->getItems())
            if (item->getId() == itemId && (subType == -1 || item->getSubType() == subType) && item->getTier() == tier)
                return item;
    }
    return nullptr;
}
