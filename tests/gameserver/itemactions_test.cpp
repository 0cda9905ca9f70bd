// The actions on things and containers against the loopback server, and the lookup of items
// in the open containers.
#include <gtest/gtest.h>

#include "actiontable.h"
#include "game/container.h"
#include "game/creature.h"
#include "game/item.h"
#include "support/logexpect.h"

namespace {

// Both positions sit on floor 7 beside the item's square. The creature stands on CREATURE_AT, and
// ELSEWHERE holds the second item and is the target of every move row.
const Position CREATURE_AT(101, 100, 7);
const Position ELSEWHERE(102, 100, 7);
// Inventory position, with x 0xFFFF and y and z zero; the onUse events print it as x=65535, y=0,
// z=0. A container slot uses the same x, with y as 0x40 plus the container id and z as the slot.
const Position INVENTORY(0xFFFF, 0, 0);
// Sent as a u32 in place of a position when the battle list or a use on a creature names this
// creature.
constexpr uint32_t CREATURE_ID = 0x40000020;

// Fixture that adds map things and open containers to ActionTable's sessions, so the rows can act
// on real items, a creature and container slots.
class ItemActions : public ActionTable
{
protected:
    // The map is cleaned before the base teardown, so nothing a test placed is still on it when
    // the next test starts.
    void TearDown() override
    {
        g_map.clean();
        ActionTable::TearDown();
    }

    // An item on the map, a creature beside it and two open containers: 0 with a plain item,
    // 1 with a plain item and a stack of 5.
    void placeThings()
    {
        // Cleaning first lets a test call this again and still get an empty map with the same
        // stack positions. LookMoveRotateWrap relies on that for its second set of rows.
        g_map.clean();
        m_item = Item::create(PLAIN);
        g_map.addThing(m_item, ON_MAP);
        // A second item, on another square, that the use-with rows can target.
        m_other = Item::create(STACKABLE);
        g_map.addThing(m_other, ELSEWHERE);
        // The creature gets a fixed id so the u32 in the expected messages is known in advance.
        m_creature = std::make_shared<Monster>();
        m_creature->setId(CREATURE_ID);
        g_map.addThing(m_creature, CREATURE_AT);
    }
    void openContainers()
    {
        // The stack of 5 fills slot 1 of container 1. The rows that use it from a container expect
        // its stack position to be 1.
        const auto stack = Item::create(STACKABLE);
        stack->setCount(5);
        // Containers 0 and 1 are taken here, so a new window opened later gets id 2.
        g_game.processOpenContainer(0, Item::create(CONTAINER), "bag", 8, false, {Item::create(PLAIN)}, true, false, 1,
                                    0);
        g_game.processOpenContainer(1, Item::create(CONTAINER), "box", 8, true, {Item::create(PLAIN), stack}, true,
                                    false, 2, 0);
    }
    // inContainer dereferences the container straight away, so the container must be open before
    // it is called.
    ContainerPtr container(int id) { return g_game.getContainer(id); }
    ItemPtr inContainer(int id, int slot) { return container(id)->getItem(slot); }

    ItemPtr m_item;
    ItemPtr m_other;
    CreaturePtr m_creature;
};

// position, id, stack position
gameserver::MessageBuilder thing(gameserver::MessageBuilder b, const Position& pos, uint16_t id, uint8_t stackPos)
{
    // Appends one thing record to the builder: the position, a u16 id and a u8 stack position. The
    // builder is returned so more fields can follow, and two calls nest to make the two records of
    // a use-with.
    return std::move(b.position(pos).u16(id).u8(stackPos));
}

} // namespace

