/*
 * Checks how social and quest messages are read from the server and which script events they
 * raise. Most cases go through one `runCases` table: each row sets a client version and features,
 * feeds an opcode and body, and names the single event it expects. Separate tests cover state the
 * parser keeps or hands on: the outfit window's trailing lists, the VIP table across messages, the
 * items built from item-information entries, and dropping the rest of a message whose quest
 * tracker kind is unknown.
 */
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fixtures/protocol/featureseeds.h"
#include "game/item.h"
#include "protocol/featurecases.h"
#include "script/luavaluecasts.h"

using gameserver::MessageBuilder;

namespace {

// The events `runCases` listens for. The unknown-tracker test records them all as well, so an
// empty event list there proves that no social event was raised.
const std::initializer_list<std::string> SOCIAL_EVENTS = {
    "onOpenOutfitWindow", "onQuestTracker",   "onUpdateQuestTracker", "onKillTracker",       "onAddVip",
    "onVipStateChange",   "onVipGroupChange", "onAddAutomapFlag",     "onRemoveAutomapFlag", "onQuestLog",
    "onQuestLine",        "onItemInfo",       "onModalDialog"};

// The outfit window's event for look types first to last without names, no mount creature and
// empty further lists.
std::string outfitRange(int first, int last)
{
    // Builds the expected event text. With `first` above `last` the loop never runs and the outfit
    // list is `{}`; `outfitRange(1, 0)` is used that way below.
    std::string entries;
    // The index starts at 1 because the event shows a Lua table. `lookType` is an `int`, so a
    // range ending at 65535 stops without wrapping. For example, `outfitRange(128, 130)` gives
    // `1={1=128, ...}, 2={1=129, ...}, 3={1=130, ...}`.
    for (int lookType = first, index = 1; lookType <= last; ++lookType, ++index)
        entries += fmt::format("{}{}={{1={}, 2=\"\", 3=0, 4=0}}", index > 1 ? ", " : "", index, lookType);
    // Doubled braces are fmt escapes for literal braces. The `nil` is the absent mount creature,
    // and the six `{}` are the empty further lists.
    return fmt::format("onOpenOutfitWindow(object, {{{}}}, nil, {{}}, {{}}, {{}}, {{}}, {{}}, {{}})", entries);
}

} // namespace

class SocialMessages : public FeatureMessages
{ };

