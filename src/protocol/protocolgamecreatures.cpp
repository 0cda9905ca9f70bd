// Messages that change one property of a creature already on the map. Every parser reads all
// of its fields before it looks the creature up, so a creature the map does not know costs a
// debug line and nothing else: the next opcode is read where the server put it.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/color.h"
#include "core/logger.h"
#include "game/attachedeffect.h"
#include "game/attachedeffectmanager.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/paperdoll.h"
#include "map/map.h"
#include "map/mapview.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

// True when the client version stored in g_game is at or above the given number.
bool client(int version) { return g_game.getClientVersion() >= version; }

constexpr int CLIENT_BASE_SPEED = 1059;
constexpr int CLIENT_SQUARE_KIND = 1076;
// Kind 0 selects the static square; color 255 in that kind hides it.
constexpr uint8_t SQUARE_STATIC = 0;
constexpr uint8_t SQUARE_HIDE = 255;
// Exceeding this only logs an error. Every id is still read.
constexpr uint8_t MAX_TRAPPERS = 8;

enum CreatureDataKind : uint8_t
{
    CreatureDataRecord = 0,
    // Every kind from 11 through 13 carries a single vocation byte.
    CreatureDataVocationFirst = 11,
    CreatureDataVocationLast = 13,
    CreatureDataIcons = 14,
};

// The creature under the id, or empty after the parser's debug line.
CreaturePtr knownCreature(uint32_t id, std::string_view parser)
{
    // On a miss the trace reads like "ProtocolGame::parseCreatureHealth: could not get creature
    // with id 42", built from the parser name passed in.
    CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature)
        g_logger.traceDebug(fmt::format("ProtocolGame::{}: could not get creature with id {}", parser, id));
    return creature;
}

} // namespace

void ProtocolGame::parseAttachedEffect(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t effectId = msg->getU16();
    const CreaturePtr creature = knownCreature(id, "parseAttachedEffect");
    if (!creature)
        return;
    // An effect id with no registered effect is ignored without a log line.
    if (const AttachedEffectPtr effect = g_attachedEffects.getById(effectId))
        creature->attachEffect(effect);
}

void ProtocolGame::parseDetachEffect(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t effectId = msg->getU16();
    if (const CreaturePtr creature = knownCreature(id, "parseDetachEffect"))
        creature->detachEffectById(effectId);
}

void ProtocolGame::parseCreatureShader(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string shader = msg->getString();
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureShader"))
        creature->setShader(shader);
}

void ProtocolGame::parseMapShader(const InputMessagePtr& msg)
{
    const std::string shader = msg->getString();
    // Only the first view takes the server's shader.
    const std::vector<MapViewPtr>& views = g_map.getMapViews();
    // With no map view the shader name is read and dropped.
    if (!views.empty())
        views.front()->setShader(shader, 0, 0);
}

void ProtocolGame::parseCreatureTyping(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool typing = msg->getU8() != 0;
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureTyping"))
        creature->setTyping(typing);
}

void ProtocolGame::parseAttachPaperdoll(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // The paperdoll is parsed before the lookup, so its bytes are consumed even when the creature
    // is unknown. This parser logs at error level rather than through knownCreature.
    const PaperdollPtr paperdoll = parsePaperdoll(msg);
    const CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature) {
        g_logger.traceError(fmt::format("could not get creature with id {}", id));
        return;
    }
    // A paperdoll whose id is already attached is not added a second time, and an empty result
    // attaches nothing.
    if (paperdoll && !creature->getPaperdollById(paperdoll->getId()))
        creature->attachPaperdoll(paperdoll);
}

void ProtocolGame::parseDetachPaperdoll(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t mode = msg->getU8();
    const uint16_t value = msg->getU16();
    const CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature) {
        g_logger.traceError(fmt::format("could not get creature with id {}", id));
        return;
    }
    // Mode 0 detaches by id. Any other mode uses only the low byte of value as a priority, so
    // 0x0105 gives priority 5.
    if (mode == 0)
        creature->detachPaperdollById(value);
    else
        creature->detachPaperdollsByPriority(static_cast<uint8_t>(value & 0xFF));
}

