/*
 * Maps each screen record's members to the script keys of its table, with one recordFields
 * specialisation per record kind, which the generic pushRecord reads when a record is handed to a
 * script. Each table is made with room for all its keys and filled in the listed order. A member
 * that is itself a record, or a list of records, takes that record's own table shape. In this
 * header only ForgeConfig has keys under a condition, tested by hasConvergence, and the imbuement
 * tracker's "slots" key is built by hand from trackerEntry. A record kind with no field table
 * anywhere fails pushRecord's static_assert.
 */
#pragma once

// The field tables of the character information, bosstiary, analyzer, imbuing, blessing,
// daily-reward and forge records (game/screenrecords.h), handed to the events of those screens.
// Included by the record conversions of src/api only.
#include "api/recordfields.h"
#include "game/item.h"
#include "game/screenrecords.h"

namespace screentables {

// The condition on ForgeConfig's two convergence dust keys. When hasConvergence is false,
// setFields skips them, so the table holds 16 of its 18 keys, though it is still made with room
// for 18.
constexpr bool hasConvergence(const ForgeConfig& config) { return config.hasConvergence; }

// An imbuement tracker slot's entry, after the "id" its slot's table starts with.
inline constexpr auto trackerEntry =
    fieldTable(field("name", &ImbuementTrackerEntry::name), field("iconId", &ImbuementTrackerEntry::iconId),
               field("duration", &ImbuementTrackerEntry::duration), field("state", &ImbuementTrackerEntry::state));

} // namespace screentables

// The experience goes under "xperiencee", whole.
template<>
inline constexpr auto recordFields<CharacterGeneralStats> = fieldTable(
    field("xperiencee", &CharacterGeneralStats::experience), field("level", &CharacterGeneralStats::level),
    field("levelPercent", &CharacterGeneralStats::levelPercent),
    field("baseExpGain", &CharacterGeneralStats::baseExpGain),
    field("lowLevelExpBonus", &CharacterGeneralStats::lowLevelExpBonus),
    field("XpBoostPercent", &CharacterGeneralStats::XpBoostPercent),
    field("staminaExpBonus", &CharacterGeneralStats::staminaExpBonus),
    field("XpBoostBonusRemainingTime", &CharacterGeneralStats::XpBoostBonusRemainingTime),
    field("canBuyXpBoost", &CharacterGeneralStats::canBuyXpBoost), field("health", &CharacterGeneralStats::health),
    field("maxHealth", &CharacterGeneralStats::maxHealth), field("mana", &CharacterGeneralStats::mana),
    field("maxMana", &CharacterGeneralStats::maxMana), field("soul", &CharacterGeneralStats::soul),
    field("staminaMinutes", &CharacterGeneralStats::staminaMinutes),
    field("regenerationCondition", &CharacterGeneralStats::regenerationCondition),
    field("offlineTrainingTime", &CharacterGeneralStats::offlineTrainingTime),
    field("speed", &CharacterGeneralStats::speed), field("baseSpeed", &CharacterGeneralStats::baseSpeed),
    field("capacity", &CharacterGeneralStats::capacity), field("baseCapacity", &CharacterGeneralStats::baseCapacity),
    field("freeCapacity", &CharacterGeneralStats::freeCapacity),
    field("magicLevel", &CharacterGeneralStats::magicLevel),
    field("baseMagicLevel", &CharacterGeneralStats::baseMagicLevel),
    field("loyaltyMagicLevel", &CharacterGeneralStats::loyaltyMagicLevel),
    field("magicLevelPercent", &CharacterGeneralStats::magicLevelPercent));

// Three keys, itemId, tier and amount, in a table made for three. The keys are the script names,
// so renaming one changes what every reading script must use.
template<>
inline constexpr auto recordFields<SummaryItem> = fieldTable(field("itemId", &SummaryItem::itemId),
                                                             field("tier", &SummaryItem::tier),
                                                             field("amount", &SummaryItem::amount));

// Five location keys in a fixed order. Each holds what pushLuaValue makes of its member, so a
// member that is a list of records comes out as a list of tables in that record's shape.
template<>
inline constexpr auto recordFields<CharacterItemSummary> =
    fieldTable(field("inventory", &CharacterItemSummary::inventory), field("store", &CharacterItemSummary::store),
               field("stash", &CharacterItemSummary::stash), field("depot", &CharacterItemSummary::depot),
               field("inbox", &CharacterItemSummary::inbox));

