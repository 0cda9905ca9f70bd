// Script classes, object userdata and their metamethods.
#include <cstring>
#include <string>
#include <typeinfo>

#include <lua.hpp>

#include "core/logger.h"
#include "script/luainterface_p.h"
#include "script/luaobject.h"

namespace {

constexpr uint64_t OBJECT_BLOCK_MAGIC = 0x51'4C'4E'4F'42'4A'45'31; // "QLNOBJE1"

// The block of every object userdata. The magic tells it apart from userdata made by the
// standard libraries (file handles) and from the carriers of native functions.
struct ObjectBlock
{
    uint64_t magic;
    LuaObjectPtr object;
};

ObjectBlock* objectBlockAt(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(ObjectBlock))
        return nullptr;
    auto* block = static_cast<ObjectBlock*>(lua_touserdata(L, index));
    return block->magic == OBJECT_BLOCK_MAGIC ? block : nullptr;
}

// Pushes prefix + key as one string without allocating for ordinary key lengths.
void pushPrefixed(lua_State* L, std::string_view prefix, std::string_view key)
{
    char buffer[128];
    if (prefix.size() + key.size() <= sizeof(buffer)) {
        std::memcpy(buffer, prefix.data(), prefix.size());
        std::memcpy(buffer + prefix.size(), key.data(), key.size());
        lua_pushlstring(L, buffer, prefix.size() + key.size());
    } else {
        const std::string joined = std::string(prefix) + std::string(key);
        lua_pushlstring(L, joined.data(), joined.size());
    }
}

// Pushes metatable[tableField][prefix .. key] of the value at index (nil when anything is
// missing). The tables' own metatables chain the lookup to the base classes.
void pushClassEntry(lua_State* L, int index, const char* tableField, std::string_view prefix, std::string_view key)
{
    if (!lua_getmetatable(L, index)) {
        lua_pushnil(L);
        return;
    }
    lua_getfield(L, -1, tableField);
    lua_remove(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    pushPrefixed(L, prefix, key);
    lua_gettable(L, -2);
    lua_remove(L, -2);
}

std::string_view keyText(lua_State* L, int index)
{
    size_t len = 0;
    const char* s = lua_tolstring(L, index, &len);
    return s ? std::string_view(s, len) : std::string_view();
}

} // namespace

const LuaObjectPtr* LuaInterface::objectAt(int index)
{
    ObjectBlock* block = objectBlockAt(L, index);
    return block ? &block->object : nullptr;
}

void LuaInterface::registerClass(std::string_view className, std::string_view baseClass)
{
    const std::string name(className);
    const std::string base(baseClass);

    auto setNames = [this, &name, &base] {
        pushString(name);
        setField("__name");
        pushString(base);
        setField("__baseName");
    };

    newTable();
    setNames();
    pushValue();
    setGlobal(name);
    const int methods = stackSize();

    newTable();
    setNames();
    pushValue();
    setGlobal(name + "_fieldmethods");
    const int fieldMethods = stackSize();

    newTable();
    setNames();
    // The lookups reach the class tables through upvalues rather than through the metatable.
    pushValue(fieldMethods);
    pushValue(methods);
    lua_pushcclosure(L, &LuaInterface::luaObjectGetEvent, 2);
    setField("__index");
    pushValue(fieldMethods);
    lua_pushcclosure(L, &LuaInterface::luaObjectSetEvent, 1);
    setField("__newindex");
    lua_pushcfunction(L, &LuaInterface::luaObjectEqualEvent);
    setField("__eq");
    lua_pushcfunction(L, &LuaInterface::luaObjectCollectEvent);
    setField("__gc");
    pushValue(methods);
    setField("methods");
    pushValue(fieldMethods);
    setField("fieldmethods");
    setGlobal(name + "_mt");

    if (!name.empty() && name != "LuaObject") {
        newTable();
        getGlobal(base);
        setField("__index");
        setMetatable(methods);

        newTable();
        getGlobal(base + "_fieldmethods");
        setField("__index");
        setMetatable(fieldMethods);
    }
    pop(2);
}

void LuaInterface::registerSingletonClass(std::string_view className)
{
    newTable();
    setGlobal(className);
}

void LuaInterface::setClassFunction(std::string_view className, std::string_view name, LuaCppFunction function)
{
    getGlobal(className);
    if (!isTable()) {
        pop();
        throw stdext::exception("cannot bind '{}': class '{}' is not registered", name, className);
    }
    pushNativeFunction(std::move(function));
    setField(name);
    pop();
}

void LuaInterface::setSingletonFunction(std::string_view singleton, std::string_view name, LuaCppFunction function)
{
    getGlobal(singleton);
    if (!isTable()) {
        pop();
        throw stdext::exception("cannot bind '{}': singleton '{}' is not registered", name, singleton);
    }
    pushNativeFunction(std::move(function));
    setField(name);
    pop();
}

