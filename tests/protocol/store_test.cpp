/*
 * Checks how the store messages read their bodies and which store events they raise across client
 * versions and features. Most checks are rows for runCases from FeatureMessages. Each row gives a
 * name, a client version, extra features, an opcode, a body and a byte count equal to the body's
 * length, followed by the events expected out of STORE_EVENTS. In the store error row a u8 plus
 * "no" with its two-byte length prefix makes 5. Two further tests feed messages directly: one
 * reads the stored coin balances back from the player, and the other checks that a body cut short
 * logs an eof error and raises nothing.
 */
#include <string>
#include <vector>

#include "fixtures/protocol/featureseeds.h"
#include "protocol/featurecases.h"

using gameserver::MessageBuilder;

namespace {

// Only these events are recorded, so rows that expect an empty list, such as the coin balance
// rows, prove the message raised none of them.
const std::initializer_list<std::string> STORE_EVENTS = {"onParseStoreError",      "onParseStoreOfferDescriptions",
                                                         "onParseStoreGetCoin",    "onParseStoreGetCategories",
                                                         "onParseStoreCreateHome", "onParseStoreCreateProducts",
                                                         "onParseStoreGetHistory", "onParseStoreGetPurchaseStatus"};

// Expected event for the 1310 search page. The first sub-offer carries basePrice and validUntil,
// while the disabled second one carries disabledReason and reasonIdDisable instead. Among the
// pages shown, only this one reports tooManyResults.
const char* const SEARCH_PAGE_EVENT =
    "onParseStoreCreateProducts({categoryName=\"Search\", disableReasons={1=\"why\"}, menuFilter={}, offers={1={"
    "collection=0, configurable=true, name=\"O\", popularityScore=2, productsCapacity=1, stateNewUntil=3, subOffers={"
    "1={basePrice=150, coinType=0, count=1, disabled=false, id=21, price=100, state=2, validUntil=99}, "
    "2={coinType=1, count=5, disabled=true, disabledReason=0, id=22, price=400, reasonIdDisable=3, state=0}}, "
    "tryOnType=1, type=5}}, redirectId=0, tooManyResults=true})";

} // namespace

class StoreMessages : public FeatureMessages
{ };

