/*
 * Drives the market messages for enter (0xF6), detail (0xF8) and browse (0xF9) through the
 * feature-case runner at several client versions and compares the Lua events each one raises.
 * Offers are built either by the shared fixtures or by hand with namedOffer, so one layout can be
 * written at a time. Single tests then cover three things: the player's vocation in the enter
 * message, the time value stamped on detail statistics, and a browse whose offer count is far
 * larger than the message.
 */
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fixtures/protocol/featureseeds.h"
#include "protocol/allocationcounter.h"
#include "protocol/featurecases.h"

using gameserver::MessageBuilder;

namespace {

// The events every case records. A case's expected list is compared against these only.
const std::initializer_list<std::string> MARKET_EVENTS = {"onMarketEnter", "onMarketDetail", "onMarketReadOffer",
                                                          "onMarketBrowse"};

// One offer of a list without item ids: timestamp 10, counter 2, amount 3, price 40, a name.
MessageBuilder& namedOffer(MessageBuilder& b, bool widePrice, const std::string& name = "Al")
{
    // The field order is timestamp u32, counter u16, amount u16, price, then the length-prefixed
    // name. The price is u64 when widePrice is set and u32 otherwise, so the offer is 20 or 16
    // bytes with the name "Al".
    b.u32(10).u16(2).u16(3);
    widePrice ? b.u64(40) : b.u32(40);
    return b.string(name);
}

} // namespace

class MarketMessages : public FeatureMessages
{ };