// Thirty keys, in a table made for all thirty. Crit damage, life leech and mana leech each come as
// a total followed by its Base, Imbuement and Wheel parts. Scripts read these as separate keys,
// and none of them is derived here.
template<>
inline constexpr auto recordFields<CharacterOffenceStats> = fieldTable(
    field("critChance", &CharacterOffenceStats::critChance), field("critDamage", &CharacterOffenceStats::critDamage),
    field("critDamageBase", &CharacterOffenceStats::critDamageBase),
    field("critDamageImbuement", &CharacterOffenceStats::critDamageImbuement),
    field("critDamageWheel", &CharacterOffenceStats::critDamageWheel),
    field("lifeLeech", &CharacterOffenceStats::lifeLeech),
    field("lifeLeechBase", &CharacterOffenceStats::lifeLeechBase),
    field("lifeLeechImbuement", &CharacterOffenceStats::lifeLeechImbuement),
    field("lifeLeechWheel", &CharacterOffenceStats::lifeLeechWheel),
    field("manaLeech", &CharacterOffenceStats::manaLeech),
    field("manaLeechBase", &CharacterOffenceStats::manaLeechBase),
    field("manaLeechImbuement", &CharacterOffenceStats::manaLeechImbuement),
    field("manaLeechWheel", &CharacterOffenceStats::manaLeechWheel),
    field("onslaught", &CharacterOffenceStats::onslaught),
    field("onslaughtBase", &CharacterOffenceStats::onslaughtBase),
    field("onslaughtBonus", &CharacterOffenceStats::onslaughtBonus),
    field("cleavePercent", &CharacterOffenceStats::cleavePercent),
    field("perfectShotDamage", &CharacterOffenceStats::perfectShotDamage),
    field("flatDamage", &CharacterOffenceStats::flatDamage),
    field("flatDamageBase", &CharacterOffenceStats::flatDamageBase),
    field("weaponAttack", &CharacterOffenceStats::weaponAttack),
    field("weaponFlatModifier", &CharacterOffenceStats::weaponFlatModifier),
    field("weaponDamage", &CharacterOffenceStats::weaponDamage),
    field("weaponSkillType", &CharacterOffenceStats::weaponSkillType),
    field("weaponSkillLevel", &CharacterOffenceStats::weaponSkillLevel),
    field("weaponSkillModifier", &CharacterOffenceStats::weaponSkillModifier),
    field("weaponElement", &CharacterOffenceStats::weaponElement),
    field("weaponElementDamage", &CharacterOffenceStats::weaponElementDamage),
    field("weaponElementType", &CharacterOffenceStats::weaponElementType),
    field("weaponAccuracy", &CharacterOffenceStats::weaponAccuracy));

// Twenty-one keys. The four dodge keys repeat those of CharacterMiscStats by name, so a script
// reading dodgeTotal gets the value of whichever record the event carried. resistances holds its
// member as pushLuaValue pushes it.
template<>
inline constexpr auto recordFields<CharacterDefenceStats> = fieldTable(
    field("dodgeTotal", &CharacterDefenceStats::dodgeTotal), field("dodgeBase", &CharacterDefenceStats::dodgeBase),
    field("dodgeBonus", &CharacterDefenceStats::dodgeBonus), field("dodgeWheel", &CharacterDefenceStats::dodgeWheel),
    field("magicShieldCapacity", &CharacterDefenceStats::magicShieldCapacity),
    field("magicShieldCapacityFlat", &CharacterDefenceStats::magicShieldCapacityFlat),
    field("magicShieldCapacityPercent", &CharacterDefenceStats::magicShieldCapacityPercent),
    field("reflectPhysical", &CharacterDefenceStats::reflectPhysical), field("armor", &CharacterDefenceStats::armor),
    field("defense", &CharacterDefenceStats::defense),
    field("defenseEquipment", &CharacterDefenceStats::defenseEquipment),
    field("defenseSkillType", &CharacterDefenceStats::defenseSkillType),
    field("shieldingSkill", &CharacterDefenceStats::shieldingSkill),
    field("defenseWheel", &CharacterDefenceStats::defenseWheel),
    field("mitigation", &CharacterDefenceStats::mitigation),
    field("mitigationBase", &CharacterDefenceStats::mitigationBase),
    field("mitigationEquipment", &CharacterDefenceStats::mitigationEquipment),
    field("mitigationShield", &CharacterDefenceStats::mitigationShield),
    field("mitigationWheel", &CharacterDefenceStats::mitigationWheel),
    field("mitigationCombatTactics", &CharacterDefenceStats::mitigationCombatTactics),
    field("resistances", &CharacterDefenceStats::resistances));

