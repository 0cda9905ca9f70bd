// The VIP list, trade, texts, reports, quests, dialogs and the teleport against the loopback
// server.
#include <gtest/gtest.h>

#include "actiontable.h"
#include "game/creature.h"
#include "game/item.h"
#include "support/logexpect.h"

namespace {

// Fixture for these tests that adds map cleanup and an item maker to ActionTable. TearDown empties
// g_map before the base teardown runs, so things a test placed, such as the item at ON_MAP, do not
// carry into the next test.
class SocialActions : public ActionTable
{
protected:
    void TearDown() override
    {
        g_map.clean();
        ActionTable::TearDown();
    }

    // Builds an item of the given id and sets its count or subtype, which defaults to 1.
    // item(STACKABLE, 5) is a stack of five, and item(FLUID, 7) is a fluid of subtype 7.
    static ItemPtr item(uint16_t id, uint16_t countOrSubType = 1)
    {
        const ItemPtr item = Item::create(id);
        item->setCountOrSubType(countOrSubType);
        return item;
    }
};

} // namespace

// On 1098 without features, adding and removing go out, while an empty name and an unknown id send
// nothing. An edit sends nothing without FeatureVipDetails, yet the local record still takes the
// new values, as the checks after the rows show.
TEST_F(SocialActions, TheVipList)
{
    ASSERT_TRUE(session(1098, {}));
    // The two records are placed directly in the list, so the rows can remove and edit known ids 7
    // and 8.
    g_game.addVip(7, Game::Vip{"Bob"});
    g_game.addVip(8, Game::Vip{"Ann"});
    // Each row pairs an action with the messages expected from it, and an empty list expects no
    // message.
    expectRows(1098, {},
               {
                   {"add", [] { g_game.addVip("Carl"); }, {op(ClientOpcode::AddVip).string("Carl").bytes()}},
                   {"add nobody", [] { g_game.addVip(""); }, {}},
                   {"remove an unknown id", [] { g_game.removeVip(9); }, {}},
                   {"remove", [] { g_game.removeVip(7); }, {op(ClientOpcode::RemoveVip).u32(7).bytes()}},
                   {"edit an unknown id", [] { g_game.editVip(9, "x", 1, true, {}); }, {}},
                   {"edit without 52",
                    [] {
                        g_game.editVip(8, "note", 3, true, {1, 4});
                    },
                    {}},
               });
    // A sent removal also drops the local record at once. The unknown id 9 was never added by the
    // refused calls.
    EXPECT_FALSE(g_game.getVips().contains(7)) << "gone before the message left";
    EXPECT_FALSE(g_game.getVips().contains(9));
    const Game::Vip& ann = g_game.getVips().at(8);
    EXPECT_EQ(ann.description, "note");
    EXPECT_EQ(ann.icon, 3u);
    EXPECT_TRUE(ann.notify);
    EXPECT_EQ(ann.groups, (std::vector<uint8_t>{1, 4}));
    EXPECT_EQ(ann.name, "Ann");

    // The server's state change for an id not in the list adds a record with only the state.
    clearEvents();
    // Id 12 was never added, yet its state change still fires the event with empty groups. It
    // creates a record that holds status 2 and an empty name.
    g_game.processVipStateChange(12, 2);
    EXPECT_EQ(events(), std::vector<std::string>{"onVipStateChange(12, 2, {})"});
    EXPECT_EQ(g_game.getVips().at(12).status, 2);
    EXPECT_EQ(g_game.getVips().at(12).name, "");
}

