#pragma once

// The game records that reach scripts, carried by events and returned by calls. How a record
// becomes a script value is the client script API's business: at start-up it installs one
// pusher per record kind, and the game only hands its records over. Include beside
// "script/luavaluecasts.h" where such a record is pushed.
#include <cstddef>
#include <type_traits>

class Position;
struct Outfit;
struct Light;
struct RaceType;
struct NPCData;
struct MarketData;

struct StoreCategory;
struct StoreSubOffer;
struct StoreOffer;
struct StoreHomeOffer;
struct StoreBanner;
struct StoreOffersPage;
struct BestiaryClassEntry;
struct BestiaryOverviewEntry;
struct BestiaryLootEntry;
struct BestiaryMonster;
struct BestiaryCharm;
struct BestiaryCharmsData;
struct BosstiarySlot;
struct BosstiaryUnlockedBoss;
struct BosstiarySlots;

struct CharacterGeneralStats;
struct CharacterCombatStats;
struct CharacterOffenceStats;
struct ElementResistance;
struct CharacterDefenceStats;
struct Concoction;
struct CharacterMiscStats;
struct SummaryItem;
struct CharacterItemSummary;
struct CharacterAppearanceColors;
struct CharacterOutfitEntry;
struct CharacterMountEntry;
struct CharacterLookEntry;
struct RecentDeathEntry;
struct RecentKillEntry;
struct BosstiaryRaceEntry;
struct BossCooldownEntry;
struct PartyMemberStats;
struct PartyMemberName;
struct ImbuementSource;
struct Imbuement;
struct ImbuementTrackerSlot;
struct BlessEntry;
struct BlessLogEntry;
struct BlessDialog;
struct SelectableRewardItem;
struct BundleRewardItem;
struct RewardSelection;
struct RewardBonus;
struct DailyReward;
struct ForgeItem;
struct ForgeTransfer;
struct OpenForgeData;
struct ForgeTierPrice;
struct ForgeClassPrice;
struct FusionGrade;
struct ForgeConfig;
struct ForgeResult;
struct ForgeHistoryEntry;

template<typename... Record> struct RecordList
{
    static constexpr std::size_t size = sizeof...(Record);

    template<typename T> static constexpr bool holds = (std::is_same_v<T, Record> || ...);

    // The place of a record kind in the list.
    template<typename T> static constexpr std::size_t indexOf()
    {
        std::size_t index = 0;
        (void)((std::is_same_v<T, Record> ? false : (++index, true)) && ...);
        return index;
    }
};

using ScriptRecords =
    RecordList<Position, Outfit, Light, RaceType, NPCData, MarketData, StoreCategory, StoreSubOffer, StoreOffer,
               StoreHomeOffer, StoreBanner, StoreOffersPage, BestiaryClassEntry, BestiaryOverviewEntry,
               BestiaryLootEntry, BestiaryMonster, BestiaryCharm, BestiaryCharmsData, BosstiarySlot,
               BosstiaryUnlockedBoss, BosstiarySlots, CharacterGeneralStats, CharacterCombatStats,
               CharacterOffenceStats, ElementResistance, CharacterDefenceStats, Concoction, CharacterMiscStats,
               SummaryItem, CharacterItemSummary, CharacterAppearanceColors, CharacterOutfitEntry, CharacterMountEntry,
               CharacterLookEntry, RecentDeathEntry, RecentKillEntry, BosstiaryRaceEntry, BossCooldownEntry,
               PartyMemberStats, PartyMemberName, ImbuementSource, Imbuement, ImbuementTrackerSlot, BlessEntry,
               BlessLogEntry, BlessDialog, SelectableRewardItem, BundleRewardItem, RewardSelection, RewardBonus,
               DailyReward, ForgeItem, ForgeTransfer, OpenForgeData, ForgeTierPrice, ForgeClassPrice, FusionGrade,
               ForgeConfig, ForgeResult, ForgeHistoryEntry>;

template<typename T>
concept ScriptRecord = ScriptRecords::holds<T>;

namespace scriptrecords {

// Pushes the record (of the kind at that place in ScriptRecords) as one script value.
using Pusher = int (*)(const void* record);

// The pushers in the order of ScriptRecords, replacing any installed before. Script thread.
void install(const Pusher (&pushers)[ScriptRecords::size]);

// Through the installed pusher; without one (a program that never installed them) an error
// is logged and nil stands for the record, so the stack stays as the caller expects.
int push(std::size_t kind, const void* record);

} // namespace scriptrecords

// One script value, as the installed pusher makes it.
template<ScriptRecord T> int pushLuaValue(const T& record)
{
    return scriptrecords::push(ScriptRecords::indexOf<T>(), &record);
}
