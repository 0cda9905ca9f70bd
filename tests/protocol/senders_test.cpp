/*
 * Checks the bytes that `ProtocolGame`'s send methods build under each client version and feature
 * set. `CapturingProtocol` overrides `send` to keep each output buffer instead of sending it.
 * `sendUnder` switches the client, clears the captures and makes one call. `expectTable` requires
 * exactly one message per row and compares it with bytes built by `MessageBuilder`, in hex. Calls
 * that are refused must leave no message and log their error.
 */
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "protocol/protocoltest.h"

using gameserver::MessageBuilder;

namespace {

// Keeps each message it is handed instead of framing it.
class CapturingProtocol : public ProtocolGame
{
public:
    // Keeps a copy of the buffer's bytes at the moment of the call, in send order.
    void send(const OutputMessagePtr& msg) override { sent.emplace_back(msg->getBuffer()); }
    std::vector<std::string> sent;
};

// One table row: a name for the trace, the client version, the features to enable, the call to
// make and its expected bytes.
struct SenderCase
{
    const char* name;
    uint16_t version;
    std::vector<Qln::GameFeature> features;
    std::function<void(ProtocolGame&)> send;
    std::string expected;
};

// The chained `u8` hands back the builder it was called on. `std::move` makes the returned value
// be built from that temporary rather than copied.
MessageBuilder op(ClientOpcode opcode) { return std::move(MessageBuilder().u8(static_cast<uint8_t>(opcode))); }

std::string repeat(char c, size_t n) { return std::string(n, c); }

} // namespace

class Senders : public ProtocolTest
{
protected:
    void SetUp() override
    {
        ProtocolTest::SetUp();
        m_sender = std::make_shared<CapturingProtocol>();
    }

    // The message one call sends, under that version and those features.
    std::vector<std::string> sendUnder(uint16_t version, const std::vector<Qln::GameFeature>& features,
                                       const std::function<void(ProtocolGame&)>& send)
    {
        // Switching the client comes before enabling the features, so the features are added on
        // top of that version's own.
        useClient(version, {});
        for (const Qln::GameFeature f : features)
            enable(f);
        // Clearing first leaves only the messages this call sends in the result.
        m_sender->sent.clear();
        send(*m_sender);
        return m_sender->sent;
    }

    // `ASSERT_EQ` on the count ends the row before `sent[0]` could be read from an empty list.
    void expectTable(const std::vector<SenderCase>& cases)
    {
        for (const SenderCase& c : cases) {
            SCOPED_TRACE(c.name);
            const std::vector<std::string> sent = sendUnder(c.version, c.features, c.send);
            ASSERT_EQ(sent.size(), 1u);
            // Hex text, so a failure shows which byte differs.
            EXPECT_EQ(toHex(sent[0]), toHex(c.expected));
        }
    }

    // For example, "AB" becomes "41 42 ", with a space after every byte.
    static std::string toHex(const std::string& bytes)
    {
        std::string out;
        for (const char b : bytes)
            out += fmt::format("{:02X} ", uint8_t(b));
        return out;
    }

    std::shared_ptr<CapturingProtocol> m_sender;
};

