/*
 * These functions turn store, bestiary and bosstiary records into Lua tables on the Lua stack.
 * Each one creates a table, fills its named fields through set, and returns 1, the count of values
 * it leaves on the stack. Lists are built as nested tables stored under 1-based indexes with
 * rawSeti, then attached to their parent with setField. Which fields appear depends on the client
 * version (the store layout changes at 1310), the offer type, the offer or sub-offer state, and
 * the monster's bestiary level.
 */
#include "game/featureconversions.h"

#include "game/featurerecords.h"
#include "game/game.h"
#include "script/luavaluecasts.h"

namespace {

// The offer tables change layout from this client version on.
constexpr uint16_t STORE_OFFER_LAYOUT_VERSION = 1310;

// Pushes the value and stores it as field key of the table just below it, which pops the value. So
// the table being filled must be on top of the stack before every call, and nested tables must be
// attached before the outer fields continue.
template<typename T>
void set(const char* key, const T& value)
{
    pushLuaValue(value);
    g_lua.setField(key);
}

// True for client versions below 1310, which still carry the older offer fields.
bool olderStoreLayout() { return g_game.getClientVersion() < STORE_OFFER_LAYOUT_VERSION; }

} // namespace

// A category with a non-empty parent is a sub-category: it gets a parent field and an empty
// subCategories table. A top-level category gets its own sub-category list.
int pushStoreCategory(const StoreCategory& category)
{
    // The second argument only presizes the hash part of the table; it does not limit how many
    // fields can be set.
    g_lua.createTable(0, 5);
    set("name", category.name);
    const bool isSubCategory = !category.parent.empty();
    if (isSubCategory)
        set("parent", category.parent);
    set("state", category.state);
    set("icons", category.icons);
    if (isSubCategory)
        g_lua.newTable();
    else
        pushLuaValue(category.subCategories);
    g_lua.setField("subCategories");
    return 1;
}

// disabledReason and reasonIdDisable appear only on disabled sub-offers, and validUntil and
// basePrice only in the sale state. A Lua reader must treat them as nil otherwise.
int pushStoreSubOffer(const StoreSubOffer& subOffer)
{
    g_lua.createTable(0, 14);
    set("id", subOffer.id);
    set("count", subOffer.count);
    set("price", subOffer.price);
    set("coinType", subOffer.coinType);
    set("disabled", subOffer.disabled);
    if (subOffer.disabled) {
        set("disabledReason", subOffer.disabledReason);
        set("reasonIdDisable", subOffer.reasonIdDisable);
    }
    set("state", subOffer.state);
    if (subOffer.state == STORE_STATE_SALE) {
        set("validUntil", subOffer.validUntil);
        set("basePrice", subOffer.basePrice);
    }
    if (olderStoreLayout()) {
        set("name", subOffer.name);
        set("description", subOffer.description);
        set("icons", subOffer.icons);
        set("parent", subOffer.parent);
    }
    return 1;
}

// Older layouts carry price, state and disable data on the offer itself, and newer ones only the
// configurable flag. Then fields chosen by the offer type are added, and both outfit kinds share
// the four colour fields.
int pushStoreOffer(const StoreOffer& offer)
{
    g_lua.createTable(0, 20);
    set("name", offer.name);
    set("subOffers", offer.subOffers);
    if (olderStoreLayout()) {
        set("description", offer.description);
        set("id", offer.id);
        set("price", offer.price);
        set("state", offer.state);
        set("stateNewUntil", offer.stateNewUntil);
        set("basePrice", offer.basePrice);
        set("disabled", offer.disabled);
        if (offer.disabled)
            set("reasonIdDisable", offer.reasonIdDisable);
    } else {
        set("configurable", offer.configurable);
    }
    set("type", offer.type);
    const auto setColours = [&offer] {
        set("outfitHead", offer.outfitHead);
        set("outfitBody", offer.outfitBody);
        set("outfitLegs", offer.outfitLegs);
        set("outfitFeet", offer.outfitFeet);
    };
    switch (offer.type) {
    case STORE_OFFER_ICON:
        set("icon", offer.icon);
        break;
    case STORE_OFFER_MOUNT:
        set("mountId", offer.mountId);
        break;
    case STORE_OFFER_ITEM:
        set("itemId", offer.itemId);
        break;
    case STORE_OFFER_OUTFIT:
        set("outfitId", offer.outfitId);
        setColours();
        break;
    case STORE_OFFER_OUTFIT_BY_SEX:
        set("sex", offer.sex);
        set("maleOutfitId", offer.maleOutfitId);
        set("femaleOutfitId", offer.femaleOutfitId);
        setColours();
        break;
    // An offer type without a case adds no type-specific field; the common fields below are still
    // set.
    default:
        break;
    }
    set("tryOnType", offer.tryOnType);
    set("collection", offer.collection);
    set("popularityScore", offer.popularityScore);
    set("stateNewUntil", offer.stateNewUntil);
    set("productsCapacity", offer.productsCapacity);
    return 1;
}

