/*
 * Decodes the character information message. parseCyclopediaCharacterInfo reads a page type and a
 * result byte, stops on a nonzero result, and hands the rest to the reader for that page. Each
 * reader consumes its page field by field, drops what it does not keep, and passes structs, tuples
 * and vectors to one g_game Lua event. Many field widths and counts depend on the client version
 * and feature flags, so the reads must stay in wire order. Title pages are read without raising an
 * event, and unknown page types go to skipUnknownLayout.
 */
#include <string>
#include <tuple>
#include <vector>

#include "assets/thingtypemanager.h"
#include "game/game.h"
#include "game/screenrecords.h"
#include "game/scriptrecords.h"
#include "game/thingtypelookup.h"
#include "protocol/protocolgame.h"
#include "protocol/serveropcodes.h"
#include "script/luavaluecasts.h"

namespace {

// The pages of the character information message.
enum CharacterInfoType : uint8_t
{
    BASE_INFORMATION = 0,
    GENERAL_STATS = 1,
    COMBAT_STATS = 2,
    RECENT_DEATHS = 3,
    RECENT_PVP_KILLS = 4,
    // Types 5, 9 and 12 have no entry here and go to the default branch.
    ITEM_SUMMARY = 6,
    OUTFITS_AND_MOUNTS = 7,
    STORE_SUMMARY = 8,
    BADGES = 10,
    TITLES = 11,
    OFFENCE_STATS = 13,
    DEFENCE_STATS = 14,
    MISC_STATS = 15,
};

constexpr int FORGE_SKILL_FOUR_VERSION = 1332;
constexpr int DEFENCE_EXTRA_VERSION = 1500;
constexpr int WHEEL_STATS_VERSION = 1510;
// Each of these general skill entries is a u8 and four u16 values on the wire.
constexpr int GENERAL_SKILL_COUNT = 8;
// A resistance entry carries its element and value only under this kind.
constexpr uint8_t RESISTANCE_ELEMENT = 4;
// The store summary's bonus bytes are handed on shifted by this much.
constexpr uint16_t STORE_BONUS_BASE = 1000;

bool client(int version) { return g_game.getClientVersion() >= version; }

// True only when the id indexes a loaded, non-null item type. Ids past the end of the list give
// false.
bool isItemType(uint16_t itemId)
{
    const ThingTypeList& types = g_things.getThingTypes(ThingCategoryItem);
    return itemId < types.size() && types[itemId] && !types[itemId]->isNull();
}

using ByteWordList = std::vector<std::tuple<uint8_t, uint16_t>>;

// A u8 count of {u8, u16} entries.
ByteWordList readByteWordList(InputMessage& msg)
{
    ByteWordList list;
    const uint8_t count = msg.getU8();
    for (int i = 0; i < count; ++i) {
        // The first value is read into a local so that it precedes the u16 whatever order the
        // arguments of emplace_back are evaluated in.
        const uint8_t first = msg.getU8();
        list.emplace_back(first, msg.getU16());
    }
    return list;
}

void readGeneralStats(InputMessage& msg)
{
    CharacterGeneralStats s;
    s.experience = msg.getU64();
    s.level = msg.getU16();
    s.levelPercent = msg.getU8();
    s.baseExpGain = msg.getU16();
    // Extended character data inserts a u32 here that is read and dropped.
    if (feature(Qln::FeatureExtendedCharacterData))
        msg.getU32();
    s.lowLevelExpBonus = msg.getU16();
    s.XpBoostPercent = msg.getU16();
    s.staminaExpBonus = msg.getU16();
    s.XpBoostBonusRemainingTime = msg.getU16();
    s.canBuyXpBoost = msg.getU8();
    // The u32 values are stored as signed ints.
    s.health = static_cast<int32_t>(msg.getU32());
    s.maxHealth = static_cast<int32_t>(msg.getU32());
    s.mana = static_cast<int32_t>(msg.getU32());
    s.maxMana = static_cast<int32_t>(msg.getU32());
    s.soul = msg.getU8();
    s.staminaMinutes = msg.getU16();
    s.regenerationCondition = msg.getU16();
    s.offlineTrainingTime = msg.getU16();
    s.speed = msg.getU16();
    s.baseSpeed = msg.getU16();
    s.capacity = static_cast<int32_t>(msg.getU32());
    s.baseCapacity = static_cast<int32_t>(msg.getU32());
    s.freeCapacity = static_cast<int32_t>(msg.getU32());
    // Two bytes between capacity and magic level are read and dropped.
    msg.getU8();
    msg.getU8();
    s.magicLevel = msg.getU16();
    s.baseMagicLevel = msg.getU16();
    s.loyaltyMagicLevel = msg.getU16();
    s.magicLevelPercent = msg.getU16();

    std::vector<std::tuple<uint16_t, uint16_t, uint16_t>> skills;
    for (int i = 0; i < GENERAL_SKILL_COUNT; ++i) {
        msg.getU8();
        const uint16_t level = msg.getU16();
        const uint16_t baseLevel = msg.getU16();
        msg.getU16();
        const uint16_t percent = msg.getU16();
        // The percent is divided by 100 with integer division, so 4567 becomes 45.
        skills.emplace_back(level, baseLevel, static_cast<uint16_t>(percent / 100));
    }
    const ByteWordList extra = readByteWordList(msg);
    g_lua.callGlobalField("g_game", "onParseCyclopediaCharacterGeneralStats", s, skills, extra);
}

void readCombatStats(InputMessage& msg)
{
    using SkillList = std::vector<std::tuple<uint16_t, uint16_t>>;
    SkillList special;
    if (feature(Qln::FeatureAdditionalSkills)) {
        // Skills are numbered 8 through 13. Without FeatureLeechSkills, 11 and 13 are skipped,
        // leaving 8, 9, 10 and 12. Each entry is two u16 values, and only the first is kept.
        for (uint16_t n = 8; n <= 13; ++n) {
            if ((n == 11 || n == 13) && !feature(Qln::FeatureLeechSkills))
                continue;
            special.emplace_back(n, msg.getU16());
            msg.getU16();
        }
    }
    SkillList forge;
    if (feature(Qln::FeatureForgeSkills)) {
        // Forge entries run from 14 to 16, or to 17 from FORGE_SKILL_FOUR_VERSION on: three or
        // four entries.
        const uint16_t last = client(FORGE_SKILL_FOUR_VERSION) ? 17 : 16;
        for (uint16_t n = 14; n <= last; ++n) {
            forge.emplace_back(n, msg.getU16());
            msg.getU16();
        }
    }
    // Three u16 values are dropped, the next five are kept, and one more is dropped.
    for (int i = 0; i < 3; ++i)
        msg.getU16();
    std::vector<uint16_t> five;
    for (int i = 0; i < 5; ++i)
        five.push_back(msg.getU16());
    msg.getU16();
    CharacterCombatStats s;
    s.haveBlessings = msg.getU8();
    msg.getU8();
    s.weaponMaxHitChance = msg.getU16();
    s.weaponElement = msg.getU8();
    s.weaponElementDamage = msg.getU8();
    s.weaponElementType = msg.getU8();
    s.armor = msg.getU16();
    s.defense = msg.getU16();
    const double value = msg.getDouble();
    const ByteWordList bytes = readByteWordList(msg);
    std::vector<std::tuple<uint16_t, uint16_t>> words;
    const uint8_t count = msg.getU8();
    for (int i = 0; i < count; ++i) {
        const uint16_t first = msg.getU16();
        words.emplace_back(first, msg.getU16());
    }
    // Lua receives the double read before the lists, then the lists in the order they were read.
    g_lua.callGlobalField("g_game", "onParseCyclopediaCharacterCombatStats", s, value, special, forge, five, bytes,
                          words);
}

template<typename Entry, typename Read> std::vector<Entry> readRecentList(InputMessage& msg, Read read)
{
    // Two u16 values precede the count and are dropped. read is called once per entry and alone
    // decides each entry's layout.
    msg.getU16();
    msg.getU16();
    std::vector<Entry> entries;
    const uint16_t count = msg.getU16();
    for (int i = 0; i < count; ++i)
        entries.push_back(read());
    return entries;
}

void readItemSummary(InputMessage& msg)
{
    CharacterItemSummary summary;
    const auto readList = [&msg](std::vector<SummaryItem>& list, bool stash) {
        const uint16_t count = msg.getU16();
        for (int i = 0; i < count; ++i) {
            SummaryItem item;
            item.itemId = msg.getU16();
            // A stash entry without an item type is read and left out.
            if (stash && !isItemType(item.itemId)) {
                msg.getU32();
                continue;
            }
            // The tier byte is read only when hasItemClassification holds for the id, so an entry
            // is 6 or 7 bytes depending on local item data.
            if (hasItemClassification(item.itemId))
                item.tier = msg.getU8();
            item.amount = static_cast<int32_t>(msg.getU32());
            list.push_back(item);
        }
    };
    // The five lists come in this fixed order, and only the stash filters out unknown ids.
    readList(summary.inventory, false);
    readList(summary.store, false);
    readList(summary.stash, true);
    readList(summary.depot, false);
    readList(summary.inbox, false);
    g_lua.callGlobalField("g_game", "onUpdateCyclopediaCharacterItemSummary", summary);
}

void readAppearances(InputMessage& msg)
{
    CharacterAppearanceColors colors;
    std::vector<CharacterOutfitEntry> outfits;
    const uint16_t outfitCount = msg.getU16();
    for (int i = 0; i < outfitCount; ++i) {
        CharacterOutfitEntry entry;
        entry.lookType = msg.getU16();
        entry.name = msg.getString();
        entry.addons = msg.getU8();
        entry.type = msg.getU8();
        entry.isCurrent = static_cast<int32_t>(msg.getU32());
        outfits.push_back(std::move(entry));
    }
    // The four outfit colors follow only when at least one outfit was sent. With none they keep
    // their defaults; mounts below follow the same rule.
    if (outfitCount > 0) {
        colors.lookHead = msg.getU8();
        colors.lookBody = msg.getU8();
        colors.lookLegs = msg.getU8();
        colors.lookFeet = msg.getU8();
    }
    std::vector<CharacterMountEntry> mounts;
    const uint16_t mountCount = msg.getU16();
    for (int i = 0; i < mountCount; ++i) {
        CharacterMountEntry entry;
        entry.mountId = msg.getU16();
        entry.name = msg.getString();
        entry.type = msg.getU8();
        entry.isCurrent = static_cast<int32_t>(msg.getU32());
        mounts.push_back(std::move(entry));
    }
    if (mountCount > 0) {
        colors.lookMountHead = msg.getU8();
        colors.lookMountBody = msg.getU8();
        colors.lookMountLegs = msg.getU8();
        colors.lookMountFeet = msg.getU8();
    }
    // Familiars carry no colors after their list.
    std::vector<CharacterLookEntry> familiars;
    const uint16_t familiarCount = msg.getU16();
    for (int i = 0; i < familiarCount; ++i) {
        CharacterLookEntry entry;
        entry.lookType = msg.getU16();
        entry.name = msg.getString();
        entry.type = msg.getU8();
        entry.isCurrent = static_cast<int32_t>(msg.getU32());
        familiars.push_back(std::move(entry));
    }
    g_lua.callGlobalField("g_game", "onParseCyclopediaCharacterAppearances", colors, outfits, mounts, familiars);
}

void readStoreSummary(InputMessage& msg)
{
    const uint32_t first = msg.getU32();
    const uint32_t second = msg.getU32();
    std::vector<std::tuple<std::string, uint8_t>> entries;
    const uint8_t entryCount = msg.getU8();
    for (int i = 0; i < entryCount; ++i) {
        std::string text = msg.getString();
        entries.emplace_back(std::move(text), msg.getU8());
    }
    const uint8_t v4 = msg.getU8();
    const uint8_t v5 = msg.getU8();
    const uint8_t v6 = msg.getU8();
    const bool v7 = msg.getU8() != 0;
    const uint8_t v8 = msg.getU8();
    std::vector<uint16_t> bonuses;
    const uint8_t bonusCount = msg.getU8();
    for (int i = 0; i < bonusCount; ++i)
        bonuses.push_back(static_cast<uint16_t>(msg.getU8() + STORE_BONUS_BASE));
    // One byte between the bonuses and the item list is dropped.
    msg.getU8();
    std::vector<std::tuple<uint16_t, std::string, uint8_t>> items;
    const uint16_t itemCount = msg.getU16();
    for (int i = 0; i < itemCount; ++i) {
        const uint16_t id = msg.getU16();
        std::string text = msg.getString();
        items.emplace_back(id, std::move(text), msg.getU8());
    }
    g_lua.callGlobalField("g_game", "onParseCyclopediaStoreSummary", first, second, entries, v4, v5, v6, v7, v8,
                          bonuses, items);
}

void readBadges(InputMessage& msg)
{
    const uint8_t v1 = msg.getU8();
    const uint8_t v2 = msg.getU8();
    const uint8_t v3 = msg.getU8();
    const std::string text = msg.getString();
    std::vector<std::tuple<uint32_t, std::string>> badges;
    const uint8_t count = msg.getU8();
    for (int i = 0; i < count; ++i) {
        const uint32_t id = msg.getU32();
        badges.emplace_back(id, msg.getString());
    }
    g_lua.callGlobalField("g_game", "onParseCyclopediaCharacterBadges", v1, v2, v3, text, badges);
}

// Title pages raise no event. Each entry is two strings and two bytes, all discarded.
void skipTitles(InputMessage& msg)
{
    msg.getU8();
    const uint8_t count = msg.getU8();
    for (int i = 0; i < count; ++i) {
        msg.getStringView();
        msg.getStringView();
        msg.getU8();
        msg.getU8();
    }
}

void readOffenceStats(InputMessage& msg)
{
    // From WHEEL_STATS_VERSION on, the page gains extra doubles, two more perfect-shot values and
    // a trailing block.
    const bool wheel = client(WHEEL_STATS_VERSION);
    CharacterOffenceStats s;
    s.critChance = msg.getDouble();
    if (wheel)
        s.critChanceExtra = msg.getDouble();
    // One double is read for each element of critChanceParts, so its length comes from the struct.
    for (double& part : s.critChanceParts)
        part = msg.getDouble();
    s.critDamage = msg.getDouble();
    if (wheel)
        s.critDamageExtra = msg.getDouble();
    s.critDamageBase = msg.getDouble();
    s.critDamageImbuement = msg.getDouble();
    s.critDamageWheel = msg.getDouble();
    s.lifeLeechLead = msg.getDouble();
    s.lifeLeech = msg.getDouble();
    s.lifeLeechBase = msg.getDouble();
    s.lifeLeechImbuement = msg.getDouble();
    s.lifeLeechWheel = msg.getDouble();
    s.manaLeechLead = msg.getDouble();
    s.manaLeech = msg.getDouble();
    s.manaLeechBase = msg.getDouble();
    s.manaLeechImbuement = msg.getDouble();
    s.manaLeechWheel = msg.getDouble();
    s.onslaughtLead = msg.getDouble();
    s.onslaught = msg.getDouble();
    s.onslaughtBase = msg.getDouble();
    s.onslaughtBonus = msg.getDouble();
    msg.getDouble();
    s.cleavePercent = msg.getDouble();
    // Seven perfect-shot values are read with wheel stats, five without.
    const int perfectShots = wheel ? 7 : 5;
    for (int i = 0; i < perfectShots; ++i)
        s.perfectShotDamage.push_back(msg.getU16());
    s.flatDamage = msg.getU16();
    s.flatDamageBase = msg.getU16();
    msg.getU16();
    s.weaponAttack = msg.getU16();
    s.weaponFlatModifier = msg.getU16();
    s.weaponDamage = msg.getU16();
    s.weaponSkillType = msg.getU8();
    s.weaponSkillLevel = msg.getU16();
    s.weaponSkillModifier = msg.getU16();
    s.weaponElement = msg.getU8();
    s.weaponElementDamage = msg.getDouble();
    s.weaponElementType = msg.getU8();
    // Each accuracy entry is a dropped u8 followed by a kept double.
    const uint8_t accuracies = msg.getU8();
    for (int i = 0; i < accuracies; ++i) {
        msg.getU8();
        s.weaponAccuracy.push_back(msg.getDouble());
    }
    // The whole wheel tail is read and dropped.
    if (wheel) {
        msg.getDouble();
        msg.getU16();
        msg.getU8();
        msg.getDouble();
        msg.getDouble();
        msg.getU8();
        msg.getDouble();
        msg.getDouble();
        for (int i = 0; i < 4; ++i)
            msg.getU16();
        for (int i = 0; i < 3; ++i)
            msg.getU8();
    }
    g_lua.callGlobalField("g_game", "onCyclopediaCharacterOffenceStats", s);
}

void readDefenceStats(InputMessage& msg)
{
    CharacterDefenceStats s;
    s.dodgeTotal = msg.getDouble();
    s.dodgeBase = msg.getDouble();
    s.dodgeBonus = msg.getDouble();
    msg.getDouble();
    s.dodgeWheel = msg.getDouble();
    s.magicShieldCapacity = static_cast<int32_t>(msg.getU32());
    s.magicShieldCapacityFlat = msg.getU16();
    s.magicShieldCapacityPercent = msg.getDouble();
    s.reflectPhysical = msg.getU16();
    s.armor = msg.getU16();
    // From DEFENCE_EXTRA_VERSION on, a u16 between armor and defense is dropped.
    if (client(DEFENCE_EXTRA_VERSION))
        msg.getU16();
    s.defense = msg.getU16();
    s.defenseEquipment = msg.getU16();
    s.defenseSkillType = msg.getU8();
    s.shieldingSkill = msg.getU16();
    s.defenseWheel = msg.getU16();
    msg.getU16();
    s.mitigation = msg.getDouble();
    s.mitigationBase = msg.getDouble();
    s.mitigationEquipment = msg.getDouble();
    s.mitigationShield = msg.getDouble();
    s.mitigationWheel = msg.getDouble();
    s.mitigationCombatTactics = msg.getDouble();
    const uint8_t count = msg.getU8();
    for (int i = 0; i < count; ++i) {
        // An entry of any other kind has only its kind byte, so kinds 4, 2, 4 yield two
        // resistances.
        if (msg.getU8() != RESISTANCE_ELEMENT)
            continue;
        ElementResistance resistance;
        resistance.element = msg.getU8();
        resistance.value = msg.getDouble();
        s.resistances.push_back(resistance);
    }
    g_lua.callGlobalField("g_game", "onCyclopediaCharacterDefenceStats", s);
}

void readMiscStats(InputMessage& msg)
{
    CharacterMiscStats s;
    s.momentumTotal = msg.getDouble();
    s.momentumBase = msg.getDouble();
    s.momentumBonus = msg.getDouble();
    s.momentumWheel = msg.getDouble();
    msg.getDouble();
    s.dodgeTotal = msg.getDouble();
    s.dodgeBase = msg.getDouble();
    s.dodgeBonus = msg.getDouble();
    s.dodgeWheel = msg.getDouble();
    s.damageReflectionTotal = msg.getDouble();
    s.damageReflectionBase = msg.getDouble();
    s.damageReflectionBonus = msg.getDouble();
    s.haveBlesses = msg.getU8();
    s.totalBlesses = msg.getU8();
    const uint8_t count = msg.getU8();
    for (int i = 0; i < count; ++i) {
        Concoction concoction;
        concoction.id = msg.getU16();
        // Two bytes per concoction between id and duration are dropped.
        msg.getU8();
        msg.getU8();
        concoction.duration = static_cast<int32_t>(msg.getU32());
        s.concoctions.push_back(concoction);
    }
    msg.getU8();
    // Wheel stats add three more bytes, all dropped.
    if (client(WHEEL_STATS_VERSION)) {
        for (int i = 0; i < 3; ++i)
            msg.getU8();
    }
    g_lua.callGlobalField("g_game", "onCyclopediaCharacterMiscStats", s);
}

} // namespace

