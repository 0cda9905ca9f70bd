/*
 * Decodes tracker, bosstiary, boss-cooldown and highscore messages from an InputMessage and hands
 * each result to a g_game script handler through g_lua.callGlobalField. Every parser reads the
 * fields in their fixed wire order, reading counts first and looping over them. Two messages are
 * read only to move past their bytes and reach no script. Fields that only newer clients send are
 * gated by client(TRACKER_TYPE_VERSION); a read that is dropped or reordered shifts every later
 * field.
 */
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "game/featurerecords.h"
#include "game/game.h"
#include "game/screenrecords.h"
#include "game/scriptrecords.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

// From this client on the tracker names its type and bosstiary entries their tracker flag.
constexpr int TRACKER_TYPE_VERSION = 1320;
// The number of 16-bit values skipMessage61 reads past: 18 × 2 = 36 bytes.
constexpr int SKIPPED_61_VALUES = 18;

// The kind byte of the message skipMessageBB reads past; each kind picks the payload layout that
// follows it.
enum SkippedBBKind : uint8_t
{
    BB_BYTE = 0,
    BB_LIST = 2,
    BB_LIST_TOO = 3,
    BB_LONG = 4,
    BB_SHORT = 5,
};

// True from the given version upward, so 1320 also holds for every later client.
bool client(int version) { return g_game.getClientVersion() >= version; }

// Fixed 14-byte layout (1+4+2+1+1+4+1), read only when readBosstiarySlot finds an unlocked slot
// with a boss.
BosstiarySlot readBosstiarySlotData(InputMessage& msg)
{
    BosstiarySlot slot;
    slot.bossRace = msg.getU8();
    slot.killCount = static_cast<int32_t>(msg.getU32());
    slot.lootBonus = msg.getU16();
    slot.killBonus = msg.getU8();
    slot.bossRaceRepeat = msg.getU8();
    slot.removePrice = static_cast<int32_t>(msg.getU32());
    slot.inactive = msg.getU8();
    return slot;
}

// One slot: the unlocked flag, the boss id and, for an unlocked slot with a boss, its data.
void readBosstiarySlot(InputMessage& msg, bool& unlocked, int32_t& bossId, std::optional<BosstiarySlot>& data)
{
    unlocked = msg.getU8() != 0;
    bossId = static_cast<int32_t>(msg.getU32());
    // A locked slot, or an unlocked one with boss id 0, carries no data bytes, and `data` is left
    // unchanged.
    if (unlocked && bossId != 0)
        data = readBosstiarySlotData(msg);
}

} // namespace

void ProtocolGame::parseCyclopediaTracker(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    // Older clients send no type byte, so the value reaches scripts as 0.
    const uint8_t type = client(TRACKER_TYPE_VERSION) ? msg.getU8() : 0;
    std::vector<std::tuple<uint16_t, uint32_t, uint16_t, uint16_t, uint16_t, uint8_t>> entries;
    // A byte count, so at most 255 entries; each takes 13 bytes (2+4+2+2+2+1).
    const uint8_t count = msg.getU8();
    for (int i = 0; i < count; ++i) {
        const uint16_t raceId = msg.getU16();
        const uint32_t kills = msg.getU32();
        const uint16_t first = msg.getU16();
        const uint16_t second = msg.getU16();
        const uint16_t third = msg.getU16();
        entries.emplace_back(raceId, kills, first, second, third, msg.getU8());
    }
    g_lua.callGlobalField("g_game", "onParseCyclopediaTracker", type, entries);
}

void ProtocolGame::skipMessageBB(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    // The first byte is read and dropped before the kind byte.
    msg.getU8();
    switch (msg.getU8()) {
    // For an unknown kind no payload is read, but the trailing 32-bit value still is.
    case BB_BYTE: msg.getU8(); break;
    case BB_LIST:
    case BB_LIST_TOO: {
        // Three bytes per item: a count of 2 skips 6 bytes after the count.
        const uint16_t count = msg.getU16();
        for (int i = 0; i < count; ++i) {
            msg.getU16();
            msg.getU8();
        }
        break;
    }
    // 8 bytes, that is the 7 bytes of BB_SHORT plus one trailing byte.
    case BB_LONG:
        msg.getU16();
        msg.getU8();
        msg.getU16();
        msg.getU16();
        msg.getU8();
        break;
    case BB_SHORT:
        msg.getU16();
        msg.getU8();
        msg.getU16();
        msg.getU16();
        break;
    default: break;
    }
    // Every kind ends with this 32-bit value.
    msg.getU32();
}

void ProtocolGame::skipMessage61(const InputMessagePtr& msg)
{
    for (int i = 0; i < SKIPPED_61_VALUES; ++i)
        msg->getU16();
}

