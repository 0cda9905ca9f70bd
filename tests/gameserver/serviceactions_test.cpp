// The store, market, prey, forge, imbuing, bestiary, cyclopedia, highscore and reward
// actions against the loopback server.
#include <gtest/gtest.h>

#include "actiontable.h"

namespace {

// Adds nothing to ActionTable; every test here uses its expectRows, record, session and
// expectGated helpers.
class ServiceActions : public ActionTable
{ };

} // namespace

// Each row names a g_game call and the client messages the loopback server must receive for it,
// built with opcode or the op writer.
TEST_F(ServiceActions, Store)
{
    // At 1098 without extra features, "open" sends the bare opcode. "home" needs
    // std::string("\x00", 1) because a plain "\x00" literal appended adds nothing. The buy rows
    // show how the offer type picks the fields. Types 0 and 6 send only id and type. Type 1 adds
    // the name. Type 3 adds the name and the byte 9. Type 5 adds name, byte and the second string.
    // The transfer amount 300 goes as four little-endian bytes, 2C 01 00 00, and the history count
    // 20 as 0x14.
    expectRows(1098, {},
               {
                   {"open", [] { g_game.openStore(2, "Mounts"); }, {opcode(ClientOpcode::OpenStore)}},
                   {"home",
                    [] { g_game.sendRequestStoreHome(); },
                    {opcode(ClientOpcode::RequestStore) + std::string("\x00", 1)}},
                   {"premium boost",
                    [] { g_game.sendRequestStorePremiumBoost(); },
                    {opcode(ClientOpcode::RequestStore) + "\x01\x01"}},
                   {"offers",
                    [] { g_game.requestStoreOffers("Mounts", "Fast", 1, 2); },
                    {op(ClientOpcode::RequestStore).u8(2).string("Mounts").string("Fast").u8(1).u8(2).bytes()}},
                   {"useful things",
                    [] { g_game.sendRequestUsefulThings(7); },
                    {opcode(ClientOpcode::RequestStore) + "\x03\x07"}},
                   {"offer by id",
                    [] { g_game.sendRequestStoreOfferById(70000, 1, 2); },
                    {op(ClientOpcode::RequestStore).u8(4).u32(70000).u8(1).u8(2).bytes()}},
                   {"search",
                    [] { g_game.sendRequestStoreSearch("horse", 1, 2); },
                    {op(ClientOpcode::RequestStore).u8(5).string("horse").u8(1).u8(2).bytes()}},
                   {"buy, type 0",
                    [] { g_game.buyStoreOffer(70000, 0, "n", 9, "l"); },
                    {op(ClientOpcode::BuyStoreOffer).u32(70000).u8(0).bytes()}},
                   {"buy, type 1",
                    [] { g_game.buyStoreOffer(70000, 1, "n", 9, "l"); },
                    {op(ClientOpcode::BuyStoreOffer).u32(70000).u8(1).string("n").bytes()}},
                   {"buy, type 3",
                    [] { g_game.buyStoreOffer(70000, 3, "n", 9, "l"); },
                    {op(ClientOpcode::BuyStoreOffer).u32(70000).u8(3).string("n").u8(9).bytes()}},
                   {"buy, type 5",
                    [] { g_game.buyStoreOffer(70000, 5, "n", 9, "l"); },
                    {op(ClientOpcode::BuyStoreOffer).u32(70000).u8(5).string("n").u8(9).string("l").bytes()}},
                   {"buy, type 6",
                    [] { g_game.buyStoreOffer(70000, 6, "n", 9, "l"); },
                    {op(ClientOpcode::BuyStoreOffer).u32(70000).u8(6).bytes()}},
                   {"transfer",
                    [] { g_game.transferCoins("Bob", 300); },
                    {op(ClientOpcode::TransferCoins).string("Bob").raw(std::string("\x2C\x01\x00\x00", 4)).bytes()}},
                   {"open history",
                    [] { g_game.openTransactionHistory(20); },
                    {opcode(ClientOpcode::OpenTransactionHistory) + "\x14"}},
                   {"history",
                    [] { g_game.requestTransactionHistory(3, 20); },
                    {op(ClientOpcode::TransactionHistory).u32(3).u8(20).bytes()}},
               });
    // With FeatureStoreServiceType the same open call carries the service type 2 and the category
    // name after the opcode.
    expectRows(1098, {Qln::FeatureStoreServiceType},
               {
                   {"open with 75",
                    [] { g_game.openStore(2, "Mounts"); },
                    {op(ClientOpcode::OpenStore).u8(2).string("Mounts").bytes()}},
               });
    // At 1096 the history request writes the page 3 as u16 and the count 20 as u32. At 1098 it
    // writes u32 and then u8.
    expectRows(1096, {},
               {
                   {"history, 1096",
                    [] { g_game.requestTransactionHistory(3, 20); },
                    {op(ClientOpcode::TransactionHistory).u16(3).u32(20).bytes()}},
               });
}