// Without `FeatureCountU16` a count goes out as one byte, so 300 is sent as 44 (300 − 256). The
// buy amount 260 likewise becomes 4 unless `FeaturePlayerGoodsU16` is on. The fight-mode byte 3 is
// only sent with `FeaturePvpMode`, and `true` is sent as 1.
TEST_F(Senders, ItemAndSessionMessages)
{
    const Position pos(1000, 2000, 7);
    const Position to(1001, 2002, 6);
    expectTable({
        {"logout", 1098, {}, [](ProtocolGame& p) { p.sendLogout(); }, opcode(ClientOpcode::Logout)},
        {"equip with tier",
         1281,
         {},
         [](ProtocolGame& p) { p.sendEquipItem(3031, 4); },
         op(ClientOpcode::EquipItem).u16(3031).u8(4).bytes()},
        {"equip by id",
         1098,
         {},
         [](ProtocolGame& p) { p.sendEquipItemId(3031, 300); },
         op(ClientOpcode::EquipItem).u16(3031).u8(44).bytes()},
        {"equip by id, wide counts",
         1098,
         {Qln::FeatureCountU16},
         [](ProtocolGame& p) { p.sendEquipItemId(3031, 300); },
         op(ClientOpcode::EquipItem).u16(3031).u16(300).bytes()},
        {"buy",
         1098,
         {},
         [](ProtocolGame& p) { p.sendBuyItem(3031, 2, 260, true, false); },
         op(ClientOpcode::BuyItem).u16(3031).u8(2).u8(4).u8(1).u8(0).bytes()},
        {"buy, wide amounts",
         1098,
         {Qln::FeaturePlayerGoodsU16},
         [](ProtocolGame& p) { p.sendBuyItem(3031, 2, 260, false, true); },
         op(ClientOpcode::BuyItem).u16(3031).u8(2).u16(260).u8(0).u8(1).bytes()},
        {"use",
         1098,
         {},
         [&](ProtocolGame& p) { p.sendUseItem(pos, 100, 2, 3); },
         op(ClientOpcode::UseItem).position(pos).u16(100).u8(2).u8(3).bytes()},
        {"use with",
         1098,
         {},
         [&](ProtocolGame& p) { p.sendUseItemWith(pos, 100, 2, to, 101, 3); },
         op(ClientOpcode::UseItemWith).position(pos).u16(100).u8(2).position(to).u16(101).u8(3).bytes()},
        {"use on creature",
         1098,
         {},
         [&](ProtocolGame& p) { p.sendUseOnCreature(pos, 100, 2, 0x40000001); },
         op(ClientOpcode::UseOnCreature).position(pos).u16(100).u8(2).u32(0x40000001).bytes()},
        {"fight modes",
         1098,
         {},
         [](ProtocolGame& p) { p.sendChangeFightModes(1, 2, true, 3); },
         op(ClientOpcode::FightModes).u8(1).u8(2).u8(1).bytes()},
        {"fight modes with pvp",
         1098,
         {Qln::FeaturePvpMode},
         [](ProtocolGame& p) { p.sendChangeFightModes(1, 0, false, 3); },
         op(ClientOpcode::FightModes).u8(1).u8(0).u8(0).u8(3).bytes()},
        {"party analyzer",
         1098,
         {},
         [](ProtocolGame& p) { p.sendPartyAnalyzerAction(2); },
         op(ClientOpcode::PartyAnalyzer).u8(2).bytes()},
        {"highscore",
         1310,
         {},
         [](ProtocolGame& p) { p.sendRequestHighscore(1, 2, 0xFFFFFFFF, "Antica", 3, 4, 5, 6); },
         op(ClientOpcode::Highscore).u8(1).u8(2).u32(0xFFFFFFFF).string("Antica").u8(3).u8(4).u16(5).u8(6).bytes()},
    });
}

TEST_F(Senders, Talk)
{
    // Modes of 1098 keep their numbers up to 9; 45 has no code.
    const std::string text = "hello";
    // Mode 1 sends only the text, mode 5 adds the receiver's name, and mode 6 adds the two-byte
    // channel 9. A 255-byte text is still sent whole.
    expectTable({
        {"say",
         1098,
         {},
         [&](ProtocolGame& p) { p.sendTalk(1, 9, "Bob", text); },
         op(ClientOpcode::Talk).u8(1).string(text).bytes()},
        {"private",
         1098,
         {},
         [&](ProtocolGame& p) { p.sendTalk(5, 9, "Bob", text); },
         op(ClientOpcode::Talk).u8(5).string("Bob").string(text).bytes()},
        {"channel",
         1098,
         {},
         [&](ProtocolGame& p) { p.sendTalk(6, 9, "Bob", text); },
         op(ClientOpcode::Talk).u8(6).u16(9).string(text).bytes()},
        {"no code",
         1098,
         {},
         [&](ProtocolGame& p) { p.sendTalk(45, 9, "Bob", text); },
         op(ClientOpcode::Talk).u8(255).string(text).bytes()},
        {"255 bytes",
         1098,
         {},
         [&](ProtocolGame& p) { p.sendTalk(1, 0, "", repeat('a', 255)); },
         op(ClientOpcode::Talk).u8(1).string(repeat('a', 255)).bytes()},
    });
    // The code, not the client's mode: 40 is 42 at 1098.
    expectTable({{"translated",
                  1098,
                  {},
                  [&](ProtocolGame& p) { p.sendTalk(40, 9, "Bob", text); },
                  op(ClientOpcode::Talk).u8(42).string(text).bytes()}});

    // A 256-byte text logs "message too large" and sends nothing.
    LogExpectation log;
    log.expect(Fw::LogError, "message too large");
    EXPECT_TRUE(sendUnder(1098, {}, [](ProtocolGame& p) { p.sendTalk(1, 0, "", repeat('a', 256)); }).empty());
    log.check();
    // An empty text also sends nothing, and it logs no error, since the expectation was already
    // checked.
    EXPECT_TRUE(sendUnder(1098, {}, [](ProtocolGame& p) { p.sendTalk(1, 0, "", ""); }).empty());
}

