/*
 * Checks the tables that pushLuaValue builds for screen records by rendering each one through a
 * Lua show function and comparing strings. show sorts keys by their tostring form, recurses into
 * nested tables and quotes strings with %q, so a case's expected text fixes the whole key set and
 * every value. Each case pairs a name and a push lambda with that text, and the records the
 * lambdas capture are filled in just above the case list.
 */
#include <functional>
#include <string>
#include <vector>

#include "api/recordconversions.h"
#include "game/item.h"
#include "game/screenrecords.h"
#include "game/scriptrecords.h"
#include "script/luavaluecasts.h"
#include "support/luatest.h"

// The script tables of the character information, imbuing, blessing, daily-reward and forge
// records: their keys, the keys whose condition fails, and the values a conversion shapes.
class ScreenRecordTables : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        installRecordConversions();
        // Keys are sorted as strings, so numeric list indexes compare as text: 10 would come
        // before 2.
        run(R"(
            function show(v)
                local t = type(v)
                if t == 'table' then
                    local keys = {}
                    for k in pairs(v) do keys[#keys + 1] = k end
                    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
                    local parts = {}
                    for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. show(v[k]) end
                    return '{' .. table.concat(parts, ', ') .. '}'
                elseif t == 'string' then
                    return string.format('%q', v)
                end
                return tostring(v)
            end
        )");
    }

    // The table the push leaves, shown key by key in key order.
    std::string shown(const std::function<int()>& push)
    {
        // The push must leave exactly one value, which becomes the global v that show reads.
        EXPECT_EQ(push(), 1);
        g_lua.setGlobal("v");
        return eval<std::string>("show(v)");
    }
};