void ProtocolGame::parseCreatureMark(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t color = msg->getU8();
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureMark"))
        creature->addTimedSquare(color);
}

void ProtocolGame::parseTrappers(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    if (count > MAX_TRAPPERS)
        g_logger.traceError("ProtocolGame::parseTrappers: too many trappers");
    // Each id is only looked up; an unknown one logs, and nothing is stored.
    for (int i = 0; i < count; ++i)
        knownCreature(msg->getU32(), "parseTrappers");
}

void ProtocolGame::parseCreatureData(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t kind = msg->getU8();
    // The lookup happens before the kind-specific fields. Those fields are read the same way
    // whether it succeeds or not.
    const CreaturePtr creature = knownCreature(id, "parseCreatureData");
    if (kind == CreatureDataRecord) {
        // Kind 0 carries a whole creature record, read by getCreature whether or not the id was
        // found.
        getCreature(msg);
    } else if (kind >= CreatureDataVocationFirst && kind <= CreatureDataVocationLast) {
        const uint8_t vocation = msg->getU8();
        if (creature)
            creature->setVocation(vocation);
    } else if (kind == CreatureDataIcons) {
        // Icon data is read by addCreatureIcon with the id. Other kinds carry nothing further.
        addCreatureIcon(msg, id);
    }
}

void ProtocolGame::parseCreatureHealth(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t percent = msg->getU8();
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureHealth"))
        creature->setHealthPercent(percent);
}

void ProtocolGame::parseCreatureLight(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureLight"))
        creature->setLight(light);
}

void ProtocolGame::parseCreatureOutfit(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const Outfit outfit = getOutfit(msg);
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureOutfit"))
        creature->setOutfit(outfit);
}

void ProtocolGame::parseCreatureSpeed(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // The base speed exists only from CLIENT_BASE_SPEED on. A value of 0 means it was not sent,
    // and the base speed is left as it was.
    const uint16_t baseSpeed = client(CLIENT_BASE_SPEED) ? msg->getU16() : 0;
    const uint16_t speed = msg->getU16();
    const CreaturePtr creature = knownCreature(id, "parseCreatureSpeed");
    if (!creature)
        return;
    creature->setSpeed(speed);
    if (baseSpeed != 0)
        creature->setBaseSpeed(baseSpeed);
}

void ProtocolGame::parseCreatureSkulls(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t skull = msg->getU8();
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureSkulls"))
        creature->setSkull(skull);
}

void ProtocolGame::parseCreatureShields(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t shield = msg->getU8();
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureShields"))
        creature->setShield(shield);
}

void ProtocolGame::parseCreatureUnpass(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool unpassable = msg->getU8() != 0;
    // The wire says "unpassable", and the creature stores the inverse.
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureUnpass"))
        creature->setPassable(!unpassable);
}

void ProtocolGame::parseCreatureSquare(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // Before CLIENT_SQUARE_KIND no kind byte is sent. Kind 1 then makes every square a timed one.
    const uint8_t kind = client(CLIENT_SQUARE_KIND) ? msg->getU8() : 1;
    const uint8_t color = msg->getU8();
    const CreaturePtr creature = knownCreature(id, "parseCreatureSquare");
    if (!creature)
        return;
    if (kind != SQUARE_STATIC)
        creature->addTimedSquare(color);
    else if (color == SQUARE_HIDE)
        creature->hideStaticSquare();
    else
        creature->showStaticSquare(Color::fromPaletteIndex(color == 0 ? 1 : color));
}

void ProtocolGame::parsePlayerHelpers(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t helpers = msg->getU16();
    // Only the creature's presence is checked. Lua gets the helpers value without the id.
    if (knownCreature(id, "parsePlayerHelpers"))
        g_lua.callGlobalField("g_game", "onPlayerHelpersUpdate", helpers);
}

void ProtocolGame::parseCreatureType(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t type = msg->getU8();
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureType"))
        creature->setType(type);
}
