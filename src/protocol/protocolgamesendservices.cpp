// The messages of the service screens: store, market, prey, forge, imbuing, blessings,
// bestiary and bosstiary, cyclopedia, highscores and rewards.
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "game/thingtypelookup.h"
#include "protocol/clientmessage.h"
#include "protocol/protocolgame.h"

namespace {

using clientmessage::clientAtLeast;
using clientmessage::countFits;
using clientmessage::make;

// The store request's kinds.
constexpr uint8_t STORE_HOME = 0;
constexpr uint8_t STORE_PREMIUM_BOOST = 1;
constexpr uint8_t STORE_OFFERS = 2;
constexpr uint8_t STORE_USEFUL_THINGS = 3;
constexpr uint8_t STORE_OFFER_BY_ID = 4;
constexpr uint8_t STORE_SEARCH = 5;
// From this client on the transaction history names its page as u32 and its size as u8.
constexpr uint16_t HISTORY_U32_PAGE_VERSION = 1097;
// From this client on a market browse names its kind and, for one item, the item's tier.
constexpr uint16_t BROWSE_KIND_VERSION = 1251;
// The browse kind that, for an item with a classification, also carries the item's tier byte.
constexpr uint8_t BROWSE_ITEM = 3;
// From this client on an imbuement no longer carries the protection charm.
constexpr uint16_t NO_PROTECTION_CHARM_VERSION = 1510;

// Every store request starts with the RequestStore opcode and the kind byte. The callers below
// append their own fields after it.
OutputMessagePtr storeRequest(uint8_t kind)
{
    auto msg = make(ClientOpcode::RequestStore);
    msg->addU8(kind);
    return msg;
}

} // namespace

void ProtocolGame::sendOpenStore(uint8_t serviceType, std::string_view category)
{
    const auto msg = make(ClientOpcode::OpenStore);
    // Without FeatureStoreServiceType the message is the bare opcode, and both serviceType and
    // category are ignored.
    if (feature(Qln::FeatureStoreServiceType)) {
        msg->addU8(serviceType);
        msg->addString(category);
    }
    send(msg);
}

void ProtocolGame::sendRequestStoreHome() { send(storeRequest(STORE_HOME)); }

void ProtocolGame::sendRequestStorePremiumBoost()
{
    const auto msg = storeRequest(STORE_PREMIUM_BOOST);
    // The premium boost request always appends a fixed byte 1 after its kind.
    msg->addU8(1);
    send(msg);
}

void ProtocolGame::sendRequestStoreOffers(std::string_view category, std::string_view subCategory, uint8_t sortOrder,
                                          uint8_t serviceType)
{
    const auto msg = storeRequest(STORE_OFFERS);
    msg->addString(category);
    msg->addString(subCategory);
    msg->addU8(sortOrder);
    msg->addU8(serviceType);
    send(msg);
}

void ProtocolGame::sendRequestUsefulThings(uint8_t offerId)
{
    const auto msg = storeRequest(STORE_USEFUL_THINGS);
    msg->addU8(offerId);
    send(msg);
}

void ProtocolGame::sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType)
{
    const auto msg = storeRequest(STORE_OFFER_BY_ID);
    msg->addU32(offerId);
    msg->addU8(sortOrder);
    msg->addU8(serviceType);
    send(msg);
}

void ProtocolGame::sendRequestStoreSearch(std::string_view text, uint8_t sortOrder, uint8_t serviceType)
{
    const auto msg = storeRequest(STORE_SEARCH);
    msg->addString(text);
    msg->addU8(sortOrder);
    msg->addU8(serviceType);
    send(msg);
}

