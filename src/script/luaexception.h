#pragma once

#include <string>
#include <string_view>

#include "core/stdext/exception.h"

// A script failure, or a failure reported to scripts. The message is "LUA ERROR:" followed by
// the error text (traceLevel < 0) or by a traceback of it taken at traceLevel.
// Constructing one never touches the Lua stack: whoever throws it has already brought the stack
// back to the height its own call started from, so values of outer callers survive.
class LuaException : public stdext::exception
{
public:
    LuaException(std::string_view error, int traceLevel = -1);

    const std::string& error() const { return m_error; }

protected:
    LuaException() = default;
    void generateLuaErrorMessage(std::string_view error, int traceLevel);

    std::string m_error;
};

// A script value could not be converted to the native type a function expects.
class LuaBadValueCastException : public LuaException
{
public:
    LuaBadValueCastException(std::string_view luaTypeName, std::string_view cppTypeName);
};
