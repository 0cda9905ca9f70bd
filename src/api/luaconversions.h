#pragma once

// The conversions of the client's values that the binder picks up by argument type: the reads
// of the game records that scripts hand to calls, and the unjustified-kill counters that
// g_game.getUnjustifiedPoints returns. The records' script forms themselves are the field
// tables that installRecordConversions installs (api/recordconversions.h).
#include <concepts>
#include <cstdint>

#include "api/recordfields.h"

struct Light;
struct Outfit;
class Position;

// The reads: the value at the index must be a table (else false, nothing changed); missing keys
// and values that are not numbers read as 0, and numbers keep the field's width.
// x, y and z; an empty table is (0, 0, 0).
bool luavalue_cast(int index, Position& pos);
// type, auxType, head, body, legs, feet and the keys of the current features; a colour index
// that changes takes its palette colour. The category is never read.
bool luavalue_cast(int index, Outfit& outfit);
// color, then intensity.
bool luavalue_cast(int index, Light& light);
// The outfit table at the top of the stack into the outfit; false when it is not a table.
bool readOutfit(Outfit& outfit);

// The seven counters of the unjustified kills, 8 bits each, in the record's order.
template<typename T>
concept UnjustifiedPointsRecord = requires(const T& p)
{
    {
        p.killsDay
        } -> std::convertible_to<uint8_t>;
    {
        p.killsDayRemaining
        } -> std::convertible_to<uint8_t>;
    {
        p.killsWeek
        } -> std::convertible_to<uint8_t>;
    {
        p.killsWeekRemaining
        } -> std::convertible_to<uint8_t>;
    {
        p.killsMonth
        } -> std::convertible_to<uint8_t>;
    {
        p.killsMonthRemaining
        } -> std::convertible_to<uint8_t>;
    {
        p.skullTime
        } -> std::convertible_to<uint8_t>;
};

// The table with its seven keys, in the record's order.
template<UnjustifiedPointsRecord T> int pushLuaValue(const T& points)
{
    static constexpr auto fields =
        fieldTable(field("killsDay", &T::killsDay), field("killsDayRemaining", &T::killsDayRemaining),
                   field("killsWeek", &T::killsWeek), field("killsWeekRemaining", &T::killsWeekRemaining),
                   field("killsMonth", &T::killsMonth), field("killsMonthRemaining", &T::killsMonthRemaining),
                   field("skullTime", &T::skullTime));
    return pushFields(points, fields);
}
