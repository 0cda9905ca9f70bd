/*
 * These tests check how the protocol's getItem decodes one item record. Each case builds the
 * record's bytes with MessageBuilder from an ItemRecord and appends a sentinel. It then reads the
 * bytes back and checks the builder's length, the bytes consumed, the id, and that the sentinel
 * comes next. The builder and the reader must agree on which fields each client version and
 * feature set add, so one table of cases drives both sides. Further tests check that decoded
 * fields reach the Item, that invalid ids throw with the id in the text, how item 23398 treats its
 * duration, and that a tier is read only for a type that has a classification.
 */
#include <initializer_list>
#include <string>
#include <vector>

#include "fixtures/assets/cataloguewriter.h"
#include "game/item.h"
#include "protocol/protocoltest.h"

using gameserver::ItemRecord;
using gameserver::MessageBuilder;

namespace {

// One row of the table: a client version, the features enabled on top of it, the record to write,
// and the byte count both sides must agree on.
struct ItemCase
{
    const char* name;
    uint16_t client;
    std::vector<Qln::GameFeature> features;
    ItemRecord record;
    size_t length; // bytes of the record, its id included
    // Switches item extra data on for the protocol and the builder alike, which brings in the glow
    // and slot-state bytes.
    bool extraData = false;
};

// Builds a record with the given id and optionally alters it. The table's lambdas capture nothing,
// so they convert to this function pointer.
ItemRecord with(uint16_t id, void (*change)(ItemRecord&) = nullptr)
{
    ItemRecord record;
    record.id = id;
    if (change)
        change(record);
    return record;
}

// A record with the fixed id 104 and only its container kind set, so the kind alone decides the
// record's length.
ItemRecord container(uint8_t kind)
{
    ItemRecord record;
    record.id = 104;
    record.containerKind = kind;
    return record;
}

} // namespace

// Shares one read-and-check routine across the item-record tests.
class ItemRecords : public ProtocolTest
{
protected:
    // Reads the record of the case through getItem and checks its length and the sentinel.
    ItemPtr readCase(const ItemCase& c)
    {
        // Selects the client version with an empty feature list, and then enables the case's own
        // features one at a time.
        useClient(c.client, {});
        for (const Qln::GameFeature f : c.features)
            enable(f);
        // Extra data is set on both sides. If only one side had it, the builder would write bytes
        // the reader does not consume, or the reverse.
        m_protocol->setItemExtraData(c.extraData);
        MessageBuilder builder;
        builder.setItemExtraData(c.extraData);
        builder.item(c.record);
        // Checks the builder's layout on its own, so a mismatch shows whether the writer or the
        // reader left the agreed length.
        EXPECT_EQ(builder.size(), c.length) << "the builder's layout";
        // The sentinel after the record lets expectSentinelNext prove that the reader stopped
        // exactly at the record's end.
        const InputMessagePtr msg = message(builder.bytes() + gameserver::sentinel());
        const ItemPtr item = m_protocol->getItem(msg);
        EXPECT_EQ(size_t(msg->getReadSize()), c.length) << "bytes read";
        EXPECT_EQ(item->getId(), c.record.id);
        expectSentinelNext(msg);
        return item;
    }
};

