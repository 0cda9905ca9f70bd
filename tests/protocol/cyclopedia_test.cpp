/*
 * Checks how the parser handles opcode 0xDA, the character cyclopedia, whose first payload byte
 * selects a page and whose second is a result code. One table-driven test hands rows to
 * FeatureMessages::runCases. Each row holds a name, a client version, the enabled features, the
 * opcode, a payload, a byte count and the events expected, with CYCLOPEDIA_EVENTS as the recorded
 * names. A second test feeds page kinds that have no layout and expects the rest of the message to
 * be dropped with a warning, after which parsing continues normally.
 */
#include <string>
#include <vector>

#include "fixtures/protocol/screenmessages.h"
#include "protocol/featurecases.h"

using gameserver::MessageBuilder;

namespace {

// Every event a cyclopedia page can raise; runCases and the second test record these so an
// unexpected or missing event shows up.
const std::initializer_list<std::string> CYCLOPEDIA_EVENTS = {
    "onParseCyclopediaCharacterGeneralStats", "onParseCyclopediaCharacterCombatStats",
    "onCyclopediaCharacterRecentDeaths",      "onCyclopediaCharacterRecentKills",
    "onUpdateCyclopediaCharacterItemSummary", "onParseCyclopediaCharacterAppearances",
    "onParseCyclopediaStoreSummary",          "onParseCyclopediaCharacterBadges",
    "onCyclopediaCharacterOffenceStats",      "onCyclopediaCharacterDefenceStats",
    "onCyclopediaCharacterMiscStats"};

} // namespace

// Adds nothing to FeatureMessages and only groups these tests under one name.
class CyclopediaMessages : public FeatureMessages
{ };