TEST_F(MarketMessages, MessagesReadTheirLayoutAndRaiseTheirEvents)
{
    MessageBuilder kind3;
    // Kind 3 carries a plain item id and a first-list count of 1. The wide-price offer follows,
    // then a second-list count of 0.
    kind3.u8(3).u16(PLAIN).u32(1);
    namedOffer(kind3, true).u32(0);
    MessageBuilder withState;
    // Browse value 65535, a first count of 0, then a second count of 1. The one offer carries its
    // item id (STACKABLE) in place of a name and ends with a state byte of 1. Its action field is
    // therefore 1 and its state 1.
    withState.u16(65535).u32(0).u32(1).u32(10).u16(2).u16(STACKABLE).u16(3).u32(40).u8(1);
    MessageBuilder bare;
    // Browse value 65534, one offer in the first list and a trailing second count of 0. The offer
    // carries an item id but no state byte.
    bare.u16(65534).u32(1).u32(10).u16(2).u16(STACKABLE).u16(3).u32(40).u32(0);
    MessageBuilder kind2;
    // Kind 2, one first-list offer with an item id and a u64 price, then a second count of 0.
    kind2.u8(2).u32(1).u32(10).u16(2).u16(STACKABLE).u16(3).u64(40).u32(0);

    // Fields in order: list (0 first, 1 second), amount 3, counter 2, item 100, name, price 40,
    // state 0, timestamp 10, browse value 100, 0.
    const std::string readAl = "onMarketReadOffer(0, 3, 2, 100, \"Al\", 40, 0, 10, 100, 0)";
    const std::string browseAl = "onMarketBrowse({1={1=0, 2=3, 3=2, 4=100, 5=40, 6=0, 7=10, 8=100, 9=0}}, {1=\"Al\"})";
    // The number after each body equals that body's byte count. For the first case that is 4 + 1 +
    // 1 + 2 + 2 + 2 = 12. For kind3 it is 1 + 2 + 4 + 20 + 4 = 31.
    runCases(
        {
            {"enter below 950 reads the vocation",
             940,
             {},
             0xF6,
             MessageBuilder().u32(1000).u8(3).u8(2).u16(1).u16(100).u16(5).bytes(),
             12,
             {"onMarketEnter({1={1=100, 2=5}}, 2, 1000, 3)"}},
            {"enter from 950 takes the player's vocation",
             1098,
             {},
             0xF6,
             MessageBuilder().u64(1000).u8(2).u16(1).u16(100).u16(5).bytes(),
             15,
             {"onMarketEnter({1={1=100, 2=5}}, 2, 1000, 0)"}},
            {"enter from 1281",
             1281,
             {},
             0xF6,
             MessageBuilder().u8(2).u16(1).u16(100).u16(5).bytes(),
             7,
             {"onMarketEnter({1={1=100, 2=0, 3=5}}, 2, -1, -1)"}},
            {"detail at 1100 without slot 16",
             1100,
             {},
             0xF8,
             fixtures::marketDetail(false),
             38,
             {"onMarketDetail(100, {1=\"a\", 17=\"z\"}, {}, {}, 0)"}},
            {"detail at 1100 with FeatureMarketSlotU16",
             1100,
             {Qln::FeatureMarketSlotU16},
             0xF8,
             fixtures::marketDetail(true),
             40,
             {"onMarketDetail(100, {1=\"a\", 17=\"z\"}, {}, {}, 0)"}},
            {"browse of an item below 1281",
             1098,
             {},
             0xF9,
             fixtures::marketBrowse(100, {"Al"}, {}),
             26,
             {readAl, browseAl}},
            {"browse kind 3 from 1281", 1281, {}, 0xF9, kind3.bytes(), 31, {readAl, browseAl}},
            {"browse value 65535 carries item ids and states",
             1098,
             {},
             0xF9,
             withState.bytes(),
             25,
             {"onMarketReadOffer(1, 3, 2, 101, \"\", 40, 1, 10, 65535, 0)",
              "onMarketBrowse({1={1=1, 2=3, 3=2, 4=101, 5=40, 6=1, 7=10, 8=65535, 9=0}}, {1=\"\"})"}},
            {"browse value 65534 carries item ids only",
             1098,
             {},
             0xF9,
             bare.bytes(),
             24,
             {"onMarketReadOffer(0, 3, 2, 101, \"\", 40, 0, 10, 65534, 0)",
              "onMarketBrowse({1={1=0, 2=3, 3=2, 4=101, 5=40, 6=0, 7=10, 8=65534, 9=0}}, {1=\"\"})"}},
            {"browse kind 2 carries item ids only",
             1281,
             {},
             0xF9,
             kind2.bytes(),
             27,
             {"onMarketReadOffer(0, 3, 2, 101, \"\", 40, 0, 10, 2, 0)",
              "onMarketBrowse({1={1=0, 2=3, 3=2, 4=101, 5=40, 6=0, 7=10, 8=2, 9=0}}, {1=\"\"})"}},
            {"both counts 0", 1098, {}, 0xF9, fixtures::marketBrowse(100, {}, {}), 10, {"onMarketBrowse({}, {})"}},
            {"three offers",
             1098,
             {},
             0xF9,
             fixtures::marketBrowse(100, {"A", "B"}, {"C"}),
             55,
             {"onMarketReadOffer(0, 3, 2, 100, \"A\", 40, 0, 10, 100, 0)",
              "onMarketReadOffer(0, 3, 2, 100, \"B\", 40, 0, 10, 100, 0)",
              "onMarketReadOffer(1, 3, 2, 100, \"C\", 40, 0, 10, 100, 0)",
              "onMarketBrowse({1={1=0, 2=3, 3=2, 4=100, 5=40, 6=0, 7=10, 8=100, 9=0}, "
              "2={1=0, 2=3, 3=2, 4=100, 5=40, 6=0, 7=10, 8=100, 9=0}, "
              "3={1=1, 2=3, 3=2, 4=100, 5=40, 6=0, 7=10, 8=100, 9=0}}, {1=\"A\", 2=\"B\", 3=\"C\"})"}},
        },
        MARKET_EVENTS);
}

