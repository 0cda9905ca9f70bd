#pragma once

// The call objects that turn typed functions into functions scripts can call, and the
// registration templates of LuaInterface. Included by binding files only.
#include "script/luanativecall.h"
#include "script/luaobjectblock.h"
#include "script/luavaluecasts.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

// The Lua calls that read an object block, declared as lua.h declares them (see
// script/luavaluecasts.h).
extern "C" {
int lua_type(lua_State* L, int idx);
size_t lua_objlen(lua_State* L, int idx);
}

namespace luabinder {

// Logs the warning of a member call whose object is nil.
void warnNilObject();

// How an argument of type T is held between its conversion and the call. A text view points
// into the script string, which stays on the stack until the call returns.
template<typename T> struct arg_storage
{
    using type = std::remove_cvref_t<T>;
};
template<typename T> using arg_storage_t = typename arg_storage<T>::type;

template<typename R> R defaultResult()
{
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_reference_v<R>) {
        static const std::remove_cvref_t<R> value{};
        return value;
    } else
        return R{};
}

// --- signatures ---------------------------------------------------------------------------
template<typename F> struct callable_traits : callable_traits<decltype(&F::operator())>
{ };
template<typename R, typename... A> struct callable_traits<R(A...)>
{
    using result = R;
    using args = std::tuple<A...>;
};
template<typename R, typename... A> struct callable_traits<R (*)(A...)> : callable_traits<R(A...)>
{ };
template<typename R, typename... A> struct callable_traits<R (*)(A...) noexcept> : callable_traits<R(A...)>
{ };
template<typename R, typename C, typename... A> struct callable_traits<R (C::*)(A...)> : callable_traits<R(A...)>
{ };
template<typename R, typename C, typename... A> struct callable_traits<R (C::*)(A...) const> : callable_traits<R(A...)>
{ };
template<typename R, typename C, typename... A>
struct callable_traits<R (C::*)(A...) noexcept> : callable_traits<R(A...)>
{ };
template<typename R, typename C, typename... A>
struct callable_traits<R (C::*)(A...) const noexcept> : callable_traits<R(A...)>
{ };
template<typename R, typename... A> struct callable_traits<std::function<R(A...)>> : callable_traits<R(A...)>
{ };

template<typename M> struct member_traits;
template<typename R, typename C, typename... A> struct member_traits<R (C::*)(A...)>
{
    using result = R;
    using cls = C;
    using args = std::tuple<A...>;
};
template<typename R, typename C, typename... A>
struct member_traits<R (C::*)(A...) const> : member_traits<R (C::*)(A...)>
{ };
template<typename R, typename C, typename... A>
struct member_traits<R (C::*)(A...) noexcept> : member_traits<R (C::*)(A...)>
{ };
template<typename R, typename C, typename... A>
struct member_traits<R (C::*)(A...) const noexcept> : member_traits<R (C::*)(A...)>
{ };

template<typename T> struct is_std_function : std::false_type
{ };

template<typename S> struct is_std_function<std::function<S>> : std::true_type
{ };

// --- call objects ---------------------------------------------------------------------------

// Converts the stack values First .. First + N - 1 into args, from the last to the first, so
// that a failure names the last bad one. The values stay on the stack.
template<typename T> [[noreturn, gnu::cold, gnu::noinline]] void throwBadArgument(int index)
{
    throw LuaBadValueCastException(g_lua.typeName(index), luaTypeName<T>());
}

// Inlined into the call object: a bound call is a handful of conversions, and a call per
// argument would cost as much as the conversion itself.
template<int Index, typename T> [[gnu::always_inline]] inline void castArgument(T& value)
{
    if (!luavalue_cast(Index, value)) [[unlikely]]
        throwBadArgument<T>(Index);
}

template<int First, typename Args, std::size_t... I> void castArguments(Args& args, std::index_sequence<I...>)
{
    constexpr int N = static_cast<int>(sizeof...(I));
    (castArgument<First + N - 1 - static_cast<int>(I)>(std::get<N - 1 - I>(args)), ...);
}

