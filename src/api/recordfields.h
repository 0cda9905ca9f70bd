#pragma once

// The one pusher behind the script tables of the game's records. Each record kind has a field
// table, recordFields<Record>: per key, the member (or a function that pushes the value) and,
// for a key that is not always there, the condition under which it is. Keys are set in the
// table's order; values push as pushLuaValue pushes them, so nested records and lists of them
// take their own tables' shapes, and an optional member's key is there only when it is set.
// Included by the conversions of src/api only.
#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>

#include "script/luavaluecasts.h"

namespace recordfields {

template<typename Record> using Condition = bool (*)(const Record&);

template<typename T> struct IsOptional : std::false_type
{ };
template<typename T> struct IsOptional<std::optional<T>> : std::true_type
{ };

template<typename R, typename Value> struct Member
{
    using Record = R;
    const char* key;
    Value Record::*member;
    Condition<Record> when;

    bool present(const Record& record) const
    {
        if constexpr (IsOptional<Value>::value)
            return (record.*member).has_value();
        return true;
    }
    void push(const Record& record) const
    {
        if constexpr (IsOptional<Value>::value)
            pushLuaValue(*(record.*member));
        else
            pushLuaValue(record.*member);
    }
};

template<typename R> struct Pushed
{
    using Record = R;
    const char* key;
    void (*pushValue)(const Record&);
    Condition<Record> when;

    bool present(const Record&) const { return true; }
    void push(const Record& record) const { pushValue(record); }
};

template<typename R, typename... Fields> struct Table
{
    using Record = R;
    // The size the record's table is made with (its keys when all are present).
    int size;
    std::tuple<Fields...> fields;
};

} // namespace recordfields

// A key for a member, present when the condition (if any) holds.
template<typename Record, typename Value>
constexpr recordfields::Member<Record, Value>
field(const char* key, Value Record::*member, std::type_identity_t<recordfields::Condition<Record>> when = nullptr)
{
    return {key, member, when};
}

// A key whose value a function pushes (one value), present when the condition (if any) holds.
template<typename Record>
constexpr recordfields::Pushed<Record> pushed(const char* key, std::type_identity_t<void (*)(const Record&)> push,
                                              std::type_identity_t<recordfields::Condition<Record>> when = nullptr)
{
    return {key, push, when};
}

template<typename First, typename... Rest> constexpr auto fieldTable(First first, Rest... rest)
{
    return recordfields::Table<typename First::Record, First, Rest...>{int(1 + sizeof...(Rest)), {first, rest...}};
}

// The same, with the table made for the given number of keys.
template<typename First, typename... Rest> constexpr auto sizedFieldTable(int size, First first, Rest... rest)
{
    return recordfields::Table<typename First::Record, First, Rest...>{size, {first, rest...}};
}

// Specialised, next to its record kind's conversions, for every record with a field table.
template<typename Record> inline constexpr std::nullptr_t recordFields = nullptr;

// Sets the table's keys on the table at the top of the stack.
template<typename Record, typename... Fields>
void setFields(const Record& record, const recordfields::Table<Record, Fields...>& table)
{
    std::apply(
        [&record](const auto&... field) {
            const auto set = [&record](const auto& f) {
                if ((f.when && !f.when(record)) || !f.present(record))
                    return;
                f.push(record);
                g_lua.setField(f.key);
            };
            (set(field), ...);
        },
        table.fields);
}

template<typename Record, typename... Fields>
int pushFields(const Record& record, const recordfields::Table<Record, Fields...>& table)
{
    g_lua.createTable(0, table.size);
    setFields(record, table);
    return 1;
}

// The record's table, by its field table.
template<typename Record> int pushRecord(const Record& record)
{
    static_assert(!std::is_null_pointer_v<std::remove_cvref_t<decltype(recordFields<Record>)>>,
                  "a record kind without its field table");
    return pushFields(record, recordFields<Record>);
}
