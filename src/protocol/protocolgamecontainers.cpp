// Open containers, inventory slots and counts, and the two trade windows. Every parser reads
// all of its fields before it changes the model or raises an event, so a message cut short
// leaves everything as it was.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "assets/thingtype.h"
#include "assets/thingtypemanager.h"
#include "core/logger.h"
#include "game/container.h"
#include "game/game.h"
#include "game/item.h"
#include "game/localplayer.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

// True when the client version stored in g_game is at or above the given number. Wrong thresholds
// misalign every later read.
bool client(int version) { return g_game.getClientVersion() >= version; }

constexpr int CLIENT_NPC_TRADE_U16 = 900;
constexpr int CLIENT_NEW_LAYOUTS = 1281;
constexpr int CLIENT_GOODS_COUNT_U16 = 1334;
constexpr int CLIENT_CONTAINER_TAIL = 1340;
constexpr int PROTOCOL_VARIABLE_COUNTS = 1500;
// An entry count above this makes parsePlayerInventory drop the rest of the message.
constexpr uint16_t MAX_INVENTORY_ENTRIES = 10000;
// Used as the x coordinate of an inventory item's position, with the slot as y. Slot 3 gives
// (0xFFFF, 3, 0).
constexpr uint16_t INVENTORY_SLOT_X = 0xFFFF;

// Reads count items one after another through getItem, in wire order. Callers pass a u8 count, so
// at most 255 items are read.
std::vector<ItemPtr> readItems(ProtocolGame& protocol, const InputMessagePtr& msg, int count)
{
    std::vector<ItemPtr> items;
    items.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        items.push_back(protocol.getItem(msg));
    return items;
}

// One byte up to 63, two bytes up to 16383, else four bytes of which the last three count.
uint32_t readVariableCount(InputMessage& msg)
{
    const uint8_t first = msg.getU8();
    if (first < 0x40)
        return first;
    if (first < 0x80)
        return uint32_t(first - 0x40) << 8 | msg.getU8();
    // The first byte's own value is discarded in this branch. The next three bytes give at most
    // 0xFFFFFF, which is 16777215.
    const uint32_t high = msg.getU8();
    const uint32_t middle = msg.getU8();
    return high << 16 | middle << 8 | msg.getU8();
}

} // namespace

void ProtocolGame::parseOpenContainer(const InputMessagePtr& msg)
{
    const uint8_t id = msg->getU8();
    // The container itself arrives as a full item record read by getItem.
    const ItemPtr containerItem = getItem(msg);
    const std::string name = msg->getString();
    const uint8_t capacity = msg->getU8();
    const bool hasParent = msg->getU8() != 0;
    // New layouts add a byte here that is read and dropped.
    if (client(CLIENT_NEW_LAYOUTS))
        msg->getU8();
    // Without container pages the container counts as unlocked and unpaged, with size and first
    // index 0.
    bool unlocked = true;
    bool hasPages = false;
    uint16_t size = 0;
    uint16_t firstIndex = 0;
    if (feature(Qln::FeatureContainerPages)) {
        unlocked = msg->getU8() != 0;
        hasPages = msg->getU8() != 0;
        size = msg->getU16();
        firstIndex = msg->getU16();
    }
    // The item count is the u8 read just before the items.
    const std::vector<ItemPtr> items = readItems(*this, msg, msg->getU8());
    // The extra section is one byte, then a u8 count of byte/string pairs. All of it is dropped.
    if (feature(Qln::FeatureContainerExtra)) {
        msg->getU8();
        const uint8_t entries = msg->getU8();
        for (int i = 0; i < entries; ++i) {
            msg->getU8();
            msg->getString();
        }
    }
    if (client(CLIENT_CONTAINER_TAIL)) {
        msg->getU8();
        msg->getU8();
    }
    // The game sees the container only after the tail bytes are read. A read that throws earlier
    // leaves the open containers untouched.
    g_game.processOpenContainer(id, containerItem, name, capacity, hasParent, items, unlocked, hasPages, size,
                                firstIndex);
}

void ProtocolGame::parseCloseContainer(const InputMessagePtr& msg) { g_game.processCloseContainer(msg->getU8()); }

