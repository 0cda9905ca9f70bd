// The actions of the service screens: store, market, prey, forge, imbuing, blessings,
// bestiary and bosstiary, cyclopedia, highscores and rewards.
#include <vector>

#include "game/actionmessage.h"
#include "game/game.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

using actionmessage::hasClassification;
using actionmessage::make;

constexpr uint8_t OPCODE_TRACK_BESTIARY = 0x2A;
constexpr uint8_t OPCODE_IMBUEMENT_DURATIONS = 0x60;
constexpr uint8_t OPCODE_BOSSTIARY_INFO = 0xAE;
constexpr uint8_t OPCODE_BOSS_SLOT_INFO = 0xAF;
constexpr uint8_t OPCODE_BOSS_SLOT_ACTION = 0xB0;
constexpr uint8_t OPCODE_FORGE = 0xBF;
constexpr uint8_t OPCODE_FORGE_HISTORY = 0xC0;
constexpr uint8_t OPCODE_BLESSINGS = 0xCF;
constexpr uint8_t OPCODE_APPLY_IMBUEMENT = 0xD5;
constexpr uint8_t OPCODE_CLEAR_IMBUEMENT = 0xD6;
constexpr uint8_t OPCODE_CLOSE_IMBUING = 0xD7;
constexpr uint8_t OPCODE_REWARD_WALL = 0xD8;
constexpr uint8_t OPCODE_REWARD_HISTORY = 0xD9;
constexpr uint8_t OPCODE_BESTIARY = 0xE1;
constexpr uint8_t OPCODE_BESTIARY_OVERVIEW = 0xE2;
constexpr uint8_t OPCODE_BESTIARY_SEARCH = 0xE3;
constexpr uint8_t OPCODE_CHARM_RUNE = 0xE4;
constexpr uint8_t OPCODE_CHARACTER_INFO = 0xE5;
constexpr uint8_t OPCODE_PREY_ACTION = 0xEB;
constexpr uint8_t OPCODE_PREY_REQUEST = 0xED;
constexpr uint8_t OPCODE_TRANSFER_COINS = 0xEF;
constexpr uint8_t OPCODE_MARKET_LEAVE = 0xF4;
constexpr uint8_t OPCODE_MARKET_CREATE = 0xF6;
constexpr uint8_t OPCODE_MARKET_CANCEL = 0xF7;
constexpr uint8_t OPCODE_MARKET_ACCEPT = 0xF8;
constexpr uint8_t OPCODE_OPEN_STORE = 0xFA;
constexpr uint8_t OPCODE_REQUEST_STORE = 0xFB;
constexpr uint8_t OPCODE_BUY_STORE_OFFER = 0xFC;
constexpr uint8_t OPCODE_OPEN_TRANSACTION_HISTORY = 0xFD;

// The store request's kinds.
constexpr uint8_t STORE_HOME = 0;
constexpr uint8_t STORE_PREMIUM_BOOST = 1;
constexpr uint8_t STORE_OFFERS = 2;
constexpr uint8_t STORE_USEFUL_THINGS = 3;
constexpr uint8_t STORE_OFFER_BY_ID = 4;
constexpr uint8_t STORE_SEARCH = 5;

} // namespace

void Game::openStore(uint8_t serviceType, const std::string& category)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_OPEN_STORE);
    if (feature(Qln::FeatureStoreServiceType)) {
        msg->addU8(serviceType);
        msg->addString(category);
    }
    sendAction(msg);
}

void Game::sendRequestStoreHome()
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_REQUEST_STORE);
    msg->addU8(STORE_HOME);
    sendAction(msg);
}

void Game::sendRequestStorePremiumBoost()
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_REQUEST_STORE);
    msg->addU8(STORE_PREMIUM_BOOST);
    msg->addU8(1);
    sendAction(msg);
}

void Game::requestStoreOffers(const std::string& category, const std::string& subCategory, uint8_t sortOrder,
                              uint8_t serviceType)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_REQUEST_STORE);
    msg->addU8(STORE_OFFERS);
    msg->addString(category);
    msg->addString(subCategory);
    msg->addU8(sortOrder);
    msg->addU8(serviceType);
    sendAction(msg);
}