// With FeatureVipDetails only, the edit carries id, description, icon and the notify byte, and the
// groups {1, 4} are left out. Adding FeatureVipGroups appends a count byte (2) and then each group
// id (1, 4).
TEST_F(SocialActions, EditingAVipSendsItsGroupsWith96)
{
    ASSERT_TRUE(session(1098, {Qln::FeatureVipDetails}));
    g_game.addVip(8, Game::Vip{"Ann"});
    expectRows(1098, {Qln::FeatureVipDetails},
               {
                   {"edit",
                    [] {
                        g_game.editVip(8, "note", 3, true, {1, 4});
                    },
                    {op(ClientOpcode::EditVip).u32(8).string("note").u32(3).u8(1).bytes()}},
               });
    // A new session with both features. Record 8 is seeded again before the second edit.
    ASSERT_TRUE(session(1098, {Qln::FeatureVipDetails, Qln::FeatureVipGroups}));
    g_game.addVip(8, Game::Vip{"Ann"});
    expectRows(1098, {Qln::FeatureVipDetails, Qln::FeatureVipGroups},
               {
                   {"edit with groups",
                    [] {
                        // Here notify is false, so it goes out as u8(0).
                        g_game.editVip(8, "note", 3, false, {1, 4});
                    },
                    {op(ClientOpcode::EditVip).u32(8).string("note").u32(3).u8(0).u8(2).u8(1).u8(4).bytes()}},
               });
    // A count byte cannot say 256: refused whole, the record kept.
    const std::vector<uint8_t> many(256, 1);
    // The edit must log this error, and check() confirms that it did.
    LogExpectation log;
    log.expect(Fw::LogError, "256 groups given");
    // sentBy gathers the messages the lambda causes. None may leave for 256 groups.
    EXPECT_TRUE(sentBy([&] { g_game.editVip(8, "other", 5, true, many); }).empty());
    log.check();
    EXPECT_EQ(g_game.getVips().at(8).description, "note");
    EXPECT_EQ(g_game.getVips().at(8).groups, (std::vector<uint8_t>{1, 4}));
}

// The kind picks the body. Kind 1 (add) sends only the name, kind 2 (rename) sends the group id
// and the name, and kind 3 (remove) sends only the id. Kinds 0 and 4 send nothing.
TEST_F(SocialActions, VipGroups)
{
    expectRows(1098, {},
               {
                   {"kind 0", [] { g_game.editVipGroups(0, 5, "x"); }, {}},
                   {"add",
                    [] { g_game.editVipGroups(1, 5, "friends"); },
                    {op(ClientOpcode::EditVipGroups).u8(1).string("friends").bytes()}},
                   {"rename",
                    [] { g_game.editVipGroups(2, 5, "foes"); },
                    {op(ClientOpcode::EditVipGroups).u8(2).u8(5).string("foes").bytes()}},
                   {"remove",
                    [] { g_game.editVipGroups(3, 5, "foes"); },
                    {op(ClientOpcode::EditVipGroups).u8(3).u8(5).bytes()}},
                   {"kind 4", [] { g_game.editVipGroups(4, 5, "x"); }, {}},
               });
}