TEST_F(ScreenRecordTables, RecordsBecomeTheirTables)
{
    CharacterGeneralStats general;
    // 3000000000 does not fit a 32-bit signed int, and the expected text shows it whole under the
    // key xperiencee.
    general.experience = 3000000000ULL;
    general.health = 5;
    CharacterOffenceStats offence;
    offence.critChance = 12.5;
    // critChanceExtra is set, yet the expected table has no key for it.
    offence.critChanceExtra = 99;
    // Vectors become lists keyed from 1, shown as {1=1, 2=2}.
    offence.perfectShotDamage = {1, 2};
    offence.weaponAccuracy = {0.25};
    ImbuementTrackerSlot slot;
    slot.slot = 4;
    slot.totalSlots = 3;
    // The entries at ids 0 and 2 appear at list keys 1 and 3 with their id inside, and the unset
    // entry at 1 adds nothing.
    slot.slots[0] = {"A", 1, 2, true};
    slot.slots[2] = {"B", 3, 4, false};
    Imbuement imbuement;
    imbuement.group = "Basic";
    imbuement.groupIndex = 7;
    // A null item leaves the source with only its description key.
    imbuement.sources = {{nullptr, "fang"}};
    BlessDialog bless;
    bless.premium = 1;
    bless.blesses = {{2, 3, 4}};
    ForgeConfig plain;
    // 5000000000 needs 64 bits, and the expected price keeps every digit.
    plain.convergenceFusionPrices = {{1, 5000000000ULL}};
    ForgeConfig converging = plain;
    // Turning hasConvergence on adds convergenceDustFusion and convergenceDustTransfer, which
    // plain leaves out.
    converging.hasConvergence = true;
    converging.convergenceDustTransfer = 9;
    OpenForgeData open;
    open.convergenceFusion = {{{1, 2, 3}}};
    // One transfer with one donor and one receiver; {4, 5, 6} shows as id 4, tier 5, count 6.
    open.transfers = {{{{4, 5, 6}}, {{7, 0, 8}}}};
    DailyReward daily;
    daily.days = 1;
    daily.freeRewards = {{1, 2, {{3, "s", 4}}, {}}};
    // The bundle entry {2, 0, "Prey Wildcards", 5} shows as bundleType 2, itemId 0, count 5, under
    // redeemMode 2.
    daily.premiumRewards = {{2, 0, {}, {{2, 0, "Prey Wildcards", 5}}}};

    struct Case
    {
        std::string name;
        std::function<int()> push;
        std::string table;
    };
    // The expected strings are the full output of show, so adding, dropping or renaming any key of
    // a record fails its case.
    const std::vector<Case> cases = {
        {"general statistics: the experience whole under its own spelling", [&] { return pushLuaValue(general); },
         "{XpBoostBonusRemainingTime=0, XpBoostPercent=0, baseCapacity=0, baseExpGain=0, baseMagicLevel=0, "
         "baseSpeed=0, canBuyXpBoost=0, capacity=0, freeCapacity=0, health=5, level=0, levelPercent=0, "
         "lowLevelExpBonus=0, loyaltyMagicLevel=0, magicLevel=0, magicLevelPercent=0, mana=0, maxHealth=0, "
         "maxMana=0, offlineTrainingTime=0, regenerationCondition=0, soul=0, speed=0, staminaExpBonus=0, "
         "staminaMinutes=0, xperiencee=3000000000}"},
        {"an empty item summary is five empty lists", [] { return pushLuaValue(CharacterItemSummary{}); },
         "{depot={}, inbox={}, inventory={}, stash={}, store={}}"},
        {"offence: doubles unrounded, stored extras left out", [&] { return pushLuaValue(offence); },
         "{cleavePercent=0, critChance=12.5, critDamage=0, critDamageBase=0, critDamageImbuement=0, "
         "critDamageWheel=0, flatDamage=0, flatDamageBase=0, lifeLeech=0, lifeLeechBase=0, lifeLeechImbuement=0, "
         "lifeLeechWheel=0, manaLeech=0, manaLeechBase=0, manaLeechImbuement=0, manaLeechWheel=0, onslaught=0, "
         "onslaughtBase=0, onslaughtBonus=0, perfectShotDamage={1=1, 2=2}, weaponAccuracy={1=0.25}, "
         "weaponAttack=0, weaponDamage=0, weaponElement=0, weaponElementDamage=0, weaponElementType=0, "
         "weaponFlatModifier=0, weaponSkillLevel=0, weaponSkillModifier=0, weaponSkillType=0}"},
        {"tracker slots at ids 0 and 2 sit at 1 and 3; a missing item is nil", [&] { return pushLuaValue(slot); },
         "{slot=4, slots={1={duration=2, iconId=1, id=0, name=\"A\", state=true}, 3={duration=4, iconId=3, id=2, "
         "name=\"B\", state=false}}, totalSlots=3}"},
        {"an imbuement without its source's item", [&] { return pushLuaValue(imbuement); },
         "{cost=0, description=\"\", duration=0, group=\"Basic\", id=0, imageId=0, name=\"\", premiumOnly=false, "
         "protectionCost=0, sources={1={description=\"fang\"}}, successRate=0}"},
        {"the blessing dialog: premium is a number", [&] { return pushLuaValue(bless); },
         "{aol=0, blesses={1={blessBitwise=2, playerBlessCount=3, store=4}}, equipPveLoss=0, equipPvpLoss=0, "
         "logs={}, premium=1, promotion=0, pveExpLoss=0, pvpMaxXpLoss=0, pvpMinXpLoss=0, skull=0, totalBless=0}"},
        {"forge data without convergence omits its two keys and keeps both price lists",
         [&] { return pushLuaValue(plain); },
         "{classPrices={}, convergenceFusionPrices={1={price=5000000000, tier=1}}, convergenceTransferPrices={}, "
         "dustPercent=0, dustPercentUpgrade=0, dustToSliver=0, fusionChanceBase=0, fusionChanceImproved=0, "
         "fusionGrades={}, fusionReduceTierLoss=0, hasConvergence=false, maxDustCap=0, maxDustLevel=0, "
         "normalDustFusion=0, normalDustTransfer=0, sliverToCore=0}"},
        {"forge data with convergence", [&] { return pushLuaValue(converging); },
         "{classPrices={}, convergenceDustFusion=0, convergenceDustTransfer=9, convergenceFusionPrices={1={"
         "price=5000000000, tier=1}}, convergenceTransferPrices={}, dustPercent=0, dustPercentUpgrade=0, "
         "dustToSliver=0, fusionChanceBase=0, fusionChanceImproved=0, fusionGrades={}, fusionReduceTierLoss=0, "
         "hasConvergence=true, maxDustCap=0, maxDustLevel=0, normalDustFusion=0, normalDustTransfer=0, "
         "sliverToCore=0}"},
        {"open forge", [&] { return pushLuaValue(open); },
         "{convergenceFusion={1={1={count=3, id=1, tier=2}}}, convergenceTransfers={}, dustLevel=0, fusionItems={}, "
         "transfers={1={donors={1={count=6, id=4, tier=5}}, receivers={1={count=8, id=7, tier=0}}}}}"},
        {"daily reward", [&] { return pushLuaValue(daily); },
         "{bonuses={}, days=1, freeRewards={1={bundleItems={}, itemsToSelect=2, redeemMode=1, selectableItems={1={"
         "itemId=3, name=\"s\", weight=4}}}}, maxUnlockableDragons=0, premiumRewards={1={bundleItems={1={"
         "bundleType=2, count=5, itemId=0, name=\"Prey Wildcards\"}}, itemsToSelect=0, redeemMode=2, "
         "selectableItems={}}}}"},
        {"a boss cooldown whole",
         [] {
             return pushLuaValue(BossCooldownEntry{7, 5000000000ULL});
         },
         "{bossRaceId=7, cooldownTime=5000000000}"},
        {"a party member's sums whole",
         [] {
             // (1 << 32) + 5 is 4294967301, and the loot value must come back unchanged.
             return pushLuaValue(PartyMemberStats{1, 2, (1ULL << 32) + 5, 0, 0, 0});
         },
         "{damage=0, healing=0, highlight=2, loot=4294967301, memberID=1, supply=0}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.push), c.table);
    }
    // Drops the last table, which the global v still holds.
    run("v = nil");
}
