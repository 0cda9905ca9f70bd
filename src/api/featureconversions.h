/*
 * Describes, for each store, bestiary and bosstiary record, which keys its Lua table receives and
 * under what condition. Each recordFields specialisation is a constexpr list of entries: a field
 * names a key and a member, with an optional third argument that is a predicate on the record
 * deciding whether the key is written, and a pushed entry names a key whose value a lambda leaves
 * on the Lua stack. The predicates in featuretables read the record itself, except the layout
 * ones, which read the global client version from g_game, so one record can give different tables
 * in sessions with different versions. sizedFieldTable takes a leading number before its entries.
 */
#pragma once

// The field tables of the store, bestiary and bosstiary records (game/featurerecords.h), handed
// to the events of those screens. Included by the record conversions of src/api only.
#include "api/recordfields.h"
#include "game/featurerecords.h"
#include "game/game.h"

namespace featuretables {

// The offer tables change layout from this client version on.
constexpr uint16_t STORE_OFFER_LAYOUT_VERSION = 1310;

// Ignores the record and compares the session's client version with 1310: version 1290 gives true,
// while 1310 and later give false. The unnamed parameter lets it sit in the same predicate slot as
// the record-based tests, and since it reads g_game on every call, a version change between pushes
// changes the layout.
template<typename Record> bool olderLayout(const Record&)
{
    return g_game.getClientVersion() < STORE_OFFER_LAYOUT_VERSION;
}
// The exact complement of olderLayout, so description, id, price and the other older-layout keys
// of an offer never appear together with configurable.
template<typename Record> bool newerLayout(const Record& record) { return !olderLayout(record); }

// A fold of == tests joined by ||, true when the record's type equals any listed code; with no
// codes listed the fold is false. Listing several codes widens the test, as with outfitHead to
// outfitFeet, which are written for both STORE_OFFER_OUTFIT and STORE_OFFER_OUTFIT_BY_SEX. Every
// record it is used with needs a type member.
template<typename Record, uint8_t... Types> constexpr bool ofType(const Record& record)
{
    return ((record.type == Types) || ...);
}

// Any non-empty parent name marks a subcategory; a top-level category has an empty parent, and its
// parent key is left out.
constexpr bool isSubCategory(const StoreCategory& category) { return !category.parent.empty(); }
// disabledReason and reasonIdDisable are written only when the sub-offer's disabled flag is set,
// so an enabled sub-offer carries neither.
constexpr bool subOfferDisabled(const StoreSubOffer& subOffer) { return subOffer.disabled; }
// validUntil and basePrice appear only in the sale state; any other state writes neither, though
// the state key itself is always written.
constexpr bool subOfferOnSale(const StoreSubOffer& subOffer) { return subOffer.state == STORE_STATE_SALE; }
// Both conditions must hold. reasonIdDisable is written for a disabled offer only below 1310; from
// 1310 on, a disabled offer writes neither disabled nor its reason, only configurable.
inline bool olderAndDisabled(const StoreOffer& offer) { return olderLayout(offer) && offer.disabled; }
// homePage and otherPage put every page into exactly one of two cases, which lets the two "offers"
// entries below share a key: a Home page writes it from homeOffers, any other page from offers,
// and never both.
constexpr bool homePage(const StoreOffersPage& page) { return page.categoryName == STORE_HOME_PAGE; }
constexpr bool otherPage(const StoreOffersPage& page) { return !homePage(page); }
// searchPage is not the opposite of homePage: a Search page also passes otherPage, so it gets
// offers from the offers member plus tooManyResults.
constexpr bool searchPage(const StoreOffersPage& page) { return page.categoryName == STORE_SEARCH_PAGE; }
// Charm values need currentLevel above 1 and combat needs it above 2, so the key count grows with
// the level. Levels 0 and 1 give the twelve base keys, level 2 adds seven for nineteen, and level
// 3 or higher adds combat and location for twenty-one.
constexpr bool charmValuesShown(const BestiaryMonster& monster) { return monster.currentLevel > 1; }
constexpr bool combatShown(const BestiaryMonster& monster) { return monster.currentLevel > 2; }

// The look of an outfit offer on the home page, a table of its own.
inline constexpr auto homeOfferLook =
    fieldTable(field("lookHead", &StoreHomeOffer::lookHead), field("lookBody", &StoreHomeOffer::lookBody),
               field("lookLegs", &StoreHomeOffer::lookLegs), field("lookFeet", &StoreHomeOffer::lookFeet));

} // namespace featuretables