// NPC trade and player trade on 1098, then with the wide-count features, then on 862 and 863. In
// the "buy" row the amount 260 goes out in one byte as 4 (260 − 256), and the bools go out as 1
// and 0. The fluid keeps its subtype 7 in buy and sell, but inspecting it sends a count of 1,
// unlike the stack's 5. Trade requests need both the item and the creature.
TEST_F(SocialActions, Trade)
{
    ASSERT_TRUE(session(1098, {}));
    // The item lies on the map, so the trade request can send its position ON_MAP.
    const ItemPtr onMap = item(PLAIN);
    g_map.addThing(onMap, ON_MAP);
    // The trader's id reaches the request as u32 0x10000005.
    const auto trader = std::make_shared<Player>();
    trader->setId(0x10000005);
    expectRows(1098, {},
               {
                   {"inspect a stack",
                    [] { g_game.inspectNpcTrade(item(STACKABLE, 5)); },
                    {op(ClientOpcode::InspectNpcTrade).u16(STACKABLE).u8(5).bytes()}},
                   {"inspect a single",
                    [] { g_game.inspectNpcTrade(item(FLUID, 7)); },
                    {op(ClientOpcode::InspectNpcTrade).u16(FLUID).u8(1).bytes()}},
                   {"buy",
                    [] { g_game.buyItem(item(FLUID, 7), 260, true, false); },
                    {op(ClientOpcode::BuyItem).u16(FLUID).u8(7).u8(4).u8(1).u8(0).bytes()}},
                   {"sell a fluid",
                    [] { g_game.sellItem(item(FLUID, 7), 3, true); },
                    {op(ClientOpcode::SellItem).u16(FLUID).u8(7).u8(3).u8(1).bytes()}},
                   {"sell, 1098",
                    [] { g_game.sellItem(item(PLAIN), 3, false); },
                    {op(ClientOpcode::SellItem).u16(PLAIN).u8(0).u8(3).u8(0).bytes()}},
                   {"sell nothing", [] { g_game.sellItem(nullptr, 3, false); }, {}},
                   {"close", [] { g_game.closeNpcTrade(); }, {opcode(ClientOpcode::CloseNpcTrade)}},
                   {"request",
                    [&] { g_game.requestTrade(onMap, trader); },
                    {op(ClientOpcode::RequestTrade).position(ON_MAP).u16(PLAIN).u8(0).u32(0x10000005).bytes()}},
                   {"request without a creature", [&] { g_game.requestTrade(onMap, nullptr); }, {}},
                   {"request without an item", [&] { g_game.requestTrade(nullptr, trader); }, {}},
                   {"inspect the offer",
                    [] { g_game.inspectTrade(true, 2); },
                    {opcode(ClientOpcode::InspectTrade) + "\x01\x02"}},
                   {"accept", [] { g_game.acceptTrade(); }, {opcode(ClientOpcode::AcceptTrade)}},
                   {"reject", [] { g_game.rejectTrade(); }, {opcode(ClientOpcode::RejectTrade)}},
               });
    // With FeaturePlayerGoodsU16 and FeatureCountU16 the count and amount fields widen to u16. The
    // buy then carries 260 whole instead of 4, while the subtype stays one byte.
    expectRows(1098, {Qln::FeaturePlayerGoodsU16, Qln::FeatureCountU16},
               {
                   {"inspect, wide",
                    [] { g_game.inspectNpcTrade(item(STACKABLE, 5)); },
                    {op(ClientOpcode::InspectNpcTrade).u16(STACKABLE).u16(5).bytes()}},
                   {"buy, wide",
                    [] { g_game.buyItem(item(FLUID, 7), 260, false, true); },
                    {op(ClientOpcode::BuyItem).u16(FLUID).u8(7).u16(260).u8(0).u8(1).bytes()}},
                   {"sell, wide",
                    [] { g_game.sellItem(item(PLAIN), 260, true); },
                    {op(ClientOpcode::SellItem).u16(PLAIN).u8(0).u16(260).u8(1).bytes()}},
               });
    // On 862 the plain item's subtype byte is 1, while 863 sends 0 like 1098.
    expectRows(862, {},
               {
                   {"sell, 862",
                    [] { g_game.sellItem(item(PLAIN), 3, false); },
                    {op(ClientOpcode::SellItem).u16(PLAIN).u8(1).u8(3).u8(0).bytes()}},
               });
    expectRows(863, {},
               {
                   {"sell, 863",
                    [] { g_game.sellItem(item(PLAIN), 3, false); },
                    {op(ClientOpcode::SellItem).u16(PLAIN).u8(0).u8(3).u8(0).bytes()}},
               });
}

