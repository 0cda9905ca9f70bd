/*
 * Checks the bestiary messages 0xD5 to 0xD8 against byte layouts that change with the client
 * version, using the shared runCases table, and compares the raised script events as text.
 * monsterEvent builds the expected monster event for a detail level and the animus flag. It
 * matches the bodies that fixtures::bestiaryMonster gives for the same level and version in the
 * rows.
 */
#include <string>
#include <vector>

#include "fixtures/protocol/featureseeds.h"
#include "protocol/featurecases.h"

using gameserver::MessageBuilder;

namespace {

// The events watched for the rows; each row expects exactly one of them.
const std::initializer_list<std::string> BESTIARY_EVENTS = {
    "onParseBestiaryRaces", "onParseBestiaryOverview", "onUpdateBestiaryMonsterData", "onUpdateBestiaryCharmsData"};

// Keys are appended in ASCII order, capitals first, matching the other expected events here, so a
// new key belongs at its sorted place. Level 1 carries two loot entries while higher levels show
// an empty loot table. Levels above 1 add the combat stats, and levels above 2 add the combat map
// and location. The animus flag sets the two mastery values to 8 and 9 instead of 0.
std::string monsterEvent(int level, bool animus)
{
    const std::string start =
        animus ? "AnimusMasteryBonus=8, AnimusMasteryPoints=9, " : "AnimusMasteryBonus=0, AnimusMasteryPoints=0, ";
    const std::string loot = level == 1 ? "{1={amount=9, diffculty=1, itemId=100, name=\"Coin\", specialEvent=0}, "
                                          "2={amount=0, diffculty=2, itemId=0, name=\"\", specialEvent=1}}"
                                        : "{}";
    std::string keys = start;
    if (level > 1)
        keys += "armor=3, attackMode=1, charmValue=10, ";
    keys += "class=\"Rat\", ";
    if (level > 2)
        keys += "combat={4=50}, ";
    keys += "currentLevel=" + std::to_string(level) + ", difficulty=4, ";
    if (level > 1)
        keys += "experience=50, ";
    keys += "id=5, killCounter=7, lastProgressKillCount=3, ";
    if (level > 2)
        keys += "location=\"cave\", ";
    keys += "loot=" + loot + ", ";
    if (level > 1)
        keys += "maxHealth=100, mitigation=1.5, ";
    keys += "ocorrence=5, secondUnlock=2, ";
    if (level > 1)
        keys += "speed=200, ";
    keys += "thirdDifficulty=1";
    return "onUpdateBestiaryMonsterData({" + keys + "})";
}

} // namespace

// No setup of its own; the table test uses FeatureMessages as it is.
class BestiaryMessages : public FeatureMessages
{ };