// Each row gives a name, a client version, features, an opcode, a body, the body's byte count and
// the expected events. For the first row the count is 7: a one-byte count, four bytes, then one
// byte each for the first and last look type.
TEST_F(SocialMessages, MessagesReadTheirLayoutAndRaiseTheirEvents)
{
    // An outfit of look type 1 and one plain item, as 1098 without features writes them.
    const std::string ratOutfit = MessageBuilder().u8(1).u8(0).u8(0).u8(0).u8(0).bytes();
    // Its size depends on how `item` encodes `PLAIN`, so the kill-tracker row adds it to the 11
    // bytes of name, outfit and count instead of hard-coding a total.
    const std::string plainItem = MessageBuilder().item({.id = PLAIN}).bytes();
    // Rows worth noting: with `FeatureFormatNames`, "bob smith" is raised as "Bob Smith". Without
    // `FeatureLoginPending`, a VIP state change reports state 1; opcode 0xD4 without
    // `FeatureVipGroups` reports state 0. A default `Position()` becomes `nil` in the automap
    // event. Unknown item id 60000 still yields an object. The same modal dialog fixture gives `4,
    // 6` at 970 and `6, 4` at 971.
    runCases(
        {
            {"outfit window with a look-type range",
             1098,
             {},
             0xC8,
             MessageBuilder().u8(1).u32(0).u8(128).u8(134).bytes(),
             7,
             {outfitRange(128, 134)}},
            {"a range that ends at 65535",
             1098,
             {Qln::FeatureLookTypeU16},
             0xC8,
             MessageBuilder().u16(1).u32(0).u16(65530).u16(65535).bytes(),
             10,
             {outfitRange(65530, 65535)}},
            {"a range whose first is above its last",
             1098,
             {},
             0xC8,
             MessageBuilder().u8(1).u32(0).u8(9).u8(8).bytes(),
             7,
             {outfitRange(1, 0)}},
            {"named outfits at 1281, mode 1 with four more bytes",
             1281,
             {Qln::FeatureOutfitNames},
             0xC8,
             MessageBuilder()
                 .u8(1)
                 .u32(0)
                 .u32(0)
                 .u16(0)
                 .u16(2)
                 .u16(5)
                 .string("A")
                 .u8(1)
                 .u8(1)
                 .u32(0)
                 .u16(6)
                 .string("B")
                 .u8(0)
                 .u8(0)
                 .u8(0)
                 .u8(0)
                 .u8(0)
                 .bytes(),
             34,
             {"onOpenOutfitWindow(object, {1={1=5, 2=\"A\", 3=1, 4=1}, 2={1=6, 2=\"B\", 3=0, 4=0}}, nil, {}, {}, {}, "
              "{}, {}, {})"}},
            {"named outfits below 1281",
             1098,
             {Qln::FeatureOutfitNames},
             0xC8,
             MessageBuilder().u8(1).u32(0).u8(1).u16(5).string("A").u8(3).bytes(),
             12,
             {"onOpenOutfitWindow(object, {1={1=5, 2=\"A\", 3=3, 4=0}}, nil, {}, {}, {}, {}, {}, {})"}},
            {"a mount creature without a mount",
             1098,
             {Qln::FeatureMounts},
             0xC8,
             MessageBuilder().u8(1).u32(0).u16(0).u8(1).u8(0).u16(0).bytes(),
             11,
             {"onOpenOutfitWindow(object, {}, object, {}, {}, {}, {}, {}, {})"}},
            {"whole quest tracker at 1410",
             1410,
             {},
             0xD0,
             MessageBuilder().u8(1).u8(3).u8(1).u16(0x0102).u16(7).string("a").string("b").string("c").bytes(),
             16,
             {"onQuestTracker(3, {1={1=2, 2=7, 3=\"a\", 4=\"b\", 5=\"c\"}})"}},
            {"whole quest tracker below 1410",
             1098,
             {},
             0xD0,
             MessageBuilder().u8(1).u8(3).u8(1).u16(7).string("a").string("b").string("c").bytes(),
             14,
             {"onQuestTracker(3, {1={1=0, 2=7, 3=\"a\", 4=\"b\", 5=\"c\"}})"}},
            {"one mission below 1410",
             1098,
             {},
             0xD0,
             MessageBuilder().u8(0).u16(7).string("b").string("c").bytes(),
             9,
             {"onUpdateQuestTracker(0, 7, \"\", \"b\", \"c\")"}},
            {"one mission at 1410",
             1410,
             {},
             0xD0,
             MessageBuilder().u8(0).u16(0x0305).u16(7).string("a").string("b").string("c").bytes(),
             14,
             {"onUpdateQuestTracker(5, 7, \"a\", \"b\", \"c\")"}},
            {"kill tracker",
             1098,
             {},
             0xD1,
             MessageBuilder().string("Rat").raw(ratOutfit).u8(1).raw(plainItem).bytes(),
             11 + plainItem.size(),
             {"onKillTracker(\"Rat\", {auxType=0, body=0, feet=0, head=0, legs=0, type=1}, {1=object})"}},
            {"add VIP without FeatureVipDetails",
             1098,
             {},
             0xD2,
             MessageBuilder().u32(5).string("bob smith").u8(1).bytes(),
             16,
             {"onAddVip(5, \"bob smith\", 1, \"\", 0, false, {})"}},
            {"add VIP with FeatureFormatNames, FeatureVipDetails and FeatureVipGroups",
             1098,
             {Qln::FeatureFormatNames, Qln::FeatureVipDetails, Qln::FeatureVipGroups},
             0xD2,
             MessageBuilder().u32(5).string("bob smith").string("d").u32(9).u8(1).u8(2).u8(2).u8(3).u8(4).bytes(),
             27,
             {"onAddVip(5, \"Bob Smith\", 2, \"d\", 9, true, {1=3, 2=4})"}},
            {"VIP state without FeatureLoginPending",
             1098,
             {},
             0xD3,
             MessageBuilder().u32(5).bytes(),
             4,
             {"onVipStateChange(5, 1, {})"}},
            {"VIP state with FeatureLoginPending",
             1098,
             {Qln::FeatureLoginPending},
             0xD3,
             MessageBuilder().u32(5).u8(2).bytes(),
             5,
             {"onVipStateChange(5, 2, {})"}},
            {"VIP groups without FeatureVipGroups",
             1098,
             {},
             0xD4,
             MessageBuilder().u32(5).bytes(),
             4,
             {"onVipStateChange(5, 0, {})"}},
            {"VIP groups with FeatureVipGroups",
             1098,
             {Qln::FeatureVipGroups},
             0xD4,
             MessageBuilder().u8(1).u8(1).string("g").u8(1).u8(7).bytes(),
             7,
             {"onVipGroupChange({1={1=1, 2=\"g\", 3=true}}, 7)"}},
            {"automap flag without FeatureAutomapRemove",
             1098,
             {},
             0xDD,
             MessageBuilder().position({100, 200, 7}).u8(3).string("x").bytes(),
             9,
             {"onAddAutomapFlag({x=100, y=200, z=7}, 3, \"x\")"}},
            {"automap flag removed",
             1098,
             {Qln::FeatureAutomapRemove},
             0xDD,
             MessageBuilder().position({100, 200, 7}).u8(3).string("x").u8(1).bytes(),
             10,
             {"onRemoveAutomapFlag({x=100, y=200, z=7}, 3, \"x\")"}},
            {"automap flag added with FeatureAutomapRemove",
             1098,
             {Qln::FeatureAutomapRemove},
             0xDD,
             MessageBuilder().position({100, 200, 7}).u8(3).string("x").u8(0).bytes(),
             10,
             {"onAddAutomapFlag({x=100, y=200, z=7}, 3, \"x\")"}},
            {"automap flag at no position",
             1098,
             {},
             0xDD,
             MessageBuilder().position(Position()).u8(3).string("x").bytes(),
             9,
             {"onAddAutomapFlag(nil, 3, \"x\")"}},
            {"quest log",
             1098,
             {},
             0xF0,
             MessageBuilder().u16(1).u16(4).string("q").u8(1).bytes(),
             8,
             {"onQuestLog({1={1=4, 2=\"q\", 3=true}})"}},
            {"quest line below 1200",
             1098,
             {},
             0xF1,
             MessageBuilder().u16(4).u8(1).string("m").string("d").bytes(),
             9,
             {"onQuestLine(4, {1={1=\"m\", 2=\"d\", 3=0}})"}},
            {"quest line at 1200",
             1200,
             {},
             0xF1,
             MessageBuilder().u16(4).u8(1).u16(8).string("m").string("d").bytes(),
             11,
             {"onQuestLine(4, {1={1=\"m\", 2=\"d\", 3=8}})"}},
            {"item information",
             1098,
             {},
             0xF4,
             MessageBuilder().u8(2).u16(PLAIN).u8(1).string("a").u16(60000).u8(1).string("b").bytes(),
             13,
             {"onItemInfo({1={1=object, 2=\"a\"}, 2={1=object, 2=\"b\"}})"}},
            {"item information counts with FeatureCountU16",
             1098,
             {Qln::FeatureCountU16},
             0xF4,
             MessageBuilder().u8(1).u16(STACKABLE).u16(300).string("a").bytes(),
             8,
             {"onItemInfo({1={1=object, 2=\"a\"}})"}},
            {"modal dialog at 970",
             970,
             {},
             0xFA,
             fixtures::modalDialog(),
             24,
             {"onModalDialog(1, \"T\", \"M\", {1={1=4, 2=\"ok\"}}, 4, 6, {1={1=5, 2=\"c\"}}, true)"}},
            {"modal dialog at 971",
             971,
             {},
             0xFA,
             fixtures::modalDialog(),
             24,
             {"onModalDialog(1, \"T\", \"M\", {1={1=4, 2=\"ok\"}}, 6, 4, {1={1=5, 2=\"c\"}}, true)"}},
        },
        SOCIAL_EVENTS);
}