TEST_F(ItemActions, LookMoveRotateWrap)
{
    ASSERT_TRUE(session(1098, {}));
    placeThings();
    openContainers();
    // Container 0, slot 0, given as a position: 0x40 plus id 0 for y, and the slot 0 for z.
    const Position inBag(0xFFFF, 0x40, 0);
    // Each row runs its action and compares what the server receives; an empty list means nothing
    // may be sent. A count of 0 goes out as 1, and 300 in a single byte becomes its low byte, 44
    // (300 − 256). A look at nothing, or a move to the item's own square, sends nothing.
    expectRows(
        1098, {},
        {
            {"look", [&] { g_game.look(m_item); }, {thing(op(ClientOpcode::Look), ON_MAP, PLAIN, 0).bytes()}},
            {"look at a creature",
             [&] { g_game.look(m_creature); },
             {thing(op(ClientOpcode::Look), CREATURE_AT, 99, 0).bytes()}},
            {"look from the battle list",
             [&] { g_game.look(m_creature, true); },
             {op(ClientOpcode::LookInBattleList).u32(CREATURE_ID).bytes()}},
            {"look at nothing", [] { g_game.look(nullptr); }, {}},
            {"move, count 0",
             [&] { g_game.move(m_item, ELSEWHERE, 0); },
             {thing(op(ClientOpcode::Move), ON_MAP, PLAIN, 0).position(ELSEWHERE).u8(1).bytes()}},
            {"move 300",
             [&] { g_game.move(m_item, ELSEWHERE, 300); },
             {thing(op(ClientOpcode::Move), ON_MAP, PLAIN, 0).position(ELSEWHERE).u8(44).bytes()}},
            {"move a creature",
             [&] { g_game.move(m_creature, ELSEWHERE, 1); },
             {thing(op(ClientOpcode::Move), CREATURE_AT, 99, 0).position(ELSEWHERE).u8(1).bytes()}},
            {"move to where it is", [&] { g_game.move(m_item, ON_MAP, 1); }, {}},
            {"to the parent, count 0", [&] { g_game.moveToParentContainer(inContainer(0, 0), 0); }, {}},
            {"to the parent",
             [&] { g_game.moveToParentContainer(inContainer(0, 0), 3); },
             {thing(op(ClientOpcode::Move), inBag, PLAIN, 0).position(Position(0xFFFF, 0x40, 254)).u8(3).bytes()}},
            {"rotate", [&] { g_game.rotate(m_item); }, {thing(op(ClientOpcode::Rotate), ON_MAP, PLAIN, 0).bytes()}},
            {"wrap", [&] { g_game.wrap(m_item); }, {thing(op(ClientOpcode::Wrap), ON_MAP, PLAIN, 0).bytes()}},
        });
    // Counts take two bytes with FeatureCountU16.
    expectRows(1098, {Qln::FeatureCountU16}, {});
    // The things are placed afresh so m_item is on the map for the wide-count rows.
    placeThings();
    // With two-byte counts, 0 still becomes 1 and 300 goes out whole.
    expectRows(1098, {Qln::FeatureCountU16},
               {
                   {"move, count 0, wide",
                    [&] { g_game.move(m_item, ELSEWHERE, 0); },
                    {thing(op(ClientOpcode::Move), ON_MAP, PLAIN, 0).position(ELSEWHERE).u16(1).bytes()}},
                   {"move 300, wide",
                    [&] { g_game.move(m_item, ELSEWHERE, 300); },
                    {thing(op(ClientOpcode::Move), ON_MAP, PLAIN, 0).position(ELSEWHERE).u16(300).bytes()}},
               });
}

TEST_F(ItemActions, LookingAtACreatureFromTheBattleListBy961)
{
    // Version 961 is the first to send LookInBattleList with the creature id. At 960 the same call
    // falls back to a plain Look at the creature's square.
    for (const uint16_t version : {960, 961}) {
        ASSERT_TRUE(session(version, {}));
        placeThings();
        const std::string expected = version == 960 ? thing(op(ClientOpcode::Look), CREATURE_AT, 99, 0).bytes()
                                                    : op(ClientOpcode::LookInBattleList).u32(CREATURE_ID).bytes();
        expectRows(version, {}, {{"battle list", [&] { g_game.look(m_creature, true); }, {expected}}});
    }
}

