/*
 * Reads the building blocks that game messages share: positions, things, items, outfits,
 * paperdolls and creature icons. getThing looks at a leading u16: the three creature markers go to
 * getCreature, and any other nonzero value is an item id for getItem. Each reader consumes every
 * field that the client version and the enabled features put on the wire, including those it drops
 * or cannot apply, so the next field stays in step; bad ids, floors and positions throw
 * stdext::exception. getCreature finds, reuses or replaces creatures in g_map, reads the whole
 * creature body, and only then applies it.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/thinganimator.h"
#include "assets/thingtypemanager.h"
#include "core/logger.h"
#include "core/stdext/exception.h"
#include "game/attachedeffect.h"
#include "game/attachedeffectmanager.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/item.h"
#include "game/localplayer.h"
#include "game/outfitcolors.h"
#include "game/paperdoll.h"
#include "map/map.h"
#include "map/tile.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

// True for the given client version and every later one, as in the other protocol files.
bool client(int version) { return g_game.getClientVersion() >= version; }

// Through getThing these three u16 values are read as creature markers, never as item ids.
constexpr uint16_t THING_NEW_CREATURE = 0x61;
constexpr uint16_t THING_KNOWN_CREATURE = 0x62;
constexpr uint16_t THING_CREATURE_TURN = 0x63;
// An item that carries the feature-112 value always and never a duration.
constexpr int SPECIAL_ITEM = 23398;
// Given by getOutfit as the aux type when both look type and look type ex are 0.
constexpr uint8_t EFFECT_OUTFIT_AUX = 13;

// Compared with the type byte read from the wire; getCreature builds a monster for every value up
// to CreatureTypeLast that is not a player or an npc.
enum CreatureType : uint8_t
{
    CreatureTypePlayer = 0,
    CreatureTypeMonster = 1,
    CreatureTypeNpc = 2,
    CreatureTypeSummonOwn = 3,
    CreatureTypeSummonOther = 4,
    CreatureTypeLast = 5,
};

// Below client 910 the class follows from the id's range.
uint8_t creatureTypeOfId(uint32_t id)
{
    // Example: 0x10000001 gives a player and 0x40000000 a monster; ids below 0x10000000 and from
    // 0x80000000 up both give an npc.
    if (id < 0x10000000)
        return CreatureTypeNpc;
    if (id < 0x40000000)
        return CreatureTypePlayer;
    if (id < 0x80000000)
        return CreatureTypeMonster;
    return CreatureTypeNpc;
}

std::vector<Creature::IconRecord> readIcons(InputMessage& msg)
{
    const uint8_t count = msg.getU8();
    // Four bytes each: checked before the list is sized.
    msg.checkRead(int64_t(count) * 4);
    std::vector<Creature::IconRecord> icons;
    icons.reserve(count);
    for (int i = 0; i < count; ++i) {
        Creature::IconRecord icon;
        icon.first = msg.getU8();
        icon.second = msg.getU8();
        icon.count = msg.getU16();
        icons.push_back(icon);
    }
    return icons;
}

} // namespace

// Every array of floors (the map's, the views' floor caches) is sized by the setup's highest
// floor: a position beyond it must never reach them.
Position ProtocolGame::requireOnMap(const Position& pos)
{
    if (!Map::isValidPosition(pos))
        throw stdext::exception("position {} is not on the map", pos);
    return pos;
}

uint8_t ProtocolGame::requireFloor(int floor)
{
    // Floors 0 to getMapMaxZ are accepted; with a highest floor of 15, both 16 and -1 throw.
    if (floor < 0 || floor > g_gameConfig.getMapMaxZ())
        throw stdext::exception("floor {} is not on the map", floor);
    return static_cast<uint8_t>(floor);
}

Position ProtocolGame::getPositionOrNone(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    const Position pos(x, y, z);
    // The default Position is returned unchecked, so callers can read "no position"; getPosition
    // checks the result again, so there it passes only if Map::isValidPosition accepts it.
    return pos == Position() ? pos : requireOnMap(pos);
}

Position ProtocolGame::getPosition(const InputMessagePtr& msg) { return requireOnMap(getPositionOrNone(msg)); }

ThingPtr ProtocolGame::getThing(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    // Rejected here because getItem would treat an id of 0 as "read the id from the message".
    if (id == 0)
        throw stdext::exception("ProtocolGame::getThing: invalid thing id");
    if (id == THING_NEW_CREATURE || id == THING_KNOWN_CREATURE || id == THING_CREATURE_TURN)
        return getCreature(msg, id);
    return getItem(msg, id);
}

ThingPtr ProtocolGame::getMappedThing(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    // An x of 0xFFFF marks a creature reference by u32 id instead of a position and stack index; a
    // creature that is not found is logged and nullptr returned.
    if (x == 0xFFFF) {
        const uint32_t id = msg->getU32();
        CreaturePtr creature = g_map.getCreatureById(id);
        if (!creature)
            g_logger.traceError("ProtocolGame::getMappedThing: no creature with id {}", id);
        return creature;
    }
    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    const uint8_t stackPos = msg->getU8();
    const Position pos = requireOnMap(Position(x, y, z));
    // A missing tile or a stack index at or past the tile's thing count is logged, and nullptr is
    // returned.
    if (const TilePtr tile = g_map.getTile(pos); tile && stackPos < tile->getThings().size())
        return tile->getThings()[stackPos];
    g_logger.traceError("no thing at pos:{}, stackpos:{}", pos, stackPos);
    return nullptr;
}

ItemPtr ProtocolGame::getItem(const InputMessagePtr& message, int id)
{
    InputMessage& msg = *message;
    if (id == 0)
        id = msg.getU16();
    const ItemPtr item = g_map.newItem(id);
    // newItem yields an item with id 0 for an id it cannot make, and that aborts the parse.
    if (item->getId() == 0)
        throw stdext::exception("ProtocolGame::getItem: unable to create item with invalid id {}", id);
    // An id inside the table may name an empty slot: such an item has no flags.
    const ThingType* itemType = item->getThingType();
    const ThingType& type = itemType ? *itemType : *g_things.getNullThingType();

    // The type's own flags are tested before the features: most items have none of them, and a
    // feature lookup costs more than a flag. The phase count and the attribute test are calls:
    // their features come first.
    if (!client(1281) && feature(Qln::FeatureCreatureTypes))
        msg.getU8();
    if (type.isStackable() || type.isFluidContainer() || type.isSplash() || type.isChargeable())
        item->setCount(feature(Qln::FeatureCountU16) ? msg.getU16() : msg.getU8());
    if (feature(Qln::FeatureItemAnimationPhase)) {
        const ThingAnimator* animator = type.getAnimator();
        const int phases = animator ? animator->getAnimationPhases() : type.getAnimationPhases();
        // A phase byte is present only for types with more than one phase; the animator's count is
        // used when the type has one.
        if (phases > 1)
            msg.getU8();
    }
    if (type.isContainer()) {
        if (feature(Qln::FeatureContainerKinds)) {
            // The kind byte sets how many u32 follow, all dropped: kinds 1, 2 and 8 have one; 3
            // has two; 9 has one, two from 1332; 11 has two, three from 1332; any other kind has
            // none.
            switch (msg.getU8()) {
            case 1:
            case 2:
            case 8: msg.getU32(); break;
            case 3:
                msg.getU32();
                msg.getU32();
                break;
            case 9:
                msg.getU32();
                if (client(1332))
                    msg.getU32();
                break;
            case 11:
                msg.getU32();
                msg.getU32();
                if (client(1332))
                    msg.getU32();
                break;
            default: break;
            }
        } else {
            // Without container kinds, each of the two features adds a flag byte, and a nonzero
            // flag is followed by a u32 that is dropped.
            for (const Qln::GameFeature flagFeature :
                 {Qln::FeatureContainerFirstValue, Qln::FeatureContainerSecondValue})
                if (feature(flagFeature) && msg.getU8() != 0)
                    msg.getU32();
        }
    }
    if (type.isPodium() && feature(Qln::FeaturePodiumOutfits)) {
        // An outfit with a mount, shown on the podium; all of it dropped.
        if (msg.getU16() != 0) {
            // A nonzero look type is followed by five bytes, skipped in one checked step; a zero
            // one carries an extra u16 only with FeaturePodiumLookExtra.
            msg.checkRead(5);
            msg.skipBytes(5);
        } else if (feature(Qln::FeaturePodiumLookExtra)) {
            msg.getU16();
        }
        // A nonzero mount u16 adds four bytes, and two more bytes close the podium data.
        if (msg.getU16() != 0) {
            msg.checkRead(4);
            msg.skipBytes(4);
        }
        msg.getU8();
        msg.getU8();
    }
    // Only types with a nonzero classification carry a tier byte.
    if (type.getClassification() != 0 && feature(Qln::FeatureItemTiers))
        item->setTier(msg.getU8());
    if ((type.hasClockExpire() || type.hasExpire() || type.hasExpireStop()) && id != SPECIAL_ITEM &&
        feature(Qln::FeatureItemDuration)) {
        item->setDurationTime(msg.getU32());
        // The byte after the duration is dropped, as is the one after the wear-out charges.
        msg.getU8();
    }
    if (type.hasWearOut() && feature(Qln::FeatureItemWearOut)) {
        item->setCharges(msg.getU32());
        msg.getU8();
    }
    // With the feature on, SPECIAL_ITEM carries this u16 whether or not its type has the
    // attribute.
    if (feature(Qln::FeatureItemCode44Value) && (type.hasAttribute(ThingAttrCode44) || id == SPECIAL_ITEM))
        msg.getU16();
    if (feature(Qln::FeatureItemShaders))
        item->setShader(msg.getString());
    if (feature(Qln::FeatureItemTooltips))
        item->setTooltip(msg.getString());
    // The decoration byte decides whether a slot-states byte follows: 0x04 or 0x08 reads one,
    // while 0x03 reads none and sets the slot states to 0.
    if (m_itemExtraData) {
        const uint8_t glow = msg.getU8();
        item->setDecoration(glow);
        item->setSlotStates((glow & 0x0C) != 0 ? msg.getU8() : 0);
    }
    return item;
}

Outfit ProtocolGame::getOutfit(const InputMessagePtr& message, bool withMount)
{
    InputMessage& msg = *message;
    Outfit outfit;
    // The colours are cleared first, so item and effect outfits carry no colours.
    outfit.setHead(0);
    outfit.setBody(0);
    outfit.setLegs(0);
    outfit.setFeet(0);

    const uint16_t lookType = feature(Qln::FeatureLookTypeU16) ? msg.getU16() : msg.getU8();
    // All four colour bytes and the addons are read even when the look type is out of range; then
    // the type is left unset and the error is logged.
    if (lookType != 0) {
        outfit.category = ThingCategoryCreature;
        const uint8_t head = msg.getU8();
        const uint8_t body = msg.getU8();
        const uint8_t legs = msg.getU8();
        const uint8_t feet = msg.getU8();
        const uint8_t addons = feature(Qln::FeatureAddons) ? msg.getU8() : 0;
        if (lookType < g_things.getThingTypes(ThingCategoryCreature).size())
            outfit.type = lookType;
        else
            g_logger.traceError("invalid outfit looktype {}", lookType);
        outfit.setHead(head);
        outfit.setBody(body);
        outfit.setLegs(legs);
        outfit.setFeet(feet);
        outfit.addons = addons;
    } else {
        // With look type 0 a u16 follows: 0 makes an effect outfit, and any other value an item
        // outfit whose aux type is set only when it is in range.
        const uint16_t lookTypeEx = msg.getU16();
        if (lookTypeEx == 0) {
            outfit.category = ThingCategoryEffect;
            outfit.auxType = EFFECT_OUTFIT_AUX;
        } else {
            outfit.category = ThingCategoryItem;
            if (lookTypeEx < g_things.getThingTypes(ThingCategoryItem).size())
                outfit.auxType = lookTypeEx;
            else
                g_logger.traceError("invalid outfit looktypeex {}", lookTypeEx);
        }
    }
    if (feature(Qln::FeatureMounts) && withMount) {
        outfit.mount = msg.getU16();
        // From 1281 a nonzero mount is followed by four bytes, which are skipped.
        if (client(1281) && outfit.mount != 0) {
            msg.checkRead(4);
            msg.skipBytes(4);
        }
    }
    // Wings, auras, effects and shader are read only for outfits read with withMount.
    if (feature(Qln::FeatureWingsAuras) && withMount) {
        outfit.wings = msg.getU16();
        outfit.auras = msg.getU16();
        outfit.effects = msg.getU16();
        outfit.shader = msg.getString();
    }
    return outfit;
}

void ProtocolGame::addCreatureIcon(const InputMessagePtr& msg, uint32_t creatureId)
{
    const CreaturePtr creature = g_map.getCreatureById(creatureId);
    // The icons are read before the creature check, so the message is consumed even when the id
    // names no creature.
    const std::vector<Creature::IconRecord> icons = readIcons(*msg);
    if (creature)
        creature->setIcons(icons);
    else
        g_logger.traceDebug("ProtocolGame::addCreatureIcon: could not get creature with id {}", creatureId);
}

PaperdollPtr ProtocolGame::parsePaperdoll(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    const uint16_t id = msg.getU16();
    const uint8_t priority = msg.getU8();
    const uint8_t color = msg.getU8();
    const uint8_t head = msg.getU8();
    const uint8_t body = msg.getU8();
    const uint8_t legs = msg.getU8();
    const uint8_t feet = msg.getU8();
    const std::string shader = msg.getString();

    // An unregistered id returns nullptr, but only after all the paperdoll's fields have been
    // read. The overrides go onto the result of clone(); registered is not changed here.
    const PaperdollPtr registered = g_paperdolls.getById(id);
    if (!registered)
        return nullptr;
    PaperdollPtr paperdoll = registered->clone();
    // A priority of 255, a colour of 0 and an empty shader each keep the registered value.
    if (priority != 255)
        paperdoll->setPriority(priority);
    if (color != 0)
        paperdoll->setColor(color);
    if (head != 0)
        paperdoll->setHeadColor(head);
    if (body != 0)
        paperdoll->setBodyColor(body);
    if (legs != 0)
        paperdoll->setLegsColor(legs);
    if (feet != 0)
        paperdoll->setFeetColor(feet);
    if (!shader.empty())
        paperdoll->setShader(shader);
    return paperdoll;
}

CreaturePtr ProtocolGame::getCreature(const InputMessagePtr& message, int kind)
{
    InputMessage& msg = *message;
    // A kind of 0 means the marker has not been read yet; getThing passes the one it already read.
    if (kind == 0)
        kind = msg.getU16();

    // A turn carries only an id, a direction and, from 953, a passable byte; it has no creature
    // body.
    if (kind == THING_CREATURE_TURN) {
        const uint32_t id = msg.getU32();
        const CreaturePtr creature = g_map.getCreatureById(id);
        if (!creature)
            g_logger.traceError("ProtocolGame::getCreature: invalid creature");
        const uint8_t direction = msg.getU8();
        if (creature)
            creature->turn(direction);
        if (client(953)) {
            const bool unpassable = msg.getU8() != 0;
            if (creature)
                creature->setPassable(!unpassable);
        }
        return creature;
    }
    if (kind != THING_NEW_CREATURE && kind != THING_KNOWN_CREATURE)
        throw stdext::exception("ProtocolGame::getCreature: invalid creature opcode");

    // 0 with no local player; it tells the player's own summons apart from those of others.
    const uint32_t localPlayerId = m_localPlayer ? m_localPlayer->getId() : 0;
    CreaturePtr creature;
    if (kind == THING_KNOWN_CREATURE) {
        const uint32_t id = msg.getU32();
        creature = g_map.getCreatureById(id);
        if (!creature)
            g_logger.traceError("ProtocolGame::getCreature: server said that a creature is known, but it's not");
    } else {
        const uint32_t removeId = msg.getU32();
        const uint32_t id = msg.getU32();
        // When the id to remove equals the new id, the existing creature is reused; otherwise the
        // old one is removed and, if the lookup finds nothing, a new creature is built below.
        if (id == removeId)
            creature = g_map.getCreatureById(id);
        else
            g_map.removeCreatureById(removeId);
        const bool reused = creature != nullptr;

        // From 910 the type is a byte on the wire; older clients derive it from the id's range.
        uint8_t type = client(910) ? msg.getU8() : creatureTypeOfId(id);
        uint32_t masterId = 0;
        // From 1281 an own-summon type is followed by its master's id; with any master other than
        // the local player it becomes SummonOther.
        if (client(1281) && type == CreatureTypeSummonOwn) {
            masterId = msg.getU32();
            if (masterId != localPlayerId)
                type = CreatureTypeSummonOther;
        }
        const std::string name = Game::formatCreatureName(msg.getString());

        if (!reused) {
            // The local player is matched by id or, while its id is still 0, by a player-type
            // creature with its name.
            if (m_localPlayer && (id == localPlayerId || (type == CreatureTypePlayer && localPlayerId == 0 &&
                                                          name == m_localPlayer->getName()))) {
                creature = m_localPlayer;
            } else if (type == CreatureTypePlayer) {
                creature = std::make_shared<Player>();
            } else if (type == CreatureTypeNpc) {
                creature = std::make_shared<Npc>();
            } else if (type <= CreatureTypeLast) {
                creature = std::make_shared<Monster>();
            } else {
                g_logger.traceError("ProtocolGame::getCreature: creature type is invalid");
            }
            // onCreate runs only for creatures built here, never for the local player.
            if (creature && creature != m_localPlayer)
                creature->invokeLuaField("onCreate");
        }
        if (creature) {
            // A reused creature is also given the id, name and master and added to the map again.
            creature->setId(id);
            creature->setName(name);
            creature->setMasterId(masterId);
            g_map.addCreature(creature);
        }
    }

    // The common body: read to its end whether or not there is a creature.
    const uint8_t healthPercent = msg.getU8();
    const uint8_t direction = msg.getU8();
    const Outfit outfit = getOutfit(message, true);
    Light light;
    light.intensity = msg.getU8();
    light.color = msg.getU8();
    const uint16_t speed = msg.getU16();
    if (client(1281)) {
        const std::vector<Creature::IconRecord> icons = readIcons(msg);
        if (creature)
            creature->setIcons(icons);
    }
    const uint8_t skull = msg.getU8();
    const uint8_t shield = msg.getU8();
    uint8_t emblem = 0;
    // The emblem byte is present only for the new-creature marker.
    if (feature(Qln::FeatureCreatureEmblems) && kind == THING_NEW_CREATURE)
        emblem = msg.getU8();
    // The body carries its own type and master id; these, not the ones in the header, are applied
    // below, so setMasterId here overrides the one set above.
    uint8_t bodyType = feature(Qln::FeatureCreatureTypes) ? msg.getU8() : 0;
    uint32_t bodyMasterId = 0;
    if (client(1281) && bodyType == CreatureTypeSummonOwn) {
        bodyMasterId = msg.getU32();
        if (bodyMasterId != localPlayerId)
            bodyType = CreatureTypeSummonOther;
    }
    if (client(1281) && bodyType == CreatureTypePlayer) {
        const uint8_t vocation = msg.getU8();
        if (creature)
            creature->setVocation(vocation);
    }
    const uint8_t icon = feature(Qln::FeatureCreatureIcons) ? msg.getU8() : 0;
    if (feature(Qln::FeatureCreatureTypes)) {
        const uint8_t mark = msg.getU8();
        // A mark of 255 hides the static square; any other value is a palette index for its
        // colour.
        if (creature) {
            if (mark == 255)
                creature->hideStaticSquare();
            else
                creature->showStaticSquare(Color::fromPaletteIndex(mark, 1.0f));
        }
    }
    // Below 1281 a u16 is dropped here; from 1281 a byte is dropped instead.
    if (feature(Qln::FeatureCreatureTypes) && !client(1281))
        msg.getU16();
    if (client(1281))
        msg.getU8();
    bool unpassableRead = false;
    bool unpassable = false;
    // Below 854 no byte is read, and setPassable below is then given false.
    if (client(854)) {
        unpassableRead = true;
        unpassable = msg.getU8() != 0;
    }
    if (feature(Qln::FeaturePaperdolls)) {
        const uint8_t count = msg.getU8();
        // Each paperdoll is read in full even when there is no creature or its id is unregistered.
        for (int i = 0; i < count; ++i) {
            const PaperdollPtr paperdoll = parsePaperdoll(message);
            if (paperdoll && creature)
                creature->attachPaperdoll(paperdoll);
        }
    }
    std::string shader;
    if (feature(Qln::FeatureCreatureShaders))
        shader = msg.getString();
    std::vector<uint16_t> effects;
    if (feature(Qln::FeatureCreatureEffects)) {
        const uint8_t count = msg.getU8();
        // Two bytes per effect are checked before the list is sized.
        msg.checkRead(int64_t(count) * 2);
        effects.reserve(count);
        for (int i = 0; i < count; ++i)
            effects.push_back(msg.getU16());
    }

    // The body is read in full before this return, so the next field starts in the right place
    // even without a creature.
    if (!creature)
        return nullptr;

    creature->setHealthPercent(healthPercent);
    creature->turn(direction);
    creature->setOutfit(outfit);
    creature->setSpeed(speed);
    creature->setSkull(skull);
    creature->setShield(shield);
    creature->setPassable(unpassableRead && !unpassable);
    creature->setLight(light);
    creature->setMasterId(bodyMasterId);
    creature->setShader(shader);
    // Temporary effects are cleared first; a listed id that is already attached when the loop
    // starts is skipped, and any other known id is attached as non-permanent.
    creature->clearTemporaryAttachedEffects();
    std::vector<uint16_t> attached;
    for (const AttachedEffectPtr& effect : creature->getAttachedEffects())
        attached.push_back(effect->getId());
    for (const uint16_t id : effects) {
        if (std::find(attached.begin(), attached.end(), id) != attached.end())
            continue;
        if (const AttachedEffectPtr effect = g_attachedEffects.getById(id)) {
            effect->setPermanent(false);
            creature->attachEffect(effect);
        }
    }
    // A value of 0 in emblem, type or icon leaves the creature's current value unchanged.
    if (emblem != 0)
        creature->setEmblem(emblem);
    if (bodyType != 0)
        creature->setType(bodyType);
    if (icon != 0)
        creature->setIcon(icon);
    // The first time the local player is read here, it is marked as known.
    if (creature == m_localPlayer && !m_localPlayer->isKnown())
        m_localPlayer->setKnown(true);
    return creature;
}
