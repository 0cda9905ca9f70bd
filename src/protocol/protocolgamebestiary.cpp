/*
 * Decodes the bestiary class list, class overview, single-monster data and charm data into record
 * structs and passes each to a Lua handler on g_game. Fields appear or change width depending on
 * the client version, checked through client(), and on values read earlier, such as a monster's
 * current level or a charm's unlocked state. Reads must therefore stay in this order to keep the
 * stream aligned.
 */
#include <string>
#include <vector>

#include "game/featurerecords.h"
#include "game/game.h"
#include "game/scriptrecords.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

bool client(int version) { return g_game.getClientVersion() >= version; }

// The version from which the charms carry tiers and race ids are u32 fields.
constexpr int CHARM_TIERS_VERSION = 1410;
// From this client version, overview entries and monster data carry animus mastery values, and the
// overview ends with an extra u16.
constexpr int ANIMUS_MASTERY_VERSION = 1340;

} // namespace

void ProtocolGame::parseBestiaryRaces(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    const uint16_t count = msg.getU16();
    std::vector<BestiaryClassEntry> classes;
    for (int i = 0; i < count; ++i) {
        BestiaryClassEntry entry;
        // Classes carry no id on the wire; the race is the zero-based position, so the third class
        // gets race 2.
        entry.race = static_cast<uint8_t>(i);
        entry.bestClass = msg.getString();
        entry.count = msg.getU16();
        entry.unlockedCount = msg.getU16();
        classes.push_back(std::move(entry));
    }
    g_lua.callGlobalField("g_game", "onParseBestiaryRaces", classes);
}

void ProtocolGame::parseBestiaryOverview(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    const std::string className = msg.getString();
    const uint16_t count = msg.getU16();
    std::vector<BestiaryOverviewEntry> monsters;
    for (int i = 0; i < count; ++i) {
        BestiaryOverviewEntry entry;
        entry.id = msg.getU16();
        entry.currentLevel = msg.getU8();
        // The occurrence byte is present only when the level is non-zero; otherwise occurrence
        // keeps its default.
        if (entry.currentLevel != 0)
            entry.occurrence = msg.getU8();
        if (client(ANIMUS_MASTERY_VERSION))
            entry.creatureAnimusMasteryBonus = msg.getU16();
        monsters.push_back(entry);
    }
    // Older clients send no trailing u16, so Lua receives 0.
    const uint16_t last = client(ANIMUS_MASTERY_VERSION) ? msg.getU16() : 0;
    g_lua.callGlobalField("g_game", "onParseBestiaryOverview", className, monsters, last);
}

void ProtocolGame::parseBestiaryMonsterData(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    BestiaryMonster monster;
    monster.id = msg.getU16();
    monster.bestClass = msg.getString();
    monster.currentLevel = msg.getU8();
    if (client(ANIMUS_MASTERY_VERSION)) {
        monster.AnimusMasteryBonus = msg.getU16();
        monster.AnimusMasteryPoints = msg.getU16();
    }
    monster.killCounter = static_cast<int32_t>(msg.getU32());
    monster.thirdDifficulty = msg.getU16();
    monster.secondUnlock = msg.getU16();
    monster.lastProgressKillCount = msg.getU16();
    monster.difficulty = msg.getU8();
    monster.ocorrence = msg.getU8();

    const uint8_t lootCount = msg.getU8();
    for (int i = 0; i < lootCount; ++i) {
        BestiaryLootEntry loot;
        loot.itemId = msg.getU16();
        loot.diffculty = msg.getU8();
        loot.specialEvent = msg.getU8();
        // Entries with item id 0 carry no name or amount, so those fields keep their defaults.
        if (loot.itemId != 0) {
            loot.name = msg.getString();
            loot.amount = msg.getU8();
        }
        monster.loot.push_back(std::move(loot));
    }

    // Each level threshold adds a block: above 1 the stats, above 2 the element values and
    // location, above 3 a charm block (only before CHARM_TIERS_VERSION); a monster at level 3
    // reads the first two blocks.
    if (monster.currentLevel > 1) {
        monster.charmValue = msg.getU16();
        monster.attackMode = msg.getU8();
        msg.getU8();
        monster.maxHealth = static_cast<int32_t>(msg.getU32());
        monster.experience = static_cast<int32_t>(msg.getU32());
        monster.speed = msg.getU16();
        monster.armor = msg.getU16();
        monster.mitigation = msg.getDouble();
    }
    if (monster.currentLevel > 2) {
        const uint8_t elements = msg.getU8();
        for (int i = 0; i < elements; ++i) {
            const uint8_t element = msg.getU8();
            // A repeated element id overwrites its earlier value in combat.
            monster.combat[element] = msg.getU16();
        }
        msg.getU16();
        monster.location = msg.getString();
    }
    // The first byte decides whether a u32 follows the second byte, which is ignored.
    if (!client(CHARM_TIERS_VERSION) && monster.currentLevel > 3) {
        const uint8_t flag = msg.getU8();
        msg.getU8();
        if (flag != 0)
            msg.getU32();
    }
    g_lua.callGlobalField("g_game", "onUpdateBestiaryMonsterData", monster);
}

void ProtocolGame::parseBestiaryCharmsData(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    // Tier clients send points as u64 and finished race ids as u32, older clients u32 and u16;
    // points are cast to int32_t either way.
    const bool tiers = client(CHARM_TIERS_VERSION);
    BestiaryCharmsData data;
    data.points = static_cast<int32_t>(tiers ? msg.getU64() : msg.getU32());
    const uint8_t count = msg.getU8();
    for (int i = 0; i < count; ++i) {
        BestiaryCharm charm;
        charm.id = msg.getU8();
        if (tiers) {
            charm.tier = msg.getU8();
            charm.unlocked = msg.getU8() == 1;
        } else {
            charm.name = msg.getString();
            charm.description = msg.getString();
            msg.getU8();
            charm.unlockPrice = msg.getU16();
            charm.unlocked = msg.getU8() == 1;
            // Older clients send no tier, so an unlocked charm counts as tier 1 and a locked one
            // as tier 0.
            charm.tier = charm.unlocked ? 1 : 0;
        }
        if (charm.unlocked) {
            // Tier clients always send race and cost for an unlocked charm; older clients send a
            // byte that must be non-zero for them to follow, and a locked charm still carries one
            // extra byte.
            if (tiers || msg.getU8() != 0) {
                charm.asignedStatus = true;
                charm.raceId = msg.getU16();
                charm.removeRuneCost = static_cast<int32_t>(msg.getU32());
            }
        } else if (!tiers) {
            msg.getU8();
        }
        data.charms.push_back(std::move(charm));
    }
    msg.getU8();
    const uint16_t finished = msg.getU16();
    for (int i = 0; i < finished; ++i)
        data.finishedMonsters.push_back(static_cast<uint16_t>(tiers ? msg.getU32() : msg.getU16()));
    g_lua.callGlobalField("g_game", "onUpdateBestiaryCharmsData", data);
}
