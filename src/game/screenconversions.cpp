/*
 * Converts game data records into Lua tables for scripts. Each push function creates one table on
 * the Lua stack, fills its named fields through set, and returns 1, the number of values it leaves
 * on the stack. set pushes every field through the pushLuaValue overload for the field's type; the
 * overloads defined here turn entry records, such as resistances, outfit entries or bless log
 * entries, into small tables of their own. Most functions set a fixed list of keys; the forge
 * configuration leaves two keys out when convergence is absent, and the imbuement tracker builds a
 * nested slots table by hand.
 */
#include "game/screenconversions.h"

#include "game/item.h"
#include "script/luavaluecasts.h"

namespace {

// Expects the target table on top of the stack: the value is pushed above it, and setField pops it
// into that table under key, leaving the table on top for the next field. Calls must therefore
// follow a createTable with nothing else left pushed in between.
template<typename T>
void set(const char* key, const T& value)
{
    pushLuaValue(value);
    g_lua.setField(key);
}

} // namespace

int pushCharacterGeneralStats(const CharacterGeneralStats& s)
{
    // The hash size given to createTable matches the 26 keys set below; it only preallocates and
    // limits nothing.
    g_lua.createTable(0, 26);
    set("xperiencee", s.experience);
    set("level", s.level);
    set("levelPercent", s.levelPercent);
    set("baseExpGain", s.baseExpGain);
    set("lowLevelExpBonus", s.lowLevelExpBonus);
    set("XpBoostPercent", s.XpBoostPercent);
    set("staminaExpBonus", s.staminaExpBonus);
    set("XpBoostBonusRemainingTime", s.XpBoostBonusRemainingTime);
    set("canBuyXpBoost", s.canBuyXpBoost);
    set("health", s.health);
    set("maxHealth", s.maxHealth);
    set("mana", s.mana);
    set("maxMana", s.maxMana);
    set("soul", s.soul);
    set("staminaMinutes", s.staminaMinutes);
    set("regenerationCondition", s.regenerationCondition);
    set("offlineTrainingTime", s.offlineTrainingTime);
    set("speed", s.speed);
    set("baseSpeed", s.baseSpeed);
    set("capacity", s.capacity);
    set("baseCapacity", s.baseCapacity);
    set("freeCapacity", s.freeCapacity);
    set("magicLevel", s.magicLevel);
    set("baseMagicLevel", s.baseMagicLevel);
    set("loyaltyMagicLevel", s.loyaltyMagicLevel);
    set("magicLevelPercent", s.magicLevelPercent);
    // A single return value: the finished table left on the stack.
    return 1;
}

int pushSummaryItem(const SummaryItem& item)
{
    g_lua.createTable(0, 3);
    set("itemId", item.itemId);
    set("tier", item.tier);
    set("amount", item.amount);
    return 1;
}

int pushItemSummary(const CharacterItemSummary& summary)
{
    // Five keys, one per storage place; each place's contents are pushed by the pushLuaValue
    // overload for that field's type.
    g_lua.createTable(0, 5);
    set("inventory", summary.inventory);
    set("store", summary.store);
    set("stash", summary.stash);
    set("depot", summary.depot);
    set("inbox", summary.inbox);
    return 1;
}