TEST_F(ItemActions, UseAndOpen)
{
    ASSERT_TRUE(session(1098, {}));
    placeThings();
    // With no container open, the trailing byte of UseItem is 0.
    expectRows(1098, {},
               {
                   {"use, no container open",
                    [&] { g_game.use(m_item); },
                    {thing(op(ClientOpcode::UseItem), ON_MAP, PLAIN, 0).u8(0).bytes()},
                    {"onUse({x=100, y=100, z=7}, 100, 0, 0)"}},
               });
    openContainers();
    // Container 1, slot 1: y is 0x41 and z is 1. The stack's own stack position is 1 as well.
    const Position inBox(0xFFFF, 0x41, 1);
    // Starts at a value open() is not expected to return, so the checks after the rows prove the
    // open action really ran.
    int opened = -5;
    // The trailing byte of the use in a container is 2, the same id open() hands out for a new
    // window while 0 and 1 are taken. An id of 0, an id past LAST_ITEM, or a null target sends
    // nothing.
    expectRows(1098, {},
               {
                   {"use in a container, 0 and 1 open",
                    [&] { g_game.use(inContainer(1, 1)); },
                    {thing(op(ClientOpcode::UseItem), inBox, STACKABLE, 1).u8(2).bytes()},
                    {"onUse({x=65535, y=65, z=1}, 101, 1, 0)"}},
                   {"use from the inventory",
                    [] { g_game.useInventoryItem(PLAIN); },
                    {thing(op(ClientOpcode::UseItem), INVENTORY, PLAIN, 0).u8(0).bytes()},
                    {"onUse({x=65535, y=0, z=0}, 100, 0, 0)"}},
                   {"use from the inventory, id 0", [] { g_game.useInventoryItem(0); }, {}},
                   {"use from the inventory, past the types", [] { g_game.useInventoryItem(LAST_ITEM + 1); }, {}},
                   {"use on a creature",
                    [&] { g_game.useWith(m_item, m_creature); },
                    {thing(op(ClientOpcode::UseOnCreature), ON_MAP, PLAIN, 0).u32(CREATURE_ID).bytes()},
                    {"onUseWith({x=100, y=100, z=7}, 100, object, 0)"}},
                   {"use with a thing",
                    [&] { g_game.useWith(m_item, m_other); },
                    {thing(thing(op(ClientOpcode::UseItemWith), ON_MAP, PLAIN, 0), ELSEWHERE, STACKABLE, 0).bytes()},
                    {"onUseWith({x=100, y=100, z=7}, 100, object, 0)"}},
                   {"use with, nothing", [&] { g_game.useWith(m_item, nullptr); }, {}},
                   {"use from the inventory on a creature",
                    [&] { g_game.useInventoryItemWith(STACKABLE, m_creature); },
                    {thing(op(ClientOpcode::UseOnCreature), INVENTORY, STACKABLE, 0).u32(CREATURE_ID).bytes()},
                    {"onUseWith({x=65535, y=0, z=0}, 101, object, 0)"}},
                   {"use from the inventory with a thing",
                    [&] { g_game.useInventoryItemWith(STACKABLE, m_item); },
                    {thing(thing(op(ClientOpcode::UseItemWith), INVENTORY, STACKABLE, 0), ON_MAP, PLAIN, 0).bytes()},
                    {"onUseWith({x=65535, y=0, z=0}, 101, object, 0)"}},
                   {"open in a new window",
                    [&] { opened = g_game.open(m_item, nullptr); },
                    {thing(op(ClientOpcode::UseItem), ON_MAP, PLAIN, 0).u8(2).bytes()}},
               });
    // The new window takes the first id after the two open containers.
    EXPECT_EQ(opened, 2);
    // Opening into an existing window reuses that window's id, here 1, both in the message and in
    // the return value.
    expectRows(1098, {},
               {
                   {"open in the window of 1",
                    [&] { opened = g_game.open(m_item, container(1)); },
                    {thing(op(ClientOpcode::UseItem), ON_MAP, PLAIN, 0).u8(1).bytes()}},
               });
    EXPECT_EQ(opened, 1);
    // Nothing to open gives -1.
    EXPECT_EQ(g_game.open(nullptr, nullptr), -1);
    // While the player is dead, open() refuses with -1. The flag is cleared afterwards so it does
    // not carry into later use.
    g_game.setDead(true);
    EXPECT_EQ(g_game.open(m_item, nullptr), -1) << "refused";
    g_game.setDead(false);
}

TEST_F(ItemActions, AThingWithoutAPositionIsUsedFromTheInventory)
{
    // The invalid stack position is logged twice while this row runs.
    expectLog(Fw::LogError, "got a thing with invalid stackpos", 2);
    ASSERT_TRUE(session(1098, {}));
    // Never added to the map, so the item has no position and is used as if from the inventory,
    // with stack byte 0xFF.
    const ItemPtr loose = Item::create(PLAIN);
    // Without a stack position the byte is what the server gets for -1.
    expectRows(1098, {},
               {
                   {"use",
                    [&] { g_game.use(loose); },
                    {thing(op(ClientOpcode::UseItem), INVENTORY, PLAIN, 0xFF).u8(0).bytes()},
                    {"onUse({x=65535, y=0, z=0}, 100, 255, 0)"}},
               });
}

