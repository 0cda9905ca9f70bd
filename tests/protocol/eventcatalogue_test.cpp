/*
 * Feeds one server message per script event through a fresh protocol and checks the kinds of the
 * arguments that the event's Lua handler receives. catalogue() holds the rows: the event name,
 * client version, features, message bytes and the expected kind line. KIND_RECORDER defines Lua
 * helpers that turn each argument into a kind string and append "name(kinds)" to a Lua events
 * list. The single test loads those helpers once. Then, for each row, it sets up the client,
 * installs a recording handler under the event's name, feeds the message, removes the handler and
 * expects exactly one recorded line equal to the row's kinds.
 */
#include <string>
#include <vector>

#include "core/clock.h"
#include "fixtures/protocol/featureseeds.h"
#include "fixtures/protocol/screenmessages.h"
#include "protocol/protocoltest.h"

// The catalogue of the script events that server messages raise on g_game: for each event one
// message that raises it, and the kinds of the arguments the handler receives. A table argument
// shows the keys of a record, or of an array's first element: "{a,b}" for a record, "[{a,b}]"
// for an array of records, "[number]" for an array of plain values, "[]" when it is empty.
//
// Events raised elsewhere and checked there: the protocol object's onOpcode (parseloop_test)
// and onExtendedOpcode (sessionmessages_test), onTeleport, onMapKnown and onMapDescription
// (mapmessages_test, posted to the dispatcher), onStoreInit (sessionmessages_test, from the
// login message), onPingBack (sessionmessages_test, only for a ping in flight),
// onOpenPvpSituationsChange and onUnjustifiedPointsChange (playerstate_test, only while a game
// action is possible), onPlayerHelpersUpdate (creatureupdates_test, for a creature on the
// map), the local player's change events (playerstate_test, playerstats_test),
// onConnectionError (the connection's error, not a message), and the loaders' onLoadSpr,
// onLoadCWMSpr and onLoadDat (the asset tests).
using gameserver::MessageBuilder;