// The home-page offer keeps its field names as given. Its outfit colours go into a nested outfit
// table, and this switch has no outfit-by-sex case.
int pushStoreHomeOffer(const StoreHomeOffer& offer)
{
    g_lua.createTable(0, 20);
    set("name", offer.name);
    set("unknownByte", offer.unknownByte);
    set("id", offer.id);
    set("unknownU16", offer.unknownU16);
    set("price", offer.price);
    set("coinType", offer.coinType);
    set("disabledReasonIndex", offer.disabledReasonIndex);
    set("unknownByte2", offer.unknownByte2);
    set("type", offer.type);
    switch (offer.type) {
    case STORE_OFFER_ICON:
        set("icon", offer.icon);
        break;
    case STORE_OFFER_MOUNT:
        set("mountClientId", offer.mountClientId);
        break;
    case STORE_OFFER_ITEM:
        set("itemType", offer.itemType);
        break;
    case STORE_OFFER_OUTFIT:
        set("sexId", offer.sexId);
        // While this nested table is on top, the four set calls write into it; setField then pops
        // it into the offer as outfit.
        g_lua.createTable(0, 4);
        set("lookHead", offer.lookHead);
        set("lookBody", offer.lookBody);
        set("lookLegs", offer.lookLegs);
        set("lookFeet", offer.lookFeet);
        g_lua.setField("outfit");
        break;
    default:
        break;
    }
    set("tryOnType", offer.tryOnType);
    set("collection", offer.collection);
    set("popularityScore", offer.popularityScore);
    set("stateNewUntil", offer.stateNewUntil);
    set("userConfiguration", offer.userConfiguration);
    set("productsCapacity", offer.productsCapacity);
    return 1;
}

int pushStoreOffersPage(const StoreOffersPage& page)
{
    g_lua.createTable(0, 8);
    set("categoryName", page.categoryName);
    set("redirectId", page.redirectId);
    set("menuFilter", page.menuFilter);
    set("disableReasons", page.disableReasons);
    // Only the home page carries home offers, banners and a banner delay; every other page carries
    // the ordinary offer list.
    if (page.categoryName == STORE_HOME_PAGE) {
        set("offers", page.homeOffers);
        // The banner list is an array: each banner table is popped into it at indexes 1, 2 and so
        // on, in record order.
        g_lua.createTable(static_cast<int>(page.banners.size()), 0);
        int index = 1;
        for (const StoreBanner& banner : page.banners) {
            g_lua.createTable(0, 5);
            set("image", banner.image);
            set("bannerType", banner.bannerType);
            set("offerId", banner.offerId);
            set("unknownByte1", banner.unknownByte1);
            set("unknownByte2", banner.unknownByte2);
            g_lua.rawSeti(index++);
        }
        g_lua.setField("banners");
        set("bannerDelay", page.bannerDelay);
    } else {
        set("offers", page.offers);
    }
    // tooManyResults is present only on the search page.
    if (page.categoryName == STORE_SEARCH_PAGE)
        set("tooManyResults", page.tooManyResults);
    return 1;
}

int pushBestiaryClass(const BestiaryClassEntry& entry)
{
    g_lua.createTable(0, 4);
    set("race", entry.race);
    set("bestClass", entry.bestClass);
    set("count", entry.count);
    set("unlockedCount", entry.unlockedCount);
    return 1;
}

int pushBestiaryOverviewEntry(const BestiaryOverviewEntry& entry)
{
    g_lua.createTable(0, 4);
    set("id", entry.id);
    set("currentLevel", entry.currentLevel);
    set("occurrence", entry.occurrence);
    set("creatureAnimusMasteryBonus", entry.creatureAnimusMasteryBonus);
    return 1;
}