// In each row the byte count equals the length of a builder-made payload. For example, "recent
// kills" is u8 4, u8 0, three u16s, a u32, "Bob" as a three-byte string with its two-byte length,
// and a u8: 1 + 1 + 6 + 4 + 5 + 1 = 18. The empty item summary is two bytes plus five u16 zeros,
// which is 12. The first row sets result code 3, which stops the parse after the two header bytes,
// so its count is 2.
TEST_F(CyclopediaMessages, PagesReadTheirLayoutAndRaiseTheirEvents)
{
    // Some rows change the layout by version or feature: forge skills give three pairs at 1331 and
    // four at 1332, and defence statistics grow from 92 to 94 bytes at 1500. Stamps are not all
    // treated alike. In recent deaths, the u32 3000000000 is reported as -1294967296, which is
    // 3000000000 - 4294967296, so it reaches the event as a signed 32-bit value. In badges, the
    // u32 4000000000 reaches the event unchanged. Pages marked "read and dropped" consume their
    // bytes and raise no event.
    runCases(
        {
            {"a non-zero result code ends the message after two bytes",
             1098,
             {},
             0xDA,
             std::string("\x01\x03", 2),
             2,
             {}},
            {"base information is read and dropped",
             1098,
             {Qln::FeatureExtendedCharacterData},
             0xDA,
             MessageBuilder()
                 .u8(0)
                 .u8(0)
                 .string("n")
                 .string("v")
                 .u16(1)
                 .u8(1)
                 .u8(0)
                 .u8(0)
                 .u8(0)
                 .u8(0)
                 .u8(1)
                 .u8(1)
                 .string("g")
                 .bytes(),
             20,
             {}},
            {"general statistics",
             1098,
             {},
             0xDA,
             fixtures::cyclopediaGeneralStats(false),
             149,
             {"onParseCyclopediaCharacterGeneralStats({XpBoostBonusRemainingTime=4, XpBoostPercent=2, "
              "baseCapacity=39000, baseExpGain=100, baseMagicLevel=25, baseSpeed=210, canBuyXpBoost=1, capacity=40000, "
              "freeCapacity=1200, health=500, level=120, levelPercent=55, lowLevelExpBonus=1, loyaltyMagicLevel=2, "
              "magicLevel=30, magicLevelPercent=4499, mana=700, maxHealth=600, maxMana=800, offlineTrainingTime=6, "
              "regenerationCondition=5, soul=90, speed=220, staminaExpBonus=3, staminaMinutes=2520, "
              "xperiencee=3000000000}, {1={1=11, 2=1, 3=99}, 2={1=12, 2=2, 3=99}, 3={1=13, 2=3, 3=99}, 4={1=14, 2=4, "
              "3=99}, 5={1=15, 2=5, 3=99}, 6={1=16, 2=6, 3=99}, 7={1=17, 2=7, 3=99}, 8={1=18, 2=8, 3=99}}, {1={1=7, "
              "2=300}})"}},
            {"general statistics with FeatureExtendedCharacterData",
             1098,
             {Qln::FeatureExtendedCharacterData},
             0xDA,
             fixtures::cyclopediaGeneralStats(true),
             153,
             {"onParseCyclopediaCharacterGeneralStats({XpBoostBonusRemainingTime=4, XpBoostPercent=2, "
              "baseCapacity=39000, baseExpGain=100, baseMagicLevel=25, baseSpeed=210, canBuyXpBoost=1, capacity=40000, "
              "freeCapacity=1200, health=500, level=120, levelPercent=55, lowLevelExpBonus=1, loyaltyMagicLevel=2, "
              "magicLevel=30, magicLevelPercent=4499, mana=700, maxHealth=600, maxMana=800, offlineTrainingTime=6, "
              "regenerationCondition=5, soul=90, speed=220, staminaExpBonus=3, staminaMinutes=2520, "
              "xperiencee=3000000000}, {1={1=11, 2=1, 3=99}, 2={1=12, 2=2, 3=99}, 3={1=13, 2=3, 3=99}, 4={1=14, 2=4, "
              "3=99}, 5={1=15, 2=5, 3=99}, 6={1=16, 2=6, 3=99}, 7={1=17, 2=7, 3=99}, 8={1=18, 2=8, 3=99}}, {1={1=7, "
              "2=300}})"}},
            {"combat without special skills",
             1098,
             {},
             0xDA,
             fixtures::cyclopediaCombatStats(0, 0),
             45,
             {"onParseCyclopediaCharacterCombatStats({armor=40, defense=35, haveBlessings=1, weaponElement=2, "
              "weaponElementDamage=30, weaponElementType=4, weaponMaxHitChance=75}, 2.5, {}, {}, {1=1, 2=2, 3=3, 4=4, "
              "5=5}, {1={1=6, 2=600}}, {1={1=7, 2=700}})"}},
            {"combat with FeatureAdditionalSkills: four pairs",
             1098,
             {Qln::FeatureAdditionalSkills},
             0xDA,
             fixtures::cyclopediaCombatStats(4, 0),
             61,
             {"onParseCyclopediaCharacterCombatStats({armor=40, defense=35, haveBlessings=1, weaponElement=2, "
              "weaponElementDamage=30, weaponElementType=4, weaponMaxHitChance=75}, 2.5, {1={1=8, 2=100}, 2={1=9, "
              "2=101}, 3={1=10, 2=102}, 4={1=12, 2=103}}, {}, {1=1, 2=2, 3=3, 4=4, 5=5}, {1={1=6, 2=600}}, {1={1=7, "
              "2=700}})"}},
            {"combat with FeatureAdditionalSkills and FeatureLeechSkills: six pairs",
             1098,
             {Qln::FeatureAdditionalSkills, Qln::FeatureLeechSkills},
             0xDA,
             fixtures::cyclopediaCombatStats(6, 0),
             69,
             {"onParseCyclopediaCharacterCombatStats({armor=40, defense=35, haveBlessings=1, weaponElement=2, "
              "weaponElementDamage=30, weaponElementType=4, weaponMaxHitChance=75}, 2.5, {1={1=8, 2=100}, 2={1=9, "
              "2=101}, 3={1=10, 2=102}, 4={1=11, 2=103}, 5={1=12, 2=104}, 6={1=13, 2=105}}, {}, {1=1, 2=2, 3=3, 4=4, "
              "5=5}, {1={1=6, 2=600}}, {1={1=7, 2=700}})"}},
            {"combat with FeatureForgeSkills at 1331: three pairs",
             1331,
             {Qln::FeatureForgeSkills},
             0xDA,
             fixtures::cyclopediaCombatStats(0, 3),
             57,
             {"onParseCyclopediaCharacterCombatStats({armor=40, defense=35, haveBlessings=1, weaponElement=2, "
              "weaponElementDamage=30, weaponElementType=4, weaponMaxHitChance=75}, 2.5, {}, {1={1=14, 2=100}, "
              "2={1=15, 2=101}, 3={1=16, 2=102}}, {1=1, 2=2, 3=3, 4=4, 5=5}, {1={1=6, 2=600}}, {1={1=7, 2=700}})"}},
            {"combat with FeatureForgeSkills at 1332: four pairs",
             1332,
             {Qln::FeatureForgeSkills},
             0xDA,
             fixtures::cyclopediaCombatStats(0, 4),
             61,
             {"onParseCyclopediaCharacterCombatStats({armor=40, defense=35, haveBlessings=1, weaponElement=2, "
              "weaponElementDamage=30, weaponElementType=4, weaponMaxHitChance=75}, 2.5, {}, {1={1=14, 2=100}, "
              "2={1=15, 2=101}, 3={1=16, 2=102}, 4={1=17, 2=103}}, {1=1, 2=2, 3=3, 4=4, 5=5}, {1={1=6, 2=600}}, "
              "{1={1=7, 2=700}})"}},
            {"recent deaths",
             1098,
             {},
             0xDA,
             MessageBuilder()
                 .u8(3)
                 .u8(0)
                 .u16(1)
                 .u16(1)
                 .u16(2)
                 .u32(3000000000u)
                 .string("a rat")
                 .u32(5)
                 .string("x")
                 .bytes(),
             26,
             {"onCyclopediaCharacterRecentDeaths({1={cause=\"a rat\", timestamp=-1294967296}, 2={cause=\"x\", "
              "timestamp=5}})"}},
            {"recent kills",
             1098,
             {},
             0xDA,
             MessageBuilder().u8(4).u8(0).u16(1).u16(1).u16(1).u32(77).string("Bob").u8(2).bytes(),
             18,
             {"onCyclopediaCharacterRecentKills({1={description=\"Bob\", status=2, timestamp=77}})"}},
            {"item summary: a stash entry without a type is left out",
             1098,
             {},
             0xDA,
             fixtures::cyclopediaItemSummary(),
             30,
             {"onUpdateCyclopediaCharacterItemSummary({depot={}, inbox={}, inventory={1={amount=5, itemId=100, "
              "tier=0}}, stash={1={amount=8, itemId=101, tier=0}}, store={}})"}},
            {"an empty item summary",
             1098,
             {},
             0xDA,
             MessageBuilder().u8(6).u8(0).u16(0).u16(0).u16(0).u16(0).u16(0).bytes(),
             12,
             {"onUpdateCyclopediaCharacterItemSummary({depot={}, inbox={}, inventory={}, stash={}, store={}})"}},
            {"appearances without outfits",
             1098,
             {},
             0xDA,
             fixtures::cyclopediaAppearances(),
             32,
             {"onParseCyclopediaCharacterAppearances({lookBody=0, lookFeet=0, lookHead=0, lookLegs=0, lookMountBody=2, "
              "lookMountFeet=4, lookMountHead=1, lookMountLegs=3}, {}, {1={isCurrent=1, mountId=368, name=\"M\", "
              "type=1}}, {1={isCurrent=0, lookType=992, name=\"F\", type=0}})"}},
            {"store summary",
             1098,
             {},
             0xDA,
             fixtures::cyclopediaStoreSummary(),
             32,
             {"onParseCyclopediaStoreSummary(10, 20, {1={1=\"a\", 2=1}}, 4, 5, 6, true, 8, {1=1000, 2=1005}, {1={1=9, "
              "2=\"x\", 3=3}})"}},
            {"badges",
             1098,
             {},
             0xDA,
             MessageBuilder().u8(10).u8(0).u8(1).u8(2).u8(3).string("t").u8(1).u32(4000000000u).string("b").bytes(),
             16,
             {"onParseCyclopediaCharacterBadges(1, 2, 3, \"t\", {1={1=4000000000, 2=\"b\"}})"}},
            {"titles are read and dropped",
             1098,
             {},
             0xDA,
             MessageBuilder().u8(11).u8(0).u8(9).u8(1).string("a").string("b").u8(1).u8(2).bytes(),
             12,
             {}},
            {"offence statistics",
             1098,
             {},
             0xDA,
             fixtures::cyclopediaOffenceStats(false),
             174,
             {"onCyclopediaCharacterOffenceStats({cleavePercent=24, critChance=12.5, critDamage=5, critDamageBase=6, "
              "critDamageImbuement=7, critDamageWheel=8, flatDamage=20, flatDamageBase=21, lifeLeech=10, "
              "lifeLeechBase=11, lifeLeechImbuement=12, lifeLeechWheel=13, manaLeech=15, manaLeechBase=16, "
              "manaLeechImbuement=17, manaLeechWheel=18, onslaught=20, onslaughtBase=21, onslaughtBonus=22, "
              "perfectShotDamage={1=10, 2=11, 3=12, 4=13, 5=14}, weaponAccuracy={1=0.5, 2=0.75}, weaponAttack=22, "
              "weaponDamage=24, weaponElement=2, weaponElementDamage=3.25, weaponElementType=3, weaponFlatModifier=23, "
              "weaponSkillLevel=25, weaponSkillModifier=26, weaponSkillType=1})"}},
            {"offence statistics at 1510",
             1510,
             {},
             0xDA,
             fixtures::cyclopediaOffenceStats(true),
             228,
             {"onCyclopediaCharacterOffenceStats({cleavePercent=26, critChance=12.5, critDamage=6, critDamageBase=8, "
              "critDamageImbuement=9, critDamageWheel=10, flatDamage=20, flatDamageBase=21, lifeLeech=12, "
              "lifeLeechBase=13, lifeLeechImbuement=14, lifeLeechWheel=15, manaLeech=17, manaLeechBase=18, "
              "manaLeechImbuement=19, manaLeechWheel=20, onslaught=22, onslaughtBase=23, onslaughtBonus=24, "
              "perfectShotDamage={1=10, 2=11, 3=12, 4=13, 5=14, 6=15, 7=16}, weaponAccuracy={1=0.5, 2=0.75}, "
              "weaponAttack=22, weaponDamage=24, weaponElement=2, weaponElementDamage=3.25, weaponElementType=3, "
              "weaponFlatModifier=23, weaponSkillLevel=25, weaponSkillModifier=26, weaponSkillType=1})"}},
            {"defence statistics",
             1098,
             {},
             0xDA,
             fixtures::cyclopediaDefenceStats(false),
             92,
             {"onCyclopediaCharacterDefenceStats({armor=7, defense=8, defenseEquipment=9, defenseSkillType=10, "
              "defenseWheel=12, dodgeBase=2, dodgeBonus=3, dodgeTotal=1, dodgeWheel=4, magicShieldCapacity=500, "
              "magicShieldCapacityFlat=50, magicShieldCapacityPercent=5, mitigation=13, mitigationBase=14, "
              "mitigationCombatTactics=18, mitigationEquipment=15, mitigationShield=16, mitigationWheel=17, "
              "reflectPhysical=6, resistances={1={element=3, value=1.5}}, shieldingSkill=11})"}},
            {"defence statistics at 1500",
             1500,
             {},
             0xDA,
             fixtures::cyclopediaDefenceStats(true),
             94,
             {"onCyclopediaCharacterDefenceStats({armor=7, defense=8, defenseEquipment=9, defenseSkillType=10, "
              "defenseWheel=12, dodgeBase=2, dodgeBonus=3, dodgeTotal=1, dodgeWheel=4, magicShieldCapacity=500, "
              "magicShieldCapacityFlat=50, magicShieldCapacityPercent=5, mitigation=13, mitigationBase=14, "
              "mitigationCombatTactics=18, mitigationEquipment=15, mitigationShield=16, mitigationWheel=17, "
              "reflectPhysical=6, resistances={1={element=3, value=1.5}}, shieldingSkill=11})"}},
            {"misc statistics",
             1098,
             {},
             0xDA,
             fixtures::cyclopediaMiscStats(false),
             74,
             {"onCyclopediaCharacterMiscStats({concoctions={1={duration=3600, id=9}}, damageReflectionBase=10, "
              "damageReflectionBonus=11, damageReflectionTotal=9, dodgeBase=6, dodgeBonus=7, dodgeTotal=5, "
              "dodgeWheel=8, haveBlesses=1, momentumBase=2, momentumBonus=3, momentumTotal=1, momentumWheel=4, "
              "totalBlesses=3})"}},
            {"misc statistics at 1510",
             1510,
             {},
             0xDA,
             fixtures::cyclopediaMiscStats(true),
             77,
             {"onCyclopediaCharacterMiscStats({concoctions={1={duration=3600, id=9}}, damageReflectionBase=10, "
              "damageReflectionBonus=11, damageReflectionTotal=9, dodgeBase=6, dodgeBonus=7, dodgeTotal=5, "
              "dodgeWheel=8, haveBlesses=1, momentumBase=2, momentumBonus=3, momentumTotal=1, momentumWheel=4, "
              "totalBlesses=3})"}},
        },
        CYCLOPEDIA_EVENTS);
}

