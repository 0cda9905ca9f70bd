#include "api/gameclasses.h"

#include "script/luainterface.h"

void registerGameClasses()
{
    // Bases first: a class's chain is taken from its base's tables when it is declared.
    g_lua.registerClass("AttachableObject", "LuaObject");
    g_lua.registerClass("Thing", "AttachableObject");
    g_lua.registerClass("Item", "Thing");
    g_lua.registerClass("Effect", "Thing");
    g_lua.registerClass("Missile", "Thing");
    g_lua.registerClass("Creature", "Thing");
    g_lua.registerClass("Player", "Creature");
    g_lua.registerClass("Monster", "Creature");
    g_lua.registerClass("Npc", "Creature");
    g_lua.registerClass("LocalPlayer", "Player");
    g_lua.registerClass("AttachedEffect", "LuaObject");
    g_lua.registerClass("Paperdoll", "LuaObject");
    g_lua.registerClass("Container", "LuaObject");
    g_lua.registerClass("Tile", "AttachableObject");
    g_lua.registerClass("ProtocolGame", "Protocol");
}