TEST_F(ServiceActions, Market)
{
    // Recording onMarketLeave lets the leave row require the event as well as its message.
    record({"onMarketLeave"});
    // Before 1251, browsing sends only the item id as u16, and both the first argument 3 and the
    // last 2 are dropped. The offer row carries a price of 0x100000000, which only fits because
    // the price goes out as u64. The amount 300 is u16, and no classification byte is written.
    expectRows(1098, {},
               {
                   {"leave", [] { g_game.leaveMarket(); }, {opcode(ClientOpcode::MarketLeave)}, {"onMarketLeave()"}},
                   {"browse before 1251",
                    [] { g_game.browseMarket(3, PLAIN, 2); },
                    {op(ClientOpcode::MarketBrowse).u16(PLAIN).bytes()}},
                   {"offer without a classification",
                    [] { g_game.createMarketOffer(1, PLAIN, 2, 300, 0x100000000, 1); },
                    {op(ClientOpcode::MarketCreate).u8(1).u16(PLAIN).u16(300).u64(0x100000000).u8(1).bytes()}},
                   {"cancel",
                    [] { g_game.cancelMarketOffer(70000, 300); },
                    {op(ClientOpcode::MarketCancel).u32(70000).u16(300).bytes()}},
                   {"accept",
                    [] { g_game.acceptMarketOffer(70000, 300, 2); },
                    {op(ClientOpcode::MarketAccept).u32(70000).u16(300).u16(2).bytes()}},
               });
    // From 1300, browsing leads with the browse type byte. With type 1 and item 0, that single
    // byte is the whole payload.
    expectRows(1300, {},
               {
                   {"browse, 1300",
                    [] { g_game.browseMarket(3, PLAIN, 2); },
                    {op(ClientOpcode::MarketBrowse).u8(3).u16(PLAIN).bytes()}},
                   {"browse, 1300, no item",
                    [] { g_game.browseMarket(1, 0, 2); },
                    {opcode(ClientOpcode::MarketBrowse) + "\x01"}},
               });
}