// name, parent (only for a subcategory), state, icons, subCategories (always empty for a
// subcategory).
template<>
inline constexpr auto recordFields<StoreCategory> = fieldTable(
    field("name", &StoreCategory::name), field("parent", &StoreCategory::parent, featuretables::isSubCategory),
    field("state", &StoreCategory::state), field("icons", &StoreCategory::icons),
    pushed<StoreCategory>("subCategories", [](const StoreCategory& category) {
        // The lambda must leave the key's value on the stack. A subcategory gets a fresh table
        // from newTable whatever its subCategories member holds, and only top-level categories
        // convert that member through pushLuaValue.
        if (featuretables::isSubCategory(category))
            g_lua.newTable();
        else
            pushLuaValue(category.subCategories);
    }));

// The older layout's texts below client 1310.
template<>
inline constexpr auto recordFields<StoreSubOffer> = fieldTable(
    field("id", &StoreSubOffer::id), field("count", &StoreSubOffer::count), field("price", &StoreSubOffer::price),
    field("coinType", &StoreSubOffer::coinType), field("disabled", &StoreSubOffer::disabled),
    field("disabledReason", &StoreSubOffer::disabledReason, featuretables::subOfferDisabled),
    field("reasonIdDisable", &StoreSubOffer::reasonIdDisable, featuretables::subOfferDisabled),
    field("state", &StoreSubOffer::state),
    field("validUntil", &StoreSubOffer::validUntil, featuretables::subOfferOnSale),
    field("basePrice", &StoreSubOffer::basePrice, featuretables::subOfferOnSale),
    field("name", &StoreSubOffer::name, featuretables::olderLayout<StoreSubOffer>),
    field("description", &StoreSubOffer::description, featuretables::olderLayout<StoreSubOffer>),
    field("icons", &StoreSubOffer::icons, featuretables::olderLayout<StoreSubOffer>),
    field("parent", &StoreSubOffer::parent, featuretables::olderLayout<StoreSubOffer>));

// name and subOffers; below client 1310 the offer's own numbers, from 1310 "configurable"; the
// look keys of the type; then the keys every offer has.
template<>
inline constexpr auto recordFields<StoreOffer> = sizedFieldTable(
    20, field("name", &StoreOffer::name), field("subOffers", &StoreOffer::subOffers),
    field("description", &StoreOffer::description, featuretables::olderLayout<StoreOffer>),
    field("id", &StoreOffer::id, featuretables::olderLayout<StoreOffer>),
    field("price", &StoreOffer::price, featuretables::olderLayout<StoreOffer>),
    field("state", &StoreOffer::state, featuretables::olderLayout<StoreOffer>),
    field("stateNewUntil", &StoreOffer::stateNewUntil, featuretables::olderLayout<StoreOffer>),
    field("basePrice", &StoreOffer::basePrice, featuretables::olderLayout<StoreOffer>),
    field("disabled", &StoreOffer::disabled, featuretables::olderLayout<StoreOffer>),
    field("reasonIdDisable", &StoreOffer::reasonIdDisable, featuretables::olderAndDisabled),
    field("configurable", &StoreOffer::configurable, featuretables::newerLayout<StoreOffer>),
    field("type", &StoreOffer::type),
    field("icon", &StoreOffer::icon, featuretables::ofType<StoreOffer, STORE_OFFER_ICON>),
    field("mountId", &StoreOffer::mountId, featuretables::ofType<StoreOffer, STORE_OFFER_MOUNT>),
    field("itemId", &StoreOffer::itemId, featuretables::ofType<StoreOffer, STORE_OFFER_ITEM>),
    field("outfitId", &StoreOffer::outfitId, featuretables::ofType<StoreOffer, STORE_OFFER_OUTFIT>),
    field("sex", &StoreOffer::sex, featuretables::ofType<StoreOffer, STORE_OFFER_OUTFIT_BY_SEX>),
    field("maleOutfitId", &StoreOffer::maleOutfitId, featuretables::ofType<StoreOffer, STORE_OFFER_OUTFIT_BY_SEX>),
    field("femaleOutfitId", &StoreOffer::femaleOutfitId, featuretables::ofType<StoreOffer, STORE_OFFER_OUTFIT_BY_SEX>),
    field("outfitHead", &StoreOffer::outfitHead,
          featuretables::ofType<StoreOffer, STORE_OFFER_OUTFIT, STORE_OFFER_OUTFIT_BY_SEX>),
    field("outfitBody", &StoreOffer::outfitBody,
          featuretables::ofType<StoreOffer, STORE_OFFER_OUTFIT, STORE_OFFER_OUTFIT_BY_SEX>),
    field("outfitLegs", &StoreOffer::outfitLegs,
          featuretables::ofType<StoreOffer, STORE_OFFER_OUTFIT, STORE_OFFER_OUTFIT_BY_SEX>),
    field("outfitFeet", &StoreOffer::outfitFeet,
          featuretables::ofType<StoreOffer, STORE_OFFER_OUTFIT, STORE_OFFER_OUTFIT_BY_SEX>),
    field("tryOnType", &StoreOffer::tryOnType), field("collection", &StoreOffer::collection),
    field("popularityScore", &StoreOffer::popularityScore), field("stateNewUntil", &StoreOffer::stateNewUntil),
    field("productsCapacity", &StoreOffer::productsCapacity));