void ProtocolGame::sendBuyStoreOffer(uint32_t offerId, uint8_t productType, std::string_view name, uint8_t type,
                                     std::string_view location)
{
    const auto msg = make(ClientOpcode::BuyStoreOffer);
    msg->addU32(offerId);
    msg->addU8(productType);
    // Product types 1 to 5 carry the name, types 3 and 5 also carry the type byte, and only type 5
    // carries the location. For example, type 5 sends id, 5, name, type and location, while type 0
    // sends only the id and the 0.
    if (productType >= 1 && productType <= 5)
        msg->addString(name);
    if (productType == 3 || productType == 5)
        msg->addU8(type);
    if (productType == 5)
        msg->addString(location);
    send(msg);
}

void ProtocolGame::sendTransferCoins(std::string_view recipient, uint16_t amount)
{
    const auto msg = make(ClientOpcode::TransferCoins);
    msg->addString(recipient);
    // The two-byte amount is widened to four bytes on the wire.
    msg->addU32(amount);
    send(msg);
}

void ProtocolGame::sendOpenTransactionHistory(uint8_t entriesPerPage)
{
    const auto msg = make(ClientOpcode::OpenTransactionHistory);
    msg->addU8(entriesPerPage);
    send(msg);
}

void ProtocolGame::sendRequestTransactionHistory(uint32_t page, uint32_t entriesPerPage)
{
    const auto msg = make(ClientOpcode::TransactionHistory);
    // From client 1097 on, the page goes as u32 and the entry count as one byte, so 300 entries
    // arrive as 44. Before that, the page is cut to u16, so page 70000 arrives as 4464, and the
    // entry count goes as u32.
    if (clientAtLeast(HISTORY_U32_PAGE_VERSION)) {
        msg->addU32(page);
        msg->addU8(static_cast<uint8_t>(entriesPerPage));
    } else {
        msg->addU16(static_cast<uint16_t>(page));
        msg->addU32(entriesPerPage);
    }
    send(msg);
}

void ProtocolGame::sendMarketLeave() { send(make(ClientOpcode::MarketLeave)); }

void ProtocolGame::sendBrowseMarket(uint8_t browseId, uint16_t itemId, uint8_t tier)
{
    const auto msg = make(ClientOpcode::MarketBrowse);
    // Newer clients send the kind, then the item only when itemId is nonzero, then the tier only
    // for BROWSE_ITEM with a classified item. Older clients send itemId alone, whatever browseId
    // and tier are.
    if (clientAtLeast(BROWSE_KIND_VERSION)) {
        msg->addU8(browseId);
        if (itemId != 0) {
            msg->addU16(itemId);
            if (browseId == BROWSE_ITEM && hasItemClassification(itemId))
                msg->addU8(tier);
        }
    } else {
        msg->addU16(itemId);
    }
    send(msg);
}

void ProtocolGame::sendMarketCreate(uint8_t kind, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price,
                                    uint8_t anonymous)
{
    const auto msg = make(ClientOpcode::MarketCreate);
    msg->addU8(kind);
    msg->addU16(itemId);
    // Here hasItemClassification alone decides the tier byte, with no client-version check, unlike
    // the market browse.
    if (hasItemClassification(itemId))
        msg->addU8(tier);
    msg->addU16(amount);
    msg->addU64(price);
    msg->addU8(anonymous);
    send(msg);
}

void ProtocolGame::sendMarketCancel(uint32_t timestamp, uint16_t counter)
{
    const auto msg = make(ClientOpcode::MarketCancel);
    msg->addU32(timestamp);
    msg->addU16(counter);
    send(msg);
}

void ProtocolGame::sendMarketAccept(uint32_t timestamp, uint16_t counter, uint16_t amount)
{
    const auto msg = make(ClientOpcode::MarketAccept);
    msg->addU32(timestamp);
    msg->addU16(counter);
    msg->addU16(amount);
    send(msg);
}

