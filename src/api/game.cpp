#include "api/clientapibinder.h"

#include "game/container.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "protocol/protocolgame.h"

// A VIP entry of getVips: name, status, description, icon, notify flag, group ids, at the
// indexes 1 to 6.
static int pushLuaValue(const Game::Vip& vip)
{
    return pushLuaTableValue(std::make_tuple(vip.name, uint32_t{vip.status}, vip.description, static_cast<int32_t>(vip.icon),
                                             vip.notify, vip.groups));
}

// The names of g_game run through four groups in one fixed sequence of stretches: the login,
// versions and state bound here, the actions on the world, talk and the social lists, and the
// feature screens. A stretch whose operations are not built yet is marked where it goes.
void clientapi::registerGame()
{
    Singleton("g_game")
        .fn("loginWorld", &Game::loginWorld, &g_game)
        .fn("playRecord", &Game::playRecord, &g_game)
        .fn("cancelLogin", &Game::cancelLogin, &g_game)
        .fn("forceLogout", &Game::forceLogout, &g_game)
        .fn("safeLogout", &Game::safeLogout, &g_game)
        // walk .. cancelAttackAndFollow: actions on the world
        // talk .. sendPartyAnalyzerPriceValue: talk and party
        // requestOutfit .. changeOutfit: actions on the world
        // addVip .. editVipGroups: the VIP list
        .fn("setChaseMode", &Game::setChaseMode, &g_game)
        .fn("setFightMode", &Game::setFightMode, &g_game)
        .fn("setPVPMode", &Game::setPVPMode, &g_game)
        .fn("setSafeFight", &Game::setSafeFight, &g_game)
        .fn("getChaseMode", &Game::getChaseMode, &g_game)
        .fn("getFightMode", &Game::getFightMode, &g_game)
        .fn("getPVPMode", &Game::getPVPMode, &g_game)
        .fn("getUnjustifiedPoints", &Game::getUnjustifiedPoints, &g_game)
        .fn("getOpenPvpSituations", &Game::getOpenPvpSituations, &g_game)
        .fn("isSafeFight", &Game::isSafeFight, &g_game)
        // inspectNpcTrade .. requestQuestLine: trade, reports and quests
        // equipItem .. requestItemInfo: actions on the world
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
        .fn("setCustomOs", &Game::setCustomOs, &g_game)
        .fn("getOs", &Game::getOs, &g_game)
        .fn("getCharacterName", &Game::getCharacterName, &g_game)
        .fn("getWorldName", &Game::getWorldName, &g_game)
        .fn("getGMActions", &Game::getGMActions, &g_game)
        .fn("getFeature", &Game::getFeature, &g_game)
        .fn("setFeature", &Game::setFeature, &g_game)
        .fn("enableFeature", &Game::enableFeature, &g_game)
        .fn("disableFeature", &Game::disableFeature, &g_game)
        .fn("isGM", &Game::isGM, &g_game)
        // answerModalDialog: dialogs
        // browseField .. seekInContainer: actions on the world
        // buyStoreOffer .. closeImbuingWindow: store, market, prey, forge and imbuement screens
        .fn("isUsingProtobuf", &Game::isUsingProtobuf, &g_game)
        .fn("enableTileThingLuaCallback", &Game::enableTileThingLuaCallback, &g_game)
        .fn("isTileThingLuaCallbackEnabled", &Game::isTileThingLuaCallbackEnabled, &g_game)
        // stashWithdraw .. stashStowItem: actions on the world
        // requestHighscore .. requestBless: highscore and blessing screens
        // sendQuickLoot .. inspectionObject: actions on the world
        // requestBestiary .. sendCyclopediaHouseAuction: bestiary, cyclopedia and bosstiary screens
        .fn("getWalkMaxSteps", &Game::getWalkMaxSteps, &g_game)
        .fn("setWalkMaxSteps", &Game::setWalkMaxSteps, &g_game);
    // sendOpenRewardWall .. requestGetRewardDaily: reward screens
    // sendRequestTrackerQuestLog: the quest tracker
}
