/*
 * Tests the prey and imbuing messages per version. A table of cases goes to runCases, and each
 * case gives a name, a client version, the features, an opcode, a body, a byte count, and the
 * event lines expected. In the bodies built here, the count equals the body's length: five bytes
 * for the locked case below 1150, for example. Two further tests cover bodies whose prey state or
 * window type has no layout, and a needed-item count far larger than the message itself. Each test
 * records the prey and imbuing handlers, plus onChangeWorldTime for the sentinel.
 */
#include <string>
#include <vector>

#include "fixtures/protocol/screenmessages.h"
#include "protocol/allocationcounter.h"
#include "protocol/featurecases.h"

using gameserver::MessageBuilder;

namespace {

// The g_game handlers recorded in these tests. An event raised under any other name would not be
// logged.
const std::initializer_list<std::string> PREY_EVENTS = {"onPreyLocked",
                                                        "onPreyInactive",
                                                        "onPreyActive",
                                                        "onPreySelection",
                                                        "onPreySelectionChangeMonster",
                                                        "onPreyListSelection",
                                                        "onPreyWildcardSelection",
                                                        "onPreyFreeRerolls",
                                                        "onPreyTimeLeft",
                                                        "onPreyRerollPrice",
                                                        "onOpenImbuementWindow",
                                                        "onImbuementWindow",
                                                        "onImbuementScroll",
                                                        "onCloseImbuementWindow",
                                                        "onUpdateImbuementTracker"};

} // namespace

class PreyImbuingMessages : public FeatureMessages
{ };

