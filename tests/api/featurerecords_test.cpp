/*
 * Checks the script tables that the record conversions build for store, bestiary and bosstiary
 * records. The test class installs the conversions, pushes a record as the global v and reads back
 * the set of its key names. Each case sets the client version first, because the keys depend on
 * it, and TearDown resets the version afterwards. The first test compares whole key sets for each
 * version, type, state, name or level. The second test follows nested tables to check their keys
 * and a few of their values.
 */
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "api/recordconversions.h"
#include "game/featurerecords.h"
#include "game/game.h"
#include "game/scriptrecords.h"
#include "script/luavaluecasts.h"
#include "support/luatest.h"

// The script tables of the store, bestiary and bosstiary records: which keys each record gets
// under which conditions, and the values where a conversion shapes them.
class FeatureRecordTables : public LuaTest
{
protected:
    // The record conversions are installed after the base setup and before any record is pushed.
    void SetUp() override
    {
        LuaTest::SetUp();
        installRecordConversions();
    }

    void TearDown() override
    {
        // Cases set the client version globally, so resetting it to 0 keeps the last case's
        // version out of other tests.
        g_game.setClientVersion(0);
        LuaTest::TearDown();
    }

    // Pushes the value as the global `v`.
    template<typename T> void push(const T& value)
    {
        // Each record must push exactly one value, its table, which then becomes the global v and
        // replaces the previous one.
        EXPECT_EQ(pushLuaValue(value), 1);
        g_lua.setGlobal("v");
    }

    // Keys come back through tostring, so integer keys read as strings such as "4". Because the
    // result is a set, order plays no part.
    std::set<std::string> keysOf(const std::string& table)
    {
        run("keys = {}; for k in pairs(" + table + ") do keys[#keys + 1] = tostring(k) end");
        const auto keys = eval<std::vector<std::string>>("keys");
        return {keys.begin(), keys.end()};
    }
};