// Fourteen keys. haveBlesses here and haveBlessings in CharacterCombatStats are different
// spellings, and each table keeps its own. concoctions takes the id/duration shape below when it
// holds Concoction records.
template<>
inline constexpr auto recordFields<CharacterMiscStats> = fieldTable(
    field("momentumTotal", &CharacterMiscStats::momentumTotal),
    field("momentumBase", &CharacterMiscStats::momentumBase),
    field("momentumBonus", &CharacterMiscStats::momentumBonus),
    field("momentumWheel", &CharacterMiscStats::momentumWheel), field("dodgeTotal", &CharacterMiscStats::dodgeTotal),
    field("dodgeBase", &CharacterMiscStats::dodgeBase), field("dodgeBonus", &CharacterMiscStats::dodgeBonus),
    field("dodgeWheel", &CharacterMiscStats::dodgeWheel),
    field("damageReflectionTotal", &CharacterMiscStats::damageReflectionTotal),
    field("damageReflectionBase", &CharacterMiscStats::damageReflectionBase),
    field("damageReflectionBonus", &CharacterMiscStats::damageReflectionBonus),
    field("haveBlesses", &CharacterMiscStats::haveBlesses), field("totalBlesses", &CharacterMiscStats::totalBlesses),
    field("concoctions", &CharacterMiscStats::concoctions));

// Two keys, element and value, each pushed as its member is, with no conversion here.
template<>
inline constexpr auto recordFields<ElementResistance> = fieldTable(field("element", &ElementResistance::element),
                                                                   field("value", &ElementResistance::value));

// A concoction as id and duration, two keys in a table made for two.
template<>
inline constexpr auto recordFields<Concoction> = fieldTable(field("id", &Concoction::id),
                                                            field("duration", &Concoction::duration));

// Seven keys. weaponElement, weaponElementDamage and weaponElementType share names with
// CharacterOffenceStats, and defense and armor share names with CharacterDefenceStats, but each
// table is filled only from its own record.
template<>
inline constexpr auto recordFields<CharacterCombatStats> =
    fieldTable(field("weaponElement", &CharacterCombatStats::weaponElement),
               field("weaponMaxHitChance", &CharacterCombatStats::weaponMaxHitChance),
               field("weaponElementDamage", &CharacterCombatStats::weaponElementDamage),
               field("weaponElementType", &CharacterCombatStats::weaponElementType),
               field("defense", &CharacterCombatStats::defense), field("armor", &CharacterCombatStats::armor),
               field("haveBlessings", &CharacterCombatStats::haveBlessings));

// Eight colours in one flat table, not nested: the four look keys for the outfit, then the four
// lookMount keys.
template<>
inline constexpr auto recordFields<CharacterAppearanceColors> = fieldTable(
    field("lookHead", &CharacterAppearanceColors::lookHead), field("lookBody", &CharacterAppearanceColors::lookBody),
    field("lookLegs", &CharacterAppearanceColors::lookLegs), field("lookFeet", &CharacterAppearanceColors::lookFeet),
    field("lookMountHead", &CharacterAppearanceColors::lookMountHead),
    field("lookMountBody", &CharacterAppearanceColors::lookMountBody),
    field("lookMountLegs", &CharacterAppearanceColors::lookMountLegs),
    field("lookMountFeet", &CharacterAppearanceColors::lookMountFeet));

// Five keys. Outfits add addons and are identified by lookType, whereas mounts use mountId; name,
// type and isCurrent are common to all three entry kinds.
template<>
inline constexpr auto recordFields<CharacterOutfitEntry> =
    fieldTable(field("lookType", &CharacterOutfitEntry::lookType), field("name", &CharacterOutfitEntry::name),
               field("addons", &CharacterOutfitEntry::addons), field("type", &CharacterOutfitEntry::type),
               field("isCurrent", &CharacterOutfitEntry::isCurrent));

