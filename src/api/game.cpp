#include "api/clientapibinder.h"

#include "game/container.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "protocol/protocolgame.h"

// The names of g_game run through four groups in one fixed sequence of stretches: the login,
// versions and state bound here, the actions on the world, talk and the social lists, and the
// feature screens. A stretch whose operations are not built yet is marked where it goes.
void clientapi::registerGame()
{
    Singleton("g_game")
        // loginWorld, playRecord, cancelLogin, forceLogout, safeLogout: the game session's login
        // walk .. cancelAttackAndFollow: actions on the world
        // talk .. sendPartyAnalyzerPriceValue: talk and party
        // requestOutfit .. changeOutfit: actions on the world
        // addVip .. editVipGroups: the VIP list
        // setChaseMode .. isSafeFight: the game session's fight modes
        // inspectNpcTrade .. requestQuestLine: trade, reports and quests
        // equipItem .. requestItemInfo: actions on the world
        .fn("ping", &Game::ping, &g_game)
        .fn("setPingDelay", &Game::setPingDelay, &g_game)
        // changeMapAwareRange, canReportBugs: the game session
        .fn("isOnline", &Game::isOnline, &g_game)
        // isLogging, isDead: the game session
        .fn("isAttacking", &Game::isAttacking, &g_game)
        .fn("isFollowing", &Game::isFollowing, &g_game)
        // isConnectionOk: the game session
        .fn("getPing", &Game::getPing, &g_game)
        // getRecivedPacketsCount, getRecivedPacketsSize: the game session
        .fn("getContainer", &Game::getContainer, &g_game)
        .fn("getContainers", &Game::getContainers, &g_game)
        // getVips: the game session
        .fn("getAttackingCreature", &Game::getAttackingCreature, &g_game)
        .fn("getFollowingCreature", &Game::getFollowingCreature, &g_game)
        .fn("getServerBeat", &Game::getServerBeat, &g_game)
        .fn("getLocalPlayer", &Game::getLocalPlayer, &g_game)
        .fn("getProtocolGame", &Game::getProtocolGame, &g_game)
        .fn("getProtocolVersion", &Game::getProtocolVersion, &g_game)
        .fn("setProtocolVersion", &Game::setProtocolVersion, &g_game)
        .fn("getClientVersion", &Game::getClientVersion, &g_game)
        .fn("setClientVersion", &Game::setClientVersion, &g_game)
        // setCustomOs, getOs, getCharacterName, getWorldName, getGMActions: the game session
        .fn("getFeature", &Game::getFeature, &g_game)
        .fn("setFeature", &Game::setFeature, &g_game)
        .fn("enableFeature", &Game::enableFeature, &g_game)
        .fn("disableFeature", &Game::disableFeature, &g_game)
        // isGM: the game session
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
