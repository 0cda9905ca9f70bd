/*
 * Exposes the client's game object to scripts as the g_game table, along with the number types and
 * the VIP entry form that this table needs. registerGame builds one table in which each name calls
 * into the single global g_game. Most names are bound member pointers. A call that takes a
 * server-defined kind or mode instead goes through a lambda whose parameter is one of the Qln
 * enums, so the conversion of the script's value has a named target. The Game::Vip pushLuaValue is
 * the form in which getVips entries reach a script. Nothing here keeps state of its own; all state
 * lives in g_game.
 */
#include "api/clientapibinder.h"

#include "game/container.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/item.h"
#include "game/localplayer.h"
#include "protocol/protocolgame.h"

// The kinds and modes that the game keeps as plain numbers, whose meaning is the server's.
// Scripts pass them as numbers; these types give the cast error of a value that is no number
// the name of what was expected.
namespace Qln {
// The mode of talkChannel and talkPrivate. With a fixed underlying type and no enumerators, any
// value from 0 to 255 is a valid MessageMode.
enum MessageMode : uint8_t
{
};
// The argument of setChaseMode; any 8-bit value from 0 to 255 is valid. getChaseMode is bound
// straight to Game, so its result does not pass through this type.
enum ChaseModes : uint8_t
{
};
// The argument of setFightMode, valid for every value from 0 to 255. The matching getter is bound
// directly and does not use it.
enum FightModes : uint8_t
{
};
// The argument of setPVPMode, valid for every value from 0 to 255. getPVPMode returns Game's own
// type, not this one.
enum PVPModes : uint8_t
{
};
// The argument of setCustomOs. It is 16 bits wide, unlike the other kinds here, so any value from
// 0 to 65535 is valid. getOs is bound directly.
enum OperatingSystem_t : uint16_t
{
};
// The first argument of editVipGroups, ahead of the 8-bit group id and the name. Any value from 0
// to 255 is valid.
enum GroupsEditInfoType_t : uint8_t
{
};
// The first of the seven forgeRequest arguments. Any value from 0 to 255 is valid.
enum ForgeAction_t : uint8_t
{
};
// The inspection kind that inspectionObject takes before the item id and the count. Any value from
// 0 to 255 is valid.
enum InspectObjectTypes : uint8_t
{
};
// The second argument of requestCharacterInfo, between the player id and the two 16-bit paging
// values. Any value from 0 to 255 is valid.
enum CyclopediaCharacterInfoType_t : uint8_t
{
};
// The first argument of sendCyclopediaHouseAuction. Any value from 0 to 255 is valid.
enum CyclopediaHouseAuctionType_t : uint8_t
{
};
} // namespace Qln

// A VIP entry of getVips: name, status, description, icon, notify flag, group ids, at the
// indexes 1 to 6.
static int pushLuaValue(const Game::Vip& vip)
{
    // Brace initialisation turns status into uint32_t and rejects any narrowing conversion at
    // compile time. The icon is cast to int32_t, so both go out as integer types rather than as
    // their own types. The tuple order fixes the index of each value in the script table.
    return pushLuaTableValue(std::make_tuple(vip.name, uint32_t{vip.status}, vip.description,
                                             static_cast<int32_t>(vip.icon), vip.notify, vip.groups));
}

