// The actions of the service screens: store, market, prey, forge, imbuing, blessings,
// bestiary and bosstiary, cyclopedia, highscores and rewards.
#include <vector>

#include "game/game.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

// Every action in this file is dropped without a log when canPerformGameAction fails. Arguments go
// to the protocol unchanged, so their ranges and meanings are left to ProtocolGame and the server.
void Game::openStore(uint8_t serviceType, const std::string& category)
{
    if (canPerformGameAction())
        m_protocolGame->sendOpenStore(serviceType, category);
}

void Game::sendRequestStoreHome()
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestStoreHome();
}

void Game::sendRequestStorePremiumBoost()
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestStorePremiumBoost();
}

// The offers request names a category and a subcategory; the store requests below address one
// offer by id or by search text.
void Game::requestStoreOffers(const std::string& category, const std::string& subCategory, uint8_t sortOrder,
                              uint8_t serviceType)
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestStoreOffers(category, subCategory, sortOrder, serviceType);
}

// offerId is one byte here, unlike the 32-bit offer id of sendRequestStoreOfferById and
// buyStoreOffer.
void Game::sendRequestUsefulThings(uint8_t offerId)
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestUsefulThings(offerId);
}

void Game::sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType)
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestStoreOfferById(offerId, sortOrder, serviceType);
}

void Game::sendRequestStoreSearch(const std::string& text, uint8_t sortOrder, uint8_t serviceType)
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestStoreSearch(text, sortOrder, serviceType);
}

// offerId, productType, name, type and location go out together in one purchase message.
void Game::buyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& name, uint8_t type,
                         const std::string& location)
{
    if (canPerformGameAction())
        m_protocolGame->sendBuyStoreOffer(offerId, productType, name, type, location);
}

// amount is 16 bits, so a wider value is narrowed at the call.
void Game::transferCoins(const std::string& recipient, uint16_t amount)
{
    if (canPerformGameAction())
        m_protocolGame->sendTransferCoins(recipient, amount);
}

// This request sends only the page size; requestTransactionHistory asks for a given page.
void Game::openTransactionHistory(uint8_t entriesPerPage)
{
    if (canPerformGameAction())
        m_protocolGame->sendOpenTransactionHistory(entriesPerPage);
}

void Game::requestTransactionHistory(uint32_t page, uint32_t entriesPerPage)
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestTransactionHistory(page, entriesPerPage);
}

// The only action in this file that also calls Lua: g_game.onMarketLeave runs after the leave
// message, and neither happens when the action is refused.
void Game::leaveMarket()
{
    if (!canPerformGameAction())
        return;
    m_protocolGame->sendMarketLeave();
    g_lua.callGlobalField("g_game", "onMarketLeave");
}

void Game::browseMarket(uint8_t browseId, uint16_t itemId, uint8_t tier)
{
    if (canPerformGameAction())
        m_protocolGame->sendBrowseMarket(browseId, itemId, tier);
}

// price is 64 bits and anonymous is a byte; both go out as given, alongside kind, item id, tier
// and amount.
void Game::createMarketOffer(uint8_t kind, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price,
                             uint8_t anonymous)
{
    if (canPerformGameAction())
        m_protocolGame->sendMarketCreate(kind, itemId, tier, amount, price, anonymous);
}

// An offer is named by the pair of timestamp and counter, here and in acceptMarketOffer.
void Game::cancelMarketOffer(uint32_t timestamp, uint16_t counter)
{
    if (canPerformGameAction())
        m_protocolGame->sendMarketCancel(timestamp, counter);
}

void Game::acceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount)
{
    if (canPerformGameAction())
        m_protocolGame->sendMarketAccept(timestamp, counter, amount);
}

void Game::preyAction(uint8_t slot, uint8_t action, uint16_t index)
{
    if (canPerformGameAction())
        m_protocolGame->sendPreyAction(slot, action, index);
}

void Game::preyRequest()
{
    if (canPerformGameAction())
        m_protocolGame->sendPreyRequest();
}