// The type picks the extras: an icon offer writes icon, a mount offer mountClientId and an item
// offer itemType, while an outfit offer writes both sexId and an "outfit" table holding the four
// look keys of homeOfferLook. A type matching none of these codes writes only the unconditional
// keys, which include unknownByte, unknownU16 and unknownByte2 as given.
template<>
inline constexpr auto recordFields<StoreHomeOffer> = fieldTable(
    field("name", &StoreHomeOffer::name), field("unknownByte", &StoreHomeOffer::unknownByte),
    field("id", &StoreHomeOffer::id), field("unknownU16", &StoreHomeOffer::unknownU16),
    field("price", &StoreHomeOffer::price), field("coinType", &StoreHomeOffer::coinType),
    field("disabledReasonIndex", &StoreHomeOffer::disabledReasonIndex),
    field("unknownByte2", &StoreHomeOffer::unknownByte2), field("type", &StoreHomeOffer::type),
    field("icon", &StoreHomeOffer::icon, featuretables::ofType<StoreHomeOffer, STORE_OFFER_ICON>),
    field("mountClientId", &StoreHomeOffer::mountClientId, featuretables::ofType<StoreHomeOffer, STORE_OFFER_MOUNT>),
    field("itemType", &StoreHomeOffer::itemType, featuretables::ofType<StoreHomeOffer, STORE_OFFER_ITEM>),
    field("sexId", &StoreHomeOffer::sexId, featuretables::ofType<StoreHomeOffer, STORE_OFFER_OUTFIT>),
    pushed<StoreHomeOffer>(
        "outfit", [](const StoreHomeOffer& offer) { pushFields(offer, featuretables::homeOfferLook); },
        featuretables::ofType<StoreHomeOffer, STORE_OFFER_OUTFIT>),
    field("tryOnType", &StoreHomeOffer::tryOnType), field("collection", &StoreHomeOffer::collection),
    field("popularityScore", &StoreHomeOffer::popularityScore), field("stateNewUntil", &StoreHomeOffer::stateNewUntil),
    field("userConfiguration", &StoreHomeOffer::userConfiguration),
    field("productsCapacity", &StoreHomeOffer::productsCapacity));

// All five keys are written for every banner; none has a predicate.
template<>
inline constexpr auto recordFields<StoreBanner> = fieldTable(field("image", &StoreBanner::image),
                                                             field("bannerType", &StoreBanner::bannerType),
                                                             field("offerId", &StoreBanner::offerId),
                                                             field("unknownByte1", &StoreBanner::unknownByte1),
                                                             field("unknownByte2", &StoreBanner::unknownByte2));

