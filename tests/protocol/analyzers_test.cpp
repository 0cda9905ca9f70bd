/*
 * Checks how analyzer, tracker and related server messages are read: the byte layout each opcode
 * takes under a client version, the script events it raises, and how a failure ends a message.
 * Most rows go through runCases. Each row gives a name, a client version, features, an opcode, a
 * body, a count that equals the body's length in every row, and the expected events. The fixture
 * freezes the global clock so that the time a test sets stays put, and it puts the earlier time
 * back afterwards. Other tests feed bytes followed by the sentinel, whose world-time event shows
 * whether parsing got past the message.
 */
#include <string>
#include <vector>

#include "core/clock.h"
#include "fixtures/protocol/screenmessages.h"
#include "protocol/allocationcounter.h"
#include "protocol/featurecases.h"

using gameserver::MessageBuilder;

namespace {

// The events watched for the table rows; a row that lists no events expects none of these.
const std::initializer_list<std::string> ANALYZER_EVENTS = {
    "onSupplyStashEnter",    "onPartyAnalyzer", "onPassiveData",   "onRestingAreaState",
    "onQuickLootContainers", "onImpactTracker", "onSupplyTracker", "onLootStats"};

} // namespace

class AnalyzerMessages : public FeatureMessages
{
protected:
    void SetUp() override
    {
        FeatureMessages::SetUp();
        // The time is read before freezing, so the saved value is the running time that TearDown
        // restores. Without the restore, later tests would start at whatever time this one set.
        m_clockBefore = g_clock.micros();
        g_clock.freeze(true);
    }
    void TearDown() override
    {
        g_clock.freeze(false);
        g_clock.setMicros(m_clockBefore);
        FeatureMessages::TearDown();
    }
    int64_t m_clockBefore = 0;
};