void ProtocolGame::parseContainerAddItem(const InputMessagePtr& msg)
{
    const uint8_t id = msg->getU8();
    // Without pages no slot is sent, and slot 0 is used.
    const uint16_t slot = feature(Qln::FeatureContainerPages) ? msg->getU16() : 0;
    const ItemPtr item = getItem(msg);
    // The item is read even when the container id is unknown, so the next opcode still starts at
    // the right byte.
    if (const ContainerPtr container = g_game.getContainer(id))
        container->onAddItem(item, slot);
}

void ProtocolGame::parseContainerUpdateItem(const InputMessagePtr& msg)
{
    const uint8_t id = msg->getU8();
    // Unlike add, update always sends a slot: a u16 with pages and a u8 without.
    const uint16_t slot = feature(Qln::FeatureContainerPages) ? msg->getU16() : msg->getU8();
    const ItemPtr item = getItem(msg);
    if (const ContainerPtr container = g_game.getContainer(id))
        container->onUpdateItem(slot, item);
}

void ProtocolGame::parseContainerRemoveItem(const InputMessagePtr& msg)
{
    const uint8_t id = msg->getU8();
    uint16_t slot;
    ItemPtr lastItem;
    if (feature(Qln::FeatureContainerPages)) {
        slot = msg->getU16();
        // A nonzero id means the rest of an item record follows and is read with that id already
        // known. A zero id means no item follows, and lastItem stays empty.
        if (const uint16_t itemId = msg->getU16(); itemId != 0)
            lastItem = getItem(msg, itemId);
    } else {
        slot = msg->getU8();
    }
    if (const ContainerPtr container = g_game.getContainer(id))
        container->onRemoveItem(slot, lastItem);
}

void ProtocolGame::parseItemDetail(const InputMessagePtr& msg)
{
    // The leading fields are read and dropped; only the item and the string pairs reach Lua.
    msg->getU8();
    msg->getU8();
    msg->getU32();
    msg->getU8();
    msg->getString();
    const ItemPtr item = getItem(msg);
    msg->getU8();
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<std::string, std::string>> pairs;
    pairs.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The first string is taken into a local before the second is read, so key stays before
        // value despite the unspecified order of argument evaluation.
        std::string first = msg->getString();
        pairs.emplace_back(std::move(first), msg->getString());
    }
    g_lua.callGlobalField("g_game", "onParseItemDetail", item->getId(), pairs);
}

void ProtocolGame::parseSetInventoryItem(const InputMessagePtr& msg)
{
    const uint8_t slot = msg->getU8();
    const ItemPtr item = getItem(msg);
    item->setPosition(Position(INVENTORY_SLOT_X, slot, 0));
    // Without a local player the item is still read, then discarded.
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->setInventoryItem(static_cast<Qln::InventorySlot>(slot), item);
}

void ProtocolGame::parseClearInventoryItem(const InputMessagePtr& msg)
{
    const uint8_t slot = msg->getU8();
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->setInventoryItem(static_cast<Qln::InventorySlot>(slot), nullptr);
}

void ProtocolGame::parseOpenNpcTrade(const InputMessagePtr& msg)
{
    if (feature(Qln::FeatureNpcName))
        msg->getString();
    if (client(CLIENT_NEW_LAYOUTS)) {
        msg->getU16();
        msg->getString();
    }
    // From CLIENT_NPC_TRADE_U16 on the entry count is a u16; before it, a u8.
    const uint16_t count = client(CLIENT_NPC_TRADE_U16) ? msg->getU16() : msg->getU8();
    std::vector<std::tuple<ItemPtr, std::string, uint32_t, uint32_t, uint32_t>> entries;
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        // This byte goes to setCount whether it holds a count or a subtype.
        const uint8_t countOrSubType = msg->getU8();
        std::string name = msg->getString();
        // The three u32 values are read in order and handed to Lua unchanged, in the same order.
        const uint32_t first = msg->getU32();
        const uint32_t second = msg->getU32();
        const uint32_t third = msg->getU32();
        const ItemPtr item = Item::create(itemId);
        item->setCount(countOrSubType);
        entries.emplace_back(item, std::move(name), first, second, third);
    }
    g_lua.callGlobalField("g_game", "onOpenNpcTrade", entries);
}