namespace {

using Keys = std::set<std::string>;

StoreSubOffer subOffer(uint8_t state, bool disabled)
{
    StoreSubOffer sub;
    sub.state = state;
    sub.disabled = disabled;
    return sub;
}

// Every offer gets one default sub-offer, so only the type differs between the offer cases.
StoreOffer offer(uint8_t type)
{
    StoreOffer o;
    o.type = type;
    o.subOffers = {StoreSubOffer{}};
    return o;
}

// combat holds one entry, element 3 with value 50, which the pushed table shows under key 4.
BestiaryMonster monster(uint8_t level)
{
    BestiaryMonster m;
    m.currentLevel = level;
    m.combat = {{3, 50}};
    return m;
}

// These are the keys of a level 1 monster. Level 2 adds MONSTER_LEVEL_2_ADDS, and level 3 adds
// combat and location on top of those.
const Keys MONSTER_LEVEL_1 = {"id",
                              "class",
                              "currentLevel",
                              "AnimusMasteryPoints",
                              "AnimusMasteryBonus",
                              "killCounter",
                              "thirdDifficulty",
                              "secondUnlock",
                              "lastProgressKillCount",
                              "difficulty",
                              "ocorrence",
                              "loot"};
const Keys MONSTER_LEVEL_2_ADDS = {"charmValue", "attackMode", "maxHealth", "experience",
                                   "speed",      "armor",      "mitigation"};

// Returns the union of two key sets. The first set is taken by value, so the constant sets stay
// unchanged.
Keys operator+(Keys a, const Keys& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

} // namespace

TEST_F(FeatureRecordTables, EachRecordHasTheKeysOfItsConditions)
{
    struct Case
    {
        std::string name;
        uint16_t version;
        std::function<void()> push;
        Keys keys;
    };
    // top has no parent. sub copies it, names Top as its parent and holds top as its one
    // subcategory.
    StoreCategory top;
    top.name = "Top";
    StoreCategory sub = top;
    sub.parent = "Top";
    sub.subCategories = {top};
    const Keys offerCommon = {"name",       "subOffers",       "type",          "tryOnType",
                              "collection", "popularityScore", "stateNewUntil", "productsCapacity"};
    // These offer keys appear only at 1309. The same offer at 1310 has configurable instead.
    const Keys olderOffer = {"description", "id", "price", "state", "basePrice", "disabled"};
    const Keys subCommon = {"id", "count", "price", "coinType", "disabled", "state"};
    // This is a type 1 offer with disabled set. At 1309 it adds mountId and reasonIdDisable to the
    // older keys.
    StoreOffer disabledOffer = offer(1);
    disabledOffer.disabled = true;
    StoreOffersPage home;
    home.categoryName = "Home";
    home.offers = {offer(0)};
    StoreOffersPage search;
    search.categoryName = "Search";
    // Homes only begins like Home, and it gets neither banners nor bannerDelay, so only the full
    // name Home selects the banner keys.
    StoreOffersPage homes;
    homes.categoryName = "Homes";
    BosstiarySlots slots;
    // The todaySlotData key appears only after todaySlotData is assigned.
    BosstiarySlots slotsWithData;
    slotsWithData.todaySlotData = BosstiarySlot{};

    const std::vector<Case> cases = {
        {"a top-level category has no parent", 1310, [&] { push(top); }, {"name", "state", "icons", "subCategories"}},
        {"a subcategory", 1310, [&] { push(sub); }, {"name", "parent", "state", "icons", "subCategories"}},
        {"a sub-offer on sale", 1310, [&] { push(subOffer(2, false)); }, subCommon + Keys{"validUntil", "basePrice"}},
        {"a disabled sub-offer below 1310", 1309, [&] { push(subOffer(0, true)); },
         subCommon + Keys{"disabledReason", "reasonIdDisable", "name", "description", "icons", "parent"}},
        {"an icon offer at 1309", 1309, [&] { push(offer(0)); }, offerCommon + olderOffer + Keys{"icon"}},
        {"a disabled mount offer at 1309", 1309, [&] { push(disabledOffer); },
         offerCommon + olderOffer + Keys{"mountId", "reasonIdDisable"}},
        {"an icon offer at 1310", 1310, [&] { push(offer(0)); }, offerCommon + Keys{"configurable", "icon"}},
        {"an item offer", 1310, [&] { push(offer(3)); }, offerCommon + Keys{"configurable", "itemId"}},
        {"an outfit offer", 1310, [&] { push(offer(2)); },
         offerCommon + Keys{"configurable", "outfitId", "outfitHead", "outfitBody", "outfitLegs", "outfitFeet"}},
        {"an outfit offer for each sex", 1310, [&] { push(offer(4)); },
         offerCommon + Keys{"configurable", "sex", "maleOutfitId", "femaleOutfitId", "outfitHead", "outfitBody",
                            "outfitLegs", "outfitFeet"}},
        {"a type 5 offer goes straight to the common keys", 1310, [&] { push(offer(5)); },
         offerCommon + Keys{"configurable"}},
        {"a home page",
         1310,
         [&] { push(home); },
         {"categoryName", "redirectId", "menuFilter", "disableReasons", "offers", "banners", "bannerDelay"}},
        {"a search page",
         1310,
         [&] { push(search); },
         {"categoryName", "redirectId", "menuFilter", "disableReasons", "offers", "tooManyResults"}},
        {"a page whose name only begins as Home's",
         1310,
         [&] { push(homes); },
         {"categoryName", "redirectId", "menuFilter", "disableReasons", "offers"}},
        {"a monster at level 1", 1310, [&] { push(monster(1)); }, MONSTER_LEVEL_1},
        {"a monster at level 2", 1310, [&] { push(monster(2)); }, MONSTER_LEVEL_1 + MONSTER_LEVEL_2_ADDS},
        {"a monster at level 3", 1310, [&] { push(monster(3)); },
         MONSTER_LEVEL_1 + MONSTER_LEVEL_2_ADDS + Keys{"combat", "location"}},
        {"charms", 1310, [&] { push(BestiaryCharmsData{}); }, {"points", "charms", "finishedMonsters"}},
        {"boss slots without slot data",
         1310,
         [&] { push(slots); },
         {"playerPoints", "totalPointsNextBonus", "currentBonus", "nextBonus", "isSlotOneUnlocked", "bossIdSlotOne",
          "isSlotTwoUnlocked", "bossIdSlotTwo", "isTodaySlotUnlocked", "boostedBossId", "bossesUnlocked",
          "bossesUnlockedData"}},
        {"boss slots with today's slot",
         1310,
         [&] { push(slotsWithData); },
         {"playerPoints", "totalPointsNextBonus", "currentBonus", "nextBonus", "isSlotOneUnlocked", "bossIdSlotOne",
          "isSlotTwoUnlocked", "bossIdSlotTwo", "isTodaySlotUnlocked", "boostedBossId", "todaySlotData",
          "bossesUnlocked", "bossesUnlockedData"}},
    };
    // SCOPED_TRACE names the case in any failure. The version is set before the push because the
    // pushed keys depend on it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_game.setClientVersion(c.version);
        c.push();
        EXPECT_EQ(keysOf("v"), c.keys);
    }
}