// A page named exactly "Home" hands its home offers as "offers" with "banners" and
// "bannerDelay"; one named exactly "Search" adds "tooManyResults".
template<>
inline constexpr auto recordFields<StoreOffersPage> = sizedFieldTable(
    8, field("categoryName", &StoreOffersPage::categoryName), field("redirectId", &StoreOffersPage::redirectId),
    field("menuFilter", &StoreOffersPage::menuFilter), field("disableReasons", &StoreOffersPage::disableReasons),
    field("offers", &StoreOffersPage::homeOffers, featuretables::homePage),
    field("banners", &StoreOffersPage::banners, featuretables::homePage),
    field("bannerDelay", &StoreOffersPage::bannerDelay, featuretables::homePage),
    field("offers", &StoreOffersPage::offers, featuretables::otherPage),
    field("tooManyResults", &StoreOffersPage::tooManyResults, featuretables::searchPage));

// Every key is unconditional; among the bestiary tables, only BestiaryMonster has keys that depend
// on the record.
template<>
inline constexpr auto recordFields<BestiaryClassEntry> =
    fieldTable(field("race", &BestiaryClassEntry::race), field("bestClass", &BestiaryClassEntry::bestClass),
               field("count", &BestiaryClassEntry::count), field("unlockedCount", &BestiaryClassEntry::unlockedCount));

// Written in full; currentLevel here is only a value and gates nothing, unlike in BestiaryMonster.
template<>
inline constexpr auto recordFields<BestiaryOverviewEntry> =
    fieldTable(field("id", &BestiaryOverviewEntry::id), field("currentLevel", &BestiaryOverviewEntry::currentLevel),
               field("occurrence", &BestiaryOverviewEntry::occurrence),
               field("creatureAnimusMasteryBonus", &BestiaryOverviewEntry::creatureAnimusMasteryBonus));

// Key names match the member names letter for letter, so scripts must use them exactly as written.
template<>
inline constexpr auto recordFields<BestiaryLootEntry> =
    fieldTable(field("itemId", &BestiaryLootEntry::itemId), field("diffculty", &BestiaryLootEntry::diffculty),
               field("specialEvent", &BestiaryLootEntry::specialEvent), field("name", &BestiaryLootEntry::name),
               field("amount", &BestiaryLootEntry::amount));

// The twelve keys from "id" to "loot", the seven of the charm values from level 2, "combat"
// (indexed by element + 1) and "location" from level 3.
template<>
inline constexpr auto recordFields<BestiaryMonster> = fieldTable(
    field("id", &BestiaryMonster::id), field("class", &BestiaryMonster::bestClass),
    field("currentLevel", &BestiaryMonster::currentLevel),
    field("AnimusMasteryPoints", &BestiaryMonster::AnimusMasteryPoints),
    field("AnimusMasteryBonus", &BestiaryMonster::AnimusMasteryBonus),
    field("killCounter", &BestiaryMonster::killCounter), field("thirdDifficulty", &BestiaryMonster::thirdDifficulty),
    field("secondUnlock", &BestiaryMonster::secondUnlock),
    field("lastProgressKillCount", &BestiaryMonster::lastProgressKillCount),
    field("difficulty", &BestiaryMonster::difficulty), field("ocorrence", &BestiaryMonster::ocorrence),
    field("loot", &BestiaryMonster::loot),
    field("charmValue", &BestiaryMonster::charmValue, featuretables::charmValuesShown),
    field("attackMode", &BestiaryMonster::attackMode, featuretables::charmValuesShown),
    field("maxHealth", &BestiaryMonster::maxHealth, featuretables::charmValuesShown),
    field("experience", &BestiaryMonster::experience, featuretables::charmValuesShown),
    field("speed", &BestiaryMonster::speed, featuretables::charmValuesShown),
    field("armor", &BestiaryMonster::armor, featuretables::charmValuesShown),
    field("mitigation", &BestiaryMonster::mitigation, featuretables::charmValuesShown),
    pushed<BestiaryMonster>(
        "combat",
        [](const BestiaryMonster& monster) {
            // Builds a fresh table and stores each value at element + 1, so element 0 lands at
            // index 1, where Lua sequences start, and elements with no entry stay nil. For
            // example, entries (0, 100) and (3, 50) give t[1] = 100 and t[4] = 50, with t[2] and
            // t[3] nil.
            g_lua.newTable();
            for (const auto& [element, value] : monster.combat) {
                pushLuaValue(value);
                g_lua.rawSeti(element + 1);
            }
        },
        featuretables::combatShown),
    field("location", &BestiaryMonster::location, featuretables::combatShown));