int pushOffenceStats(const CharacterOffenceStats& s)
{
    // Totals sit beside their parts: each crit, leech and onslaught value comes with its base and
    // its imbuement, wheel or bonus share as separate keys, 30 in all.
    g_lua.createTable(0, 30);
    set("critChance", s.critChance);
    set("critDamage", s.critDamage);
    set("critDamageBase", s.critDamageBase);
    set("critDamageImbuement", s.critDamageImbuement);
    set("critDamageWheel", s.critDamageWheel);
    set("lifeLeech", s.lifeLeech);
    set("lifeLeechBase", s.lifeLeechBase);
    set("lifeLeechImbuement", s.lifeLeechImbuement);
    set("lifeLeechWheel", s.lifeLeechWheel);
    set("manaLeech", s.manaLeech);
    set("manaLeechBase", s.manaLeechBase);
    set("manaLeechImbuement", s.manaLeechImbuement);
    set("manaLeechWheel", s.manaLeechWheel);
    set("onslaught", s.onslaught);
    set("onslaughtBase", s.onslaughtBase);
    set("onslaughtBonus", s.onslaughtBonus);
    set("cleavePercent", s.cleavePercent);
    set("perfectShotDamage", s.perfectShotDamage);
    set("flatDamage", s.flatDamage);
    set("flatDamageBase", s.flatDamageBase);
    set("weaponAttack", s.weaponAttack);
    set("weaponFlatModifier", s.weaponFlatModifier);
    set("weaponDamage", s.weaponDamage);
    set("weaponSkillType", s.weaponSkillType);
    set("weaponSkillLevel", s.weaponSkillLevel);
    set("weaponSkillModifier", s.weaponSkillModifier);
    set("weaponElement", s.weaponElement);
    set("weaponElementDamage", s.weaponElementDamage);
    set("weaponElementType", s.weaponElementType);
    set("weaponAccuracy", s.weaponAccuracy);
    return 1;
}

int pushDefenceStats(const CharacterDefenceStats& s)
{
    // Dodge, magic shield, defense and mitigation are split into a total and per-source keys in
    // the same way. resistances is pushed by the overload for its type.
    g_lua.createTable(0, 21);
    set("dodgeTotal", s.dodgeTotal);
    set("dodgeBase", s.dodgeBase);
    set("dodgeBonus", s.dodgeBonus);
    set("dodgeWheel", s.dodgeWheel);
    set("magicShieldCapacity", s.magicShieldCapacity);
    set("magicShieldCapacityFlat", s.magicShieldCapacityFlat);
    set("magicShieldCapacityPercent", s.magicShieldCapacityPercent);
    set("reflectPhysical", s.reflectPhysical);
    set("armor", s.armor);
    set("defense", s.defense);
    set("defenseEquipment", s.defenseEquipment);
    set("defenseSkillType", s.defenseSkillType);
    set("shieldingSkill", s.shieldingSkill);
    set("defenseWheel", s.defenseWheel);
    set("mitigation", s.mitigation);
    set("mitigationBase", s.mitigationBase);
    set("mitigationEquipment", s.mitigationEquipment);
    set("mitigationShield", s.mitigationShield);
    set("mitigationWheel", s.mitigationWheel);
    set("mitigationCombatTactics", s.mitigationCombatTactics);
    set("resistances", s.resistances);
    return 1;
}

int pushMiscStats(const CharacterMiscStats& s)
{
    // Uses the same four dodge key names as pushDefenceStats, filled here from the misc record.
    g_lua.createTable(0, 14);
    set("momentumTotal", s.momentumTotal);
    set("momentumBase", s.momentumBase);
    set("momentumBonus", s.momentumBonus);
    set("momentumWheel", s.momentumWheel);
    set("dodgeTotal", s.dodgeTotal);
    set("dodgeBase", s.dodgeBase);
    set("dodgeBonus", s.dodgeBonus);
    set("dodgeWheel", s.dodgeWheel);
    set("damageReflectionTotal", s.damageReflectionTotal);
    set("damageReflectionBase", s.damageReflectionBase);
    set("damageReflectionBonus", s.damageReflectionBonus);
    set("haveBlesses", s.haveBlesses);
    set("totalBlesses", s.totalBlesses);
    set("concoctions", s.concoctions);
    return 1;
}

int pushLuaValue(const ElementResistance& v)
{
    // Each overload from here on builds one small table for a list entry and returns 1, like the
    // named push functions.
    g_lua.createTable(0, 2);
    set("element", v.element);
    set("value", v.value);
    return 1;
}