TEST_F(ItemActions, Containers)
{
    ASSERT_TRUE(session(1098, {}));
    openContainers();
    // The container id follows the opcode as a single byte. The refresh row builds its zero byte
    // with an explicit length, because a string made from "\x00" alone stops at the null and comes
    // out empty. Seek and browse send nothing while their features are off.
    expectRows(1098, {},
               {
                   {"parent", [&] { g_game.openParent(container(1)); }, {opcode(ClientOpcode::UpContainer) + "\x01"}},
                   {"close", [&] { g_game.close(container(1)); }, {opcode(ClientOpcode::CloseContainer) + "\x01"}},
                   {"refresh",
                    [&] { g_game.refreshContainer(container(0)); },
                    {opcode(ClientOpcode::RefreshContainer) + std::string("\x00", 1)}},
                   {"refresh nothing", [&] { g_game.refreshContainer(nullptr); }, {}},
                   {"seek without 40", [] { g_game.seekInContainer(1, 300); }, {}},
                   {"browse without 58", [] { g_game.browseField(ON_MAP); }, {}},
               });
    // Turning the two features on makes seek and browse send their messages.
    expectRows(
        1098, {Qln::FeatureContainerPages, Qln::FeatureBrowseField},
        {
            {"seek",
             [] { g_game.seekInContainer(1, 300); },
             {op(ClientOpcode::SeekInContainer).u8(1).u16(300).bytes()}},
            {"browse", [] { g_game.browseField(ON_MAP); }, {op(ClientOpcode::BrowseField).position(ON_MAP).bytes()}},
        });
    // With FeatureContainerExtra, seek gains a trailing zero byte after the u16 index.
    expectRows(1098, {Qln::FeatureContainerPages, Qln::FeatureContainerExtra},
               {
                   {"seek with 113",
                    [] { g_game.seekInContainer(1, 300); },
                    {op(ClientOpcode::SeekInContainer).u8(1).u16(300).u8(0).bytes()}},
               });
}

