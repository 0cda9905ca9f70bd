/*
 * Table tests for the forge, reward wall, daily reward, reward history and bless dialog messages.
 * Each case gives a client version, features, an opcode, a body, the body's expected length and
 * the exact event string it must raise. FeatureMessages::runCases runs the cases, recording only
 * the fields in FORGE_EVENTS. forgeResult builds the shared 0x8A body so that only its action,
 * bonus and tail vary between cases.
 */
#include <string>
#include <vector>

#include "fixtures/protocol/screenmessages.h"
#include "protocol/featurecases.h"

using gameserver::MessageBuilder;

namespace {

// The recorder only captures events named here, so a case expecting an event left off this list
// would see nothing raised and fail.
const std::initializer_list<std::string> FORGE_EVENTS = {
    "forgeData",        "onOpenForge",   "onBrowseForgeHistory", "onCloseForgeCloseWindows",     "forgeResultData",
    "onOpenRewardWall", "onDailyReward", "onRewardHistory",      "onDailyRewardCollectionState", "onUpdateBlessDialog",
    "onCreatureMark"};

// Builds a 0x8A body of 10 bytes plus the tail. The second and third bytes are 1 and 0, which the
// events show as convergence=true and success=false. Items 100 and 101 with tiers 1 and 2 are the
// left and right items. The lengths 10, 11 and 13 in the cases are these 10 bytes plus tails of 0,
// 1 and 3 bytes.
std::string forgeResult(uint8_t action, uint8_t bonus, const std::string& tail)
{
    return MessageBuilder().u8(action).u8(1).u8(0).u16(100).u8(1).u16(101).u8(2).u8(bonus).raw(tail).bytes();
}

} // namespace

// Adds nothing to FeatureMessages and only gives these tests their own fixture name.
class ForgeRewardMessages : public FeatureMessages
{ };