// Four keys: the outfit entry's set without addons, with mountId in place of lookType.
template<>
inline constexpr auto recordFields<CharacterMountEntry> =
    fieldTable(field("mountId", &CharacterMountEntry::mountId), field("name", &CharacterMountEntry::name),
               field("type", &CharacterMountEntry::type), field("isCurrent", &CharacterMountEntry::isCurrent));

// Four keys: the outfit entry's set without addons, keeping lookType as the identifier.
template<>
inline constexpr auto recordFields<CharacterLookEntry> = fieldTable(field("lookType", &CharacterLookEntry::lookType),
                                                                    field("name", &CharacterLookEntry::name),
                                                                    field("type", &CharacterLookEntry::type),
                                                                    field("isCurrent", &CharacterLookEntry::isCurrent));

// A death as timestamp and cause, with the timestamp pushed as stored and no formatting here.
template<>
inline constexpr auto recordFields<RecentDeathEntry> = fieldTable(field("timestamp", &RecentDeathEntry::timestamp),
                                                                  field("cause", &RecentDeathEntry::cause));

// A kill adds status to timestamp and description, three keys in all.
template<>
inline constexpr auto recordFields<RecentKillEntry> = fieldTable(field("timestamp", &RecentKillEntry::timestamp),
                                                                 field("description", &RecentKillEntry::description),
                                                                 field("status", &RecentKillEntry::status));

// Four keys. The tracker flag's key is isTrackerActived exactly as spelled here, and scripts must
// read it under that name.
template<>
inline constexpr auto recordFields<BosstiaryRaceEntry> = fieldTable(
    field("raceId", &BosstiaryRaceEntry::raceId), field("category", &BosstiaryRaceEntry::category),
    field("kills", &BosstiaryRaceEntry::kills), field("isTrackerActived", &BosstiaryRaceEntry::isTrackerActived));

// Two keys: the boss's race under bossRaceId and its cooldownTime as the member holds it.
template<>
inline constexpr auto recordFields<BossCooldownEntry> = fieldTable(field("bossRaceId", &BossCooldownEntry::bossRaceId),
                                                                   field("cooldownTime",
                                                                         &BossCooldownEntry::cooldownTime));

// Six keys, with memberID spelled with a capital ID. PartyMemberName uses the same key, so both
// tables name the member alike.
template<>
inline constexpr auto recordFields<PartyMemberStats> = fieldTable(field("memberID", &PartyMemberStats::memberID),
                                                                  field("highlight", &PartyMemberStats::highlight),
                                                                  field("loot", &PartyMemberStats::loot),
                                                                  field("supply", &PartyMemberStats::supply),
                                                                  field("damage", &PartyMemberStats::damage),
                                                                  field("healing", &PartyMemberStats::healing));

// Two keys, memberID and memberName, in a table made for two.
template<>
inline constexpr auto recordFields<PartyMemberName> = fieldTable(field("memberID", &PartyMemberName::memberID),
                                                                 field("memberName", &PartyMemberName::memberName));

// A source as item and description, with item pushed as pushLuaValue pushes its member's type.
template<>
inline constexpr auto recordFields<ImbuementSource> = fieldTable(field("item", &ImbuementSource::item),
                                                                 field("description", &ImbuementSource::description));

// Eleven keys. sources holds its member as pushed, so a list of ImbuementSource records comes out
// as tables of item and description.
template<>
inline constexpr auto recordFields<Imbuement> = fieldTable(
    field("id", &Imbuement::id), field("name", &Imbuement::name), field("description", &Imbuement::description),
    field("group", &Imbuement::group), field("imageId", &Imbuement::imageId), field("duration", &Imbuement::duration),
    field("premiumOnly", &Imbuement::premiumOnly), field("sources", &Imbuement::sources),
    field("cost", &Imbuement::cost), field("successRate", &Imbuement::successRate),
    field("protectionCost", &Imbuement::protectionCost));