// Every gate of the item record: each case names what it shows and how long the record is.
TEST_F(ItemRecords, EveryGateOfTheRecord)
{
    // Each length includes the two-byte id. A plain record is 2 bytes, and a u8 count makes it 3.
    // The shader "Outfit - Rainbow" has 16 characters, so 2 + 2 + 16 = 20, and "sharp" gives 2 + 2
    // + 5 = 9. The same kind can change length with the client, as kind 9 does: 7 bytes at 1331
    // but 11 at 1332.
    const ItemCase cases[] = {
        {"plain", 1098, {}, with(PLAIN), 2},
        {"old extra byte with FeatureCreatureTypes", 1098, {Qln::FeatureCreatureTypes}, with(PLAIN), 3},
        {"no extra byte from 1281", 1281, {Qln::FeatureCreatureTypes}, with(PLAIN), 2},
        {"count u8", 1098, {}, with(STACKABLE, [](ItemRecord& r) { r.count = 7; }), 3},
        {"count u16 with FeatureCountU16",
         1098,
         {Qln::FeatureCountU16},
         with(STACKABLE, [](ItemRecord& r) { r.count = 300; }),
         4},
        {"fluid sub-type", 1098, {}, with(FLUID, [](ItemRecord& r) { r.count = 2; }), 3},
        {"splash sub-type", 1098, {Qln::FeatureCountU16}, with(SPLASH, [](ItemRecord& r) { r.count = 5; }), 4},
        {"animation phase with FeatureItemAnimationPhase", 1098, {Qln::FeatureItemAnimationPhase}, with(ANIMATED), 3},
        {"no phase without FeatureItemAnimationPhase", 1098, {}, with(ANIMATED), 2},
        {"no phase for one phase", 1098, {Qln::FeatureItemAnimationPhase}, with(PLAIN), 2},
        {"container kind 0", 1098, {Qln::FeatureContainerKinds}, container(0), 3},
        {"container kind 1", 1098, {Qln::FeatureContainerKinds}, container(1), 7},
        {"container kind 2", 1098, {Qln::FeatureContainerKinds}, container(2), 7},
        {"container kind 3", 1098, {Qln::FeatureContainerKinds}, container(3), 11},
        {"container kind 8", 1098, {Qln::FeatureContainerKinds}, container(8), 7},
        {"container kind 9 at 1331", 1331, {Qln::FeatureContainerKinds}, container(9), 7},
        {"container kind 9 at 1332", 1332, {Qln::FeatureContainerKinds}, container(9), 11},
        {"container kind 11 at 1331", 1331, {Qln::FeatureContainerKinds}, container(11), 11},
        {"container kind 11 at 1332", 1332, {Qln::FeatureContainerKinds}, container(11), 15},
        {"container kind 12", 1332, {Qln::FeatureContainerKinds}, container(12), 3},
        {"container without features", 1098, {}, container(0), 2},
        {"loot flag 0", 1098, {Qln::FeatureContainerFirstValue}, container(0), 3},
        {"loot flag and value",
         1098,
         {Qln::FeatureContainerFirstValue, Qln::FeatureContainerSecondValue},
         with(CONTAINER,
              [](ItemRecord& r) {
                  r.lootContainer = 9;
                  r.quickLootContainer = 4;
              }),
         12},
        {"quick loot only",
         1098,
         {Qln::FeatureContainerSecondValue},
         with(CONTAINER, [](ItemRecord& r) { r.quickLootContainer = 4; }),
         7},
        {"podium empty", 1098, {Qln::FeaturePodiumOutfits}, with(PODIUM), 8},
        {"podium empty with FeaturePodiumLookExtra",
         1098,
         {Qln::FeaturePodiumOutfits, Qln::FeaturePodiumLookExtra},
         with(PODIUM),
         10},
        {"podium look and mount",
         1098,
         {Qln::FeaturePodiumOutfits, Qln::FeaturePodiumLookExtra},
         with(PODIUM,
              [](ItemRecord& r) {
                  r.podiumLookType = 5;
                  r.podiumMount = 7;
              }),
         17},
        {"podium without FeaturePodiumOutfits", 1098, {Qln::FeaturePodiumLookExtra}, with(PODIUM), 2},
        {"duration, clock expire",
         1098,
         {Qln::FeatureItemDuration},
         with(EXPIRING, [](ItemRecord& r) { r.duration = 900; }),
         7},
        {"duration, expire",
         1098,
         {Qln::FeatureItemDuration},
         with(EXPIRE, [](ItemRecord& r) { r.duration = 901; }),
         7},
        {"duration, expire stop",
         1098,
         {Qln::FeatureItemDuration},
         with(EXPIRE_STOP, [](ItemRecord& r) { r.duration = 902; }),
         7},
        {"no duration without FeatureItemDuration", 1098, {Qln::FeatureItemWearOut}, with(EXPIRING), 2},
        {"charges", 1098, {Qln::FeatureItemWearOut}, with(WEAR_OUT, [](ItemRecord& r) { r.charges = 12; }), 7},
        {"feature-112 value", 1098, {Qln::FeatureItemCode44Value}, with(CODE44), 4},
        {"no feature-112 value for other types", 1098, {Qln::FeatureItemCode44Value}, with(PLAIN), 2},
        {"shader",
         1098,
         {Qln::FeatureItemShaders},
         with(PLAIN, [](ItemRecord& r) { r.shader = "Outfit - Rainbow"; }),
         20},
        {"tooltip", 1098, {Qln::FeatureItemTooltips}, with(PLAIN, [](ItemRecord& r) { r.tooltip = "sharp"; }), 9},
        {"glow flags", 1098, {}, with(PLAIN, [](ItemRecord& r) { r.glow = 0x03; }), 3, true},
        {"glow flags and slot states",
         1098,
         {},
         with(PLAIN,
              [](ItemRecord& r) {
                  // With glow 0x05 the slot-state byte follows and the record is 4 bytes. Glow
                  // 0x03 alone is 3 bytes.
                  r.glow = 0x05;
                  r.slotStates = 0x0A;
              }),
         4,
         true},
        {"an empty slot of the table has no flags",
         1098,
         {Qln::FeatureItemAnimationPhase, Qln::FeatureCreatureTypes, Qln::FeaturePodiumOutfits, Qln::FeatureItemTiers,
          Qln::FeatureItemWearOut, Qln::FeatureItemDuration, Qln::FeatureCountU16, Qln::FeatureContainerKinds,
          Qln::FeatureItemCode44Value},
         with(50),
         3},
        {"everything at once",
         1332,
         {Qln::FeatureItemAnimationPhase, Qln::FeatureCreatureTypes, Qln::FeaturePodiumOutfits, Qln::FeatureItemWearOut,
          Qln::FeatureItemDuration, Qln::FeatureItemShaders, Qln::FeatureCountU16, Qln::FeatureContainerKinds,
          Qln::FeatureItemCode44Value, Qln::FeatureItemTooltips},
         with(STACKABLE, [](ItemRecord& r) { r.count = 1000; }),
         8},
    };
    // EXPECT rather than ASSERT lets every case run, and the trace names the failing one.
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(c.name);
        readCase(c);
    }
}