TEST_F(ItemActions, EquipInspectStashAndQuickLoot)
{
    // The stack's count of 5 becomes the count byte of the equip message.
    const auto stack = Item::create(STACKABLE);
    stack->setCount(5);
    // Its sub-type of 7 is the first byte of the item-info request. A plain item sends 0 there at
    // 1098.
    const auto fluid = Item::create(FLUID);
    fluid->setCountOrSubType(7);
    const auto plain = Item::create(PLAIN);
    // The withdraw count of 70000 needs the u32 field. A stow with action 0 ends with its u32
    // count, while action 1 leaves the count out. Quick loot variant 2 with no item sends only a
    // zero position, and variant 1 adds a zero u16 and a zero byte. Inspect kinds 1 and 3 send the
    // id and count; kinds 2 and 0 send nothing.
    expectRows(
        1098, {},
        {
            {"equip", [&] { g_game.equipItem(stack); }, {op(ClientOpcode::EquipItem).u16(STACKABLE).u8(5).bytes()}},
            {"equip by id",
             [] { g_game.equipItemId(PLAIN, 3); },
             {op(ClientOpcode::EquipItem).u16(PLAIN).u8(3).bytes()}},
            {"equip nothing", [] { g_game.equipItem(nullptr); }, {}},
            {"item info, fluid",
             [&] { g_game.requestItemInfo(fluid, 2); },
             {op(ClientOpcode::ItemInfo).u8(7).u16(FLUID).u8(2).bytes()}},
            {"item info, plain",
             [&] { g_game.requestItemInfo(plain, 2); },
             {op(ClientOpcode::ItemInfo).u8(0).u16(PLAIN).u8(2).bytes()}},
            {"item info, nothing", [&] { g_game.requestItemInfo(nullptr, 2); }, {}},
            {"withdraw",
             [] { g_game.stashWithdraw(PLAIN, 70000, 2); },
             {op(ClientOpcode::Stash).u8(3).u16(PLAIN).u32(70000).u8(2).bytes()}},
            {"stow, action 0",
             [] { g_game.stashStowItem(ON_MAP, PLAIN, 5, 1, 0); },
             {op(ClientOpcode::Stash).u8(0).position(ON_MAP).u16(PLAIN).u8(1).u32(5).bytes()}},
            {"stow, action 1",
             [] { g_game.stashStowItem(ON_MAP, PLAIN, 5, 1, 1); },
             {op(ClientOpcode::Stash).u8(1).position(ON_MAP).u16(PLAIN).u8(1).bytes()}},
            {"quick loot, no variant byte",
             [] { g_game.sendQuickLoot(2, nullptr); },
             {op(ClientOpcode::QuickLoot).position(Position(0, 0, 0)).bytes()}},
            {"quick loot of nothing",
             [] { g_game.sendQuickLoot(1, nullptr); },
             {op(ClientOpcode::QuickLoot).position(Position(0, 0, 0)).u16(0).u8(0).bytes()}},
            {"loot list",
             [] {
                 // The 5 goes out as given, not as the list's length of 2, and the ids follow it
                 // as u16s.
                 g_game.requestQuickLootBlackWhiteList(1, 5, {PLAIN, STACKABLE});
             },
             {op(ClientOpcode::QuickLootList).u8(1).u16(5).u16(PLAIN).u16(STACKABLE).bytes()}},
            {"loot containers",
             [] { g_game.openContainerQuickLoot(0, 5, ON_MAP, PLAIN, 2, true); },
             {op(ClientOpcode::QuickLootContainers).u8(0).u8(5).position(ON_MAP).u16(PLAIN).u8(2).bytes()}},
            {"inspect normal",
             [] { g_game.inspectionNormalObject(ON_MAP); },
             {op(ClientOpcode::Inspect).u8(0).position(ON_MAP).bytes()}},
            {"inspect 1",
             [] { g_game.inspectionObject(1, PLAIN, 3); },
             {op(ClientOpcode::Inspect).u8(1).u16(PLAIN).u8(3).bytes()}},
            {"inspect 3",
             [] { g_game.inspectionObject(3, PLAIN, 3); },
             {op(ClientOpcode::Inspect).u8(3).u16(PLAIN).u8(3).bytes()}},
            {"inspect 2", [] { g_game.inspectionObject(2, PLAIN, 3); }, {}},
            {"inspect 0", [] { g_game.inspectionObject(0, PLAIN, 3); }, {}},
        });
    // Two bytes with 104; tiers only for items with a classification, which these lack.
    expectRows(1098, {Qln::FeatureCountU16, Qln::FeatureItemTiers},
               {
                   {"equip, wide",
                    [&] { g_game.equipItem(stack); },
                    {op(ClientOpcode::EquipItem).u16(STACKABLE).u16(5).bytes()}},
                   {"equip by id, wide",
                    [] { g_game.equipItemId(PLAIN, 3); },
                    {op(ClientOpcode::EquipItem).u16(PLAIN).u16(3).bytes()}},
               });
    // At 862, a plain item's leading byte is 1 instead of 0.
    expectRows(862, {},
               {
                   {"item info, plain, 862",
                    [&] { g_game.requestItemInfo(Item::create(PLAIN), 2); },
                    {op(ClientOpcode::ItemInfo).u8(1).u16(PLAIN).u8(2).bytes()}},
               });
    // At 1331, quick loot still carries no variant byte.
    expectRows(1331, {},
               {
                   {"quick loot, 1331",
                    [] { g_game.sendQuickLoot(2, nullptr); },
                    {op(ClientOpcode::QuickLoot).position(Position(0, 0, 0)).bytes()}},
               });
    // From 1332 the variant byte comes first, and the item must be on the map so its position can
    // be sent.
    ASSERT_TRUE(session(1332, {}));
    g_map.addThing(plain, ON_MAP);
    expectRows(1332, {},
               {
                   {"quick loot, variant 2",
                    [&] { g_game.sendQuickLoot(2, plain); },
                    {op(ClientOpcode::QuickLoot).u8(2).position(ON_MAP).bytes()}},
                   {"quick loot, variant 1",
                    [&] { g_game.sendQuickLoot(1, plain); },
                    {op(ClientOpcode::QuickLoot).u8(1).position(ON_MAP).u16(PLAIN).u8(0).bytes()}},
               });
}

