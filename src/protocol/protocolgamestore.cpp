/*
 * Parses the store messages: coin balances, store errors, offer descriptions, coin updates, the
 * category tree, offer pages, the transaction history and purchase results. Most parsers read
 * their fields into plain records and pass them to Lua through the g_game callbacks; only the coin
 * balance is written to the local player. The layout is chosen by client version: below 1291
 * offers and categories use an older format, read by readOlderOffer and the short branches, while
 * newer pages go through readHomeOffer, readOffer and readSubOffer. Fields these helpers do not
 * keep are still read and dropped, so each later field starts where the message says it does.
 */
#include <string>
#include <tuple>
#include <vector>

#include "game/featurerecords.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "game/scriptrecords.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

// True for the given client version and every later one; client(1291), for example, holds for 1291
// and 1310 alike.
bool client(int version) { return g_game.getClientVersion() >= version; }

// The coin resources of the local player, in the order the coin balance carries them.
constexpr uint8_t RESOURCE_FIRST_COIN = 90;

// Reads and drops count bytes, checked against the message's end like any read.
void skip(InputMessage& msg, uint16_t count)
{
    msg.checkRead(count);
    msg.skipBytes(count);
}

// A u8 count and that many strings, appended as they are read.
std::vector<std::string> readStrings(InputMessage& msg, int count)
{
    std::vector<std::string> strings;
    for (int i = 0; i < count; ++i)
        strings.push_back(msg.getString());
    return strings;
}

// The u32's bits are kept as a signed value, so 0xFFFFFFFF becomes -1; ids, prices and timestamps
// are read this way.
int32_t getI32(InputMessage& msg) { return static_cast<int32_t>(msg.getU32()); }

StoreHomeOffer readHomeOffer(InputMessage& msg)
{
    StoreHomeOffer offer;
    offer.name = msg.getString();
    offer.unknownByte = msg.getU8();
    offer.id = getI32(msg);
    offer.unknownU16 = msg.getU16();
    offer.price = getI32(msg);
    offer.coinType = msg.getU8();
    // Only the value 1 opens the disabled block: one byte is dropped, then a u16 reason index from
    // 1300 on, or a string that is dropped below that version.
    if (msg.getU8() == 1) {
        msg.getU8();
        if (client(1300))
            offer.disabledReasonIndex = msg.getU16();
        else
            msg.getString();
    }
    offer.unknownByte2 = msg.getU8();
    offer.type = msg.getU8();
    // The type picks the payload that follows; an unknown type carries none, so the next read is
    // tryOnType.
    switch (offer.type) {
    case STORE_OFFER_ICON: offer.icon = msg.getString(); break;
    case STORE_OFFER_MOUNT: offer.mountClientId = msg.getU16(); break;
    case STORE_OFFER_ITEM: offer.itemType = msg.getU16(); break;
    case STORE_OFFER_OUTFIT:
        offer.sexId = msg.getU16();
        offer.lookHead = msg.getU8();
        offer.lookBody = msg.getU8();
        offer.lookLegs = msg.getU8();
        offer.lookFeet = msg.getU8();
        break;
    default: break;
    }
    offer.tryOnType = msg.getU8();
    offer.collection = msg.getU16();
    offer.popularityScore = msg.getU16();
    offer.stateNewUntil = getI32(msg);
    offer.userConfiguration = msg.getU8();
    offer.productsCapacity = msg.getU16();
    return offer;
}