void ProtocolGame::sendPreyAction(uint8_t slot, uint8_t action, uint16_t index)
{
    const auto msg = make(ClientOpcode::PreyAction);
    msg->addU8(slot);
    msg->addU8(action);
    // Actions 2 and 5 carry the index as one byte, action 4 as two bytes, and other actions carry
    // none. So index 300 arrives whole with action 4 but as 44 with action 2.
    if (action == 2 || action == 5)
        msg->addU8(static_cast<uint8_t>(index));
    else if (action == 4)
        msg->addU16(index);
    send(msg);
}

void ProtocolGame::sendPreyRequest() { send(make(ClientOpcode::PreyRequest)); }

void ProtocolGame::sendForgeRequest(uint8_t action, bool convergence, uint16_t firstItemId, uint8_t tier,
                                    uint16_t secondItemId, bool improveChance, bool reduceTierLoss)
{
    const auto msg = make(ClientOpcode::Forge);
    msg->addU8(action);
    // Only actions 0 and 1 carry the item fields. Every other action is sent as the action byte
    // alone, and the remaining arguments are ignored.
    if (action == 0 || action == 1) {
        msg->addU8(convergence ? 1 : 0);
        msg->addU16(firstItemId);
        msg->addU8(tier);
        msg->addU16(secondItemId);
        msg->addU8(improveChance ? 1 : 0);
        msg->addU8(reduceTierLoss ? 1 : 0);
    }
    send(msg);
}

void ProtocolGame::sendForgeBrowseHistory(uint16_t page)
{
    const auto msg = make(ClientOpcode::ForgeHistory);
    // The page is sent as one byte, so only pages up to 255 arrive unchanged.
    msg->addU8(static_cast<uint8_t>(page));
    send(msg);
}

void ProtocolGame::sendApplyImbuement(uint8_t slot, uint32_t imbuementId, bool protectionCharm)
{
    const auto msg = make(ClientOpcode::ApplyImbuement);
    msg->addU8(slot);
    msg->addU32(imbuementId);
    // Clients before NO_PROTECTION_CHARM_VERSION append the charm flag. From that version on,
    // protectionCharm is ignored.
    if (!clientAtLeast(NO_PROTECTION_CHARM_VERSION))
        msg->addU8(protectionCharm ? 1 : 0);
    send(msg);
}

void ProtocolGame::sendClearImbuement(uint8_t slot)
{
    const auto msg = make(ClientOpcode::ClearImbuement);
    msg->addU8(slot);
    send(msg);
}

void ProtocolGame::sendCloseImbuingWindow() { send(make(ClientOpcode::CloseImbuing)); }

void ProtocolGame::sendImbuementDurations(bool open)
{
    const auto msg = make(ClientOpcode::ImbuementDurations);
    msg->addU8(open ? 1 : 0);
    send(msg);
}

void ProtocolGame::sendRequestBless() { send(make(ClientOpcode::Blessings)); }

void ProtocolGame::sendRequestBestiary() { send(make(ClientOpcode::Bestiary)); }

void ProtocolGame::sendRequestBestiaryOverview(std::string_view raceName, bool byIdList,
                                               const std::vector<uint16_t>& raceIds)
{
    const auto msg = make(ClientOpcode::BestiaryOverview);
    // The flag byte selects the tail: either a u16 count followed by each race id, or the race
    // name string.
    msg->addU8(byIdList ? 1 : 0);
    if (byIdList) {
        msg->addU16(static_cast<uint16_t>(raceIds.size()));
        for (const uint16_t id : raceIds)
            msg->addU16(id);
    } else {
        msg->addString(raceName);
    }
    send(msg);
}

void ProtocolGame::sendRequestBestiarySearch(uint16_t raceId)
{
    const auto msg = make(ClientOpcode::BestiarySearch);
    msg->addU16(raceId);
    send(msg);
}

void ProtocolGame::sendBuyCharmRune(uint8_t action, uint8_t charmId, uint16_t raceId)
{
    const auto msg = make(ClientOpcode::CharmRune);
    msg->addU8(action);
    msg->addU8(charmId);
    msg->addU16(raceId);
    send(msg);
}