TEST_F(ItemActions, NothingWithoutAUsableSession)
{
    // The session has the features that seek and browse need, so those actions are checked too.
    ASSERT_TRUE(session(1098, {Qln::FeatureContainerPages, Qln::FeatureBrowseField}));
    placeThings();
    openContainers();
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"look", [&] { g_game.look(m_item); }},
        {"move", [&] { g_game.move(m_item, ELSEWHERE, 1); }},
        {"to parent", [&] { g_game.moveToParentContainer(inContainer(0, 0), 1); }},
        {"rotate", [&] { g_game.rotate(m_item); }},
        {"wrap", [&] { g_game.wrap(m_item); }},
        {"use", [&] { g_game.use(m_item); }},
        {"use inventory", [] { g_game.useInventoryItem(PLAIN); }},
        {"use with", [&] { g_game.useWith(m_item, m_creature); }},
        {"use inventory with", [&] { g_game.useInventoryItemWith(PLAIN, m_creature); }},
        {"open", [&] { EXPECT_EQ(g_game.open(m_item, nullptr), -1); }},
        {"parent", [&] { g_game.openParent(container(0)); }},
        {"close", [&] { g_game.close(container(0)); }},
        {"refresh", [&] { g_game.refreshContainer(container(0)); }},
        {"seek", [] { g_game.seekInContainer(0, 1); }},
        {"browse", [] { g_game.browseField(ON_MAP); }},
        {"equip", [&] { g_game.equipItem(m_item); }},
        {"equip id", [] { g_game.equipItemId(PLAIN, 0); }},
        {"item info", [&] { g_game.requestItemInfo(m_item, 0); }},
        {"withdraw", [] { g_game.stashWithdraw(PLAIN, 1, 0); }},
        {"stow", [] { g_game.stashStowItem(ON_MAP, PLAIN, 1, 0, 0); }},
        {"quick loot", [&] { g_game.sendQuickLoot(0, m_item); }},
        {"loot list", [] { g_game.requestQuickLootBlackWhiteList(0, 0, {}); }},
        {"loot containers", [] { g_game.openContainerQuickLoot(1, 0, ON_MAP, 0, 0, false); }},
        {"inspect normal", [] { g_game.inspectionNormalObject(ON_MAP); }},
        {"inspect", [] { g_game.inspectionObject(1, PLAIN, 1); }},
    };
    // Every action goes to expectGated under its name. The open row also checks that open()
    // returns -1.
    for (const auto& [name, action] : actions)
        expectGated(name, action);
}

TEST_F(ItemActions, FindingItemsInTheOpenContainers)
{
    ASSERT_TRUE(session(1098, {}));
    openContainers();
    // PLAIN lies in both containers, but the one in container 0 is returned.
    EXPECT_EQ(g_game.findItemInContainers(PLAIN, -1, 0), inContainer(0, 0)) << "the first container first";
    EXPECT_EQ(g_game.findItemInContainers(STACKABLE, -1, 0), inContainer(1, 1));
    // A sub-type of -1 matches any sub-type, while 1 does not match the stack's 0.
    EXPECT_EQ(g_game.findItemInContainers(STACKABLE, 1, 0), nullptr) << "the sub-type of a stack is 0 at 1098";
    EXPECT_EQ(g_game.findItemInContainers(STACKABLE, 0, 0), inContainer(1, 1));
    // The third argument is the tier; tier 1 matches none of these items.
    EXPECT_EQ(g_game.findItemInContainers(STACKABLE, -1, 1), nullptr) << "another tier";
    // No container holds a fluid.
    EXPECT_EQ(g_game.findItemInContainers(FLUID, -1, 0), nullptr);
}

TEST_F(ItemActions, FramedSession)
{
    // The same messages are expected with the checksum and login encryption turned on. Because
    // FeatureCountU16 is also on, the equip-by-id count takes two bytes.
    expectRows(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureLoginEncryption, Qln::FeatureCountU16},
               {
                   {"use from the inventory",
                    [] { g_game.useInventoryItem(PLAIN); },
                    {thing(op(ClientOpcode::UseItem), INVENTORY, PLAIN, 0).u8(0).bytes()},
                    {"onUse({x=65535, y=0, z=0}, 100, 0, 0)"}},
                   {"withdraw",
                    [] { g_game.stashWithdraw(PLAIN, 70000, 2); },
                    {op(ClientOpcode::Stash).u8(3).u16(PLAIN).u32(70000).u8(2).bytes()}},
                   {"equip by id, wide",
                    [] { g_game.equipItemId(PLAIN, 3); },
                    {op(ClientOpcode::EquipItem).u16(PLAIN).u16(3).bytes()}},
               });
}
