#pragma once

// Conversions between script values and native types, and the calls into scripts that use
// them (LuaInterface::callGlobalField, LuaObject::invokeLuaField and luaCallLuaField).
// Included by script/luabinder.h, by the callers of those calls and by the few files that
// convert values; never by widely included headers, so that editing it rebuilds only them.
#include "script/luainterface.h"
#include "script/luaobject.h"

#include <concepts>
#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/color.h"
#include "core/geometry.h"

// The Lua calls of the hottest conversions, declared as lua.h declares them (lua_Integer is
// ptrdiff_t, lua_Number double), so that bound calls reach them directly without this header
// including lua.h. A file that includes both has the compiler check that they agree.
extern "C" {
int lua_gettop(lua_State* L);
void lua_settop(lua_State* L, int idx);
double lua_tonumber(lua_State* L, int idx);
ptrdiff_t lua_tointeger(lua_State* L, int idx);
void lua_pushnumber(lua_State* L, double n);
void lua_pushinteger(lua_State* L, ptrdiff_t n);
void* lua_touserdata(lua_State* L, int idx);
}

namespace luabinder {

// The readable name of a mangled type name, as the platform's demangler gives it.
std::string demangle(const char* mangledName);

template<typename T>
concept LuaObjectType = std::is_class_v<T> && std::is_base_of_v<LuaObject, T>;

template<typename T> struct is_object_ptr : std::false_type
{ };
template<LuaObjectType T> struct is_object_ptr<std::shared_ptr<T>> : std::true_type
{ };

} // namespace luabinder

// The name quoted in cast errors ("int", "std::shared_ptr<UIWidget>", ...).
template<typename T> std::string luaTypeName() { return luabinder::demangle(typeid(T).name()); }

// The script class name of a class: the key of its class tables ("UIWidget").
template<typename T> std::string luaClassName() { return luabinder::demangle(typeid(T).name()); }

// A script function held by the program. Only a key into the weak table is kept, so the
// script must keep its function reachable; calling an expired one logs an error. Calls never
// throw LuaException to their caller.
class LuaFunctionRef
{
public:
    explicit LuaFunctionRef(int key);

    int key() const;

    template<typename... T> void operator()(const T&... args) const;

private:
    struct Hold;
    bool pushFunction() const;
    void call(int numArgs) const;

    std::shared_ptr<const Hold> m_hold;
};

// --- casts: read the value at index into out; true on success; never pop -------------------
bool luavalue_cast(int index, bool& b);
bool luavalue_cast(int index, std::string& s);
bool luavalue_cast(int index, std::string_view& s);
bool luavalue_cast(int index, Color& color);
bool luavalue_cast(int index, Rect& rect);
bool luavalue_cast(int index, Point& point);
bool luavalue_cast(int index, Size& size);
bool luavalue_cast(int index, LuaObjectPtr& object);
// The integer and number rules read with the library's conversions and accept a value that
// reads as non-zero, a number, a numeric string or nil; this decides the reads of zero.
bool luavalue_accepts_zero(int index);

template<std::integral T>
requires(!std::same_as<T, bool>) bool luavalue_cast(int index, T& v);
template<typename T>
requires std::is_enum_v<T>
bool luavalue_cast(int index, T& v);
template<std::floating_point T> bool luavalue_cast(int index, T& v);
template<luabinder::LuaObjectType T> bool luavalue_cast(int index, std::shared_ptr<T>& object);
template<typename... A> bool luavalue_cast(int index, std::function<void(A...)>& function);
template<typename T, typename A> bool luavalue_cast(int index, std::vector<T, A>& v);
template<typename T, typename A> bool luavalue_cast(int index, std::deque<T, A>& v);
template<typename T, typename A> bool luavalue_cast(int index, std::list<T, A>& v);
template<typename T, typename C, typename A> bool luavalue_cast(int index, std::set<T, C, A>& v);
template<typename K, typename V, typename C, typename A> bool luavalue_cast(int index, std::map<K, V, C, A>& m);
template<typename K, typename V, typename H, typename E, typename A>
bool luavalue_cast(int index, std::unordered_map<K, V, H, E, A>& m);

