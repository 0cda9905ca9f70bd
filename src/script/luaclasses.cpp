// Script classes, object userdata and their metamethods.
#include <cstring>
#include <deque>
#include <string>
#include <typeinfo>

#include <lua.hpp>

#include "core/logger.h"
#include "script/luainterface_p.h"
#include "script/luaobject.h"
#include "script/luaobjectblock.h"

namespace {

using ObjectBlock = LuaObjectBlock;

// The tags of the registered script classes, by name and by the native types whose objects
// have been pushed. Tags never move (a deque), so object blocks point to them. The script
// thread's alone; cleared with the state.
struct ClassTags
{
    std::deque<LuaClassTag> tags;
    absl::flat_hash_map<std::string, LuaClassTag*> byName;
    absl::flat_hash_map<const std::type_info*, const LuaClassTag*> byType;
};
ClassTags s_classTags;

const LuaClassTag* findClassTag(std::string_view name)
{
    const auto it = s_classTags.byName.find(absl::string_view(name.data(), name.size()));
    return it == s_classTags.byName.end() ? nullptr : it->second;
}

// Gives the class its tag (kept when the name is registered again) with the lineage of its
// base, when that is registered, plus itself.
void tagClass(const std::string& name, const std::string& base, bool chained)
{
    LuaClassTag*& slot = s_classTags.byName[name];
    if (!slot) {
        s_classTags.tags.push_back(LuaClassTag{static_cast<uint32_t>(s_classTags.tags.size()), {}});
        slot = &s_classTags.tags.back();
    }
    LuaClassTag& tag = *slot;
    tag.lineage.assign(tag.id / 64 + 1, 0);
    if (const LuaClassTag* parent = chained ? findClassTag(base) : nullptr; parent && parent != &tag) {
        for (size_t i = 0; i < parent->lineage.size() && i < tag.lineage.size(); ++i)
            tag.lineage[i] |= parent->lineage[i];
    }
    tag.lineage[tag.id / 64] |= uint64_t{1} << (tag.id % 64);
}

// Registry table: class metatable -> the C lookup of that class (accessors, own fields,
// methods). A metatable whose __index is still the fast lookup is switched to it when one
// of its objects stores a field under a method's name.
constexpr const char* CLASS_LOOKUPS = "qln.classlookups";
constexpr const char* FAST_LOOKUP_FACTORY = "qln.fastlookup";

// Methods are found by plain table lookups, which LuaJIT runs without leaving Lua; anything
// the methods (and their base chain) do not hold takes the full lookup. The full lookup gives
// accessors and the object's own fields precedence over methods: a class stays on the fast
// path only while neither can shadow a method (see noteFieldStored and the class-table hooks).
constexpr std::string_view FAST_LOOKUP_SOURCE = "local methods, full = ...\n"
                                                "return function(object, key)\n"
                                                "  local method = methods[key]\n"
                                                "  if method ~= nil then return method end\n"
                                                "  return full(object, key)\n"
                                                "end\n";

int absoluteIndex(lua_State* L, int index)
{
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

ObjectBlock* objectBlockAt(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(ObjectBlock))
        return nullptr;
    auto* block = static_cast<ObjectBlock*>(lua_touserdata(L, index));
    return block->magic == LuaObjectBlock::MAGIC ? block : nullptr;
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

LuaObject* LuaInterface::objectAt(int index, const std::type_info*& dynamicType)
{
    ObjectBlock* block = objectBlockAt(L, index);
    if (!block)
        return nullptr;
    dynamicType = block->type;
    return block->object.get();
}

// Sets __index of the class metatable at index to the full lookup of that class.
static void useFullLookup(lua_State* L, int metatable)
{
    metatable = absoluteIndex(L, metatable);
    lua_getfield(L, LUA_REGISTRYINDEX, CLASS_LOOKUPS);
    lua_pushvalue(L, metatable);
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1))
        lua_setfield(L, metatable, "__index");
    else
        lua_pop(L, 1);
    lua_pop(L, 1);
}

void LuaInterface::useFullLookupEverywhere()
{
    m_fullLookupEverywhere = true;
    lua_getfield(L, LUA_REGISTRYINDEX, CLASS_LOOKUPS);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_setfield(L, -2, "__index");
        // lua_setfield popped the value; the key (the metatable) stays for lua_next.
    }
    lua_pop(L, 1);
}

