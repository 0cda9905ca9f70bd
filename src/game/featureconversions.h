#pragma once

// The script tables of the store, bestiary and bosstiary records (featurerecords.h), handed to
// the events of those screens. Keys are set in the order given here, and keys whose condition
// fails are absent. Each push leaves one table on the script stack and returns 1. Include beside
// "script/luavaluecasts.h" where such an event is raised.
struct StoreCategory;
struct StoreSubOffer;
struct StoreOffer;
struct StoreHomeOffer;
struct StoreOffersPage;
struct BestiaryClassEntry;
struct BestiaryOverviewEntry;
struct BestiaryMonster;
struct BestiaryCharmsData;
struct BosstiarySlot;
struct BosstiarySlots;

// name, parent (only when set), state, icons, subCategories (always empty for a subcategory).
int pushStoreCategory(const StoreCategory& category);
// The numbers, "disabledReason" and "reasonIdDisable" only when disabled, "validUntil" and
// "basePrice" only in state 2; the older layout's texts below client 1310.
int pushStoreSubOffer(const StoreSubOffer& subOffer);
// name and subOffers; below client 1310 the offer's own numbers, from 1310 "configurable"; the
// look keys of the type; then the keys every offer has.
int pushStoreOffer(const StoreOffer& offer);
int pushStoreHomeOffer(const StoreHomeOffer& offer);
// A page named exactly "Home" hands its home offers as "offers" with "banners" and
// "bannerDelay"; one named exactly "Search" adds "tooManyResults".
int pushStoreOffersPage(const StoreOffersPage& page);

// race, bestClass, count, unlockedCount.
int pushBestiaryClass(const BestiaryClassEntry& entry);
// id, currentLevel, occurrence, creatureAnimusMasteryBonus.
int pushBestiaryOverviewEntry(const BestiaryOverviewEntry& entry);
// The twelve keys from "id" to "loot", the seven of the charm values from level 2, "combat"
// (indexed by element + 1) and "location" from level 3.
int pushBestiaryMonster(const BestiaryMonster& monster);
int pushBestiaryCharms(const BestiaryCharmsData& charms);
// The slot tables are present only for the slots whose data the record holds.
int pushBosstiarySlots(const BosstiarySlots& slots);
int pushBosstiarySlotData(const BosstiarySlot& slot);

// The same pushes under the name the event raisers and the list pushes look for.
inline int pushLuaValue(const StoreCategory& v) { return pushStoreCategory(v); }
inline int pushLuaValue(const StoreSubOffer& v) { return pushStoreSubOffer(v); }
inline int pushLuaValue(const StoreOffer& v) { return pushStoreOffer(v); }
inline int pushLuaValue(const StoreHomeOffer& v) { return pushStoreHomeOffer(v); }
inline int pushLuaValue(const StoreOffersPage& v) { return pushStoreOffersPage(v); }
inline int pushLuaValue(const BestiaryClassEntry& v) { return pushBestiaryClass(v); }
inline int pushLuaValue(const BestiaryOverviewEntry& v) { return pushBestiaryOverviewEntry(v); }
inline int pushLuaValue(const BestiaryMonster& v) { return pushBestiaryMonster(v); }
inline int pushLuaValue(const BestiaryCharmsData& v) { return pushBestiaryCharms(v); }
inline int pushLuaValue(const BosstiarySlots& v) { return pushBosstiarySlots(v); }
inline int pushLuaValue(const BosstiarySlot& v) { return pushBosstiarySlotData(v); }
