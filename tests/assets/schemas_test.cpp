// What the catalogue readers rely on of the generated classes: absent enums, closed enums,
// negative enum values and the effect names of the sound catalogue.
#include <gtest/gtest.h>

#include <functional>

#include "assets/appearances.pb.h"
#include "assets/sounds.pb.h"
#include "assets/staticdata.pb.h"
#include "fixtures/assets/datwriter.h"

namespace appearances = quillon::protobuf::appearances;
namespace sounds = quillon::protobuf::sounds;
namespace staticdata = quillon::protobuf::staticdata;

using fixtures::bytes;

// Proto2 enum fields without a declared default read as the first value of their enum, so an unset
// loop type gives PINGPONG, whose number is -1, and both hook directions give the same value
// although has_south stays false.
TEST(Schemas, AbsentEnumsReadTheirFirstValue)
{
    appearances::SpriteAnimation animation;
    EXPECT_FALSE(animation.has_loop_type());
    EXPECT_EQ(animation.loop_type(), appearances::ANIMATION_LOOP_TYPE_PINGPONG);
    EXPECT_EQ(animation.loop_type(), -1);

    appearances::AppearanceFlagMarket market;
    EXPECT_EQ(market.category(), appearances::ITEM_CATEGORY_ARMORS);
    appearances::AppearanceFlagHook hook;
    EXPECT_EQ(hook.south(), appearances::HOOK_TYPE_SOUTH);
    EXPECT_EQ(hook.east(), appearances::HOOK_TYPE_SOUTH);
    EXPECT_FALSE(hook.has_south());
    appearances::FrameGroup group;
    EXPECT_EQ(group.fixed_frame_group(), appearances::FIXED_FRAME_GROUP_OUTFIT_IDLE);
    EXPECT_FALSE(group.has_sprite_info());
    // An unset message field reads as an empty default instance, so nested getters yield zero
    // instead of failing.
    EXPECT_EQ(group.sprite_info().layers(), 0u);

    sounds::NumericSoundEffect effect;
    EXPECT_EQ(effect.numeric_sound_type(), sounds::NUMERIC_SOUND_TYPE_UNKNOWN);
    sounds::MusicTemplate music;
    EXPECT_EQ(music.music_type(), sounds::MUSIC_TYPE_UNKNOWN);
}