TEST_F(FeatureRecordTables, NestedTablesTakeTheirShapeFromTheConversion)
{
    g_game.setClientVersion(1310);
    // A subcategory's own subcategories are never handed on.
    StoreCategory sub;
    sub.parent = "Top";
    sub.subCategories = {StoreCategory{}};
    push(sub);
    EXPECT_TRUE(keysOf("v.subCategories").empty());

    // A home page hands its home offers, not its offers.
    StoreOffersPage home;
    home.categoryName = "Home";
    home.offers = {offer(0)};
    push(home);
    // The page holds an offer but no home offers, so v.offers comes out empty.
    EXPECT_TRUE(keysOf("v.offers").empty());
    home.homeOffers = {StoreHomeOffer{}};
    // A home offer of type 2 carries an outfit subtable, and lookLegs 7 is read back from
    // v.offers[1].outfit.
    home.homeOffers[0].type = 2;
    home.homeOffers[0].lookLegs = 7;
    push(home);
    EXPECT_EQ(keysOf("v.offers[1]"),
              (Keys{"name", "unknownByte", "id", "unknownU16", "price", "coinType", "disabledReasonIndex",
                    "unknownByte2", "type", "sexId", "outfit", "tryOnType", "collection", "popularityScore",
                    "stateNewUntil", "userConfiguration", "productsCapacity"}));
    EXPECT_EQ(eval<int>("v.offers[1].outfit.lookLegs"), 7);

    // The combat table is indexed by element + 1 and keeps holes.
    push(monster(3));
    // Element 3 plus 1 gives key 4, which is the only key, so indexes 1 to 3 stay holes.
    EXPECT_EQ(keysOf("v.combat"), Keys{"4"});
    EXPECT_EQ(eval<int>("v.combat[4]"), 50);

    // Loot tables keep their key as it has always been spelt.
    BestiaryMonster withLoot = monster(1);
    withLoot.loot = {BestiaryLootEntry{}};
    push(withLoot);
    EXPECT_EQ(keysOf("v.loot[1]"), (Keys{"itemId", "diffculty", "specialEvent", "name", "amount"}));

    BestiaryCharmsData charms;
    charms.charms = {BestiaryCharm{}};
    push(charms);
    EXPECT_EQ(keysOf("v.charms[1]"), (Keys{"id", "name", "description", "unlockPrice", "unlocked", "asignedStatus",
                                           "raceId", "removeRuneCost", "availableCharmSlots", "tier"}));

    // Signed 32-bit fields arrive as signed numbers.
    StoreOffer expensive = offer(0);
    expensive.subOffers[0].price = -1;
    push(expensive);
    // A price of -1 comes back as -1, not as a large unsigned value.
    EXPECT_EQ(eval<double>("v.subOffers[1].price"), -1.0);
}