TEST_F(BestiaryMessages, MessagesReadTheirLayoutAndRaiseTheirEvents)
{
    // The race body is 23 bytes: the u16 count plus three times a one-letter string (3 bytes) and
    // two u16s; races are numbered 0 to 2 by position. In the overview, a level of 0 is followed
    // by no occurrence byte. From 1340 each overview entry adds a u16 bonus, and a closing u16 is
    // shown last. The level 4 monster is six bytes longer at 1409 than at 1410. Charm points are a
    // u32 below 1410 and a u64 at 1410. Below 1410, each charm's tier in the event equals its
    // unlocked flag, 0 or 1.
    runCases(
        {
            {"three classes get races 0, 1 and 2",
             1098,
             {},
             0xD5,
             MessageBuilder()
                 .u16(3)
                 .string("A")
                 .u16(1)
                 .u16(0)
                 .string("B")
                 .u16(2)
                 .u16(1)
                 .string("C")
                 .u16(3)
                 .u16(3)
                 .bytes(),
             23,
             {"onParseBestiaryRaces({1={bestClass=\"A\", count=1, race=0, unlockedCount=0}, 2={bestClass=\"B\", "
              "count=2, race=1, unlockedCount=1}, 3={bestClass=\"C\", count=3, race=2, unlockedCount=3}})"}},
            {"overview: level 0 reads no occurrence",
             1098,
             {},
             0xD6,
             MessageBuilder().string("Mammals").u16(2).u16(10).u8(0).u16(11).u8(2).u8(3).bytes(),
             18,
             {"onParseBestiaryOverview(\"Mammals\", {1={creatureAnimusMasteryBonus=0, currentLevel=0, id=10, "
              "occurrence=0}, 2={creatureAnimusMasteryBonus=0, currentLevel=2, id=11, occurrence=3}}, 0)"}},
            {"overview at 1340",
             1340,
             {},
             0xD6,
             MessageBuilder().string("M").u16(1).u16(10).u8(1).u8(4).u16(6).u16(9).bytes(),
             13,
             {"onParseBestiaryOverview(\"M\", {1={creatureAnimusMasteryBonus=6, currentLevel=1, id=10, "
              "occurrence=4}}, 9)"}},
            {"monster at level 1", 1098, {}, 0xD7, fixtures::bestiaryMonster(1, 1098), 36, {monsterEvent(1, false)}},
            {"monster at level 2", 1098, {}, 0xD7, fixtures::bestiaryMonster(2, 1098), 42, {monsterEvent(2, false)}},
            {"monster at level 3", 1098, {}, 0xD7, fixtures::bestiaryMonster(3, 1098), 57, {monsterEvent(3, false)}},
            {"monster at level 4 reads the trailing flag at 1409",
             1409,
             {},
             0xD7,
             fixtures::bestiaryMonster(4, 1409),
             67,
             {monsterEvent(4, true)}},
            {"monster at level 4 at 1410",
             1410,
             {},
             0xD7,
             fixtures::bestiaryMonster(4, 1410),
             61,
             {monsterEvent(4, true)}},
            {"charms at 1410",
             1410,
             {},
             0xD8,
             MessageBuilder().u64(300).u8(1).u8(2).u8(3).u8(1).u16(7).u32(99).u8(0).u16(1).u32(65541).bytes(),
             25,
             {"onUpdateBestiaryCharmsData({charms={1={asignedStatus=true, availableCharmSlots=0, description=\"\", "
              "id=2, name=\"\", raceId=7, removeRuneCost=99, tier=3, unlockPrice=0, unlocked=true}}, "
              "finishedMonsters={1=5}, points=300})"}},
            {"charms below 1410",
             1098,
             {},
             0xD8,
             MessageBuilder()
                 .u32(300)
                 .u8(2)
                 .u8(1)
                 .string("A")
                 .string("d")
                 .u8(0)
                 .u16(50)
                 .u8(0)
                 .u8(0xEE)
                 .u8(2)
                 .string("B")
                 .string("e")
                 .u8(0)
                 .u16(60)
                 .u8(1)
                 .u8(0)
                 .u8(0)
                 .u16(1)
                 .u16(9)
                 .bytes(),
             34,
             {"onUpdateBestiaryCharmsData({charms={1={asignedStatus=false, availableCharmSlots=0, description=\"d\", "
              "id=1, name=\"A\", raceId=0, removeRuneCost=0, tier=0, unlockPrice=50, unlocked=false}, "
              "2={asignedStatus=false, availableCharmSlots=0, description=\"e\", id=2, name=\"B\", raceId=0, "
              "removeRuneCost=0, tier=1, unlockPrice=60, unlocked=true}}, finishedMonsters={1=9}, points=300})"}},
            {"an assigned charm below 1410",
             1098,
             {},
             0xD8,
             MessageBuilder()
                 .u32(1)
                 .u8(1)
                 .u8(4)
                 .string("")
                 .string("")
                 .u8(0)
                 .u16(0)
                 .u8(1)
                 .u8(1)
                 .u16(6)
                 .u32(8)
                 .u8(0)
                 .u16(0)
                 .bytes(),
             24,
             {"onUpdateBestiaryCharmsData({charms={1={asignedStatus=true, availableCharmSlots=0, description=\"\", "
              "id=4, name=\"\", raceId=6, removeRuneCost=8, tier=1, unlockPrice=0, unlocked=true}}, "
              "finishedMonsters={}, points=1})"}},
        },
        BESTIARY_EVENTS);
}