// Casts the top value and pops it; throws LuaBadValueCastException (value left on the stack).
template<typename T> T popLuaValue();

// --- pushes: push one script value (a tuple pushes one per element); return the count -----
int pushLuaValue(bool b);
int pushLuaValue(const char* s);
int pushLuaValue(std::string_view s);
int pushLuaValue(const std::string& s);
int pushLuaValue(const Color& color);
int pushLuaValue(const Rect& rect);
int pushLuaValue(const Point& point);
int pushLuaValue(const Size& size);
int pushLuaValue(const LuaObjectPtr& object);

template<std::integral T>
requires(!std::same_as<T, bool>) int pushLuaValue(T v);
template<typename T>
requires std::is_enum_v<T>
int pushLuaValue(T v);
template<std::floating_point T> int pushLuaValue(T v);
template<luabinder::LuaObjectType T> int pushLuaValue(const std::shared_ptr<T>& object);
template<typename T, typename A> int pushLuaValue(const std::vector<T, A>& v);
template<typename T, typename A> int pushLuaValue(const std::deque<T, A>& v);
template<typename T, typename A> int pushLuaValue(const std::list<T, A>& v);
template<typename T, typename C, typename A> int pushLuaValue(const std::set<T, C, A>& v);
template<typename K, typename V, typename C, typename A> int pushLuaValue(const std::map<K, V, C, A>& m);
template<typename K, typename V, typename H, typename E, typename A>
int pushLuaValue(const std::unordered_map<K, V, H, E, A>& m);
template<typename... T> int pushLuaValue(const std::tuple<T...>& t);

// Pushes a value as exactly one script value: a tuple becomes a table of its elements.
template<typename T> int pushLuaTableValue(const T& v);
template<typename... T> int pushLuaTableValue(const std::tuple<T...>& t);

// ============================================================================================

namespace luabinder {

// Wrap to the low bits the way a two's-complement cast does, without undefined conversions.
int64_t truncateToInt64(double n);
uint64_t truncateToUInt64(double n);

template<typename Container> bool castSequence(int index, Container& out)
{
    if (!g_lua.isTable(index))
        return false;
    out.clear();
    const int table = index < 0 ? g_lua.stackSize() + index + 1 : index;
    g_lua.pushNil();
    while (g_lua.next(table)) {
        typename Container::value_type value{};
        if (luavalue_cast(-1, value))
            out.insert(out.end(), std::move(value));
        g_lua.pop();
    }
    return true;
}

template<typename Map> bool castMap(int index, Map& out)
{
    if (!g_lua.isTable(index))
        return false;
    out.clear();
    const int table = index < 0 ? g_lua.stackSize() + index + 1 : index;
    g_lua.pushNil();
    while (g_lua.next(table)) {
        typename Map::key_type key{};
        typename Map::mapped_type value{};
        // The key is converted from a copy so that next() sees it untouched.
        g_lua.pushValue(-2);
        const bool keyOk = luavalue_cast(-1, key);
        g_lua.pop();
        if (keyOk && luavalue_cast(-1, value))
            out.insert_or_assign(std::move(key), std::move(value));
        g_lua.pop();
    }
    return true;
}

template<typename Container> int pushSequence(const Container& v)
{
    g_lua.createTable(static_cast<int>(v.size()), 0);
    int i = 1;
    for (const auto& item : v) {
        pushLuaTableValue(item);
        g_lua.rawSeti(i++);
    }
    return 1;
}

template<typename Map> int pushMap(const Map& m)
{
    g_lua.newTable();
    for (const auto& [key, value] : m) {
        pushLuaTableValue(key);
        pushLuaTableValue(value);
        g_lua.rawSet(-3);
    }
    return 1;
}

} // namespace luabinder

