// The stack operations of LuaInterface: thin wrappers over the Lua 5.1 API, so that headers
// and templates never need lua.h.
#include <lua.hpp>

#include "script/luainterface.h"

// These checks tie the header's constants to Lua's, so callers can pass the header values straight
// to the API.
static_assert(LuaInterface::REGISTRY_INDEX == LUA_REGISTRYINDEX);
static_assert(LuaInterface::GLOBALS_INDEX == LUA_GLOBALSINDEX);
static_assert(LuaInterface::MULTI_RESULTS == LUA_MULTRET);
static_assert(LuaInterface::TNil == LUA_TNIL && LuaInterface::TThread == LUA_TTHREAD &&
              LuaInterface::TNone == LUA_TNONE);

int LuaInterface::stackSize() { return lua_gettop(L); }
void LuaInterface::setTop(int index) { lua_settop(L, index); }
void LuaInterface::pop(int n) { lua_pop(L, n); }
void LuaInterface::insert(int index) { lua_insert(L, index); }
void LuaInterface::remove(int index) { lua_remove(L, index); }
void LuaInterface::replace(int index) { lua_replace(L, index); }
bool LuaInterface::next(int index) { return lua_next(L, index) != 0; }
bool LuaInterface::checkStack(int extra) { return lua_checkstack(L, extra) != 0; }

void LuaInterface::getField(const char* key, int index) { lua_getfield(L, index, key); }

void LuaInterface::getField(std::string_view key, int index)
{
    // Relative stack indices are made absolute because pushing the key shifts them. With a top of
    // 3, -1 becomes 3; after the push, -1 would be the key itself. Pseudo-indices such as the
    // registry and globals lie at or below REGISTRY_INDEX and are left unchanged.
    if (index < 0 && index > REGISTRY_INDEX)
        index = lua_gettop(L) + index + 1;
    // Pushing the key with its length allows names that have no terminator or contain nul bytes,
    // which lua_getfield cannot take. lua_gettable may run metamethods.
    lua_pushlstring(L, key.data(), key.size());
    lua_gettable(L, index);
}

void LuaInterface::setField(const char* key, int index) { lua_setfield(L, index, key); }

void LuaInterface::setField(std::string_view key, int index)
{
    if (index < 0 && index > REGISTRY_INDEX)
        index = lua_gettop(L) + index + 1;
    lua_pushlstring(L, key.data(), key.size());
    // The value was on top. Moving the key under it gives the order key, value, and lua_settable
    // pops both.
    lua_insert(L, -2);
    lua_settable(L, index);
}

void LuaInterface::getGlobal(std::string_view key) { getField(key, GLOBALS_INDEX); }
void LuaInterface::setGlobal(std::string_view key) { setField(key, GLOBALS_INDEX); }
void LuaInterface::getTable(int index) { lua_gettable(L, index); }
void LuaInterface::setTable(int index) { lua_settable(L, index); }
void LuaInterface::rawGet(int index) { lua_rawget(L, index); }
void LuaInterface::rawSet(int index) { lua_rawset(L, index); }
// The arguments are in the opposite order to lua_rawgeti.
void LuaInterface::rawGeti(int n, int index) { lua_rawgeti(L, index, n); }
void LuaInterface::rawSeti(int n, int index) { lua_rawseti(L, index, n); }
void LuaInterface::newTable() { lua_newtable(L); }
void LuaInterface::createTable(int narr, int nrec) { lua_createtable(L, narr, nrec); }
bool LuaInterface::getMetatable(int index) { return lua_getmetatable(L, index) != 0; }
void LuaInterface::setMetatable(int index) { lua_setmetatable(L, index); }
void* LuaInterface::newUserdata(int size) { return lua_newuserdata(L, size); }
// luaL_ref pops the top value. A nil there yields LUA_REFNIL, which is negative, so checks for a
// reference of at least 0 treat it as no reference.
int LuaInterface::ref() { return luaL_ref(L, LUA_REGISTRYINDEX); }
void LuaInterface::unref(int ref) { luaL_unref(L, LUA_REGISTRYINDEX, ref); }
void LuaInterface::getRef(int ref) { lua_rawgeti(L, LUA_REGISTRYINDEX, ref); }
void LuaInterface::getRegistryField(std::string_view key) { getField(key, REGISTRY_INDEX); }