TEST_F(Senders, Outfit)
{
    // Every field is set so each row shows which ones the version and features let through.
    Outfit outfit;
    outfit.type = 300;
    outfit.head = 1;
    outfit.body = 2;
    outfit.legs = 3;
    outfit.feet = 4;
    outfit.addons = 3;
    outfit.mount = 500;
    outfit.familiar = 600;
    outfit.wings = 7;
    outfit.auras = 8;
    outfit.effects = 9;
    outfit.shader = "glow";
    // Differs only in having no mount, for the 1334 mount flag.
    Outfit plain = outfit;
    plain.mount = 0;
    // Appends the four colours, head 1, body 2, legs 3 and feet 4, after whatever look-type bytes
    // the row's builder holds.
    const auto colours = [](MessageBuilder b) { return std::move(b.u8(1).u8(2).u8(3).u8(4)); };
    // Without `FeatureLookTypeU16` the look type 300 goes out as the byte 44. Without
    // `FeatureAddons` and `FeatureMounts`, nothing follows the colours.
    expectTable({
        {"plain",
         1098,
         {},
         [&](ProtocolGame& p) { p.sendChangeOutfit(outfit); },
         colours(op(ClientOpcode::ChangeOutfit).u8(44)).bytes()},
        {"wide look, addons, mount",
         1098,
         {Qln::FeatureLookTypeU16, Qln::FeatureAddons, Qln::FeatureMounts},
         [&](ProtocolGame& p) { p.sendChangeOutfit(outfit); },
         colours(op(ClientOpcode::ChangeOutfit).u16(300)).u8(3).u16(500).bytes()},
        {"1281",
         1281,
         {Qln::FeatureLookTypeU16, Qln::FeatureMounts},
         [&](ProtocolGame& p) { p.sendChangeOutfit(outfit); },
         colours(op(ClientOpcode::ChangeOutfit).u8(0).u16(300)).u16(500).u32(0).u8(0).bytes()},
        // The mount flag goes with 1334 whether or not mounts are on.
        {"1334 without mounts",
         1334,
         {Qln::FeatureLookTypeU16},
         [&](ProtocolGame& p) { p.sendChangeOutfit(outfit); },
         colours(op(ClientOpcode::ChangeOutfit).u8(0).u16(300)).u8(1).u8(0).bytes()},
        {"1334 without a mount",
         1334,
         {Qln::FeatureLookTypeU16},
         [&](ProtocolGame& p) { p.sendChangeOutfit(plain); },
         colours(op(ClientOpcode::ChangeOutfit).u8(0).u16(300)).u8(0).u8(0).bytes()},
        {"familiar and effects",
         1334,
         {Qln::FeatureLookTypeU16, Qln::FeatureMounts, Qln::FeatureFamiliars, Qln::FeatureWingsAuras},
         [&](ProtocolGame& p) { p.sendChangeOutfit(outfit); },
         colours(op(ClientOpcode::ChangeOutfit).u8(0).u16(300))
             .u16(500)
             .u32(0)
             .u8(1)
             .u16(600)
             .u8(0)
             .u16(7)
             .u16(8)
             .u16(9)
             .string("glow")
             .bytes()},
    });
}