// Text, report, quest, dialog and teleport bodies. editList sends the list byte (2) before the id
// (7), the reverse of the argument order. The rule violation ends with the u16 300 and the bool as
// a byte.
TEST_F(SocialActions, TextsReportsQuestsAndDialogs)
{
    expectRows(
        1098, {},
        {
            {"edit text", [] { g_game.editText(7, "abc"); }, {op(ClientOpcode::EditText).u32(7).string("abc").bytes()}},
            {"edit list",
             [] { g_game.editList(7, 2, "abc"); },
             {op(ClientOpcode::EditList).u8(2).u32(7).string("abc").bytes()}},
            {"open violation",
             [] { g_game.openRuleViolation("Bob"); },
             {op(ClientOpcode::OpenRuleViolation).string("Bob").bytes()}},
            {"close violation",
             [] { g_game.closeRuleViolation("Bob"); },
             {op(ClientOpcode::CloseRuleViolation).string("Bob").bytes()}},
            {"cancel violation", [] { g_game.cancelRuleViolation(); }, {opcode(ClientOpcode::CancelRuleViolation)}},
            {"report violation",
             [] { g_game.reportRuleViolation("Bob", 1, 2, "c", "s", 300, true); },
             {op(ClientOpcode::RuleViolation)
                  .string("Bob")
                  .u8(1)
                  .u8(2)
                  .string("c")
                  .string("s")
                  .u16(300)
                  .u8(1)
                  .bytes()}},
            {"debug",
             [] { g_game.debugReport("a", "b", "c", "d"); },
             {op(ClientOpcode::DebugReport).string("a").string("b").string("c").string("d").bytes()}},
            {"quest log", [] { g_game.requestQuestLog(); }, {opcode(ClientOpcode::QuestLog)}},
            {"quest line", [] { g_game.requestQuestLine(300); }, {op(ClientOpcode::QuestLine).u16(300).bytes()}},
            {"tracker",
             [] {
                 // The std::map orders its keys, so the ids go out ascending (1, 2) after the
                 // count 2. The names are not sent.
                 g_game.sendRequestTrackerQuestLog({{2, "b"}, {1, "a"}});
             },
             {op(ClientOpcode::TrackerQuestLog).u8(2).u16(1).u16(2).bytes()}},
            {"dialog",
             [] { g_game.answerModalDialog(7, 1, 2); },
             {op(ClientOpcode::AnswerModalDialog).u32(7).u8(1).u8(2).bytes()}},
            {"teleport",
             [] { g_game.sendGmTeleport(ON_MAP); },
             {op(ClientOpcode::GmTeleport).position(ON_MAP).bytes()}},
        });
    // Quests under a one-byte count: 256 are refused.
    std::map<uint16_t, std::string> quests;
    // Ids 0 to 255 make 256 entries, which is one more than the count byte can hold.
    for (uint16_t id = 0; id < 256; ++id)
        quests[id] = "q";
    LogExpectation log;
    log.expect(Fw::LogError, "256 entries given");
    EXPECT_TRUE(sentBy([&] { g_game.sendRequestTrackerQuestLog(quests); }).empty());
    log.check();

    // On 1000 the bug report is just the string. From 1001 a byte 3 precedes it.
    expectRows(1000, {},
               {{"bug, 1000", [] { g_game.reportBug("oops"); }, {op(ClientOpcode::BugReport).string("oops").bytes()}}});
    expectRows(
        1001, {},
        {{"bug, 1001", [] { g_game.reportBug("oops"); }, {op(ClientOpcode::BugReport).u8(3).string("oops").bytes()}}});
}

// The debug report still goes out with the game offline and no local player, which is the state
// during login. The last call only has to return with no protocol set.
TEST_F(SocialActions, TheDebugReportNeedsOnlyAProtocol)
{
    ASSERT_TRUE(session(1098, {}));
    // While logging in: no game yet, no local player.
    const auto sent = sentBy([&] {
        g_game.setOnline(false);
        // The local player is kept in the fixture while the game holds none, and it is set back
        // afterwards.
        m_held.player = g_game.getLocalPlayer();
        g_game.setLocalPlayer(nullptr);
        g_game.debugReport("a", "", "c", "");
        g_game.setLocalPlayer(m_held.player);
        g_game.setOnline(true);
    });
    EXPECT_EQ(sent, std::vector<std::string>{
                        op(ClientOpcode::DebugReport).string("a").string("").string("c").string("").bytes()});
    // The protocol is put back after the call, so the rest of the fixture finds it again.
    const auto protocol = g_game.getProtocolGame();
    g_game.setProtocolGame(nullptr);
    g_game.debugReport("a", "b", "c", "d");
    g_game.setProtocolGame(protocol);
}