TEST_F(ServiceActions, PreyForgeImbuingAndBlessings)
{
    // Prey action 0 sends only slot and action. Actions 2 and 5 add the low byte of 300 (0x2C),
    // while action 4 adds 300 as the two bytes 2C 01. The portable forge request goes out with the
    // same opcode as the prey request. Forge actions 0 and 1 write the booleans as 0 or 1 bytes,
    // but action 2 sends only its action byte. History page 260 goes out as the single byte 0x04,
    // its low eight bits.
    expectRows(
        1098, {},
        {
            {"prey, action 0",
             [] { g_game.preyAction(1, 0, 300); },
             {opcode(ClientOpcode::PreyAction) + std::string("\x01\x00", 2)}},
            {"prey, action 2",
             [] { g_game.preyAction(1, 2, 300); },
             {opcode(ClientOpcode::PreyAction) + "\x01\x02\x2C"}},
            {"prey, action 4",
             [] { g_game.preyAction(1, 4, 300); },
             {opcode(ClientOpcode::PreyAction) + "\x01\x04\x2C\x01"}},
            {"prey, action 5",
             [] { g_game.preyAction(1, 5, 300); },
             {opcode(ClientOpcode::PreyAction) + "\x01\x05\x2C"}},
            {"prey request", [] { g_game.preyRequest(); }, {opcode(ClientOpcode::PreyRequest)}},
            {"portable forge", [] { g_game.openPortableForgeRequest(); }, {opcode(ClientOpcode::PreyRequest)}},
            {"forge, action 0",
             [] { g_game.forgeRequest(0, true, 100, 2, 101, false, true); },
             {op(ClientOpcode::Forge).u8(0).u8(1).u16(100).u8(2).u16(101).u8(0).u8(1).bytes()}},
            {"forge, action 1",
             [] { g_game.forgeRequest(1, false, 100, 2, 101, true, false); },
             {op(ClientOpcode::Forge).u8(1).u8(0).u16(100).u8(2).u16(101).u8(1).u8(0).bytes()}},
            {"forge, action 2",
             [] { g_game.forgeRequest(2, true, 100, 2, 101, true, true); },
             {opcode(ClientOpcode::Forge) + "\x02"}},
            {"forge history, page 260",
             [] { g_game.sendForgeBrowseHistoryRequest(260); },
             {opcode(ClientOpcode::ForgeHistory) + "\x04"}},
            {"imbue",
             [] { g_game.applyImbuement(1, 70000, true); },
             {op(ClientOpcode::ApplyImbuement).u8(1).u32(70000).u8(1).bytes()}},
            {"clear imbuement", [] { g_game.clearImbuement(1); }, {opcode(ClientOpcode::ClearImbuement) + "\x01"}},
            {"close imbuing", [] { g_game.closeImbuingWindow(); }, {opcode(ClientOpcode::CloseImbuing)}},
            {"durations", [] { g_game.imbuementDurations(true); }, {opcode(ClientOpcode::ImbuementDurations) + "\x01"}},
            {"blessings", [] { g_game.requestBless(); }, {opcode(ClientOpcode::Blessings)}},
        });
    // A session from 1405 on, as servers of those versions frame it.
    const std::vector<Qln::GameFeature> blocks = {
        Qln::FeatureProtocolChecksum, Qln::FeatureChallenge,  Qln::FeatureMessageMarker,   Qln::FeatureLoginEncryption,
        Qln::FeatureClientVersion,    Qln::FeatureSessionKey, Qln::FeatureSequencedPackets};
    // At 1509 the imbue message still ends with the boolean byte, here 0 for false.
    expectRows(1509, blocks,
               {
                   {"imbue, 1509",
                    [] { g_game.applyImbuement(1, 70000, false); },
                    {op(ClientOpcode::ApplyImbuement).u8(1).u32(70000).u8(0).bytes()}},
               });
    // At 1510 the boolean byte is gone even though true is passed, leaving slot and id only.
    expectRows(1510, blocks,
               {
                   {"imbue, 1510",
                    [] { g_game.applyImbuement(1, 70000, true); },
                    {op(ClientOpcode::ApplyImbuement).u8(1).u32(70000).bytes()}},
               });
}

