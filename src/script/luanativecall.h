#pragma once

// The entry of every native function a script calls: the state switch, the depth count and
// the one place where exceptions become script errors. Included by the binder, whose call
// functions are made per bound type, and by the script engine's sources.
#include <exception>
#include <optional>
#include <string>

#include "script/luainterface.h"

namespace luainterface_p {

// While a native function runs, the interface works on the Lua thread that called it (a
// coroutine's own stack, say); the previous state comes back however the call ends.
class StateSwitch
{
public:
    StateSwitch(lua_State*& current, lua_State* calling) : m_current(current), m_saved(current) { current = calling; }
    ~StateSwitch() { m_current = m_saved; }
    StateSwitch(const StateSwitch&) = delete;
    StateSwitch& operator=(const StateSwitch&) = delete;

private:
    lua_State*& m_current;
    lua_State* m_saved;
};

class NativeDepth
{
public:
    explicit NativeDepth(int& depth) : m_depth(depth) { ++m_depth; }
    ~NativeDepth() { --m_depth; }
    NativeDepth(const NativeDepth&) = delete;
    NativeDepth& operator=(const NativeDepth&) = delete;

private:
    int& m_depth;
};

} // namespace luainterface_p

// Runs a native function for a script. Exceptions become script errors: "C++ call failed: "
// for the framework's exceptions, "C++ std::exception: " for other standard ones, a bare
// "Unknown C++ exception" otherwise, each with a traceback. Script errors raised inside
// (unprotected calls of script code) pass through untouched. Nothing runs inside a catch
// handler: a script error caught while another exception is being handled would terminate.
template<typename F> int LuaInterface::callNative(lua_State* calling, const F& function)
{
    const char* prefix = "";
    std::optional<std::string> message; // only failures pay for a string
    {
        luainterface_p::StateSwitch state(g_lua.L, calling);
        luainterface_p::NativeDepth depth(g_lua.m_nativeCallDepth);
        try {
            return function(&g_lua);
        } catch (const stdext::exception& e) {
            prefix = "C++ call failed: ";
            message = e.what();
        } catch (const std::exception& e) {
            prefix = "C++ std::exception: ";
            message = e.what();
        } catch (...) {
            // Lua's own errors unwind as foreign exceptions, which have no exception_ptr.
            if (!std::current_exception())
                throw;
            message = "Unknown C++ exception";
        }
    }
    return g_lua.raiseNativeFailure(calling, prefix, *message);
}
