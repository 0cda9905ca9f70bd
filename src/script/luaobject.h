#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>

#include "script/luainterface.h"

// Base of every object that scripts can hold. Scripts see it as a userdata owning one shared
// reference; lookups go to the class's field accessors, then to the object's own fields
// table, then to the class's methods.
class LuaObject : public std::enable_shared_from_this<LuaObject>
{
public:
    // Field name -> whether the object has a script field of that name (see invokeLuaField).
    using FieldPresence = absl::flat_hash_map<std::string, bool>;

    LuaObject() = default;
    // A copy starts with the source's presence cache but without a fields table of its own.
    LuaObject(const LuaObject& other);
    LuaObject& operator=(const LuaObject& other);
    virtual ~LuaObject();

    // Calls the script field on this object with the object first. Returns the number of
    // results left on the stack (the caller removes them), -1 when the field is missing or the
    // object is not owned by a shared pointer yet, 0 when refused off the script thread.
    template<typename... T>
    int luaCallLuaField(std::string_view field, const T&... args);

    // Raises a field and removes its results. The void form remembers missing fields, so a
    // field the object does not have costs one hash lookup on later raises; the bool and
    // string forms return the topmost result (false / "" without one).
    template<typename R = void, typename... T>
    R invokeLuaField(std::string_view field, const T&... args);

    // Sets a field of the object's own fields table (created on demand) to nil.
    void clearField(std::string_view name);
    // Stores an object (nil for an empty pointer) in the fields table, created on demand.
    void setField(std::string_view name, const LuaObjectPtr& value);
    // True when the fields table holds a value other than nil under the name.
    bool hasField(std::string_view name);
    // Drops the fields table; scripts see the object without fields afterwards.
    void releaseLuaFieldsTable();
    // Pushes the fields table, or nil when the object has none yet.
    void luaGetFieldsTable();
    bool hasFieldsTable() const { return m_fieldsTableRef >= 0; }

    // Shared owners of the object, 0 when no shared pointer owns it.
    int getUseCount() const;
    // The script class name of the object's most-derived class.
    std::string getClassName() const;

    LuaObjectPtr asLuaObject() { return shared_from_this(); }
    // This object as its own class; throws std::bad_weak_ptr when no shared pointer owns it.
    template<typename T>
    std::shared_ptr<T> static_self_cast() { return std::static_pointer_cast<T>(shared_from_this()); }

    FieldPresence& luaFieldPresence() { return m_luaFieldPresence; }
    const FieldPresence& luaFieldPresence() const { return m_luaFieldPresence; }

private:
    friend class LuaInterface;

    void ensureFieldsTable();
    static void refuseField(std::string_view field);
    void refuseDuringConstruction() const;
    template<typename... T>
    int callLuaField(const LuaObjectPtr& self, std::string_view field, const T&... args);

    int m_fieldsTableRef = -1;
    FieldPresence m_luaFieldPresence;
};

template<typename... T>
int LuaObject::luaCallLuaField(std::string_view field, const T&... args)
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

template<typename... T>
int LuaObject::callLuaField(const LuaObjectPtr& self, std::string_view field, const T&... args)
{
    LuaCallTimer timer(getClassName().append(":").append(field));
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

template<typename R, typename... T>
R LuaObject::invokeLuaField(std::string_view field, const T&... args)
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
        const auto it = m_luaFieldPresence.find(absl::string_view(field.data(), field.size()));
        const bool known = it != m_luaFieldPresence.end();
        if (known && !it->second)
            return;
        int rets = -1;
        if (self)
            rets = callLuaField(self, field, args...);
        else
            refuseDuringConstruction();
        if (rets > 0)
            g_lua.pop(rets);
        // The handler may have stored the field meanwhile: keep what it recorded.
        if (!known)
            m_luaFieldPresence.try_emplace(std::string(field), rets >= 0);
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