// Every forge action shares one message, and all seven values are sent whatever action says.
void Game::forgeRequest(uint8_t action, bool convergence, uint16_t firstItemId, uint8_t tier, uint16_t secondItemId,
                        bool improveChance, bool reduceTierLoss)
{
    if (canPerformGameAction())
        m_protocolGame->sendForgeRequest(action, convergence, firstItemId, tier, secondItemId, improveChance,
                                         reduceTierLoss);
}

void Game::sendForgeBrowseHistoryRequest(uint16_t page)
{
    if (canPerformGameAction())
        m_protocolGame->sendForgeBrowseHistory(page);
}

// slot is a byte, as it is in clearImbuement.
void Game::applyImbuement(uint8_t slot, uint32_t imbuementId, bool protectionCharm)
{
    if (canPerformGameAction())
        m_protocolGame->sendApplyImbuement(slot, imbuementId, protectionCharm);
}

void Game::clearImbuement(uint8_t slot)
{
    if (canPerformGameAction())
        m_protocolGame->sendClearImbuement(slot);
}

void Game::closeImbuingWindow()
{
    if (canPerformGameAction())
        m_protocolGame->sendCloseImbuingWindow();
}

void Game::imbuementDurations(bool open)
{
    if (canPerformGameAction())
        m_protocolGame->sendImbuementDurations(open);
}

void Game::requestBless()
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestBless();
}

void Game::requestBestiary()
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestBestiary();
}

// raceName, byIdList and raceIds are all sent each time, whichever form byIdList selects.
void Game::requestBestiaryOverview(const std::string& raceName, bool byIdList, const std::vector<uint16_t>& raceIds)
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestBestiaryOverview(raceName, byIdList, raceIds);
}

void Game::requestBestiarySearch(uint16_t raceId)
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestBestiarySearch(raceId);
}

// Sends action, charm id and race id in one message.
void Game::BuyCharmRune(uint8_t action, uint8_t charmId, uint16_t raceId)
{
    if (canPerformGameAction())
        m_protocolGame->sendBuyCharmRune(action, charmId, raceId);
}

void Game::sendStatusTrackerBestiary(uint16_t raceId, bool tracked)
{
    if (canPerformGameAction())
        m_protocolGame->sendStatusTrackerBestiary(raceId, tracked);
}

void Game::requestBosstiaryInfo()
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestBosstiaryInfo();
}

void Game::requestBossSlootInfo()
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestBossSlotInfo();
}

// raceId is 32 bits here, while the bestiary calls take a 16-bit race id.
void Game::requestBossSlotAction(uint8_t action, uint32_t raceId)
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestBossSlotAction(action, raceId);
}

// Character info is paged by entriesPerPage and page.
void Game::requestCharacterInfo(uint32_t playerId, uint8_t infoType, uint16_t entriesPerPage, uint16_t page)
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestCharacterInfo(playerId, infoType, entriesPerPage, page);
}

void Game::sendCyclopediaHouseAuction(uint8_t kind, uint32_t houseId, uint32_t timestamp, uint64_t bid,
                                      const std::string& name)
{
    if (canPerformGameAction())
        m_protocolGame->sendCyclopediaHouseAuction(kind, houseId, timestamp, bid, name);
}

// All eight values go out in one request; world is sent as a name and vocation as a 32-bit value.
void Game::requestHighscore(uint8_t action, uint8_t category, uint32_t vocation, const std::string& world,
                            uint8_t worldType, uint8_t battlEye, uint16_t page, uint8_t entriesPerPage)
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestHighscore(action, category, vocation, world, worldType, battlEye, page,
                                             entriesPerPage);
}

void Game::sendOpenRewardWall()
{
    if (canPerformGameAction())
        m_protocolGame->sendOpenRewardWall();
}

void Game::requestOpenRewardHistory()
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestOpenRewardHistory();
}

// items maps 16-bit ids to one-byte values and is passed on whole with the shrine byte.
void Game::requestGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items)
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestGetRewardDaily(bonusShrine, items);
}
