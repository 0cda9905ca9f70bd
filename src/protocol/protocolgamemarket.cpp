/*
 * Reads market messages and hands their contents to Lua's g_game callbacks. Field widths depend on
 * the client version: from 1281 prices are 64-bit, items may carry a tier byte, and the enter and
 * browse messages change layout. readMarketOffer reads offers one at a time and raises
 * onMarketReadOffer for each, before the whole list goes to onMarketBrowse. readTier checks the
 * loaded item types, so whether a tier byte is read depends on them.
 */
#include <chrono>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "assets/thingtype.h"
#include "assets/thingtypemanager.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

// True when the client version is at least the given one.
bool client(int version) { return g_game.getClientVersion() >= version; }

constexpr int MARKET_TIERS_VERSION = 1281;
constexpr int MARKET_SKIPPED_SLOT = 16;

// Browse values that stand for a kind of list rather than an item id.
constexpr uint16_t BROWSE_OWN_OFFERS = 1;
constexpr uint16_t BROWSE_OWN_HISTORY = 2;
constexpr uint16_t BROWSE_HISTORY = 65534;
constexpr uint16_t BROWSE_OFFERS = 65535;
constexpr uint8_t BROWSE_KIND_ITEM = 3;

constexpr uint32_t SECONDS_PER_DAY = 86400;

// One market offer as read from the wire. state and playerName keep their defaults unless the
// browse kind carries them.
struct MarketOffer
{
    uint32_t timestamp = 0;
    uint16_t counter = 0;
    uint8_t action = 0;
    uint16_t itemId = 0;
    uint16_t amount = 0;
    uint64_t price = 0;
    std::string playerName;
    uint8_t state = 0;
    uint16_t browseValue = 0;
    uint8_t tier = 0;
};

// From client 1281 an item id is followed by a tier byte when its item type has a
// classification; otherwise no byte is read and the tier is 0.
uint8_t readTier(InputMessage& msg, uint16_t itemId)
{
    if (!client(MARKET_TIERS_VERSION))
        return 0;
    const ThingTypeList& types = g_things.getThingTypes(ThingCategoryItem);
    // Unknown or out-of-range ids, and types without a classification, read no byte.
    if (itemId >= types.size() || !types[itemId] || types[itemId]->isNull() || types[itemId]->getClassification() == 0)
        return 0;
    return msg.getU8();
}

// Prices are 8 bytes from 1281 and 4 bytes before it.
uint64_t readPrice(InputMessage& msg) { return client(MARKET_TIERS_VERSION) ? msg.getU64() : msg.getU32(); }

// The number of description slots of a detail message.
int descriptionSlots()
{
    // For example, version 1100 gives 17 slots and version 1281 gives 22.
    const int version = g_game.getClientVersion();
    if (version >= 1510)
        return 26;
    if (version >= 1500)
        return 25;
    if (version >= 1282)
        return 23;
    if (version >= 1270)
        return 22;
    if (version >= 1100)
        return 17;
    return 15;
}

// These four lists mix items, so each offer names its own item. For any other browse value, that
// value is itself the item id.
bool carriesItemId(uint16_t browseValue)
{
    return browseValue == BROWSE_OWN_OFFERS || browseValue == BROWSE_OWN_HISTORY || browseValue == BROWSE_HISTORY ||
           browseValue == BROWSE_OFFERS;
}

MarketOffer readMarketOffer(InputMessage& msg, uint8_t action, uint16_t browseValue)
{
    MarketOffer offer;
    offer.action = action;
    offer.browseValue = browseValue;
    offer.timestamp = msg.getU32();
    offer.counter = msg.getU16();
    if (carriesItemId(browseValue)) {
        offer.itemId = msg.getU16();
        offer.tier = readTier(msg, offer.itemId);
    } else {
        offer.itemId = browseValue;
    }
    offer.amount = msg.getU16();
    offer.price = readPrice(msg);
    // A state comes only with the two offer lists, and a player name only with a single item's
    // list. The history lists carry neither.
    if (browseValue == BROWSE_OWN_OFFERS || browseValue == BROWSE_OFFERS)
        offer.state = msg.getU8();
    else if (!carriesItemId(browseValue))
        offer.playerName = msg.getString();
    // Each offer reaches Lua as it is read, ahead of the onMarketBrowse call that lists them all.
    g_lua.callGlobalField("g_game", "onMarketReadOffer", offer.action, offer.amount, offer.counter, offer.itemId,
                          offer.playerName, offer.price, offer.state, offer.timestamp, offer.browseValue, offer.tier);
    return offer;
}

// Description number -> text; slots with an empty text are absent.
std::map<int, std::string> readMarketDescriptions(InputMessage& msg)
{
    std::map<int, std::string> descriptions;
    const int slots = descriptionSlots();
    for (int slot = 1; slot <= slots; ++slot) {
        // Slot 16 is not on the wire without the feature, so a 17-slot client then reads 16
        // entries.
        if (slot == MARKET_SKIPPED_SLOT && !feature(Qln::FeatureMarketSlotU16))
            continue;
        // A zero word is an empty string's length: it is consumed and the slot is left out.
        if (msg.peekU16() == 0) {
            msg.getU16();
            continue;
        }
        descriptions[slot] = msg.getString();
    }
    return descriptions;
}

