#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

// A console reporter that also keeps each benchmark's bytes per second, so a program can print
// its figures as ratios after the run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end())
                m_bytesPerSecond[run.benchmark_name()] = it->second.value;
        }
    }

    double bytesPerSecond(const std::string& name) const
    {
        const auto it = m_bytesPerSecond.find(name);
        return it == m_bytesPerSecond.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> m_bytesPerSecond;
};

// Medians of the repetitions (run with --benchmark_repetitions), by benchmark: the wall-clock
// and processor times in the unit each benchmark reports, and the median bytes and items per second (per
// second of the benchmark thread's processor time) of those that count them.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            millis[run.run_name.str()] = run.GetAdjustedRealTime();
            cpuMillis[run.run_name.str()] = run.GetAdjustedCPUTime();
            if (const auto it = run.counters.find("bytes_per_second"); it != run.counters.end())
                bytesPerSecond[run.run_name.str()] = it->second.value;
            if (const auto it = run.counters.find("items_per_second"); it != run.counters.end())
                itemsPerSecond[run.run_name.str()] = it->second.value;
            for (const auto& [key, counter] : run.counters)
                counters[run.run_name.str()][key] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double rate(const std::string& name) const { return find(bytesPerSecond, name); }
    double items(const std::string& name) const { return find(itemsPerSecond, name); }
    std::map<std::string, double> millis;
    // The processor time of the benchmark thread, in the same unit.
    std::map<std::string, double> cpuMillis;
    std::map<std::string, double> bytesPerSecond;
    std::map<std::string, double> itemsPerSecond;
    // The median of each of the benchmark's own counters.
    std::map<std::string, std::map<std::string, double>> counters;

private:
    static double find(const std::map<std::string, double>& values, const std::string& name)
    {
        const auto it = values.find(name);
        return it == values.end() ? 0.0 : it->second;
    }
};

// Starts Google Benchmark with medians of interleaved repetitions ahead of the command line's
// own options: load that comes and goes on a shared machine then falls on both sides of each
// ratio alike. argc and argv then describe the arguments Google Benchmark left.
inline void initializeInterleaved(int& argc, char**& argv, int repetitions)
{
    static std::string repeat;
    static std::string aggregates = "--benchmark_report_aggregates_only=true";
    static std::string interleaving = "--benchmark_enable_random_interleaving=true";
    static std::vector<char*> args;
    repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    args.assign(argv, argv + argc);
    args.insert(args.begin() + 1, {repeat.data(), aggregates.data(), interleaving.data()});
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
}

// The middle value (the upper one of an even count), 0 for none: the figure of samples taken in
// turn, pair by pair.
inline double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The processor time of the calling thread, in nanoseconds: what a step cost itself, whatever
// else the machine ran meanwhile.
inline double threadCpuNanos()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Runs our side and the reference in turn within every iteration, which one goes first
// alternating, and sets the counters "ours_ns" and "reference_ns" (the medians of each side's
// step, per item) and "ratio" (the median of the pairs' ratios, ours over the reference). Load
// that comes and goes on a shared machine then meets both steps of a pair alike. A step
// returns the items it handled. At least minPairs pairs are taken: those the benchmark's own
// iterations leave missing run after its timed loop. prepare(true) runs untimed before each
// step of our side, prepare(false) before each of the reference (a fresh state to work on).
template<typename Prepare, typename Ours, typename Reference>
void runInTurnAtLeast(benchmark::State& state, int64_t minPairs, Prepare&& prepare, Ours&& ours, Reference&& reference)
{
    std::array<std::vector<double>, 3> samples;
    const auto timed = [](auto& step) {
        const double start = threadCpuNanos();
        const double items = static_cast<double>(step());
        return (threadCpuNanos() - start) / std::max(items, 1.0);
    };
    int64_t pairs = 0;
    const auto pair = [&] {
        double oursNs = 0, referenceNs = 0;
        if (pairs++ % 2 == 0) {
            prepare(true);
            oursNs = timed(ours);
            prepare(false);
            referenceNs = timed(reference);
        } else {
            prepare(false);
            referenceNs = timed(reference);
            prepare(true);
            oursNs = timed(ours);
        }
        samples[0].push_back(oursNs);
        samples[1].push_back(referenceNs);
        samples[2].push_back(referenceNs > 0 ? oursNs / referenceNs : 0.0);
    };
    for (auto _ : state)
        pair();
    while (pairs < minPairs && !state.error_occurred())
        pair();
    state.counters["ours_ns"] = medianOf(samples[0]);
    state.counters["reference_ns"] = medianOf(samples[1]);
    state.counters["ratio"] = medianOf(samples[2]);
    state.counters["pairs"] = static_cast<double>(pairs);
}