void Game::sendRequestUsefulThings(uint8_t offerId)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_REQUEST_STORE);
    msg->addU8(STORE_USEFUL_THINGS);
    msg->addU8(offerId);
    sendAction(msg);
}

void Game::sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_REQUEST_STORE);
    msg->addU8(STORE_OFFER_BY_ID);
    msg->addU32(offerId);
    msg->addU8(sortOrder);
    msg->addU8(serviceType);
    sendAction(msg);
}

void Game::sendRequestStoreSearch(const std::string& text, uint8_t sortOrder, uint8_t serviceType)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_REQUEST_STORE);
    msg->addU8(STORE_SEARCH);
    msg->addString(text);
    msg->addU8(sortOrder);
    msg->addU8(serviceType);
    sendAction(msg);
}

void Game::buyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& name, uint8_t type,
                         const std::string& location)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_BUY_STORE_OFFER);
    msg->addU32(offerId);
    msg->addU8(productType);
    if (productType >= 1 && productType <= 5)
        msg->addString(name);
    if (productType == 3 || productType == 5)
        msg->addU8(type);
    if (productType == 5)
        msg->addString(location);
    sendAction(msg);
}

void Game::transferCoins(const std::string& recipient, uint16_t amount)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_TRANSFER_COINS);
    msg->addString(recipient);
    msg->addU32(amount);
    sendAction(msg);
}

void Game::openTransactionHistory(uint8_t entriesPerPage)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_OPEN_TRANSACTION_HISTORY);
    msg->addU8(entriesPerPage);
    sendAction(msg);
}

void Game::requestTransactionHistory(uint32_t page, uint32_t entriesPerPage)
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestTransactionHistory(page, entriesPerPage);
}

void Game::leaveMarket()
{
    if (!canPerformGameAction())
        return;
    sendAction(make(OPCODE_MARKET_LEAVE));
    g_lua.callGlobalField("g_game", "onMarketLeave");
}

void Game::browseMarket(uint8_t browseId, uint16_t itemId, uint8_t tier)
{
    if (canPerformGameAction())
        m_protocolGame->sendBrowseMarket(browseId, itemId, tier);
}

void Game::createMarketOffer(uint8_t kind, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price,
                             uint8_t anonymous)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_MARKET_CREATE);
    msg->addU8(kind);
    msg->addU16(itemId);
    if (hasClassification(itemId))
        msg->addU8(tier);
    msg->addU16(amount);
    msg->addU64(price);
    msg->addU8(anonymous);
    sendAction(msg);
}

void Game::cancelMarketOffer(uint32_t timestamp, uint16_t counter)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_MARKET_CANCEL);
    msg->addU32(timestamp);
    msg->addU16(counter);
    sendAction(msg);
}

void Game::acceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_MARKET_ACCEPT);
    msg->addU32(timestamp);
    msg->addU16(counter);
    msg->addU16(amount);
    sendAction(msg);
}

void Game::preyAction(uint8_t slot, uint8_t action, uint16_t index)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_PREY_ACTION);
    msg->addU8(slot);
    msg->addU8(action);
    if (action == 2 || action == 5)
        msg->addU8(static_cast<uint8_t>(index));
    else if (action == 4)
        msg->addU16(index);
    sendAction(msg);
}

void Game::preyRequest()
{
    if (canPerformGameAction())
        sendAction(make(OPCODE_PREY_REQUEST));
}

void Game::forgeRequest(uint8_t action, bool convergence, uint16_t firstItemId, uint8_t tier, uint16_t secondItemId,
                        bool improveChance, bool reduceTierLoss)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_FORGE);
    msg->addU8(action);
    if (action == 0 || action == 1) {
        msg->addU8(convergence ? 1 : 0);
        msg->addU16(firstItemId);
        msg->addU8(tier);
        msg->addU16(secondItemId);
        msg->addU8(improveChance ? 1 : 0);
        msg->addU8(reduceTierLoss ? 1 : 0);
    }
    sendAction(msg);
}