// The names of g_game in their fixed registration order: the login, the actions on the world,
// talk and the social lists, the modes, versions and state, and the feature screens.
// preyRequest and openPortableForgeRequest send one message and share one member.
void clientapi::registerGame()
{
    // Every row passes &g_game as the object, so script calls act on that one global instance. The
    // static_cast on addVip fixes the one-string signature, so that the member pointer names that
    // form only. Rows written as lambdas only widen the argument types and pass every argument on
    // in the same order. Names such as getRecivedPacketsCount are the script-visible names and
    // must stay spelled as they are for existing scripts.
    Singleton("g_game")
        .fn("loginWorld", &Game::loginWorld, &g_game)
        .fn("playRecord", &Game::playRecord, &g_game)
        .fn("cancelLogin", &Game::cancelLogin, &g_game)
        .fn("forceLogout", &Game::forceLogout, &g_game)
        .fn("safeLogout", &Game::safeLogout, &g_game)
        .fn("walk", &Game::walk, &g_game)
        .fn("autoWalk", &Game::autoWalk, &g_game)
        .fn("forceWalk", &Game::forceWalk, &g_game)
        .fn("turn", &Game::turn, &g_game)
        .fn("stop", &Game::stop, &g_game)
        .fn("look", &Game::look, &g_game)
        .fn("move", &Game::move, &g_game)
        .fn("moveToParentContainer", &Game::moveToParentContainer, &g_game)
        .fn("rotate", &Game::rotate, &g_game)
        .fn("wrap", &Game::wrap, &g_game)
        .fn("use", &Game::use, &g_game)
        .fn("useWith", &Game::useWith, &g_game)
        .fn("useInventoryItem", &Game::useInventoryItem, &g_game)
        .fn("useInventoryItemWith", &Game::useInventoryItemWith, &g_game)
        .fn("findItemInContainers", &Game::findItemInContainers, &g_game)
        .fn("open", &Game::open, &g_game)
        .fn("openParent", &Game::openParent, &g_game)
        .fn("close", &Game::close, &g_game)
        .fn("refreshContainer", &Game::refreshContainer, &g_game)
        .fn("attack", &Game::attack, &g_game)
        .fn("attackNearestTarget", &Game::attackNearestTarget, &g_game)
        .fn("cancelAttack", &Game::cancelAttack, &g_game)
        .fn("follow", &Game::follow, &g_game)
        .fn("cancelFollow", &Game::cancelFollow, &g_game)
        .fn("cancelAttackAndFollow", &Game::cancelAttackAndFollow, &g_game)
        .fn("talk", &Game::talk, &g_game)
        .fn("talkChannel", [](Qln::MessageMode mode, uint16_t channelId,
                              const std::string& message) { g_game.talkChannel(mode, channelId, message); })
        .fn("talkPrivate", [](Qln::MessageMode mode, const std::string& receiver,
                              const std::string& message) { g_game.talkPrivate(mode, receiver, message); })
        .fn("openPrivateChannel", &Game::openPrivateChannel, &g_game)
        .fn("requestChannels", &Game::requestChannels, &g_game)
        .fn("joinChannel", &Game::joinChannel, &g_game)
        .fn("leaveChannel", &Game::leaveChannel, &g_game)
        .fn("closeNpcChannel", &Game::closeNpcChannel, &g_game)
        .fn("openOwnChannel", &Game::openOwnChannel, &g_game)
        .fn("inviteToOwnChannel", &Game::inviteToOwnChannel, &g_game)
        .fn("excludeFromOwnChannel", &Game::excludeFromOwnChannel, &g_game)
        .fn("partyInvite", &Game::partyInvite, &g_game)
        .fn("partyJoin", &Game::partyJoin, &g_game)
        .fn("partyRevokeInvitation", &Game::partyRevokeInvitation, &g_game)
        .fn("partyPassLeadership", &Game::partyPassLeadership, &g_game)
        .fn("partyLeave", &Game::partyLeave, &g_game)
        .fn("partyShareExperience", &Game::partyShareExperience, &g_game)
        .fn("sendPartyAnalyzerReset", &Game::sendPartyAnalyzerReset, &g_game)
        .fn("sendPartyAnalyzerPriceType", &Game::sendPartyAnalyzerPriceType, &g_game)
        .fn("sendPartyAnalyzerPriceValue", &Game::sendPartyAnalyzerPriceValue, &g_game)
        .fn("requestOutfit", &Game::requestOutfit, &g_game)
        .fn("changeOutfit", &Game::changeOutfit, &g_game)
        .fn("addVip", static_cast<void (Game::*)(const std::string&)>(&Game::addVip), &g_game)
        .fn("removeVip", &Game::removeVip, &g_game)
        .fn("editVip", &Game::editVip, &g_game)
        .fn("editVipGroups", [](Qln::GroupsEditInfoType_t kind, uint8_t groupId,
                                const std::string& name) { g_game.editVipGroups(kind, groupId, name); })
        .fn("setChaseMode", [](Qln::ChaseModes mode) { g_game.setChaseMode(mode); })
        .fn("setFightMode", [](Qln::FightModes mode) { g_game.setFightMode(mode); })
        .fn("setPVPMode", [](Qln::PVPModes mode) { g_game.setPVPMode(mode); })
        .fn("setSafeFight", &Game::setSafeFight, &g_game)
        .fn("getChaseMode", &Game::getChaseMode, &g_game)
        .fn("getFightMode", &Game::getFightMode, &g_game)
        .fn("getPVPMode", &Game::getPVPMode, &g_game)
        .fn("getUnjustifiedPoints", &Game::getUnjustifiedPoints, &g_game)
        .fn("getOpenPvpSituations", &Game::getOpenPvpSituations, &g_game)
        .fn("isSafeFight", &Game::isSafeFight, &g_game)
        .fn("inspectNpcTrade", &Game::inspectNpcTrade, &g_game)
        .fn("buyItem", &Game::buyItem, &g_game)
        .fn("sellItem", &Game::sellItem, &g_game)
        .fn("closeNpcTrade", &Game::closeNpcTrade, &g_game)
        .fn("requestTrade", &Game::requestTrade, &g_game)
        .fn("inspectTrade", &Game::inspectTrade, &g_game)
        .fn("acceptTrade", &Game::acceptTrade, &g_game)
        .fn("rejectTrade", &Game::rejectTrade, &g_game)
        .fn("openRuleViolation", &Game::openRuleViolation, &g_game)
        .fn("closeRuleViolation", &Game::closeRuleViolation, &g_game)
        .fn("cancelRuleViolation", &Game::cancelRuleViolation, &g_game)
        .fn("reportBug", &Game::reportBug, &g_game)
        .fn("reportRuleViolation", &Game::reportRuleViolation, &g_game)
        .fn("debugReport", &Game::debugReport, &g_game)
        .fn("editText", &Game::editText, &g_game)
        .fn("editList", &Game::editList, &g_game)
        .fn("requestQuestLog", &Game::requestQuestLog, &g_game)
        .fn("requestQuestLine", &Game::requestQuestLine, &g_game)
        .fn("equipItem", &Game::equipItem, &g_game)
        .fn("equipItemId", &Game::equipItemId, &g_game)
        .fn("mount", &Game::mount, &g_game)
        .fn("requestItemInfo", &Game::requestItemInfo, &g_game)
        .fn("ping", &Game::ping, &g_game)
        .fn("setPingDelay", &Game::setPingDelay, &g_game)
        .fn("changeMapAwareRange", &Game::changeMapAwareRange, &g_game)
        .fn("canReportBugs", &Game::canReportBugs, &g_game)
        .fn("isOnline", &Game::isOnline, &g_game)
        .fn("isLogging", &Game::isLogging, &g_game)
        .fn("isDead", &Game::isDead, &g_game)
        .fn("isAttacking", &Game::isAttacking, &g_game)
        .fn("isFollowing", &Game::isFollowing, &g_game)
        .fn("isConnectionOk", &Game::isConnectionOk, &g_game)
        .fn("getPing", &Game::getPing, &g_game)
        .fn("getRecivedPacketsCount", &Game::getRecivedPacketsCount, &g_game)
        .fn("getRecivedPacketsSize", &Game::getRecivedPacketsSize, &g_game)
        .fn("getContainer", &Game::getContainer, &g_game)
        .fn("getContainers", &Game::getContainers, &g_game)
        .fn("getVips", &Game::getVips, &g_game)
        .fn("getAttackingCreature", &Game::getAttackingCreature, &g_game)
        .fn("getFollowingCreature", &Game::getFollowingCreature, &g_game)
        .fn("getServerBeat", &Game::getServerBeat, &g_game)
        .fn("getLocalPlayer", &Game::getLocalPlayer, &g_game)
        .fn("getProtocolGame", &Game::getProtocolGame, &g_game)
        .fn("getProtocolVersion", &Game::getProtocolVersion, &g_game)
        .fn("setProtocolVersion", &Game::setProtocolVersion, &g_game)
        .fn("getClientVersion", &Game::getClientVersion, &g_game)
        .fn("setClientVersion", &Game::setClientVersion, &g_game)
        .fn("setCustomOs", [](Qln::OperatingSystem_t os) { g_game.setCustomOs(os); })
        .fn("getOs", &Game::getOs, &g_game)
        .fn("getCharacterName", &Game::getCharacterName, &g_game)
        .fn("getWorldName", &Game::getWorldName, &g_game)
        .fn("getGMActions", &Game::getGMActions, &g_game)
        .fn("getFeature", &Game::getFeature, &g_game)
        .fn("setFeature", &Game::setFeature, &g_game)
        .fn("enableFeature", &Game::enableFeature, &g_game)
        .fn("disableFeature", &Game::disableFeature, &g_game)
        .fn("isGM", &Game::isGM, &g_game)
        .fn("answerModalDialog", &Game::answerModalDialog, &g_game)
        .fn("browseField", &Game::browseField, &g_game)
        .fn("seekInContainer", &Game::seekInContainer, &g_game)
        .fn("buyStoreOffer", &Game::buyStoreOffer, &g_game)
        .fn("sendRequestStoreSearch", &Game::sendRequestStoreSearch, &g_game)
        .fn("sendRequestStoreOfferById", &Game::sendRequestStoreOfferById, &g_game)
        .fn("sendRequestStorePremiumBoost", &Game::sendRequestStorePremiumBoost, &g_game)
        .fn("sendRequestUsefulThings", &Game::sendRequestUsefulThings, &g_game)
        .fn("sendRequestStoreHome", &Game::sendRequestStoreHome, &g_game)
        .fn("requestTransactionHistory", &Game::requestTransactionHistory, &g_game)
        .fn("requestStoreOffers", &Game::requestStoreOffers, &g_game)
        .fn("openStore", &Game::openStore, &g_game)
        .fn("transferCoins", &Game::transferCoins, &g_game)
        .fn("openTransactionHistory", &Game::openTransactionHistory, &g_game)
        .fn("leaveMarket", &Game::leaveMarket, &g_game)
        .fn("browseMarket", &Game::browseMarket, &g_game)
        .fn("createMarketOffer", &Game::createMarketOffer, &g_game)
        .fn("cancelMarketOffer", &Game::cancelMarketOffer, &g_game)
        .fn("acceptMarketOffer", &Game::acceptMarketOffer, &g_game)
        .fn("preyAction", &Game::preyAction, &g_game)
        .fn("preyRequest", &Game::preyRequest, &g_game)
        .fn("openPortableForgeRequest", &Game::preyRequest, &g_game)
        .fn("forgeRequest",
            [](Qln::ForgeAction_t action, bool convergence, uint16_t firstItemId, uint8_t tier, uint16_t secondItemId,
               bool improveChance, bool reduceTierLoss) {
                // The arguments go on in the script's order: action, convergence flag, first item
                // id, tier, second item id, improve-chance flag, reduce-tier-loss flag.
                g_game.forgeRequest(action, convergence, firstItemId, tier, secondItemId, improveChance,
                                    reduceTierLoss);
            })
        .fn("sendForgeBrowseHistoryRequest", &Game::sendForgeBrowseHistoryRequest, &g_game)
        .fn("applyImbuement", &Game::applyImbuement, &g_game)
        .fn("clearImbuement", &Game::clearImbuement, &g_game)
        .fn("closeImbuingWindow", &Game::closeImbuingWindow, &g_game)
        .fn("isUsingProtobuf", &Game::isUsingProtobuf, &g_game)
        .fn("enableTileThingLuaCallback", &Game::enableTileThingLuaCallback, &g_game)
        .fn("isTileThingLuaCallbackEnabled", &Game::isTileThingLuaCallbackEnabled, &g_game)
        .fn("stashWithdraw", &Game::stashWithdraw, &g_game)
        .fn("stashStowItem", &Game::stashStowItem, &g_game)
        .fn("requestHighscore", &Game::requestHighscore, &g_game)
        .fn("imbuementDurations", &Game::imbuementDurations, &g_game)
        .fn("requestBless", &Game::requestBless, &g_game)
        .fn("sendQuickLoot", &Game::sendQuickLoot, &g_game)
        .fn("requestQuickLootBlackWhiteList", &Game::requestQuickLootBlackWhiteList, &g_game)
        .fn("openContainerQuickLoot", &Game::openContainerQuickLoot, &g_game)
        .fn("sendGmTeleport", &Game::sendGmTeleport, &g_game)
        .fn("inspectionNormalObject", &Game::inspectionNormalObject, &g_game)
        .fn("inspectionObject", [](Qln::InspectObjectTypes inspectionType, uint16_t itemId,
                                   uint8_t count) { g_game.inspectionObject(inspectionType, itemId, count); })
        .fn("requestBestiary", &Game::requestBestiary, &g_game)
        .fn("requestBestiaryOverview", &Game::requestBestiaryOverview, &g_game)
        .fn("requestBestiarySearch", &Game::requestBestiarySearch, &g_game)
        .fn("BuyCharmRune", &Game::BuyCharmRune, &g_game)
        .fn("requestCharacterInfo",
            [](uint32_t playerId, Qln::CyclopediaCharacterInfoType_t infoType, uint16_t entriesPerPage, uint16_t page) {
                // The player id comes first, then the info kind; entriesPerPage and page are
                // 16-bit values.
                g_game.requestCharacterInfo(playerId, infoType, entriesPerPage, page);
            })
        .fn("requestBosstiaryInfo", &Game::requestBosstiaryInfo, &g_game)
        .fn("requestBossSlootInfo", &Game::requestBossSlootInfo, &g_game)
        .fn("requestBossSlotAction", &Game::requestBossSlotAction, &g_game)
        .fn("sendStatusTrackerBestiary", &Game::sendStatusTrackerBestiary, &g_game)
        .fn("sendCyclopediaHouseAuction",
            [](Qln::CyclopediaHouseAuctionType_t kind, uint32_t houseId, uint32_t timestamp, uint64_t bid,
               const std::string& name) { g_game.sendCyclopediaHouseAuction(kind, houseId, timestamp, bid, name); })
        .fn("getWalkMaxSteps", &Game::getWalkMaxSteps, &g_game)
        .fn("setWalkMaxSteps", &Game::setWalkMaxSteps, &g_game)
        .fn("sendOpenRewardWall", &Game::sendOpenRewardWall, &g_game)
        .fn("requestOpenRewardHistory", &Game::requestOpenRewardHistory, &g_game)
        .fn("requestGetRewardDaily", &Game::requestGetRewardDaily, &g_game)
        .fn("sendRequestTrackerQuestLog", &Game::sendRequestTrackerQuestLog, &g_game);
}
