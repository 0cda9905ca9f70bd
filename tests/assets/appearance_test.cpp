/*
 * Checks how ThingType::unserializeAppearance turns an appearance message into a thing type: its
 * flag bits and the values they carry, its sprite ids and animators per frame group, its size from
 * the sprite sheet that covers its first sprite, the 4096-sprite limit, short sprite lists, and
 * the flags-only reading under FeatureOldAssetFiles. Every case builds a message with the
 * `appearance` helper, edits it, and reads it through `read`, which gives each case a new
 * ThingType so nothing carries over between rows. Some tests first call useSpriteSize or
 * useVersion, because the result of a read depends on the sprite size and client version in force
 * at that moment.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "assets/thinganimator.h"
#include "assettest.h"
#include "core/stdext/exception.h"
#include "fixtures/assets/cataloguewriter.h"
#include "support/printers.h"

using namespace fixtures;
using testing::ElementsAre;
using testing::ElementsAreArray;
using Flags = appearances::AppearanceFlags;

namespace {

// Shifts a 64-bit one, so flags above bit 31, such as bit(50), do not overflow an int.
uint64_t bit(int n) { return 1ull << n; }

// The id is cast to 16 bits before the call, so an id of 70000 would be read as 4464; the category
// is an item unless the caller names another.
ThingTypePtr read(const appearances::Appearance& a, ThingCategory category = ThingCategoryItem)
{
    auto type = std::make_shared<ThingType>();
    type->unserializeAppearance(static_cast<uint16_t>(a.id()), category, a);
    return type;
}

// Starts every flag row from appearance 100, named "sword" and with no frame groups, so a row sees
// only the effect of the flags it sets.
ThingTypePtr withFlags(const std::function<void(Flags&)>& set)
{
    appearances::Appearance a = appearance(100, {}, "sword");
    set(*a.mutable_flags());
    return read(a);
}

} // namespace

using AppearanceTest = AssetTest;

// Each row compares the whole flag mask, not one bit, so it also proves that setting a field
// raises no other bit.
TEST_F(AppearanceTest, FlagTable)
{
    const struct
    {
        const char* name;
        std::function<void(Flags&)> set;
        uint64_t flags;
        std::function<void(const ThingType&)> check;
    } rows[] = {
        {"bank", [](Flags& f) { f.mutable_bank()->set_waypoints(150); }, bit(0),
         [](const ThingType& t) { EXPECT_EQ(t.getGroundSpeed(), 150); }},
        {"bank without waypoints", [](Flags& f) { f.mutable_bank(); }, bit(0), nullptr},
        {"clip", [](Flags& f) { f.set_clip(true); }, bit(1), nullptr},
        {"clip false", [](Flags& f) { f.set_clip(false); }, 0, nullptr},
        {"bottom", [](Flags& f) { f.set_bottom(true); }, bit(2), nullptr},
        {"bottom false", [](Flags& f) { f.set_bottom(false); }, bit(2), nullptr},
        {"top false", [](Flags& f) { f.set_top(false); }, bit(3), nullptr},
        {"container", [](Flags& f) { f.set_container(true); }, bit(4), nullptr},
        {"cumulative", [](Flags& f) { f.set_cumulative(true); }, bit(5), nullptr},
        {"forceuse", [](Flags& f) { f.set_forceuse(true); }, bit(6), nullptr},
        {"multiuse", [](Flags& f) { f.set_multiuse(true); }, bit(7), nullptr},
        {"write", [](Flags& f) { f.mutable_write()->set_max_text_length(200); }, bit(8),
         [](const ThingType& t) { EXPECT_EQ(t.getMaxTextLength(), 200); }},
        {"write_once", [](Flags& f) { f.mutable_write_once()->set_max_text_length_once(300); }, bit(10),
         [](const ThingType& t) { EXPECT_EQ(t.getMaxTextLength(), 300); }},
        {"write and write_once",
         [](Flags& f) {
             // Setting write_once before write shows that the once-length of 300 wins over 200
             // whatever the order, while both bits 8 and 10 are raised.
             f.mutable_write_once()->set_max_text_length_once(300);
             f.mutable_write()->set_max_text_length(200);
         },
         bit(8) | bit(10), [](const ThingType& t) { EXPECT_EQ(t.getMaxTextLength(), 300); }},
        {"liquidcontainer", [](Flags& f) { f.set_liquidcontainer(true); }, bit(11), nullptr},
        {"liquidpool", [](Flags& f) { f.set_liquidpool(true); }, bit(12), nullptr},
        {"unpass", [](Flags& f) { f.set_unpass(true); }, bit(13), nullptr},
        {"unmove", [](Flags& f) { f.set_unmove(true); }, bit(14), nullptr},
        {"unsight", [](Flags& f) { f.set_unsight(true); }, bit(15), nullptr},
        {"avoid", [](Flags& f) { f.set_avoid(true); }, bit(16), nullptr},
        {"take", [](Flags& f) { f.set_take(true); }, bit(17), nullptr},
        {"hang", [](Flags& f) { f.set_hang(true); }, bit(18), nullptr},
        {"hook south 1", [](Flags& f) { f.mutable_hook()->set_south(appearances::HOOK_TYPE_SOUTH); }, bit(19), nullptr},
        {"hook south 2", [](Flags& f) { f.mutable_hook()->set_south(appearances::HOOK_TYPE_EAST); }, bit(20), nullptr},
        {"hook east 1", [](Flags& f) { f.mutable_hook()->set_east(appearances::HOOK_TYPE_SOUTH); }, bit(19), nullptr},
        {"hook east 2", [](Flags& f) { f.mutable_hook()->set_east(appearances::HOOK_TYPE_EAST); }, bit(20), nullptr},
        {"hook empty", [](Flags& f) { f.mutable_hook(); }, 0, nullptr},
        {"rotate", [](Flags& f) { f.set_rotate(true); }, bit(21), nullptr},
        {"light",
         [](Flags& f) {
             // A color of 300 is expected back as 300 & 0xFF = 44, so the color is cut to 8 bits;
             // the brightness of 4 is kept.
             f.mutable_light()->set_brightness(4);
             f.mutable_light()->set_color(300);
         },
         bit(22),
         [](const ThingType& t) {
             EXPECT_EQ(t.getLight(), (Light{4, 300 & 0xFF}));
         }},
        {"dont_hide", [](Flags& f) { f.set_dont_hide(true); }, bit(23), nullptr},
        {"translucent", [](Flags& f) { f.set_translucent(true); }, bit(24), nullptr},
        {"shift",
         [](Flags& f) {
             // The shift comes back as the displacement Point(8, 16).
             f.mutable_shift()->set_x(8);
             f.mutable_shift()->set_y(16);
         },
         bit(25), [](const ThingType& t) { EXPECT_EQ(t.getDisplacement(), Point(8, 16)); }},
        {"height", [](Flags& f) { f.mutable_height()->set_elevation(16); }, bit(26),
         [](const ThingType& t) { EXPECT_EQ(t.getElevation(), 16); }},
        {"lying_object", [](Flags& f) { f.set_lying_object(true); }, bit(27), nullptr},
        {"animate_always", [](Flags& f) { f.set_animate_always(true); }, bit(28), nullptr},
        {"automap", [](Flags& f) { f.mutable_automap()->set_color(121); }, bit(29),
         [](const ThingType& t) { EXPECT_EQ(t.getMinimapColor(), 121); }},
        {"lenshelp", [](Flags& f) { f.mutable_lenshelp()->set_id(1112); }, bit(30),
         [](const ThingType& t) { EXPECT_EQ(t.getLensHelp(), 1112 & 0xFF); }},
        {"fullbank", [](Flags& f) { f.set_fullbank(true); }, bit(31), nullptr},
        {"ignore_look", [](Flags& f) { f.set_ignore_look(true); }, bit(32), nullptr},
        {"clothes", [](Flags& f) { f.mutable_clothes()->set_slot(8); }, bit(33),
         [](const ThingType& t) { EXPECT_EQ(t.getClothSlot(), 8); }},
        {"market",
         [](Flags& f) {
             // The market category SWORDS is expected to read as 20, and the trade and show ids to
             // pass through unchanged.
             auto* m = f.mutable_market();
             m->set_category(appearances::ITEM_CATEGORY_SWORDS);
             m->set_trade_as_object_id(3264);
             m->set_show_as_object_id(3265);
             // This name is ignored: with FeatureOldAssetFiles off the market name is the type's
             // own name, "sword", from withFlags.
             m->set_name("not this name");
             // These four professions are expected to combine into the vocation mask 5, and the
             // next row expects PROMOTED alone to give 1 << 9.
             m->add_restrict_to_profession(appearances::PLAYER_PROFESSION_KNIGHT);
             m->add_restrict_to_profession(appearances::PLAYER_PROFESSION_SORCERER);
             m->add_restrict_to_profession(appearances::PLAYER_PROFESSION_ANY);
             m->add_restrict_to_profession(appearances::PLAYER_PROFESSION_NONE);
             m->set_minimum_level(20);
         },
         bit(34),
         [](const ThingType& t) {
             // The check reads the market data through the getter's reference.
             const MarketData& m = t.getMarketData();
             EXPECT_EQ(m.category, 20);
             EXPECT_EQ(m.tradeAs, 3264);
             EXPECT_EQ(m.showAs, 3265);
             EXPECT_EQ(m.name, "sword"); // the type's name with FeatureOldAssetFiles off
             EXPECT_EQ(m.restrictVocation, 5);
             EXPECT_EQ(m.requiredLevel, 20);
         }},
        {"market for the promoted",
         [](Flags& f) { f.mutable_market()->add_restrict_to_profession(appearances::PLAYER_PROFESSION_PROMOTED); },
         bit(34), [](const ThingType& t) { EXPECT_EQ(t.getMarketData().restrictVocation, 1 << 9); }},
        {"usable", [](Flags& f) { f.set_usable(true); }, 0, nullptr},
        {"wrap", [](Flags& f) { f.set_wrap(true); }, bit(36), nullptr},
        {"unwrap", [](Flags& f) { f.set_unwrap(true); }, bit(37), nullptr},
        {"wearout", [](Flags& f) { f.set_wearout(true); }, bit(38), nullptr},
        {"clockexpire", [](Flags& f) { f.set_clockexpire(true); }, bit(39), nullptr},
        {"expire", [](Flags& f) { f.set_expire(true); }, bit(40), nullptr},
        {"expirestop", [](Flags& f) { f.set_expirestop(true); }, bit(41), nullptr},
        {"deco_kit", [](Flags& f) { f.set_deco_kit(true); }, bit(41), nullptr},
        {"show_off_socket", [](Flags& f) { f.set_show_off_socket(true); }, bit(42), nullptr},
        {"topeffect", [](Flags& f) { f.set_topeffect(true); }, bit(43), nullptr},
        {"default_action", [](Flags& f) { f.mutable_default_action()->set_action(appearances::PLAYER_ACTION_OPEN); }, 0,
         [](const ThingType& t) { EXPECT_EQ(t.getDefaultAction(), 3); }},
        {"npcsaledata",
         [](Flags& f) {
             // The first NPC entry fills every field; the second sets only a buy price of 40, so
             // the mean of 30 is the mean of the buy prices 20 and 40, not of the sale prices.
             auto* npc = f.add_npcsaledata();
             npc->set_name("Trader");
             npc->set_location("Port");
             npc->set_sale_price(50);
             npc->set_buy_price(20);
             npc->set_currency_object_type_id(3031);
             npc->set_currency_quest_flag_display_name("gold");
             f.add_npcsaledata()->set_buy_price(40);
         },
         bit(46),
         [](const ThingType& t) {
             // ASSERT stops the lambda before it reads [0] when fewer than two entries came
             // through.
             ASSERT_EQ(t.getNpcSaleData().size(), 2u);
             const NPCData& npc = t.getNpcSaleData()[0];
             EXPECT_EQ(npc.name, "Trader");
             EXPECT_EQ(npc.location, "Port");
             EXPECT_EQ(npc.salePrice, 50u);
             EXPECT_EQ(npc.buyPrice, 20u);
             EXPECT_EQ(npc.currencyObjectTypeId, 3031u);
             EXPECT_EQ(npc.currencyQuestFlagDisplayName, "gold");
             EXPECT_EQ(t.getMeanPrice(), 30);
         }},
        {"ammo", [](Flags& f) { f.set_ammo(true); }, bit(47), nullptr},
        {"dual_wielding", [](Flags& f) { f.set_dual_wielding(true); }, bit(49), nullptr},
        {"skillwheel_gem",
         [](Flags& f) {
             // The gem's quality and vocation are read back as unsigned values.
             f.mutable_skillwheel_gem()->set_gem_quality_id(2);
             f.mutable_skillwheel_gem()->set_vocation_id(4);
         },
         bit(50),
         [](const ThingType& t) {
             EXPECT_EQ(t.getSkillWheelGemQualityId(), 2u);
             EXPECT_EQ(t.getSkillWheelGemVocationId(), 4u);
         }},
        {"upgradeclassification", [](Flags& f) { f.mutable_upgradeclassification()->set_upgrade_classification(3); }, 0,
         [](const ThingType& t) { EXPECT_EQ(t.getClassification(), 3); }},
        {"fields that are not read",
         [](Flags& f) {
             // Each of these fields is set, yet the row expects flags of 0, so none of them is
             // mapped to a bit.
             f.set_no_movement_animation(true);
             f.set_corpse(true);
             f.set_player_corpse(true);
             f.set_reportable(true);
             f.set_hook_south(true);
             f.set_hook_east(true);
             f.set_reverse_addons_east(true);
             f.mutable_transparencylevel()->set_level(50);
             f.mutable_changedtoexpire()->set_former_object_typeid(5);
             f.mutable_cyclopediaitem()->set_cyclopedia_type(5);
         },
         0, nullptr},
    };
    // SCOPED_TRACE puts the row's name on any failure inside it, including failures in its check.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ThingTypePtr type = withFlags(row.set);
        EXPECT_EQ(type->getFlags(), row.flags);
        if (row.check)
            row.check(*type);
    }
}

// Group 0 has 3 phases of 4 patterns, which take ids 100 to 111; group 1 has no phases, counts as
// one, and takes 500 to 503, so the expected 4 phases are 3 plus 1.
TEST_F(AppearanceTest, FramesAndPhases)
{
    // 3 phases of 4 x 1 x 1 take 12 ids, then a group without phases takes 4 more.
    const ThingTypePtr type = read(appearance(7,
                                              {{.fixedFrameGroup = 0, .patternX = 4, .phases = 3, .firstSprite = 100},
                                               {.fixedFrameGroup = 1, .patternX = 4, .phases = 0, .firstSprite = 500}},
                                              "rat"),
                                   ThingCategoryCreature);
    EXPECT_EQ(type->getId(), 7);
    EXPECT_EQ(type->getCategory(), ThingCategoryCreature);
    EXPECT_FALSE(type->isNull());
    EXPECT_EQ(type->getName(), "rat");
    EXPECT_EQ(type->getAnimationPhases(), 4);
    std::vector<uint32_t> ids;
    for (uint32_t i = 100; i < 112; ++i)
        ids.push_back(i);
    for (uint32_t i = 500; i < 504; ++i)
        ids.push_back(i);
    EXPECT_EQ(type->getSprites(), ids);
    // Ids read from a message are expected to be sheet sprites, unlike the flags-only read in
    // FeatureHundredReadsOnlyFlags.
    EXPECT_TRUE(type->usesSheetSprites());
    ASSERT_NE(type->getIdleAnimator(), nullptr);
    // Only fixed group 0 has more than one phase, so there is an idle animator with 3 phases and
    // no moving animator.
    EXPECT_EQ(type->getIdleAnimator()->getAnimationPhases(), 3);
    EXPECT_EQ(type->getAnimator(), nullptr);
    // One sheet sprite per frame.
    EXPECT_EQ(type->getSpriteIndex(0, 0, 0, 3, 0, 0, 2), 11u);

    // The last group sets the pattern sizes; patterns and layers are cut to 8 bits.
    const ThingTypePtr cut = read(appearance(8, {{.patternX = 2, .patternY = 3, .patternZ = 257, .layers = 2}}));
    EXPECT_EQ(cut->getNumPatternX(), 2);
    EXPECT_EQ(cut->getNumPatternY(), 3);
    EXPECT_EQ(cut->getNumPatternZ(), 1);
    EXPECT_EQ(cut->getLayers(), 2);
    EXPECT_EQ(cut->getSprites().size(), 2u * 3 * 1 * 2);
    // An appearance without frame groups that mark it opaque reads as 0.
    EXPECT_EQ(cut->getOpaque(), 0);
}

// A moving animator is expected only for fixed group 1 with more than one phase; groups 0 and 2
// and an unset group give an idle one, and one or zero phases give neither.
TEST_F(AppearanceTest, AnimatorsByFixedFrameGroup)
{
    const struct
    {
        // A value of -1 leaves the field unset, and the case expects it to act as group 0.
        int fixed; // -1: not set, read as 0
        int phases;
        bool moving;
        bool idle;
    } cases[] = {
        {1, 2, true, false},  {0, 2, false, true},  {2, 5, false, true},
        {-1, 2, false, true}, {1, 1, false, false}, {0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.fixed << ", " << c.phases << " phases");
        const ThingTypePtr type = read(appearance(1, {{.fixedFrameGroup = c.fixed, .phases = c.phases}}));
        EXPECT_EQ(type->getAnimator() != nullptr, c.moving);
        EXPECT_EQ(type->getIdleAnimator() != nullptr, c.idle);
        // Zero phases still count as one.
        EXPECT_EQ(type->getAnimationPhases(), std::max(1, c.phases));
    }
}

TEST_F(AppearanceTest, SizeFromTheCoveringSheet)
{
    // Three sheets cover ids 1 to 36, 37 to 180 and 181 to 184, each with its own layout value;
    // the total is 185.
    g_spriteAppearances.setSheets({std::make_shared<SpriteSheet>(1, 36, 3, "a"),
                                   std::make_shared<SpriteSheet>(37, 180, 0, "b"),
                                   std::make_shared<SpriteSheet>(181, 184, 35, "c")},
                                  185, "/");
    const struct
    {
        int spriteSize;
        uint32_t firstSprite;
        Size size;
    } cases[] = {
        {32, 5, {2, 2}},     {64, 5, {1, 1}},     {32, 40, {1, 1}},  {64, 40, {0, 0}},
        {32, 181, {12, 12}}, {32, 500, {-1, -1}}, {32, 0, {-1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sprite " << c.firstSprite << " at size " << c.spriteSize);
        // The sprite size is set before each read, because the same sprite is expected to give
        // different sizes at 32 and at 64.
        useSpriteSize(c.spriteSize);
        EXPECT_EQ(read(appearance(1, {{.firstSprite = c.firstSprite}}))->getSize(), c.size);
    }
    // Only the group's first sprite counts, and a later group's sheet wins.
    useSpriteSize(32);
    // The first group's first id is 0, which alone would give -1x-1, but the later group's id 40
    // falls in sheet "b" and gives 1x1.
    const ThingTypePtr type = read(appearance(1, {{.spriteIds = {0, 5}}, {.spriteIds = {40}}}));
    EXPECT_EQ(type->getSize(), Size(1, 1));
}

TEST_F(AppearanceTest, SpriteLimit)
{
    // Exactly 64 * 64 = 4096 sprites is accepted.
    EXPECT_EQ(read(appearance(1, {{.patternX = 64, .patternY = 64}}))->getSprites().size(), 4096u);
    // The one-group case needs 64 * 64 * 2 = 8192 sprites; the two-group case needs 64 * 62 = 3968
    // plus 129, which is 4097, one past the limit.
    const struct
    {
        const char* name;
        appearances::Appearance a;
    } over[] = {
        {"one group", appearance(1, {{.patternX = 64, .patternY = 64, .phases = 2, .spriteIds = {1}}})},
        {"two groups",
         appearance(1, {{.patternX = 64, .patternY = 62, .spriteIds = {1}}, {.patternX = 129, .spriteIds = {1}}})},
        {"patterns whose product passes 32 bits",
         appearance(1, {{.patternX = 255, .patternY = 255, .patternZ = 255, .layers = 255, .spriteIds = {1}}})},
    };
    for (const auto& c : over) {
        SCOPED_TRACE(c.name);
        // Each case passes only if read throws stdext::exception with this exact message; a return
        // without a throw is a failure.
        try {
            read(c.a);
            ADD_FAILURE() << "no exception";
        } catch (const stdext::exception& e) {
            EXPECT_STREQ(e.what(), "a thing type has more than 4096 sprites");
        }
    }
}

// The second group's empty list is expected to give ids 1 and 2, so the helper fills in ids for an
// empty list; the second case clears the message's list directly to get none at all.
TEST_F(AppearanceTest, ShortSpriteLists)
{
    // Ids missing from a group are empty sprites, with one error line for the appearance.
    const ThingTypePtr type = read(
        appearance(42, {{.patternX = 4, .spriteIds = {7, 8}}, {.patternX = 2, .spriteIds = {}}}), ThingCategoryEffect);
    EXPECT_THAT(type->getSprites(), ElementsAre(7, 8, 0, 0, 1, 2));
    // One error line is expected for the appearance, naming its id and its category as "effect".
    EXPECT_THAT(
        logged(Fw::LogError),
        ElementsAre("ERROR: Appearance 42 (effect) lists fewer sprite ids than its frame groups hold; the missing "
                    "sprites are empty"));

    appearances::Appearance none = appearance(43, {{.patternX = 3}});
    none.mutable_frame_group(0)->mutable_sprite_info()->clear_sprite_id();
    EXPECT_THAT(read(none)->getSprites(), ElementsAre(0, 0, 0));
}

TEST_F(AppearanceTest, FeatureHundredReadsOnlyFlags)
{
    // Sets client version 1098 with FeatureOldAssetFiles, under which only the name, description
    // and flags are read, not the frame groups.
    useVersion(1098, {Qln::FeatureOldAssetFiles});
    appearances::Appearance a = appearance(9, {{.patternX = 4, .phases = 3}}, "chest");
    a.set_description("old");
    a.mutable_flags()->set_container(true);
    a.mutable_flags()->mutable_market()->set_name("market chest");
    const ThingTypePtr type = read(a);
    EXPECT_EQ(type->getName(), "chest");
    EXPECT_EQ(type->getDescription(), "old");
    EXPECT_TRUE(type->isContainer());
    EXPECT_TRUE(type->getSprites().empty());
    EXPECT_EQ(type->getAnimationPhases(), 0);
    EXPECT_EQ(type->getIdleAnimator(), nullptr);
    EXPECT_FALSE(type->usesSheetSprites());
    EXPECT_EQ(type->getSize(), Size(-1, -1));
    // With FeatureOldAssetFiles an empty market name takes the market message's name.
    EXPECT_EQ(type->getMarketData().name, "market chest");
}