void LuaInterface::setGlobalFunction(std::string_view name, LuaCppFunction function)
{
    pushNativeFunction(std::move(function));
    setGlobal(name);
}

void LuaInterface::pushSharedObject(const LuaObjectPtr& object)
{
    auto* block = static_cast<ObjectBlock*>(newUserdata(sizeof(ObjectBlock)));
    new (block) ObjectBlock{OBJECT_BLOCK_MAGIC, object};
    pushClassMetatable(*object);
    if (isNil())
        g_logger.fatal("metatable for class '{}' not found, did you bind the C++ class?", object->getClassName());
    setMetatable();
}

void LuaInterface::pushClassMetatable(const LuaObject& object)
{
    const std::type_index type(typeid(object));
    if (const auto it = m_metatableRefs.find(type); it != m_metatableRefs.end()) {
        getRef(it->second);
        return;
    }
    getGlobal(object.getClassName() + "_mt");
    if (isNil())
        return;
    pushValue();
    m_metatableRefs.emplace(type, ref());
}

void LuaInterface::getObjectField(const LuaObjectPtr& object, std::string_view key)
{
    const int index = stackSize();
    // 1. A field accessor of the class (or of a base).
    pushClassEntry(L, index, "fieldmethods", "get_", key);
    if (!isNil()) {
        pushValue(index);
        callFunctions(1, 1);
        return;
    }
    pop();
    // 2. A field the scripts stored on this very object.
    if (object && object->m_fieldsTableRef >= 0) {
        getRef(object->m_fieldsTableRef);
        pushString(key);
        rawGet(-2);
        remove(-2);
        if (!isNil())
            return;
        pop();
    }
    // 3. A method of the class (or of a base).
    pushClassEntry(L, index, "methods", "", key);
}

// Upvalues: 1 the class's accessor table, 2 its methods table.
int LuaInterface::luaObjectGetEvent(lua_State* L)
{
    return callNative(L, [L](LuaInterface* lua) {
        const LuaObjectPtr* object = lua->objectAt(1);
        const std::string_view key = keyText(L, 2);
        pushPrefixed(L, "get_", key);
        lua_gettable(L, lua_upvalueindex(1));
        if (!lua_isnil(L, -1)) {
            lua_pushvalue(L, 1);
            lua->callFunctions(1, 1);
            return 1;
        }
        lua_pop(L, 1);
        if (object && *object && (*object)->m_fieldsTableRef >= 0) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, (*object)->m_fieldsTableRef);
            lua_pushlstring(L, key.data(), key.size());
            lua_rawget(L, -2);
            lua_remove(L, -2);
            if (!lua_isnil(L, -1))
                return 1;
            lua_pop(L, 1);
        }
        if (lua_type(L, 2) == LUA_TSTRING)
            lua_pushvalue(L, 2);
        else
            lua_pushlstring(L, key.data(), key.size());
        lua_gettable(L, lua_upvalueindex(2));
        return 1;
    });
}

int LuaInterface::luaObjectSetEvent(lua_State* L)
{
    return callNative(L, [](LuaInterface* lua) {
        const LuaObjectPtr* stored = lua->objectAt(1);
        const LuaObjectPtr object = stored ? *stored : LuaObjectPtr();
        const std::string key(keyText(lua->L, 2));
        if (object && key.size() >= 2 && key.starts_with("on"))
            object->m_luaFieldPresence.insert_or_assign(key, true);

        pushPrefixed(lua->L, "set_", key);
        lua_gettable(lua->L, lua_upvalueindex(1));
        if (!lua->isNil()) {
            lua->pushValue(1);
            lua->pushValue(3);
            lua->callFunctions(2, 0);
            return 0;
        }
        lua->pop();
        if (!object)
            return 0;
        object->ensureFieldsTable();
        lua->getRef(object->m_fieldsTableRef);
        lua->pushString(key);
        lua->pushValue(3);
        lua->rawSet(-3);
        lua->pop();
        return 0;
    });
}

int LuaInterface::luaObjectEqualEvent(lua_State* L)
{
    return callNative(L, [](LuaInterface* lua) {
        const LuaObjectPtr* a = lua->objectAt(1);
        const LuaObjectPtr* b = lua->objectAt(2);
        lua->pushBoolean(a && b && a->get() == b->get());
        return 1;
    });
}

int LuaInterface::luaObjectCollectEvent(lua_State* L)
{
    return callNative(L, [](LuaInterface* lua) {
        if (ObjectBlock* block = objectBlockAt(lua->L, 1)) {
            block->magic = 0;
            block->~ObjectBlock();
        }
        return 0;
    });
}

int LuaInterface::luaGetFieldsTable(lua_State* L)
{
    return callNative(L, [](LuaInterface* lua) {
        const LuaObjectPtr* object = lua->objectAt(1);
        if (object && *object)
            (*object)->luaGetFieldsTable();
        else
            lua->pushNil();
        return 1;
    });
}
