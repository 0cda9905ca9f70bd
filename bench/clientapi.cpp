// Client script API call cost: two bound calls of the client's kinds beside hand-written
// lua_CFunctions doing the same table reads or userdata push, in the same run.
#include <memory>
#include <new>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "api/clientapi.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "game/position.h"
#include "ratio.h"
#include "script/luainterface.h"
#include "scriptloop.h"

namespace {

// The references. The direction reads the two position tables field by field, as the binder's
// Position conversion does; the local player is pushed as a userdata holding a shared pointer
// with its class's metatable, as the object push does.
Position readPosition(lua_State* L, int index)
{
    luaL_checktype(L, index, LUA_TTABLE);
    Position pos;
    lua_getfield(L, index, "x");
    pos.x = static_cast<int32_t>(lua_tointeger(L, -1));
    lua_getfield(L, index, "y");
    pos.y = static_cast<int32_t>(lua_tointeger(L, -1));
    lua_getfield(L, index, "z");
    pos.z = static_cast<uint8_t>(lua_tointeger(L, -1));
    lua_pop(L, 3);
    return pos;
}

int handDirection(lua_State* L)
{
    const Position from = readPosition(L, 1);
    const Position to = readPosition(L, 2);
    lua_pushinteger(L, getDirectionFromPos(from, to));
    return 1;
}

constexpr const char* HAND_PLAYER = "bench.HandPlayer";

int handPlayerGc(lua_State* L)
{
    static_cast<LocalPlayerPtr*>(lua_touserdata(L, 1))->~LocalPlayerPtr();
    return 0;
}

int handGetLocalPlayer(lua_State* L)
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (!player) {
        lua_pushnil(L);
        return 1;
    }
    new (lua_newuserdata(L, sizeof(LocalPlayerPtr))) LocalPlayerPtr(player);
    luaL_getmetatable(L, HAND_PLAYER);
    lua_setmetatable(L, -2);
    return 1;
}

const luaL_Reg HAND_LIBRARY[] = {
    {"getDirectionFromPos", &handDirection}, {"getLocalPlayer", &handGetLocalPlayer}, {nullptr, nullptr}};

void setUp()
{
    if (g_lua.isInitialized())
        return;
    g_lua.init();
    registerClientLuaFunctions();
    g_game.setLocalPlayer(std::make_shared<LocalPlayer>());
    lua_State* L = g_lua.getLuaState();
    luaL_newmetatable(L, HAND_PLAYER);
    lua_pushcfunction(L, &handPlayerGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    luaL_register(L, "handlib", HAND_LIBRARY);
    lua_pop(L, 1);
    g_lua.runBuffer("local a, b = { x = 100, y = 100, z = 7 }, { x = 103, y = 98, z = 7 }\n"
                    "function directionBinder(n) local s, f = 0, getDirectionFromPos for i = 1, n do s = s + f(a, b) "
                    "end return s end\n"
                    "function directionHand(n) local s, f = 0, handlib.getDirectionFromPos for i = 1, n do s = s + "
                    "f(a, b) end return s end\n"
                    "function playerBinder(n) local s, f = 0, g_game.getLocalPlayer for i = 1, n do if f() then s = s "
                    "+ 1 end end return s end\n"
                    "function playerHand(n) local s, f = 0, handlib.getLocalPlayer for i = 1, n do if f() then s = s + "
                    "1 end end return s end\n",
                    "bench");
}

void BM_DirectionFromPos_Binder(benchmark::State& state)
{
    setUp();
    runScriptLoop(state, "directionBinder");
}
void BM_DirectionFromPos_Hand(benchmark::State& state)
{
    setUp();
    runScriptLoop(state, "directionHand");
}
void BM_GetLocalPlayer_Binder(benchmark::State& state)
{
    setUp();
    runScriptLoop(state, "playerBinder");
}
void BM_GetLocalPlayer_Hand(benchmark::State& state)
{
    setUp();
    runScriptLoop(state, "playerHand");
}

BENCHMARK(BM_DirectionFromPos_Hand);
BENCHMARK(BM_DirectionFromPos_Binder);
BENCHMARK(BM_GetLocalPlayer_Hand);
BENCHMARK(BM_GetLocalPlayer_Binder);

} // namespace

int main(int argc, char** argv)
{
    // Medians of interleaved repetitions: load that comes and goes hits both sides alike.
    initializeInterleaved(argc, argv, 9);
    BinderRatioReporter reporter({{"BM_DirectionFromPos", "two tables read by hand", 1.2},
                                  {"BM_GetLocalPlayer", "userdata pushed by hand", 1.2}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    g_game.setLocalPlayer(nullptr);
    g_lua.terminate();
    return 0;
}
