/*
 * Drives container, inventory, trade and inventory-count messages through the game protocol and
 * checks the game state and the recorded script events they leave behind. Each test builds wire
 * bytes with MessageBuilder, sets the client version and features with useClient and enable, and
 * calls newProtocol after changing them. It then feeds the bytes followed by a sentinel message.
 * The sentinel shows up as onChangeWorldTime(23, 59), so seeing it proves every message before it
 * was read to its exact end. The fixture's Lua helpers turn items into short text, so events can
 * be compared as plain strings.
 */
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "api/luaconversions.h"
#include "game/container.h"
#include "game/item.h"
#include "game/scriptrecords.h"
#include "protocol/protocoltest.h"
#include "script/luabinder.h"

using gameserver::ItemRecord;
using gameserver::MessageBuilder;

// Fixture that adds item-aware event recording to ProtocolTest. A test calls recordItems before
// feeding bytes, and each named g_game callback then appends its arguments, with items rendered by
// describe, to events().
class ContainerMessages : public ProtocolTest
{
protected:
    // Binds the three Item getters that the Lua helpers call, then defines describe and
    // recordItems in the script state. describe renders an item with a count above 1 as id x count
    // (STACKABLE with 5 becomes 101x5), a table as a braced, comma-separated list, and anything
    // else through tostring.
    void SetUp() override
    {
        ProtocolTest::SetUp();
        g_lua.bindClassMemberFn<Item>("getId", &Item::getId);
        g_lua.bindClassMemberFn<Item>("getCountOrSubType", &Item::getCountOrSubType);
        g_lua.bindClassMemberFn<Item>("getPosition", &Item::getPosition);
        // Items as "id" or "id x count" in the recorded events.
        run(R"(
            function describe(v)
                if type(v) == 'userdata' then
                    local n = v:getCountOrSubType()
                    return n > 1 and (v:getId() .. 'x' .. n) or tostring(v:getId())
                elseif type(v) == 'table' then
                    local parts = {}
                    for i, x in ipairs(v) do parts[i] = describe(x) end
                    return '{' .. table.concat(parts, ', ') .. '}'
                end
                return tostring(v)
            end
            function recordItems(name, target)
                target[name] = function(...)
                    local parts = {}
                    for i = 1, select('#', ...) do parts[i] = describe((select(i, ...))) end
                    events[#events + 1] = name .. '(' .. table.concat(parts, ', ') .. ')'
                end
            end
        )");
    }

    // Calls the Lua recordItems of the same name for each callback, with g_game as the target. A
    // later call of that callback then becomes an entry such as onCounterTrade(Ann, {}).
    void recordItems(std::initializer_list<std::string> names)
    {
        for (const std::string& name : names)
            run("recordItems('" + name + "', g_game)");
    }

    // 0x6E under the version and features in use.
    static std::string openMessage(uint8_t id, uint8_t capacity, bool pages, uint16_t size, uint16_t first,
                                   const std::vector<ItemRecord>& items)
    {
        MessageBuilder b;
        // Opcode, container id, the container's own item, the name and the capacity come first in
        // every layout. Each optional block after them is gated on a version or feature check, so
        // one builder covers every layout that OpenContainerLayouts walks through.
        b.u8(0x6E).u8(id).item({CONTAINER}).string("bag").u8(capacity).u8(1);
        if (g_game.getClientVersion() >= 1281)
            b.u8(0);
        // With paging on, the item list below is one page: size counts the whole container and
        // first is the index of the page's first item.
        if (g_game.getFeature(Qln::FeatureContainerPages))
            b.u8(1).u8(pages).u16(size).u16(first);
        // The item count is a single byte, so a list here holds at most 255 entries.
        b.u8(uint8_t(items.size()));
        for (const ItemRecord& item : items)
            b.item(item);
        if (g_game.getFeature(Qln::FeatureContainerExtra))
            b.u8(0).u8(0);
        if (g_game.getClientVersion() >= 1340)
            b.u8(0).u8(0);
        return b.bytes();
    }

    // Collects the ids in the container's current order, which is what the add, update and remove
    // expectations compare against.
    static std::vector<int> itemIds(const ContainerPtr& container)
    {
        std::vector<int> ids;
        for (const ItemPtr& item : container->getItems())
            ids.push_back(int(item->getId()));
        return ids;
    }
};

TEST_F(ContainerMessages, OpenContainerLayouts)
{
    struct Case
    {
        uint16_t client;
        std::vector<Qln::GameFeature> features;
    };
    // Five layouts: no paging, paging alone, paging with the extra list, the 1281 byte with
    // paging, and 1340 with both features, which also adds the trailing two-byte block.
    for (const Case& c : {Case{1098, {}}, Case{1098, {Qln::FeatureContainerPages}},
                          Case{1098, {Qln::FeatureContainerPages, Qln::FeatureContainerExtra}},
                          Case{1281, {Qln::FeatureContainerPages}},
                          Case{1340, {Qln::FeatureContainerPages, Qln::FeatureContainerExtra}}}) {
        SCOPED_TRACE(fmt::format("{} {}", c.client, fmt::join(c.features, ",")));
        // The version is set first with no features, the case's features are enabled one by one,
        // and newProtocol is called only after both.
        useClient(c.client, {});
        for (const Qln::GameFeature f : c.features)
            enable(f);
        newProtocol();
        // Every case with any feature includes FeatureContainerPages, so a non-empty list stands
        // for paging being on.
        const bool pages = !c.features.empty();
        // Container 3 has capacity 8 and claims 30 items with its page starting at 10, but sends
        // only two. Size and first index are read back only when paging is on.
        feedWithSentinel(openMessage(3, 8, pages, 30, 10, {{PLAIN}, {STACKABLE, 5}}));
        const ContainerPtr container = g_game.getContainer(3);
        ASSERT_TRUE(container);
        EXPECT_EQ(container->getName(), "bag");
        EXPECT_EQ(container->getCapacity(), 8);
        EXPECT_TRUE(container->hasParent());
        EXPECT_EQ(container->getContainerItem()->getId(), CONTAINER);
        EXPECT_EQ(itemIds(container), (std::vector<int>{PLAIN, STACKABLE}));
        // Without FeatureContainerPages: unlocked, no pages, size and first index 0.
        EXPECT_EQ(container->hasPages(), pages);
        EXPECT_EQ(container->getSize(), pages ? 30 : 0);
        EXPECT_EQ(container->getFirstIndex(), pages ? 10 : 0);
        EXPECT_TRUE(container->isUnlocked());
    }
    // FeatureContainerExtra with one entry in its list: a byte, the count, and (byte, string) each.
    useClient(1098, {Qln::FeatureContainerExtra});
    newProtocol();
    MessageBuilder b;
    // After the name and capacity 1 come a parent byte of 0, an item count of 0 and the extra
    // block. The container opening and the sentinel being read show the reader stepped over the
    // entry's string.
    b.u8(0x6E).u8(4).item({CONTAINER}).string("x").u8(1).u8(0).u8(0).u8(0).u8(1).u8(7).string("ignored");
    feedWithSentinel(b.bytes());
    EXPECT_TRUE(g_game.getContainer(4));
}

TEST_F(ContainerMessages, CloseContainer)
{
    feedWithSentinel(openMessage(2, 4, false, 0, 0, {}));
    const ContainerPtr container = g_game.getContainer(2);
    ASSERT_TRUE(container);
    // recordObject hooks onClose on this container, and clearEvents drops whatever the opening
    // produced.
    recordObject(container, {"onClose"});
    clearEvents();
    // An id with nothing open under it changes nothing.
    feedWithSentinel(MessageBuilder().u8(0x6F).u8(5).u8(0x6F).u8(2).u8(0x6F).u8(2).bytes());
    // Id 5 is closed first and then id 2 twice, yet onClose fires only once: the second close of 2
    // finds nothing open and is skipped, like 5.
    EXPECT_EQ(events(), (std::vector<std::string>{"onClose()", "onChangeWorldTime(23, 59)"}));
    EXPECT_TRUE(container->isClosed());
    // The container object is marked closed and is no longer returned by the game.
    EXPECT_FALSE(g_game.getContainer(2));
}

TEST_F(ContainerMessages, AddUpdateRemoveWithAndWithoutPages)
{
    feedWithSentinel(openMessage(1, 4, false, 0, 0, {{PLAIN}}));
    const ContainerPtr plain = g_game.getContainer(1);
    // Without FeatureContainerPages: no slot on add, a u8 slot on update and remove.
    feedWithSentinel(MessageBuilder().u8(0x70).u8(1).item({STACKABLE, 3}).bytes());
    // The add carried no slot, so STACKABLE went to the front, ahead of PLAIN.
    EXPECT_EQ(itemIds(plain), (std::vector<int>{STACKABLE, PLAIN}));
    // Slot 1 holds PLAIN, which CONTAINER replaces in place.
    feedWithSentinel(MessageBuilder().u8(0x71).u8(1).u8(1).item({CONTAINER}).bytes());
    EXPECT_EQ(itemIds(plain), (std::vector<int>{STACKABLE, CONTAINER}));
    // Slot 0 removes STACKABLE, leaving CONTAINER alone.
    feedWithSentinel(MessageBuilder().u8(0x72).u8(1).u8(0).bytes());
    EXPECT_EQ(itemIds(plain), (std::vector<int>{CONTAINER}));
    // Messages for a container that is not open are read whole.
    feedWithSentinel(
        MessageBuilder().u8(0x70).u8(9).item({PLAIN}).u8(0x71).u8(9).u8(0).item({PLAIN}).u8(0x72).u8(9).u8(0).bytes());

    useClient(1098, {Qln::FeatureContainerPages});
    newProtocol();
    feedWithSentinel(openMessage(1, 4, true, 2, 0, {{PLAIN}, {CONTAINER}}));
    const ContainerPtr paged = g_game.getContainer(1);
    // With paging the add carries a u16 slot: slot 1 inserts STACKABLE between the two items
    // rather than at the front.
    feedWithSentinel(MessageBuilder().u8(0x70).u8(1).u16(1).item({STACKABLE, 2}).bytes());
    EXPECT_EQ(itemIds(paged), (std::vector<int>{PLAIN, STACKABLE, CONTAINER}));
    // Slot 2 now holds CONTAINER, which the update replaces with PLAIN.
    feedWithSentinel(MessageBuilder().u8(0x71).u8(1).u16(2).item({PLAIN}).bytes());
    EXPECT_EQ(itemIds(paged), (std::vector<int>{PLAIN, STACKABLE, PLAIN}));
    // A last-item id of 0: exactly five bytes after the opcode, and no item moves up.
    feedWithSentinel(MessageBuilder().u8(0x72).u8(1).u16(0).u16(0).bytes());
    EXPECT_EQ(itemIds(paged), (std::vector<int>{STACKABLE, PLAIN}));
    // Otherwise the rest of the item follows its id: it moves into the last place of a full page.
    feedWithSentinel(openMessage(2, 2, true, 3, 0, {{PLAIN}, {CONTAINER}}));
    // Capacity 2 is one page and size 3 says one more item exists beyond it, so the page is full.
    const ContainerPtr full = g_game.getContainer(2);
    // Slot 0 removes PLAIN and CONTAINER moves up. STACKABLE with count 9 then fills the freed
    // last place of the page.
    feedWithSentinel(MessageBuilder().u8(0x72).u8(2).u16(0).item({STACKABLE, 9}).bytes());
    EXPECT_EQ(itemIds(full), (std::vector<int>{CONTAINER, STACKABLE}));
    ASSERT_EQ(full->getItemsCount(), 2);
    EXPECT_EQ(full->getItems()[1]->getCountOrSubType(), 9);
}

// Slots from the wire that the container does not hold: refused by the container, and the
// message stays aligned.
TEST_F(ContainerMessages, HostileSlots)
{
    // FeatureContainerPages is on for every case, so each message carries a u16 slot. The case's
    // pages flag only sets the container's own paging state.
    useClient(1098, {Qln::FeatureContainerPages});
    newProtocol();
    struct Case
    {
        const char* name;
        uint8_t capacity;
        bool pages;
        uint16_t first;
        std::vector<ItemRecord> items;
        std::string message;
    };
    // Each builder targets container 1 with one slot value. remove sends 0 as the last-item id, so
    // no item follows it.
    const auto add = [](uint16_t slot) { return MessageBuilder().u8(0x70).u8(1).u16(slot).item({PLAIN}).bytes(); };
    const auto update = [](uint16_t slot) { return MessageBuilder().u8(0x71).u8(1).u16(slot).item({PLAIN}).bytes(); };
    const auto remove = [](uint16_t slot) { return MessageBuilder().u8(0x72).u8(1).u16(slot).u16(0).bytes(); };
    // Each slot is out of reach in its own way. 65535 is the u16 maximum, 2 and 4 lie past the
    // single item in capacity 4, 0 lies before a page starting at 10, and capacity 0 leaves no
    // slot at all.
    const std::vector<Case> cases = {
        {"add 65535", 4, false, 0, {{STACKABLE}}, add(65535)},
        {"add past the items", 4, false, 0, {{STACKABLE}}, add(2)},
        {"add before the page", 4, true, 10, {{STACKABLE}}, add(0)},
        {"add at capacity 0", 0, false, 0, {}, add(0)},
        {"update 65535", 4, false, 0, {{STACKABLE}}, update(65535)},
        {"update the page size", 4, false, 0, {{STACKABLE}}, update(4)},
        {"update before the page", 4, true, 10, {{STACKABLE}}, update(0)},
        {"update at capacity 0", 0, false, 0, {}, update(0)},
        {"remove 65535", 4, false, 0, {{STACKABLE}}, remove(65535)},
        {"remove the page size", 4, false, 0, {{STACKABLE}}, remove(4)},
        {"remove before the page", 4, true, 10, {{STACKABLE}}, remove(0)},
        {"remove at capacity 0", 0, false, 0, {}, remove(0)},
        {"remove past a paged container of size 0", 4, true, 0, {}, remove(4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Size 0 is sent every time, so the last check confirms that a refused message leaves the
        // size unchanged as well as the items.
        feedWithSentinel(openMessage(1, c.capacity, c.pages, 0, c.first, c.items));
        const ContainerPtr container = g_game.getContainer(1);
        const std::vector<int> before = itemIds(container);
        // The error must appear once per case. The sentinel being read after the message shows
        // that the bad slot's bytes, item included, were still consumed.
        LogExpectation log;
        log.expect(Fw::LogError, "slot not found");
        feedWithSentinel(c.message);
        log.check();
        EXPECT_EQ(itemIds(container), before);
        EXPECT_EQ(container->getSize(), 0);
    }
}

TEST_F(ContainerMessages, InventorySlots)
{
    // The local player becomes the Lua global player, so the handler defined below catches its
    // onInventoryChange calls.
    g_lua.pushSharedObject(m_player);
    g_lua.setGlobal("player");
    run(R"(
        function player.onInventoryChange(self, slot, item, old)
            local text = 'nil'
            if item then
                local p = item:getPosition()
                text = item:getId() .. '@' .. p.x .. ',' .. p.y .. ',' .. p.z
            end
            events[#events + 1] = 'onInventoryChange(' .. slot .. ', ' .. text .. ', ' .. (old and old:getId() or 'nil') .. ')'
        end
    )");
    clearEvents();
    // Slot 5 is set to PLAIN and then cleared twice. Only two changes are recorded, so clearing an
    // empty slot raises nothing.
    feedWithSentinel(MessageBuilder().u8(0x78).u8(5).item({PLAIN}).u8(0x79).u8(5).u8(0x79).u8(5).bytes());
    // The set item's position reads 65535 in x with the slot, 5, in y.
    EXPECT_EQ(events(), (std::vector<std::string>{"onInventoryChange(5, 100@65535,5,0, nil)",
                                                  "onInventoryChange(5, nil, 100)", "onChangeWorldTime(23, 59)"}));
    LogExpectation log;
    // Slot 16 is refused by both the set and the clear, one error each. The set's item is still
    // read, so the clear that follows is parsed.
    log.expect(Fw::LogError, "invalid slot", 2);
    feedWithSentinel(MessageBuilder().u8(0x78).u8(16).item({PLAIN}).u8(0x79).u8(16).bytes());
}

TEST_F(ContainerMessages, ItemDetail)
{
    recordItems({"onParseItemDetail"});
    MessageBuilder b;
    // Of the fields after the opcode, only the item and the final list reach the event; the rest,
    // the string included, are just read past.
    b.u8(0x76).u8(1).u8(2).u32(3).u8(4).string("ignored").item({STACKABLE, 4}).u8(5);
    // A one-byte count of 2, then a name string and a value string for each pair.
    b.u8(2).string("Weight").string("1 oz").string("Tier").string("2");
    feedWithSentinel(b.bytes());
    // The record carries a count of 4 but the event shows plain 101, so the item handed on reports
    // a count of at most 1.
    EXPECT_EQ(events()[0], "onParseItemDetail(101, {{Weight, 1 oz}, {Tier, 2}})");
}

TEST_F(ContainerMessages, NpcTradeListCountWidth)
{
    recordItems({"onOpenNpcTrade"});
    // Each trade entry is a u16 item id, a u8 count and a name, then three u32 values that appear
    // unchanged as the event's last three fields.
    const auto entry = [](MessageBuilder& b, uint16_t id, uint8_t count, const std::string& name, uint32_t a,
                          uint32_t w, uint32_t s) { b.u16(id).u8(count).string(name).u32(a).u32(w).u32(s); };
    // 899 and 900 sit on either side of the change of the list count from one byte to two.
    for (const uint16_t client : {899, 900}) {
        SCOPED_TRACE(client);
        useClient(client, {});
        newProtocol();
        clearEvents();
        MessageBuilder b;
        b.u8(0x7A);
        if (client >= 900)
            b.u16(2);
        else
            b.u8(2);
        entry(b, STACKABLE, 7, "arrow", 1, 2, 3);
        entry(b, 9999, 1, "unknown", 4, 5, 6);
        feedWithSentinel(b.bytes());
        // The unknown id gives item 0.
        EXPECT_EQ(events()[0], "onOpenNpcTrade({{101x7, arrow, 1, 2, 3}, {0, unknown, 4, 5, 6}})");
    }
    // The NPC's name with FeatureNpcName and two more fields from 1281.
    useClient(1281, {Qln::FeatureNpcName});
    newProtocol();
    clearEvents();
    MessageBuilder b;
    // The name, then the two 1281 fields, then a u16 list count of 1.
    b.u8(0x7A).string("Npc").u16(1).string("x").u16(1);
    entry(b, PLAIN, 1, "thing", 7, 8, 9);
    feedWithSentinel(b.bytes());
    EXPECT_EQ(events()[0], "onOpenNpcTrade({{100, thing, 7, 8, 9}})");
}

TEST_F(ContainerMessages, PlayerGoodsMoneyAndCounts)
{
    recordItems({"onPlayerGoods"});
    struct Case
    {
        uint16_t client;
        std::vector<Qln::GameFeature> features;
        std::string money;
        bool wideCount;
        std::string expected;
    };
    // Money width varies by case: u32 by default, u64 with FeatureGoodsMoneyU64, and no money
    // bytes at all from 1281.
    const std::vector<Case> cases = {
        {1098, {}, MessageBuilder().u32(1234).bytes(), false, "onPlayerGoods(1234, {{100, 3}, {101, 200}})"},
        {1098,
         {Qln::FeatureGoodsMoneyU64, Qln::FeaturePlayerGoodsU16},
         MessageBuilder().u64(5000000000ULL).bytes(),
         false,
         "onPlayerGoods(5000000000, {{100, 3}, {101, 200}})"},
        // From 1281 the money is the bank balance and the carried gold held at that moment.
        {1281, {}, "", false, "onPlayerGoods(75, {{100, 3}, {101, 200}})"},
        {1334, {Qln::FeaturePlayerGoodsU16}, "", true, "onPlayerGoods(75, {{100, 3}, {101, 200}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        useClient(c.client, {});
        for (const Qln::GameFeature f : c.features)
            enable(f);
        newProtocol();
        // Bank 50 plus equipped gold 25 gives the 75 expected from 1281, where the case sends no
        // money bytes.
        m_player->setResourceBalance(Qln::RESOURCE_BANK_BALANCE, 50);
        m_player->setResourceBalance(Qln::RESOURCE_GOLD_EQUIPPED, 25);
        clearEvents();
        MessageBuilder b;
        b.u8(0x7B).raw(c.money);
        // wideCount is set only for the 1334 case, which reads a u16 list count where the others
        // read a u8.
        if (c.wideCount)
            b.u16(2);
        else
            b.u8(2);
        // Amounts widen to u16 only when the case's features contain the value 39. Either way the
        // expectations read the same, since 3 and 200 fit in a byte.
        const bool wideAmount = std::find(c.features.begin(), c.features.end(), 39) != c.features.end();
        b.u16(PLAIN);
        wideAmount ? b.u16(3) : b.u8(3);
        b.u16(STACKABLE);
        wideAmount ? b.u16(200) : b.u8(200);
        feedWithSentinel(b.bytes());
        EXPECT_EQ(events()[0], c.expected);
    }
}

TEST_F(ContainerMessages, PlayerTrades)
{
    // With FeatureFormatNames the trader names in the events arrive capitalised.
    recordItems({"onOwnTrade", "onCounterTrade", "onCloseTrade", "onCloseNpcTrade"});
    enable(Qln::FeatureFormatNames);
    MessageBuilder b;
    // Own trade with two items, counter trade with none, then 0x7F and 0x7C. The events show these
    // closing the player trade and then the NPC trade.
    b.u8(0x7D).string("sir bob").u8(2).item({PLAIN}).item({STACKABLE, 5});
    b.u8(0x7E).string("ann").u8(0);
    b.u8(0x7F).u8(0x7C);
    feedWithSentinel(b.bytes());
    EXPECT_EQ(events(), (std::vector<std::string>{"onOwnTrade(Sir Bob, {100, 101x5})", "onCounterTrade(Ann, {})",
                                                  "onCloseTrade()", "onCloseNpcTrade()", "onChangeWorldTime(23, 59)"}));
}

class InventoryCounts : public ContainerMessages
{
protected:
    // Opcode 0xF5 with a u16 entry count. Each entry is an id, a tier and the count's raw bytes,
    // since the count's width depends on the protocol version.
    std::string countMessage(const std::vector<std::tuple<uint16_t, uint8_t, std::string>>& entries)
    {
        MessageBuilder b;
        b.u8(0xF5).u16(uint16_t(entries.size()));
        for (const auto& [id, tier, count] : entries)
            b.u16(id).u8(tier).raw(count);
        return b.bytes();
    }
    // A two-byte count, the form these tests send before protocol 1500.
    static std::string u16(uint16_t v) { return MessageBuilder().u16(v).bytes(); }

    // Protocol 1500 with the first body's leading byte already taken.
    void use1500()
    {
        useClient(1500, {});
        newProtocol();
        feed(std::string(1, '\0'));
    }
};

TEST_F(InventoryCounts, VariableLengthCountsFromProtocol1500)
{
    use1500();
    // updateInventoryItems must fire once for every message.
    record({"updateInventoryItems"});
    struct Case
    {
        std::string bytes;
        uint32_t count;
    };
    // Each case pairs raw bytes, one, two or four of them, with the count the player should then
    // hold. A wrong width would misalign the sentinel that follows.
    const std::vector<Case> cases = {
        {"\x3F", 63},
        {"\x40\x05", 5},
        {"\x7F\xFF", 16383},
        {std::string("\x80\x01\x00\x00", 4), 65536},
        {std::string("\xFF\x00\x01\x02", 4), 258},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        clearEvents();
        feedWithSentinel(countMessage({{PLAIN, 0, c.bytes}}));
        // There is only one entry, at tier 0, so the stored count equals the decoded value.
        EXPECT_EQ(m_player->getInventoryCount(PLAIN, 0), c.count);
        EXPECT_EQ(events().front(), "updateInventoryItems()");
    }
}

TEST_F(InventoryCounts, SumsTiersAndLimits)
{
    record({"updateInventoryItems"});
    // Same key adds up and saturates; an unclassified type files any tier under 0.
    std::vector<std::tuple<uint16_t, uint8_t, std::string>> entries = {{PLAIN, 3, u16(10)}, {PLAIN, 0, u16(5)}};
    feedWithSentinel(countMessage(entries));
    // 10 at tier 3 and 5 at tier 0 land on the same key, giving 15, and tier 3 holds nothing.
    EXPECT_EQ(m_player->getInventoryCount(PLAIN, 0), 15u);
    EXPECT_EQ(m_player->getInventoryCount(PLAIN, 3), 0u);

    use1500();
    // Each message replaces the table, so the total checked below comes from the 257 copies in the
    // next message alone. Their sum must stop at the uint32 maximum rather than wrap.
    feedWithSentinel(countMessage({{STACKABLE, 0, std::string("\x80\xFF\xFF\xFF", 4)}}));
    std::vector<std::tuple<uint16_t, uint8_t, std::string>> many;
    for (int i = 0; i < 257; ++i)
        many.emplace_back(STACKABLE, 0, std::string("\x80\xFF\xFF\xFF", 4));
    feedWithSentinel(countMessage(many));
    EXPECT_EQ(m_player->getInventoryCount(STACKABLE, 0), 4294967295u);

    // 0 entries replace the table with an empty one and still raise the event.
    clearEvents();
    feedWithSentinel(countMessage({}));
    EXPECT_EQ(events().front(), "updateInventoryItems()");

    // 10000 entries are accepted.
    useClient(1098, {});
    newProtocol();
    // At 1098 counts are u16 again; 10000 entries of 1 sum to 10000.
    std::vector<std::tuple<uint16_t, uint8_t, std::string>> limit(10000, {PLAIN, 0, u16(1)});
    feedWithSentinel(countMessage(limit));
    EXPECT_EQ(m_player->getInventoryCount(PLAIN, 0), 10000u);

    // 10001 are refused with the rest of the message: nothing changes and nothing after the
    // count is taken for an opcode.
    limit.emplace_back(PLAIN, 0, u16(1));
    clearEvents();
    record({"onChangeWorldTime"});
    LogExpectation log;
    log.expect(Fw::LogWarning,
               "[game_actionBar][parsePlayerInventory]: inventory size 10001 exceeds maximum allowed 10000");
    // feed is used with the sentinel appended by hand, so the refused message and the sentinel
    // travel in one buffer. No onChangeWorldTime afterwards shows the sentinel bytes were dropped
    // along with the message.
    feed(countMessage(limit) + gameserver::sentinel());
    log.check();
    EXPECT_TRUE(events().empty());
    // The table from the last accepted message stays.
    EXPECT_EQ(m_player->getInventoryCount(PLAIN, 0), 10000u);
}
