/*
 * Tests the dat thing-type loader through files that the fixture writer builds in the layout of
 * the client version and features in use. Each test sets a version and features with useVersion,
 * writes records of attributes and frame groups, loads them with g_things.loadDat, and then checks
 * the resulting ThingTypes, the table sizes and the logged errors. The cases cover how attribute
 * codes map in each version band, frame-group sizes and the 4096-sprite limit, the widening of
 * outfit groups to the largest group, animators, partial reads that fail, the onLoadDat Lua event
 * and the encrypted file form. The last two tests hold ThingTypePtrs across a reload and
 * terminate, to show that a load's ids, animators and market data stay readable.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include <fmt/format.h>

#include "assets/thinganimator.h"
#include "assettest.h"
#include "support/printers.h"

using namespace fixtures;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// Returns count consecutive ids starting at first; for example, range(1, 12) gives 1 to 12.
std::vector<uint32_t> range(uint32_t first, uint32_t count)
{
    std::vector<uint32_t> ids(count);
    std::iota(ids.begin(), ids.end(), first);
    return ids;
}

} // namespace

using DatFileTest = AssetTest;

TEST_F(DatFileTest, AttributesByVersionBand)
{
    const struct
    {
        const char* name;
        uint16_t version;
        std::initializer_list<Qln::GameFeature> features;
        std::vector<DatAttr> attrs;
        std::function<void(const ThingType&)> check;
    } cases[] = {
        {"1000: 35 is the default action with a payload, 36 is wrapable",
         1000,
         {},
         {u16(35, 3), flag(36)},
         [](const ThingType& t) {
             EXPECT_EQ(t.getDefaultAction(), 3);
             EXPECT_TRUE(t.hasAttribute(ThingAttrDefaultAction));
             EXPECT_EQ(t.getFlags(), ThingFlagDefaultAction | ThingFlagWrapable);
         }},
        {"1000: 16 has no bit, 254 is usable, 17 is pickupable",
         1000,
         {},
         {flag(16), flag(254), flag(17)},
         [](const ThingType& t) { EXPECT_EQ(t.getFlags(), ThingFlagUsable | ThingFlagPickupable); }},
        {"1000: codes above 16 move down by one",
         1000,
         {},
         {u16(26, 77), u16(33, 2)},
         [](const ThingType& t) {
             EXPECT_EQ(t.getElevation(), 77);
             EXPECT_EQ(t.getClothSlot(), 2);
             EXPECT_EQ(t.getFlags(), ThingFlagElevation | ThingFlagCloth);
         }},
        {"860: the numbering of the flag table",
         860,
         {},
         {flag(16), market(33, 7, 3031, 3035, "coin", 6, 20), flag(34)},
         [](const ThingType& t) {
             EXPECT_EQ(t.getFlags(), ThingFlagPickupable | ThingFlagMarket | ThingFlagUsable);
             const MarketData& m = t.getMarketData();
             EXPECT_EQ(m.category, 7);
             EXPECT_EQ(m.tradeAs, 3031);
             EXPECT_EQ(m.showAs, 3035);
             EXPECT_EQ(m.name, "coin");
             EXPECT_EQ(m.restrictVocation, 6);
             EXPECT_EQ(m.requiredLevel, 20);
         }},
        {"800: 8 is chargeable without a payload",
         800,
         {},
         {flag(8), u16(9, 500)},
         [](const ThingType& t) {
             EXPECT_TRUE(t.isChargeable());
             EXPECT_TRUE(t.isWritable());
             EXPECT_FALSE(t.isWritableOnce());
             EXPECT_EQ(t.getMaxTextLength(), 500);
         }},
        {"760: 23 is the floor change",
         760,
         {},
         {flag(23)},
         [](const ThingType& t) { EXPECT_EQ(t.getFlags(), ThingFlagFloorChange); }},
        {"750: 5 is multi-use, 6 force-use, 20 a displacement without payload",
         750,
         {},
         {flag(5), flag(6), flag(20), pair16(16, 3, 40)},
         [](const ThingType& t) {
             EXPECT_EQ(t.getFlags(), ThingFlagMultiUse | ThingFlagForceUse | ThingFlagDisplacement | ThingFlagLight);
             // A displacement flag without a payload gives the default of 8, 8.
             EXPECT_EQ(t.getDisplacement(), Point(8, 8));
             EXPECT_EQ(t.getLight(), (Light{3, 40}));
         }},
        {"750: 17 floor change, 18 full ground, 22 minimap colour",
         750,
         {},
         {flag(17), flag(18), u16(22, 0x1D7)},
         [](const ThingType& t) {
             EXPECT_EQ(t.getFlags(), ThingFlagFloorChange | ThingFlagFullGround | ThingFlagMinimapColor);
             // Only the low byte of 0x1D7 is kept.
             EXPECT_EQ(t.getMinimapColor(), 0xD7);
         }},
        {"no version: no remapping, displacement 8, 8",
         0,
         {},
         {flag(24), flag(5)},
         [](const ThingType& t) {
             EXPECT_EQ(t.getFlags(), ThingFlagDisplacement | ThingFlagStackable);
             EXPECT_EQ(t.getDisplacement(), Point(8, 8));
         }},
        {"FeatureSignedDisplacement: signed displacement",
         1098,
         {Qln::FeatureSignedDisplacement},
         {pair16(25, -5, 7)},
         [](const ThingType& t) { EXPECT_EQ(t.getDisplacement(), Point(-5, 7)); }},
        {"without 116: unsigned displacement",
         1098,
         {},
         {pair16(25, -5, 7)},
         [](const ThingType& t) { EXPECT_EQ(t.getDisplacement(), Point(65531, 7)); }},
        {"payloads cut to 8 bits",
         1098,
         {},
         {u16(0, 0xABCD), pair16(22, 0x105, 0x1D7), u16(26, 0x110), u16(29, 0x1FF), u16(30, 0x102), u16(33, 0x103),
          u16(35, 0x1FF)},
         [](const ThingType& t) {
             // Ground speed keeps all 16 bits, while the other payloads keep only their low byte:
             // 0x105 gives 5, 0x1D7 gives 0xD7, 0x110 gives 0x10, 0x1FF gives 0xFF, 0x102 gives 2
             // and 0x103 gives 3.
             EXPECT_EQ(t.getGroundSpeed(), 0xABCD);
             EXPECT_EQ(t.getLight(), (Light{5, 0xD7}));
             EXPECT_EQ(t.getElevation(), 0x10);
             EXPECT_EQ(t.getMinimapColor(), 0xFF);
             EXPECT_EQ(t.getLensHelp(), 2);
             EXPECT_EQ(t.getClothSlot(), 3);
             EXPECT_EQ(t.getDefaultAction(), 0xFF);
         }},
    };
    // Every case reloads item 100 under its own version and features. useVersion first clears
    // every feature, so no case inherits another's. For example, without
    // FeatureSignedDisplacement, -5 reads back as the unsigned 16-bit 65531.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useVersion(c.version, c.features);
        ASSERT_TRUE(loadItems({withAttrs(c.attrs)}));
        c.check(item(100));
    }
}

TEST_F(DatFileTest, FrameGroupLayouts)
{
    DatGroup wide;
    wide.width = 2;
    wide.height = 2;
    wide.realSize = 64;
    wide.phases = 3;
    // 2 x 2 tiles with 3 phases need 2 * 2 * 3 = 12 ids.
    wide.spriteIds = range(1, 12);
    DatGroup patterned;
    patterned.patternX = 2;
    patterned.patternY = 3;
    patterned.patternZ = 2;
    patterned.layers = 2;
    ASSERT_TRUE(loadItems({withGroups({wide}), withGroups({patterned})}));

    const ThingType& a = item(100);
    EXPECT_EQ(a.getSize(), Size(2, 2));
    EXPECT_EQ(a.getRealSize(), 64);
    EXPECT_EQ(a.getAnimationPhases(), 3);
    EXPECT_EQ(a.getAnimator(), nullptr);
    EXPECT_EQ(a.getIdleAnimator(), nullptr);
    EXPECT_THAT(a.getSprites(), ElementsAreArray(range(1, 12)));
    const ThingType& b = item(101);
    EXPECT_EQ(b.getSize(), Size(1, 1));
    EXPECT_EQ(b.getRealSize(), 0);
    EXPECT_EQ(b.getLayers(), 2);
    EXPECT_EQ(b.getNumPatternX(), 2);
    EXPECT_EQ(b.getNumPatternY(), 3);
    EXPECT_EQ(b.getNumPatternZ(), 2);
    // 2 x 3 x 2 patterns times 2 layers give 24 ids.
    EXPECT_EQ(b.getSprites().size(), 24u);

    // Before 755 the file has no pattern depth; 32-bit ids with FeatureWideSpriteIds.
    useVersion(750, {Qln::FeatureWideSpriteIds});
    patterned.spriteIds = {70000};
    ASSERT_TRUE(loadItems({withGroups({patterned})}));
    // With no depth read, the same group has 2 x 3 patterns and 2 layers, which is 12 ids.
    EXPECT_EQ(item(100).getNumPatternZ(), 1);
    EXPECT_EQ(item(100).getSprites().size(), 12u);
    // The id 70000 survives only because ids are read as 32 bits.
    EXPECT_EQ(item(100).getSprites()[0], 70000u);
}

TEST_F(DatFileTest, SpriteLimit)
{
    DatGroup full;
    full.patternX = 16;
    full.patternY = 16;
    full.patternZ = 16;
    ASSERT_TRUE(loadItems({withGroups({full})}));
    // 16 * 16 * 16 = 4096, exactly the limit.
    EXPECT_EQ(item(100).getSprites().size(), 4096u);

    DatGroup over;
    over.patternX = 17;
    over.patternY = 241;
    // 17 * 241 = 4097, one over the limit.
    EXPECT_FALSE(loadItems({withGroups({over})}));
    EXPECT_THAT(logged(Fw::LogError),
                ElementsAre("ERROR: Failed to read dat '/things.dat': a thing type has more than 4096 sprites'"));

    // The limit counts every group of the record.
    useVersion(1098, {Qln::FeatureFrameGroups});
    DatGroup half;
    half.patternX = 16;
    half.patternY = 128;
    DatFile file;
    file.records[ThingCategoryCreature] = {withGroups({half, half})};
    // Two groups of 16 * 128 = 2048 ids each reach 4096 together, which still loads.
    EXPECT_TRUE(loadDat(file));
    half.phases = 2;
    file.records[ThingCategoryCreature] = {withGroups({half, DatGroup{}})};
    // Two phases make the first group 4096 ids on its own, so the second group pushes the record
    // past the limit.
    EXPECT_FALSE(loadDat(file));
}

TEST_F(DatFileTest, WideningToTheLargestGroup)
{
    useVersion(1098, {Qln::FeatureFrameGroups});
    DatGroup idle;
    idle.patternX = 4;
    idle.spriteIds = {1, 2, 3, 4};
    DatGroup moving;
    moving.type = 1;
    moving.width = 2;
    moving.height = 2;
    moving.patternX = 4;
    moving.phases = 2;
    moving.spriteIds = range(101, 32);
    DatFile file;
    file.records[ThingCategoryCreature] = {withGroups({idle, moving})};
    ASSERT_TRUE(loadDat(file));

    const ThingType& outfit = *g_things.getThingType(1, ThingCategoryCreature);
    // The type takes the size of its largest group.
    EXPECT_EQ(outfit.getSize(), Size(2, 2));
    EXPECT_EQ(outfit.getAnimationPhases(), 3);
    // The idle group is widened to the moving group's 2 x 2 frames: each of its four ids is
    // followed by three zeros, making 16 ids, then come the moving group's 2 * 2 * 4 * 2 = 32 ids
    // unchanged.
    std::vector<uint32_t> expected = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    const auto movingIds = range(101, 32);
    expected.insert(expected.end(), movingIds.begin(), movingIds.end());
    EXPECT_THAT(outfit.getSprites(), ElementsAreArray(expected));

    // Each frame is filled column by column: 2x1 gives (a, 0, b, 0), 1x2 gives (c, d, 0, 0).
    DatGroup across;
    across.width = 2;
    across.spriteIds = {7, 8};
    DatGroup down;
    down.height = 2;
    down.spriteIds = {9, 10};
    file.records[ThingCategoryCreature] = {withGroups({across, down})};
    ASSERT_TRUE(loadDat(file));
    EXPECT_THAT(g_things.getThingType(1, ThingCategoryCreature)->getSprites(), ElementsAre(7, 0, 8, 0, 9, 10, 0, 0));
}

TEST_F(DatFileTest, WideningFailures)
{
    useVersion(1098, {Qln::FeatureFrameGroups});
    DatGroup empty;
    empty.width = 0;
    DatGroup wide;
    wide.width = 2;
    wide.height = 2;
    DatFile file;
    file.records[ThingCategoryCreature] = {withGroups({empty, wide})};
    // A group of width 0 cannot be widened, so the load fails with the corrupt-data error for
    // creature 1.
    EXPECT_FALSE(loadDat(file));

    // Widening must not make a list beyond the limit a file may hold: 255 + 16 ids become
    // two frames of 255 x 16.
    DatGroup row;
    row.width = 255;
    DatGroup column;
    column.height = 16;
    file.records[ThingCategoryCreature] = {withGroups({row, column})};
    // Unwidened, the groups hold 255 and 16 ids, 271 in all. Widened to 255 x 16, each holds 4080,
    // 8160 together, which is past 4096.
    EXPECT_FALSE(loadDat(file));
    EXPECT_THAT(
        logged(Fw::LogError),
        ElementsAre(
            "ERROR: Failed to read dat '/things.dat': corrupt data (id: 1, category: 1, count: 0, lastAttr: 0)'",
            "ERROR: Failed to read dat '/things.dat': a thing type has more than 4096 sprites'"));
}

TEST_F(DatFileTest, AttributeCountLimit)
{
    const std::vector<DatAttr> many(254, flag(5));
    // 254 attributes load; repeating a flag only sets it again.
    ASSERT_TRUE(loadItems({withAttrs(many)}));
    EXPECT_TRUE(item(100).isStackable());

    std::vector<DatAttr> tooMany(254, flag(5));
    tooMany.push_back(flag(4));
    // The 255th attribute fails the record, and the log names the count 255 and the last code, 4.
    EXPECT_FALSE(loadItems({withAttrs(tooMany)}));
    EXPECT_THAT(
        logged(Fw::LogError),
        ElementsAre(
            "ERROR: Failed to read dat '/things.dat': corrupt data (id: 100, category: 0, count: 255, lastAttr: 4)'"));
}

TEST_F(DatFileTest, AnimatorsByGroupType)
{
    useVersion(1098, {Qln::FeatureAnimations, Qln::FeatureFrameGroups});
    DatGroup idle;
    idle.phases = 2;
    idle.animation = {1, 3, 1, {{10, 20}, {30, 30}}};
    DatGroup moving;
    moving.type = 1;
    moving.phases = 3;
    DatGroup other;
    other.type = 2;
    other.phases = 2;
    DatFile file;
    file.records[ThingCategoryItem] = {withGroups({idle})};
    // The creature record has an idle group (type 0), a moving group (type 1) and a group of type
    // 2, while the item record has one group.
    file.records[ThingCategoryCreature] = {withGroups({idle, moving, other})};
    ASSERT_TRUE(loadDat(file));

    const ThingType& outfit = *g_things.getThingType(1, ThingCategoryCreature);
    ASSERT_NE(outfit.getAnimator(), nullptr);
    ASSERT_NE(outfit.getIdleAnimator(), nullptr);
    // The main animator takes the moving group's 3 phases and the idle animator the idle group's
    // 2.
    EXPECT_EQ(outfit.getAnimator()->getAnimationPhases(), 3);
    EXPECT_EQ(outfit.getIdleAnimator()->getAnimationPhases(), 2);
    EXPECT_EQ(outfit.getIdleAnimator()->getLoopCount(), 3);
    EXPECT_FALSE(outfit.getIdleAnimator()->isAsync());
    EXPECT_EQ(outfit.getAnimationPhases(), 3); // the moving animator's count
    // The ids of all three 1 x 1 groups are kept: 2 + 3 + 2 = 7.
    EXPECT_EQ(outfit.getSprites().size(), 7u);

    // An item has one group, stored as the idle one.
    ASSERT_NE(item(100).getIdleAnimator(), nullptr);
    EXPECT_EQ(item(100).getAnimator(), nullptr);
    EXPECT_EQ(item(100).getAnimationPhases(), 2);

    // Without FeatureAnimations the file has no animation blocks and nobody gets an animator.
    useVersion(1098, {});
    ASSERT_TRUE(loadItems({withGroups({idle})}));
    EXPECT_EQ(item(100).getIdleAnimator(), nullptr);
    EXPECT_EQ(item(100).getAnimationPhases(), 2);
}

TEST_F(DatFileTest, CountsAndSignature)
{
    DatFile file;
    file.signature = 0xABCD1234;
    // Table sizes follow the counts, not the records: with no item records, a count of 50 still
    // gives 51 slots, all null.
    file.counts = {50, 1, 0, 0};
    file.records[ThingCategoryCreature] = {DatRecord{}};
    ASSERT_TRUE(loadDat(file));
    EXPECT_TRUE(g_things.isDatLoaded());
    EXPECT_EQ(g_things.getDatSignature(), 0xABCD1234u);
    // The content revision is the low 16 bits of the signature, so 0xABCD1234 gives 0x1234.
    EXPECT_EQ(g_things.getContentRevision(), 0x1234);

    const ThingTypeList& items = g_things.getThingTypes(ThingCategoryItem);
    ASSERT_EQ(items.size(), 51u);
    for (const ThingTypePtr& type : items)
        EXPECT_EQ(type, g_things.getNullThingType());
    const ThingTypePtr& outfit = g_things.getThingType(1, ThingCategoryCreature);
    EXPECT_FALSE(outfit->isNull());
    EXPECT_EQ(outfit->getId(), 1);
    EXPECT_EQ(outfit->getCategory(), ThingCategoryCreature);
    // An effect count of 0 still leaves slot 0.
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryEffect).size(), 1u);
}

// A market name is read with the checks of the stream's string reads: the longest allowed
// name loads, a longer one or one the file cuts fails with the stream's message.
TEST_F(DatFileTest, MarketNames)
{
    // The longest string the stream's read accepts.
    const std::string longest(FileStream::MaxStringLength, 'n');
    ASSERT_TRUE(
        loadItems({withAttrs({market(34, 1, 2, 3, longest, 4, 5)}), withAttrs({market(34, 1, 2, 3, "", 4, 5)})}));
    EXPECT_EQ(item(100).getMarketData().name, longest);
    EXPECT_EQ(item(100).getMarketData().requiredLevel, 5);
    EXPECT_TRUE(item(101).getMarketData().name.empty());
    EXPECT_EQ(item(101).getMarketData().restrictVocation, 4);

    // The first record's market name starts after the header (12 bytes), the code, three
    // numbers and its length.
    constexpr size_t NameStart = 12 + 1 + 6 + 2;
    const struct
    {
        std::string name;
        size_t cutAt; // 0: the whole file
        std::string error;
    } cases[] = {
        {longest + "n", 0, "[FileStream::getString] - Read failed because string is too big"},
        {"a name the file cuts", NameStart + 3, "[FileStream::getString] - Read failed"},
        {"a length the file cuts", NameStart - 1, "read failed"},
    };
    // The logger history is not cleared between cases, so each case adds one error and the check
    // compares against a running count.
    size_t errors = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        DatFile file;
        file.records[ThingCategoryItem] = {withAttrs({market(34, 1, 2, 3, c.name, 4, 5)})};
        std::string bytes = writeDat(file, format());
        // With cutAt 0 the whole file is written. NameStart + 3 stops inside the name, and
        // NameStart - 1 stops inside its 2-byte length.
        if (c.cutAt != 0)
            bytes.resize(c.cutAt);
        writeFile("things.dat", bytes);
        EXPECT_FALSE(g_things.loadDat("/things"));
        const std::vector<std::string> logged = this->logged(Fw::LogError);
        ASSERT_EQ(logged.size(), ++errors);
        EXPECT_EQ(logged.back(), "ERROR: Failed to read dat '/things.dat': in file '/things.dat': " + c.error + "'");
    }
}

TEST_F(DatFileTest, FailureKeepsWhatWasRead)
{
    // The Lua handler counts onLoadDat events; a failed load must fire none.
    run("loads = 0; g_things = { onLoadDat = function(name) loads = loads + 1 end }");
    DatFile file;
    file.signature = 0x99;
    file.records[ThingCategoryItem] = {withAttrs({flag(5)}), withAttrs({flag(4)}), withAttrs({flag(3)})};
    file.counts[ThingCategoryCreature] = 3;
    std::string bytes = writeDat(file, format());
    bytes.resize(bytes.size() - 1); // the last item's sprite id is cut
    writeFile("things.dat", bytes);

    EXPECT_FALSE(g_things.loadDat("/things"));
    // Partly read data stays, but the loader does not report itself as loaded.
    EXPECT_FALSE(g_things.isDatLoaded());
    // The signature was read before the failure and stays.
    EXPECT_EQ(g_things.getDatSignature(), 0x99u);
    EXPECT_THAT(logged(Fw::LogError),
                ElementsAre("ERROR: Failed to read dat '/things.dat': in file '/things.dat': read failed'"));
    // Items 100 and 101 were read in full before the cut, while 102 was not and keeps the null
    // type.
    EXPECT_TRUE(item(100).isStackable());
    EXPECT_TRUE(item(101).isContainer());
    EXPECT_TRUE(item(102).isNull());
    // Every table was sized before the records were read.
    EXPECT_EQ(g_things.getThingTypes(ThingCategoryCreature).size(), 4u);
    EXPECT_TRUE(g_things.getThingType(3, ThingCategoryCreature)->isNull());
    EXPECT_EQ(eval<int>("loads"), 0);
}

TEST_F(DatFileTest, FailureInTheCountsLeavesNullTypes)
{
    DatFile file;
    file.counts = {120, 5, 0, 0};
    std::string bytes = writeDat(file, format());
    bytes.resize(4 + 2 + 2 + 1); // the signature, two counts, half of the third
    writeFile("things.dat", bytes);

    expectLog(Fw::LogError, "Failed to read dat '/things.dat': in file '/things.dat': read failed");
    EXPECT_FALSE(g_things.loadDat("/things"));
    // The tables whose counts were read are sized and hold the null type in every slot.
    const ThingTypeList& items = g_things.getThingTypes(ThingCategoryItem);
    // 120 items give 121 slots and 5 creatures give 6; the effect count was cut, so only these two
    // tables are checked.
    ASSERT_EQ(items.size(), 121u);
    for (const ThingTypePtr& type : items)
        EXPECT_EQ(type, g_things.getNullThingType());
    ASSERT_EQ(g_things.getThingTypes(ThingCategoryCreature).size(), 6u);
    EXPECT_TRUE(g_things.getThingType(5, ThingCategoryCreature)->isNull());
}

TEST_F(DatFileTest, LoadEventAndFileNames)
{
    run("names = {}; g_things = { onLoadDat = function(name) names[#names + 1] = name end }");
    // loadItems loads '/things'; the second call passes the name with its extension, and both
    // events report '/things.dat'.
    ASSERT_TRUE(loadItems({DatRecord{}}));
    EXPECT_TRUE(g_things.loadDat("/things.dat"));
    EXPECT_EQ(eval<std::string>("table.concat(names, ',')"), "/things.dat,/things.dat");

    // A missing file logs an error and fires no event, so the event count stays 2.
    EXPECT_FALSE(g_things.loadDat("/missing"));
    EXPECT_EQ(eval<int>("#names"), 2);
    const auto errors = logged(Fw::LogError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], testing::StartsWith("ERROR: Failed to read dat '/missing.dat': unable to open file"));
    EXPECT_THAT(errors[0], testing::EndsWith("'"));
}

TEST_F(DatFileTest, EncryptedDataFileReadsTheSame)
{
    useVersion(1098, {Qln::FeatureAnimations, Qln::FeatureFrameGroups});
    // A record with a light of intensity 7 and colour 215, plus flag 5, then widened to 2 tiles
    // and 3 phases.
    DatRecord lamp = withAttrs({pair16(22, 7, 215), flag(5)});
    lamp.groups[0].width = 2;
    lamp.groups[0].phases = 3;
    // An outfit whose moving group reuses the lamp's group, so the encrypted read also covers
    // frame groups.
    DatRecord outfit = withGroups({DatGroup{}, lamp.groups[0]});
    outfit.groups[1].type = 1;
    DatFile file;
    file.records[ThingCategoryItem] = {lamp, lamp};
    file.records[ThingCategoryCreature] = {outfit};
    const std::string plain = writeDat(file, format());
    writeFile("plain.dat", plain);
    // The same bytes in the encrypted form; both files must load to identical tables.
    writeFile("corvale.dat", encryptDataFile(plain));

    ASSERT_TRUE(g_things.loadDat("/plain"));
    // Renders each type of every category as id, flags, light intensity, size, phases and sprite
    // ids, so two loads can be compared in full.
    const auto describe = [] {
        std::vector<std::string> out;
        for (uint8_t category = 0; category < ThingLastCategory; ++category)
            for (const ThingTypePtr& t : g_things.getThingTypes(static_cast<ThingCategory>(category)))
                out.push_back(fmt::format("{}:{}:{}:{}x{}:{}:{}", t->getId(), t->getFlags(), t->getLight().intensity,
                                          t->getWidth(), t->getHeight(), t->getAnimationPhases(),
                                          fmt::join(t->getSprites(), ",")));
        return out;
    };
    const auto fromPlain = describe();
    ASSERT_TRUE(g_things.loadDat("/corvale"));
    EXPECT_EQ(describe(), fromPlain);
    EXPECT_EQ(item(101).getLight().intensity, 7);
}

// The ids of a whole load share its arena's blocks: each type's ids must stay its own while
// later types and ids of the load fill the blocks after it (a widened outfit rewrites its own),
// and must stay readable in a type kept past a reload and past the tables' end.
TEST_F(DatFileTest, SpriteIdsOutliveTheirLoad)
{
    useVersion(1098, {Qln::FeatureWideSpriteIds, Qln::FeatureFrameGroups});
    constexpr uint32_t Items = 1500; // 64 ids each: several blocks of ids and types
    // Ids n * 1000 to n * 1000 + 63, distinct for every item.
    const auto idsOf = [](uint32_t n) { return range(n * 1000, 64); };
    DatFile file;
    for (uint32_t i = 0; i < Items; ++i) {
        DatGroup group;
        group.patternX = 8;
        group.patternY = 8;
        // 8 x 8 patterns take exactly the 64 ids.
        group.spriteIds = idsOf(i);
        file.records[ThingCategoryItem].push_back(withGroups({group}));
    }
    DatGroup idle;
    idle.spriteIds = {5};
    DatGroup moving;
    moving.type = 1;
    moving.width = 2;
    moving.spriteIds = {6, 7};
    file.records[ThingCategoryCreature] = {withGroups({idle, moving}), withGroups({idle})};
    ASSERT_TRUE(loadDat(file));

    for (uint32_t i = 0; i < Items; ++i)
        ASSERT_EQ(item(static_cast<uint16_t>(100 + i)).getSprites(), idsOf(i)) << "item " << 100 + i;
    // The first outfit is widened: its idle 1 x 1 id 5 becomes 5, 0 in the moving group's 2 x 1
    // frame, followed by the moving ids 6 and 7.
    EXPECT_THAT(g_things.getThingType(1, ThingCategoryCreature)->getSprites(), ElementsAre(5, 0, 6, 7));
    // A single group is not widened.
    EXPECT_THAT(g_things.getThingType(2, ThingCategoryCreature)->getSprites(), ElementsAre(5));

    // Held across the reload and terminate below; their ids must still read back unchanged.
    const ThingTypePtr first = g_things.getThingType(100, ThingCategoryItem);
    const ThingTypePtr last = g_things.getThingType(static_cast<uint16_t>(100 + Items - 1), ThingCategoryItem);
    DatGroup other;
    other.spriteIds = {42};
    ASSERT_TRUE(loadItems({withGroups({other})}));
    // The reload's item 100 is a new type, while the held first type keeps the old ids.
    EXPECT_THAT(item(100).getSprites(), ElementsAre(42));
    EXPECT_EQ(first->getSprites(), idsOf(0));
    EXPECT_EQ(last->getSprites(), idsOf(Items - 1));

    g_things.terminate();
    g_things.init();
    EXPECT_EQ(first->getSprites(), idsOf(0));
    EXPECT_EQ(last->getSprites(), idsOf(Items - 1));
}

// The animators, their durations and the market details of a load's types sit in its arena
// beside the types and their sprite ids: each type's must stay its own while the rest of the
// load fills the blocks after them, and must stay readable in a type kept past a reload and
// past the tables' end. A type's details own a name on the heap, which the leak sanitizer
// reports when the type goes without destroying them.
TEST_F(DatFileTest, AnimatorsAndDetailsOutliveTheirLoad)
{
    useVersion(1098, {Qln::FeatureAnimations, Qln::FeatureFrameGroups});
    constexpr uint16_t Items = 3000; // several blocks of types, parts and ids
    // Three distinct phases per item; the smallest lower bound, n + 1, is what getMinDuration must
    // return.
    const auto durationsOf = [](uint16_t n) {
        return std::vector<std::pair<uint32_t, uint32_t>>{{n + 1u, n + 2u}, {n + 3u, n + 4u}, {n + 5u, n + 5u}};
    };
    const auto nameOf = [](uint16_t n) { return fmt::format("market name of item number {}", n); };
    DatFile file;
    for (uint16_t i = 0; i < Items; ++i) {
        DatGroup group;
        group.phases = 3;
        group.animation = {1, 0, 2, durationsOf(i)};
        group.spriteIds = range(i * 10u, 3);
        DatRecord record = withGroups({group});
        // Each item gets its own tradeAs value i and its own name, so a mix-up between types
        // shows.
        record.attrs = {market(34, 1, i, i, nameOf(i), 0, 8)};
        file.records[ThingCategoryItem].push_back(record);
    }
    DatGroup idle;
    idle.phases = 2;
    idle.animation = {0, 0, 0, {{7, 8}, {9, 10}}};
    DatGroup moving = idle;
    moving.type = 1;
    moving.animation = {0, 0, 1, {{11, 12}, {13, 14}}};
    file.records[ThingCategoryCreature] = {withGroups({idle, moving})};
    ASSERT_TRUE(loadDat(file));

    // An ASSERT inside the lambda returns only from the lambda, so the remaining items are still
    // checked.
    const auto expectItem = [&](const ThingType& type, uint16_t i) {
        SCOPED_TRACE(i);
        const ThingAnimator* animator = type.getIdleAnimator();
        ASSERT_NE(animator, nullptr);
        const std::vector<std::pair<uint32_t, uint32_t>> expected = durationsOf(i);
        ASSERT_EQ(animator->getPhaseDurations().size(), expected.size());
        for (size_t p = 0; p < expected.size(); ++p) {
            EXPECT_EQ(animator->getPhaseDurations()[p].first, expected[p].first);
            EXPECT_EQ(animator->getPhaseDurations()[p].second, expected[p].second);
        }
        EXPECT_EQ(animator->getMinDuration(), i + 1);
        EXPECT_EQ(type.getMarketData().name, nameOf(i));
        EXPECT_EQ(type.getMarketData().tradeAs, i);
        EXPECT_EQ(type.getSprites(), range(i * 10u, 3));
    };
    for (uint16_t i = 0; i < Items; ++i)
        expectItem(item(static_cast<uint16_t>(100 + i)), i);
    const ThingTypePtr outfit = g_things.getThingType(1, ThingCategoryCreature);
    ASSERT_NE(outfit->getAnimator(), nullptr);
    ASSERT_NE(outfit->getIdleAnimator(), nullptr);
    EXPECT_EQ(outfit->getIdleAnimator()->getPhaseDurations()[1], ThingAnimator::PhaseDuration(9, 10));
    EXPECT_EQ(outfit->getAnimator()->getPhaseDurations()[0], ThingAnimator::PhaseDuration(11, 12));
    // The moving group's start phase differs from the idle group's, so mixed-up animators would
    // show.
    EXPECT_EQ(outfit->getAnimator()->getStartPhase(), 1);

    const ThingTypePtr first = g_things.getThingType(100, ThingCategoryItem);
    const ThingTypePtr last = g_things.getThingType(100 + Items - 1, ThingCategoryItem);
    // The reload's record has no market attribute, so the new item 100 shows an empty name while
    // the held types keep theirs.
    ASSERT_TRUE(loadItems({withGroups({idle})}));
    expectItem(*first, 0);
    expectItem(*last, Items - 1);
    EXPECT_EQ(item(100).getIdleAnimator()->getPhaseDurations()[0], ThingAnimator::PhaseDuration(7, 8));
    EXPECT_TRUE(item(100).getMarketData().name.empty());

    // After terminate the tables are empty; the held types and outfit must still read their
    // animators, durations and details.
    g_things.terminate();
    g_things.init();
    expectItem(*first, 0);
    expectItem(*last, Items - 1);
    EXPECT_EQ(outfit->getAnimator()->getPhaseDurations()[1], ThingAnimator::PhaseDuration(13, 14));
}
