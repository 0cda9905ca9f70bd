#include "script/luaexception.h"

#include <fmt/format.h>

#include "script/luainterface.h"

LuaException::LuaException(std::string_view error, int traceLevel) { generateLuaErrorMessage(error, traceLevel); }

void LuaException::generateLuaErrorMessage(std::string_view error, int traceLevel)
{
    m_error = std::string(error);
    if (traceLevel < 0)
        m_what = fmt::format("LUA ERROR:\n{}", error);
    else
        m_what = fmt::format("LUA ERROR: {}", g_lua.traceback(error, traceLevel));
}

LuaBadValueCastException::LuaBadValueCastException(std::string_view luaTypeName, std::string_view cppTypeName)
{
    generateLuaErrorMessage(fmt::format("attempt to cast a '{}' lua value to '{}'", luaTypeName, cppTypeName), 0);
}