TEST_F(StoreMessages, MessagesReadTheirLayoutAndRaiseTheirEvents)
{
    // At 1290, or at 1291 with a zero first byte, 0xF2 reads one byte and raises nothing; a full
    // 1291 update raises the coin event, and FeatureExtendedCharacterData adds four bytes (15 to
    // 19). Categories at 1100 carry one leading byte more than at 1101 (17 against 16). Only the
    // exact name Home at 1291 or later takes the home layout. History at 1096 reports 0xFFFFFFFF
    // as -1. Below 1291 a purchase raises the coin event before its status.
    runCases(
        {
            {"coin balance 0", 1098, {}, 0xDF, MessageBuilder().u8(0).bytes(), 1, {}},
            {"store error",
             1098,
             {},
             0xE0,
             MessageBuilder().u8(3).string("no").bytes(),
             5,
             {"onParseStoreError(\"no\", 3)"}},
            {"offer description",
             1098,
             {},
             0xEA,
             MessageBuilder().u32(4000000000u).string("d").bytes(),
             7,
             {"onParseStoreOfferDescriptions(4000000000, \"d\")"}},
            {"coin update at 1290", 1290, {}, 0xF2, MessageBuilder().u8(7).bytes(), 1, {}},
            {"coin update 0 at 1291", 1291, {}, 0xF2, MessageBuilder().u8(0).bytes(), 1, {}},
            {"coin update at 1291",
             1291,
             {},
             0xF2,
             fixtures::storeCoinUpdate(false),
             15,
             {"onParseStoreGetCoin(10, 20)"}},
            {"coin update with FeatureExtendedCharacterData",
             1291,
             {Qln::FeatureExtendedCharacterData},
             0xF2,
             fixtures::storeCoinUpdate(true),
             19,
             {"onParseStoreGetCoin(10, 20)"}},
            {"categories at 1100 start with the coins",
             1100,
             {},
             0xFB,
             MessageBuilder().u8(0).u16(1).string("Top").string("skip").u8(0).string("").bytes(),
             17,
             {"onParseStoreGetCategories({1={icons={}, name=\"Top\", state=0, subCategories={}}})"}},
            {"categories at 1101 start with the count",
             1101,
             {},
             0xFB,
             MessageBuilder().u16(1).string("Top").string("skip").u8(0).string("").bytes(),
             16,
             {"onParseStoreGetCategories({1={icons={}, name=\"Top\", state=0, subCategories={}}})"}},
            {"a subcategory before its parent lands under it, an orphan is dropped",
             1332,
             {Qln::FeatureStoreStates},
             0xFB,
             fixtures::storeCategoriesOutOfOrder(),
             48,
             {"onParseStoreGetCategories({1={icons={}, name=\"Top\", state=0, subCategories={1={icons={1=\"a.png\"}, "
              "name=\"Sub\", parent=\"Top\", state=1, subCategories={}}}}, 2={icons={1=\"a.png\"}, name=\"Sub\", "
              "parent=\"Top\", state=1, subCategories={}}})"}},
            {"older offers layout",
             1098,
             {Qln::FeatureStoreStates},
             0xFC,
             fixtures::storeOlderOffers("Pack"),
             69,
             {"onParseStoreCreateProducts({categoryName=\"Pack\", disableReasons={}, menuFilter={}, offers={1={"
              "basePrice=300, collection=0, description=\"desc\", disabled=true, icon=\"i2\", id=7, name=\"Rune\", "
              "popularityScore=0, price=250, productsCapacity=0, reasonIdDisable=\"why\", state=2, "
              "stateNewUntil=1000, subOffers={1={coinType=0, count=0, description=\"sd\", disabled=false, "
              "icons={1=\"si\"}, id=0, name=\"S\", parent=\"P\", price=0, state=0}}, tryOnType=0, type=0}}, "
              "redirectId=0})"}},
            // Below 1291 a "Home" page is a products page of the older layout; its table is still
            // the home page's, which has no home offers.
            {"Home below 1291",
             1290,
             {Qln::FeatureStoreStates},
             0xFC,
             fixtures::storeOlderOffers("Home"),
             69,
             {"onParseStoreCreateProducts({bannerDelay=0, banners={}, categoryName=\"Home\", disableReasons={}, "
              "menuFilter={}, offers={}, redirectId=0})"}},
            {"Home at 1291",
             1291,
             {},
             0xFC,
             fixtures::storeHomePage(),
             77,
             {"onParseStoreCreateHome({bannerDelay=10, banners={1={bannerType=1, image=\"b.png\", offerId=11, "
              "unknownByte1=2, unknownByte2=3}}, categoryName=\"Home\", disableReasons={}, menuFilter={1=\"f\"}, "
              "offers={1={coinType=1, collection=5, disabledReasonIndex=0, id=11, name=\"H\", outfit={lookBody=2, "
              "lookFeet=4, lookHead=1, lookLegs=3}, popularityScore=6, price=13, productsCapacity=9, sexId=128, "
              "stateNewUntil=7, tryOnType=0, type=2, unknownByte=9, unknownByte2=14, unknownU16=12, "
              "userConfiguration=8}}, redirectId=5})"}},
            {"home in lower case is a products page",
             1291,
             {},
             0xFC,
             MessageBuilder().string("home").u32(0).u8(0).u8(0).u16(0).u16(0).bytes(),
             16,
             {"onParseStoreCreateProducts({categoryName=\"home\", disableReasons={}, menuFilter={}, offers={}, "
              "redirectId=0})"}},
            {"Search at 1310", 1310, {}, 0xFC, fixtures::storeSearchPage(), 87, {SEARCH_PAGE_EVENT}},
            {"history at 1096",
             1096,
             {},
             0xFD,
             MessageBuilder().u16(9).u8(9).u8(1).u32(50).u8(1).u32(0xFFFFFFFF).string("e").bytes(),
             16,
             {"onParseStoreGetHistory(0, 0, {1={1=50, 2=1, 3=-1, 4=1, 5=\"e\"}})"}},
            {"history at 1291",
             1291,
             {},
             0xFD,
             MessageBuilder().u32(1).u32(2).u8(1).u32(0).u32(60).u8(2).u32(5).u8(0).string("f").u8(0).bytes(),
             27,
             {"onParseStoreGetHistory(1, 2, {1={1=60, 2=2, 3=5, 4=0, 5=\"f\"}})"}},
            {"purchase below 1291",
             1290,
             {},
             0xFE,
             MessageBuilder().u8(0).string("ok").u32(3).u32(4).bytes(),
             13,
             {"onParseStoreGetCoin(3, 4)", "onParseStoreGetPurchaseStatus(\"ok\")"}},
            {"purchase at 1291",
             1291,
             {},
             0xFE,
             MessageBuilder().u8(0).string("ok").bytes(),
             5,
             {"onParseStoreGetPurchaseStatus(\"ok\")"}},
        },
        STORE_EVENTS);
}

