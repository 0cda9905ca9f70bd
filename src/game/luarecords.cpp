/*
 * Builds the script tables for race types, NPC trade entries, market data and the unjustified-kill
 * counters on the Lua stack. Each builder leaves a single table on top of the stack. The race
 * table nests the outfit table made in luaconversions, so its fields follow the features enabled
 * at that moment. The counter template in the header packs the record into an array, and the
 * non-template function here turns that array into the table.
 */
#include "game/luarecords.h"

#include <string>

#include "assets/thingtype.h"
#include "assets/thingtypemanager.h"
#include "game/luaconversions.h"
#include "script/luainterface.h"

namespace {

void setInteger(const char* key, long long value)
{
    g_lua.pushInteger(value);
    g_lua.setField(key);
}

// With its full length: names may hold zero bytes.
void setString(const char* key, const std::string& value)
{
    g_lua.pushString(value);
    g_lua.setField(key);
}

} // namespace

int pushLuaValue(const RaceType& race)
{
    g_lua.createTable(0, 4);
    setInteger("raceId", race.raceId);
    setString("name", race.name);
    // The nested outfit table is pushed above the race table, and setField pops it into the race
    // table under "outfit", so these two calls must stay adjacent.
    pushLuaValue(race.outfit);
    g_lua.setField("outfit");
    // The flag is pushed as a Lua boolean, not as an integer.
    g_lua.pushBoolean(race.boss);
    g_lua.setField("boss");
    return 1;
}

int pushLuaValue(const NPCData& data)
{
    g_lua.createTable(0, 6);
    setString("name", data.name);
    setString("location", data.location);
    setInteger("salePrice", data.salePrice);
    setInteger("buyPrice", data.buyPrice);
    setInteger("currencyObjectTypeId", data.currencyObjectTypeId);
    setString("currencyQuestFlagDisplayName", data.currencyQuestFlagDisplayName);
    return 1;
}

int pushLuaValue(const MarketData& data)
{
    g_lua.createTable(0, 6);
    setInteger("category", data.category);
    setString("name", data.name);
    setInteger("requiredLevel", data.requiredLevel);
    setInteger("restrictVocation", data.restrictVocation);
    setInteger("showAs", data.showAs);
    setInteger("tradeAs", data.tradeAs);
    return 1;
}

void pushUnjustifiedPointsTable(const uint8_t (&counters)[7])
{
    // Keys must keep the order of the template's array: Keys[i] names counters[i], so counters[6]
    // becomes skullTime.
    static constexpr const char* Keys[7] = {"killsDay",   "killsDayRemaining",   "killsWeek", "killsWeekRemaining",
                                            "killsMonth", "killsMonthRemaining", "skullTime"};
    g_lua.createTable(0, 7);
    // Each counter is 0 to 255 and widens to long long without change.
    for (int i = 0; i < 7; ++i)
        setInteger(Keys[i], counters[i]);
}