TEST_F(MarketMessages, EnterTakesTheLocalPlayersVocationFrom950)
{
    // At 950 the balance is a u32 and the vocation byte is absent. The event takes the local
    // player's vocation, 4, instead.
    useClient(950, {});
    m_player->setVocation(4);
    record({"onMarketEnter"});
    // Balance 7, one byte of 1, and an item count of 0, which gives the empty table.
    feedWithSentinel(MessageBuilder().u8(0xF6).u32(7).u8(1).u16(0).bytes());
    EXPECT_EQ(events().front(), "onMarketEnter({}, 1, 7, 4)");
}

// Every statistics entry of both lists carries the same time value, made from the calendar
// time when the message is read, and the list it came from.
TEST_F(MarketMessages, DetailStatisticsCarryTheTimeAndTheirList)
{
    const auto timeValue = [] {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        // Whole seconds are divided by 1000, truncated to u32, multiplied by 86400 and reduced by
        // 86400, all in unsigned arithmetic that wraps modulo 2^32. Example: 5000 seconds gives 5,
        // then 432000, then 345600.
        return static_cast<uint32_t>(uint32_t(uint64_t(seconds) / 1000) * 86400u - 86400u);
    };
    useClient(1281, {});
    // The handler keeps both statistics lists in a global so that the eval calls can read them.
    run("g_game.onMarketDetail = function(id, texts, first, second, tier) stats = {first, second} end");
    MessageBuilder b;
    b.u8(0xF8).u16(100);
    // 22 slots at 1281, slot 16 not on the wire without FeatureMarketSlotU16.
    for (int slot = 1; slot <= 21; ++slot)
        b.u16(0);
    // First list: one entry of 3, 4, 5 and 2^40. The last value checks that a 64-bit field larger
    // than 32 bits reaches Lua whole, as 1099511627776.
    b.u8(1).u32(3).u64(4).u64(5).u64(uint64_t(1) << 40);
    b.u8(1).u32(6).u64(7).u64(8).u64(9);
    // The value only changes every 1000 seconds. Sampling it before and after the feed still lets
    // either value match if that boundary falls during the read.
    const uint32_t before = timeValue();
    feedWithSentinel(b.bytes());
    const uint32_t after = timeValue();
    const auto time = eval<double>("stats[1][1][1]");
    EXPECT_TRUE(time == before || time == after) << time;
    EXPECT_EQ(eval<double>("stats[2][1][1]"), time);
    // The first list's entries are tagged 0 after the time and the second list's entries 1,
    // followed by their four values.
    EXPECT_EQ(eval<std::string>("table.concat(stats[1][1], ',', 2)"), "0,3,4,5,1099511627776");
    EXPECT_EQ(eval<std::string>("table.concat(stats[2][1], ',', 2)"), "1,6,7,8,9");
}

// A count from the server sizes nothing: four thousand million offers in a short message end
// with the read error, after the offers that were there, without a large allocation.
TEST_F(MarketMessages, HugeOfferCountEndsAtTheMessagesEnd)
{
    record(MARKET_EVENTS);
    MessageBuilder b;
    // A count of 4000000000, followed by one complete offer with a u32 price.
    b.u8(0xF9).u16(100).u32(4000000000u);
    namedOffer(b, false, "A");
    // The second offer stops after its timestamp. Reading its counter runs past the end and raises
    // the logged read error.
    b.u32(10);
    LogExpectation log;
    log.expect(Fw::LogError, "InputMessage eof reached");
    size_t largest = 0;
    {
        AllocationWatch watch;
        feed(b.bytes());
        largest = watch.largest();
    }
    log.check();
    // Under 1 MiB at most per allocation, so nothing was reserved from the count.
    EXPECT_LT(largest, size_t(1) << 20);
    // Only the complete offer is reported. No onMarketBrowse follows, because the message ended in
    // the error.
    EXPECT_EQ(events(), std::vector<std::string>{"onMarketReadOffer(0, 3, 2, 100, \"A\", 40, 0, 10, 100, 0)"});
}