// Loot is always sent. The stats appear only above level 1, and combat and location only above
// level 2, so a Lua reader sees nil for these at lower levels.
int pushBestiaryMonster(const BestiaryMonster& monster)
{
    g_lua.createTable(0, 21);
    set("id", monster.id);
    set("class", monster.bestClass);
    set("currentLevel", monster.currentLevel);
    set("AnimusMasteryPoints", monster.AnimusMasteryPoints);
    set("AnimusMasteryBonus", monster.AnimusMasteryBonus);
    set("killCounter", monster.killCounter);
    set("thirdDifficulty", monster.thirdDifficulty);
    set("secondUnlock", monster.secondUnlock);
    set("lastProgressKillCount", monster.lastProgressKillCount);
    set("difficulty", monster.difficulty);
    set("ocorrence", monster.ocorrence);
    g_lua.createTable(static_cast<int>(monster.loot.size()), 0);
    int index = 1;
    for (const BestiaryLootEntry& entry : monster.loot) {
        g_lua.createTable(0, 5);
        set("itemId", entry.itemId);
        set("diffculty", entry.diffculty);
        set("specialEvent", entry.specialEvent);
        set("name", entry.name);
        set("amount", entry.amount);
        g_lua.rawSeti(index++);
    }
    g_lua.setField("loot");
    if (monster.currentLevel > 1) {
        set("charmValue", monster.charmValue);
        set("attackMode", monster.attackMode);
        set("maxHealth", monster.maxHealth);
        set("experience", monster.experience);
        set("speed", monster.speed);
        set("armor", monster.armor);
        set("mitigation", monster.mitigation);
    }
    if (monster.currentLevel > 2) {
        g_lua.newTable();
        for (const auto& [element, value] : monster.combat) {
            pushLuaValue(value);
            // Element numbers are shifted by one so element 0 lands at Lua index 1.
            g_lua.rawSeti(element + 1);
        }
        g_lua.setField("combat");
        set("location", monster.location);
    }
    return 1;
}

// points and finishedMonsters sit beside the charms array; each charm becomes one table at index 1
// upward.
int pushBestiaryCharms(const BestiaryCharmsData& charms)
{
    g_lua.createTable(0, 3);
    set("points", charms.points);
    g_lua.createTable(static_cast<int>(charms.charms.size()), 0);
    int index = 1;
    for (const BestiaryCharm& charm : charms.charms) {
        g_lua.createTable(0, 10);
        set("id", charm.id);
        set("name", charm.name);
        set("description", charm.description);
        set("unlockPrice", charm.unlockPrice);
        set("unlocked", charm.unlocked);
        set("asignedStatus", charm.asignedStatus);
        set("raceId", charm.raceId);
        set("removeRuneCost", charm.removeRuneCost);
        set("availableCharmSlots", charm.availableCharmSlots);
        set("tier", charm.tier);
        g_lua.rawSeti(index++);
    }
    g_lua.setField("charms");
    set("finishedMonsters", charms.finishedMonsters);
    return 1;
}

// Leaves one slot table on the stack; pushBosstiarySlots attaches it under its own key.
int pushBosstiarySlotData(const BosstiarySlot& slot)
{
    g_lua.createTable(0, 7);
    set("bossRace", slot.bossRace);
    set("killCount", slot.killCount);
    set("lootBonus", slot.lootBonus);
    set("killBonus", slot.killBonus);
    set("bossRaceRepeat", slot.bossRaceRepeat);
    set("removePrice", slot.removePrice);
    set("inactive", slot.inactive);
    return 1;
}

int pushBosstiarySlots(const BosstiarySlots& slots)
{
    g_lua.createTable(0, 15);
    // An absent slot leaves its key unset, so Lua reads nil rather than an empty table.
    const auto setSlot = [](const char* key, const std::optional<BosstiarySlot>& slot) {
        if (!slot)
            return;
        pushBosstiarySlotData(*slot);
        g_lua.setField(key);
    };
    set("playerPoints", slots.playerPoints);
    set("totalPointsNextBonus", slots.totalPointsNextBonus);
    set("currentBonus", slots.currentBonus);
    set("nextBonus", slots.nextBonus);
    set("isSlotOneUnlocked", slots.isSlotOneUnlocked);
    set("bossIdSlotOne", slots.bossIdSlotOne);
    setSlot("slotOneData", slots.slotOneData);
    set("isSlotTwoUnlocked", slots.isSlotTwoUnlocked);
    set("bossIdSlotTwo", slots.bossIdSlotTwo);
    setSlot("slotTwoData", slots.slotTwoData);
    set("isTodaySlotUnlocked", slots.isTodaySlotUnlocked);
    set("boostedBossId", slots.boostedBossId);
    setSlot("todaySlotData", slots.todaySlotData);
    set("bossesUnlocked", slots.bossesUnlocked);
    // The unlocked bosses form a 1-based array of two-field tables, in record order.
    g_lua.createTable(static_cast<int>(slots.bossesUnlockedData.size()), 0);
    int index = 1;
    for (const BosstiaryUnlockedBoss& boss : slots.bossesUnlockedData) {
        g_lua.createTable(0, 2);
        set("bossId", boss.bossId);
        set("bossRace", boss.bossRace);
        g_lua.rawSeti(index++);
    }
    g_lua.setField("bossesUnlockedData");
    return 1;
}