StoreSubOffer readSubOffer(InputMessage& msg)
{
    StoreSubOffer sub;
    sub.id = getI32(msg);
    sub.count = msg.getU16();
    sub.price = getI32(msg);
    sub.coinType = msg.getU8();
    // Any value other than 1 counts as enabled, and then no reason list follows.
    sub.disabled = msg.getU8() == 1;
    if (sub.disabled) {
        const uint8_t reasons = msg.getU8();
        // From 1300 on each reason overwrites reasonIdDisable, so with three reasons only the
        // third is kept; older reasons are strings that are dropped.
        for (int i = 0; i < reasons; ++i) {
            if (client(1300))
                sub.reasonIdDisable = msg.getU16();
            else
                msg.getString();
        }
    }
    sub.state = msg.getU8();
    // Only the sale state carries an end time and a base price; any other state goes straight on.
    if (sub.state == STORE_STATE_SALE) {
        sub.validUntil = getI32(msg);
        sub.basePrice = getI32(msg);
    }
    return sub;
}

StoreOffer readOffer(InputMessage& msg)
{
    StoreOffer offer;
    offer.name = msg.getString();
    const uint8_t subOffers = msg.getU8();
    for (int i = 0; i < subOffers; ++i)
        offer.subOffers.push_back(readSubOffer(msg));
    offer.type = msg.getU8();
    // Shared by both outfit kinds, which read their four colour bytes after their ids.
    const auto readColours = [&] {
        offer.outfitHead = msg.getU8();
        offer.outfitBody = msg.getU8();
        offer.outfitLegs = msg.getU8();
        offer.outfitFeet = msg.getU8();
    };
    switch (offer.type) {
    case STORE_OFFER_ICON: offer.icon = msg.getString(); break;
    case STORE_OFFER_MOUNT: offer.mountId = msg.getU16(); break;
    case STORE_OFFER_ITEM: offer.itemId = msg.getU16(); break;
    case STORE_OFFER_OUTFIT:
        offer.outfitId = msg.getU16();
        readColours();
        break;
    case STORE_OFFER_OUTFIT_BY_SEX:
        offer.sex = msg.getU8();
        offer.maleOutfitId = msg.getU16();
        offer.femaleOutfitId = msg.getU16();
        readColours();
        break;
    default: break;
    }
    offer.tryOnType = msg.getU8();
    // From 1311 the collection is a u16; before that a string stands in this place and is dropped.
    if (client(1311))
        offer.collection = msg.getU16();
    else
        msg.getString();
    offer.popularityScore = msg.getU16();
    offer.stateNewUntil = getI32(msg);
    offer.configurable = msg.getU8() == 1;
    offer.productsCapacity = msg.getU16();
    // Each product entry is a string, a byte and a u16, all dropped; only their count stays on the
    // offer.
    for (int i = 0; i < offer.productsCapacity; ++i) {
        msg.getString();
        msg.getU8();
        msg.getU16();
    }
    return offer;
}

// The layout below client 1291: every offer carries its own numbers and its sub-offers only
// their texts.
StoreOffer readOlderOffer(InputMessage& msg)
{
    StoreOffer offer;
    offer.id = getI32(msg);
    offer.name = msg.getString();
    offer.description = msg.getString();
    offer.price = getI32(msg);
    offer.state = msg.getU8();
    // The sale's end time and base price are present only when all three conditions hold; with any
    // one missing, the disabled byte comes next.
    if (offer.state == STORE_STATE_SALE && feature(Qln::FeatureStoreStates) && client(1097)) {
        offer.stateNewUntil = getI32(msg);
        offer.basePrice = getI32(msg);
    }
    offer.disabled = msg.getU8() == 1;
    if (feature(Qln::FeatureStoreStates) && offer.disabled)
        offer.reasonIdDisable = msg.getString();
    // Of the icons read, only the last is kept; an empty list leaves icon as it was.
    const std::vector<std::string> icons = readStrings(msg, msg.getU8());
    if (!icons.empty())
        offer.icon = icons.back();
    // This sub-offer count is a u16, while readOffer reads a u8 count.
    const uint16_t subOffers = msg.getU16();
    for (int i = 0; i < subOffers; ++i) {
        StoreSubOffer sub;
        sub.name = msg.getString();
        sub.description = msg.getString();
        sub.icons = readStrings(msg, msg.getU8());
        sub.parent = msg.getString();
        offer.subOffers.push_back(std::move(sub));
    }
    return offer;
}

} // namespace