TEST_F(StoreMessages, CoinBalanceStoresEachCoinAndZeroChangesNone)
{
    // Coin index i is stored as resource type 90 + i, so coin(0) to coin(3) read types 90 to 93.
    const auto coin = [this](uint8_t index) {
        return m_player->getResourceBalance(static_cast<Qln::ResourceTypes_t>(90 + index));
    };
    useClient(1281, {});
    enable(Qln::FeatureExtendedCharacterData);
    // At 1281 with FeatureExtendedCharacterData, a first byte of 1 is followed by four u32 that
    // land in coins 0 to 3 in order.
    feedWithSentinel(MessageBuilder().u8(0xDF).u8(1).u32(1).u32(2).u32(3).u32(4).bytes());
    EXPECT_EQ(coin(0), 1u);
    EXPECT_EQ(coin(1), 2u);
    EXPECT_EQ(coin(2), 3u);
    EXPECT_EQ(coin(3), 4u);
    // A first byte of 0 carries no values and leaves every stored coin as it was.
    feedWithSentinel(MessageBuilder().u8(0xDF).u8(0).bytes());
    EXPECT_EQ(coin(0), 1u);
    EXPECT_EQ(coin(3), 4u);
    // Below 1281 two coins only.
    useClient(1280, {});
    enable(Qln::FeatureExtendedCharacterData);
    // Below 1281 only coins 0 and 1 are read; coin 2 keeps the 3 from the earlier message, so this
    // layout writes nothing past the first two.
    feedWithSentinel(MessageBuilder().u8(0xDF).u8(1).u32(5).u32(6).bytes());
    EXPECT_EQ(coin(0), 5u);
    EXPECT_EQ(coin(2), 3u);
}

// A short message raises nothing of its own: the purchase status after its coins is not raised
// when the coins are cut off.
TEST_F(StoreMessages, CutShortMessageRaisesNothingMore)
{
    useClient(1290, {});
    record(STORE_EVENTS);
    LogExpectation log;
    log.expect(Fw::LogError, "InputMessage eof reached");
    // The 1290 purchase needs two u32 after the text but gets one, so neither the status nor the
    // coin event that would precede it is raised.
    feed(MessageBuilder().u8(0xFE).u8(0).string("ok").u32(3).bytes());
    log.check();
    EXPECT_TRUE(events().empty());
    // A category count far beyond the body.
    log.expect(Fw::LogError, "InputMessage eof reached");
    // A count of 65535 with a single name behind it runs out of bytes long before the count is
    // met, and no partial category list is raised.
    feed(MessageBuilder().u8(0xFB).u16(65535).string("Top").bytes());
    log.check();
    EXPECT_TRUE(events().empty());
}