TEST_F(PreyImbuingMessages, MessagesReadTheirLayoutAndRaiseTheirEvents)
{
    // The locked layout changes at 1150 from a u16 trailer to a u32 plus a byte, and 3000000000
    // shows the price being read as an unsigned u32. Bytes that never appear in an event still
    // have to be consumed: the 0xEE filler in the wildcard selection and in the 1230 reroll price,
    // and the four bytes of free rerolls under FeaturePreyWildcards. Before 1510 the imbuement
    // window has no type byte. The close message has an empty body.
    runCases(
        {
            {"locked below 1150: a u16 trailer",
             1149,
             {},
             0xE8,
             MessageBuilder().u8(0).u8(0).u8(1).u16(30).bytes(),
             5,
             {"onPreyLocked(0, 1, 30, 0)"}},
            {"locked at 1150: a u32 and a byte",
             1150,
             {},
             0xE8,
             MessageBuilder().u8(0).u8(0).u8(1).u32(70000).u8(4).bytes(),
             8,
             {"onPreyLocked(0, 1, 70000, 4)"}},
            {"inactive",
             1150,
             {},
             0xE8,
             MessageBuilder().u8(2).u8(1).u32(5).u8(1).bytes(),
             7,
             {"onPreyInactive(2, 5, 1)"}},
            {"active below 1150",
             1149,
             {},
             0xE8,
             fixtures::preyActive(false),
             20,
             {"onPreyActive(1, \"Rat\", {auxType=0, body=3, feet=5, head=2, legs=4, type=1}, 1, 50, 3, 600, 700, 0, "
              "0)"}},
            {"active at 1150: 0 before the trailer byte",
             1150,
             {},
             0xE8,
             fixtures::preyActive(true),
             23,
             {"onPreyActive(1, \"Rat\", {auxType=0, body=3, feet=5, head=2, legs=4, type=1}, 1, 50, 3, 600, 70000, 0, "
              "9)"}},
            {"selection",
             1098,
             {},
             0xE8,
             MessageBuilder()
                 .u8(1)
                 .u8(3)
                 .u8(2)
                 .string("A")
                 .u8(1)
                 .u8(0)
                 .u8(0)
                 .u8(0)
                 .u8(0)
                 .string("B")
                 .u8(2)
                 .u8(1)
                 .u8(1)
                 .u8(1)
                 .u8(1)
                 .u16(9)
                 .bytes(),
             21,
             {"onPreySelection(1, {1=\"A\", 2=\"B\"}, {1={auxType=0, body=0, feet=0, head=0, legs=0, type=1}, "
              "2={auxType=0, body=1, feet=1, head=1, legs=1, type=2}}, 9, 0)"}},
            {"selection with monster change",
             1098,
             {},
             0xE8,
             MessageBuilder()
                 .u8(1)
                 .u8(4)
                 .u8(1)
                 .u16(20)
                 .u8(2)
                 .u8(1)
                 .string("A")
                 .u8(3)
                 .u8(0)
                 .u8(0)
                 .u8(0)
                 .u8(0)
                 .u16(9)
                 .bytes(),
             17,
             {"onPreySelectionChangeMonster(1, {1=\"A\"}, {1={auxType=0, body=0, feet=0, head=0, legs=0, type=3}}, 1, "
              "20, 2, 9, 0)"}},
            {"list selection",
             1098,
             {},
             0xE8,
             MessageBuilder().u8(1).u8(5).u16(2).u16(10).u16(11).u16(9).bytes(),
             10,
             {"onPreyListSelection(1, {1=10, 2=11}, 9, 0)"}},
            {"wildcard selection",
             1098,
             {},
             0xE8,
             MessageBuilder().u8(1).u8(6).u8(0xEE).u16(0xEEEE).u8(0xEE).u16(1).u16(12).u16(9).bytes(),
             12,
             {"onPreyWildcardSelection(1, {1=12}, 9, 0)"}},
            {"free rerolls", 1098, {}, 0xE6, MessageBuilder().u8(1).u16(20).bytes(), 3, {"onPreyFreeRerolls(1, 20)"}},
            {"free rerolls with FeaturePreyWildcards: four bytes, no event",
             1098,
             {Qln::FeaturePreyWildcards},
             0xE6,
             std::string(4, '\x01'),
             4,
             {}},
            {"time left", 1098, {}, 0xE7, MessageBuilder().u8(2).u16(30).bytes(), 3, {"onPreyTimeLeft(2, 30)"}},
            {"reroll price below protocol 1230",
             1229,
             {},
             0xE9,
             MessageBuilder().u32(3000000000u).bytes(),
             4,
             {"onPreyRerollPrice(3000000000, 0, 0)"}},
            {"reroll price from protocol 1230",
             1230,
             {},
             0xE9,
             MessageBuilder().u32(100).u8(1).u8(2).u32(0xEEEEEEEE).u32(0xEEEEEEEE).u8(0xEE).u8(0xEE).bytes(),
             16,
             {"onPreyRerollPrice(100, 1, 2)"}},
            {"imbuement window at 1510",
             1510,
             {},
             0xEB,
             fixtures::imbuementWindow1510(),
             114,
             {"onImbuementWindow(100, 3, {1={1={cost=5000, description=\"leech\", duration=3600, group=\"Basic\", "
              "id=1, imageId=4, name=\"Vampirism\", premiumOnly=false, protectionCost=0, "
              "sources={1={description=\"fang\", item=object}}, successRate=100}, 2=60, 3=70}}, {1={cost=5000, "
              "description=\"leech\", duration=3600, group=\"Unknown\", id=2, imageId=4, name=\"Vampirism\", "
              "premiumOnly=false, protectionCost=0, sources={1={description=\"fang\", item=object}}, "
              "successRate=100}}, {1=object})"}},
            {"imbuement window type 0 at 1510",
             1510,
             {},
             0xEB,
             MessageBuilder().u8(0).u8(0).u16(100).u32(7).bytes(),
             8,
             {"onOpenImbuementWindow(100, 7)"}},
            {"imbuement scroll at 1510",
             1510,
             {},
             0xEB,
             MessageBuilder().u8(2).u8(0).u8(1).u8(1).u16(0).u32(0).bytes(),
             10,
             {"onImbuementScroll({}, {})"}},
            {"before 1510 the window is always an item's",
             1098,
             {},
             0xEB,
             MessageBuilder()
                 .u16(100)
                 .u8(1)
                 .u8(1)
                 .u32(3)
                 .string("n")
                 .string("d")
                 .string("Basic")
                 .u16(4)
                 .u32(60)
                 .u8(1)
                 .u8(0)
                 .u32(5)
                 .u8(90)
                 .u32(6)
                 .u32(1)
                 .u32(2)
                 .u16(0)
                 .u32(0)
                 .bytes(),
             52,
             {"onImbuementWindow(100, 1, {0={1={cost=5, description=\"d\", duration=60, group=\"Basic\", id=3, "
              "imageId=4, name=\"n\", premiumOnly=true, protectionCost=6, sources={}, successRate=90}, 2=1, 3=2}}, {}, "
              "{})"}},
            {"close imbuement window", 1098, {}, 0xEC, "", 0, {"onCloseImbuementWindow()"}},
            {"imbuement tracker",
             1098,
             {},
             0x5D,
             fixtures::imbuementTracker(),
             28,
             {"onUpdateImbuementTracker({1={item=object, slot=2, slots={1={duration=100, iconId=11, id=0, name=\"A\", "
              "state=true}, 3={duration=200, iconId=12, id=2, name=\"B\", state=false}}, totalSlots=3}})"}},
        },
        PREY_EVENTS);
}