// A leading 0 means the message has no balances, and nothing more is read. Otherwise the balances
// fill consecutive coin resources: two at first, a third from 1281 and a fourth when extended
// character data is on as well.
void ProtocolGame::parseCoinBalance(const InputMessagePtr& msg)
{
    if (msg->getU8() == 0)
        return;
    // Each value is read as the call's argument before the player check, so the message is
    // consumed even with no local player.
    const auto store = [this](int index, uint32_t value) {
        if (m_localPlayer)
            m_localPlayer->setResourceBalance(static_cast<Qln::ResourceTypes_t>(RESOURCE_FIRST_COIN + index), value);
    };
    store(0, msg->getU32());
    store(1, msg->getU32());
    if (client(1281)) {
        store(2, msg->getU32());
        if (feature(Qln::FeatureExtendedCharacterData))
            store(3, msg->getU32());
    }
}

void ProtocolGame::parseStoreError(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    const std::string message = msg->getString();
    g_lua.callGlobalField("g_game", "onParseStoreError", message, type);
}

void ProtocolGame::parseStoreOfferDescriptions(const InputMessagePtr& msg)
{
    const uint32_t offerId = msg->getU32();
    const std::string description = msg->getString();
    g_lua.callGlobalField("g_game", "onParseStoreOfferDescriptions", offerId, description);
}

void ProtocolGame::parseStoreCoinUpdate(const InputMessagePtr& msg)
{
    // Below 1291 the message is a single byte, dropped.
    if (!client(1291)) {
        msg->getU8();
        return;
    }
    if (msg->getU8() == 0)
        return;
    // Two bytes precede the balances and are dropped; of the three or four u32 that follow, only
    // the first two go to Lua.
    msg->getU8();
    msg->getU8();
    const uint32_t first = msg->getU32();
    const uint32_t second = msg->getU32();
    msg->getU32();
    if (feature(Qln::FeatureExtendedCharacterData))
        msg->getU32();
    g_lua.callGlobalField("g_game", "onParseStoreGetCoin", first, second);
}

void ProtocolGame::parseStoreGetCategories(const InputMessagePtr& msg)
{
    // Below 1101 the category list is preceded by a coin balance block, which parseCoinBalance
    // consumes and applies to the player.
    if (!client(1101))
        parseCoinBalance(msg);
    std::vector<StoreCategory> read;
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        StoreCategory category;
        category.name = msg->getString();
        // Below 1291 a second string follows each name and is dropped.
        if (!client(1291))
            msg->getString();
        if (feature(Qln::FeatureStoreStates))
            category.state = msg->getU8();
        category.icons = readStrings(*msg, msg->getU8());
        category.parent = msg->getString();
        read.push_back(std::move(category));
    }
    // From 1332 the list ends with two bytes, both dropped.
    if (client(1332)) {
        msg->getU8();
        msg->getU8();
    }

    // Each top-level category with its subcategories under it, followed by them; a category
    // whose parent is no top-level category is left out.
    std::vector<StoreCategory> categories;
    // Example: read as A, B with parent A, and C gives A holding B, then B, then C; a D with
    // parent B would appear nowhere, since B is not top-level.
    for (const StoreCategory& top : read) {
        if (!top.parent.empty())
            continue;
        StoreCategory withChildren = top;
        for (const StoreCategory& child : read)
            if (child.parent == top.name)
                withChildren.subCategories.push_back(child);
        // The children are copied before withChildren is moved into the list, because their copies
        // are appended after it.
        const std::vector<StoreCategory> children = withChildren.subCategories;
        categories.push_back(std::move(withChildren));
        categories.insert(categories.end(), children.begin(), children.end());
    }
    g_lua.callGlobalField("g_game", "onParseStoreGetCategories", categories);
}