template<std::integral T>
requires(!std::same_as<T, bool>) bool luavalue_cast(int index, T& v)
{
    if constexpr (sizeof(T) <= 2 || std::same_as<T, int>) {
        const auto n = static_cast<int32_t>(
            static_cast<uint32_t>(static_cast<uint64_t>(lua_tointeger(g_lua.getLuaState(), index))));
        if (n == 0 && !luavalue_accepts_zero(index))
            return false;
        v = static_cast<T>(n);
    } else {
        const double n = lua_tonumber(g_lua.getLuaState(), index);
        if (n == 0 && !luavalue_accepts_zero(index))
            return false;
        if constexpr (std::is_unsigned_v<T>)
            v = static_cast<T>(luabinder::truncateToUInt64(n));
        else
            v = static_cast<T>(luabinder::truncateToInt64(n));
    }
    return true;
}

template<typename T>
requires std::is_enum_v<T>
bool luavalue_cast(int index, T& v)
{
    const long long n = g_lua.toInteger(index);
    if (static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n))) == 0 && !luavalue_accepts_zero(index))
        return false;
    v = static_cast<T>(static_cast<std::underlying_type_t<T>>(static_cast<uint64_t>(n)));
    return true;
}

template<std::floating_point T> bool luavalue_cast(int index, T& v)
{
    const double n = lua_tonumber(g_lua.getLuaState(), index);
    if (n == 0 && !luavalue_accepts_zero(index))
        return false;
    v = static_cast<T>(n);
    return true;
}

template<luabinder::LuaObjectType T> bool luavalue_cast(int index, std::shared_ptr<T>& object)
{
    if (g_lua.isNil(index)) {
        object.reset();
        return true;
    }
    const LuaObjectPtr* stored = g_lua.objectAt(index);
    if (!stored)
        return false;
    if constexpr (std::is_same_v<T, LuaObject>) {
        object = *stored;
    } else {
        // An object of another class reads as no object, without error.
        if (T* typed = dynamic_cast<T*>(stored->get()))
            object = std::shared_ptr<T>(*stored, typed);
        else
            object.reset();
    }
    return true;
}

template<typename... A> bool luavalue_cast(int index, std::function<void(A...)>& function)
{
    if (g_lua.isFunction(index)) {
        g_lua.pushValue(index);
        function = LuaFunctionRef(g_lua.weakRef());
        return true;
    }
    if (g_lua.isNil(index)) {
        function = nullptr;
        return true;
    }
    return false;
}

template<typename T, typename A> bool luavalue_cast(int index, std::vector<T, A>& v)
{
    return luabinder::castSequence(index, v);
}
template<typename T, typename A> bool luavalue_cast(int index, std::deque<T, A>& v)
{
    return luabinder::castSequence(index, v);
}
template<typename T, typename A> bool luavalue_cast(int index, std::list<T, A>& v)
{
    return luabinder::castSequence(index, v);
}
template<typename T, typename C, typename A> bool luavalue_cast(int index, std::set<T, C, A>& v)
{
    return luabinder::castSequence(index, v);
}
template<typename K, typename V, typename C, typename A> bool luavalue_cast(int index, std::map<K, V, C, A>& m)
{
    return luabinder::castMap(index, m);
}
template<typename K, typename V, typename H, typename E, typename A>
bool luavalue_cast(int index, std::unordered_map<K, V, H, E, A>& m)
{
    return luabinder::castMap(index, m);
}

template<typename T> T popLuaValue()
{
    T value{};
    if (!luavalue_cast(-1, value))
        throw LuaBadValueCastException(g_lua.typeName(-1), luaTypeName<T>());
    g_lua.pop();
    return value;
}

