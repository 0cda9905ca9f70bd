// The script tables of the game's records: an event's record (the character's general
// statistics, 26 keys) pushed through the pusher the client API installs into the game, that is
// its field table, beside the same table pushed by hand on the raw C API, in turn in the same run.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "api/recordconversions.h"
#include "game/screenrecords.h"
#include "game/scriptrecords.h"
#include "ratio.h"
#include "script/luainterface.h"
#include "script/luavaluecasts.h"
#include "scriptloop.h"

namespace {

constexpr int PUSHES = 1000;

CharacterGeneralStats generalStats()
{
    CharacterGeneralStats s;
    s.experience = 123456789;
    s.level = 100;
    s.health = 900;
    s.maxHealth = 1000;
    s.speed = 220;
    return s;
}

void setInteger(lua_State* L, const char* key, lua_Integer value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

void setNumber(lua_State* L, const char* key, double value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

// The table as the program pushed it before the field tables, written out on the raw API.
void pushGeneralByHand(lua_State* L, const CharacterGeneralStats& s)
{
    lua_createtable(L, 0, 26);
    setNumber(L, "xperiencee", double(s.experience));
    setInteger(L, "level", s.level);
    setInteger(L, "levelPercent", s.levelPercent);
    setInteger(L, "baseExpGain", s.baseExpGain);
    setInteger(L, "lowLevelExpBonus", s.lowLevelExpBonus);
    setInteger(L, "XpBoostPercent", s.XpBoostPercent);
    setInteger(L, "staminaExpBonus", s.staminaExpBonus);
    setInteger(L, "XpBoostBonusRemainingTime", s.XpBoostBonusRemainingTime);
    setInteger(L, "canBuyXpBoost", s.canBuyXpBoost);
    setInteger(L, "health", s.health);
    setInteger(L, "maxHealth", s.maxHealth);
    setInteger(L, "mana", s.mana);
    setInteger(L, "maxMana", s.maxMana);
    setInteger(L, "soul", s.soul);
    setInteger(L, "staminaMinutes", s.staminaMinutes);
    setInteger(L, "regenerationCondition", s.regenerationCondition);
    setInteger(L, "offlineTrainingTime", s.offlineTrainingTime);
    setInteger(L, "speed", s.speed);
    setInteger(L, "baseSpeed", s.baseSpeed);
    setInteger(L, "capacity", s.capacity);
    setInteger(L, "baseCapacity", s.baseCapacity);
    setInteger(L, "freeCapacity", s.freeCapacity);
    setInteger(L, "magicLevel", s.magicLevel);
    setInteger(L, "baseMagicLevel", s.baseMagicLevel);
    setInteger(L, "loyaltyMagicLevel", s.loyaltyMagicLevel);
    setInteger(L, "magicLevelPercent", s.magicLevelPercent);
}

void setUp()
{
    if (g_lua.isInitialized())
        return;
    g_lua.init();
    installRecordConversions();
}

void BM_InTurn_GeneralStats(benchmark::State& state)
{
    setUp();
    lua_State* L = g_lua.getLuaState();
    const CharacterGeneralStats stats = generalStats();
    const auto ours = [&] {
        for (int i = 0; i < PUSHES; ++i) {
            pushLuaValue(stats);
            lua_settop(L, 0);
        }
        return PUSHES;
    };
    const auto reference = [&] {
        for (int i = 0; i < PUSHES; ++i) {
            pushGeneralByHand(L, stats);
            lua_settop(L, 0);
        }
        return PUSHES;
    };
    runInTurn(state, ours, reference);
}

BENCHMARK(BM_InTurn_GeneralStats);

} // namespace

int main(int argc, char** argv)
{
    initializeInterleaved(argc, argv, 9);
    BinderRatioReporter reporter({});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printInTurn({{"BM_InTurn_GeneralStats", "the table pushed by hand", 1.3}});
    benchmark::Shutdown();
    g_lua.terminate();
    return 0;
}