void LuaInterface::pushNil() { lua_pushnil(L); }
void LuaInterface::pushInteger(long long v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
void LuaInterface::pushNumber(double v) { lua_pushnumber(L, v); }
void LuaInterface::pushBoolean(bool v) { lua_pushboolean(L, v ? 1 : 0); }
void LuaInterface::pushString(std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
void LuaInterface::pushCString(const char* v) { lua_pushstring(L, v); }
void LuaInterface::pushLightUserdata(void* p) { lua_pushlightuserdata(L, p); }
void LuaInterface::pushValue(int index) { lua_pushvalue(L, index); }
void LuaInterface::pushThread() { lua_pushthread(L); }
// lua_error raises the value on top and does not return.
void LuaInterface::error() { lua_error(L); }

LuaInterface::Type LuaInterface::type(int index) { return static_cast<Type>(lua_type(L, index)); }
const char* LuaInterface::typeName(int index) { return lua_typename(L, lua_type(L, index)); }
bool LuaInterface::isNil(int index) { return lua_isnil(L, index); }
bool LuaInterface::isNone(int index) { return lua_isnone(L, index); }
bool LuaInterface::isBoolean(int index) { return lua_isboolean(L, index); }
// Numeric strings count as numbers here, and numbers count as strings in isString.
bool LuaInterface::isNumber(int index) { return lua_isnumber(L, index) != 0; }
bool LuaInterface::isString(int index) { return lua_isstring(L, index) != 0; }
bool LuaInterface::isTable(int index) { return lua_istable(L, index); }
bool LuaInterface::isFunction(int index) { return lua_isfunction(L, index); }
bool LuaInterface::isCFunction(int index) { return lua_iscfunction(L, index) != 0; }
bool LuaInterface::isLuaFunction(int index) { return lua_isfunction(L, index) && !lua_iscfunction(L, index); }
bool LuaInterface::isUserdata(int index) { return lua_type(L, index) == LUA_TUSERDATA; }
bool LuaInterface::toBoolean(int index) { return lua_toboolean(L, index) != 0; }
// A value that cannot be converted yields 0.
long long LuaInterface::toInteger(int index) { return lua_tointeger(L, index); }
double LuaInterface::toNumber(int index) { return lua_tonumber(L, index); }

std::string_view LuaInterface::toStringView(int index)
{
    size_t len = 0;
    // lua_tolstring turns a number into a string in place, which upsets lua_next if the value is a
    // table key. The view points into Lua's string and is valid only while that value stays
    // reachable.
    const char* s = lua_tolstring(L, index, &len);
    // Values other than strings and numbers give a null pointer and so an empty view.
    if (!s)
        return {};
    return {s, len};
}

void* LuaInterface::toUserdata(int index) { return lua_touserdata(L, index); }
const void* LuaInterface::toPointer(int index) { return lua_topointer(L, index); }
// This is a string's length, a table's border or a userdata's size, and 0 for other types.
size_t LuaInterface::objectLength(int index) { return lua_objlen(L, index); }

std::string LuaInterface::toString(int index)
{
    size_t len = 0;
    const char* s = lua_tolstring(L, index, &len);
    return s ? std::string(s, len) : std::string();
}

std::string LuaInterface::popString()
{
    // The string is copied before the pop, because popping may let Lua collect it.
    std::string s = toString(-1);
    lua_pop(L, 1);
    return s;
}

bool LuaInterface::popBoolean()
{
    // Only nil and false read as false; the number 0 reads as true.
    const bool b = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return b;
}