int pushLuaValue(const Concoction& v)
{
    g_lua.createTable(0, 2);
    set("id", v.id);
    set("duration", v.duration);
    return 1;
}

int pushLuaValue(const CharacterCombatStats& v)
{
    g_lua.createTable(0, 7);
    set("weaponElement", v.weaponElement);
    set("weaponMaxHitChance", v.weaponMaxHitChance);
    set("weaponElementDamage", v.weaponElementDamage);
    set("weaponElementType", v.weaponElementType);
    set("defense", v.defense);
    set("armor", v.armor);
    set("haveBlessings", v.haveBlessings);
    return 1;
}

int pushLuaValue(const CharacterAppearanceColors& v)
{
    // The lookMount keys carry the mount's four colours beside the outfit's four.
    g_lua.createTable(0, 8);
    set("lookHead", v.lookHead);
    set("lookBody", v.lookBody);
    set("lookLegs", v.lookLegs);
    set("lookFeet", v.lookFeet);
    set("lookMountHead", v.lookMountHead);
    set("lookMountBody", v.lookMountBody);
    set("lookMountLegs", v.lookMountLegs);
    set("lookMountFeet", v.lookMountFeet);
    return 1;
}

int pushLuaValue(const CharacterOutfitEntry& v)
{
    g_lua.createTable(0, 5);
    set("lookType", v.lookType);
    set("name", v.name);
    set("addons", v.addons);
    set("type", v.type);
    set("isCurrent", v.isCurrent);
    return 1;
}

int pushLuaValue(const CharacterMountEntry& v)
{
    g_lua.createTable(0, 4);
    set("mountId", v.mountId);
    set("name", v.name);
    set("type", v.type);
    set("isCurrent", v.isCurrent);
    return 1;
}

int pushLuaValue(const CharacterLookEntry& v)
{
    g_lua.createTable(0, 4);
    set("lookType", v.lookType);
    set("name", v.name);
    set("type", v.type);
    set("isCurrent", v.isCurrent);
    return 1;
}

// Timestamps are passed on exactly as the record holds them; no conversion happens here.
int pushLuaValue(const RecentDeathEntry& v)
{
    g_lua.createTable(0, 2);
    set("timestamp", v.timestamp);
    set("cause", v.cause);
    return 1;
}

int pushLuaValue(const RecentKillEntry& v)
{
    g_lua.createTable(0, 3);
    set("timestamp", v.timestamp);
    set("description", v.description);
    set("status", v.status);
    return 1;
}

int pushLuaValue(const BosstiaryRaceEntry& v)
{
    g_lua.createTable(0, 4);
    set("raceId", v.raceId);
    set("category", v.category);
    set("kills", v.kills);
    set("isTrackerActived", v.isTrackerActived);
    return 1;
}

int pushLuaValue(const BossCooldownEntry& v)
{
    g_lua.createTable(0, 2);
    set("bossRaceId", v.bossRaceId);
    set("cooldownTime", v.cooldownTime);
    return 1;
}

int pushLuaValue(const PartyMemberStats& v)
{
    g_lua.createTable(0, 6);
    set("memberID", v.memberID);
    set("highlight", v.highlight);
    set("loot", v.loot);
    set("supply", v.supply);
    set("damage", v.damage);
    set("healing", v.healing);
    return 1;
}

int pushLuaValue(const PartyMemberName& v)
{
    g_lua.createTable(0, 2);
    set("memberID", v.memberID);
    set("memberName", v.memberName);
    return 1;
}

int pushLuaValue(const ImbuementSource& v)
{
    g_lua.createTable(0, 2);
    set("item", v.item);
    set("description", v.description);
    return 1;
}

