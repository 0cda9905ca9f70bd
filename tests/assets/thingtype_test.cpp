/*
 * Tests ThingType, the appearance type of an item: its default state, how attribute codes map onto
 * bits of its flag word, the mean price it derives from trader data, the light colour and tint
 * overrides, the pathable flag, and sprite index arithmetic. Types are built either directly or by
 * writing a DatRecord at client version 860 and unserializing it, so each code reaches the type
 * unchanged. The fixture's useVersion(860) keeps the tables loaded through AssetTest on that same
 * version, and each test checks the type through its getters only.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "assets/appearances.pb.h"
#include "assettest.h"
#include "support/printers.h"

using namespace fixtures;

namespace {

// The flag bit of each attribute code, written out from the flag table (none: no bit).
std::optional<int> expectedBit(int code)
{
    // Codes 0 to 8 keep their own bit, and 9 to 36 move up by one because bit 9 belongs to code
    // 254; code 21, for instance, gives bit 22.
    if (code <= 8)
        return code;
    if (code <= 36)
        return code + 1;
    if (code == 37)
        return 43;
    // Code 38 falls through to no bit, and 39 to 43 move down by one onto bits 38 to 42.
    if (code >= 39 && code <= 43)
        return code - 1;
    switch (code) {
    case 44: return 45;
    case 251: return 44;
    case 252: return 48;
    case 254: return 9;
    default: return std::nullopt;
    }
}

// One record read at version 860 (no remapping).
ThingTypePtr typeFromRecord(const DatRecord& record, uint16_t id = 100)
{
    auto type = std::make_shared<ThingType>();
    DatFormat format;
    format.clientVersion = 860;
    // The id comes from unserialize and not from the record, so one empty record can stand for any
    // id, as MeanPrice does with its coin ids.
    type->unserialize(id, ThingCategoryItem, memoryStream(writeDatRecord(record, false, format)));
    return type;
}

DatRecord withLight(int intensity, int color)
{
    DatRecord record;
    // Attribute code 21 with two 16-bit values, intensity first and colour second.
    record.attrs = {pair16(21, intensity, color)};
    return record;
}

} // namespace

// Attribute codes in these tests are those of the flag table: version 860 remaps nothing.
class ThingTypeTest : public AssetTest
{
protected:
    void SetUp() override
    {
        AssetTest::SetUp();
        useVersion(860, {});
    }
};

TEST_F(ThingTypeTest, CreatedEmpty)
{
    const ThingType type;
    EXPECT_EQ(type.getCategory(), ThingInvalidCategory);
    EXPECT_TRUE(type.isNull());
    EXPECT_EQ(type.getSize(), Size(-1, -1));
    EXPECT_EQ(type.getFlags(), 0u);
    EXPECT_EQ(type.getLight(), (Light{0, 215}));
    EXPECT_EQ(type.getOpaque(), -1);
    EXPECT_FLOAT_EQ(type.getOpacity(), 1.f);
    EXPECT_EQ(type.getTintColor(), Color::white);
    EXPECT_FALSE(type.hasTint());
    EXPECT_EQ(type.getAnimationPhases(), 0);
    EXPECT_EQ(type.getAnimator(), nullptr);
    EXPECT_TRUE(type.getSprites().empty());
    EXPECT_EQ(type.getMeanPrice(), 0);
}

TEST_F(ThingTypeTest, HasAttributeOverEveryCode)
{
    // Item 100 + c carries only attribute c; every code is then tested on every item.
    std::vector<DatRecord> records;
    for (int code = 0; code < 255; ++code) {
        DatRecord record;
        record.attrs = {attributeOf(static_cast<uint8_t>(code))};
        records.push_back(record);
    }
    ASSERT_TRUE(loadItems(records));

    for (int code = 0; code < 255; ++code) {
        const ThingType& type = item(static_cast<uint16_t>(100 + code));
        const auto bit = expectedBit(code);
        // An item whose code has no bit must report an empty flag word; any other item has exactly
        // its one bit set.
        EXPECT_EQ(type.getFlags(), bit ? 1ull << *bit : 0u) << "code " << code;
        for (int tested = 0; tested < 256; ++tested) {
            // hasAttribute must hold only where the tested code maps to the same bit as the loaded
            // one; codes without a bit, 255 among them, must read false on every item.
            const bool expected = bit && expectedBit(tested) == bit;
            if (type.hasAttribute(static_cast<ThingAttr>(tested)) != expected)
                ADD_FAILURE() << "code " << code << " tested with " << tested;
        }
    }
}

TEST_F(ThingTypeTest, MeanPrice)
{
    const struct
    {
        uint16_t id;
        std::vector<uint32_t> prices;
        int mean;
    } cases[] = {
        {3043, {10, 20}, 10000}, // the coin table wins over NPC data
        {3031, {}, 1},
        {3035, {}, 100},
        {100, {}, 0},
        {100, {10, 15}, 12},
        {100, {INT_MAX, INT_MAX - 2}, INT_MAX - 1},
        {100, {UINT32_MAX, UINT32_MAX}, INT_MAX},
    };
    // The mean of the buy prices truncates, so 10 and 15 give 12. INT_MAX and INT_MAX - 2 must
    // average to INT_MAX - 1 without overflow, two UINT32_MAX prices clamp to INT_MAX, and an id
    // with no traders and no coin entry gives 0.
    for (const auto& c : cases) {
        // Traders come from the catalogue's flags, laid over a dat type here.
        const ThingTypePtr type = typeFromRecord(DatRecord{}, c.id);
        quillon::protobuf::appearances::AppearanceFlags flags;
        for (const uint32_t price : c.prices) {
            auto* npc = flags.add_npcsaledata();
            npc->set_buy_price(price);
            // Only buy prices feed the mean, so each sale price is a fixed 1.
            npc->set_sale_price(1);
        }
        type->applyAppearanceFlags(flags);
        EXPECT_EQ(type->getMeanPrice(), c.mean) << c.id << " with " << c.prices.size() << " prices";
    }
}

TEST_F(ThingTypeTest, LightColourOverride)
{
    const ThingTypePtr type = typeFromRecord(withLight(4, 30));
    // Colours 0 to 215 replace the record's colour, and 215 itself is accepted. Any value outside
    // that range, such as 300, 216 or -1, brings back the colour read from the record, which is 30
    // here. The intensity is never changed.
    type->osvLuz(300);
    EXPECT_EQ(type->getLight(), (Light{4, 30}));
    type->osvLuz(5);
    EXPECT_EQ(type->getLight().color, 5);
    type->osvLuz(216);
    EXPECT_EQ(type->getLight().color, 30);
    type->osvLuz(215);
    EXPECT_EQ(type->getLight().color, 215);
    type->osvLuz(-1);
    EXPECT_EQ(type->getLight().color, 30);
    EXPECT_EQ(type->getLight().intensity, 4);
}

TEST_F(ThingTypeTest, TintAndPathable)
{
    ThingType type;
    // Eight hex digits carry alpha, and 80 gives 128.
    type.osvTinta("#ff000080");
    EXPECT_TRUE(type.hasTint());
    EXPECT_EQ(type.getTintColor(), Color(255, 0, 0, 128));
    // Clearing the tint puts the colour back to white and makes hasTint false.
    type.osvTinta("");
    EXPECT_FALSE(type.hasTint());
    EXPECT_EQ(type.getTintColor(), Color::white);

    type.setPathable(false);
    EXPECT_TRUE(type.isNotPathable());
    // setPathable touches only the NotPathable bit, so the flag word goes from that single bit
    // back to 0.
    EXPECT_EQ(type.getFlags(), ThingFlagNotPathable);
    type.setPathable(true);
    EXPECT_FALSE(type.isNotPathable());
    EXPECT_EQ(type.getFlags(), 0u);
}

TEST_F(ThingTypeTest, SpriteIndexFormulas)
{
    DatRecord record;
    DatGroup& g = record.groups[0];
    g.width = 2;
    g.height = 3;
    g.layers = 2;
    g.patternX = 3;
    g.patternY = 2;
    g.patternZ = 2;
    g.phases = 2;
    // The group has 2 by 3 tiles, 2 layers, a 3 by 2 by 2 pattern and 2 phases, so 2*3*2*3*2*2*2 =
    // 288 sprites.
    const ThingTypePtr type = typeFromRecord(record);

    const struct
    {
        int w, h, layer, x, y, z, phase;
        size_t dat;   // one sprite per tile
        size_t sheet; // one sprite per frame
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0},    {1, 0, 0, 0, 0, 0, 0, 1, 0},
        {0, 1, 0, 0, 0, 0, 0, 2, 0},    {0, 0, 1, 0, 0, 0, 0, 6, 1},
        {0, 0, 0, 1, 0, 0, 0, 12, 2},   {0, 0, 0, 0, 1, 0, 0, 36, 6},
        {0, 0, 0, 0, 0, 1, 0, 72, 12},  {0, 0, 0, 0, 0, 0, 1, 144, 24},
        {1, 2, 1, 2, 1, 1, 1, 287, 47}, // the last sprite
        {0, 0, 0, 0, 0, 0, 3, 144, 24}, // phases wrap
    };
    // Dat indices step by 1 per column, 2 per row, 6 per layer, 12 per pattern x, 36 per y, 72 per
    // z and 144 per phase. Sheet indices ignore w and h and step by 1, 2, 6, 12 and 24. The last
    // case gives 1+4+6+24+36+72+144 = 287 and 1+4+6+12+24 = 47, and phase 3 is taken modulo 2.
    for (const auto& c : cases) {
        type->setSheetSprites(false);
        EXPECT_EQ(type->getSpriteIndex(c.w, c.h, c.layer, c.x, c.y, c.z, c.phase), c.dat) << c.dat;
        type->setSheetSprites(true);
        EXPECT_EQ(type->getSpriteIndex(c.w, c.h, c.layer, c.x, c.y, c.z, c.phase), c.sheet) << c.sheet;
    }
    EXPECT_EQ(type->getSprites().size(), 288u);
}
