#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "fwapi/fwapisteps.h"
#include "script/luabinder.h"
#include "script/luainterface.h"
#include "script/luaobject.h"

// The registration helpers of the framework API. Each binds through g_lua and notes the name,
// so the registration order can be listed and checked.
namespace fwapi {

template<typename F> void globalFn(std::string_view name, const F& function)
{
    g_lua.bindGlobalFn(name, function);
    record(std::string(name));
}

class Singleton
{
public:
    enum Mode
    {
        Create,
        Extend
    };

    explicit Singleton(std::string name, Mode mode = Create) : m_name(std::move(name))
    {
        if (mode == Create) {
            g_lua.registerSingletonClass(m_name);
            record(m_name);
        }
    }

    template<typename M, typename C> Singleton& fn(std::string_view name, M member, C* instance)
    {
        g_lua.bindSingletonFn(m_name, name, member, instance);
        return noted(name);
    }

    template<typename F> Singleton& fn(std::string_view name, const F& function)
    {
        g_lua.bindSingletonFn(m_name, name, function);
        return noted(name);
    }

private:
    Singleton& noted(std::string_view name)
    {
        record(m_name + "." + std::string(name));
        return *this;
    }

    std::string m_name;
};

template<typename T, typename B = LuaObject> class Class
{
public:
    Class() : m_name(luaClassName<T>())
    {
        g_lua.registerClass<T, B>();
        record("class " + m_name + " : " + luaClassName<B>());
    }

    template<typename M> Class& member(std::string_view name, M member)
    {
        g_lua.bindClassMemberFn<T>(name, member);
        record(m_name + ":" + std::string(name));
        return *this;
    }

    template<typename F> Class& staticFn(std::string_view name, const F& function)
    {
        g_lua.bindClassStaticFn<T>(name, function);
        record(m_name + "." + std::string(name));
        return *this;
    }

private:
    std::string m_name;
};

// A class that scripts know by name and base only, without members of its own.
template<typename T, typename B = LuaObject> void bareClass() { [[maybe_unused]] const Class<T, B> declared; }

} // namespace fwapi
