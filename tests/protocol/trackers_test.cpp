/*
 * Checks the cyclopedia tracker, bosstiary, boss cooldown, highscore and 0xBB, 0x61 messages
 * through runCases from FeatureMessages. Each row gives a client version, features, an opcode, a
 * body and a byte count equal to the body's length, followed by the events expected out of
 * TRACKER_EVENTS. Rows with no expected event only check that the body of that layout is read
 * without any of these events being raised.
 */
#include <string>
#include <vector>

#include "fixtures/protocol/screenmessages.h"
#include "protocol/featurecases.h"

using gameserver::MessageBuilder;

namespace {

// Only these events are recorded, so the 0xBB and 0x61 rows, which expect none, prove those
// messages raise none of them.
const std::initializer_list<std::string> TRACKER_EVENTS = {"onParseCyclopediaTracker", "onParseBosstiarySlots",
                                                           "onParseSendBosstiary",     "onBossCooldown",
                                                           "onProcessHighscores",      "onRuleViolationLock"};

} // namespace

class TrackerMessages : public FeatureMessages
{ };

// Version boundaries tested here: the tracker gains a leading type byte at 1320, the bosstiary
// entry grows from ten to eleven bytes at 1320, and 0xB1 is the highscores below 1310 only as the
// rule violation lock.
TEST_F(TrackerMessages, MessagesReadTheirLayoutAndRaiseTheirEvents)
{
    // Below 1320 a tracker entry is u16, u32, u16, u16, u16 and u8, and the u32 3000000000 is kept
    // unsigned. The bosstiary kills field is signed, so 3000000000 minus 4294967296 reads as
    // -1294967296. From 1320 the byte after 0xEE becomes isTrackerActived. The cooldown's u64
    // 4294967296 comes through whole, a non-zero first highscores byte ends the message after one
    // byte, and each 0xBB kind has its own length.
    runCases(
        {
            {"tracker below 1320 has no type",
             1319,
             {},
             0xB9,
             MessageBuilder().u8(1).u16(5).u32(3000000000u).u16(1).u16(2).u16(3).u8(4).bytes(),
             14,
             {"onParseCyclopediaTracker(0, {1={1=5, 2=3000000000, 3=1, 4=2, 5=3, 6=4}})"}},
            {"tracker from 1320",
             1320,
             {},
             0xB9,
             MessageBuilder().u8(1).u8(0).bytes(),
             2,
             {"onParseCyclopediaTracker(1, {})"}},
            {"0xBB kind 0 is seven bytes", 1098, {}, 0xBB, MessageBuilder().u8(1).u8(0).u8(1).u32(1).bytes(), 7, {}},
            {"0xBB kind 1 is six bytes", 1098, {}, 0xBB, MessageBuilder().u8(1).u8(1).u32(1).bytes(), 6, {}},
            {"0xBB kind 2", 1098, {}, 0xBB, MessageBuilder().u8(1).u8(2).u16(1).u16(1).u8(1).u32(1).bytes(), 11, {}},
            {"0xBB kind 4",
             1098,
             {},
             0xBB,
             MessageBuilder().u8(1).u8(4).u16(1).u8(1).u16(1).u16(1).u8(1).u32(1).bytes(),
             14,
             {}},
            {"0xBB kind 5",
             1098,
             {},
             0xBB,
             MessageBuilder().u8(1).u8(5).u16(1).u8(1).u16(1).u16(1).u32(1).bytes(),
             13,
             {}},
            {"0x61 is eighteen u16", 1098, {}, 0x61, std::string(36, '\x01'), 36, {}},
            {"bosstiary slots",
             1098,
             {},
             0x62,
             fixtures::bosstiarySlots(),
             49,
             {"onParseBosstiarySlots({boostedBossId=9, bossIdSlotOne=0, bossIdSlotTwo=7, bossesUnlocked=true, "
              "bossesUnlockedData={1={bossId=7, bossRace=2}}, currentBonus=3, isSlotOneUnlocked=true, "
              "isSlotTwoUnlocked=true, isTodaySlotUnlocked=false, nextBonus=4, playerPoints=100, "
              "slotTwoData={bossRace=2, bossRaceRepeat=1, inactive=0, killBonus=5, killCount=10, lootBonus=25, "
              "removePrice=3000}, totalPointsNextBonus=200})"}},
            {"bosstiary below 1320: ten bytes an entry",
             1319,
             {},
             0x73,
             MessageBuilder().u16(1).u32(7).u8(2).u32(3000000000u).u8(0xEE).bytes(),
             12,
             {"onParseSendBosstiary({1={category=2, isTrackerActived=0, kills=-1294967296, raceId=7}})"}},
            {"bosstiary from 1320: eleven",
             1320,
             {},
             0x73,
             MessageBuilder().u16(1).u32(7).u8(2).u32(9).u8(0xEE).u8(1).bytes(),
             13,
             {"onParseSendBosstiary({1={category=2, isTrackerActived=1, kills=9, raceId=7}})"}},
            {"boss cooldowns arrive whole",
             1098,
             {},
             0xBD,
             MessageBuilder().u16(1).u32(7).u64(4294967296ULL).bytes(),
             14,
             {"onBossCooldown({1={bossRaceId=7, cooldownTime=4294967296}})"}},
            {"highscores with a non-zero result code", 1310, {}, 0xB1, std::string(1, '\x01'), 1, {}},
            {"highscores with no vocations",
             1310,
             {},
             0xB1,
             fixtures::highscores(0),
             86,
             {"onProcessHighscores(\"World\", \"BE\", 1, 2, {}, {1={1=6, 2=\"Exp\"}}, 1, 2, {1={1=1, 2=\"Hero\", "
              "3=\"Earth\", 4=3, 5=\"Knight\", 6=500, 7=1, 8=5000000000}}, 1700000000)"}},
            {"highscores with three vocations",
             1310,
             {},
             0xB1,
             fixtures::highscores(3),
             104,
             {"onProcessHighscores(\"World\", \"BE\", 1, 2, {1={1=1, 2=\"Voc\"}, 2={1=2, 2=\"Voc\"}}, {1={1=6, "
              "2=\"Exp\"}}, 1, 2, {1={1=1, 2=\"Hero\", 3=\"Earth\", 4=3, 5=\"Knight\", 6=500, 7=1, 8=5000000000}}, "
              "1700000000)"}},
            {"below 1310 0xB1 is the rule violation lock", 1309, {}, 0xB1, "", 0, {"onRuleViolationLock()"}},
        },
        TRACKER_EVENTS);
}