// Beyond the lengths, this test checks that the values read land in the Item's getters.
TEST_F(ItemRecords, FieldsReachTheItem)
{
    ItemPtr item =
        readCase({"", 1098, {Qln::FeatureCountU16}, with(STACKABLE, [](ItemRecord& r) { r.count = 300; }), 4});
    EXPECT_EQ(item->getCountOrSubType(), 300);
    item = readCase({"", 1098, {Qln::FeatureItemDuration}, with(EXPIRING, [](ItemRecord& r) { r.duration = 900; }), 7});
    EXPECT_EQ(item->getDurationTime(), 900u);
    item = readCase({"", 1098, {Qln::FeatureItemWearOut}, with(WEAR_OUT, [](ItemRecord& r) { r.charges = 12; }), 7});
    EXPECT_EQ(item->getCharges(), 12u);
    item = readCase({"", 1098, {Qln::FeatureItemTooltips}, with(PLAIN, [](ItemRecord& r) { r.tooltip = "sharp"; }), 9});
    EXPECT_EQ(item->getTooltip(), "sharp");
    item = readCase({"",
                     1098,
                     {},
                     with(PLAIN,
                          [](ItemRecord& r) {
                              r.glow = 0x05;
                              r.slotStates = 0x0A;
                          }),
                     4,
                     true});
    EXPECT_EQ(item->getDecoration(), 0x05);
    EXPECT_EQ(item->getSlotStates(), 0x0A);
    item = readCase({"",
                     1098,
                     {},
                     with(PLAIN,
                          [](ItemRecord& r) {
                              // The slot states are set, but glow 0x03 brings no slot-state byte,
                              // so the builder leaves it out and the item reports 0.
                              r.glow = 0x03;
                              r.slotStates = 0x0A;
                          }),
                     3,
                     true});
    EXPECT_EQ(item->getSlotStates(), 0) << "no slot states without slots";
    // An unknown shader name leaves the item without one.
    item = readCase(
        {"", 1098, {Qln::FeatureItemShaders}, with(PLAIN, [](ItemRecord& r) { r.shader = "no such shader"; }), 18});
    EXPECT_EQ(item->getShaderId(), 0);
}

// Each id here is outside the loaded item range. The exception text must carry the exact id.
TEST_F(ItemRecords, InvalidIdsThrowWithTheId)
{
    for (const int id : {0, LAST_ITEM + 1, 0xFFFF}) {
        const InputMessagePtr msg = message(MessageBuilder().u16(uint16_t(id)).bytes());
        try {
            m_protocol->getItem(msg);
            // Reached only if getItem did not throw.
            ADD_FAILURE() << id;
        } catch (const stdext::exception& e) {
            EXPECT_EQ(std::string(e.what()),
                      "ProtocolGame::getItem: unable to create item with invalid id " + std::to_string(id));
        }
    }
    // The id can come from the caller.
    try {
        // The caller supplies the id, so the empty message is never read. The id check still
        // throws.
        m_protocol->getItem(message(""), 5000);
        ADD_FAILURE();
    } catch (const stdext::exception& e) {
        EXPECT_EQ(std::string(e.what()), "ProtocolGame::getItem: unable to create item with invalid id 5000");
    }
}

