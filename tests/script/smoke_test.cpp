/*
 * Checks that the Lua state can start, run one chunk and shut down.
 */
#include <gtest/gtest.h>
#include "script/luaobject.h"
TEST(Smoke, Init) { g_lua.init(); g_lua.runBuffer("x = 1"); g_lua.terminate(); }
