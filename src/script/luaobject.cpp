/*
 * Keeps the script-side state of each object: a registry reference to the object's own fields
 * table, made on first write, and a presence map, made on demand, that records whether named
 * script fields exist. A byte of bits beside the map caches "missing" answers for up to eight hot
 * names. Field writes go through the fields table on the interface's current stack. Presence
 * questions try the map first and only then push the object and look the field up. Taking the map
 * through the non-const accessor clears the hot bits, so the bits only ever hold answers from the
 * map's last change.
 */
#include "script/luaobject.h"

#include <atomic>
#include <typeinfo>

#include "core/logger.h"
#include "script/luavaluecasts.h"

// The enable_shared_from_this copy leaves the copy unowned, so shared_from_this throws until a
// shared pointer takes it; the table reference stays -1 and the hot bits stay 0.
LuaObject::LuaObject(const LuaObject& other) : std::enable_shared_from_this<LuaObject>(other)
{
    if (other.m_luaFieldPresence)
        m_luaFieldPresence = std::make_unique<FieldPresence>(*other.m_luaFieldPresence);
}

// This object keeps its own fields table; only the map is copied, and the bits are reset because
// they described the old map.
LuaObject& LuaObject::operator=(const LuaObject& other)
{
    if (this == &other)
        return *this;
    m_knownMissing = 0;
    m_luaFieldPresence =
        other.m_luaFieldPresence ? std::make_unique<FieldPresence>(*other.m_luaFieldPresence) : nullptr;
    return *this;
}

LuaObject::FieldPresence& LuaObject::luaFieldPresence()
{
    // The caller may change the map, so the bits could go stale; they are dropped before the map
    // is handed out.
    m_knownMissing = 0;
    if (!m_luaFieldPresence)
        m_luaFieldPresence = std::make_unique<FieldPresence>();
    return *m_luaFieldPresence;
}

const LuaObject::FieldPresence& LuaObject::luaFieldPresence() const
{
    // A shared empty map lets const readers work without allocating one.
    static const FieldPresence none;
    return m_luaFieldPresence ? *m_luaFieldPresence : none;
}

namespace {
std::atomic<unsigned> g_hotFieldBits{0};
} // namespace

LuaObject::HotField::HotField(std::string_view name)
    : name(name.data(), name.size()), hash(FieldPresence::hasher{}(this->name))
{
    // Every HotField built takes an index, even for a repeated name. The first eight get bits 1,
    // 2, 4 up to 128; the ninth gets index 8, so its bit is 0 and it always asks the map.
    const unsigned index = g_hotFieldBits.fetch_add(1, std::memory_order_relaxed);
    bit = index < 8 ? static_cast<uint8_t>(1u << index) : 0;
}

bool LuaObject::isKnownMissing(const HotField& field) const
{
    if (!LuaInterface::isScriptThread())
        return false;
    // A bit of 0 never matches, so fields without a bit fall through to the map.
    if (m_knownMissing & field.bit)
        return true;
    if (!m_luaFieldPresence)
        return false;
    // The stored hash spares rehashing the name. An entry of true means present, and no entry
    // means not known yet.
    const auto it = m_luaFieldPresence->find(field.name, field.hash);
    if (it == m_luaFieldPresence->end() || it->second)
        return false;
    m_knownMissing |= field.bit;
    return true;
}

LuaObject::~LuaObject() { releaseLuaFieldsTable(); }

void LuaObject::releaseLuaFieldsTable()
{
    // The reference is reset to -1 in every case, so a later call never unrefs it twice.
    if (m_fieldsTableRef >= 0 && g_lua.isInitialized())
        g_lua.unref(m_fieldsTableRef);
    m_fieldsTableRef = -1;
}

void LuaObject::ensureFieldsTable()
{
    if (m_fieldsTableRef >= 0)
        return;
    g_lua.newTable();
    // ref pops the new table and stores it in the registry.
    m_fieldsTableRef = g_lua.ref();
}

void LuaObject::clearField(std::string_view name)
{
    ensureFieldsTable();
    g_lua.getRef(m_fieldsTableRef);
    g_lua.pushString(name);
    g_lua.pushNil();
    // The stack holds table, name, nil; rawSet pops the key and value without metamethods, and the
    // pop removes the table.
    g_lua.rawSet(-3);
    g_lua.pop();
}

void LuaObject::setField(std::string_view name, const LuaObjectPtr& value)
{
    ensureFieldsTable();
    g_lua.getRef(m_fieldsTableRef);
    g_lua.pushString(name);
    if (value)
        g_lua.pushSharedObject(value);
    else
        g_lua.pushNil();
    g_lua.rawSet(-3);
    g_lua.pop();
    if (value) {
        // Only a stored object is reported, to the class metatable pushed here, and that metatable
        // is popped again.
        g_lua.pushClassMetatable(*this);
        g_lua.noteFieldStored(-1, name);
        g_lua.pop();
    }
}

bool LuaObject::hasLuaField(std::string_view field)
{
    if (!LuaInterface::isScriptThread() || !g_lua.isInitialized())
        return false;
    // A cached answer, true or false, is returned without touching the stack.
    if (m_luaFieldPresence) {
        const auto it = m_luaFieldPresence->find(absl::string_view(field.data(), field.size()));
        if (it != m_luaFieldPresence->end())
            return it->second;
    }
    // The lock fails when no shared pointer owns the object, for instance during construction.
    const LuaObjectPtr self = weak_from_this().lock();
    if (!self)
        return false;
    g_lua.pushSharedObject(self);
    g_lua.getObjectField(self, field);
    const bool present = !g_lua.isNil();
    g_lua.pop(2);
    return present;
}

bool LuaObject::hasField(std::string_view name)
{
    // Unlike clearField, a read never creates the table.
    if (m_fieldsTableRef < 0)
        return false;
    g_lua.getRef(m_fieldsTableRef);
    g_lua.pushString(name);
    g_lua.rawGet(-2);
    const bool present = !g_lua.isNil();
    g_lua.pop(2);
    return present;
}

void LuaObject::luaGetFieldsTable()
{
    if (m_fieldsTableRef >= 0)
        g_lua.getRef(m_fieldsTableRef);
    else
        g_lua.pushNil();
}

// The weak pointer's use count is the number of shared owners.
int LuaObject::getUseCount() const { return static_cast<int>(weak_from_this().use_count()); }

// The object is polymorphic, so typeid gives its most-derived type.
std::string LuaObject::getClassName() const { return luabinder::demangle(typeid(*this).name()); }

void LuaObject::refuseField(std::string_view field)
{
    g_logger.warning("luaCallLuaField({}) is being called outside the context of the lua call.", field);
}

void LuaObject::refuseDuringConstruction() const
{
    g_logger.warning("({}):luaCallLuaField: Calling lua during object construction is not allowed.", getClassName());
}