// Every action here is handed to expectGated under its name. FeatureVipDetails is on, so the edit
// would have a body to send.
TEST_F(SocialActions, NothingWithoutAUsableSession)
{
    ASSERT_TRUE(session(1098, {Qln::FeatureVipDetails}));
    g_game.addVip(7, Game::Vip{"Bob"});
    const ItemPtr onMap = item(PLAIN);
    g_map.addThing(onMap, ON_MAP);
    const auto trader = std::make_shared<Player>();
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"add vip", [] { g_game.addVip("Carl"); }},
        {"remove vip", [] { g_game.removeVip(7); }},
        {"edit vip", [] { g_game.editVip(7, "x", 1, true, {}); }},
        {"vip groups", [] { g_game.editVipGroups(1, 0, "x"); }},
        {"inspect npc trade", [] { g_game.inspectNpcTrade(item(PLAIN)); }},
        {"buy", [] { g_game.buyItem(item(PLAIN), 1, false, false); }},
        {"sell", [] { g_game.sellItem(item(PLAIN), 1, false); }},
        {"close npc trade", [] { g_game.closeNpcTrade(); }},
        {"request trade", [&] { g_game.requestTrade(onMap, trader); }},
        {"inspect trade", [] { g_game.inspectTrade(false, 0); }},
        {"accept", [] { g_game.acceptTrade(); }},
        {"reject", [] { g_game.rejectTrade(); }},
        {"edit text", [] { g_game.editText(1, "a"); }},
        {"edit list", [] { g_game.editList(1, 1, "a"); }},
        {"open violation", [] { g_game.openRuleViolation("a"); }},
        {"close violation", [] { g_game.closeRuleViolation("a"); }},
        {"cancel violation", [] { g_game.cancelRuleViolation(); }},
        {"bug", [] { g_game.reportBug("a"); }},
        {"violation", [] { g_game.reportRuleViolation("a", 0, 0, "", "", 0, false); }},
        {"quest log", [] { g_game.requestQuestLog(); }},
        {"quest line", [] { g_game.requestQuestLine(1); }},
        {"tracker",
         [] {
             g_game.sendRequestTrackerQuestLog({{1, "a"}});
         }},
        {"dialog", [] { g_game.answerModalDialog(1, 0, 0); }},
        {"teleport", [] { g_game.sendGmTeleport(ON_MAP); }},
    };
    for (const auto& [name, action] : actions)
        expectGated(name, action);
    // Gated calls change no local state: record 7 survives the removal, and the edit left its
    // description empty.
    EXPECT_TRUE(g_game.getVips().contains(7)) << "a refused removal keeps the record";
    EXPECT_EQ(g_game.getVips().at(7).description, "") << "a refused edit changes nothing";
}

// With checksum and login encryption framing the server reads the same bodies as in the plain
// session.
TEST_F(SocialActions, FramedSession)
{
    expectRows(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureLoginEncryption},
               {
                   {"add", [] { g_game.addVip("Carl"); }, {op(ClientOpcode::AddVip).string("Carl").bytes()}},
                   {"edit list",
                    [] { g_game.editList(7, 2, "abc"); },
                    {op(ClientOpcode::EditList).u8(2).u32(7).string("abc").bytes()}},
                   {"dialog",
                    [] { g_game.answerModalDialog(7, 1, 2); },
                    {op(ClientOpcode::AnswerModalDialog).u32(7).u8(1).u8(2).bytes()}},
               });
}