TEST_F(AnalyzerMessages, MessagesReadTheirLayoutAndRaiseTheirEvents)
{
    // 5,000,000 µs is 5 s. With the clock frozen, every row sees this same time, including the
    // time-dependent party analyzer row.
    g_clock.setMicros(5'000'000);
    // Below 1410 the supply stash's trailing u16 is read but not shown. Values above 2^31, such as
    // 3000000000, must reach scripts unsigned. The party analyzer loot of 2^32 + 5 = 4294967301
    // needs more than 32 bits. Quick loot below 1332 has no third u16 and reports 0. Impact
    // tracker kind 0 reads only the u32, kind 1 adds a u8, and kind 2 adds a u8 and a string; the
    // missing fields show as 0 and "". 0xC3 with k = 2 is one byte shorter than with k = 1. 0xCD's
    // last value is a u32 below 1281 and a u64 from 1281.
    runCases(
        {
            {"supply stash below protocol 1410 ends with a u16",
             1098,
             {},
             0x29,
             MessageBuilder().u16(1).u16(100).u32(3000000000u).u16(0xEEEE).bytes(),
             10,
             {"onSupplyStashEnter({1={1=100, 2=3000000000}})"}},
            {"supply stash from protocol 1410",
             1410,
             {},
             0x29,
             MessageBuilder().u16(0).bytes(),
             2,
             {"onSupplyStashEnter({})"}},
            {"party analyzer with a loot of 2^32 + 5",
             1098,
             {},
             0x2B,
             fixtures::partyAnalyzer(),
             56,
             {"onPartyAnalyzer(1000, 1, 2, {1={damage=7, healing=8, highlight=1, loot=4294967301, memberID=1, "
              "supply=6}}, {1={memberID=1, memberName=\"A\"}})"}},
            {"passive data kind 0",
             1098,
             {},
             0x5E,
             MessageBuilder().u8(0xEE).u8(0).u32(3000000000u).u32(2).u8(3).bytes(),
             11,
             {"onPassiveData(3000000000, 2, true)"}},
            {"passive data kind 1 raises nothing",
             1098,
             {},
             0x5E,
             MessageBuilder().u8(0).u8(1).u8(1).u8(1).bytes(),
             4,
             {}},
            {"resting area",
             1098,
             {},
             0xA9,
             MessageBuilder().u8(1).u8(2).string("zone").bytes(),
             8,
             {"onRestingAreaState(1, 2, \"zone\")"}},
            {"quick loot below 1332: third values 0",
             1331,
             {},
             0xC0,
             MessageBuilder().u8(1).u8(1).u8(3).u16(104).bytes(),
             5,
             {"onQuickLootContainers(true, {1={1=3, 2=104, 3=0}})"}},
            {"quick loot at 1332",
             1332,
             {},
             0xC0,
             MessageBuilder().u8(0).u8(1).u8(3).u16(104).u16(9).bytes(),
             7,
             {"onQuickLootContainers(false, {1={1=3, 2=104, 3=9}})"}},
            {"impact tracker kind 0",
             1098,
             {},
             0xCC,
             MessageBuilder().u8(0).u32(10).bytes(),
             5,
             {"onImpactTracker(0, 10, 0, \"\")"}},
            {"impact tracker kind 1",
             1098,
             {},
             0xCC,
             MessageBuilder().u8(1).u32(10).u8(4).bytes(),
             6,
             {"onImpactTracker(1, 10, 4, \"\")"}},
            {"impact tracker kind 2",
             1098,
             {},
             0xCC,
             MessageBuilder().u8(2).u32(3000000000u).u8(4).string("x").bytes(),
             9,
             {"onImpactTracker(2, 3000000000, 4, \"x\")"}},
            {"supply tracker", 1098, {}, 0xCE, MessageBuilder().u16(101).bytes(), 2, {"onSupplyTracker(101)"}},
            {"loot statistics",
             1098,
             {},
             0xCF,
             MessageBuilder().u16(100).string("rat").bytes(),
             7,
             {"onLootStats(object, \"rat\")"}},
            {"0x5C is seven bytes", 1098, {}, 0x5C, std::string(7, '\x01'), 7, {}},
            {"0x98 is five bytes", 1098, {}, 0x98, std::string(5, '\x01'), 5, {}},
            {"0xE1 is five bytes", 1098, {}, 0xE1, std::string(5, '\x01'), 5, {}},
            {"0x63 skips its counted bytes", 1098, {}, 0x63, MessageBuilder().u32(3).u8(1).u8(2).u8(3).bytes(), 7, {}},
            {"0xBA",
             1098,
             {},
             0xBA,
             MessageBuilder().u16(1).u16(1).u8(1).u8(1).u8(1).u8(1).u16(1).u16(1).u16(1).u16(1).bytes(),
             16,
             {}},
            {"0xC3 with k = 1 is seven bytes",
             1098,
             {},
             0xC3,
             MessageBuilder().u32(1).u8(1).u8(1).u8(1).bytes(),
             7,
             {}},
            {"0xC3 with k = 2 is six bytes", 1098, {}, 0xC3, MessageBuilder().u32(1).u8(2).u8(1).bytes(), 6, {}},
            {"0xC4", 1098, {}, 0xC4, MessageBuilder().u16(1).u32(1).u8(1).u8(1).u8(1).bytes(), 9, {}},
            {"0xC6",
             1098,
             {},
             0xC6,
             MessageBuilder().u32(1).raw(std::string(7, '\x01')).u32(1).u16(1).u32(1).bytes(),
             21,
             {}},
            {"0xC7 state 0 with a name and the flag",
             1098,
             {},
             0xC7,
             MessageBuilder().u16(1).u32(1).u8(1).u8(0).string("a").u8(1).u8(1).u32(1).u64(1).u64(1).bytes(),
             33,
             {}},
            {"0xC7 state 0 without a name",
             1098,
             {},
             0xC7,
             MessageBuilder().u16(1).u32(1).u8(1).u8(0).string("").u8(1).u8(1).bytes(),
             12,
             {}},
            {"0xC7 state 2",
             1098,
             {},
             0xC7,
             MessageBuilder().u16(1).u32(1).u8(1).u8(2).string("").u32(1).u8(1).u8(1).u8(1).bytes(),
             17,
             {}},
            {"0xC7 state 3 with both flags",
             1098,
             {},
             0xC7,
             MessageBuilder()
                 .u16(1)
                 .u32(1)
                 .u8(1)
                 .u8(3)
                 .string("")
                 .u32(1)
                 .u8(1)
                 .u8(1)
                 .u8(1)
                 .u32(1)
                 .string("")
                 .u8(1)
                 .u64(1)
                 .u8(1)
                 .u8(1)
                 .u8(1)
                 .u8(1)
                 .bytes(),
             36,
             {}},
            {"0xC7 state 4 flagged and not",
             1098,
             {},
             0xC7,
             MessageBuilder()
                 .u16(2)
                 .u32(1)
                 .u8(1)
                 .u8(4)
                 .string("")
                 .u32(1)
                 .u8(1)
                 .u8(1)
                 .u8(1)
                 .u32(1)
                 .u8(1)
                 .u32(1)
                 .u8(1)
                 .u8(4)
                 .string("")
                 .u32(1)
                 .u8(0)
                 .u32(1)
                 .bytes(),
             39,
             {}},
            {"0xC7 another state carries nothing",
             1098,
             {},
             0xC7,
             MessageBuilder().u16(1).u32(1).u8(1).u8(9).bytes(),
             8,
             {}},
            {"0xCD below 1281", 1098, {}, 0xCD, MessageBuilder().u16(1).u16(100).u32(1).bytes(), 8, {}},
            {"0xCD from 1281", 1281, {}, 0xCD, MessageBuilder().u16(1).u16(100).u64(1).bytes(), 12, {}},
        },
        ANALYZER_EVENTS);
}

