/*
 * Appends server-message fields to one byte string, little-endian, with every multi-byte writer
 * built from u8 so the byte order is set in one place. The record writers (item, outfit, creature,
 * playerStats) read the client version through g_game, the switches through feature(), and, for
 * items, the thing types in g_things, so the bytes follow the client's state at the time of each
 * call. creature writes its outfit and paperdolls through the other writers, and every writer
 * returns the builder so calls chain. sentinel and loginSuccess build whole bodies on a fresh
 * builder.
 */
#include "gameserver/messagebuilder.h"

#include <cmath>

#include "assets/thinganimator.h"
#include "assets/thingtypemanager.h"
#include "game/game.h"

namespace gameserver {
namespace {

// True when the client's version is at least the given one, so client(1281) holds for 1281 and
// every later version.
bool client(int version) { return g_game.getClientVersion() >= version; }

// An item id whose duration field is skipped and whose Code44 u16 is written whatever its type's
// attributes say.
constexpr uint16_t NO_DURATION_ITEM = 23398;

} // namespace

MessageBuilder& MessageBuilder::u8(uint8_t value)
{
    m_bytes += static_cast<char>(value);
    return *this;
}

// Low byte first: 0x1234 is written as 34 12.
MessageBuilder& MessageBuilder::u16(uint16_t value)
{
    u8(static_cast<uint8_t>(value));
    return u8(static_cast<uint8_t>(value >> 8));
}

// Low half first, so 0x11223344 is written as 44 33 22 11.
MessageBuilder& MessageBuilder::u32(uint32_t value)
{
    u16(static_cast<uint16_t>(value));
    return u16(static_cast<uint16_t>(value >> 16));
}

MessageBuilder& MessageBuilder::u64(uint64_t value)
{
    u32(static_cast<uint32_t>(value));
    return u32(static_cast<uint32_t>(value >> 32));
}

// A u16 byte count, then the bytes with no terminator.
MessageBuilder& MessageBuilder::string(const std::string& text)
{
    u16(static_cast<uint16_t>(text.size()));
    m_bytes += text;
    return *this;
}

MessageBuilder& MessageBuilder::doubleValue(double value, uint8_t precision)
{
    // The value is scaled and rounded, then shifted by 2147483647 so that negative values fit the
    // unsigned field. With precision 2, 1.5 becomes 150 and -3.25 becomes -325, which is written
    // as 2147483322.
    const auto scaled = static_cast<int64_t>(std::llround(value * std::pow(10.0, precision)));
    u8(precision);
    return u32(static_cast<uint32_t>(scaled + 2147483647));
}

MessageBuilder& MessageBuilder::position(const Position& pos)
{
    // Five bytes: x and y as u16, z as one byte.
    u16(static_cast<uint16_t>(pos.x));
    u16(static_cast<uint16_t>(pos.y));
    return u8(pos.z);
}

MessageBuilder& MessageBuilder::raw(const std::string& bytes)
{
    m_bytes += bytes;
    return *this;
}

MessageBuilder& MessageBuilder::item(const ItemRecord& item, bool withId)
{
    if (withId)
        u16(item.id);
    const ThingTypePtr& found = g_things.getThingType(item.id, ThingCategoryItem);
    // An unknown id falls back to the null thing type, so the flag checks below still have a type
    // to ask.
    const ThingType& type = found ? *found : *g_things.getNullThingType();
    // Clients before 1281 with FeatureCreatureTypes read one zero byte ahead of the count.
    if (!client(1281) && feature(Qln::FeatureCreatureTypes))
        u8(0);
    if (type.isStackable() || type.isFluidContainer() || type.isSplash() || type.isChargeable()) {
        if (feature(Qln::FeatureCountU16))
            u16(item.count);
        else
            u8(static_cast<uint8_t>(item.count));
    }
    // The phase count comes from the animator when the type has one, else from the type itself.
    // The phase byte is written only for types with more than one phase.
    const int phases = type.getAnimator() ? type.getAnimator()->getAnimationPhases() : type.getAnimationPhases();
    if (feature(Qln::FeatureItemAnimationPhase) && phases > 1)
        u8(item.animationPhase);
    if (type.isContainer()) {
        if (feature(Qln::FeatureContainerKinds)) {
            u8(item.containerKind);
            size_t values = 0;
            // The number of u32 values depends on the kind: 1, 2 and 8 carry one, 3 carries two, 9
            // and 11 gain one from client 1332, and other kinds write the kind byte alone. Values
            // past the end of containerValues are written as 0, so the default {1, 2, 3} with kind
            // 11 on client 1332 writes 1, 2, 3.
            switch (item.containerKind) {
            case 1:
            case 2:
            case 8: values = 1; break;
            case 3: values = 2; break;
            case 9: values = client(1332) ? 2 : 1; break;
            case 11: values = client(1332) ? 3 : 2; break;
            default: break;
            }
            for (size_t i = 0; i < values; ++i)
                u32(i < item.containerValues.size() ? item.containerValues[i] : 0);
        } else {
            // Each enabled feature writes a flag byte and, only when its value is nonzero, the
            // value: lootContainer 7 writes 01 07 00 00 00, and 0 writes 00 alone.
            for (const auto& [number, value] : {std::pair{Qln::FeatureContainerFirstValue, item.lootContainer},
                                                std::pair{Qln::FeatureContainerSecondValue, item.quickLootContainer}}) {
                if (!feature(number))
                    continue;
                u8(value != 0 ? 1 : 0);
                if (value != 0)
                    u32(value);
            }
        }
    }
    if (feature(Qln::FeaturePodiumOutfits) && type.isPodium()) {
        // The five filler bytes follow only a nonzero look type. A zero look type writes a u16 0
        // instead, but only with FeaturePodiumLookExtra.
        u16(item.podiumLookType);
        if (item.podiumLookType != 0)
            raw(std::string(5, '\x01'));
        else if (feature(Qln::FeaturePodiumLookExtra))
            u16(0);
        u16(item.podiumMount);
        if (item.podiumMount != 0)
            raw(std::string(4, '\x02'));
        u8(1).u8(2);
    }
    // The tier byte is written only for types with a nonzero classification.
    if (feature(Qln::FeatureItemTiers) && type.getClassification() != 0)
        u8(item.tier);
    // A u32 duration and a zero byte, for types with any of the three expire flags.
    if (feature(Qln::FeatureItemDuration) && (type.hasClockExpire() || type.hasExpire() || type.hasExpireStop()) &&
        item.id != NO_DURATION_ITEM)
        u32(item.duration).u8(0);
    if (feature(Qln::FeatureItemWearOut) && type.hasWearOut())
        u32(item.charges).u8(0);
    if (feature(Qln::FeatureItemCode44Value) && (type.hasAttribute(ThingAttrCode44) || item.id == NO_DURATION_ITEM))
        u16(0);
    if (feature(Qln::FeatureItemShaders))
        string(item.shader);
    if (feature(Qln::FeatureItemTooltips))
        string(item.tooltip);
    // The glow byte is written only while setItemExtraData(true) is in effect. slotStates follows
    // when bit 2 or bit 3 of glow is set, so glow 0x04 or 0x08 adds it and 0x03 does not.
    if (m_itemExtraData) {
        u8(item.glow);
        if (item.glow & 0x0C)
            u8(item.slotStates);
    }
    return *this;
}

MessageBuilder& MessageBuilder::outfit(const OutfitRecord& outfit, bool withMount)
{
    if (feature(Qln::FeatureLookTypeU16))
        u16(outfit.lookType);
    else
        u8(static_cast<uint8_t>(outfit.lookType));
    // The zero test uses the width actually written. In the u8 layout, lookType 256 is written as
    // 0 and is treated as an item look, so lookTypeEx follows.
    const bool creatureLook =
        feature(Qln::FeatureLookTypeU16) ? outfit.lookType != 0 : static_cast<uint8_t>(outfit.lookType) != 0;
    if (creatureLook) {
        u8(outfit.head).u8(outfit.body).u8(outfit.legs).u8(outfit.feet);
        if (feature(Qln::FeatureAddons))
            u8(outfit.addons);
    } else {
        u16(outfit.lookTypeEx);
    }
    // Mounts, wings, auras and the shader are written only when withMount is true.
    if (feature(Qln::FeatureMounts) && withMount) {
        u16(outfit.mount);
        if (client(1281) && outfit.mount != 0)
            u8(outfit.mountHead).u8(outfit.mountBody).u8(outfit.mountLegs).u8(outfit.mountFeet);
    }
    if (feature(Qln::FeatureWingsAuras) && withMount) {
        u16(outfit.wings).u16(outfit.auras).u16(outfit.effects);
        string(outfit.shader);
    }
    return *this;
}

MessageBuilder& MessageBuilder::paperdoll(const PaperdollRecord& paperdoll)
{
    u16(paperdoll.id).u8(paperdoll.priority).u8(paperdoll.color);
    u8(paperdoll.head).u8(paperdoll.body).u8(paperdoll.legs).u8(paperdoll.feet);
    return string(paperdoll.shader);
}

MessageBuilder& MessageBuilder::creature(const CreatureRecord& c, bool withKind)
{
    if (withKind)
        u16(c.kind);
    // A turn (0x63) writes only the id, the direction and, from 953, the unpassable byte.
    if (c.kind == 0x63) {
        u32(c.id).u8(c.direction);
        if (client(953))
            u8(c.unpassable);
        return *this;
    }
    // A known creature (0x62) writes only its id here. Every other kind writes removeId, id, the
    // head type from 910, masterId for type 3 from 1281, and the name.
    if (c.kind == 0x62) {
        u32(c.id);
    } else {
        u32(c.removeId).u32(c.id);
        if (client(910))
            u8(c.type);
        if (client(1281) && c.type == 3)
            u32(c.masterId);
        string(c.name);
    }
    u8(c.health).u8(c.direction);
    outfit(c.outfit);
    u8(c.lightIntensity).u8(c.lightColor);
    u16(c.speed);
    if (client(1281)) {
        // From 1281: a count byte, then each icon's id, kind and u16 number.
        u8(static_cast<uint8_t>(c.icons.size()));
        for (const IconEntry& icon : c.icons)
            u8(icon.id).u8(icon.kind).u16(icon.number);
    }
    u8(c.skull).u8(c.shield);
    if (feature(Qln::FeatureCreatureEmblems) && c.kind == 0x61)
        u8(c.emblem);
    // Without FeatureCreatureTypes the body type counts as 0. A 1281 or later client without it
    // therefore gets the vocation byte and never masterId.
    const uint8_t bodyType = feature(Qln::FeatureCreatureTypes) ? c.bodyType : 0;
    if (feature(Qln::FeatureCreatureTypes))
        u8(bodyType);
    if (client(1281) && bodyType == 3)
        u32(c.masterId);
    if (client(1281) && bodyType == 0)
        u8(c.vocation);
    if (feature(Qln::FeatureCreatureIcons))
        u8(c.icon);
    if (feature(Qln::FeatureCreatureTypes))
        u8(c.mark);
    if (feature(Qln::FeatureCreatureTypes) && !client(1281))
        u16(0);
    if (client(1281))
        u8(0);
    if (client(854))
        u8(c.unpassable);
    if (feature(Qln::FeaturePaperdolls)) {
        u8(static_cast<uint8_t>(c.paperdolls.size()));
        for (const PaperdollRecord& p : c.paperdolls)
            paperdoll(p);
    }
    if (feature(Qln::FeatureCreatureShaders))
        string(c.shader);
    if (feature(Qln::FeatureCreatureEffects)) {
        u8(static_cast<uint8_t>(c.attachedEffects.size()));
        for (const uint16_t id : c.attachedEffects)
            u16(id);
    }
    return *this;
}

MessageBuilder& MessageBuilder::playerStats(const StatsRecord& s)
{
    // Writes a u32 when the feature is on, otherwise the low 16 bits as a u16.
    const auto wide = [this](Qln::GameFeature wideFeature, uint32_t value) {
        feature(wideFeature) ? u32(value) : u16(static_cast<uint16_t>(value));
    };
    const bool hundredths = client(773);
    const bool newLayouts = client(1281);
    u8(0xA0);
    wide(Qln::FeatureDoubleHealth, s.health);
    wide(Qln::FeatureDoubleHealth, s.maxHealth);
    // From 773 the free capacity goes out in hundredths, so 400 is written as 40000.
    wide(Qln::FeatureDoubleFreeCapacity, hundredths ? s.freeCapacity * 100 : s.freeCapacity);
    // The total capacity, always in hundredths, is written only before 1281.
    if (!newLayouts && feature(Qln::FeatureTotalCapacity))
        u32(s.totalCapacity * 100);
    feature(Qln::FeatureDoubleExperience) ? u64(s.experience) : u32(static_cast<uint32_t>(s.experience));
    feature(Qln::FeatureDoubleLevel) ? u16(s.level) : u8(static_cast<uint8_t>(s.level));
    u8(s.levelPercent);
    if (feature(Qln::FeatureExperienceBonus)) {
        const auto rate = [&s](size_t i) -> uint16_t {
            return i < s.experienceRates.size() ? s.experienceRates[i] : 100;
        };
        // Before 1097 only the base rate is written, as a double: 100 becomes 1.0 and is written
        // with precision 2. From 1097 five u16 rates are written (missing ones count as 100), and
        // from 1281 the second is left out, which gives four.
        if (!client(1097)) {
            doubleValue(rate(0) / 100.0);
        } else {
            for (size_t i = 0; i < 5; ++i)
                if (i != 1 || !newLayouts)
                    u16(rate(i));
        }
    }
    wide(Qln::FeatureDoubleHealth, s.mana);
    wide(Qln::FeatureDoubleHealth, s.maxMana);
    // The magic level bytes are written only before 1281.
    if (!newLayouts) {
        u8(s.magicLevel);
        if (feature(Qln::FeatureSkillsBase))
            u8(s.baseMagicLevel);
        u8(s.magicLevelPercent);
    }
    if (feature(Qln::FeatureSoul))
        u8(s.soul);
    if (feature(Qln::FeatureStamina))
        u16(s.stamina);
    if (feature(Qln::FeatureSkillsBase))
        u16(s.baseSpeed);
    if (feature(Qln::FeatureRegenerationTime))
        u16(s.regeneration);
    if (feature(Qln::FeatureOfflineTrainingTime))
        u16(s.offlineTraining);
    // From 1097: the store boost as a u16 and a zero byte.
    if (client(1097))
        u16(s.storeExpBoost).u8(0);
    // The mana shield pair is written only from 1281, in the same width as health.
    if (newLayouts) {
        wide(Qln::FeatureDoubleHealth, s.manaShield);
        wide(Qln::FeatureDoubleHealth, s.maxManaShield);
    }
    return *this;
}

MessageBuilder& MessageBuilder::worldTime(uint8_t hour, uint8_t minute) { return u8(0xEF).u8(hour).u8(minute); }

// World time 23:59, written as EF 17 3B.
std::string sentinel() { return MessageBuilder().worldTime(SENTINEL_HOUR, SENTINEL_MINUTE).bytes(); }

std::string loginSuccess(uint32_t playerId, uint16_t beat)
{
    MessageBuilder b;
    b.u8(0x17).u32(playerId).u16(beat);
    // `on` stands in for feature() here. The local `client` declared below shadows the helper of
    // that name, so the version checks that follow compare the number directly.
    const auto on = feature;
    // Three doubles with the default precision 2.
    if (on(Qln::FeatureSpeedLaw))
        b.doubleValue(1.5).doubleValue(2.5).doubleValue(-3.25);
    if (!on(Qln::FeatureNoBugReports))
        b.u8(1);
    const uint16_t client = g_game.getClientVersion();
    if (client >= 1054)
        b.u8(0);
    if (client >= 1058)
        b.u8(0);
    // The store adds a string and the u16 25.
    if (on(Qln::FeatureStore))
        b.string("store.example").u16(25);
    if (client >= 1281) {
        b.u8(0);
        if (on(Qln::FeatureExtendedCharacterData))
            b.u8(0);
    }
    return b.bytes();
}

} // namespace gameserver
