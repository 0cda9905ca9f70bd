// Short-lived things on the map (magic effects, missiles, the floating texts of older servers)
// and the world light.
#include <memory>

#include <string>
#include <fmt/format.h>

#include "assets/thingtypemanager.h"
#include "core/logger.h"
#include "game/animatedtext.h"
#include "game/effect.h"
#include "game/game.h"
#include "game/missile.h"
#include "game/scriptrecords.h"
#include "map/map.h"
#include "map/mapview.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

// Protocol versions from this value on send magic effects as a list of tagged entries ended by
// EntryEnd; older versions send one effect id per packet.
constexpr int PROTOCOL_EFFECT_LIST = 1203;
// Client versions at or below this value get one added to each single effect id read from the
// wire.
constexpr int CLIENT_EFFECT_ID_SHIFT = 750;

// Entry tags of the effect list. The ignored tags are still read so later bytes stay aligned: tags
// 1 and 2 carry one byte, tag 6 a byte and a word, and tag 7 two bytes and a word.
enum EffectListEntry : uint8_t
{
    EntryEnd = 0,
    EntryIgnoredByte1 = 1,
    EntryIgnoredByte2 = 2,
    EntryEffect = 3,
    EntryMissileFromHere = 4,
    EntryMissileToHere = 5,
    EntryIgnoredByteWord = 6,
    EntryIgnoredTwoBytesWord = 7,
};

// Id 0 is always rejected, and the id must be below the size of the category's type list. For
// example, with 100 effect types only ids 1 to 99 pass.
bool validThingId(uint32_t id, ThingCategory category)
{
    return id >= 1 && id < g_things.getThingTypes(category).size();
}

// An invalid id is logged and dropped without adding anything to the map. A valid id is added at
// stack position -1.
void placeEffect(uint16_t id, const Position& pos)
{
    if (!validThingId(id, ThingCategoryEffect)) {
        g_logger.traceError(fmt::format("invalid effect id {}", id));
        return;
    }
    const EffectPtr effect = Effect::create();
    effect->setId(id);
    g_map.addThing(effect, pos, -1);
}

// The missile flies from `from` to `to` and lives on the missile list of `at`'s floor.
void placeMissile(uint16_t id, const Position& from, const Position& to, const Position& at)
{
    // The id is checked against the missile list, so an id that is only valid as an effect is
    // still rejected.
    if (!validThingId(id, ThingCategoryMissile)) {
        g_logger.traceError(fmt::format("invalid missile id {}", id));
        return;
    }
    const MissilePtr missile = Missile::create();
    missile->setId(id);
    missile->setPath(from, to);
    g_map.addThing(missile, at, -1);
}

// The signed offsets move only x and y; the floor is kept. For example, (100,100,7) with dx -2 and
// dy 3 gives (98,103,7).
Position offset(const Position& pos, int8_t dx, int8_t dy) { return Position(pos.x + dx, pos.y + dy, pos.z); }

} // namespace

void ProtocolGame::parseWorldLight(const InputMessagePtr& msg)
{
    // The old light is taken before setLight so the Lua hook can receive both values. The views
    // are refreshed on every packet, but the hook runs only when the light actually changed.
    const Light old = g_map.getLight();
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    g_map.setLight(light);
    for (const MapViewPtr& view : g_map.getMapViews())
        view->updateLight();
    if (light != old)
        g_lua.callGlobalField("g_game", "onWorldLightChange", light, old);
}

void ProtocolGame::parseMagicEffects(const InputMessagePtr& msg)
{
    const Position pos = getPosition(msg);
    if (g_game.getProtocolVersion() < PROTOCOL_EFFECT_LIST) {
        uint16_t id = feature(Qln::FeatureEffectU16) ? msg->getU16() : msg->getU8();
        // For example, wire id 5 on a client at or below the shift version becomes effect 6 before
        // validation.
        if (g_game.getClientVersion() <= CLIENT_EFFECT_ID_SHIFT)
            ++id;
        placeEffect(id, pos);
        return;
    }

    const bool wide = feature(Qln::FeatureEffectListU16);
    const auto readId = [&] { return wide ? msg->getU16() : uint16_t(msg->getU8()); };
    // Each pass reads a tag and then that tag's payload until EntryEnd. An unknown tag consumes
    // nothing more, so the next byte is read as a tag.
    for (uint8_t entry = msg->getU8(); entry != EntryEnd; entry = msg->getU8()) {
        switch (entry) {
        case EntryIgnoredByte1:
        case EntryIgnoredByte2: msg->getU8(); break;
        case EntryEffect: placeEffect(readId(), pos); break;
        case EntryMissileFromHere:
        // Both kinds read an id and then signed dx and dy relative to pos. FromHere flies pos to
        // other, ToHere flies other to pos, and both are stored on pos's floor.
        case EntryMissileToHere: {
            const uint16_t id = readId();
            const auto dx = static_cast<int8_t>(msg->getU8());
            const auto dy = static_cast<int8_t>(msg->getU8());
            const Position other = offset(pos, dx, dy);
            if (entry == EntryMissileFromHere)
                placeMissile(id, pos, other, pos);
            else
                placeMissile(id, other, pos, pos);
            break;
        }
        case EntryIgnoredByteWord:
            msg->getU8();
            msg->getU16();
            break;
        case EntryIgnoredTwoBytesWord:
            msg->getU8();
            msg->getU8();
            msg->getU16();
            break;
        default: break;
        }
    }
}

void ProtocolGame::parseRemoveMagicEffect(const InputMessagePtr& msg)
{
    // The position and id are read only to advance the message; no effect is removed from the map.
    getPosition(msg);
    const uint16_t id = feature(Qln::FeatureEffectListU16) ? msg->getU16() : msg->getU8();
    // Only checked: the effect runs out on its own.
    if (!validThingId(id, ThingCategoryEffect))
        g_logger.warning("[ProtocolGame::parseRemoveMagicEffect] - Invalid effectId type {}", id);
}

void ProtocolGame::parseAnimatedText(const InputMessagePtr& msg)
{
    const Position pos = getPosition(msg);
    const uint8_t color = msg->getU8();
    const std::string text = msg->getString();
    g_map.addAnimatedText(std::make_shared<AnimatedText>(text, color), pos);
}

void ProtocolGame::parseDistanceMissile(const InputMessagePtr& msg)
{
    // With this feature no missile is built. Only the kind byte is read, plus a word when the kind
    // is 2 or lower.
    if (feature(Qln::FeatureMissileIgnored)) {
        const uint8_t kind = msg->getU8();
        if (kind <= 2)
            msg->getU16();
        return;
    }
    const Position from = getPosition(msg);
    const Position to = getPosition(msg);
    const uint16_t id = feature(Qln::FeatureMissileU16) ? msg->getU16() : msg->getU8();
    // The missile is stored at its start position, so it lives on the floor of from.
    placeMissile(id, from, to, from);
}