void ProtocolGame::parseBosstiarySlots(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    BosstiarySlots slots;
    slots.playerPoints = static_cast<int32_t>(msg.getU32());
    slots.totalPointsNextBonus = static_cast<int32_t>(msg.getU32());
    slots.currentBonus = msg.getU16();
    slots.nextBonus = msg.getU16();
    // The three slots come in this fixed order, and the third slot's boss id is stored as
    // boostedBossId.
    readBosstiarySlot(msg, slots.isSlotOneUnlocked, slots.bossIdSlotOne, slots.slotOneData);
    readBosstiarySlot(msg, slots.isSlotTwoUnlocked, slots.bossIdSlotTwo, slots.slotTwoData);
    readBosstiarySlot(msg, slots.isTodaySlotUnlocked, slots.boostedBossId, slots.todaySlotData);
    slots.bossesUnlocked = msg.getU8() != 0;
    // The list is present only when the flag byte is nonzero; each boss takes 5 bytes.
    if (slots.bossesUnlocked) {
        const uint16_t count = msg.getU16();
        for (int i = 0; i < count; ++i) {
            BosstiaryUnlockedBoss boss;
            boss.bossId = static_cast<int32_t>(msg.getU32());
            boss.bossRace = msg.getU8();
            slots.bossesUnlockedData.push_back(boss);
        }
    }
    g_lua.callGlobalField("g_game", "onParseBosstiarySlots", slots);
}

void ProtocolGame::parseSendBosstiary(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    const bool tracked = client(TRACKER_TYPE_VERSION);
    std::vector<BosstiaryRaceEntry> entries;
    const uint16_t count = msg.getU16();
    for (int i = 0; i < count; ++i) {
        BosstiaryRaceEntry entry;
        entry.raceId = static_cast<int32_t>(msg.getU32());
        entry.category = msg.getU8();
        entry.kills = static_cast<int32_t>(msg.getU32());
        // A byte that no field keeps, read only to stay aligned.
        msg.getU8();
        // From version 1320 each entry has one byte more, 10 instead of 9.
        if (tracked)
            entry.isTrackerActived = msg.getU8();
        entries.push_back(entry);
    }
    g_lua.callGlobalField("g_game", "onParseSendBosstiary", entries);
}

void ProtocolGame::parseBossCooldown(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    std::vector<BossCooldownEntry> entries;
    const uint16_t count = msg.getU16();
    for (int i = 0; i < count; ++i) {
        BossCooldownEntry entry;
        entry.bossRaceId = static_cast<int32_t>(msg.getU32());
        // Each entry is 12 bytes: a 32-bit race id and a 64-bit time.
        entry.cooldownTime = msg.getU64();
        entries.push_back(entry);
    }
    g_lua.callGlobalField("g_game", "onBossCooldown", entries);
}

void ProtocolGame::parseHighscores(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    // With a nonzero first byte nothing reaches scripts and the rest of the message stays unread.
    if (msg.getU8() != 0)
        return;
    msg.getU8();
    const std::string world = msg.getString();
    const std::string battlEye = msg.getString();
    const uint8_t third = msg.getU8();
    const uint8_t fourth = msg.getU8();
    const uint8_t vocationCount = msg.getU8();
    // The first vocation entry is always there and never handed on.
    msg.getU32();
    msg.getStringView();
    std::vector<std::tuple<uint32_t, std::string>> vocations;
    // Starts at 1 because the first entry was read above: a count of 5 hands 4 vocations on.
    for (int i = 1; i < vocationCount; ++i) {
        const uint32_t id = msg.getU32();
        vocations.emplace_back(id, msg.getString());
    }
    // A 32-bit value read between the vocations and the categories and not kept.
    msg.getU32();
    std::vector<std::tuple<uint8_t, std::string>> categories;
    const uint8_t categoryCount = msg.getU8();
    for (int i = 0; i < categoryCount; ++i) {
        const uint8_t id = msg.getU8();
        categories.emplace_back(id, msg.getString());
    }
    msg.getU8();
    const uint16_t page = msg.getU16();
    const uint16_t pages = msg.getU16();
    using Entry = std::tuple<uint32_t, std::string, std::string, uint8_t, std::string, uint16_t, uint8_t, uint64_t>;
    std::vector<Entry> entries;
    const uint8_t entryCount = msg.getU8();
    for (int i = 0; i < entryCount; ++i) {
        Entry entry;
        std::get<0>(entry) = msg.getU32();
        std::get<1>(entry) = msg.getString();
        std::get<2>(entry) = msg.getString();
        std::get<3>(entry) = msg.getU8();
        std::get<4>(entry) = msg.getString();
        std::get<5>(entry) = msg.getU16();
        std::get<6>(entry) = msg.getU8();
        std::get<7>(entry) = msg.getU64();
        entries.push_back(std::move(entry));
    }
    // Three single bytes come before the timestamp and none of them is kept.
    msg.getU8();
    msg.getU8();
    msg.getU8();
    const uint32_t timestamp = msg.getU32();
    g_lua.callGlobalField("g_game", "onProcessHighscores", world, battlEye, third, fourth, vocations, categories, page,
                          pages, entries, timestamp);
}