void Game::sendForgeBrowseHistoryRequest(uint16_t page)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_FORGE_HISTORY);
    msg->addU8(static_cast<uint8_t>(page));
    sendAction(msg);
}

void Game::applyImbuement(uint8_t slot, uint32_t imbuementId, bool protectionCharm)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_APPLY_IMBUEMENT);
    msg->addU8(slot);
    msg->addU32(imbuementId);
    if (getClientVersion() < 1510)
        msg->addU8(protectionCharm ? 1 : 0);
    sendAction(msg);
}

void Game::clearImbuement(uint8_t slot)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_CLEAR_IMBUEMENT);
    msg->addU8(slot);
    sendAction(msg);
}

void Game::closeImbuingWindow()
{
    if (canPerformGameAction())
        sendAction(make(OPCODE_CLOSE_IMBUING));
}

void Game::imbuementDurations(bool open)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_IMBUEMENT_DURATIONS);
    msg->addU8(open ? 1 : 0);
    sendAction(msg);
}

void Game::requestBless()
{
    if (canPerformGameAction())
        sendAction(make(OPCODE_BLESSINGS));
}

void Game::requestBestiary()
{
    if (canPerformGameAction())
        sendAction(make(OPCODE_BESTIARY));
}

void Game::requestBestiaryOverview(const std::string& raceName, bool byIdList, const std::vector<uint16_t>& raceIds)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_BESTIARY_OVERVIEW);
    msg->addU8(byIdList ? 1 : 0);
    if (byIdList) {
        msg->addU16(static_cast<uint16_t>(raceIds.size()));
        for (const uint16_t id : raceIds)
            msg->addU16(id);
    } else {
        msg->addString(raceName);
    }
    sendAction(msg);
}

void Game::requestBestiarySearch(uint16_t raceId)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_BESTIARY_SEARCH);
    msg->addU16(raceId);
    sendAction(msg);
}

void Game::BuyCharmRune(uint8_t action, uint8_t charmId, uint16_t raceId)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_CHARM_RUNE);
    msg->addU8(action);
    msg->addU8(charmId);
    msg->addU16(raceId);
    sendAction(msg);
}

void Game::sendStatusTrackerBestiary(uint16_t raceId, bool tracked)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_TRACK_BESTIARY);
    msg->addU16(raceId);
    msg->addU8(tracked ? 1 : 0);
    sendAction(msg);
}

void Game::requestBosstiaryInfo()
{
    if (canPerformGameAction())
        sendAction(make(OPCODE_BOSSTIARY_INFO));
}

void Game::requestBossSlootInfo()
{
    if (canPerformGameAction())
        sendAction(make(OPCODE_BOSS_SLOT_INFO));
}

void Game::requestBossSlotAction(uint8_t action, uint32_t raceId)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_BOSS_SLOT_ACTION);
    msg->addU8(action);
    msg->addU32(raceId);
    sendAction(msg);
}

void Game::requestCharacterInfo(uint32_t playerId, uint8_t infoType, uint16_t entriesPerPage, uint16_t page)
{
    if (!canPerformGameAction())
        return;
    const auto msg = make(OPCODE_CHARACTER_INFO);
    msg->addU32(playerId);
    msg->addU8(infoType);
    if (infoType == 3 || infoType == 4) {
        msg->addU16(entriesPerPage);
        msg->addU16(page);
    }
    sendAction(msg);
}

void Game::sendCyclopediaHouseAuction(uint8_t kind, uint32_t houseId, uint32_t timestamp, uint64_t bid,
                                      const std::string& name)
{
    if (canPerformGameAction())
        m_protocolGame->sendCyclopediaHouseAuction(kind, houseId, timestamp, bid, name);
}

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
        sendAction(make(OPCODE_REWARD_WALL));
}

void Game::requestOpenRewardHistory()
{
    if (canPerformGameAction())
        sendAction(make(OPCODE_REWARD_HISTORY));
}

void Game::requestGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items)
{
    if (canPerformGameAction())
        m_protocolGame->sendRequestGetRewardDaily(bonusShrine, items);
}