using StatisticsEntry = std::tuple<uint32_t, uint8_t, uint32_t, uint64_t, uint64_t, uint64_t>;

std::vector<StatisticsEntry> readMarketStatistics(InputMessage& msg, uint8_t listType, uint32_t time)
{
    std::vector<StatisticsEntry> entries;
    // The count is one byte, so a list has at most 255 entries.
    const uint8_t count = msg.getU8();
    for (int i = 0; i < count; ++i) {
        const uint32_t transactions = msg.getU32();
        const uint64_t first = readPrice(msg);
        const uint64_t second = readPrice(msg);
        const uint64_t third = readPrice(msg);
        // Each entry holds the time, the list type, the transaction count and three prices in wire
        // order.
        entries.emplace_back(time, listType, transactions, first, second, third);
    }
    return entries;
}

// The time element of the statistics entries: whole thousands of seconds of the calendar
// time, taken as days, less a day, in unsigned 32-bit arithmetic. The screens read it as
// they always have; nothing in the program reads it back.
uint32_t statisticsTime()
{
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto thousands = static_cast<uint32_t>(static_cast<uint64_t>(seconds) / 1000);
    return thousands * SECONDS_PER_DAY - SECONDS_PER_DAY;
}

} // namespace

void ProtocolGame::parseMarketEnter(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    // From 1281 no balance or vocation is read, and -1 is passed for both.
    if (client(MARKET_TIERS_VERSION)) {
        const uint8_t offers = msg.getU8();
        const uint16_t count = msg.getU16();
        std::vector<std::tuple<uint16_t, uint8_t, uint16_t>> items;
        for (int i = 0; i < count; ++i) {
            const uint16_t itemId = msg.getU16();
            const uint8_t tier = readTier(msg, itemId);
            const uint16_t itemCount = msg.getU16();
            items.emplace_back(itemId, tier, itemCount);
        }
        g_lua.callGlobalField("g_game", "onMarketEnter", items, offers, -1, -1);
        return;
    }

    // The balance is 8 bytes from 981 and 4 bytes before it. From 950 the vocation comes from the
    // local player, or 0 without one, instead of from the message.
    const uint64_t balance = client(981) ? msg.getU64() : msg.getU32();
    uint8_t vocation = 0;
    if (client(950))
        vocation = m_localPlayer ? m_localPlayer->getVocation() : 0;
    else
        vocation = msg.getU8();
    const uint8_t offers = msg.getU8();
    const uint16_t count = msg.getU16();
    std::vector<std::tuple<uint16_t, uint16_t>> items;
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg.getU16();
        const uint16_t itemCount = msg.getU16();
        items.emplace_back(itemId, itemCount);
    }
    g_lua.callGlobalField("g_game", "onMarketEnter", items, offers, balance, vocation);
}

void ProtocolGame::parseMarketDetail(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    const uint16_t itemId = msg.getU16();
    const uint8_t tier = readTier(msg, itemId);
    const std::map<int, std::string> descriptions = readMarketDescriptions(msg);
    // Taken once, so both statistics lists carry the same time.
    const uint32_t time = statisticsTime();
    // Two lists in a row, tagged 0 and 1 in wire order.
    const std::vector<StatisticsEntry> first = readMarketStatistics(msg, 0, time);
    const std::vector<StatisticsEntry> second = readMarketStatistics(msg, 1, time);
    g_lua.callGlobalField("g_game", "onMarketDetail", itemId, descriptions, first, second, tier);
}

void ProtocolGame::parseMarketBrowse(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    uint16_t browseValue = 0;
    if (client(MARKET_TIERS_VERSION)) {
        // From 1281 a kind byte comes first. Only kind 3 is followed by an item id and its tier,
        // which is read and then dropped. Other kinds keep the byte itself as the browse value, so
        // 1 and 2 select own offers and own history.
        browseValue = msg.getU8();
        if (browseValue == BROWSE_KIND_ITEM) {
            browseValue = msg.getU16();
            readTier(msg, browseValue);
        }
    } else {
        browseValue = msg.getU16();
    }

    // Filled as the offers are read: the counts are the server's and size nothing.
    std::vector<std::tuple<uint8_t, uint16_t, uint16_t, uint16_t, uint64_t, uint8_t, uint32_t, uint16_t, uint8_t>>
        offers;
    std::vector<std::string> names;
    // Two lists follow, action 0 then action 1, each led by a 32-bit count.
    for (uint8_t action = 0; action < 2; ++action) {
        const uint32_t count = msg.getU32();
        for (uint32_t i = 0; i < count; ++i) {
            MarketOffer offer = readMarketOffer(msg, action, browseValue);
            offers.emplace_back(offer.action, offer.amount, offer.counter, offer.itemId, offer.price, offer.state,
                                offer.timestamp, offer.browseValue, offer.tier);
            // names keeps the same index as offers, with an empty name where none was read.
            names.push_back(std::move(offer.playerName));
        }
    }
    g_lua.callGlobalField("g_game", "onMarketBrowse", offers, names);
}