// Sub-types without a layout drop the rest of the message with a warning; the next message
// parses as usual.
TEST_F(CyclopediaMessages, SubTypesWithoutALayoutDropTheRest)
{
    // Each of these kinds lacks a layout, so the message's remaining bytes are dropped instead of
    // parsed.
    for (const int type : {5, 9, 12, 16}) {
        SCOPED_TRACE(type);
        // Records the page events and the sentinel's onChangeWorldTime so any event raised by this
        // feed would appear.
        record(CYCLOPEDIA_EVENTS);
        record({"onChangeWorldTime"});
        clearEvents();
        LogExpectation log;
        // The warning names the opcode in hex and decimal, the kind, and how many bytes were left
        // unread.
        log.expect(Fw::LogWarning, fmt::format("Unhandled opcode 0xDA (218) kind {} with 3 unread bytes", type));
        // The sentinel sits in the same feed as the unknown kind, so it is dropped with the rest
        // of the bytes.
        feed(std::string{'\xDA', char(type), '\0'} + gameserver::sentinel());
        log.check();
        // No events at all, not even the sentinel's, confirms that every remaining byte was
        // discarded.
        EXPECT_TRUE(events().empty());
        // A page 2 message with non-zero result code 1 ends after its two bytes, like the first
        // table row. The sentinel that follows must then parse, showing later messages read as
        // usual.
        feedWithSentinel(std::string{'\xDA', '\x02', '\x01'});
    }
}