void ProtocolGame::parseCyclopediaCharacterInfo(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    const uint8_t type = msg.getU8();
    const uint8_t result = msg.getU8();
    // A nonzero result returns with the rest of the page unread and no event.
    if (result != 0)
        return;
    switch (type) {
    case BASE_INFORMATION:
        // The base information page is read in full and dropped, and no event is raised.
        msg.getStringView();
        msg.getStringView();
        msg.getU16();
        getOutfit(message, false);
        msg.getU8();
        // Extended character data adds one byte before the final string.
        if (feature(Qln::FeatureExtendedCharacterData))
            msg.getU8();
        msg.getStringView();
        break;
    case GENERAL_STATS: readGeneralStats(msg); break;
    case COMBAT_STATS: readCombatStats(msg); break;
    case RECENT_DEATHS: {
        const auto deaths = readRecentList<RecentDeathEntry>(msg, [&msg] {
            RecentDeathEntry entry;
            entry.timestamp = static_cast<int32_t>(msg.getU32());
            entry.cause = msg.getString();
            return entry;
        });
        g_lua.callGlobalField("g_game", "onCyclopediaCharacterRecentDeaths", deaths);
        break;
    }
    case RECENT_PVP_KILLS: {
        const auto kills = readRecentList<RecentKillEntry>(msg, [&msg] {
            RecentKillEntry entry;
            entry.timestamp = static_cast<int32_t>(msg.getU32());
            entry.description = msg.getString();
            entry.status = msg.getU8();
            return entry;
        });
        g_lua.callGlobalField("g_game", "onCyclopediaCharacterRecentKills", kills);
        break;
    }
    case ITEM_SUMMARY: readItemSummary(msg); break;
    case OUTFITS_AND_MOUNTS: readAppearances(msg); break;
    case STORE_SUMMARY: readStoreSummary(msg); break;
    case BADGES: readBadges(msg); break;
    case TITLES: skipTitles(msg); break;
    case OFFENCE_STATS: readOffenceStats(msg); break;
    case DEFENCE_STATS: readDefenceStats(msg); break;
    case MISC_STATS: readMiscStats(msg); break;
    // Unknown types are handed to skipUnknownLayout with this opcode and the type.
    default: skipUnknownLayout(msg, static_cast<uint8_t>(ServerOpcode::CyclopediaCharacterInfo), type); break;
    }
}