// With FeatureMounts the window gets a creature for the mount; the familiars and the four lists
// of FeatureWingsAuras follow in message order.
TEST_F(SocialMessages, OutfitWindowListsAndMountCreature)
{
    // With version 1098 and no features, only the three features enabled next decide what follows
    // the outfit in this message.
    useClient(1098, {});
    for (const Qln::GameFeature f : {Qln::FeatureMounts, Qln::FeatureFamiliars, Qln::FeatureWingsAuras})
        enable(f);
    record({"onOpenOutfitWindow"});
    MessageBuilder b;
    // Mount 2 in the outfit is what makes the window carry a mount creature, shown as the second
    // `object` in the event.
    b.u8(0xC8).outfit({.lookType = 1, .mount = 2}).u8(1).u8(0);
    // One mount with id 3 and name "ride". Its third field is raised as 0.
    b.u16(1).u16(3).string("ride");
    // One familiar with id 9 and name "pet". The byte and the four-byte value after the name do
    // not appear in the event.
    b.u16(1).u16(9).string("pet").u8(1).u32(0);
    // The four lists of `FeatureWingsAuras`, one entry each, with ids 20 to 23 and names l0 to l3,
    // in that order.
    for (int list = 0; list < 4; ++list) {
        b.u8(1).u16(uint16_t(20 + list)).string(fmt::format("l{}", list));
    }
    // Only the front event is checked; the sentinel's world-time event is not recorded here.
    feedWithSentinel(b.bytes());
    EXPECT_EQ(events().front(),
              "onOpenOutfitWindow(object, {}, object, {1={1=3, 2=\"ride\", 3=0}}, {1={1=9, 2=\"pet\"}}, "
              "{1={1=20, 2=\"l0\"}}, {1={1=21, 2=\"l1\"}}, {1={1=22, 2=\"l2\"}}, {1={1=23, 2=\"l3\"}})");
}