template<std::integral T>
requires(!std::same_as<T, bool>) int pushLuaValue(T v)
{
    if constexpr (sizeof(T) < 4 || std::same_as<T, int> || (sizeof(T) == 4 && std::is_signed_v<T>))
        lua_pushinteger(g_lua.getLuaState(), static_cast<ptrdiff_t>(v));
    else
        lua_pushnumber(g_lua.getLuaState(), static_cast<double>(v));
    return 1;
}

template<typename T>
requires std::is_enum_v<T>
int pushLuaValue(T v)
{
    g_lua.pushInteger(static_cast<long long>(static_cast<std::underlying_type_t<T>>(v)));
    return 1;
}

template<std::floating_point T> int pushLuaValue(T v)
{
    g_lua.pushNumber(static_cast<double>(v));
    return 1;
}

template<luabinder::LuaObjectType T> int pushLuaValue(const std::shared_ptr<T>& object)
{
    // The userdata takes over the one reference made here.
    if (object)
        g_lua.pushSharedObject(LuaObjectPtr(object));
    else
        g_lua.pushNil();
    return 1;
}

template<typename T, typename A> int pushLuaValue(const std::vector<T, A>& v) { return luabinder::pushSequence(v); }
template<typename T, typename A> int pushLuaValue(const std::deque<T, A>& v) { return luabinder::pushSequence(v); }
template<typename T, typename A> int pushLuaValue(const std::list<T, A>& v) { return luabinder::pushSequence(v); }
template<typename T, typename C, typename A> int pushLuaValue(const std::set<T, C, A>& v)
{
    return luabinder::pushSequence(v);
}
template<typename K, typename V, typename C, typename A> int pushLuaValue(const std::map<K, V, C, A>& m)
{
    return luabinder::pushMap(m);
}
template<typename K, typename V, typename H, typename E, typename A>
int pushLuaValue(const std::unordered_map<K, V, H, E, A>& m)
{
    return luabinder::pushMap(m);
}

template<typename... T> int pushLuaValue(const std::tuple<T...>& t)
{
    return std::apply([](const auto&... items) { return (0 + ... + pushLuaTableValue(items)); }, t);
}

template<typename T> int pushLuaTableValue(const T& v) { return pushLuaValue(v); }

template<typename... T> int pushLuaTableValue(const std::tuple<T...>& t)
{
    g_lua.createTable(static_cast<int>(sizeof...(T)), 0);
    int i = 1;
    std::apply([&i](const auto&... items) { ((pushLuaTableValue(items), g_lua.rawSeti(i++)), ...); }, t);
    return 1;
}

template<typename... T> void LuaFunctionRef::operator()(const T&... args) const
{
    if (!pushFunction())
        return;
    const int numArgs = (0 + ... + pushLuaValue(args));
    call(numArgs);
}

// --- calls into scripts ---------------------------------------------------------------------

template<typename R, typename... T>
R LuaInterface::callGlobalField(std::string_view global, std::string_view field, const T&... args)
{
    constexpr bool objectResult = luabinder::is_object_ptr<R>::value;
    static_assert(std::is_void_v<R> || std::is_same_v<R, bool> || objectResult,
                  "callGlobalField returns nothing, a bool or an object");
    if (!isScriptThread()) {
        refuseGlobalField(global, field);
        return R();
    }
    if (!isInitialized())
        return R();
    const CallSite& site = callSite(global, field);
    CallSiteTimer timer(site);
    const GlobalLookup lookup = pushGlobalFunction(site);
    if (lookup == GlobalLookup::Missing)
        return R();
    if (lookup == GlobalLookup::General) {
        const int top = stackSize();
        const int rets = doCallGlobalField(site, args...);
        return globalFieldResult<R>(top, rets);
    }
    const int numArgs = (0 + ... + pushLuaValue(args));
    if constexpr (std::is_void_v<R>) {
        callGlobalFunctionNoResults(numArgs);
    } else {
        const int top = stackSize() - numArgs - 3;
        return globalFieldResult<R>(top, callGlobalFunction(top, numArgs));
    }
}