void ProtocolGame::parseStoreOffers(const InputMessagePtr& msg)
{
    StoreOffersPage page;
    page.categoryName = msg->getString();
    // Below 1291 the page is only a count and that many older offers, passed to the same callback
    // as newer product pages.
    if (!client(1291)) {
        const uint16_t count = msg->getU16();
        for (int i = 0; i < count; ++i)
            page.offers.push_back(readOlderOffer(*msg));
        g_lua.callGlobalField("g_game", "onParseStoreCreateProducts", page);
        return;
    }

    page.redirectId = getI32(*msg);
    msg->getU8();
    page.menuFilter = readStrings(*msg, msg->getU8());
    // A u16 length followed by that many bytes, skipped through the checked helper.
    skip(*msg, msg->getU16());
    if (client(1310))
        page.disableReasons = readStrings(*msg, msg->getU16());
    const uint16_t count = msg->getU16();
    // The home page has its own layout: home offers, then banners and a banner delay, each given
    // to a separate callback.
    if (page.categoryName == STORE_HOME_PAGE) {
        for (int i = 0; i < count; ++i)
            page.homeOffers.push_back(readHomeOffer(*msg));
        const uint8_t banners = msg->getU8();
        for (int i = 0; i < banners; ++i) {
            StoreBanner banner;
            banner.image = msg->getString();
            banner.bannerType = msg->getU8();
            banner.offerId = getI32(*msg);
            banner.unknownByte1 = msg->getU8();
            banner.unknownByte2 = msg->getU8();
            page.banners.push_back(std::move(banner));
        }
        page.bannerDelay = msg->getU8();
        g_lua.callGlobalField("g_game", "onParseStoreCreateHome", page);
        return;
    }

    for (int i = 0; i < count; ++i)
        page.offers.push_back(readOffer(*msg));
    // Only the search page ends with a byte flagging that too many results were found.
    if (page.categoryName == STORE_SEARCH_PAGE)
        page.tooManyResults = msg->getU8() == 1;
    g_lua.callGlobalField("g_game", "onParseStoreCreateProducts", page);
}

void ProtocolGame::parseStoreTransactionHistory(const InputMessagePtr& msg)
{
    // Both stay 0 below 1097, where the two leading fields are a dropped u16 and u8.
    uint32_t first = 0;
    uint32_t second = 0;
    if (client(1097)) {
        first = msg->getU32();
        second = msg->getU32();
    } else {
        msg->getU16();
        msg->getU8();
    }
    std::vector<std::tuple<uint32_t, uint8_t, int32_t, uint8_t, std::string>> entries;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        // From 1291 each entry starts with a u32 and ends with a byte, both dropped; older entries
        // carry no coin byte and are given coin type 1.
        if (client(1291)) {
            msg->getU32();
            const uint32_t time = msg->getU32();
            const uint8_t kind = msg->getU8();
            const int32_t amount = getI32(*msg);
            const uint8_t coin = msg->getU8();
            std::string description = msg->getString();
            msg->getU8();
            entries.emplace_back(time, kind, amount, coin, std::move(description));
        } else {
            const uint32_t time = msg->getU32();
            const uint8_t kind = msg->getU8();
            const int32_t amount = getI32(*msg);
            entries.emplace_back(time, kind, amount, uint8_t(1), msg->getString());
        }
    }
    g_lua.callGlobalField("g_game", "onParseStoreGetHistory", first, second, entries);
}

void ProtocolGame::parseStoreCompletePurchase(const InputMessagePtr& msg)
{
    msg->getU8();
    const std::string message = msg->getString();
    // Below 1291 a purchase result also carries two balances, passed on before the purchase
    // status.
    if (!client(1291)) {
        const uint32_t first = msg->getU32();
        const uint32_t second = msg->getU32();
        g_lua.callGlobalField("g_game", "onParseStoreGetCoin", first, second);
    }
    g_lua.callGlobalField("g_game", "onParseStoreGetPurchaseStatus", message);
}
