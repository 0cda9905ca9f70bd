#pragma once

// Puts the client script API (registerClientLuaFunctions) into the Lua state for tests that set
// up the game without the program, so that the game can hand its objects to scripts. Call
// after g_lua.init.
void registerGameClasses();
