#pragma once

// What the script-call benchmarks share: the loop that calls a script function which makes a
// number of calls, and a reporter that prints each bound call's figure as a ratio to its
// hand-written reference from the same run.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "script/luainterface.h"

// The calls one script function makes per benchmark iteration.
constexpr int CALLS_PER_LOOP = 1000;

// Calls the global script function with CALLS_PER_LOOP once per iteration.
inline void runScriptLoop(benchmark::State& state, const char* function)
{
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

// Pairs NAME_Binder with NAME_Hand by their medians (CPU time, steadier on a shared machine).
class BinderRatioReporter : public benchmark::ConsoleReporter
{
public:
    struct Row
    {
        const char* name;
        const char* reference;
        double goal;
    };

    explicit BinderRatioReporter(std::vector<Row> rows) : m_rows(std::move(rows)) { }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            m_perItem[run.run_name.function_name] = run.GetAdjustedCPUTime() / CALLS_PER_LOOP;
            if (run.counters.contains("ratio"))
                m_inTurn[run.run_name.str()] = run.counters;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        for (const Row& row : m_rows) {
            const auto binder = m_perItem.find(std::string(row.name) + "_Binder");
            const auto hand = m_perItem.find(std::string(row.name) + "_Hand");
            if (binder == m_perItem.end() || hand == m_perItem.end() || hand->second <= 0)
                continue;
            std::printf("%-20s ours %6.1f ns/call, %-26s %6.1f ns/call, ratio %.2fx (goal <= %.2fx)\n", row.name,
                        binder->second, row.reference, hand->second, binder->second / hand->second, row.goal);
        }
    }

    // The figures of benchmarks that ran both sides in turn (see runInTurn in ratio.h): the
    // medians, over the repetitions, of each repetition's median pair.
    void printInTurn(const std::vector<Row>& rows) const
    {
        for (const Row& row : rows) {
            const auto it = m_inTurn.find(row.name);
            if (it == m_inTurn.end())
                continue;
            const auto& counters = it->second;
            std::printf("%-24s ours %6.1f ns/call, %-26s %6.1f ns/call, ratio %.2fx in turn (goal <= %.2fx)\n",
                        row.name, counters.at("ours_ns").value, row.reference, counters.at("reference_ns").value,
                        counters.at("ratio").value, row.goal);
        }
    }

private:
    std::vector<Row> m_rows;
    std::map<std::string, double> m_perItem;
    std::map<std::string, benchmark::UserCounters> m_inTurn;
};
