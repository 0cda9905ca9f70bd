#pragma once

#include <lua.hpp>
#include <luajit.h>

#include "script/luabinder.h"
#include "ui/uiwidget.h"

// Starts the script engine for a fuzz target that runs scripts from its input: interpreted only
// (count hooks do not reach compiled traces), each call stopped with an error after a fixed
// number of instructions, and the bare UIWidget class with its create.
inline void startLimitedLua()
{
    constexpr int INSTRUCTION_LIMIT = 100000;
    g_lua.init();
    lua_State* L = g_lua.getLuaState();
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_sethook(
        L, [](lua_State* state, lua_Debug*) { luaL_error(state, "instruction limit reached"); }, LUA_MASKCOUNT,
        INSTRUCTION_LIMIT);
    g_lua.registerClass<UIWidget>();
    g_lua.bindClassStaticFn<UIWidget>("create", [] { return std::make_shared<UIWidget>(); });
}
