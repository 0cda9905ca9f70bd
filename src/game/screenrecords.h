/*
 * Plain aggregates with default member initialisers, so a default-constructed record is fully
 * zeroed and can be filled field by field as the message is read. The records nest: the summary,
 * dialog, reward and forge records own vectors of the smaller entry records, and ForgeConfig
 * reaches ForgeTierPrice both directly and through ForgeClassPrice. Every struct here except
 * ImbuementTrackerEntry is a kind in ScriptRecords (scriptrecords.h), so each can be pushed on its
 * own. ImbuementTrackerEntry reaches scripts only inside an ImbuementTrackerSlot. Item is only
 * forward-declared and held by shared pointer, so this header never needs its definition.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The records of the character information pages, the bosstiary lists, the analyzers, the imbuing
// screens, the blessing dialog, the daily reward and the forge, as the game protocol reads them
// and hands them to scripts (api/screenconversions.h). Every record starts empty: a field the
// message does not carry stays 0, false or empty. The server's u32 values that scripts receive as
// signed 32-bit numbers are held as int32_t; 64-bit values are held whole.
class Item;
using ItemPtr = std::shared_ptr<Item>;

// --- character information -----------------------------------------------------------------

struct CharacterGeneralStats
{
    uint64_t experience = 0; // handed to scripts as "xperiencee"
    uint16_t level = 0;
    uint8_t levelPercent = 0;
    uint16_t baseExpGain = 0;
    uint16_t lowLevelExpBonus = 0;
    uint16_t XpBoostPercent = 0;
    uint16_t staminaExpBonus = 0;
    uint16_t XpBoostBonusRemainingTime = 0;
    uint8_t canBuyXpBoost = 0;
    // A u32 above 2147483647 stored here wraps to a negative number, e.g. 3000000000 becomes
    // -1294967296; the same holds for every int32_t field in these records.
    int32_t health = 0;
    int32_t maxHealth = 0;
    int32_t mana = 0;
    int32_t maxMana = 0;
    uint8_t soul = 0;
    uint16_t staminaMinutes = 0;
    uint16_t regenerationCondition = 0;
    uint16_t offlineTrainingTime = 0;
    uint16_t speed = 0;
    uint16_t baseSpeed = 0;
    int32_t capacity = 0;
    int32_t baseCapacity = 0;
    int32_t freeCapacity = 0;
    uint16_t magicLevel = 0;
    uint16_t baseMagicLevel = 0;
    uint16_t loyaltyMagicLevel = 0;
    uint16_t magicLevelPercent = 0;
};

// Unlike the general, offence, defence and misc stats, this record has no named push function;
// scripts get it only through its pushLuaValue overload.
struct CharacterCombatStats
{
    uint8_t weaponElement = 0;
    uint16_t weaponMaxHitChance = 0;
    uint8_t weaponElementDamage = 0;
    uint8_t weaponElementType = 0;
    uint16_t defense = 0;
    uint16_t armor = 0;
    uint8_t haveBlessings = 0;
};

struct CharacterOffenceStats
{
    double critChance = 0;
    double critDamage = 0;
    double critDamageBase = 0;
    double critDamageImbuement = 0;
    double critDamageWheel = 0;
    double lifeLeech = 0;
    double lifeLeechBase = 0;
    double lifeLeechImbuement = 0;
    double lifeLeechWheel = 0;
    double manaLeech = 0;
    double manaLeechBase = 0;
    double manaLeechImbuement = 0;
    double manaLeechWheel = 0;
    double onslaught = 0;
    double onslaughtBase = 0;
    double onslaughtBonus = 0;
    double cleavePercent = 0;
    // A variable-length list whose size comes from the message; an empty vector means the message
    // carried none.
    std::vector<uint16_t> perfectShotDamage;
    uint16_t flatDamage = 0;
    uint16_t flatDamageBase = 0;
    uint16_t weaponAttack = 0;
    uint16_t weaponFlatModifier = 0;
    uint16_t weaponDamage = 0;
    uint8_t weaponSkillType = 0;
    uint16_t weaponSkillLevel = 0;
    uint16_t weaponSkillModifier = 0;
    uint8_t weaponElement = 0;
    // A double here, while CharacterCombatStats keeps its weaponElementDamage as uint8_t; the two
    // records are separate and nothing keeps them in step.
    double weaponElementDamage = 0;
    uint8_t weaponElementType = 0;
    std::vector<double> weaponAccuracy;
    // Kept from the message, not handed to scripts: the value after the critical chance and
    // the one after the critical damage (both 0 below client 1510), the four after those, and
    // the value that leads each of the life-leech, mana-leech and onslaught groups.
    double critChanceExtra = 0;
    double critChanceParts[4] = {0, 0, 0, 0};
    double critDamageExtra = 0;
    double lifeLeechLead = 0;
    double manaLeechLead = 0;
    double onslaughtLead = 0;
};

// One entry of CharacterDefenceStats::resistances. Being a ScriptRecord kind itself, each entry is
// pushed through its own pushLuaValue overload.
struct ElementResistance
{
    uint8_t element = 0;
    double value = 0;
};

struct CharacterDefenceStats
{
    // CharacterMiscStats carries its own dodge group with the same four names; nothing ties the
    // two copies together.
    double dodgeTotal = 0;
    double dodgeBase = 0;
    double dodgeBonus = 0;
    double dodgeWheel = 0;
    // The total is int32_t while its flat part is uint16_t and its percent part a double, so the
    // parts are not summed into the total here.
    int32_t magicShieldCapacity = 0;
    uint16_t magicShieldCapacityFlat = 0;
    double magicShieldCapacityPercent = 0;
    uint16_t reflectPhysical = 0;
    uint16_t armor = 0;
    uint16_t defense = 0;
    uint16_t defenseEquipment = 0;
    uint8_t defenseSkillType = 0;
    uint16_t shieldingSkill = 0;
    uint16_t defenseWheel = 0;
    double mitigation = 0;
    double mitigationBase = 0;
    double mitigationEquipment = 0;
    double mitigationShield = 0;
    double mitigationWheel = 0;
    double mitigationCombatTactics = 0;
    // In message order; the element ids are not checked for duplicates.
    std::vector<ElementResistance> resistances;
};

struct Concoction
{
    uint16_t id = 0;
    int32_t duration = 0;
};

struct CharacterMiscStats
{
    double momentumTotal = 0;
    double momentumBase = 0;
    double momentumBonus = 0;
    double momentumWheel = 0;
    double dodgeTotal = 0;
    double dodgeBase = 0;
    double dodgeBonus = 0;
    double dodgeWheel = 0;
    double damageReflectionTotal = 0;
    double damageReflectionBase = 0;
    double damageReflectionBonus = 0;
    uint8_t haveBlesses = 0;
    uint8_t totalBlesses = 0;
    // Concoction entries in message order; an empty vector means none.
    std::vector<Concoction> concoctions;
};

struct SummaryItem
{
    uint16_t itemId = 0;
    uint8_t tier = 0;
    int32_t amount = 0;
};

// Five separate lists of the same SummaryItem record, each entry pushed through pushSummaryItem
// via its pushLuaValue overload.
struct CharacterItemSummary
{
    std::vector<SummaryItem> inventory;
    std::vector<SummaryItem> store;
    std::vector<SummaryItem> stash;
    std::vector<SummaryItem> depot;
    std::vector<SummaryItem> inbox;
};

struct CharacterAppearanceColors
{
    uint8_t lookHead = 0, lookBody = 0, lookLegs = 0, lookFeet = 0;
    uint8_t lookMountHead = 0, lookMountBody = 0, lookMountLegs = 0, lookMountFeet = 0;
};

struct CharacterOutfitEntry
{
    uint16_t lookType = 0;
    std::string name;
    uint8_t addons = 0;
    uint8_t type = 0;
    // An int32_t rather than a bool, so any number the message carries is kept as it is.
    int32_t isCurrent = 0;
};

struct CharacterMountEntry
{
    uint16_t mountId = 0;
    std::string name;
    uint8_t type = 0;
    int32_t isCurrent = 0;
};

struct CharacterLookEntry
{
    uint16_t lookType = 0;
    std::string name;
    uint8_t type = 0;
    int32_t isCurrent = 0;
};

struct RecentDeathEntry
{
    int32_t timestamp = 0;
    std::string cause;
};

struct RecentKillEntry
{
    int32_t timestamp = 0;
    std::string description;
    uint8_t status = 0;
};

// --- bosstiary and analyzers ---------------------------------------------------------------

struct BosstiaryRaceEntry
{
    int32_t raceId = 0;
    uint8_t category = 0;
    int32_t kills = 0;
    uint8_t isTrackerActived = 0;
};

struct BossCooldownEntry
{
    int32_t bossRaceId = 0;
    uint64_t cooldownTime = 0;
};

// Shares only memberID with PartyMemberName, which holds the name separately.
struct PartyMemberStats
{
    int32_t memberID = 0;
    uint8_t highlight = 0;
    uint64_t loot = 0;
    uint64_t supply = 0;
    uint64_t damage = 0;
    uint64_t healing = 0;
};

struct PartyMemberName
{
    int32_t memberID = 0;
    std::string memberName;
};

// --- imbuing -------------------------------------------------------------------------------

struct ImbuementSource
{
    // Empty when the record lacks an item; the Imbuement push then gives nil for it.
    ItemPtr item;
    std::string description;
};

struct Imbuement
{
    int32_t id = 0;
    std::string name;
    std::string description;
    std::string group;
    uint8_t groupIndex = 0; // from client 1510, not handed to scripts
    uint16_t imageId = 0;
    int32_t duration = 0;
    bool premiumOnly = false;
    // Each source pairs an optional item with its description, pushed as {item, description}.
    std::vector<ImbuementSource> sources;
    int32_t cost = 0;
    uint8_t successRate = 0;
    int32_t protectionCost = 0;
};

// Not a ScriptRecord kind, so it has no push of its own and reaches scripts only as a value in
// ImbuementTrackerSlot::slots.
struct ImbuementTrackerEntry
{
    std::string name;
    uint16_t iconId = 0;
    int32_t duration = 0;
    bool state = false;
};

struct ImbuementTrackerSlot
{
    uint8_t slot = 0;
    uint8_t totalSlots = 0;
    // May be empty; the shared pointer keeps the item alive as long as the record is.
    ItemPtr item;
    // A std::map keeps indices sorted and unique, so a second entry for the same index replaces
    // the first. Indices 0 and 2 reach scripts at keys 1 and 3, each with "id" set to its index,
    // and key 2 is left empty.
    std::map<uint8_t, ImbuementTrackerEntry> slots; // slot index -> entry
};

// --- blessings and rewards -----------------------------------------------------------------

struct BlessEntry
{
    uint16_t blessBitwise = 0;
    uint8_t playerBlessCount = 0;
    uint8_t store = 0;
};

struct BlessLogEntry
{
    int32_t timestamp = 0;
    uint8_t colorMessage = 0;
    std::string historyMessage;
};

struct BlessDialog
{
    // A separate count from the message; nothing here keeps it equal to blesses.size().
    uint8_t totalBless = 0;
    std::vector<BlessEntry> blesses;
    uint8_t premium = 0;
    uint8_t promotion = 0;
    uint8_t pvpMinXpLoss = 0;
    uint8_t pvpMaxXpLoss = 0;
    uint8_t pveExpLoss = 0;
    uint8_t equipPvpLoss = 0;
    uint8_t equipPveLoss = 0;
    uint8_t skull = 0;
    uint8_t aol = 0;
    std::vector<BlessLogEntry> logs;
};

struct SelectableRewardItem
{
    uint16_t itemId = 0;
    std::string name;
    int32_t weight = 0;
};

struct BundleRewardItem
{
    uint8_t bundleType = 0;
    uint16_t itemId = 0;
    std::string name;
    uint8_t count = 0;
};

struct RewardSelection
{
    uint8_t redeemMode = 0;
    uint8_t itemsToSelect = 0;
    // The selectable and bundle lists are both held; either may be empty.
    std::vector<SelectableRewardItem> selectableItems;
    std::vector<BundleRewardItem> bundleItems;
};

struct RewardBonus
{
    std::string name;
    uint8_t id = 0;
};

struct DailyReward
{
    uint8_t days = 0;
    // Free and premium rewards are parallel lists of RewardSelection, each entry pushed through
    // pushRewardSelection.
    std::vector<RewardSelection> freeRewards;
    std::vector<RewardSelection> premiumRewards;
    std::vector<RewardBonus> bonuses;
    uint8_t maxUnlockableDragons = 0;
};

// --- forge ---------------------------------------------------------------------------------

struct ForgeItem
{
    uint16_t id = 0;
    uint8_t tier = 0;
    uint16_t count = 0;
};

struct ForgeTransfer
{
    std::vector<ForgeItem> donors;
    std::vector<ForgeItem> receivers;
};

struct OpenForgeData
{
    std::vector<ForgeItem> fusionItems;
    // A list of groups, each group its own list of ForgeItem; an empty outer vector means no
    // groups.
    std::vector<std::vector<ForgeItem>> convergenceFusion;
    std::vector<ForgeTransfer> transfers;
    std::vector<ForgeTransfer> convergenceTransfers;
    uint16_t dustLevel = 0;
};

struct ForgeTierPrice
{
    uint8_t tier = 0;
    // 64-bit and pushed whole, so large prices keep every digit.
    uint64_t price = 0;
};

// One class with its list of per-tier prices, in message order.
struct ForgeClassPrice
{
    uint8_t classId = 0;
    std::vector<ForgeTierPrice> tiers;
};

struct FusionGrade
{
    uint8_t tier = 0;
    uint8_t exaltedCores = 0;
};

struct ForgeConfig
{
    std::vector<ForgeClassPrice> classPrices;
    std::vector<FusionGrade> fusionGrades;
    std::vector<ForgeTierPrice> convergenceFusionPrices;
    std::vector<ForgeTierPrice> convergenceTransferPrices;
    uint8_t dustPercent = 0;
    uint8_t dustToSliver = 0;
    uint8_t sliverToCore = 0;
    uint8_t dustPercentUpgrade = 0;
    uint16_t maxDustLevel = 0;
    uint16_t maxDustCap = 0;
    uint8_t normalDustFusion = 0;
    uint8_t convergenceDustFusion = 0;
    uint8_t normalDustTransfer = 0;
    uint8_t convergenceDustTransfer = 0;
    uint8_t fusionChanceBase = 0;
    uint8_t fusionChanceImproved = 0;
    uint8_t fusionReduceTierLoss = 0;
    // Decides whether the ForgeConfig push includes the two convergence dust keys; when false,
    // convergenceDustFusion and convergenceDustTransfer stay in the record but scripts do not see
    // them.
    bool hasConvergence = false;
};

// The two sides of a forge action, each an item id with its tier.
struct ForgeResult
{
    uint8_t actionType = 0;
    bool convergence = false;
    bool success = false;
    uint16_t leftItemId = 0;
    uint8_t leftTier = 0;
    uint16_t rightItemId = 0;
    uint8_t rightTier = 0;
    uint8_t bonus = 0;
    uint8_t coreCount = 0;
};

struct ForgeHistoryEntry
{
    int32_t createdAt = 0;
    uint8_t actionType = 0;
    std::string description;
    uint8_t bonus = 0;
};
