// Script binder cost: bound calls beside hand-written lua_CFunctions registered as a plain C
// library, and raises of global fields beside the raw lookup and protected call.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "ratio.h"
#include "script/luabinder.h"
#include "script/luaobject.h"
#include "scriptloop.h"

// Script class names come from the type name: keep the class out of anonymous namespaces.
class BenchShape : public LuaObject
{
public:
    explicit BenchShape(int x) : m_x(x) { }
    int getX() const { return m_x; }

private:
    int m_x;
};

namespace {

// The references: what a plain C library would register, with no class machinery. The
// object is a userdata of its own metatable, checked with luaL_checkudata; the free
// function reads its arguments with luaL_checknumber.
constexpr const char* HAND_SHAPE = "bench.HandShape";

struct HandShape
{
    BenchShape* shape;
};

int handGetX(lua_State* L)
{
    auto* self = static_cast<HandShape*>(luaL_checkudata(L, 1, HAND_SHAPE));
    lua_pushinteger(L, self->shape->getX());
    return 1;
}

int handAdd3(lua_State* L)
{
    const auto a = static_cast<int>(luaL_checknumber(L, 1));
    const auto b = static_cast<int>(luaL_checknumber(L, 2));
    const auto c = static_cast<int>(luaL_checknumber(L, 3));
    lua_pushinteger(L, a + b + c);
    return 1;
}

const luaL_Reg HAND_SHAPE_METHODS[] = {{"getX", &handGetX}, {nullptr, nullptr}};
const luaL_Reg HAND_LIBRARY[] = {{"add3", &handAdd3}, {nullptr, nullptr}};

void registerHandLibrary(lua_State* L, BenchShape* shape)
{
    luaL_newmetatable(L, HAND_SHAPE);
    lua_newtable(L);
    luaL_register(L, nullptr, HAND_SHAPE_METHODS);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    luaL_register(L, "handlib", HAND_LIBRARY);
    lua_pop(L, 1);
    auto* block = static_cast<HandShape*>(lua_newuserdata(L, sizeof(HandShape)));
    block->shape = shape;
    luaL_getmetatable(L, HAND_SHAPE);
    lua_setmetatable(L, -2);
    lua_setglobal(L, "handShape");
}

void setUp()
{
    if (g_lua.isInitialized())
        return;
    g_lua.init();
    g_lua.registerClass<BenchShape>();
    g_lua.bindClassMemberFn<BenchShape>("getX", &BenchShape::getX);
    g_lua.bindGlobalFn("add3", [](int a, int b, int c) { return a + b + c; });

    static const auto shape = std::make_shared<BenchShape>(3);
    g_lua.pushSharedObject(shape);
    g_lua.setGlobal("shape");
    registerHandLibrary(g_lua.getLuaState(), shape.get());
    g_lua.runBuffer(
        "function memberBinder(n) local s, o = 0, shape for i = 1, n do s = s + o:getX() end return s end\n"
        "function memberHand(n) local s, o = 0, handShape for i = 1, n do s = s + o:getX() end return s end\n"
        "function freeBinder(n) local s, f = 0, add3 for i = 1, n do s = s + f(i, 2, 3) end return s end\n"
        "function freeHand(n) local s, f = 0, handlib.add3 for i = 1, n do s = s + f(i, 2, 3) end return s end\n"
        "g_bench = { onEvent = function(a, b) counter = a + b end }");
}

void BM_MemberCall_Binder(benchmark::State& state)
{
    setUp();
    runScriptLoop(state, "memberBinder");
}
void BM_MemberCall_Hand(benchmark::State& state)
{
    setUp();
    runScriptLoop(state, "memberHand");
}
void BM_FreeFunction3_Binder(benchmark::State& state)
{
    setUp();
    runScriptLoop(state, "freeBinder");
}
void BM_FreeFunction3_Hand(benchmark::State& state)
{
    setUp();
    runScriptLoop(state, "freeHand");
}

// The goals' figures: the bound loop and its reference in turn, LOOPS_PER_STEP script loops a
// step, each figure the median of the pairs' ratios.
constexpr int LOOPS_PER_STEP = 20;

int64_t scriptSteps(const char* function)
{
    lua_State* L = g_lua.getLuaState();
    for (int i = 0; i < LOOPS_PER_STEP; ++i) {
        lua_getglobal(L, function);
        lua_pushinteger(L, CALLS_PER_LOOP);
        if (lua_pcall(L, 1, 1, 0) != 0)
            std::abort();
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    return int64_t{LOOPS_PER_STEP} * CALLS_PER_LOOP;
}

void BM_InTurn(benchmark::State& state, const char* ours, const char* reference)
{
    setUp();
    runInTurn(
        state, [ours] { return scriptSteps(ours); }, [reference] { return scriptSteps(reference); });
}

void BM_CallGlobalField2_Binder(benchmark::State& state)
{
    setUp();
    int i = 0;
    for (auto _ : state) {
        for (int n = 0; n < CALLS_PER_LOOP; ++n)
            g_lua.callGlobalField("g_bench", "onEvent", i++, 2);
    }
    state.SetItemsProcessed(state.iterations() * CALLS_PER_LOOP);
}

// The raw sequence: the global, its field, the arguments and a protected call.
void BM_CallGlobalField2_Hand(benchmark::State& state)
{
    setUp();
    lua_State* L = g_lua.getLuaState();
    int i = 0;
    for (auto _ : state) {
        for (int n = 0; n < CALLS_PER_LOOP; ++n) {
            lua_getglobal(L, "g_bench");
            lua_getfield(L, -1, "onEvent");
            lua_pushinteger(L, i++);
            lua_pushinteger(L, 2);
            if (lua_pcall(L, 2, 0, 0) != 0)
                lua_pop(L, 1);
            lua_pop(L, 1);
        }
    }
    state.SetItemsProcessed(state.iterations() * CALLS_PER_LOOP);
}

// The goal's figure of raises: the raise and the raw sequence in turn, STEP_CALLS calls a step.
constexpr int STEP_CALLS = LOOPS_PER_STEP * CALLS_PER_LOOP;
int g_raiseArgument = 0;

int64_t raiseSteps()
{
    for (int n = 0; n < STEP_CALLS; ++n)
        g_lua.callGlobalField("g_bench", "onEvent", g_raiseArgument++, 2);
    return STEP_CALLS;
}

int64_t rawSteps()
{
    lua_State* L = g_lua.getLuaState();
    for (int n = 0; n < STEP_CALLS; ++n) {
        lua_getglobal(L, "g_bench");
        lua_getfield(L, -1, "onEvent");
        lua_pushinteger(L, g_raiseArgument++);
        lua_pushinteger(L, 2);
        if (lua_pcall(L, 2, 0, 0) != 0)
            lua_pop(L, 1);
        lua_pop(L, 1);
    }
    return STEP_CALLS;
}

void BM_InTurnCallGlobalField2(benchmark::State& state)
{
    setUp();
    runInTurn(state, raiseSteps, rawSteps);
}

BENCHMARK_CAPTURE(BM_InTurn, MemberCall, "memberBinder", "memberHand");
BENCHMARK_CAPTURE(BM_InTurn, FreeFunction3, "freeBinder", "freeHand");
BENCHMARK(BM_InTurnCallGlobalField2);
BENCHMARK(BM_MemberCall_Hand);
BENCHMARK(BM_MemberCall_Binder);
BENCHMARK(BM_FreeFunction3_Hand);
BENCHMARK(BM_FreeFunction3_Binder);
BENCHMARK(BM_CallGlobalField2_Hand);
BENCHMARK(BM_CallGlobalField2_Binder);

} // namespace

int main(int argc, char** argv)
{
    // Medians of interleaved repetitions: load that comes and goes hits both sides alike.
    initializeInterleaved(argc, argv, 9);
    BinderRatioReporter reporter({{"BM_MemberCall", "luaL_checkudata method", 1.3},
                                  {"BM_FreeFunction3", "luaL_checknumber function", 1.2},
                                  {"BM_CallGlobalField2", "getglobal+getfield+pcall", 1.5}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    reporter.printInTurn({{"BM_InTurn/MemberCall", "luaL_checkudata method", 1.3},
                          {"BM_InTurn/FreeFunction3", "luaL_checknumber function", 1.2},
                          {"BM_InTurnCallGlobalField2", "getglobal+getfield+pcall", 1.5}});
    benchmark::Shutdown();
    g_lua.terminate();
    return 0;
}