void LuaInterface::noteFieldStored(int metatable, std::string_view key)
{
    metatable = absoluteIndex(L, metatable);
    if (!m_storedFieldKeys.contains(absl::string_view(key.data(), key.size())))
        m_storedFieldKeys.emplace(key);
    if (!lua_istable(L, metatable))
        return;
    lua_getfield(L, metatable, "methods");
    if (lua_istable(L, -1)) {
        lua_pushlstring(L, key.data(), key.size());
        lua_gettable(L, -2);
        if (!lua_isnil(L, -1))
            useFullLookup(L, metatable);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Stores value (3) under key (2) in the table (1) without metamethods; returns the key's
// text, or an empty view for a key that is no string. The key stays at index 2 meanwhile.
static std::string_view storeWithoutMetamethods(lua_State* L)
{
    lua_settop(L, 3);
    size_t length = 0;
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &length) : nullptr;
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, 1);
    return key ? std::string_view(key, length) : std::string_view();
}

// __newindex of the accessor tables: an accessor may shadow a method of any class below.
int LuaInterface::luaAccessorAdded(lua_State* L)
{
    const std::string_view key = storeWithoutMetamethods(L);
    if (key.starts_with("get_") && !g_lua.m_fullLookupEverywhere) {
        luainterface_p::StateSwitch state(g_lua.L, L);
        g_lua.useFullLookupEverywhere();
    }
    return 0;
}

// __newindex of the methods tables: a new method may be shadowed by a field an object holds.
int LuaInterface::luaMethodAdded(lua_State* L)
{
    const std::string_view key = storeWithoutMetamethods(L);
    if (!key.empty() && !g_lua.m_fullLookupEverywhere &&
        g_lua.m_storedFieldKeys.contains(absl::string_view(key.data(), key.size()))) {
        luainterface_p::StateSwitch state(g_lua.L, L);
        g_lua.useFullLookupEverywhere();
    }
    return 0;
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
    const int metatable = stackSize();
    // The lookups reach the class tables through upvalues rather than through the metatable.
    pushValue(fieldMethods);
    pushValue(methods);
    lua_pushcclosure(L, &LuaInterface::luaObjectGetEvent, 2);
    lua_getfield(L, LUA_REGISTRYINDEX, CLASS_LOOKUPS);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, CLASS_LOOKUPS);
    }
    lua_pushvalue(L, metatable);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    if (!m_fullLookupEverywhere) {
        pushFastLookup(methods);
        lua_replace(L, -2);
    }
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

    const bool chained = !name.empty() && name != "LuaObject";
    tagClass(name, base, chained);
    newTable();
    if (chained) {
        getGlobal(base);
        setField("__index");
    }
    lua_pushcfunction(L, &LuaInterface::luaMethodAdded);
    setField("__newindex");
    setMetatable(methods);

    newTable();
    if (chained) {
        getGlobal(base + "_fieldmethods");
        setField("__index");
    }
    lua_pushcfunction(L, &LuaInterface::luaAccessorAdded);
    setField("__newindex");
    setMetatable(fieldMethods);
    pop(2);
}

void LuaInterface::pushFastLookup(int methods)
{
    methods = absoluteIndex(L, methods);
    lua_getfield(L, LUA_REGISTRYINDEX, FAST_LOOKUP_FACTORY);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        loadBuffer(FAST_LOOKUP_SOURCE, "=class lookup");
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, FAST_LOOKUP_FACTORY);
    }
    // The full lookup lies just below: factory(methods, full).
    lua_pushvalue(L, methods);
    lua_pushvalue(L, -3);
    lua_call(L, 2, 1);
}

void LuaInterface::registerSingletonClass(std::string_view className)
{
    newTable();
    setGlobal(className);
}

void LuaInterface::setClassFunction(std::string_view className, std::string_view name, LuaCppFunction function)
{
    pushNativeFunction(std::move(function));
    storeClassFunction(className, name);
}

void LuaInterface::setSingletonFunction(std::string_view singleton, std::string_view name, LuaCppFunction function)
{
    pushNativeFunction(std::move(function));
    storeSingletonFunction(singleton, name);
}

void LuaInterface::setGlobalFunction(std::string_view name, LuaCppFunction function)
{
    pushNativeFunction(std::move(function));
    setGlobal(name);
}