TEST_F(AnalyzerMessages, PartyAnalyzerRaisesOncePerSecond)
{
    // Only the party analyzer event is recorded, so the count after each feed is that event alone.
    record({"onPartyAnalyzer"});
    // feed takes whole messages starting with the opcode, as the 0x43 feeds below do, while the
    // fixture gives only the body.
    const std::string message = std::string(1, '\x2B') + fixtures::partyAnalyzer();
    std::vector<int> raised;
    // Times are in milliseconds and become microseconds below. At 2000 the event is raised. At
    // 2500, 500 ms later, nothing is raised. At 3200, 1200 ms after the last raise but only 700 ms
    // after the previous feed, it is raised again.
    for (const int64_t at : {2000, 2500, 3200}) {
        g_clock.setMicros(at * 1000);
        clearEvents();
        feed(message);
        raised.push_back(int(events().size()));
    }
    EXPECT_EQ(raised, (std::vector<int>{1, 0, 1}));
}

TEST_F(AnalyzerMessages, FeatureFlagsSwitchFeaturesInOrder)
{
    // Each flag starts opposite to its expected result, so every assertion shows that the message
    // changed it.
    enable(Qln::FeatureNpcName);
    enable(Qln::FeatureDoubleFreeCapacity, false);
    // 0x43 carries a u16 count and then byte pairs of number and value, applied in order. The
    // later pair for number 5 therefore overrides the earlier one, and the test expects a value of
    // 2 to switch a feature on.
    feedWithSentinel(MessageBuilder().u8(0x43).u16(3).u8(5).u8(1).u8(5).u8(0).u8(6).u8(2).bytes());
    EXPECT_FALSE(g_game.getFeature(Qln::FeatureNpcName));
    EXPECT_TRUE(g_game.getFeature(Qln::FeatureDoubleFreeCapacity));

    // A number outside the set ends the message as a parse error; the entries before it stay.
    record({"onChangeWorldTime"});
    clearEvents();
    LogExpectation log;
    log.expect(Fw::LogError, "invalid bitset position");
    // The sentinel after the bad entry is never parsed, which the empty event list below confirms.
    feed(MessageBuilder().u8(0x43).u16(2).u8(7).u8(1).u8(131).u8(1).bytes() + gameserver::sentinel());
    log.check();
    EXPECT_TRUE(g_game.getFeature(Qln::FeatureDoubleExperience));
    EXPECT_TRUE(events().empty());

    // A switch takes effect for the next opcode of the same message: with FeaturePreyWildcards the
    // free rerolls are one u32.
    record({"onPreyFreeRerolls"});
    clearEvents();
    // Number 97 is switched on and 0xE6 follows in the same message. The sentinel yields its
    // world-time event only if 0xE6 reads exactly its u32.
    feedWithSentinel(MessageBuilder().u8(0x43).u16(1).u8(97).u8(1).u8(0xE6).u32(7).bytes());
    EXPECT_EQ(events(), std::vector<std::string>{"onChangeWorldTime(23, 59)"});
}