template<typename R> R LuaInterface::globalFieldResult(int top, int rets)
{
    if constexpr (luabinder::is_object_ptr<R>::value) {
        // The last result is the object; anything but nil or an object throws, and the
        // stack is restored first either way.
        R result;
        if (rets > 0) {
            try {
                result = popLuaValue<R>();
            } catch (...) {
                setTop(top);
                throw;
            }
        }
        if (stackSize() > top)
            setTop(top);
        return result;
    } else {
        bool result = false;
        if constexpr (std::is_same_v<R, bool>)
            result = rets > 0 && toBoolean(-rets);
        if (stackSize() > top)
            setTop(top);
        if constexpr (!std::is_void_v<R>)
            return result;
    }
}

template<typename... T> int LuaInterface::doCallGlobalField(const CallSite& site, const T&... args)
{
    getGlobalField(site);
    if (isNil()) {
        pop();
        return 0;
    }
    const int numArgs = (0 + ... + pushLuaValue(args));
    return callFunctions(numArgs, MULTI_RESULTS);
}

template<typename... T> int LuaObject::luaCallLuaField(std::string_view field, const T&... args)
{
    if (!LuaInterface::isScriptThread()) {
        refuseField(field);
        return 0;
    }
    if (!g_lua.isInitialized())
        return 0;
    const LuaObjectPtr self = weak_from_this().lock();
    if (!self) {
        refuseDuringConstruction();
        return -1;
    }
    return callLuaField(self, field, args...);
}

template<typename... T> int LuaObject::callLuaField(const LuaObjectPtr& self, std::string_view field, const T&... args)
{
    LuaInterface::CallSiteTimer timer(g_lua.objectCallSite(typeid(*this), field));
    g_lua.pushSharedObject(self);
    g_lua.getObjectField(self, field);
    if (g_lua.isNil()) {
        g_lua.pop(2);
        return -1;
    }
    g_lua.insert(-2);
    const int numArgs = 1 + (0 + ... + pushLuaValue(args));
    return g_lua.callFunctions(numArgs, LuaInterface::MULTI_RESULTS);
}

template<typename R, typename... T> R LuaObject::invokeLuaField(std::string_view field, const T&... args)
{
    static_assert(std::is_void_v<R> || std::is_same_v<R, bool> || std::is_same_v<R, std::string>,
                  "invokeLuaField returns nothing, a bool or a string");
    // The presence cache belongs to the script thread: refuse before touching it.
    if (!LuaInterface::isScriptThread()) {
        refuseField(field);
        return R();
    }
    // Objects may outlive the state (or be made before it): nothing to raise then.
    if (!g_lua.isInitialized())
        return R();
    // Holds the object for the whole raise: a handler may drop the script's last reference.
    const LuaObjectPtr self = weak_from_this().lock();
    if constexpr (std::is_void_v<R>) {
        bool known = false;
        if (m_luaFieldPresence) {
            const auto it = m_luaFieldPresence->find(absl::string_view(field.data(), field.size()));
            if (it != m_luaFieldPresence->end()) {
                if (!it->second)
                    return;
                known = true;
            }
        }
        int rets = -1;
        if (self)
            rets = callLuaField(self, field, args...);
        else
            refuseDuringConstruction();
        if (rets > 0)
            g_lua.pop(rets);
        // The handler may have stored the field meanwhile: keep what it recorded.
        if (!known)
            luaFieldPresence().try_emplace(std::string(field), rets >= 0);
    } else {
        if (!self) {
            refuseDuringConstruction();
            return R();
        }
        const int rets = callLuaField(self, field, args...);
        R result{};
        if (rets > 0) {
            if constexpr (std::is_same_v<R, bool>)
                result = g_lua.toBoolean(-1);
            else
                result = std::string(g_lua.toStringView(-1));
            g_lua.pop(rets);
        }
        return result;
    }
}