// "slots" holds each entry at its slot index + 1, with "id" the index; missing indices are holes.
template<>
inline constexpr auto recordFields<ImbuementTrackerSlot> =
    fieldTable(field("slot", &ImbuementTrackerSlot::slot), field("totalSlots", &ImbuementTrackerSlot::totalSlots),
               field("item", &ImbuementTrackerSlot::item),
               pushed<ImbuementTrackerSlot>("slots", [](const ImbuementTrackerSlot& v) {
                   // No size hint is given, since the number of slots varies from record to
                   // record.
                   g_lua.newTable();
                   // Each pair gives a slot index and its entry. An empty slots member leaves an
                   // empty table under the key.
                   for (const auto& [id, entry] : v.slots) {
                       // Room for five keys: id plus the four trackerEntry keys.
                       g_lua.createTable(0, 5);
                       // The index goes under id before the entry's keys are set, on the same
                       // table.
                       pushLuaValue(id);
                       g_lua.setField("id");
                       // Fills name, iconId, duration and state onto the slot table at the top of
                       // the stack, just as record tables are filled, and leaves out an empty
                       // optional member as it does anywhere else.
                       setFields(entry, screentables::trackerEntry);
                       // Lua sequences start at 1, so index 0 lands at slots[1] and index 2 at
                       // slots[3]. With only those two, slots[2] is a hole, and the length
                       // operator may report either 1 or 3.
                       g_lua.rawSeti(int(id) + 1);
                   }
               }));

// Three keys per blessing: blessBitwise, playerBlessCount and store. The bitwise value is pushed
// without decoding.
template<>
inline constexpr auto recordFields<BlessEntry> = fieldTable(field("blessBitwise", &BlessEntry::blessBitwise),
                                                            field("playerBlessCount", &BlessEntry::playerBlessCount),
                                                            field("store", &BlessEntry::store));

// Three keys per log line: timestamp, colorMessage and historyMessage.
template<>
inline constexpr auto recordFields<BlessLogEntry> = fieldTable(field("timestamp", &BlessLogEntry::timestamp),
                                                               field("colorMessage", &BlessLogEntry::colorMessage),
                                                               field("historyMessage", &BlessLogEntry::historyMessage));

// Twelve keys. blesses and logs hold their members as pushed, so lists of BlessEntry and
// BlessLogEntry records come out in the two shapes just above.
template<>
inline constexpr auto recordFields<BlessDialog> =
    fieldTable(field("totalBless", &BlessDialog::totalBless), field("blesses", &BlessDialog::blesses),
               field("premium", &BlessDialog::premium), field("promotion", &BlessDialog::promotion),
               field("pvpMinXpLoss", &BlessDialog::pvpMinXpLoss), field("pvpMaxXpLoss", &BlessDialog::pvpMaxXpLoss),
               field("pveExpLoss", &BlessDialog::pveExpLoss), field("equipPvpLoss", &BlessDialog::equipPvpLoss),
               field("equipPveLoss", &BlessDialog::equipPveLoss), field("skull", &BlessDialog::skull),
               field("aol", &BlessDialog::aol), field("logs", &BlessDialog::logs));

// Three keys per selectable item, with weight pushed as stored.
template<>
inline constexpr auto recordFields<SelectableRewardItem> = fieldTable(field("itemId", &SelectableRewardItem::itemId),
                                                                      field("name", &SelectableRewardItem::name),
                                                                      field("weight", &SelectableRewardItem::weight));

// Four keys per bundle item: bundleType first, then itemId, name and count.
template<>
inline constexpr auto recordFields<BundleRewardItem> = fieldTable(field("bundleType", &BundleRewardItem::bundleType),
                                                                  field("itemId", &BundleRewardItem::itemId),
                                                                  field("name", &BundleRewardItem::name),
                                                                  field("count", &BundleRewardItem::count));

// A bonus as name and id, two keys.
template<>
inline constexpr auto recordFields<RewardBonus> = fieldTable(field("name", &RewardBonus::name),
                                                             field("id", &RewardBonus::id));

// Four keys. selectableItems and bundleItems take the shapes of the two item kinds above when they
// hold those records.
template<>
inline constexpr auto recordFields<RewardSelection> = fieldTable(
    field("redeemMode", &RewardSelection::redeemMode), field("itemsToSelect", &RewardSelection::itemsToSelect),
    field("selectableItems", &RewardSelection::selectableItems), field("bundleItems", &RewardSelection::bundleItems));

// Five keys for the whole reward screen. freeRewards and premiumRewards hold their members as
// pushed, so RewardSelection records there come out as RewardSelection tables.
template<>
inline constexpr auto recordFields<DailyReward> =
    fieldTable(field("days", &DailyReward::days), field("freeRewards", &DailyReward::freeRewards),
               field("premiumRewards", &DailyReward::premiumRewards), field("bonuses", &DailyReward::bonuses),
               field("maxUnlockableDragons", &DailyReward::maxUnlockableDragons));

