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

#include <absl/container/btree_map.h>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "ratio.h"

namespace {

constexpr int BATCH = 10000;
constexpr int POSTERS = 8;
constexpr int PER_POSTER = 50000;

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

// Timers: the dispatcher's scheduled callbacks (and, without a goal, scheduled event objects) beside a B-tree multimap of plain 24-byte entries
// (fire time, function, context), at 10 000 and 1 000 000 pending. "Bulk" schedules them all,
// then fires them all; "hold" keeps that many pending while a frame of 16 ms after another
// fires the due ones, each of which schedules its successor.
constexpr int DELAY_SPAN = 4096; // ms
constexpr int FRAME = 16;        // ms

// Delays shared by every timer benchmark: many distinct, some equal.
int delayAt(size_t i)
{
    static const std::vector<int> values = [] {
        std::vector<int> out(DELAY_SPAN * 4);
        uint32_t seed = 12345;
        for (int& delay : out) {
            seed = seed * 1664525u + 1013904223u;
            delay = static_cast<int>(seed >> 20) % DELAY_SPAN;
        }
        return out;
    }();
    return values[i % values.size()];
}

struct PlainTimer
{
    void (*run)(void*);
    void* context;
};
using PlainTimers = absl::btree_multimap<int64_t, PlainTimer>;
static_assert(sizeof(PlainTimers::value_type) == 24);

// Fires the due entries of the reference in order and erases them in one range.
void firePlain(PlainTimers& timers, int64_t now)
{
    auto it = timers.begin();
    for (; it != timers.end() && it->first <= now; ++it)
        it->second.run(it->second.context);
    timers.erase(timers.begin(), it);
}

// Program code that keeps no handle schedules plain callbacks; a script, or code that may
// cancel, gets an event object per timer. Both are measured.
enum class Submit { Callback, EventObject };

template<typename F>
void submitTimer(EventDispatcher& dispatcher, Submit submit, F&& callback, int delay)
{
    if (submit == Submit::Callback)
        dispatcher.scheduleCallback(std::forward<F>(callback), delay);
    else
        benchmark::DoNotOptimize(dispatcher.scheduleEvent(std::forward<F>(callback), delay));
}

void BM_TimersBulk_Dispatcher(benchmark::State& state, Submit submit)
{
    const auto pending = static_cast<size_t>(state.range(0));
    g_clock.freeze(true);
    EventDispatcher dispatcher;
    int64_t counter = 0, now = 0;
    const auto round = [&] {
        g_clock.setMicros(now * 1000);
        for (size_t i = 0; i < pending; ++i)
            submitTimer(dispatcher, submit, [&counter] { ++counter; }, delayAt(i));
        dispatcher.poll();
        now += DELAY_SPAN;
        g_clock.setMicros(now * 1000);
        dispatcher.poll();
    };
    round(); // warm-up, as for the reference: a running program's dispatcher has met its peak before
    for (auto _ : state)
        round();
    g_clock.freeze(false);
    if (counter != static_cast<int64_t>((state.iterations() + 1) * pending))
        state.SkipWithError("not every timer fired");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pending));
}

void BM_TimersBulk_Btree(benchmark::State& state)
{
    const auto pending = static_cast<size_t>(state.range(0));
    PlainTimers timers;
    int64_t counter = 0, now = 0;
    const auto count = [](void* context) { ++*static_cast<int64_t*>(context); };
    const auto round = [&] {
        for (size_t i = 0; i < pending; ++i)
            timers.emplace(now + delayAt(i), PlainTimer{count, &counter});
        now += DELAY_SPAN;
        firePlain(timers, now);
    };
    round(); // warm-up
    for (auto _ : state)
        round();
    if (counter != static_cast<int64_t>((state.iterations() + 1) * pending))
        state.SkipWithError("not every timer fired");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pending));
}

// Each fired timer schedules the next one, so the number pending stays the same.
struct HoldDispatcher
{
    EventDispatcher dispatcher;
    Submit submit = Submit::Callback;
    int64_t fired = 0;
    size_t next = 0;

    struct Fire
    {
        HoldDispatcher* hold;
        void operator()() const { hold->fire(); }
    };
    void fire()
    {
        ++fired;
        submitTimer(dispatcher, submit, Fire{this}, delayAt(next++));
    }
};

struct HoldPlain
{
    PlainTimers timers;
    int64_t now = 0;
    int64_t fired = 0;
    size_t next = 0;