int pushImbuement(const Imbuement& v)
{
    g_lua.createTable(0, 11);
    set("id", v.id);
    set("name", v.name);
    set("description", v.description);
    set("group", v.group);
    set("imageId", v.imageId);
    set("duration", v.duration);
    set("premiumOnly", v.premiumOnly);
    set("sources", v.sources);
    set("cost", v.cost);
    set("successRate", v.successRate);
    set("protectionCost", v.protectionCost);
    return 1;
}

int pushImbuementTrackerSlot(const ImbuementTrackerSlot& v)
{
    // The four-key size counts slot, totalSlots, item and the slots table that is attached at the
    // end.
    g_lua.createTable(0, 4);
    set("slot", v.slot);
    set("totalSlots", v.totalSlots);
    set("item", v.item);
    // A second table collects the slot entries. It sits above the outer table, so each entry table
    // is created on top of it, until setField attaches it.
    g_lua.newTable();
    // Each pair gives a slot id and its entry; the Lua index comes from the id, not from the
    // iteration order.
    for (const auto& [id, entry] : v.slots) {
        g_lua.createTable(0, 5);
        set("id", id);
        set("name", entry.name);
        set("iconId", entry.iconId);
        set("duration", entry.duration);
        set("state", entry.state);
        // Stores the entry at slot id + 1 because Lua sequences start at 1, so id 0 becomes index
        // 1 and id 2 becomes index 3. rawSeti pops the entry, leaving the slots table on top for
        // the next one.
        g_lua.rawSeti(int(id) + 1);
    }
    // Pops the slots table into the outer table under "slots", so the outer table is again the
    // single value returned.
    g_lua.setField("slots");
    return 1;
}

int pushLuaValue(const BlessEntry& v)
{
    g_lua.createTable(0, 3);
    set("blessBitwise", v.blessBitwise);
    set("playerBlessCount", v.playerBlessCount);
    set("store", v.store);
    return 1;
}

int pushLuaValue(const BlessLogEntry& v)
{
    g_lua.createTable(0, 3);
    set("timestamp", v.timestamp);
    set("colorMessage", v.colorMessage);
    set("historyMessage", v.historyMessage);
    return 1;
}

int pushBlessDialog(const BlessDialog& v)
{
    // Twelve keys, from the bless counts through the loss rates to the skull, aol and logs fields.
    g_lua.createTable(0, 12);
    set("totalBless", v.totalBless);
    set("blesses", v.blesses);
    set("premium", v.premium);
    set("promotion", v.promotion);
    set("pvpMinXpLoss", v.pvpMinXpLoss);
    set("pvpMaxXpLoss", v.pvpMaxXpLoss);
    set("pveExpLoss", v.pveExpLoss);
    set("equipPvpLoss", v.equipPvpLoss);
    set("equipPveLoss", v.equipPveLoss);
    set("skull", v.skull);
    set("aol", v.aol);
    set("logs", v.logs);
    return 1;
}

int pushLuaValue(const SelectableRewardItem& v)
{
    g_lua.createTable(0, 3);
    set("itemId", v.itemId);
    set("name", v.name);
    set("weight", v.weight);
    return 1;
}

int pushLuaValue(const BundleRewardItem& v)
{
    g_lua.createTable(0, 4);
    set("bundleType", v.bundleType);
    set("itemId", v.itemId);
    set("name", v.name);
    set("count", v.count);
    return 1;
}

int pushLuaValue(const RewardBonus& v)
{
    g_lua.createTable(0, 2);
    set("name", v.name);
    set("id", v.id);
    return 1;
}

int pushRewardSelection(const RewardSelection& v)
{
    g_lua.createTable(0, 4);
    set("redeemMode", v.redeemMode);
    set("itemsToSelect", v.itemsToSelect);
    set("selectableItems", v.selectableItems);
    set("bundleItems", v.bundleItems);
    return 1;
}

int pushDailyReward(const DailyReward& v)
{
    g_lua.createTable(0, 5);
    set("days", v.days);
    set("freeRewards", v.freeRewards);
    set("premiumRewards", v.premiumRewards);
    set("bonuses", v.bonuses);
    set("maxUnlockableDragons", v.maxUnlockableDragons);
    return 1;
}