// Market, house auction and quick-loot senders, whose field sets depend on version and mode.
TEST_F(Senders, MarketHousesAndQuickLoot)
{
    const Position pos(10, 20, 7);
    // At 1096, 70000 is cut to two bytes (4464) and the count is four bytes; from 1097 the id is
    // four bytes and the count one. At 1300, browsing sends a mode byte, then the item id only
    // when an id is given. Auction modes 0 to 3 send different subsets of their arguments, mode 7
    // sends only the first number, and mode 8 sends none. Quick-loot modes 0 and 4 send the
    // container fields, modes 1 and 6 send one byte, mode 3 sends the flag as 1, and mode 7 sends
    // the mode alone.
    expectTable({
        {"history 1096",
         1096,
         {},
         [](ProtocolGame& p) { p.sendRequestTransactionHistory(70000, 300); },
         op(ClientOpcode::TransactionHistory).u16(uint16_t(70000)).u32(300).bytes()},
        {"history 1097",
         1097,
         {},
         [](ProtocolGame& p) { p.sendRequestTransactionHistory(70000, 30); },
         op(ClientOpcode::TransactionHistory).u32(70000).u8(30).bytes()},
        {"browse 1250",
         1250,
         {},
         [](ProtocolGame& p) { p.sendBrowseMarket(3, 100, 2); },
         op(ClientOpcode::MarketBrowse).u16(100).bytes()},
        {"browse 1300 without an item",
         1300,
         {},
         [](ProtocolGame& p) { p.sendBrowseMarket(1, 0, 2); },
         op(ClientOpcode::MarketBrowse).u8(1).bytes()},
        {"browse 1300 an item without tiers",
         1300,
         {},
         [](ProtocolGame& p) { p.sendBrowseMarket(3, PLAIN, 2); },
         op(ClientOpcode::MarketBrowse).u8(3).u16(PLAIN).bytes()},
        {"auction 0",
         1300,
         {},
         [](ProtocolGame& p) { p.sendCyclopediaHouseAuction(0, 1, 2, 3, "n"); },
         op(ClientOpcode::HouseAuction).u8(0).string("n").bytes()},
        {"auction 1",
         1300,
         {},
         [](ProtocolGame& p) { p.sendCyclopediaHouseAuction(1, 1, 2, 3, "n"); },
         op(ClientOpcode::HouseAuction).u8(1).u32(1).u64(3).bytes()},
        {"auction 2",
         1300,
         {},
         [](ProtocolGame& p) { p.sendCyclopediaHouseAuction(2, 1, 2, 3, "n"); },
         op(ClientOpcode::HouseAuction).u8(2).u32(1).u32(2).bytes()},
        {"auction 3",
         1300,
         {},
         [](ProtocolGame& p) { p.sendCyclopediaHouseAuction(3, 1, 2, 3, "n"); },
         op(ClientOpcode::HouseAuction).u8(3).u32(1).u32(2).string("n").u64(3).bytes()},
        {"auction 7",
         1300,
         {},
         [](ProtocolGame& p) { p.sendCyclopediaHouseAuction(7, 1, 2, 3, "n"); },
         op(ClientOpcode::HouseAuction).u8(7).u32(1).bytes()},
        {"auction 8",
         1300,
         {},
         [](ProtocolGame& p) { p.sendCyclopediaHouseAuction(8, 1, 2, 3, "n"); },
         op(ClientOpcode::HouseAuction).u8(8).bytes()},
        {"quick loot 0",
         1300,
         {},
         [&](ProtocolGame& p) { p.sendOpenContainerQuickLoot(0, 5, pos, 100, 2, true); },
         op(ClientOpcode::QuickLootContainers).u8(0).u8(5).position(pos).u16(100).u8(2).bytes()},
        {"quick loot 4 as 0",
         1300,
         {},
         [&](ProtocolGame& p) { p.sendOpenContainerQuickLoot(4, 5, pos, 100, 2, true); },
         op(ClientOpcode::QuickLootContainers).u8(4).u8(5).position(pos).u16(100).u8(2).bytes()},
        {"quick loot 1",
         1300,
         {},
         [&](ProtocolGame& p) { p.sendOpenContainerQuickLoot(1, 5, pos, 100, 2, true); },
         op(ClientOpcode::QuickLootContainers).u8(1).u8(5).bytes()},
        {"quick loot 6",
         1300,
         {},
         [&](ProtocolGame& p) { p.sendOpenContainerQuickLoot(6, 5, pos, 100, 2, true); },
         op(ClientOpcode::QuickLootContainers).u8(6).u8(5).bytes()},
        {"quick loot 3",
         1300,
         {},
         [&](ProtocolGame& p) { p.sendOpenContainerQuickLoot(3, 5, pos, 100, 2, true); },
         op(ClientOpcode::QuickLootContainers).u8(3).u8(1).bytes()},
        {"quick loot 7",
         1300,
         {},
         [&](ProtocolGame& p) { p.sendOpenContainerQuickLoot(7, 5, pos, 100, 2, true); },
         op(ClientOpcode::QuickLootContainers).u8(7).bytes()},
    });
}