TEST_F(AnalyzerMessages, SupplyStashFlagAndMonkData)
{
    // At 1219 the 0x2A body is one byte. At 1220 it is two bytes with the flag first, so 0
    // followed by 1 leaves the stash unavailable.
    useClient(1219, {});
    newProtocol();
    feedWithSentinel(MessageBuilder().u8(0x2A).u8(1).bytes());
    EXPECT_TRUE(m_player->isSupplyStashAvailable());
    useClient(1220, {});
    newProtocol();
    feedWithSentinel(MessageBuilder().u8(0x2A).u8(0).u8(1).bytes());
    EXPECT_FALSE(m_player->isSupplyStashAvailable());

    recordObject(m_player, {"onHarmonyChange", "onSereneChange"});
    clearEvents();
    // Four 0xC1 messages, each a subtype byte and a value. Subtype 0 raises one harmony change and
    // the first subtype 1 raises one serene change. The second subtype 1, with value 2, and
    // subtype 2 raise none of the recorded events.
    feed(MessageBuilder().u8(0xC1).u8(0).u8(3).u8(0xC1).u8(1).u8(1).u8(0xC1).u8(1).u8(2).u8(0xC1).u8(2).u8(9).bytes());
    EXPECT_EQ(events(), (std::vector<std::string>{"onHarmonyChange(3, 0)", "onSereneChange(true, false)"}));

    // A subtype without a layout is logged, and the rest of the message is dropped.
    record({"onChangeWorldTime"});
    clearEvents();
    LogExpectation log;
    log.expect(Fw::LogError, "Unknown MonkData subtype: 3");
    log.expect(Fw::LogWarning, "Unhandled opcode 0xC1 (193) kind 3 with 3 unread bytes");
    // Only the opcode and the subtype are read, so the three unread bytes the warning counts are
    // the sentinel's, and its event never fires.
    feed(opcode(ServerOpcode::MonkData) + std::string("\x03", 1) + gameserver::sentinel());
    log.check();
    EXPECT_TRUE(events().empty());
}

TEST_F(AnalyzerMessages, SkipWithAHugeCountFailsInOneStep)
{
    record({"onChangeWorldTime"});
    LogExpectation log;
    log.expect(Fw::LogError, "InputMessage eof reached");
    // Covers only this feed; a skip that buffered the 0xFFFFFFFF bytes it was told to skip (about
    // 4 GiB) would show here.
    AllocationWatch allocations;
    feed(MessageBuilder().u8(0x63).u32(0xFFFFFFFF).u8(1).bytes() + gameserver::sentinel());
    // 1 << 20 is 1 MiB, far below the requested count, so the eof error must come without a buffer
    // of that size.
    EXPECT_LT(allocations.largest(), size_t(1) << 20);
    log.check();
    EXPECT_TRUE(events().empty());
}

TEST_F(AnalyzerMessages, PassiveDataKindWithoutLayoutDropsTheRest)
{
    record({"onPassiveData", "onChangeWorldTime"});
    LogExpectation log;
    log.expect(Fw::LogWarning, "Unhandled opcode 0x5E (94) kind 2 with 3 unread bytes");
    // The first byte is read, then kind 2, which has no layout; the three sentinel bytes are the
    // unread ones dropped with the rest.
    feed(opcode(ServerOpcode::PassiveData) + std::string("\x00\x02", 2) + gameserver::sentinel());
    log.check();
    EXPECT_TRUE(events().empty());
}
