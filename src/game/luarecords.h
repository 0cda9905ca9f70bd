#pragma once

// The script tables of the game records that have no script class: races, the NPC trade and
// market descriptions of thing types and the player's unjustified-kill counters. Calls and the
// events that carry them share these forms. Include beside "script/luavaluecasts.h".
#include <concepts>
#include <cstdint>

struct MarketData;
struct NPCData;
struct RaceType;

// raceId, name, outfit (the outfit table of the current features), boss.
int pushLuaValue(const RaceType& race);
// name, location, salePrice, buyPrice, currencyObjectTypeId, currencyQuestFlagDisplayName; a
// list of them is a sequence table (empty: {}).
int pushLuaValue(const NPCData& data);
// category, name, requiredLevel, restrictVocation, showAs, tradeAs.
int pushLuaValue(const MarketData& data);

// The seven counters of the unjustified kills, 8 bits each, in the record's order.
template<typename T>
concept UnjustifiedPointsRecord = requires(const T& p) {
    { p.killsDay } -> std::convertible_to<uint8_t>;
    { p.killsDayRemaining } -> std::convertible_to<uint8_t>;
    { p.killsWeek } -> std::convertible_to<uint8_t>;
    { p.killsWeekRemaining } -> std::convertible_to<uint8_t>;
    { p.killsMonth } -> std::convertible_to<uint8_t>;
    { p.killsMonthRemaining } -> std::convertible_to<uint8_t>;
    { p.skullTime } -> std::convertible_to<uint8_t>;
};

// The table with its seven keys, in the record's order.
void pushUnjustifiedPointsTable(const uint8_t (&counters)[7]);

template<UnjustifiedPointsRecord T>
int pushLuaValue(const T& points)
{
    const uint8_t counters[7] = {points.killsDay,   points.killsDayRemaining,   points.killsWeek, points.killsWeekRemaining,
                                 points.killsMonth, points.killsMonthRemaining, points.skullTime};
    pushUnjustifiedPointsTable(counters);
    return 1;
}