void ProtocolGame::sendStatusTrackerBestiary(uint16_t raceId, bool tracked)
{
    const auto msg = make(ClientOpcode::TrackBestiary);
    msg->addU16(raceId);
    msg->addU8(tracked ? 1 : 0);
    send(msg);
}

void ProtocolGame::sendRequestBosstiaryInfo() { send(make(ClientOpcode::BosstiaryInfo)); }

void ProtocolGame::sendRequestBossSlotInfo() { send(make(ClientOpcode::BossSlotInfo)); }

void ProtocolGame::sendRequestBossSlotAction(uint8_t action, uint32_t raceId)
{
    const auto msg = make(ClientOpcode::BossSlotAction);
    msg->addU8(action);
    msg->addU32(raceId);
    send(msg);
}

void ProtocolGame::sendRequestCharacterInfo(uint32_t playerId, uint8_t infoType, uint16_t entriesPerPage, uint16_t page)
{
    const auto msg = make(ClientOpcode::CharacterInfo);
    msg->addU32(playerId);
    msg->addU8(infoType);
    // Info types 3 and 4 are paged and add the entry count and page. Other types send only the
    // player id and the type.
    if (infoType == 3 || infoType == 4) {
        msg->addU16(entriesPerPage);
        msg->addU16(page);
    }
    send(msg);
}

void ProtocolGame::sendCyclopediaHouseAuction(uint8_t type, uint32_t houseId, uint32_t timestamp, uint64_t bidValue,
                                              std::string_view name)
{
    const auto msg = make(ClientOpcode::HouseAuction);
    msg->addU8(type);
    // The type picks which fields follow. Types 4 to 7 carry only the house id, any type above 7
    // sends nothing beyond the type byte, and arguments a type does not use are ignored.
    switch (type) {
    case 0: msg->addString(name); break;
    case 1:
        msg->addU32(houseId);
        msg->addU64(bidValue);
        break;
    case 2:
        msg->addU32(houseId);
        msg->addU32(timestamp);
        break;
    case 3:
        msg->addU32(houseId);
        msg->addU32(timestamp);
        msg->addString(name);
        msg->addU64(bidValue);
        break;
    case 4:
    case 5:
    case 6:
    case 7: msg->addU32(houseId); break;
    default: break;
    }
    send(msg);
}

void ProtocolGame::sendRequestHighscore(uint8_t action, uint8_t category, uint32_t vocation, std::string_view world,
                                        uint8_t worldType, uint8_t battlEye, uint16_t page, uint8_t entriesPerPage)
{
    const auto msg = make(ClientOpcode::Highscore);
    // The layout is fixed, with no feature or version checks, and every field is always written in
    // this order.
    msg->addU8(action);
    msg->addU8(category);
    msg->addU32(vocation);
    msg->addString(world);
    msg->addU8(worldType);
    msg->addU8(battlEye);
    msg->addU16(page);
    msg->addU8(entriesPerPage);
    send(msg);
}

void ProtocolGame::sendOpenRewardWall() { send(make(ClientOpcode::RewardWall)); }

void ProtocolGame::sendRequestOpenRewardHistory() { send(make(ClientOpcode::RewardHistory)); }

void ProtocolGame::sendRequestGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items)
{
    // countFits is asked first, and if it refuses, nothing is sent. The item count then goes as
    // one byte.
    if (!countFits(items.size(), "ProtocolGame::sendRequestGetRewardDaily"))
        return;
    const auto msg = make(ClientOpcode::RewardDaily);
    msg->addU8(bonusShrine);
    msg->addU8(static_cast<uint8_t>(items.size()));
    // std::map iterates in ascending item id, so the pairs go in id order, each as a u16 id
    // followed by a u8 count.
    for (const auto& [id, count] : items) {
        msg->addU16(id);
        msg->addU8(count);
    }
    send(msg);
}
