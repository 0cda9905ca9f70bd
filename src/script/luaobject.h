#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

    // The field calls are defined in script/luavaluecasts.h, which their callers include.

    // Calls the script field on this object with the object first. Returns the number of
    // results left on the stack (the caller removes them), -1 when the field is missing or the
    // object is not owned by a shared pointer yet, 0 when refused off the script thread.
    template<typename... T> int luaCallLuaField(std::string_view field, const T&... args);

    // Raises a field and removes its results. The void form remembers missing fields, so a
    // field the object does not have costs one hash lookup on later raises; the bool and
    // string forms return the topmost result (false / "" without one).
    template<typename R = void, typename... T> R invokeLuaField(std::string_view field, const T&... args);

    // Sets a field of the object's own fields table (created on demand) to nil.
    void clearField(std::string_view name);
    // Stores an object (nil for an empty pointer) in the fields table, created on demand.
    void setField(std::string_view name, const LuaObjectPtr& value);
    // True when the fields table holds a value other than nil under the name.
    bool hasField(std::string_view name);
    // True when raising the field now (invokeLuaField) would call something: the object, its
    // fields or its class have a value under the name. Runs no script and records nothing.
    bool hasLuaField(std::string_view field);
    // Drops the fields table; scripts see the object without fields afterwards.
    void releaseLuaFieldsTable();
    // Pushes the fields table, or nil when the object has none yet.
    void luaGetFieldsTable();
    bool hasFieldsTable() const { return m_fieldsTableRef >= 0; }
    // Whether scripts left anything on the object: a fields table or remembered fields.
    bool hasScriptState() const { return m_fieldsTableRef >= 0 || m_luaFieldPresence; }

    // Shared owners of the object, 0 when no shared pointer owns it.
    int getUseCount() const;
    // The script class name of the object's most-derived class.
    std::string getClassName() const;

    LuaObjectPtr asLuaObject() { return shared_from_this(); }
    // This object as its own class; throws std::bad_weak_ptr when no shared pointer owns it.
    template<typename T> std::shared_ptr<T> static_self_cast()
    {
        return std::static_pointer_cast<T>(shared_from_this());
    }

    // Made on first use: most objects never raise a field, and every object pays for the
    // member. Taking the cache to change it forgets what the hot bits below knew.
    FieldPresence& luaFieldPresence();
    const FieldPresence& luaFieldPresence() const;

    // A field raised so often (on every layout pass, say) that whether an object lacks it is
    // worth a bit beside the object: a few such names in the program, each with a bit of its
    // own (those beyond the bits always ask the presence cache).
    struct HotField
    {
        // The name must outlive the key: a literal, as a rule.
        explicit HotField(std::string_view name);
        std::string_view view() const { return {name.data(), name.size()}; }
        absl::string_view name;
        size_t hash;
        uint8_t bit; // 0: none left
    };
    // True when the presence cache records the field as missing, so that raising it would do
    // nothing. Known answers stay in the object's bits, so asking again touches no map. False
    // off the script thread, whose cache it is: the raise itself reports the refusal there.
    bool isKnownMissing(const HotField& field) const;

private:
    friend class LuaInterface;

    void ensureFieldsTable();
    static void refuseField(std::string_view field);
    void refuseDuringConstruction() const;
    template<typename... T> int callLuaField(const LuaObjectPtr& self, std::string_view field, const T&... args);

    int m_fieldsTableRef = -1;
    // The hot fields the presence cache recorded as missing, as of its last change.
    mutable uint8_t m_knownMissing = 0;
    std::unique_ptr<FieldPresence> m_luaFieldPresence;
};