    static void fire(void* context)
    {
        auto* hold = static_cast<HoldPlain*>(context);
        ++hold->fired;
        hold->pending.push_back(hold->now + delayAt(hold->next++));
    }
    // Successors wait until the due range is erased, as the dispatcher's do until its next merge.
    std::vector<int64_t> pending;
};

void BM_TimersHold_Dispatcher(benchmark::State& state, Submit submit)
{
    const auto count = static_cast<size_t>(state.range(0));
    g_clock.freeze(true);
    int64_t now = 0;
    g_clock.setMicros(0);
    HoldDispatcher hold;
    hold.submit = submit;
    for (; hold.next < count;)
        submitTimer(hold.dispatcher, submit, HoldDispatcher::Fire{&hold}, delayAt(hold.next++));
    hold.dispatcher.poll();
    for (auto _ : state) {
        now += FRAME;
        g_clock.setMicros(now * 1000);
        hold.dispatcher.poll();
    }
    g_clock.freeze(false);
    state.SetItemsProcessed(hold.fired);
}

void BM_TimersHold_Btree(benchmark::State& state)
{
    const auto count = static_cast<size_t>(state.range(0));
    HoldPlain hold;
    for (; hold.next < count; ++hold.next)
        hold.timers.emplace(delayAt(hold.next), PlainTimer{&HoldPlain::fire, &hold});
    for (auto _ : state) {
        hold.now += FRAME;
        firePlain(hold.timers, hold.now);
        for (int64_t fireTime : hold.pending)
            hold.timers.emplace(fireTime, PlainTimer{&HoldPlain::fire, &hold});
        hold.pending.clear();
    }
    state.SetItemsProcessed(hold.fired);
}

BENCHMARK(BM_DispatcherOneThread);
BENCHMARK(BM_MutexQueueOneThread);
BENCHMARK(BM_DispatcherPosters)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutexQueuePosters)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TimersBulk_Dispatcher, Callback, Submit::Callback)->Arg(10000)->Arg(1000000);
BENCHMARK_CAPTURE(BM_TimersBulk_Dispatcher, EventObject, Submit::EventObject)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_TimersBulk_Btree)->Arg(10000)->Arg(1000000);
BENCHMARK_CAPTURE(BM_TimersHold_Dispatcher, Callback, Submit::Callback)->Arg(10000)->Arg(1000000);
BENCHMARK_CAPTURE(BM_TimersHold_Dispatcher, EventObject, Submit::EventObject)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_TimersHold_Btree)->Arg(10000)->Arg(1000000);

// Keeps each benchmark's median rate so that the summary can set them side by side.
class RateReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end())
                rates[run.run_name.str()] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

// A goal is either a rate (M/s) or a ratio to the reference; 0 for neither.
void summary(const std::map<std::string, double>& rates, const char* label, const char* ours, const char* reference,
             double rateGoal, double ratioGoal = 0)
{
    const auto a = rates.find(ours), b = rates.find(reference);
    if (a == rates.end() || b == rates.end())
        return;
    std::printf("%-38s %8.2f M/s   reference %8.2f M/s   ratio %5.2f   ", label, a->second / 1e6, b->second / 1e6,
                a->second / b->second);
    if (rateGoal > 0)
        std::printf("target >= %.2f M/s\n", rateGoal);
    else if (ratioGoal > 0)
        std::printf("target ratio >= %.2f\n", ratioGoal);
    else
        std::printf("(no goal)\n");
}

} // namespace

int main(int argc, char** argv)
{
    initializeInterleaved(argc, argv, 5);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    summary(reporter.rates, "immediate, one thread", "BM_DispatcherOneThread", "BM_MutexQueueOneThread", 5.0);
    summary(reporter.rates, "immediate, 8 posting threads", "BM_DispatcherPosters/real_time", "BM_MutexQueuePosters/real_time", 10.0);
    for (const char* submit : {"Callback", "EventObject"}) {
        for (const char* model : {"Bulk", "Hold"}) {
            for (const char* pending : {"10000", "1000000"}) {
                const std::string label = std::string("timers, ") + (model[0] == 'B' ? "bulk" : "hold") + ", " +
                                          pending + (submit[0] == 'C' ? "" : ", objects");
                summary(reporter.rates, label.c_str(),
                        (std::string("BM_Timers") + model + "_Dispatcher/" + submit + "/" + pending).c_str(),
                        (std::string("BM_Timers") + model + "_Btree/" + pending).c_str(), 0,
                        submit[0] != 'C' ? 0.0 : std::string(pending) == "10000" ? 1.0 : 0.8);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