int pushForgeItem(const ForgeItem& v)
{
    g_lua.createTable(0, 3);
    set("id", v.id);
    set("tier", v.tier);
    set("count", v.count);
    return 1;
}

int pushForgeTransfer(const ForgeTransfer& v)
{
    g_lua.createTable(0, 2);
    set("donors", v.donors);
    set("receivers", v.receivers);
    return 1;
}

int pushOpenForgeData(const OpenForgeData& v)
{
    // Unlike pushForgeConfig, every key here, the convergence lists included, is always set.
    g_lua.createTable(0, 5);
    set("fusionItems", v.fusionItems);
    set("convergenceFusion", v.convergenceFusion);
    set("transfers", v.transfers);
    set("convergenceTransfers", v.convergenceTransfers);
    set("dustLevel", v.dustLevel);
    return 1;
}

int pushTierPrice(const ForgeTierPrice& v)
{
    g_lua.createTable(0, 2);
    set("tier", v.tier);
    set("price", v.price);
    return 1;
}

int pushLuaValue(const ForgeClassPrice& v)
{
    g_lua.createTable(0, 2);
    set("classId", v.classId);
    set("tiers", v.tiers);
    return 1;
}

int pushLuaValue(const FusionGrade& v)
{
    g_lua.createTable(0, 2);
    set("tier", v.tier);
    set("exaltedCores", v.exaltedCores);
    return 1;
}

int pushForgeConfig(const ForgeConfig& v)
{
    // The 18 preallocated slots include the two convergence dust keys, which are set only when
    // hasConvergence is true. Otherwise the table holds 16 keys and scripts read those two as nil.
    // hasConvergence itself is always set, so a script can test it first.
    g_lua.createTable(0, 18);
    set("classPrices", v.classPrices);
    set("fusionGrades", v.fusionGrades);
    set("convergenceFusionPrices", v.convergenceFusionPrices);
    set("convergenceTransferPrices", v.convergenceTransferPrices);
    set("dustPercent", v.dustPercent);
    set("dustToSliver", v.dustToSliver);
    set("sliverToCore", v.sliverToCore);
    set("dustPercentUpgrade", v.dustPercentUpgrade);
    set("maxDustLevel", v.maxDustLevel);
    set("maxDustCap", v.maxDustCap);
    set("normalDustFusion", v.normalDustFusion);
    // A key left unset is nil to Lua, not 0.
    if (v.hasConvergence)
        set("convergenceDustFusion", v.convergenceDustFusion);
    set("normalDustTransfer", v.normalDustTransfer);
    if (v.hasConvergence)
        set("convergenceDustTransfer", v.convergenceDustTransfer);
    set("fusionChanceBase", v.fusionChanceBase);
    set("fusionChanceImproved", v.fusionChanceImproved);
    set("fusionReduceTierLoss", v.fusionReduceTierLoss);
    set("hasConvergence", v.hasConvergence);
    return 1;
}

int pushLuaValue(const ForgeResult& v)
{
    // Nine keys describing one forge action: its type, whether convergence was used, whether it
    // succeeded, the left and right items with their tiers, the bonus and the core count.
    g_lua.createTable(0, 9);
    set("actionType", v.actionType);
    set("convergence", v.convergence);
    set("success", v.success);
    set("leftItemId", v.leftItemId);
    set("leftTier", v.leftTier);
    set("rightItemId", v.rightItemId);
    set("rightTier", v.rightTier);
    set("bonus", v.bonus);
    set("coreCount", v.coreCount);
    return 1;
}

int pushLuaValue(const ForgeHistoryEntry& v)
{
    g_lua.createTable(0, 4);
    set("createdAt", v.createdAt);
    set("actionType", v.actionType);
    set("description", v.description);
    set("bonus", v.bonus);
    return 1;
}