namespace {

// One catalogue entry. Rows run in order on one shared fixture, so each row sets its own client
// and features and assumes nothing from the row before.
struct CatalogueRow
{
    // The handler to replace. A plain name is looked up on g_game; a dotted name such as
    // LocalPlayer.onTakeScreenshot is used as it stands. It is also the name written at the start
    // of the recorded line.
    const char* field;
    // The client version passed to useClient, which decides how the bytes are read. For example,
    // onMarketEnter has rows at 1281 and 1098 whose messages differ by a leading u64 but give the
    // same kinds.
    uint16_t version;
    // Enabled one by one after useClient with no features, for example FeatureLoginPending for
    // onPendingGame and onEnterGame, and FeatureVipGroups for onVipGroupChange.
    std::vector<Qln::GameFeature> features;
    // Fed in one call. Two rows may share a message, as onMarketBrowse and onMarketReadOffer do,
    // because only the row's own handler is installed and records.
    std::string message; // opcode and body
    // The expected line: the event name, then the kinds in call order joined by ", " inside
    // parentheses, compared character for character.
    const char* kinds;
};

// keysOf sorts the keys before joining them by commas, so a record's kind does not depend on table
// order. __kind checks the empty case first, so an empty table is "[]" and never "{}". A table
// with no [1] counts as a record even if it has other keys. __recordKinds counts arguments with
// select('#'), so trailing nils still appear, as in onTalk's "..., nil)". Each line goes into the
// global Lua table events, which must exist before a handler fires.
constexpr const char* KIND_RECORDER = R"(
    local function keysOf(t)
        local keys = {}
        for k in pairs(t) do keys[#keys + 1] = tostring(k) end
        table.sort(keys)
        return table.concat(keys, ',')
    end
    function __kind(v)
        if type(v) ~= 'table' then return type(v) end
        if next(v) == nil then return '[]' end
        if v[1] == nil then return '{' .. keysOf(v) .. '}' end
        local first = v[1]
        if type(first) == 'table' then
            if first[1] ~= nil then return '[[' .. type(first[1]) .. ']]' end
            return '[{' .. keysOf(first) .. '}]'
        end
        return '[' .. type(first) .. ']'
    end
    function __recordKinds(name, ...)
        local parts = {}
        for i = 1, select('#', ...) do parts[i] = __kind((select(i, ...))) end
        events[#events + 1] = name .. '(' .. table.concat(parts, ', ') .. ')'
    end
)";

// Prepends the opcode's encoding to a body that comes from a fixture helper rather than from a
// MessageBuilder chain.
std::string op(ServerOpcode code, const std::string& body) { return opcode(code) + body; }

// The rows are built on the first call and kept in a function-local static. The test loop reads
// the same table.
const std::vector<CatalogueRow>& catalogue()
{
    // Gives each row a fresh, empty builder.
    const auto b = [] { return MessageBuilder(); };
    // The server codes of a plain talk (4) and a plain text message (17) at client 1000.
    ProtocolGame::buildMessageModesMap(1000);
    // The message-mode map for client 1000 has to be built before these lookups. The onTalk and
    // onTextMessage rows use client 1000 too, so their codes come from the same map.
    const uint8_t talkCode = ProtocolGame::translateMessageModeToServer(4);
    // Mode 17 is the plain text message named above. Its server code is the first byte of the
    // onTextMessage body.
    const uint8_t textCode = ProtocolGame::translateMessageModeToServer(17);
    // Several events share one opcode and differ only in the bytes after it. For example, 0xE8
    // raises onPreyLocked, onPreyInactive and the prey selection events, and 0xDA raises the
    // character-page events. An opcode can also change meaning with the version:
    // HighscoresOrRuleViolationLock raises onRuleViolationLock at 1199 and onProcessHighscores at
    // 1310. Kind lines show "[]" for an empty list, as in onCounterTrade's zero-item trade, and
    // "[[userdata]]" where each element is an array starting with userdata, as in onItemInfo.
    static const std::vector<CatalogueRow> rows = {
        {"onWorldLightChange",
         1098,
         {},
         b().u8(0x82).u8(40).u8(200).bytes(),
         "onWorldLightChange({color,intensity}, {color,intensity})"},
        {"onBlessingsChange", 1200, {}, b().u8(0x9C).u16(5).u8(2).bytes(), "onBlessingsChange(number, number)"},
        {"onSpellCooldown",
         1098,
         {Qln::FeatureSpellIdsU16},
         b().u8(0xA4).u16(700).u32(1500).bytes(),
         "onSpellCooldown(number, number)"},
        {"onSpellGroupCooldown",
         1098,
         {},
         b().u8(0xA5).u8(2).u32(4000).bytes(),
         "onSpellGroupCooldown(number, number)"},
        {"onMultiUseCooldown", 1098, {}, b().u8(0xA6).u32(1000).bytes(), "onMultiUseCooldown(number)"},
        {"onServerError", 1098, {}, b().u8(0xED).u8(2).string("oops").bytes(), "onServerError(number, string)"},
        {"onChannelEvent",
         1098,
         {},
         b().u8(0xF3).u16(4).string("sam").u8(2).bytes(),
         "onChannelEvent(number, string, number)"},
        {"onItemInfo", 1098, {}, b().u8(0xF4).u8(1).u16(100).u8(1).string("a").bytes(), "onItemInfo([[userdata]])"},
        {"onLootStats", 1098, {}, b().u8(0xCF).u16(100).string("rat").bytes(), "onLootStats(userdata, string)"},
        {"onPassiveData",
         1098,
         {},
         b().u8(0x5E).u8(0).u8(0).u32(1).u32(2).u8(1).bytes(),
         "onPassiveData(number, number, boolean)"},
        {"onRestingAreaState",
         1098,
         {},
         b().u8(0xA9).u8(1).u8(2).string("zone").bytes(),
         "onRestingAreaState(number, number, string)"},
        {"onImpactTracker",
         1098,
         {},
         b().u8(0xCC).u8(2).u32(10).u8(4).string("x").bytes(),
         "onImpactTracker(number, number, number, string)"},
        {"onQuickLootContainers",
         1332,
         {},
         b().u8(0xC0).u8(1).u8(1).u8(3).u16(104).u16(9).bytes(),
         "onQuickLootContainers(boolean, [[number]])"},
        {"onSupplyStashEnter",
         1098,
         {},
         b().u8(0x29).u16(1).u16(100).u32(3).u16(0).bytes(),
         "onSupplyStashEnter([[number]])"},
        {"onPartyAnalyzer",
         1098,
         {},
         op(ServerOpcode::PartyAnalyzer, fixtures::partyAnalyzer()),
         "onPartyAnalyzer(number, number, number, [{damage,healing,highlight,loot,memberID,supply}], "
         "[{memberID,memberName}])"},
        {"onUpdateBlessDialog",
         1098,
         {},
         b().u8(0x9B).u8(0).raw(std::string(9, '\1')).u8(0).bytes(),
         "onUpdateBlessDialog({aol,blesses,equipPveLoss,equipPvpLoss,logs,premium,promotion,pveExpLoss,pvpMaxXpLoss,"
         "pvpMinXpLoss,skull,totalBless})"},
        {"onQuestTracker",
         1098,
         {},
         b().u8(0xD0).u8(1).u8(3).u8(1).u16(7).string("a").string("b").string("c").bytes(),
         "onQuestTracker(number, [[number]])"},
        {"onUpdateQuestTracker",
         1098,
         {},
         b().u8(0xD0).u8(0).u16(7).string("b").string("c").bytes(),
         "onUpdateQuestTracker(number, number, string, string, string)"},
        {"onKillTracker",
         1098,
         {},
         b().u8(0xD1).string("Rat").u8(1).u8(0).u8(0).u8(0).u8(0).u8(1).u16(100).bytes(),
         "onKillTracker(string, {auxType,body,feet,head,legs,type}, [userdata])"},
        {"onUpdateImbuementTracker",
         1098,
         {},
         op(ServerOpcode::ImbuementTracker, fixtures::imbuementTracker()),
         "onUpdateImbuementTracker([{item,slot,slots,totalSlots}])"},
        {"onBossCooldown",
         1098,
         {},
         b().u8(0xBD).u16(1).u32(7).u64(5).bytes(),
         "onBossCooldown([{bossRaceId,cooldownTime}])"},
        {"onParseCyclopediaTracker",
         1320,
         {},
         b().u8(0xB9).u8(1).u8(1).u16(5).u32(3).u16(1).u16(2).u16(3).u8(4).bytes(),
         "onParseCyclopediaTracker(number, [[number]])"},
        {"onParseCyclopediaStoreSummary",
         1098,
         {},
         op(ServerOpcode::CyclopediaCharacterInfo, fixtures::cyclopediaStoreSummary()),
         "onParseCyclopediaStoreSummary(number, number, [[string]], number, number, number, boolean, number, [number], "
         "[[number]])"},
        {"onParseStoreGetCategories",
         1101,
         {},
         b().u8(0xFB).u16(1).string("Top").string("skip").u8(0).string("").bytes(),
         "onParseStoreGetCategories([{icons,name,state,subCategories}])"},
        {"onParseStoreGetCoin",
         1291,
         {},
         op(ServerOpcode::StoreCoinUpdate, fixtures::storeCoinUpdate(false)),
         "onParseStoreGetCoin(number, number)"},
        {"onParseStoreGetPurchaseStatus",
         1291,
         {},
         b().u8(0xFE).u8(0).string("ok").bytes(),
         "onParseStoreGetPurchaseStatus(string)"},
        {"onParseStoreGetHistory",
         1291,
         {},
         b().u8(0xFD).u32(1).u32(2).u8(1).u32(0).u32(60).u8(2).u32(5).u8(0).string("f").u8(0).bytes(),
         "onParseStoreGetHistory(number, number, [[number]])"},
        {"onParseStoreCreateHome",
         1291,
         {},
         op(ServerOpcode::StoreOffers, fixtures::storeHomePage()),
         "onParseStoreCreateHome({bannerDelay,banners,categoryName,disableReasons,menuFilter,offers,redirectId})"},
        {"onParseStoreCreateProducts",
         1290,
         {Qln::FeatureStoreStates},
         op(ServerOpcode::StoreOffers, fixtures::storeOlderOffers("Pack")),
         "onParseStoreCreateProducts({categoryName,disableReasons,menuFilter,offers,redirectId})"},
        {"onParseStoreOfferDescriptions",
         1098,
         {},
         b().u8(0xEA).u32(4).string("d").bytes(),
         "onParseStoreOfferDescriptions(number, string)"},
        {"onParseStoreError", 1098, {}, b().u8(0xE0).u8(3).string("no").bytes(), "onParseStoreError(string, number)"},
        {"forgeResultData",
         1281,
         {},
         b().u8(0x8A).u8(0).u8(1).u8(0).u16(100).u8(1).u16(101).u8(2).u8(2).u8(4).bytes(),
         "forgeResultData({actionType,bonus,convergence,coreCount,leftItemId,leftTier,rightItemId,rightTier,success})"},
        {"forgeData",
         1316,
         {Qln::FeatureForgeGrades, Qln::FeatureForgeConvergence},
         op(ServerOpcode::ForgeDataOrCreatureMark, fixtures::forgeData()),
         "forgeData({classPrices,convergenceDustFusion,convergenceDustTransfer,convergenceFusionPrices,"
         "convergenceTransferPrices,dustPercent,dustPercentUpgrade,dustToSliver,fusionChanceBase,fusionChanceImproved,"
         "fusionGrades,fusionReduceTierLoss,hasConvergence,maxDustCap,maxDustLevel,normalDustFusion,normalDustTransfer,"
         "sliverToCore})"},
        {"onOpenForge",
         1281,
         {},
         b().u8(0x87).u16(1).u8(0).u16(100).u8(1).u16(2).u16(0).u8(0).u8(0).u16(5).bytes(),
         "onOpenForge({convergenceFusion,convergenceTransfers,dustLevel,fusionItems,transfers})"},
        {"onBrowseForgeHistory",
         1098,
         {},
         b().u8(0x88).u16(1).u16(3).u8(1).u32(3).u8(2).string("f").u8(1).bytes(),
         "onBrowseForgeHistory(number, number, number, [{actionType,bonus,createdAt,description}])"},
        {"onOpenRewardWall",
         1098,
         {},
         b().u8(0xE2).u8(1).u32(2).u8(3).u8(4).string("t").u8(1).u16(6).u16(8).bytes(),
         "onOpenRewardWall(number, number, number, number, string, number, number, number)"},
        {"onDailyReward",
         1098,
         {},
         op(ServerOpcode::DailyReward, fixtures::dailyReward(1)),
         "onDailyReward({bonuses,days,freeRewards,maxUnlockableDragons,premiumRewards})"},
        {"onRewardHistory",
         1098,
         {},
         b().u8(0xE5).u8(1).u32(3).u8(1).string("x").u16(7).bytes(),
         "onRewardHistory([[number]])"},
        {"onPreyLocked",
         1150,
         {},
         b().u8(0xE8).u8(0).u8(0).u8(1).u32(5).u8(1).bytes(),
         "onPreyLocked(number, number, number, number)"},
        {"onPreyInactive",
         1150,
         {},
         b().u8(0xE8).u8(0).u8(1).u32(5).u8(1).bytes(),
         "onPreyInactive(number, number, number)"},
        {"onPreyActive",
         1150,
         {},
         op(ServerOpcode::PreyData, fixtures::preyActive(true)),
         "onPreyActive(number, string, {auxType,body,feet,head,legs,type}, number, number, number, number, number, "
         "number, number)"},
        {"onPreySelection",
         1150,
         {},
         b().u8(0xE8).u8(1).u8(3).u8(1).string("A").u8(1).u8(0).u8(0).u8(0).u8(0).u32(9).u8(1).bytes(),
         "onPreySelection(number, [string], [{auxType,body,feet,head,legs,type}], number, number)"},
        {"onPreySelectionChangeMonster",
         1150,
         {},
         b().u8(0xE8)
             .u8(1)
             .u8(4)
             .u8(1)
             .u16(20)
             .u8(2)
             .u8(1)
             .string("A")
             .u8(1)
             .u8(0)
             .u8(0)
             .u8(0)
             .u8(0)
             .u32(9)
             .u8(1)
             .bytes(),
         "onPreySelectionChangeMonster(number, [string], [{auxType,body,feet,head,legs,type}], number, number, number, "
         "number, number)"},
        {"onPreyListSelection",
         1150,
         {},
         b().u8(0xE8).u8(1).u8(5).u16(1).u16(10).u32(9).u8(1).bytes(),
         "onPreyListSelection(number, [number], number, number)"},
        {"onPreyWildcardSelection",
         1150,
         {},
         b().u8(0xE8).u8(1).u8(6).u8(1).u16(1).u8(1).u16(1).u16(12).u32(9).u8(1).bytes(),
         "onPreyWildcardSelection(number, [number], number, number)"},
        {"onPreyFreeRerolls", 1098, {}, b().u8(0xE6).u8(1).u16(20).bytes(), "onPreyFreeRerolls(number, number)"},
        {"onPreyTimeLeft", 1098, {}, b().u8(0xE7).u8(2).u16(30).bytes(), "onPreyTimeLeft(number, number)"},
        {"onPreyRerollPrice", 1098, {}, b().u8(0xE9).u32(3).bytes(), "onPreyRerollPrice(number, number, number)"},
        {"onImbuementWindow",
         1510,
         {},
         op(ServerOpcode::ImbuementWindow, fixtures::imbuementWindow1510()),
         "onImbuementWindow(number, number, [[table]], "
         "[{cost,description,duration,group,id,imageId,name,premiumOnly,protectionCost,sources,successRate}], "
         "[userdata])"},
        {"onImbuementScroll",
         1510,
         {},
         b().u8(0xEB).u8(2).u8(0).u8(1).u8(1).u16(0).u32(1).u16(101).u16(2).bytes(),
         "onImbuementScroll([], [userdata])"},
        {"onOpenImbuementWindow",
         1510,
         {},
         b().u8(0xEB).u8(0).u8(0).u16(100).u32(7).bytes(),
         "onOpenImbuementWindow(number, number)"},
        {"onMarketEnter",
         1281,
         {},
         b().u8(0xF6).u8(2).u16(1).u16(100).u16(5).bytes(),
         "onMarketEnter([[number]], number, number, number)"},
        {"onMarketEnter",
         1098,
         {},
         b().u8(0xF6).u64(1000).u8(2).u16(1).u16(100).u16(5).bytes(),
         "onMarketEnter([[number]], number, number, number)"},
        {"onMarketDetail",
         1100,
         {},
         op(ServerOpcode::MarketDetail, fixtures::marketDetail(false)),
         "onMarketDetail(number, [string], [], [], number)"},
        {"onMarketBrowse",
         1098,
         {},
         op(ServerOpcode::MarketBrowse, fixtures::marketBrowse(100, {"Al"}, {})),
         "onMarketBrowse([[number]], [string])"},
        {"onMarketReadOffer",
         1098,
         {},
         op(ServerOpcode::MarketBrowse, fixtures::marketBrowse(100, {"Al"}, {})),
         "onMarketReadOffer(number, number, number, number, string, number, number, number, number, number)"},
        // The character pages, the bosstiary, highscores and the windows' closing events.
        {"onParseCyclopediaCharacterGeneralStats",
         1098,
         {},
         op(ServerOpcode::CyclopediaCharacterInfo, fixtures::cyclopediaGeneralStats(false)),
         "onParseCyclopediaCharacterGeneralStats({XpBoostBonusRemainingTime,XpBoostPercent,baseCapacity,baseExpGain,"
         "baseMagicLevel,baseSpeed,canBuyXpBoost,capacity,freeCapacity,health,level,levelPercent,lowLevelExpBonus,"
         "loyaltyMagicLevel,magicLevel,magicLevelPercent,mana,maxHealth,maxMana,offlineTrainingTime,"
         "regenerationCondition,soul,speed,staminaExpBonus,staminaMinutes,xperiencee}, [[number]], [[number]])"},
        {"onParseCyclopediaCharacterCombatStats",
         1098,
         {Qln::FeatureAdditionalSkills},
         op(ServerOpcode::CyclopediaCharacterInfo, fixtures::cyclopediaCombatStats(4, 0)),
         "onParseCyclopediaCharacterCombatStats({armor,defense,haveBlessings,weaponElement,weaponElementDamage,"
         "weaponElementType,weaponMaxHitChance}, number, [[number]], [], [number], [[number]], [[number]])"},
        {"onCyclopediaCharacterRecentDeaths",
         1098,
         {},
         b().u8(0xDA).u8(3).u8(0).u16(1).u16(1).u16(1).u32(5).string("a rat").bytes(),
         "onCyclopediaCharacterRecentDeaths([{cause,timestamp}])"},
        {"onCyclopediaCharacterRecentKills",
         1098,
         {},
         b().u8(0xDA).u8(4).u8(0).u16(1).u16(1).u16(1).u32(77).string("Bob").u8(2).bytes(),
         "onCyclopediaCharacterRecentKills([{description,status,timestamp}])"},
        {"onUpdateCyclopediaCharacterItemSummary",
         1098,
         {},
         op(ServerOpcode::CyclopediaCharacterInfo, fixtures::cyclopediaItemSummary()),
         "onUpdateCyclopediaCharacterItemSummary({depot,inbox,inventory,stash,store})"},
        {"onParseCyclopediaCharacterAppearances",
         1098,
         {},
         op(ServerOpcode::CyclopediaCharacterInfo, fixtures::cyclopediaAppearances()),
         "onParseCyclopediaCharacterAppearances({lookBody,lookFeet,lookHead,lookLegs,lookMountBody,lookMountFeet,"
         "lookMountHead,lookMountLegs}, [], [{isCurrent,mountId,name,type}], [{isCurrent,lookType,name,type}])"},
        {"onParseCyclopediaCharacterBadges",
         1098,
         {},
         b().u8(0xDA).u8(10).u8(0).u8(1).u8(2).u8(3).string("t").u8(1).u32(4).string("b").bytes(),
         "onParseCyclopediaCharacterBadges(number, number, number, string, [[number]])"},
        {"onCyclopediaCharacterOffenceStats",
         1098,
         {},
         op(ServerOpcode::CyclopediaCharacterInfo, fixtures::cyclopediaOffenceStats(false)),
         "onCyclopediaCharacterOffenceStats({cleavePercent,critChance,critDamage,critDamageBase,critDamageImbuement,"
         "critDamageWheel,flatDamage,flatDamageBase,lifeLeech,lifeLeechBase,lifeLeechImbuement,lifeLeechWheel,"
         "manaLeech,manaLeechBase,manaLeechImbuement,manaLeechWheel,onslaught,onslaughtBase,onslaughtBonus,"
         "perfectShotDamage,weaponAccuracy,weaponAttack,weaponDamage,weaponElement,weaponElementDamage,"
         "weaponElementType,weaponFlatModifier,weaponSkillLevel,weaponSkillModifier,weaponSkillType})"},
        {"onCyclopediaCharacterDefenceStats",
         1098,
         {},
         op(ServerOpcode::CyclopediaCharacterInfo, fixtures::cyclopediaDefenceStats(false)),
         "onCyclopediaCharacterDefenceStats({armor,defense,defenseEquipment,defenseSkillType,defenseWheel,dodgeBase,"
         "dodgeBonus,dodgeTotal,dodgeWheel,magicShieldCapacity,magicShieldCapacityFlat,magicShieldCapacityPercent,"
         "mitigation,mitigationBase,mitigationCombatTactics,mitigationEquipment,mitigationShield,mitigationWheel,"
         "reflectPhysical,resistances,shieldingSkill})"},
        {"onCyclopediaCharacterMiscStats",
         1098,
         {},
         op(ServerOpcode::CyclopediaCharacterInfo, fixtures::cyclopediaMiscStats(false)),
         "onCyclopediaCharacterMiscStats({concoctions,damageReflectionBase,damageReflectionBonus,damageReflectionTotal,"
         "dodgeBase,dodgeBonus,dodgeTotal,dodgeWheel,haveBlesses,momentumBase,momentumBonus,momentumTotal,"
         "momentumWheel,totalBlesses})"},
        {"onParseBosstiarySlots",
         1098,
         {},
         op(ServerOpcode::BosstiarySlots, fixtures::bosstiarySlots()),
         "onParseBosstiarySlots({boostedBossId,bossIdSlotOne,bossIdSlotTwo,bossesUnlocked,bossesUnlockedData,"
         "currentBonus,isSlotOneUnlocked,isSlotTwoUnlocked,isTodaySlotUnlocked,nextBonus,playerPoints,slotTwoData,"
         "totalPointsNextBonus})"},
        {"onParseSendBosstiary",
         1320,
         {},
         b().u8(0x73).u16(1).u32(7).u8(2).u32(9).u8(0).u8(1).bytes(),
         "onParseSendBosstiary([{category,isTrackerActived,kills,raceId}])"},
        {"onProcessHighscores",
         1310,
         {},
         op(ServerOpcode::HighscoresOrRuleViolationLock, fixtures::highscores(2)),
         "onProcessHighscores(string, string, number, number, [[number]], [[number]], number, number, [[number]], "
         "number)"},
        {"onSupplyTracker", 1098, {}, b().u8(0xCE).u16(101).bytes(), "onSupplyTracker(number)"},
        {"onDailyRewardCollectionState", 1098, {}, b().u8(0xDE).u8(2).bytes(), "onDailyRewardCollectionState(number)"},
        {"onCloseForgeCloseWindows", 1098, {}, b().u8(0x89).bytes(), "onCloseForgeCloseWindows()"},
        {"onCloseImbuementWindow", 1098, {}, b().u8(0xEC).bytes(), "onCloseImbuementWindow()"},
        // Login, session, map, player state, chat, trade, quests, VIP, dialogs and bestiary.
        {"onPendingGame", 1098, {Qln::FeatureLoginPending}, opcode(ServerOpcode::LoginOrPending), "onPendingGame()"},
        {"onLogin",
         1098,
         {},
         op(ServerOpcode::LoginSuccess, std::string("\x01\x00\x00\x10\x32\x00\x01\x00\x00", 9)),
         "onLogin()"},
        {"onGMActions", 1098, {}, op(ServerOpcode::GmActions, std::string(20, '\x01')), "onGMActions([number])"},
        {"onEnterGame", 1098, {Qln::FeatureLoginPending}, opcode(ServerOpcode::EnterGame), "onEnterGame()"},
        {"onUpdateNeeded", 1098, {}, b().u8(0x11).string("sig").bytes(), "onUpdateNeeded(string)"},
        {"onLoginError", 1098, {}, b().u8(0x14).string("no").bytes(), "onLoginError(string)"},
        {"onLoginAdvice", 1098, {}, b().u8(0x15).string("advice").bytes(), "onLoginAdvice(string)"},
        {"onLoginWait", 1098, {}, b().u8(0x16).string("wait").u8(9).bytes(), "onLoginWait(string, number)"},
        {"onSessionEnd", 1098, {}, b().u8(0x18).u8(3).bytes(), "onSessionEnd(number)"},
        {"onDeath", 1098, {}, opcode(ServerOpcode::Death), "onDeath(number, number)"},
        {"onPing", 1098, {}, opcode(ServerOpcode::PingExtended), "onPing()"},
        {"onChangeWorldTime", 1098, {}, b().worldTime(1, 2).bytes(), "onChangeWorldTime(number, number)"},
        {"onMapChangeAwareRange",
         1098,
         {},
         b().u8(0x33).u8(0x12).u8(0x0E).bytes(),
         "onMapChangeAwareRange(number, number)"},
        {"LocalPlayer.onTakeScreenshot", 1098, {}, b().u8(0x75).u8(3).bytes(), "LocalPlayer.onTakeScreenshot(number)"},
        {"onFightModeChange", 1098, {}, b().u8(0xA7).u8(1).u8(2).u8(1).bytes(), "onFightModeChange(number)"},
        {"onTalk",
         1000,
         {},
         b().u8(0xAA).string("bob").u8(talkCode).string("hi").bytes(),
         "onTalk(string, number, number, string, number, nil)"},
        {"onTextMessage", 1000, {}, b().u8(0xB4).u8(textCode).string("txt").bytes(), "onTextMessage(number, string)"},
        {"onChannelList", 1098, {}, b().u8(0xAB).u8(1).u16(1).string("World").bytes(), "onChannelList([[number]])"},
        {"onOpenChannel", 1098, {}, b().u8(0xAC).u16(7).string("Help").bytes(), "onOpenChannel(number, string)"},
        {"onOpenPrivateChannel", 1098, {}, b().u8(0xAD).string("old sam").bytes(), "onOpenPrivateChannel(string)"},
        {"onOpenOwnPrivateChannel",
         1098,
         {},
         b().u8(0xB2).u16(3).string("old sam").bytes(),
         "onOpenOwnPrivateChannel(number, string)"},
        {"onCloseChannel", 1098, {}, b().u8(0xB3).u16(7).bytes(), "onCloseChannel(number)"},
        {"onRuleViolationChannel", 1199, {}, b().u8(0xAE).u16(4).bytes(), "onRuleViolationChannel(number)"},
        {"onRuleViolationRemove", 1199, {}, b().u8(0xAF).string("bob").bytes(), "onRuleViolationRemove(string)"},
        {"onRuleViolationCancel", 1199, {}, b().u8(0xB0).string("ann").bytes(), "onRuleViolationCancel(string)"},
        {"onRuleViolationLock", 1199, {}, opcode(ServerOpcode::HighscoresOrRuleViolationLock), "onRuleViolationLock()"},
        {"onTutorialHint", 1098, {}, b().u8(0xDC).u8(3).bytes(), "onTutorialHint(number)"},
        {"onEditText",
         1009,
         {},
         b().u8(0x96).u32(11).u16(100).u16(250).string("text").string("writer").bytes(),
         "onEditText(number, number, number, string, string, string)"},
        {"onEditList",
         1098,
         {},
         b().u8(0x97).u8(1).u32(9).string("list").bytes(),
         "onEditList(number, number, string)"},
        {"onOpenNpcTrade",
         1098,
         {},
         b().u8(0x7A).u16(1).u16(101).u8(7).string("arrow").u32(1).u32(2).u32(3).bytes(),
         "onOpenNpcTrade([[userdata]])"},
        {"onPlayerGoods",
         1098,
         {},
         b().u8(0x7B).u32(1234).u8(1).u16(100).u8(3).bytes(),
         "onPlayerGoods(number, [[userdata]])"},
        {"onCloseNpcTrade", 1098, {}, opcode(ServerOpcode::CloseNpcTrade), "onCloseNpcTrade()"},
        {"onOwnTrade",
         1098,
         {},
         b().u8(0x7D).string("sir bob").u8(1).u16(100).bytes(),
         "onOwnTrade(string, [userdata])"},
        {"onCounterTrade", 1098, {}, b().u8(0x7E).string("ann").u8(0).bytes(), "onCounterTrade(string, [])"},
        {"onCloseTrade", 1098, {}, opcode(ServerOpcode::CloseTrade), "onCloseTrade()"},
        {"onParseItemDetail",
         1098,
         {},
         op(ServerOpcode::ItemDetail, std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x64\x00\x00\x00", 13)),
         "onParseItemDetail(number, [])"},
        {"updateInventoryItems", 1098, {}, b().u8(0xF5).u16(1).u16(100).u8(0).u16(5).bytes(), "updateInventoryItems()"},
        {"onAddVip",
         1098,
         {},
         b().u8(0xD2).u32(5).string("bob smith").u8(1).bytes(),
         "onAddVip(number, string, number, string, number, boolean, [])"},
        {"onVipGroupChange",
         1098,
         {Qln::FeatureVipGroups},
         b().u8(0xD4).u8(1).u8(1).string("g").u8(1).u8(7).bytes(),
         "onVipGroupChange([[number]], number)"},
        {"onAddAutomapFlag",
         1098,
         {},
         b().u8(0xDD).position({100, 200, 7}).u8(3).string("x").bytes(),
         "onAddAutomapFlag({x,y,z}, number, string)"},
        {"onQuestLog", 1098, {}, b().u8(0xF0).u16(1).u16(4).string("q").u8(1).bytes(), "onQuestLog([[number]])"},
        {"onQuestLine",
         1098,
         {},
         b().u8(0xF1).u16(4).u8(1).string("m").string("d").bytes(),
         "onQuestLine(number, [[string]])"},
        {"onModalDialog",
         970,
         {},
         op(ServerOpcode::ModalDialog, fixtures::modalDialog()),
         "onModalDialog(number, string, string, [[number]], number, number, [[number]], boolean)"},
        {"onParseBestiaryRaces",
         1098,
         {},
         b().u8(0xD5).u16(1).string("A").u16(1).u16(0).bytes(),
         "onParseBestiaryRaces([{bestClass,count,race,unlockedCount}])"},
        {"onParseBestiaryOverview",
         1098,
         {},
         b().u8(0xD6).string("M").u16(1).u16(10).u8(0).bytes(),
         "onParseBestiaryOverview(string, [{creatureAnimusMasteryBonus,currentLevel,id,occurrence}], number)"},
        {"onUpdateBestiaryMonsterData",
         1098,
         {},
         op(ServerOpcode::BestiaryMonsterData, fixtures::bestiaryMonster(1, 1098)),
         "onUpdateBestiaryMonsterData({AnimusMasteryBonus,AnimusMasteryPoints,class,currentLevel,difficulty,id,"
         "killCounter,lastProgressKillCount,loot,ocorrence,secondUnlock,thirdDifficulty})"},
        {"onUpdateBestiaryCharmsData",
         1098,
         {},
         b().u8(0xD8).u32(1).u8(0).u8(0).u16(0).bytes(),
         "onUpdateBestiaryCharmsData({charms,finishedMonsters,points})"},
    };
    // Returns a reference to the static table, so the rows outlive every call.
    return rows;
}

} // namespace

// Needs nothing beyond ProtocolTest, because every row sets up its own client and protocol.
class EventCatalogue : public ProtocolTest
{ };

// One test walks the whole catalogue. A failure in one row is reported under that row's name, and
// the remaining rows still run.
TEST_F(EventCatalogue, EveryEventOfAServerMessageGetsItsArgumentKinds)
{
    // The Lua helpers are defined once and stay defined for every row.
    run(KIND_RECORDER);
    // The clock stays frozen at 5,000,000 microseconds for all rows and is unfrozen after the
    // loop, so g_clock gives every row the same time.
    g_clock.freeze(true);
    g_clock.setMicros(5'000'000);
    for (const CatalogueRow& row : catalogue()) {
        // Puts the row's event name on every failure reported inside this iteration.
        SCOPED_TRACE(row.field);
        // Starts from no features; only the row's own features are added below.
        useClient(row.version, {});
        for (const Qln::GameFeature feature : row.features)
            enable(feature);
        // The protocol is rebuilt after the client and features are set, so it reads the row's
        // message with them.
        newProtocol();
        // Events of changes need a state that differs from the message's.
        g_map.setLight(Light{});
        // Rows at 1405 or later, such as the 1510 imbuement rows, get a single zero byte first. It
        // is fed before the handler is installed and before clearEvents, so nothing it raises
        // counts for the row.
        if (row.version >= 1405)
            feed(std::string(1, '\0'));
        const std::string field = row.field;
        // For example, "onTalk" becomes "g_game.onTalk", while "LocalPlayer.onTakeScreenshot"
        // keeps its own table.
        const std::string target = field.find('.') == std::string::npos ? "g_game." + field : field;
        // Creates LocalPlayer if it is missing, so that assigning a dotted name does not index a
        // nil table.
        run("LocalPlayer = LocalPlayer or {}");
        // For onTalk this runs g_game.onTalk = function(...) __recordKinds('onTalk', ...) end. The
        // name sits inside a single-quoted Lua string.
        run(target + " = function(...) __recordKinds('" + field + "', ...) end");
        // Drops lines left by earlier rows or by the feeds above, so only this row's message
        // counts.
        clearEvents();
        // The whole row message goes in as one feed, with the opcode first.
        feed(row.message);
        // The handler is cleared right after the feed, so messages in later rows cannot record
        // under this name.
        run(target + " = nil");
        const std::vector<std::string> raised = events();
        // Zero lines means the message never reached the handler, and more than one is also a
        // failure. Either way the kind comparison is skipped for this row.
        if (raised.size() != 1u) {
            ADD_FAILURE() << raised.size() << " events";
            continue;
        }
        // Exact match, so any change to the argument count, order, type or record keys fails.
        EXPECT_EQ(raised.front(), row.kinds);
    }
    // Unfrozen only after all rows, so no row sees the clock move.
    g_clock.freeze(false);
}