// Some worked values. Forge history sends u32 3000000000 and the event shows
// createdAt=-1294967296, the value read as signed 32-bit (3000000000 - 4294967296). The reward
// wall passes the same u32 through unchanged. The bonus 5 tail 0x66 0x00 0x03 becomes
// leftItemId=102 (0x0066 little-endian) and leftTier=3. The bonus 2 tail 0x04 becomes coreCount=4.
// At 1280, 0x8A with an empty body raises no event at all. With action 1, bonus 9 appears as
// bonus=0, since the transfer drops that last byte.
TEST_F(ForgeRewardMessages, MessagesReadTheirLayoutAndRaiseTheirEvents)
{
    // The forge data skip cases send a zero byte and then 0x01 filler (15 bytes with convergence
    // only at 1316, 11 bytes at 1281), and every field comes back 0 or empty. hasConvergence
    // follows the feature. The reward wall's fourth byte picks its layout. With 4, a text and a
    // flag byte follow, and a flag of 0 passes 0 for values 6 and 7. With 0, no text is read, the
    // 0xEE byte does not appear in the event, and the u32 7 becomes the seventh argument. In open
    // forge, the 0xEE after the first count likewise does not appear in the event.
    runCases(
        {
            {"forge data with FeatureForgeGrades and FeatureForgeConvergence at 1316",
             1316,
             {Qln::FeatureForgeGrades, Qln::FeatureForgeConvergence},
             0x86,
             fixtures::forgeData(),
             41,
             {"forgeData({classPrices={1={classId=2, tiers={1={price=5000000000, tier=1}}}}, convergenceDustFusion=6, "
              "convergenceDustTransfer=8, convergenceFusionPrices={1={price=30, tier=1}}, "
              "convergenceTransferPrices={}, dustPercent=1, dustPercentUpgrade=4, dustToSliver=2, fusionChanceBase=9, "
              "fusionChanceImproved=10, fusionGrades={1={exaltedCores=2, tier=1}}, fusionReduceTierLoss=11, "
              "hasConvergence=true, maxDustCap=200, maxDustLevel=100, normalDustFusion=5, normalDustTransfer=7, "
              "sliverToCore=3})"}},
            {"forge data without FeatureForgeGrades, with FeatureForgeConvergence at 1316 skips 15 bytes",
             1316,
             {Qln::FeatureForgeConvergence},
             0x86,
             MessageBuilder().u8(0).raw(std::string(15, '\x01')).bytes(),
             16,
             {"forgeData({classPrices={}, convergenceDustFusion=0, convergenceDustTransfer=0, "
              "convergenceFusionPrices={}, convergenceTransferPrices={}, dustPercent=0, dustPercentUpgrade=0, "
              "dustToSliver=0, fusionChanceBase=0, fusionChanceImproved=0, fusionGrades={}, fusionReduceTierLoss=0, "
              "hasConvergence=true, maxDustCap=0, maxDustLevel=0, normalDustFusion=0, normalDustTransfer=0, "
              "sliverToCore=0})"}},
            {"forge data without FeatureForgeGrades and FeatureForgeConvergence below 1316 skips 11 bytes",
             1281,
             {},
             0x86,
             MessageBuilder().u8(0).raw(std::string(11, '\x01')).bytes(),
             12,
             {"forgeData({classPrices={}, convergenceFusionPrices={}, convergenceTransferPrices={}, dustPercent=0, "
              "dustPercentUpgrade=0, dustToSliver=0, fusionChanceBase=0, fusionChanceImproved=0, fusionGrades={}, "
              "fusionReduceTierLoss=0, hasConvergence=false, maxDustCap=0, maxDustLevel=0, normalDustFusion=0, "
              "normalDustTransfer=0, sliverToCore=0})"}},
            {"open forge",
             1281,
             {},
             0x87,
             MessageBuilder()
                 .u16(1)
                 .u8(0xEE)
                 .u16(100)
                 .u8(1)
                 .u16(2)
                 .u16(1)
                 .u8(1)
                 .u16(101)
                 .u8(2)
                 .u16(3)
                 .u8(1)
                 .u16(1)
                 .u16(100)
                 .u8(3)
                 .u16(1)
                 .u16(1)
                 .u16(102)
                 .u16(4)
                 .u8(0)
                 .u16(55)
                 .bytes(),
             33,
             {"onOpenForge({convergenceFusion={1={1={count=3, id=101, tier=2}}}, convergenceTransfers={}, "
              "dustLevel=55, fusionItems={1={count=2, id=100, tier=1}}, transfers={1={donors={1={count=1, id=100, "
              "tier=3}}, receivers={1={count=4, id=102, tier=0}}}}})"}},
            {"forge history",
             1098,
             {},
             0x88,
             MessageBuilder().u16(1).u16(3).u8(1).u32(3000000000u).u8(2).string("fused").u8(1).bytes(),
             18,
             {"onBrowseForgeHistory(1, 3, 1, {1={actionType=2, bonus=1, createdAt=-1294967296, "
              "description=\"fused\"}})"}},
            {"close forge windows", 1098, {}, 0x89, "", 0, {"onCloseForgeCloseWindows()"}},
            {"below 1281 0x8A has no body", 1280, {}, 0x8A, "", 0, {}},
            {"a transfer drops its last byte",
             1281,
             {},
             0x8A,
             forgeResult(1, 9, ""),
             10,
             {"forgeResultData({actionType=1, bonus=0, convergence=true, coreCount=0, leftItemId=100, leftTier=1, "
              "rightItemId=101, rightTier=2, success=false})"}},
            {"bonus 2 carries the core count",
             1281,
             {},
             0x8A,
             forgeResult(0, 2, std::string("\x04", 1)),
             11,
             {"forgeResultData({actionType=0, bonus=2, convergence=true, coreCount=4, leftItemId=100, leftTier=1, "
              "rightItemId=101, rightTier=2, success=false})"}},
            {"bonus 5 replaces the left item",
             1281,
             {},
             0x8A,
             forgeResult(0, 5, std::string("\x66\x00\x03", 3)),
             13,
             {"forgeResultData({actionType=0, bonus=5, convergence=true, coreCount=0, leftItemId=102, leftTier=3, "
              "rightItemId=101, rightTier=2, success=false})"}},
            {"reward wall with a text",
             1098,
             {},
             0xE2,
             MessageBuilder().u8(1).u32(3000000000u).u8(3).u8(4).string("t").u8(1).u16(6).u16(8).bytes(),
             15,
             {"onOpenRewardWall(1, 3000000000, 3, 4, \"t\", 6, 0, 8)"}},
            {"reward wall with a text and a zero byte passes 0 for values 6 and 7",
             1098,
             {},
             0xE2,
             MessageBuilder().u8(1).u32(2).u8(3).u8(4).string("t").u8(0).u16(8).bytes(),
             13,
             {"onOpenRewardWall(1, 2, 3, 4, \"t\", 0, 0, 8)"}},
            {"reward wall without a text",
             1098,
             {},
             0xE2,
             MessageBuilder().u8(1).u32(2).u8(3).u8(0).u8(0xEE).u32(7).u16(6).u16(8).bytes(),
             16,
             {"onOpenRewardWall(1, 2, 3, 0, \"\", 6, 7, 8)"}},
            {"daily reward of three days",
             1098,
             {},
             0xE4,
             fixtures::dailyReward(3),
             107,
             {"onDailyReward({bonuses={1={id=4, name=\"bonus\"}}, days=3, freeRewards={1={bundleItems={}, "
              "itemsToSelect=1, redeemMode=1, selectableItems={1={itemId=100, name=\"free\", weight=10}}}, "
              "2={bundleItems={}, itemsToSelect=1, redeemMode=1, selectableItems={1={itemId=101, name=\"free\", "
              "weight=10}}}, 3={bundleItems={}, itemsToSelect=1, redeemMode=1, selectableItems={1={itemId=102, "
              "name=\"free\", weight=10}}}}, maxUnlockableDragons=6, premiumRewards={1={bundleItems={1={bundleType=1, "
              "count=2, itemId=101, name=\"item\"}, 2={bundleType=2, count=5, itemId=0, name=\"Prey Wildcards\"}, "
              "3={bundleType=3, count=0, itemId=7, name=\"XP Boost\"}}, itemsToSelect=0, redeemMode=2, "
              "selectableItems={}}, 2={bundleItems={1={bundleType=1, count=2, itemId=101, name=\"item\"}, "
              "2={bundleType=2, count=5, itemId=0, name=\"Prey Wildcards\"}, 3={bundleType=3, count=0, itemId=7, "
              "name=\"XP Boost\"}}, itemsToSelect=0, redeemMode=2, selectableItems={}}, "
              "3={bundleItems={1={bundleType=1, count=2, itemId=101, name=\"item\"}, 2={bundleType=2, count=5, "
              "itemId=0, name=\"Prey Wildcards\"}, 3={bundleType=3, count=0, itemId=7, name=\"XP Boost\"}}, "
              "itemsToSelect=0, redeemMode=2, selectableItems={}}}})"}},
            {"reward history",
             1098,
             {},
             0xE5,
             MessageBuilder().u8(1).u32(3000000000u).u8(1).string("x").u16(7).bytes(),
             11,
             {"onRewardHistory({1={1=3000000000, 2=true, 3=\"x\", 4=7}})"}},
            {"daily reward collection state",
             1098,
             {},
             0xDE,
             std::string(1, '\x02'),
             1,
             {"onDailyRewardCollectionState(2)"}},
            {"bless dialog",
             1098,
             {},
             0x9B,
             MessageBuilder()
                 .u8(1)
                 .u16(2)
                 .u8(3)
                 .u8(4)
                 .u8(1)
                 .u8(2)
                 .u8(3)
                 .u8(4)
                 .u8(5)
                 .u8(6)
                 .u8(7)
                 .u8(8)
                 .u8(9)
                 .u8(1)
                 .u32(10)
                 .u8(11)
                 .string("h")
                 .bytes(),
             23,
             {"onUpdateBlessDialog({aol=9, blesses={1={blessBitwise=2, playerBlessCount=3, store=4}}, equipPveLoss=7, "
              "equipPvpLoss=6, logs={1={colorMessage=11, historyMessage=\"h\", timestamp=10}}, premium=1, promotion=2, "
              "pveExpLoss=5, pvpMaxXpLoss=4, pvpMinXpLoss=3, skull=8, totalBless=1})"}},
        },
        FORGE_EVENTS);
}