TEST_F(ServiceActions, BestiaryCyclopediaHighscoresAndRewards)
{
    // Character info type 2 sends only id and type, while types 3 and 4 add 10 and 3 as u16 each.
    // House auction kind 3 writes u32 1, u32 2, then the name, then 3 as u64, so the name comes
    // before the last number. Kind 8 sends only the kind byte. The highscore row sends its
    // arguments in call order, with widths of u8, u8, u32, string, u8, u8, u16, u8.
    expectRows(
        1098, {},
        {
            {"bestiary", [] { g_game.requestBestiary(); }, {opcode(ClientOpcode::Bestiary)}},
            {"overview by name",
             [] { g_game.requestBestiaryOverview("Rats"); },
             {op(ClientOpcode::BestiaryOverview).u8(0).string("Rats").bytes()}},
            {"overview by ids",
             [] {
                 // The ids variant sends the flag byte 1, the id count 2 as u16, then each id as
                 // u16.
                 g_game.requestBestiaryOverview("Rats", true, {300, 2});
             },
             {op(ClientOpcode::BestiaryOverview).u8(1).u16(2).u16(300).u16(2).bytes()}},
            {"search", [] { g_game.requestBestiarySearch(300); }, {op(ClientOpcode::BestiarySearch).u16(300).bytes()}},
            {"charm",
             [] { g_game.BuyCharmRune(1, 2, 300); },
             {op(ClientOpcode::CharmRune).u8(1).u8(2).u16(300).bytes()}},
            {"track",
             [] { g_game.sendStatusTrackerBestiary(300, true); },
             {op(ClientOpcode::TrackBestiary).u16(300).u8(1).bytes()}},
            {"bosstiary", [] { g_game.requestBosstiaryInfo(); }, {opcode(ClientOpcode::BosstiaryInfo)}},
            {"boss slots", [] { g_game.requestBossSlootInfo(); }, {opcode(ClientOpcode::BossSlotInfo)}},
            {"boss slot action",
             [] { g_game.requestBossSlotAction(1, 70000); },
             {op(ClientOpcode::BossSlotAction).u8(1).u32(70000).bytes()}},
            {"character, type 2",
             [] { g_game.requestCharacterInfo(7, 2, 10, 3); },
             {op(ClientOpcode::CharacterInfo).u32(7).u8(2).bytes()}},
            {"character, type 3",
             [] { g_game.requestCharacterInfo(7, 3, 10, 3); },
             {op(ClientOpcode::CharacterInfo).u32(7).u8(3).u16(10).u16(3).bytes()}},
            {"character, type 4",
             [] { g_game.requestCharacterInfo(7, 4, 10, 3); },
             {op(ClientOpcode::CharacterInfo).u32(7).u8(4).u16(10).u16(3).bytes()}},
            {"auction, kind 3",
             [] { g_game.sendCyclopediaHouseAuction(3, 1, 2, 3, "n"); },
             {op(ClientOpcode::HouseAuction).u8(3).u32(1).u32(2).string("n").u64(3).bytes()}},
            {"auction, kind 8",
             [] { g_game.sendCyclopediaHouseAuction(8, 1, 2, 3, "n"); },
             {opcode(ClientOpcode::HouseAuction) + "\x08"}},
            {"highscore",
             [] { g_game.requestHighscore(1, 2, 3, "Antica", 4, 5, 6, 7); },
             {op(ClientOpcode::Highscore).u8(1).u8(2).u32(3).string("Antica").u8(4).u8(5).u16(6).u8(7).bytes()}},
            {"reward wall", [] { g_game.sendOpenRewardWall(); }, {opcode(ClientOpcode::RewardWall)}},
            {"reward history", [] { g_game.requestOpenRewardHistory(); }, {opcode(ClientOpcode::RewardHistory)}},
            {"daily reward",
             [] {
                 // The message carries the count as one byte. The id 100 with amount 1 comes
                 // before 300 with amount 2, the reverse of the order in the call.
                 g_game.requestGetRewardDaily(1, {{300, 2}, {100, 1}});
             },
             {op(ClientOpcode::RewardDaily).u8(1).u8(2).u16(100).u8(1).u16(300).u8(2).bytes()}},
        });
}