// Each case parses wire bytes written by hand; a number its closed enum does not declare goes to
// the unknown field set instead of the field, and the rest of the message still parses.
TEST(Schemas, ClosedEnumsKeepUnknownNumbersAsUnknownFields)
{
    const struct
    {
        const char* name;
        std::string wire;
        std::function<void(const std::string&)> check;
    } cases[] = {
        {"market category 0", bytes({0x08, 0x00, 0x10, 0x05}),
         [](const std::string& wire) {
             appearances::AppearanceFlagMarket m;
             ASSERT_TRUE(m.ParseFromString(wire));
             // Tag 0x08 is field 1 with value 0, which category does not declare, so the field
             // stays unset while field 2 (tag 0x10) still reads 5.
             EXPECT_FALSE(m.has_category());
             EXPECT_EQ(m.trade_as_object_id(), 5u);
             EXPECT_EQ(m.unknown_fields().field_count(), 1);
             // Unknown fields serialize after the known ones, so the two fields come back in
             // swapped order.
             EXPECT_EQ(m.SerializeAsString(), bytes({0x10, 0x05, 0x08, 0x00}));
         }},
        {"profession 11 among known ones", bytes({0x28, 0x01, 0x28, 0x0B, 0x28, 0x03}),
         [](const std::string& wire) {
             appearances::AppearanceFlagMarket m;
             ASSERT_TRUE(m.ParseFromString(wire));
             // Tag 0x28 repeats field 5 with 1, 11 and 3; 11 goes to the unknown fields, leaving
             // two entries with 3 at index 1.
             ASSERT_EQ(m.restrict_to_profession_size(), 2);
             EXPECT_EQ(m.restrict_to_profession(1), appearances::PLAYER_PROFESSION_SORCERER);
             EXPECT_EQ(m.unknown_fields().field_count(), 1);
         }},
        {"reserved flag number 60", bytes({0x10, 0x01, 0xE0, 0x03, 0x07}),
         [](const std::string& wire) {
             appearances::AppearanceFlags f;
             ASSERT_TRUE(f.ParseFromString(wire));
             // 0x10 0x01 sets field 2 (clip); 0xE0 0x03 is the varint tag 480, field 60 with wire
             // type 0, carrying 7, which is kept and written back unchanged after the known field.
             EXPECT_TRUE(f.clip());
             EXPECT_EQ(f.SerializeAsString(), wire);
         }},
        {"music type 9", bytes({0x08, 0x02, 0x18, 0x09}),
         [](const std::string& wire) {
             sounds::MusicTemplate m;
             ASSERT_TRUE(m.ParseFromString(wire));
             // Field 3 carries 9, which is no declared music type; the unknown field already sits
             // last, so serializing again reproduces the input.
             EXPECT_FALSE(m.has_music_type());
             EXPECT_EQ(m.id(), 2u);
             EXPECT_EQ(m.SerializeAsString(), wire);
         }},
        {"packed professions are accepted", bytes({0x2A, 0x02, 0x01, 0x04}),
         [](const std::string& wire) {
             appearances::AppearanceFlagMarket m;
             // Tag 0x2A is field 5 in length-delimited form: a packed run of 2 bytes holding 1 and
             // 4, which the parser accepts for a repeated enum as well.
             ASSERT_TRUE(m.ParseFromString(wire));
             ASSERT_EQ(m.restrict_to_profession_size(), 2);
             EXPECT_EQ(m.restrict_to_profession(1), appearances::PLAYER_PROFESSION_DRUID);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(c.wire);
    }
}

TEST(Schemas, NegativeValuesSurviveARoundTrip)
{
    appearances::Appearances catalogue;
    auto* object = catalogue.add_object();
    object->set_id(100);
    auto* market = object->mutable_flags()->mutable_market();
    // PLAYER_PROFESSION_ANY and PINGPONG are negative; negative enum values go on the wire as
    // ten-byte varints and must read back as -1.
    market->add_restrict_to_profession(appearances::PLAYER_PROFESSION_ANY);
    object->add_frame_group()->mutable_sprite_info()->mutable_animation()->set_loop_type(
        appearances::ANIMATION_LOOP_TYPE_PINGPONG);

    appearances::Appearances read;
    ASSERT_TRUE(read.ParseFromString(catalogue.SerializeAsString()));
    ASSERT_EQ(read.object_size(), 1);
    EXPECT_EQ(read.outfit_size(), 0);
    EXPECT_EQ(read.object(0).flags().market().restrict_to_profession(0), -1);
    const auto& animation = read.object(0).frame_group(0).sprite_info().animation();
    // Set explicitly to the value that is also the default, the field still serializes and reports
    // presence after parsing.
    EXPECT_TRUE(animation.has_loop_type());
    EXPECT_EQ(animation.loop_type(), -1);

    staticdata::Staticdata data;
    auto* outfit = data.add_bosses()->mutable_outfit();
    // Negative numbers in the outfit fields must come back as the same signed values.
    outfit->set_looktype(-2);
    outfit->mutable_colors()->set_feet(-1);
    const std::string wire = data.SerializeAsString();
    staticdata::Staticdata back;
    ASSERT_TRUE(back.ParseFromString(wire));
    EXPECT_EQ(back.monsters_size(), 0);
    EXPECT_EQ(back.bosses(0).outfit().looktype(), -2);
    EXPECT_EQ(back.bosses(0).outfit().colors().feet(), -1);
    EXPECT_EQ(back.bosses(0).outfit().lookitem(), 0);
}

TEST(Schemas, SoundEffectNames)
{
    const auto* type = sounds::ESoundEffectType_descriptor();
    // The count pins the declaration: 335 values from Silence at 0 to GodspellKillAllMonsters at
    // 10001, so any value added or removed fails here.
    ASSERT_EQ(type->value_count(), 335);
    EXPECT_EQ(type->value(0)->name(), "SOUND_EFFECT_TYPE_Silence");
    EXPECT_EQ(type->value(0)->number(), 0);
    EXPECT_EQ(type->value(334)->name(), "SOUND_EFFECT_TYPE_GodspellKillAllMonsters");
    EXPECT_EQ(type->value(334)->number(), 10001);
    // Spot checks between the two ends; each word gets the SOUND_EFFECT_TYPE_ prefix before
    // lookup, and a name not found stops the test at once.
    const std::pair<const char*, int> between[] = {
        {"NoDamage", 20},
        {"MonsterMeleeAttackConstruct", 107},
        {"SpellLightHealing", 1001},
        {"SpellSalvation", 1036},
        {"SpellCancelMagicShield", 1245},
        {"MonsterSpellAgony", 2069},
        {"ApeBark", 2544},
        {"AmphibicDeath", 2600},
    };
    for (const auto& [word, number] : between) {
        const auto* value = type->FindValueByName(std::string("SOUND_EFFECT_TYPE_") + word);
        ASSERT_NE(value, nullptr) << word;
        EXPECT_EQ(value->number(), number) << word;
    }
    // Numbers rise through the declaration, with no number declared twice.
    for (int i = 1; i < type->value_count(); ++i)
        EXPECT_LT(type->value(i - 1)->number(), type->value(i)->number()) << type->value(i)->name();
}
