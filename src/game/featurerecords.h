#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The records of the store, bestiary and bosstiary screens as the game protocol reads them and
// hands them to scripts (api/featureconversions.h). Every record starts empty: a field the
// message does not carry stays 0, false or empty. The server's u32 values that scripts receive as
// signed 32-bit numbers are held as int32_t.

// What the look fields of a store offer mean, by its type; 4 is never a home offer's.
enum StoreOfferType : uint8_t
{
    STORE_OFFER_ICON = 0,
    STORE_OFFER_MOUNT = 1,
    STORE_OFFER_OUTFIT = 2,
    STORE_OFFER_ITEM = 3,
    STORE_OFFER_OUTFIT_BY_SEX = 4,
};
// The state of an offer or sub-offer on sale, which carries its sale's end and base price.
constexpr uint8_t STORE_STATE_SALE = 2;
// The pages whose layout differs, named exactly so.
constexpr std::string_view STORE_HOME_PAGE = "Home";
constexpr std::string_view STORE_SEARCH_PAGE = "Search";

struct StoreCategory
{
    std::string name;
    std::vector<StoreCategory> subCategories;
    uint8_t state = 0;
    std::vector<std::string> icons;
    std::string parent; // empty for a top-level category
};

struct StoreSubOffer
{
    int32_t id = 0;
    uint16_t count = 0;
    int32_t price = 0;
    uint8_t coinType = 0;
    bool disabled = false;
    uint16_t disabledReason = 0;
    uint16_t reasonIdDisable = 0;
    uint8_t state = 0;
    int32_t validUntil = 0;
    int32_t basePrice = 0;
    // The older layout's sub-offers carry these and none of the numbers.
    std::string name;
    std::string description;
    std::vector<std::string> icons;
    std::string parent;
};

struct StoreOffer
{
    std::string name;
    std::vector<StoreSubOffer> subOffers;
    int32_t id = 0;
    std::string description;
    int32_t price = 0;
    uint8_t state = 0;
    int32_t basePrice = 0;
    bool disabled = false;
    std::string reasonIdDisable;
    uint8_t type = 0; // StoreOfferType
    std::string icon;
    uint16_t mountId = 0;
    uint16_t itemId = 0;
    uint16_t outfitId = 0;
    uint8_t outfitHead = 0, outfitBody = 0, outfitLegs = 0, outfitFeet = 0;
    uint8_t sex = 0;
    uint16_t maleOutfitId = 0;
    uint16_t femaleOutfitId = 0;
    uint8_t tryOnType = 0;
    uint16_t collection = 0;
    uint16_t popularityScore = 0;
    int32_t stateNewUntil = 0;
    bool configurable = false;
    uint16_t productsCapacity = 0;
};

struct StoreHomeOffer
{
    std::string name;
    uint8_t unknownByte = 0;
    int32_t id = 0;
    uint16_t unknownU16 = 0;
    int32_t price = 0;
    uint8_t coinType = 0;
    uint16_t disabledReasonIndex = 0;
    uint8_t unknownByte2 = 0;
    uint8_t type = 0; // StoreOfferType
    std::string icon;
    uint16_t mountClientId = 0;
    uint16_t itemType = 0;
    uint16_t sexId = 0;
    uint8_t lookHead = 0, lookBody = 0, lookLegs = 0, lookFeet = 0;
    uint8_t tryOnType = 0;
    uint16_t collection = 0;
    uint16_t popularityScore = 0;
    int32_t stateNewUntil = 0;
    uint8_t userConfiguration = 0;
    uint16_t productsCapacity = 0;
};

struct StoreBanner
{
    std::string image;
    uint8_t bannerType = 0;
    int32_t offerId = 0;
    uint8_t unknownByte1 = 0;
    uint8_t unknownByte2 = 0;
};

struct StoreOffersPage
{
    std::string categoryName;
    int32_t redirectId = 0;
    std::vector<std::string> disableReasons;
    std::vector<StoreHomeOffer> homeOffers;
    std::vector<StoreOffer> offers;
    std::vector<StoreBanner> banners;
    uint8_t bannerDelay = 0;
    bool tooManyResults = false;
    std::vector<std::string> menuFilter;
};

// One class of the bestiary's first page; the race is its place in the message.
struct BestiaryClassEntry
{
    uint8_t race = 0;
    std::string bestClass;
    uint16_t count = 0;
    uint16_t unlockedCount = 0;
};

// One monster of a class's page.
struct BestiaryOverviewEntry
{
    uint16_t id = 0;
    uint8_t currentLevel = 0;
    uint8_t occurrence = 0;
    uint16_t creatureAnimusMasteryBonus = 0;
};

struct BestiaryLootEntry
{
    uint16_t itemId = 0;
    uint8_t diffculty = 0;
    uint8_t specialEvent = 0;
    std::string name;
    uint8_t amount = 0;
};

struct BestiaryMonster
{
    uint16_t id = 0; // the race id
    std::string bestClass;
    uint8_t currentLevel = 0;
    uint16_t AnimusMasteryBonus = 0;
    uint16_t AnimusMasteryPoints = 0;
    int32_t killCounter = 0;
    uint16_t thirdDifficulty = 0;
    uint16_t secondUnlock = 0;
    uint16_t lastProgressKillCount = 0;
    uint8_t difficulty = 0;
    uint8_t ocorrence = 0;
    std::vector<BestiaryLootEntry> loot;
    uint16_t charmValue = 0;
    uint8_t attackMode = 0;
    int32_t maxHealth = 0;
    int32_t experience = 0;
    uint16_t speed = 0;
    uint16_t armor = 0;
    double mitigation = 0;
    std::map<uint8_t, uint16_t> combat; // element id -> value
    std::string location;
};

struct BestiaryCharm
{
    uint8_t id = 0;
    std::string name;
    std::string description;
    uint16_t unlockPrice = 0;
    bool unlocked = false;
    bool asignedStatus = false;
    uint16_t raceId = 0;
    int32_t removeRuneCost = 0;
    uint8_t availableCharmSlots = 0;
    uint8_t tier = 0;
};

struct BestiaryCharmsData
{
    int32_t points = 0;
    std::vector<BestiaryCharm> charms;
    std::vector<uint16_t> finishedMonsters;
};

struct BosstiarySlot
{
    uint8_t bossRace = 0;
    int32_t killCount = 0;
    uint16_t lootBonus = 0;
    uint8_t killBonus = 0;
    uint8_t bossRaceRepeat = 0;
    int32_t removePrice = 0;
    uint8_t inactive = 0;
};

struct BosstiaryUnlockedBoss
{
    int32_t bossId = 0;
    uint8_t bossRace = 0;
};

struct BosstiarySlots
{
    int32_t playerPoints = 0;
    int32_t totalPointsNextBonus = 0;
    uint16_t currentBonus = 0;
    uint16_t nextBonus = 0;
    bool isSlotOneUnlocked = false;
    int32_t bossIdSlotOne = 0;
    std::optional<BosstiarySlot> slotOneData;
    bool isSlotTwoUnlocked = false;
    int32_t bossIdSlotTwo = 0;
    std::optional<BosstiarySlot> slotTwoData;
    bool isTodaySlotUnlocked = false;
    int32_t boostedBossId = 0;
    std::optional<BosstiarySlot> todaySlotData;
    bool bossesUnlocked = false;
    std::vector<BosstiaryUnlockedBoss> bossesUnlockedData;
};