// The object block at index, or nullptr for any other value.
inline const LuaObjectBlock* objectBlockAt(lua_State* L, int index)
{
    constexpr int USERDATA = 7; // LUA_TUSERDATA
    if (lua_type(L, index) != USERDATA || lua_objlen(L, index) != sizeof(LuaObjectBlock))
        return nullptr;
    const auto* block = static_cast<const LuaObjectBlock*>(lua_touserdata(L, index));
    return block->magic == LuaObjectBlock::MAGIC ? block : nullptr;
}

template<typename C> [[noreturn, gnu::cold, gnu::noinline]] void throwBadObject(LuaInterface* lua, int index)
{
    throw LuaBadValueCastException(lua->typeName(index), luaTypeName<std::shared_ptr<C>>());
}

// The object of a member call bound into the table of class T, as C (T or a base of T that
// declares the member). `self` must be of class T or of a class registered below it, whatever
// table it came from: an object of another class, like nil, gives nullptr and the call is
// skipped. An object of exactly class T passes by its native type, any other by the bit of T
// in its class's lineage; the conversion to C of an object of another native type is
// remembered by the bound function, so the dynamic_cast runs again only when the type changes. Any value
// that is no object and not nil throws, as the conversion to a shared pointer of C does.
template<typename T, typename C> class MemberObject
{
public:
    explicit MemberObject(uint32_t classId) : m_classId(classId) { }

    const LuaObjectBlock* block(LuaInterface* lua, int index) const
    {
        const LuaObjectBlock* block = objectBlockAt(lua->getLuaState(), index);
        if (!block) [[unlikely]] {
            if (lua->isNil(index) || lua->isNone(index))
                return nullptr;
            throwBadObject<C>(lua, index);
        }
        return block;
    }

    C* operator()(const LuaObjectBlock* block) const
    {
        LuaObject* object = block->object.get();
        if constexpr (std::is_same_v<T, C>) {
            if (block->type == &typeid(T)) [[likely]]
                return static_cast<C*>(object);
        }
        if (!object || !isA(block))
            return nullptr;
        if constexpr (std::is_same_v<C, LuaObject>)
            return object;
        else {
            if (block->type != m_seenType) {
                C* cast = dynamic_cast<C*>(object);
                m_seenType = block->type;
                m_seenOffset = cast ? reinterpret_cast<char*>(cast) - reinterpret_cast<char*>(object) : NOT_A_C;
            }
            if (m_seenOffset == NOT_A_C)
                return nullptr;
            return reinterpret_cast<C*>(reinterpret_cast<char*>(object) + m_seenOffset);
        }
    }

private:
    static constexpr std::ptrdiff_t NOT_A_C = PTRDIFF_MIN;

    bool isA(const LuaObjectBlock* block) const
    {
        if constexpr (std::is_same_v<T, LuaObject>)
            return true;
        else if (block->tag)
            return block->tag->descendsFrom(m_classId);
        else
            return dynamic_cast<T*>(block->object.get()) != nullptr;
    }

    uint32_t m_classId;
    // The native type met last and where its C lies from its LuaObject (NOT_A_C when it is no
    // C). The script thread's alone; invisible to scripts.
    mutable const std::type_info* m_seenType = nullptr;
    mutable std::ptrdiff_t m_seenOffset = 0;
};

// Whether the conversions of every argument read a missing value (above the top) as they read
// nil: then the call need not bring the stack to the declared count first. Surplus values
// stay below the result, which is what the call returns.
template<typename T>
inline constexpr bool readsMissingAsNil =
    std::is_arithmetic_v<std::remove_cvref_t<T>> || std::is_enum_v<std::remove_cvref_t<T>>;

// Calls with the converted arguments and pushes the result; the number of results.
template<typename R, typename Call, typename Args> int callAndPush(const Call& call, Args& args)
{
    if constexpr (std::is_void_v<R>) {
        std::apply(call, args);
        return 0;
    } else {
        return pushLuaValue(std::apply(call, args));
    }
}

// The native function over a typed callable F taking A... : brings the stack to the declared
// count, converts the arguments last first, calls F and pushes its result.
template<typename R, typename F, typename Tuple> class bind_fun_specializer;