void ProtocolGame::parsePlayerGoods(const InputMessagePtr& msg)
{
    uint64_t money = 0;
    // New layouts send no money field. The player's total money is used instead, or 0 when there
    // is no local player.
    if (client(CLIENT_NEW_LAYOUTS)) {
        if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
            money = player->getTotalMoney();
    } else {
        // Older layouts send the money as a u64 with FeatureGoodsMoneyU64, and as a u32 otherwise.
        money = feature(Qln::FeatureGoodsMoneyU64) ? msg->getU64() : msg->getU32();
    }
    const uint16_t count = client(CLIENT_GOODS_COUNT_U16) ? msg->getU16() : msg->getU8();
    std::vector<std::tuple<ItemPtr, uint16_t>> goods;
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        const uint16_t amount = feature(Qln::FeaturePlayerGoodsU16) ? msg->getU16() : msg->getU8();
        // Each entry gets a fresh Item for the id, and the amount is kept apart from it.
        goods.emplace_back(Item::create(itemId), amount);
    }
    g_lua.callGlobalField("g_game", "onPlayerGoods", money, goods);
}

void ProtocolGame::parseCloseNpcTrade(const InputMessagePtr&) { g_lua.callGlobalField("g_game", "onCloseNpcTrade"); }

void ProtocolGame::parseOwnTrade(const InputMessagePtr& msg) { parsePlayerTrade(msg, "onOwnTrade"); }

void ProtocolGame::parseCounterTrade(const InputMessagePtr& msg) { parsePlayerTrade(msg, "onCounterTrade"); }

// Own and counter offers share one layout; event only picks the Lua handler.
void ProtocolGame::parsePlayerTrade(const InputMessagePtr& msg, const char* event)
{
    const std::string name = Game::formatCreatureName(msg->getString());
    const std::vector<ItemPtr> items = readItems(*this, msg, msg->getU8());
    g_lua.callGlobalField("g_game", event, name, items);
}

void ProtocolGame::parseCloseTrade(const InputMessagePtr&) { g_lua.callGlobalField("g_game", "onCloseTrade"); }

void ProtocolGame::parsePlayerInventory(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    if (count > MAX_INVENTORY_ENTRIES) {
        g_logger.warning("[game_actionBar][parsePlayerInventory]: inventory size {} exceeds maximum allowed {}", count,
                         MAX_INVENTORY_ENTRIES);
        // The entries are not read, so the rest of the message goes with them: their bytes are
        // no opcodes.
        msg->setReadPos(static_cast<uint16_t>(msg->getHeaderPos() + msg->getMessageSize()));
        return;
    }

    // From protocol version PROTOCOL_VARIABLE_COUNTS on, each amount uses readVariableCount;
    // before it, a fixed u16.
    const bool variable = g_game.getProtocolVersion() >= PROTOCOL_VARIABLE_COUNTS;
    std::map<std::pair<uint16_t, uint8_t>, uint32_t> counts;
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        uint8_t tier = msg->getU8();
        const uint32_t amount = variable ? readVariableCount(*msg) : msg->getU16();
        const ThingTypePtr& type = g_things.getThingType(itemId, ThingCategoryItem);
        // The tier is forced to 0 when the item has no type or classification 0. For such an item,
        // entries with tiers 0 and 2 merge into one count.
        if (!type || type->getClassification() == 0)
            tier = 0;
        uint32_t& sum = counts[{itemId, tier}];
        // Repeated id/tier pairs add up and saturate: 4294967290 + 10 stays at 4294967295 instead
        // of wrapping.
        sum = uint32_t(std::min<uint64_t>(uint64_t(sum) + amount, UINT32_MAX));
    }
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    // Without a local player every entry has already been read, so the stream stays aligned and
    // the counts are dropped.
    if (!player)
        return;
    player->setInventoryItemCounts(std::move(counts));
    g_lua.callGlobalField("g_game", "updateInventoryItems");
}