TEST_F(Senders, CountedListsAndTheirLimit)
{
    // `std::map` sorts its entries by key, so both lists go out in ascending key order: quests 3
    // then 7, and rewards 4 then 9.
    std::map<uint16_t, std::string> quests = {{7, "b"}, {3, "a"}};
    std::map<uint16_t, uint8_t> rewards = {{9, 2}, {4, 1}};
    const std::vector<uint8_t> groups = {1, 2};
    // At 1409 the quest log sends ids only; from 1410 each id is followed by its name. Without
    // `FeatureVipGroups` the group list is left out.
    expectTable({
        {"quests 1409",
         1409,
         {},
         [&](ProtocolGame& p) { p.sendRequestTrackerQuestLog(quests); },
         op(ClientOpcode::TrackerQuestLog).u8(2).u16(3).u16(7).bytes()},
        {"quests 1410",
         1410,
         {},
         [&](ProtocolGame& p) { p.sendRequestTrackerQuestLog(quests); },
         op(ClientOpcode::TrackerQuestLog).u8(2).u16(3).string("a").u16(7).string("b").bytes()},
        {"daily reward",
         1300,
         {},
         [&](ProtocolGame& p) { p.sendRequestGetRewardDaily(1, rewards); },
         op(ClientOpcode::RewardDaily).u8(1).u8(2).u16(4).u8(1).u16(9).u8(2).bytes()},
        {"vip",
         1098,
         {},
         [&](ProtocolGame& p) { p.sendEditVip(5, "d", 6, true, groups); },
         op(ClientOpcode::EditVip).u32(5).string("d").u32(6).u8(1).bytes()},
        {"vip with groups",
         1098,
         {Qln::FeatureVipGroups},
         [&](ProtocolGame& p) { p.sendEditVip(5, "d", 6, false, groups); },
         op(ClientOpcode::EditVip).u32(5).string("d").u32(6).u8(0).u8(2).u8(1).u8(2).bytes()},
    });

    // 255 entries fit the count byte; 256 are refused whole.
    for (const size_t size : {size_t(255), size_t(256)}) {
        // Both sizes run at 1410 with `FeatureVipGroups`, so quest names and VIP groups are
        // included.
        SCOPED_TRACE(size);
        quests.clear();
        rewards.clear();
        for (uint16_t i = 0; i < size; ++i) {
            quests[i] = "q";
            rewards[i] = 1;
        }
        // At 256 groups, the VIP edit overflows its one-byte count as well.
        const std::vector<uint8_t> manyGroups(size, 1);
        const bool fits = size <= 255;
        LogExpectation log;
        if (!fits) {
            // One error is expected for each of the three senders when 256 entries are given.
            log.expect(Fw::LogError, "256 entries given, at most 255 can be sent", 3);
        }
        // Gives an empty string when the call sent nothing, so refused calls can be measured with
        // `size()` like sent ones.
        const auto sent = [&](const std::function<void(ProtocolGame&)>& send) {
            const std::vector<std::string> messages = sendUnder(1410, {Qln::FeatureVipGroups}, send);
            return messages.empty() ? std::string() : messages[0];
        };
        const std::string questLog = sent([&](ProtocolGame& p) { p.sendRequestTrackerQuestLog(quests); });
        const std::string daily = sent([&](ProtocolGame& p) { p.sendRequestGetRewardDaily(0, rewards); });
        const std::string vip = sent([&](ProtocolGame& p) { p.sendEditVip(1, "", 0, false, manyGroups); });
        log.check();
        // The quest log has 2 bytes for the opcode and count, plus 5 per entry: a two-byte id and
        // the string "q", which is two length bytes and one character. At 255 entries that is 1277
        // bytes.
        EXPECT_EQ(questLog.size(), fits ? 2 + size * 5 : 0u);
        // The daily reward has 3 bytes for the opcode, the 0 argument and the count, plus a
        // two-byte id and a one-byte amount for each entry.
        EXPECT_EQ(daily.size(), fits ? 3 + size * 3 : 0u);
        // The VIP edit has 13 fixed bytes: opcode 1, id 4, empty description 2, second number 4,
        // flag 1 and group count 1. One byte follows per group.
        EXPECT_EQ(vip.size(), fits ? 13 + size : 0u);
        if (fits) {
            // The count byte right after the opcode holds the full 255.
            EXPECT_EQ(uint8_t(questLog[1]), 255);
        }
    }
}