template<typename R, typename F, typename... A> class bind_fun_specializer<R, F, std::tuple<A...>>
{
public:
    explicit bind_fun_specializer(F function) : m_function(std::move(function)) { }
    bind_fun_specializer() requires std::is_default_constructible_v<F>
    = default;

    int operator()(LuaInterface* lua) const
    {
        constexpr int N = sizeof...(A);
        // Surplus arguments go from the end, missing ones arrive as nil.
        if constexpr (!(readsMissingAsNil<A> && ...)) {
            if (lua_gettop(lua->getLuaState()) != N)
                lua_settop(lua->getLuaState(), N);
        }
        std::tuple<arg_storage_t<A>...> args;
        castArguments<1>(args, std::make_index_sequence<N>{});
        if constexpr (is_std_function<F>::value || std::is_pointer_v<F>) {
            if (!m_function)
                throw std::bad_function_call();
        }
        return callAndPush<R>(m_function, args);
    }

private:
    F m_function;
};

// A member function called on the object passed first (converted after the other
// arguments), bound into the table of class T; a nil object (or one that is no T) skips the
// call with a warning and yields the default of the result type.
template<typename T, typename M, typename R, typename C, typename Tuple> class mem_fun_specializer;

template<typename T, typename M, typename R, typename C, typename... A>
class mem_fun_specializer<T, M, R, C, std::tuple<A...>>
{
public:
    mem_fun_specializer(M member, uint32_t classId) : m_member(member), m_object(classId) { }

    int operator()(LuaInterface* lua) const
    {
        constexpr int N = 1 + static_cast<int>(sizeof...(A));
        if constexpr (!(readsMissingAsNil<A> && ...)) {
            if (lua_gettop(lua->getLuaState()) != N)
                lua_settop(lua->getLuaState(), N);
        }
        std::tuple<arg_storage_t<A>...> args;
        castArguments<2>(args, std::index_sequence_for<A...>{});
        const LuaObjectBlock* block = m_object.block(lua, 1);
        C* object = block ? m_object(block) : nullptr;
        if (!object) {
            warnNilObject();
            if constexpr (std::is_void_v<R>)
                return 0;
            else
                return pushLuaValue(defaultResult<R>());
        }
        return callAndPush<R>([this, object](auto&... values) -> R { return (object->*m_member)(values...); }, args);
    }

private:
    M m_member;
    MemberObject<T, C> m_object;
};

// A member function called on the object passed first; a nil object (or one of another class)
// skips the call with a warning and yields the default of the result type.
template<typename M, typename R, typename C, typename Args> class mem_func;
template<typename M, typename R, typename C, typename... A> class mem_func<M, R, C, std::tuple<A...>>
{
public:
    explicit mem_func(M member) : m_member(member) { }

    R operator()(const std::shared_ptr<C>& object, const arg_storage_t<A>&... args) const
    {
        if (!object) {
            warnNilObject();
            return defaultResult<R>();
        }
        return (object.get()->*m_member)(args...);
    }

private:
    M m_member;
};

template<typename M, typename R, typename C, typename Args> class mem_func_singleton;
template<typename M, typename R, typename C, typename... A> class mem_func_singleton<M, R, C, std::tuple<A...>>
{
public:
    mem_func_singleton(M member, C* instance) : m_member(member), m_instance(instance) { }

    R operator()(const arg_storage_t<A>&... args) const { return (m_instance->*m_member)(args...); }

private:
    M m_member;
    C* m_instance;
};

// A raw member reads its own arguments: the object at index 1 is removed before the call,
// and a reference held for the call keeps it alive. The object is checked as a typed
// member's is; a call without any argument is a cast error.
template<typename T, typename C> class mem_fun_raw
{
public:
    mem_fun_raw(int (C::*member)(LuaInterface*), uint32_t classId) : m_member(member), m_object(classId) { }

    int operator()(LuaInterface* lua) const
    {
        if (lua->isNone(1))
            throwBadObject<C>(lua, 1);
        const LuaObjectBlock* block = m_object.block(lua, 1);
        C* object = block ? m_object(block) : nullptr;
        const LuaObjectPtr held = object ? block->object : LuaObjectPtr();
        lua->remove(1);
        if (!object) {
            warnNilObject();
            return 0;
        }
        return (object->*m_member)(lua);
    }

private:
    int (C::*m_member)(LuaInterface*);
    MemberObject<T, C> m_object;
};

template<typename M> auto make_mem_func(M member)
{
    using traits = member_traits<M>;
    return mem_func<M, typename traits::result, typename traits::cls, typename traits::args>(member);
}