// Stores the function at the top as field `name` of the table global `holder`; the
// function is dropped when there is no such table.
static void storeTableFunction(LuaInterface& lua, std::string_view holder, std::string_view name,
                               const char* holderKind)
{
    lua.getGlobal(holder);
    if (!lua.isTable()) {
        lua.pop(2);
        throw stdext::exception("cannot bind '{}': {} '{}' is not registered", name, holderKind, holder);
    }
    lua.insert(-2);
    lua.setField(name);
    lua.pop();
}

void LuaInterface::storeClassFunction(std::string_view className, std::string_view name)
{
    storeTableFunction(*this, className, name, "class");
}

void LuaInterface::storeSingletonFunction(std::string_view singleton, std::string_view name)
{
    storeTableFunction(*this, singleton, name, "singleton");
}

namespace {

// The metatable of the type pushed last: objects of one class tend to be pushed in runs, and
// this spares their pushes the map. The script thread's alone; cleared with the map.
struct LastMetatable
{
    const std::type_info* type = nullptr;
    int ref = LUA_NOREF;
    const LuaClassTag* tag = nullptr;
};
LastMetatable s_lastMetatable;

// The tag of the object's class, found by name once per native type.
const LuaClassTag* classTagOf(const std::type_info& type, const LuaObject& object)
{
    if (&type == s_lastMetatable.type && s_lastMetatable.tag)
        return s_lastMetatable.tag;
    if (const auto it = s_classTags.byType.find(&type); it != s_classTags.byType.end())
        return it->second;
    const LuaClassTag* tag = findClassTag(object.getClassName());
    if (tag)
        s_classTags.byType.emplace(&type, tag);
    if (&type == s_lastMetatable.type)
        s_lastMetatable.tag = tag;
    return tag;
}

} // namespace

void luainterface_p::forgetClasses()
{
    s_lastMetatable = {};
    s_classTags = {};
}

uint32_t luabinder::classIdForBinding(std::string_view className, std::string_view name)
{
    const LuaClassTag* tag = findClassTag(className);
    if (!tag)
        throw stdext::exception("cannot bind '{}': class '{}' is not registered", name, className);
    return tag->id;
}

void LuaInterface::pushSharedObject(const LuaObjectPtr& object) { pushSharedObject(LuaObjectPtr(object)); }

void LuaInterface::pushSharedObject(LuaObjectPtr&& object)
{
    auto* block = static_cast<ObjectBlock*>(lua_newuserdata(L, sizeof(ObjectBlock)));
    new (block) ObjectBlock{LuaObjectBlock::MAGIC, &typeid(*object), nullptr, std::move(object)};
    const LuaObject& pushed = *block->object;
    pushClassMetatable(pushed);
    block->tag = classTagOf(*block->type, pushed);
    if (lua_isnil(L, -1))
        g_logger.fatal("metatable for class '{}' not found, did you bind the C++ class?", pushed.getClassName());
    lua_setmetatable(L, -2);
}

void LuaInterface::pushClassMetatable(const LuaObject& object)
{
    const std::type_info* type = &typeid(object);
    if (type == s_lastMetatable.type) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, s_lastMetatable.ref);
        return;
    }
    int metatable = LUA_NOREF;
    if (const auto it = m_metatableRefs.find(type); it != m_metatableRefs.end()) {
        metatable = it->second;
    } else {
        getGlobal(object.getClassName() + "_mt");
        if (isNil())
            return;
        pushValue();
        metatable = ref();
        m_metatableRefs.emplace(type, metatable);
        pop();
    }
    s_lastMetatable = {type, metatable, nullptr};
    lua_rawgeti(L, LUA_REGISTRYINDEX, metatable);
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
            object->luaFieldPresence().insert_or_assign(key, true);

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
        if (!lua->isNil(3) && lua_type(lua->L, 2) == LUA_TSTRING && lua_getmetatable(lua->L, 1)) {
            lua->noteFieldStored(-1, key);
            lua->pop();
        }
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
        if (object && *object) {
            // Scripts may store anything in the table handed out: the class takes the full
            // lookup from now on, which sees those fields before methods.
            if (lua_getmetatable(lua->L, 1)) {
                useFullLookup(lua->L, -1);
                lua->pop();
            }
            (*object)->luaGetFieldsTable();
        } else {
            lua->pushNil();
        }
        return 1;
    });
}
