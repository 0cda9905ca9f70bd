#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Times one call from the program into scripts; the sample goes to the statistics under the
// kind of script callbacks when the timer ends, also when an exception passes through.
class LuaCallTimer
{
public:
    explicit LuaCallTimer(std::string name);
    LuaCallTimer(std::string_view global, std::string_view field);
    ~LuaCallTimer();
    LuaCallTimer(const LuaCallTimer&) = delete;
    LuaCallTimer& operator=(const LuaCallTimer&) = delete;

private:
    std::string m_name;
    int64_t m_startNanos;
};

// Where each script callback sample is handed to the statistics (kind 4). The statistics
// singleton is not part of the engine yet: until it is, this is the one place to connect it.
void addScriptCallbackTiming(std::string name, int64_t elapsedMicros);