// Three keys: id, tier and count.
template<>
inline constexpr auto recordFields<ForgeItem> = fieldTable(field("id", &ForgeItem::id), field("tier", &ForgeItem::tier),
                                                           field("count", &ForgeItem::count));

// Donors and receivers, each pushed as its member is, so ForgeItem records in them take the
// three-key shape above.
template<>
inline constexpr auto recordFields<ForgeTransfer> = fieldTable(field("donors", &ForgeTransfer::donors),
                                                               field("receivers", &ForgeTransfer::receivers));

// Five keys. The two convergence lists sit beside the normal ones rather than under a condition,
// so they are present even when empty.
template<>
inline constexpr auto recordFields<OpenForgeData> = fieldTable(
    field("fusionItems", &OpenForgeData::fusionItems), field("convergenceFusion", &OpenForgeData::convergenceFusion),
    field("transfers", &OpenForgeData::transfers), field("convergenceTransfers", &OpenForgeData::convergenceTransfers),
    field("dustLevel", &OpenForgeData::dustLevel));

// A tier and its price, two keys.
template<>
inline constexpr auto recordFields<ForgeTierPrice> = fieldTable(field("tier", &ForgeTierPrice::tier),
                                                                field("price", &ForgeTierPrice::price));

// A class's prices: classId and its tiers, whose entries take the tier/price shape when they are
// ForgeTierPrice records.
template<>
inline constexpr auto recordFields<ForgeClassPrice> = fieldTable(field("classId", &ForgeClassPrice::classId),
                                                                 field("tiers", &ForgeClassPrice::tiers));

// Two keys: the tier and its exaltedCores.
template<>
inline constexpr auto recordFields<FusionGrade> = fieldTable(field("tier", &FusionGrade::tier),
                                                             field("exaltedCores", &FusionGrade::exaltedCores));

// The two convergence dust keys only when the record has convergence; prices whole.
template<>
inline constexpr auto recordFields<ForgeConfig> = fieldTable(
    field("classPrices", &ForgeConfig::classPrices), field("fusionGrades", &ForgeConfig::fusionGrades),
    field("convergenceFusionPrices", &ForgeConfig::convergenceFusionPrices),
    field("convergenceTransferPrices", &ForgeConfig::convergenceTransferPrices),
    field("dustPercent", &ForgeConfig::dustPercent), field("dustToSliver", &ForgeConfig::dustToSliver),
    field("sliverToCore", &ForgeConfig::sliverToCore), field("dustPercentUpgrade", &ForgeConfig::dustPercentUpgrade),
    field("maxDustLevel", &ForgeConfig::maxDustLevel), field("maxDustCap", &ForgeConfig::maxDustCap),
    field("normalDustFusion", &ForgeConfig::normalDustFusion),
    field("convergenceDustFusion", &ForgeConfig::convergenceDustFusion, screentables::hasConvergence),
    field("normalDustTransfer", &ForgeConfig::normalDustTransfer),
    field("convergenceDustTransfer", &ForgeConfig::convergenceDustTransfer, screentables::hasConvergence),
    field("fusionChanceBase", &ForgeConfig::fusionChanceBase),
    field("fusionChanceImproved", &ForgeConfig::fusionChanceImproved),
    field("fusionReduceTierLoss", &ForgeConfig::fusionReduceTierLoss),
    field("hasConvergence", &ForgeConfig::hasConvergence));

// Nine keys for a forge result. The left and right items each appear as a pair of keys, an item id
// and a tier, and convergence and success are pushed as their members are.
template<>
inline constexpr auto recordFields<ForgeResult> =
    fieldTable(field("actionType", &ForgeResult::actionType), field("convergence", &ForgeResult::convergence),
               field("success", &ForgeResult::success), field("leftItemId", &ForgeResult::leftItemId),
               field("leftTier", &ForgeResult::leftTier), field("rightItemId", &ForgeResult::rightItemId),
               field("rightTier", &ForgeResult::rightTier), field("bonus", &ForgeResult::bonus),
               field("coreCount", &ForgeResult::coreCount));

// Four keys per history line: createdAt, actionType, description and bonus.
template<>
inline constexpr auto recordFields<ForgeHistoryEntry> =
    fieldTable(field("createdAt", &ForgeHistoryEntry::createdAt), field("actionType", &ForgeHistoryEntry::actionType),
               field("description", &ForgeHistoryEntry::description), field("bonus", &ForgeHistoryEntry::bonus));
