// The actions on things: looking, moving, using, opening containers, equipping, inspecting,
// the stash and quick loot.
#include <vector>

#include "game/container.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/item.h"
#include "game/scriptrecords.h"
#include "game/thingtypelookup.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

// A creature stands for this id where a thing's type id is written.
constexpr uint16_t CREATURE_THING_ID = 99;
// On the wire: the parent of the container a thing lies in.
constexpr uint8_t PARENT_CONTAINER_Z = 254;
// From this protocol version a creature in the battle list is looked at by its id.
constexpr uint16_t LOOK_BY_ID_VERSION = 961;

// The thing's type id as a message names it, 99 for a creature.
uint16_t thingId(const Thing& thing)
{
    // A creature has no item type, so the messages built in this file put 99 in the type-id slot
    // for it. An item sends its own id, cut to 16 bits.
    return thing.isCreature() ? CREATURE_THING_ID : static_cast<uint16_t>(thing.getId());
}

// The stack position travels as one byte, so a larger value keeps only its low eight bits.
uint8_t stackPos(const Thing& thing) { return static_cast<uint8_t>(thing.getStackPos()); }

// Where the thing is, or the inventory (65535, 0, 0) for a thing at no position.
Position usePosition(const Thing& thing)
{
    // A thing without a valid position is treated as carried, and (0xFFFF, 0, 0) is the inventory
    // position, the same one useInventoryItem sends.
    const Position pos = thing.getPosition();
    return pos.isValid() ? pos : Position(0xFFFF, 0, 0);
}

} // namespace

// Scans up from 0 and returns the lowest id that is not yet a key of m_containers. With containers
// 0, 1 and 3 open it returns 2.
int Game::findEmptyContainerId() const
{
    int id = 0;
    while (m_containers.contains(id))
        ++id;
    return id;
}

// A creature picked in the battle list at protocol 961 or later is named by its creature id alone.
// Every other look names the position, the type id (99 for a creature) and the stack position.
void Game::look(const ThingPtr& thing, bool isBattleList)
{
    if (!canPerformGameAction() || !thing)
        return;
    if (thing->isCreature() && isBattleList && getProtocolVersion() >= LOOK_BY_ID_VERSION)
        m_protocolGame->sendLookInBattleList(thing->getId());
    else
        m_protocolGame->sendLook(thing->getPosition(), thingId(*thing), stackPos(*thing));
}

// Moving a thing to where it already lies sends nothing. A count below 1 is sent as 1, so
// move(thing, pos, 0) moves a single piece; a count above 65535 is cut by the 16-bit cast.
void Game::move(const ThingPtr& thing, const Position& toPos, int count)
{
    if (!canPerformGameAction() || !thing || thing->getPosition() == toPos)
        return;
    m_protocolGame->sendMove(thing->getPosition(), thingId(*thing), stackPos(*thing), toPos,
                             static_cast<uint16_t>(count < 1 ? 1 : count));
}

// Unlike move, a count of 0 or less sends nothing here. The target is the thing's own position
// with z set to 254, so it differs from the source whenever z was not already 254, and move's
// same-position check does not stop it.
void Game::moveToParentContainer(const ThingPtr& thing, int count)
{
    if (!canPerformGameAction() || !thing || count <= 0)
        return;
    Position parent = thing->getPosition();
    parent.z = PARENT_CONTAINER_Z;
    move(thing, parent, count);
}

// Rotate and wrap address the thing the same way look does: position, type id (99 for a creature)
// and stack position.
void Game::rotate(const ThingPtr& thing)
{
    if (!canPerformGameAction() || !thing)
        return;
    m_protocolGame->sendRotateItem(thing->getPosition(), thingId(*thing), stackPos(*thing));
}

void Game::wrap(const ThingPtr& thing)
{
    if (!canPerformGameAction() || !thing)
        return;
    m_protocolGame->sendWrapItem(thing->getPosition(), thingId(*thing), stackPos(*thing));
}

// The message's last byte is the lowest free container id, so a container this use opens gets an
// id not yet taken; the byte cast cuts ids of 256 and above. Afterwards g_game.onUse runs with the
// same position, id and stack position, plus 0.
void Game::use(const ThingPtr& thing)
{
    if (!canPerformGameAction() || !thing)
        return;
    const Position pos = usePosition(*thing);
    m_protocolGame->sendUseItem(pos, thingId(*thing), stackPos(*thing), static_cast<uint8_t>(findEmptyContainerId()));
    g_lua.callGlobalField("g_game", "onUse", pos, thingId(*thing), stackPos(*thing), 0);
}

// Uses an item by type id alone, with no Thing, from the inventory position; stack position and
// container id are 0. An id that isThingIdInTable rejects for ThingCategoryItem sends nothing.
void Game::useInventoryItem(uint16_t itemId)
{
    if (!canPerformGameAction() || !isThingIdInTable(itemId, ThingCategoryItem))
        return;
    const Position pos(0xFFFF, 0, 0);
    m_protocolGame->sendUseItem(pos, itemId, 0, 0);
    g_lua.callGlobalField("g_game", "onUse", pos, itemId, 0, 0);
}

// A creature target is named only by its creature id; any other target by its position, type id
// and stack position. Whichever message goes out, onUseWith receives the target object itself and
// the used item's stack position.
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