template<typename M, typename C> auto make_mem_func_singleton(M member, C* instance)
{
    using traits = member_traits<M>;
    return mem_func_singleton<M, typename traits::result, typename traits::cls, typename traits::args>(member,
                                                                                                       instance);
}

template<typename F> auto bind_fun(F function)
{
    using traits = callable_traits<F>;
    using args = typename traits::args;
    return bind_fun_specializer<typename traits::result, F, args>(std::move(function));
}

template<typename T, typename M> auto bind_mem_fun_typed(M member, uint32_t classId)
{
    using traits = member_traits<M>;
    return mem_fun_specializer<T, M, typename traits::result, typename traits::cls, typename traits::args>(member,
                                                                                                           classId);
}

template<typename T, typename C> auto bind_mem_fun(int (C::*member)(LuaInterface*), uint32_t classId)
{
    return mem_fun_raw<T, C>(member, classId);
}

} // namespace luabinder

// --- LuaInterface templates -----------------------------------------------------------------

template<typename T, typename B> void LuaInterface::registerClass()
{
    registerClass(luaClassName<T>(), luaClassName<B>());
}

template<typename F> int LuaInterface::nativeCallableEntry(lua_State* calling)
{
    constexpr int FIRST_UPVALUE = GLOBALS_INDEX - 1; // lua_upvalueindex(1)
    const auto* function =
        reinterpret_cast<const F*>(static_cast<char*>(lua_touserdata(calling, FIRST_UPVALUE)) + NATIVE_PAYLOAD_OFFSET);
    return callNative(calling, *function);
}

template<typename F> int LuaInterface::statelessCallableEntry(lua_State* calling)
{
    static constexpr F function{};
    return callNative(calling, function);
}

template<typename F> void LuaInterface::pushNativeCallable(F function)
{
    // A callable without state (a lambda without captures) needs no block: its C function
    // makes it.
    if constexpr (std::is_empty_v<F> && std::is_trivially_default_constructible_v<F> &&
                  std::is_trivially_destructible_v<F>) {
        pushNativeEntry(&LuaInterface::statelessCallableEntry<F>);
        return;
    }
    static_assert(alignof(F) <= NATIVE_PAYLOAD_OFFSET, "the callable needs a stricter alignment than its block gives");
    void* payload = newNativeBlock(sizeof(F), alignof(F));
    new (payload) F(std::move(function));
    armNativeBlock(payload, [](void* built) { static_cast<F*>(built)->~F(); });
    pushNativeBlockClosure(&LuaInterface::nativeCallableEntry<F>);
}

template<typename F> void LuaInterface::bindGlobalFn(std::string_view name, const F& function)
{
    pushNativeCallable(luabinder::bind_fun(function));
    setGlobal(name);
}

template<typename F>
void LuaInterface::bindSingletonFn(std::string_view singleton, std::string_view name, const F& function)
{
    pushNativeCallable(luabinder::bind_fun(function));
    storeSingletonFunction(singleton, name);
}

template<typename M, typename C>
void LuaInterface::bindSingletonFn(std::string_view singleton, std::string_view name, M member, C* instance)
{
    using traits = luabinder::member_traits<M>;
    auto target = luabinder::make_mem_func_singleton(member, static_cast<typename traits::cls*>(instance));
    pushNativeCallable(
        luabinder::bind_fun_specializer<typename traits::result, decltype(target), typename traits::args>(target));
    storeSingletonFunction(singleton, name);
}

template<typename T, typename F> void LuaInterface::bindClassStaticFn(std::string_view name, const F& function)
{
    pushNativeCallable(luabinder::bind_fun(function));
    storeClassFunction(luaClassName<T>(), name);
}

template<typename T, typename M> void LuaInterface::bindClassMemberFn(std::string_view name, M member)
{
    using C = typename luabinder::member_traits<M>::cls;
    static_assert(std::is_base_of_v<C, T>, "the member must belong to the class or to one of its bases");
    const std::string className = luaClassName<T>();
    const uint32_t classId = luabinder::classIdForBinding(className, name);
    if constexpr (std::is_same_v<M, int (C::*)(LuaInterface*)>)
        pushNativeCallable(luabinder::bind_mem_fun<T>(member, classId));
    else
        pushNativeCallable(luabinder::bind_mem_fun_typed<T>(member, classId));
    storeClassFunction(className, name);
}