TEST_F(ItemRecords, TheSpecialItemNeverCarriesADuration)
{
    // Item 23398 with clock expire and the attribute-44 flag.
    using namespace fixtures;
    // A dat fixture holding one item with both the clock-expire and the attribute-44 flags.
    DatFile file;
    // Item records start at id 100, so a size of 23398 - 100 + 1 = 23299 makes the last entry, at
    // index 23298, item 23398.
    file.records[ThingCategoryItem].resize(23398 - 100 + 1);
    file.records[ThingCategoryItem].back() =
        withAttrs({flag(datCode(ThingAttrClockExpire, 1098)), flag(datCode(ThingAttrCode44, 1098))});
    // The thing types are reset before the fixture is loaded over them.
    g_things.init();
    ASSERT_TRUE(loadDat(file));
    using Features = std::vector<Qln::GameFeature>;
    // With FeatureItemDuration alone the record stays at 2 bytes even though the type has clock
    // expire. FeatureItemCode44Value adds 2 bytes whether or not duration is on.
    for (const auto& [features, length] :
         {std::pair{Features{Qln::FeatureItemDuration}, size_t(2)},
          std::pair{Features{Qln::FeatureItemDuration, Qln::FeatureItemCode44Value}, size_t(4)},
          std::pair{Features{Qln::FeatureItemCode44Value}, size_t(4)}}) {
        for (const Qln::GameFeature f : features)
            enable(f);
        MessageBuilder builder;
        builder.item(with(23398));
        EXPECT_EQ(builder.size(), length);
        const InputMessagePtr msg = message(builder.bytes() + gameserver::sentinel());
        m_protocol->getItem(msg);
        EXPECT_EQ(size_t(msg->getReadSize()), length);
        expectSentinelNext(msg);
        // Disabling the features again means each pass runs with only its own features.
        for (const Qln::GameFeature f : features)
            enable(f, false);
    }
}

TEST_F(ItemRecords, TierOnlyForAClassifiedType)
{
    // A classification comes only from the appearance catalogue, laid over the dat file here.
    writeFile("things/appearances.dat", fixtures::classificationOverlay(STACKABLE, 2));
    // FeatureOldAssetFiles is switched on only around loading the catalogue and is turned off
    // afterwards.
    enable(Qln::FeatureOldAssetFiles);
    ASSERT_TRUE(g_things.loadAppearances("/things/appearances"));
    enable(Qln::FeatureOldAssetFiles, false);
    // Confirms that the overlay gave STACKABLE its classification before the tier reads depend on
    // it.
    ASSERT_EQ(g_things.getThingType(STACKABLE, ThingCategoryItem)->getClassification(), 2);

    // The classified type carries a tier byte, making 4 bytes. FLUID has no classification, so its
    // record is 3 bytes and no tier is read.
    for (const auto& [id, length] : {std::pair{STACKABLE, size_t(4)}, std::pair{FLUID, size_t(3)}}) {
        SCOPED_TRACE(id);
        enable(Qln::FeatureItemTiers);
        MessageBuilder builder;
        builder.item(with(id, [](ItemRecord& r) { r.tier = 4; }));
        EXPECT_EQ(builder.size(), length);
        const InputMessagePtr msg = message(builder.bytes() + gameserver::sentinel());
        const ItemPtr item = m_protocol->getItem(msg);
        EXPECT_EQ(size_t(msg->getReadSize()), length);
        // The tier written for FLUID is not taken, so its item reports tier 0.
        EXPECT_EQ(item->getTier(), id == STACKABLE ? 4 : 0);
        expectSentinelNext(msg);
    }

    // The inventory counts keep the tier of a classified type apart and file the others' under 0.
    MessageBuilder counts;
    // Opcode 0xF5 with 4 entries, each made of a u16 id, a u8 tier and a u16 count.
    counts.u8(0xF5).u16(4);
    // STACKABLE at tier 4 appears twice, so 10 + 2 adds up to 12, and tier 0 holds 3 of its own.
    counts.u16(STACKABLE).u8(4).u16(10).u16(STACKABLE).u8(0).u16(3).u16(STACKABLE).u8(4).u16(2);
    // FLUID's tier 4 is filed under tier 0, so getInventoryCount(FLUID, 0) is 7 and tier 4 stays
    // empty.
    counts.u16(FLUID).u8(4).u16(7);
    feedWithSentinel(counts.bytes());
    EXPECT_EQ(m_player->getInventoryCount(STACKABLE, 4), 12u);
    EXPECT_EQ(m_player->getInventoryCount(STACKABLE, 0), 3u);
    EXPECT_EQ(m_player->getInventoryCount(FLUID, 0), 7u);
    EXPECT_EQ(m_player->getInventoryCount(FLUID, 4), 0u);
}