// Like useWith, but the used item is given by type id from the inventory position with stack
// position 0, and the hook gets 0 where useWith passes a stack position.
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

// Opening is a use whose container-id byte names the slot. Passing previousContainer reuses its
// id; otherwise the lowest free id is taken. Returns that id, or -1 when nothing was sent.
int Game::open(const ItemPtr& item, const ContainerPtr& previousContainer)
{
    if (!canPerformGameAction() || !item)
        return -1;
    const int id = previousContainer ? previousContainer->getId() : findEmptyContainerId();
    m_protocolGame->sendUseItem(item->getPosition(), thingId(*item), stackPos(*item), static_cast<uint8_t>(id));
    return id;
}

// openParent, close and refreshContainer each name the container by its id, cut to one byte.
void Game::openParent(const ContainerPtr& container)
{
    if (canPerformGameAction() && container)
        m_protocolGame->sendUpContainer(static_cast<uint8_t>(container->getId()));
}

void Game::close(const ContainerPtr& container)
{
    if (canPerformGameAction() && container)
        m_protocolGame->sendCloseContainer(static_cast<uint8_t>(container->getId()));
}

void Game::refreshContainer(const ContainerPtr& container)
{
    if (canPerformGameAction() && container)
        m_protocolGame->sendRefreshContainer(static_cast<uint8_t>(container->getId()));
}

// Without FeatureContainerPages nothing is sent; index goes out unchecked.
void Game::seekInContainer(uint8_t containerId, uint16_t index)
{
    if (!canPerformGameAction() || !feature(Qln::FeatureContainerPages))
        return;
    m_protocolGame->sendSeekInContainer(containerId, index);
}

// Sent only when FeatureBrowseField is on.
void Game::browseField(const Position& position)
{
    if (!canPerformGameAction() || !feature(Qln::FeatureBrowseField))
        return;
    m_protocolGame->sendBrowseField(position);
}

// With FeatureItemTiers, an item whose classification is above 0 is equipped by id and tier; any
// other item goes by id and its count or subtype.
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

// Makes the same choice as equipItem, but decides it from the type id through
// hasItemClassification because there is no item object. tier is the second value in both
// branches.
void Game::equipItemId(uint16_t itemId, uint8_t tier)
{
    if (!canPerformGameAction())
        return;
    if (feature(Qln::FeatureItemTiers) && hasItemClassification(itemId))
        m_protocolGame->sendEquipItem(itemId, tier);
    else
        m_protocolGame->sendEquipItemId(itemId, tier);
}

// The message carries the subtype first, then the type id, then index.
void Game::requestItemInfo(const ItemPtr& item, uint8_t index)
{
    if (!canPerformGameAction() || !item)
        return;
    m_protocolGame->sendRequestItemInfo(static_cast<uint8_t>(item->getSubType()), static_cast<uint16_t>(item->getId()),
                                        index);
}

// The stash actions pass their arguments to the protocol unchanged.
void Game::stashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos)
{
    if (!canPerformGameAction())
        return;
    m_protocolGame->sendStashWithdraw(itemId, count, stackPos);
}

void Game::stashStowItem(const Position& position, uint16_t itemId, uint32_t count, uint8_t stackPos, uint8_t action)
{
    if (!canPerformGameAction())
        return;
    m_protocolGame->sendStashStowItem(position, itemId, count, stackPos, action);
}

void Game::sendQuickLoot(uint8_t variant, const ItemPtr& item)
{
    if (!canPerformGameAction())
        return;
    // item may be null, and then position (0, 0, 0), id 0 and stack position 0 are sent. An item
    // without a valid position also sends (0, 0, 0) but keeps its id and stack position; the
    // inventory position the use actions substitute is not used here.
    const Position pos = item && item->getPosition().isValid() ? item->getPosition() : Position(0, 0, 0);
    m_protocolGame->sendQuickLoot(variant, pos, item ? static_cast<uint16_t>(item->getId()) : 0,
                                  item ? stackPos(*item) : 0);
}

void Game::requestQuickLootBlackWhiteList(uint8_t filter, uint16_t size, const std::vector<uint16_t>& itemIds)
{
    if (!canPerformGameAction())
        return;
    // size is sent as given and is not taken from itemIds.size().
    m_protocolGame->sendRequestQuickLootBlackWhiteList(filter, size, itemIds);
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
    m_protocolGame->sendInspectionNormalObject(position);
}

void Game::inspectionObject(uint8_t inspectionType, uint16_t itemId, uint8_t count)
{
    // Only inspection types 1 and 3 are sent; any other value is dropped without a log.
    if (!canPerformGameAction() || (inspectionType != 1 && inspectionType != 3))
        return;
    m_protocolGame->sendInspectionObject(inspectionType, itemId, count);
}

// Walks the open containers in m_containers order and returns the first item with the same id, the
// same tier and, unless subType is -1, the same subtype; returns null if none match. Tier must
// always match, so asking for tier 0 does not find a tier-1 item.
ItemPtr Game::findItemInContainers(uint32_t itemId, int subType, uint8_t tier) const
{
    for (const auto& [id, container] : m_containers) {
        // Null entries in m_containers are skipped.
        if (!container)
            continue;
        for (const ItemPtr& item : container->getItems())
            if (item->getId() == itemId && (subType == -1 || item->getSubType() == subType) && item->getTier() == tier)
                return item;
    }
    return nullptr;
}