// Prey states and window types without a layout drop the rest of the message with a warning.
TEST_F(PreyImbuingMessages, UnknownLayoutsDropTheRest)
{
    // Prey kind 7 at 1098 leaves two unread bytes, and window type 3 at 1510 leaves one. Each is
    // named in the warning. The sentinel, fed as its own body, then still parses to exactly its
    // event.
    struct Case
    {
        uint16_t version;
        uint8_t opcode;
        std::string body;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {1098, 0xE8, std::string("\x01\x07\x05\x05", 4), "Unhandled opcode 0xE8 (232) kind 7 with 2 unread bytes"},
        {1510, 0xEB, std::string("\x03\x00\x05", 3), "Unhandled opcode 0xEB (235) kind 3 with 1 unread bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        useClient(c.version, {});
        newProtocol();
        // Versions from FIRST_BYTE_SKIPPED_VERSION on take a one-byte zero body first. Since the
        // handlers are recorded and the log cleared afterwards, nothing it raises shows up.
        if (c.version >= FIRST_BYTE_SKIPPED_VERSION)
            feed(std::string(1, '\0'));
        record(PREY_EVENTS);
        record({"onChangeWorldTime"});
        clearEvents();
        LogExpectation log;
        log.expect(Fw::LogWarning, c.warning);
        feed(std::string(1, char(c.opcode)) + c.body);
        // A separate feed, so it tests whether the protocol keeps working after a dropped rest,
        // not whether that rest was skipped within the same body.
        feed(gameserver::sentinel());
        log.check();
        EXPECT_EQ(events(), std::vector<std::string>{"onChangeWorldTime(23, 59)"});
    }
}

// A needed-item count larger than the message fails at once, before anything is reserved.
TEST_F(PreyImbuingMessages, AHugeNeededItemCountFailsAtOnce)
{
    // Runs at SetUp's version 1098. After the count of 0xFFFFFFFF only four bytes follow, so
    // reading must reach end-of-message. The sentinel in the same body is never reached.
    record(PREY_EVENTS);
    record({"onChangeWorldTime"});
    LogExpectation log;
    log.expect(Fw::LogError, "InputMessage eof reached");
    AllocationWatch allocations;
    feed(MessageBuilder().u8(0xEB).u16(100).u8(0).u16(0).u32(0xFFFFFFFF).u16(101).u16(1).bytes() +
         gameserver::sentinel());
    // No single allocation during the feed reaches 1 MiB, so the count is never used to reserve
    // space before the read fails.
    EXPECT_LT(allocations.largest(), size_t(1) << 20);
    log.check();
    EXPECT_TRUE(events().empty());
}