template<typename Ours, typename Reference> void runInTurn(benchmark::State& state, Ours&& ours, Reference&& reference)
{
    runInTurnAtLeast(
        state, 0, [](bool) {}, ours, reference);
}

// The pairs a figure printed beside its reference rests on at least: an optimised build's run
// is measured, a checking build's only has to keep working.
#ifdef NDEBUG
inline constexpr int64_t MEASURED_PAIRS = 5;
#else
inline constexpr int64_t MEASURED_PAIRS = 1;
#endif

// Our side and the reference in turn, MEASURED_PAIRS pairs at least.
template<typename Ours, typename Reference>
void measureInTurn(benchmark::State& state, Ours&& ours, Reference&& reference)
{
    runInTurnAtLeast(
        state, MEASURED_PAIRS, [](bool) {}, ours, reference);
}

// The same with an untimed preparation before each step, as runInTurnAtLeast takes it.
template<typename Prepare, typename Ours, typename Reference>
void measureInTurn(benchmark::State& state, Prepare&& prepare, Ours&& ours, Reference&& reference)
{
    runInTurnAtLeast(state, MEASURED_PAIRS, prepare, ours, reference);
}

// Keeps the counters of every benchmark run in turn (the median aggregate when repetitions
// make one, else the run itself), and prints each as a ratio.
class InTurnReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.counters.find("ratio") == run.counters.end())
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            Figures& f = m_figures[run.run_name.str()];
            if (f.fromMedian && !median)
                continue;
            f = {run.counters.at("ours_ns").value, run.counters.at("reference_ns").value,
                 run.counters.at("ratio").value, run.counters.at("pairs").value, median};
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // How the ratio of a figure reads: as a speed (the reference's time over ours, so more is
    // better) or as a time (ours over the reference's, so less is better).
    enum class Reads
    {
        Speed,
        Time
    };

    // One line: what was measured, each side's time per item (a rate for a unit of bytes), the
    // ratio and its goal (none when 0). Nothing when the benchmark did not run.
    void print(const std::string& benchmark, const std::string& ours, const std::string& reference, Reads reads,
               double goal, const char* unit = "item") const
    {
        const auto it = m_figures.find(benchmark);
        if (it == m_figures.end() || it->second.ratio <= 0)
            return;
        const Figures& f = it->second;
        const bool speed = reads == Reads::Speed;
        const double ratio = speed ? 1.0 / f.ratio : f.ratio;
        // Bytes read as a rate: a byte per nanosecond is a gigabyte per second.
        const std::string units(unit);
        const bool bytes = units.ends_with("byte");
        const auto figure = [&](double ns) {
            char text[64];
            if (bytes)
                std::snprintf(text, sizeof text, "%.3g GB/s", ns > 0 ? 1.0 / ns : 0.0);
            else
                std::snprintf(text, sizeof text, "%.4g ns/%s", ns, unit);
            return std::string(text);
        };
        std::printf("%s %s, reference (%s) %s: %s %.3gx", ours.c_str(), figure(f.oursNs).c_str(), reference.c_str(),
                    figure(f.referenceNs).c_str(), speed ? "speed" : "time", ratio);
        if (ratio < 0.1)
            std::printf(" (1/%.0f)", 1.0 / ratio);
        if (goal > 0) {
            std::printf(", goal %s %.3gx", speed ? ">=" : "<=", goal);
            if (goal < 0.1)
                std::printf(" (1/%.0f)", 1.0 / goal);
        }
        std::printf("; median of %.0f interleaved pairs\n", f.pairs);
    }

private:
    struct Figures
    {
        double oursNs = 0;
        double referenceNs = 0;
        double ratio = 0; // ours over the reference, median of the pairs
        double pairs = 0;
        bool fromMedian = false;
    };
    std::map<std::string, Figures> m_figures;
};
