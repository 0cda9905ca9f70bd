#pragma once

// The script tables of the character information, bosstiary, analyzer, imbuing, blessing,
// daily-reward and forge records (screenrecords.h), handed to the events of those screens. Keys
// are set in the order of the record, and keys whose condition fails are absent. Each push
// leaves one table on the script stack and returns 1. Include beside "script/luavaluecasts.h"
// where such an event is raised.
#include "game/screenrecords.h"

// The general statistics: the experience goes under "xperiencee", whole.
int pushCharacterGeneralStats(const CharacterGeneralStats& stats);
int pushItemSummary(const CharacterItemSummary& summary);
int pushSummaryItem(const SummaryItem& item);
// The fields scripts see; the stored extra doubles stay out.
int pushOffenceStats(const CharacterOffenceStats& stats);
int pushDefenceStats(const CharacterDefenceStats& stats);
int pushMiscStats(const CharacterMiscStats& stats);

// "sources" holds {item, description}; an item the record lacks is nil.
int pushImbuement(const Imbuement& imbuement);
// "slots" holds each entry at its slot index + 1, with "id" the index; missing indices are holes.
int pushImbuementTrackerSlot(const ImbuementTrackerSlot& slot);
int pushBlessDialog(const BlessDialog& dialog);
int pushDailyReward(const DailyReward& reward);
int pushRewardSelection(const RewardSelection& selection);
int pushOpenForgeData(const OpenForgeData& data);
int pushForgeTransfer(const ForgeTransfer& transfer);
int pushForgeItem(const ForgeItem& item);
// The two convergence dust keys only when the record has convergence; prices whole.
int pushForgeConfig(const ForgeConfig& config);
int pushTierPrice(const ForgeTierPrice& price);

// The keyed records the events build directly.
int pushLuaValue(const CharacterCombatStats& v);
int pushLuaValue(const CharacterAppearanceColors& v);
int pushLuaValue(const CharacterOutfitEntry& v);
int pushLuaValue(const CharacterMountEntry& v);
int pushLuaValue(const CharacterLookEntry& v);
int pushLuaValue(const RecentDeathEntry& v);
int pushLuaValue(const RecentKillEntry& v);
int pushLuaValue(const BosstiaryRaceEntry& v);
// The cooldown whole.
int pushLuaValue(const BossCooldownEntry& v);
// The four 64-bit sums whole.
int pushLuaValue(const PartyMemberStats& v);
int pushLuaValue(const PartyMemberName& v);
int pushLuaValue(const ElementResistance& v);
int pushLuaValue(const Concoction& v);
int pushLuaValue(const ImbuementSource& v);
int pushLuaValue(const BlessEntry& v);
int pushLuaValue(const BlessLogEntry& v);
int pushLuaValue(const SelectableRewardItem& v);
int pushLuaValue(const BundleRewardItem& v);
int pushLuaValue(const RewardBonus& v);
int pushLuaValue(const FusionGrade& v);
int pushLuaValue(const ForgeClassPrice& v);
int pushLuaValue(const ForgeResult& v);
int pushLuaValue(const ForgeHistoryEntry& v);

// The same pushes under the name the event raisers and the list pushes look for.
inline int pushLuaValue(const CharacterGeneralStats& v) { return pushCharacterGeneralStats(v); }
inline int pushLuaValue(const CharacterItemSummary& v) { return pushItemSummary(v); }
inline int pushLuaValue(const SummaryItem& v) { return pushSummaryItem(v); }
inline int pushLuaValue(const CharacterOffenceStats& v) { return pushOffenceStats(v); }
inline int pushLuaValue(const CharacterDefenceStats& v) { return pushDefenceStats(v); }
inline int pushLuaValue(const CharacterMiscStats& v) { return pushMiscStats(v); }
inline int pushLuaValue(const Imbuement& v) { return pushImbuement(v); }
inline int pushLuaValue(const ImbuementTrackerSlot& v) { return pushImbuementTrackerSlot(v); }
inline int pushLuaValue(const BlessDialog& v) { return pushBlessDialog(v); }
inline int pushLuaValue(const DailyReward& v) { return pushDailyReward(v); }
inline int pushLuaValue(const RewardSelection& v) { return pushRewardSelection(v); }
inline int pushLuaValue(const OpenForgeData& v) { return pushOpenForgeData(v); }
inline int pushLuaValue(const ForgeTransfer& v) { return pushForgeTransfer(v); }
inline int pushLuaValue(const ForgeItem& v) { return pushForgeItem(v); }
inline int pushLuaValue(const ForgeConfig& v) { return pushForgeConfig(v); }
inline int pushLuaValue(const ForgeTierPrice& v) { return pushTierPrice(v); }
