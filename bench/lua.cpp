// Script binder cost: bound calls beside hand-written lua_CFunctions doing the same work, and
// raises of global fields from native code.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "script/luabinder.h"
#include "script/luaobject.h"

// Script class names come from the type name: keep the class out of anonymous namespaces.
class BenchShape : public LuaObject
{
public:
    explicit BenchShape(int x) : m_x(x) {}
    int getX() const { return m_x; }

private:
    int m_x;
};

namespace {

int handGetX(lua_State* L)
{
    const LuaObjectPtr* stored = g_lua.objectAt(1);
    if (!stored)
        return luaL_error(L, "not an object");
    auto* shape = dynamic_cast<BenchShape*>(stored->get());
    lua_pushinteger(L, shape ? shape->getX() : 0);
    return 1;
}

// The same work as the bound add3: the argument count brought to 3, each argument read by the
// lenient integer rule (nil and numeric strings accepted), the last one first.
int handAdd3(lua_State* L)
{
    if (lua_gettop(L) != 3)
        lua_settop(L, 3);
    int v[3];
    for (int i = 3; i >= 1; --i) {
        const lua_Integer n = lua_tointeger(L, i);
        if (static_cast<int32_t>(n) == 0 && !lua_isnumber(L, i) && !lua_isnil(L, i))
            return luaL_error(L, "attempt to cast a '%s' lua value to 'int'", luaL_typename(L, i));
        v[i - 1] = static_cast<int>(n);
    }
    lua_pushinteger(L, v[0] + v[1] + v[2]);
    return 1;
}

// The idiomatic strict version, for reference: luaL_checkinteger refuses nil.
int handAdd3Checked(lua_State* L)
{
    const auto a = static_cast<int>(luaL_checkinteger(L, 1));
    const auto b = static_cast<int>(luaL_checkinteger(L, 2));
    const auto c = static_cast<int>(luaL_checkinteger(L, 3));
    lua_pushinteger(L, a + b + c);
    return 1;
}

constexpr int CALLS_PER_LOOP = 1000;

void setUp()
{
    if (g_lua.isInitialized())
        return;
    g_lua.init();
    g_lua.registerClass<BenchShape>();
    g_lua.bindClassMemberFn<BenchShape>("getX", &BenchShape::getX);
    g_lua.getGlobal("BenchShape");
    lua_pushcfunction(g_lua.getLuaState(), &handGetX);
    g_lua.setField("getXHand");
    g_lua.pop();
    g_lua.bindGlobalFn("add3", [](int a, int b, int c) { return a + b + c; });
    lua_register(g_lua.getLuaState(), "add3Hand", &handAdd3);
    lua_register(g_lua.getLuaState(), "add3Checked", &handAdd3Checked);

    g_lua.pushSharedObject(std::make_shared<BenchShape>(3));
    g_lua.setGlobal("shape");
    g_lua.runBuffer(
        "function memberBinder(n) local s, o = 0, shape for i = 1, n do s = s + o:getX() end return s end\n"
        "function memberHand(n) local s, o = 0, shape for i = 1, n do s = s + o:getXHand() end return s end\n"
        "function freeBinder(n) local s = 0 for i = 1, n do s = s + add3(i, 2, 3) end return s end\n"
        "function freeHand(n) local s = 0 for i = 1, n do s = s + add3Hand(i, 2, 3) end return s end\n"
        "function freeChecked(n) local s = 0 for i = 1, n do s = s + add3Checked(i, 2, 3) end return s end\n"
        "g_bench = { onEvent = function(a, b) counter = a + b end }");
}

void runLoop(benchmark::State& state, const char* function)
{
    setUp();
    lua_State* L = g_lua.getLuaState();
    for (auto _ : state) {
        lua_getglobal(L, function);
        lua_pushinteger(L, CALLS_PER_LOOP);
        if (lua_pcall(L, 1, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            lua_pop(L, 1);
            break;
        }
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * CALLS_PER_LOOP);
}

void BM_MemberCall_Binder(benchmark::State& state) { runLoop(state, "memberBinder"); }
void BM_MemberCall_Hand(benchmark::State& state) { runLoop(state, "memberHand"); }
void BM_FreeFunction3_Binder(benchmark::State& state) { runLoop(state, "freeBinder"); }
void BM_FreeFunction3_Hand(benchmark::State& state) { runLoop(state, "freeHand"); }
void BM_FreeFunction3_HandChecked(benchmark::State& state) { runLoop(state, "freeChecked"); }

void BM_CallGlobalField2(benchmark::State& state)
{
    setUp();
    int i = 0;
    for (auto _ : state) {
        g_lua.callGlobalField("g_bench", "onEvent", i, 2);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MemberCall_Hand);
BENCHMARK(BM_MemberCall_Binder);
BENCHMARK(BM_FreeFunction3_Hand);
BENCHMARK(BM_FreeFunction3_Binder);
BENCHMARK(BM_FreeFunction3_HandChecked);
BENCHMARK(BM_CallGlobalField2);

// Prints each binder figure (CPU time, steadier on a shared machine) as a ratio to its
// hand-written reference from the same run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Medians of the repetitions: other work on the machine shifts single runs.
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            m_perItem[run.run_name.function_name] = run.GetAdjustedCPUTime() / CALLS_PER_LOOP;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        for (const char* name : {"BM_MemberCall", "BM_FreeFunction3"}) {
            const auto binder = m_perItem.find(std::string(name) + "_Binder");
            const auto hand = m_perItem.find(std::string(name) + "_Hand");
            if (binder == m_perItem.end() || hand == m_perItem.end() || hand->second <= 0)
                continue;
            std::printf("%-18s binder %.1f ns/call, hand-written %.1f ns/call, ratio %.2fx (goal <= 1.30x)\n", name,
                        binder->second, hand->second, binder->second / hand->second);
        }
        const auto binder = m_perItem.find("BM_FreeFunction3_Binder");
        const auto checked = m_perItem.find("BM_FreeFunction3_HandChecked");
        if (binder != m_perItem.end() && checked != m_perItem.end() && checked->second > 0)
            std::printf("%-18s binder %.1f ns/call, strict luaL_checkinteger version %.1f ns/call, ratio %.2fx\n",
                        "BM_FreeFunction3", binder->second, checked->second, binder->second / checked->second);
    }

private:
    std::map<std::string, double> m_perItem;
};

} // namespace

int main(int argc, char** argv)
{
    // Repeat by default so that the ratios compare medians.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions.data(), aggregates.data()});
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    g_lua.terminate();
    return 0;
}