TEST_F(ServiceActions, NothingWithoutAUsableSession)
{
    // The session uses FeatureStoreServiceType, so the open-store call also reaches its longer
    // layout here.
    ASSERT_TRUE(session(1098, {Qln::FeatureStoreServiceType}));
    // Zeros and empty strings are enough as arguments, because each row is judged only by what
    // expectGated checks.
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"open store", [] { g_game.openStore(0, ""); }},
        {"store home", [] { g_game.sendRequestStoreHome(); }},
        {"premium boost", [] { g_game.sendRequestStorePremiumBoost(); }},
        {"offers", [] { g_game.requestStoreOffers("", "", 0, 0); }},
        {"useful things", [] { g_game.sendRequestUsefulThings(0); }},
        {"offer by id", [] { g_game.sendRequestStoreOfferById(0, 0, 0); }},
        {"search", [] { g_game.sendRequestStoreSearch("", 0, 0); }},
        {"buy", [] { g_game.buyStoreOffer(0, 0, "", 0, ""); }},
        {"transfer", [] { g_game.transferCoins("", 0); }},
        {"open history", [] { g_game.openTransactionHistory(0); }},
        {"history", [] { g_game.requestTransactionHistory(0, 0); }},
        {"leave market", [] { g_game.leaveMarket(); }},
        {"browse", [] { g_game.browseMarket(0, 0, 0); }},
        {"create offer", [] { g_game.createMarketOffer(0, 0, 0, 0, 0, 0); }},
        {"cancel offer", [] { g_game.cancelMarketOffer(0, 0); }},
        {"accept offer", [] { g_game.acceptMarketOffer(0, 0, 0); }},
        {"prey", [] { g_game.preyAction(0, 0, 0); }},
        {"prey request", [] { g_game.preyRequest(); }},
        {"forge", [] { g_game.forgeRequest(0, false, 0, 0, 0, false, false); }},
        {"forge history", [] { g_game.sendForgeBrowseHistoryRequest(0); }},
        {"imbue", [] { g_game.applyImbuement(0, 0, false); }},
        {"clear imbuement", [] { g_game.clearImbuement(0); }},
        {"close imbuing", [] { g_game.closeImbuingWindow(); }},
        {"durations", [] { g_game.imbuementDurations(false); }},
        {"blessings", [] { g_game.requestBless(); }},
        {"bestiary", [] { g_game.requestBestiary(); }},
        {"overview", [] { g_game.requestBestiaryOverview(""); }},
        {"search", [] { g_game.requestBestiarySearch(0); }},
        {"charm", [] { g_game.BuyCharmRune(0, 0, 0); }},
        {"track", [] { g_game.sendStatusTrackerBestiary(0, false); }},
        {"bosstiary", [] { g_game.requestBosstiaryInfo(); }},
        {"boss slots", [] { g_game.requestBossSlootInfo(); }},
        {"boss slot action", [] { g_game.requestBossSlotAction(0, 0); }},
        {"character", [] { g_game.requestCharacterInfo(0, 0); }},
        {"auction", [] { g_game.sendCyclopediaHouseAuction(0, 0, 0, 0, ""); }},
        {"highscore", [] { g_game.requestHighscore(0, 0, 0, "", 0, 0, 0, 0); }},
        {"reward wall", [] { g_game.sendOpenRewardWall(); }},
        {"reward history", [] { g_game.requestOpenRewardHistory(); }},
        {"daily reward", [] { g_game.requestGetRewardDaily(0, {}); }},
    };
    // onMarketLeave is recorded so the event of the leave action is part of what expectGated sees.
    record({"onMarketLeave"});
    for (const auto& [name, action] : actions)
        expectGated(name, action);
}

TEST_F(ServiceActions, FramedSession)
{
    // Checksum and login encryption are on, so every row travels in a checksummed XTEA frame. The
    // server has to unframe each message to match the same bodies the plain rows expect.
    expectRows(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureLoginEncryption, Qln::FeatureStoreServiceType},
               {
                   {"open",
                    [] { g_game.openStore(2, "Mounts"); },
                    {op(ClientOpcode::OpenStore).u8(2).string("Mounts").bytes()}},
                   {"transfer",
                    [] { g_game.transferCoins("Bob", 300); },
                    {op(ClientOpcode::TransferCoins).string("Bob").raw(std::string("\x2C\x01\x00\x00", 4)).bytes()}},
                   {"prey request", [] { g_game.preyRequest(); }, {opcode(ClientOpcode::PreyRequest)}},
               });
}
