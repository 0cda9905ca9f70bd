// Events posted and run per second, beside plain references measured in the same run:
// a mutex-protected vector of callbacks for immediate events, and a bare B-tree multiset
// of the same scheduled events.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <absl/container/btree_set.h>

#include "core/clock.h"
#include "core/eventdispatcher.h"

namespace {

constexpr int BATCH = 10000;
constexpr int POSTERS = 8;
constexpr int PER_POSTER = 50000;
constexpr int SCHEDULED = 10000;

// The reference queue: one mutex around one vector of callbacks.
class MutexQueue
{
public:
    void post(std::function<void()> callback)
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(callback));
    }
    void poll()
    {
        {
            std::lock_guard lock(m_mutex);
            m_running.swap(m_queue);
        }
        for (auto& callback : m_running)
            callback();
        m_running.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_queue;
    std::vector<std::function<void()>> m_running;
};

void BM_DispatcherOneThread(benchmark::State& state)
{
    EventDispatcher dispatcher;
    int64_t counter = 0;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i)
            dispatcher.addEvent([&counter] { ++counter; });
        dispatcher.poll();
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * BATCH);
}

void BM_MutexQueueOneThread(benchmark::State& state)
{
    MutexQueue queue;
    int64_t counter = 0;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i)
            queue.post([&counter] { ++counter; });
        queue.poll();
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * BATCH);
}

// POSTERS long-lived threads post a round each while the benchmark thread polls until
// every event of the round has run.
template<typename Queue>
void runPosters(benchmark::State& state, Queue& queue)
{
    std::atomic<int64_t> counter{0};
    std::atomic<int> round{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < POSTERS; ++t) {
        posters.emplace_back([&] {
            int done = 0;
            for (;;) {
                round.wait(done, std::memory_order_acquire); // sleeps, leaving the cores to the poller
                if (stop.load(std::memory_order_acquire))
                    return;
                ++done;
                for (int i = 0; i < PER_POSTER; ++i)
                    queue.post([&counter] { counter.fetch_add(1, std::memory_order_relaxed); });
            }
        });
    }
    int64_t expected = 0;
    const auto runRound = [&] {
        expected += int64_t{POSTERS} * PER_POSTER;
        round.fetch_add(1, std::memory_order_release);
        round.notify_all();
        while (counter.load(std::memory_order_relaxed) < expected)
            queue.poll();
    };
    runRound(); // warm-up: the first round pays for every allocation of the peak
    for (auto _ : state)
        runRound();
    stop.store(true, std::memory_order_release);
    round.fetch_add(1, std::memory_order_release);
    round.notify_all();
    for (auto& poster : posters)
        poster.join();
    state.SetItemsProcessed(state.iterations() * POSTERS * PER_POSTER);
}

struct DispatcherQueue
{
    void post(std::function<void()> callback) { dispatcher.addEvent(std::move(callback)); }
    void poll() { dispatcher.poll(); }
    EventDispatcher dispatcher;
};

void BM_DispatcherPosters(benchmark::State& state)
{
    DispatcherQueue queue;
    runPosters(state, queue);
}

void BM_MutexQueuePosters(benchmark::State& state)
{
    MutexQueue queue;
    runPosters(state, queue);
}

// Fire-time offsets shared by both scheduled benchmarks: many distinct, some equal.
const std::vector<int>& delays()
{
    static const std::vector<int> values = [] {
        std::vector<int> out(SCHEDULED);
        uint32_t seed = 12345;
        for (int& delay : out) {
            seed = seed * 1664525u + 1013904223u;
            delay = static_cast<int>(seed >> 22); // 0..1023
        }
        return out;
    }();
    return values;
}

void BM_DispatcherScheduled(benchmark::State& state)
{
    g_clock.freeze(true);
    EventDispatcher dispatcher;
    int64_t counter = 0, now = 0;
    for (auto _ : state) {
        g_clock.setMicros(now * 1000);
        for (int delay : delays())
            dispatcher.scheduleEvent([&counter] { ++counter; }, delay);
        dispatcher.poll(); // merges them
        now += 1024;
        g_clock.setMicros(now * 1000);
        dispatcher.poll(); // fires them all
    }
    g_clock.freeze(false);
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * SCHEDULED);
}

struct ByFireTime
{
    bool operator()(const ScheduledEventPtr& a, const ScheduledEventPtr& b) const { return a->ticks() < b->ticks(); }
};

void BM_BtreeMultisetScheduled(benchmark::State& state)
{
    g_clock.freeze(true);
    absl::btree_multiset<ScheduledEventPtr, ByFireTime> set;
    int64_t counter = 0, now = 0;
    for (auto _ : state) {
        g_clock.setMicros(now * 1000);
        for (int delay : delays())
            set.insert(std::make_shared<ScheduledEvent>("ScheduledEvent", [&counter] { ++counter; }, delay, 1));
        now += 1024;
        g_clock.setMicros(now * 1000);
        auto it = set.begin();
        for (; it != set.end() && (*it)->remainingTicks() <= 0; ++it) {
            (*it)->execute();
            (*it)->nextCycle();
        }
        set.erase(set.begin(), it);
    }
    g_clock.freeze(false);
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * SCHEDULED);
}

BENCHMARK(BM_DispatcherOneThread);
BENCHMARK(BM_MutexQueueOneThread);
BENCHMARK(BM_DispatcherPosters)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutexQueuePosters)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatcherScheduled);
BENCHMARK(BM_BtreeMultisetScheduled);

// Keeps each benchmark's rate so that the summary can set them side by side.
class RateReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end())
                rates[run.benchmark_name()] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

void summary(const std::map<std::string, double>& rates, const char* label, const char* ours, const char* reference,
             double target)
{
    const auto a = rates.find(ours), b = rates.find(reference);
    if (a == rates.end() || b == rates.end())
        return;
    std::printf("%-34s %8.2f M/s   reference %8.2f M/s   ratio %5.2f   target %s%.2f %s\n", label, a->second / 1e6,
                b->second / 1e6, a->second / b->second, target > 0 ? ">= " : "ratio >= ", target > 0 ? target : 1.0,
                target > 0 ? "M/s" : "");
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    summary(reporter.rates, "immediate, one thread", "BM_DispatcherOneThread", "BM_MutexQueueOneThread", 5.0);
    summary(reporter.rates, "immediate, 8 posting threads", "BM_DispatcherPosters/real_time", "BM_MutexQueuePosters/real_time", 10.0);
    summary(reporter.rates, "scheduled, inserted and fired", "BM_DispatcherScheduled", "BM_BtreeMultisetScheduled", 0);
    benchmark::Shutdown();
    return 0;
}