// Checks `g_game.getVips()` after add and state-change messages, including an unknown player and a
// short message.
TEST_F(SocialMessages, VipTableKeepsTheLastDescriptionAndTheStates)
{
    useClient(1098, {});
    enable(Qln::FeatureVipGroups);
    record({"onVipStateChange"});
    // With `FeatureVipGroups` but no `FeatureVipDetails`, the bytes after the name are the state
    // 1, a group count of 2, and groups 3 and 4.
    feedWithSentinel(MessageBuilder().u8(0xD2).u32(5).string("bob").u8(1).u8(2).u8(3).u8(4).bytes());
    ASSERT_EQ(g_game.getVips().count(5), 1u);
    EXPECT_EQ(g_game.getVips().at(5).name, "bob");
    EXPECT_EQ(g_game.getVips().at(5).groups, (std::vector<uint8_t>{3, 4}));
    // A state change keeps the groups and hands them on.
    clearEvents();
    // Without `FeatureLoginPending` the message is only the player id, and the state becomes 1.
    feedWithSentinel(MessageBuilder().u8(0xD3).u32(5).bytes());
    EXPECT_EQ(events().front(), "onVipStateChange(5, 1, {1=3, 2=4})");
    EXPECT_EQ(g_game.getVips().at(5).status, 1);
    // An unknown player gets an empty record.
    feedWithSentinel(MessageBuilder().u8(0xD3).u32(6).bytes());
    ASSERT_EQ(g_game.getVips().count(6), 1u);
    EXPECT_EQ(g_game.getVips().at(6).name, "");
    // A short message changes nothing.
    LogExpectation log;
    log.expect(Fw::LogError, "InputMessage eof reached");
    // The add-VIP body stops after the name, so reading the state byte hits the end. `feed` is
    // used without a sentinel, and id 7 must not be entered in the table.
    feed(MessageBuilder().u8(0xD2).u32(7).string("amy").bytes());
    log.check();
    EXPECT_EQ(g_game.getVips().count(7), 0u);
}

// Every entry yields an item object, but only a known id keeps its id. `LAST_ITEM + 1` and 0 both
// come back as id 0.
TEST_F(SocialMessages, ItemInformationMakesItemsOfKnownIdsOnly)
{
    useClient(1098, {});
    enable(Qln::FeatureCountU16);
    // Stores the event's list in the Lua global `info` so the items can be read back through
    // `eval`.
    run("g_game.onItemInfo = function(list) info = list end");
    // With `FeatureCountU16`, each entry is an id, a two-byte count and a description. The
    // stackable item's count 7 is checked below.
    feedWithSentinel(MessageBuilder()
                         .u8(0xF4)
                         .u8(3)
                         .u16(STACKABLE)
                         .u16(7)
                         .string("a")
                         .u16(LAST_ITEM + 1)
                         .u16(1)
                         .string("b")
                         .u16(0)
                         .u16(1)
                         .string("c")
                         .bytes());
    // `info[i][1]` is the item of entry `i`; the Lua table is 1-based.
    const auto item = [this](int index) { return eval<ItemPtr>(fmt::format("info[{}][1]", index)); };
    // `ASSERT` stops the test before the lines below dereference a null pointer.
    ASSERT_TRUE(item(1) && item(2) && item(3));
    EXPECT_EQ(item(1)->getId(), uint32_t(STACKABLE));
    EXPECT_EQ(item(1)->getCount(), 7);
    EXPECT_EQ(item(2)->getId(), 0u);
    EXPECT_EQ(item(3)->getId(), 0u);
}

// A quest tracker of a kind this client does not know drops the rest of its message with a
// warning: its bytes are not read as further opcodes.
TEST_F(SocialMessages, UnknownQuestTrackerKindDropsTheRestOfItsMessage)
{
    // Kind 2 follows opcode 0xD0, and this client handles neither kind 2 nor the bytes after it.
    useClient(1098, {});
    record(SOCIAL_EVENTS);
    // Recording the world-time event too shows that the appended sentinel is not read as an opcode
    // of its own.
    record({"onChangeWorldTime"});
    LogExpectation log;
    // The three unread bytes are the appended sentinel. It sits in the same message, after the
    // kind byte.
    log.expect(Fw::LogWarning, "Unhandled opcode 0xD0 (208) of kind 2 with 3 unread bytes");
    feed(MessageBuilder().u8(0xD0).u8(2).bytes() + gameserver::sentinel());
    log.check();
    EXPECT_TRUE(events().empty());
    // The next message is read as usual.
    feedWithSentinel(MessageBuilder().u8(0xD0).u8(0).u16(7).string("b").string("c").bytes());
    EXPECT_EQ(events().size(), 2u);
}