// All ten keys are written for every charm, locked or not; unlocked is passed as a value rather
// than gating other keys.
template<>
inline constexpr auto recordFields<BestiaryCharm> =
    fieldTable(field("id", &BestiaryCharm::id), field("name", &BestiaryCharm::name),
               field("description", &BestiaryCharm::description), field("unlockPrice", &BestiaryCharm::unlockPrice),
               field("unlocked", &BestiaryCharm::unlocked), field("asignedStatus", &BestiaryCharm::asignedStatus),
               field("raceId", &BestiaryCharm::raceId), field("removeRuneCost", &BestiaryCharm::removeRuneCost),
               field("availableCharmSlots", &BestiaryCharm::availableCharmSlots), field("tier", &BestiaryCharm::tier));

// points plus the charms and finishedMonsters members, each converted by the conversion for its
// member type, with no condition on any of them.
template<>
inline constexpr auto recordFields<BestiaryCharmsData> = fieldTable(field("points", &BestiaryCharmsData::points),
                                                                    field("charms", &BestiaryCharmsData::charms),
                                                                    field("finishedMonsters",
                                                                          &BestiaryCharmsData::finishedMonsters));

// Every slot record writes all seven keys; inactive is only a value and hides none of the others.
template<>
inline constexpr auto recordFields<BosstiarySlot> = fieldTable(field("bossRace", &BosstiarySlot::bossRace),
                                                               field("killCount", &BosstiarySlot::killCount),
                                                               field("lootBonus", &BosstiarySlot::lootBonus),
                                                               field("killBonus", &BosstiarySlot::killBonus),
                                                               field("bossRaceRepeat", &BosstiarySlot::bossRaceRepeat),
                                                               field("removePrice", &BosstiarySlot::removePrice),
                                                               field("inactive", &BosstiarySlot::inactive));

template<>
inline constexpr auto recordFields<BosstiaryUnlockedBoss> =
    fieldTable(field("bossId", &BosstiaryUnlockedBoss::bossId), field("bossRace", &BosstiaryUnlockedBoss::bossRace));

// The slot tables are present only for the slots whose data the record holds.
template<>
inline constexpr auto recordFields<BosstiarySlots> = fieldTable(
    field("playerPoints", &BosstiarySlots::playerPoints),
    field("totalPointsNextBonus", &BosstiarySlots::totalPointsNextBonus),
    field("currentBonus", &BosstiarySlots::currentBonus), field("nextBonus", &BosstiarySlots::nextBonus),
    field("isSlotOneUnlocked", &BosstiarySlots::isSlotOneUnlocked),
    field("bossIdSlotOne", &BosstiarySlots::bossIdSlotOne), field("slotOneData", &BosstiarySlots::slotOneData),
    field("isSlotTwoUnlocked", &BosstiarySlots::isSlotTwoUnlocked),
    field("bossIdSlotTwo", &BosstiarySlots::bossIdSlotTwo), field("slotTwoData", &BosstiarySlots::slotTwoData),
    field("isTodaySlotUnlocked", &BosstiarySlots::isTodaySlotUnlocked),
    field("boostedBossId", &BosstiarySlots::boostedBossId), field("todaySlotData", &BosstiarySlots::todaySlotData),
    field("bossesUnlocked", &BosstiarySlots::bossesUnlocked),
    field("bossesUnlockedData", &BosstiarySlots::bossesUnlockedData));
