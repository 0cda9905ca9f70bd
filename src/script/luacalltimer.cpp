/*
 * Times a scripted call on the steady clock and reports it in microseconds as a named statistics
 * record of the script-callback kind. Construction captures the start time and the destructor
 * hands the sample over, so a timer object's scope sets what is timed.
 */
#include "script/luacalltimer.h"

#include <chrono>
#include <memory>

#include "core/stats.h"

namespace {

int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

LuaCallTimer::LuaCallTimer(std::string name) : m_name(std::move(name)), m_startNanos(steadyNanos()) {}

// The name joins global and field with a colon, so "g" and "f" give "g:f". The clock is read only
// after the name is built, so building it is not timed.
LuaCallTimer::LuaCallTimer(std::string_view global, std::string_view field)
{
    m_name.reserve(global.size() + field.size() + 1);
    m_name.append(global).append(":").append(field);
    m_startNanos = steadyNanos();
}

LuaCallTimer::~LuaCallTimer()
{
    // Integer division truncates, so 1999 ns elapsed records 1 microsecond.
    addScriptCallbackTiming(std::move(m_name), (steadyNanos() - m_startNanos) / 1000);
}

void addScriptCallbackTiming(std::string name, int64_t elapsedMicros)
{
    auto record = std::make_unique<StatRecord>();
    record->elapsed = elapsedMicros;
    record->name = std::move(name);
    g_stats.addTiming(Stats::KIND_SCRIPT_CALLBACK, std::move(record));
}
