// Events posted and run per second, beside plain references measured in the same run:
// a mutex-protected vector of callbacks for immediate events, and a B-tree multimap from fire
// time to callback for the same scheduled events.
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
template<typename Queue> void runPosters(benchmark::State& state, Queue& queue)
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

// Timers: the dispatcher's scheduled callbacks (and, without a goal, scheduled event objects)
// beside the plain way to keep timers: a B-tree multimap from fire time to std::function,
// fired by taking its first entry while that is due. Both sides get the same delays, spread
// up to ten minutes (scripts schedule minutes-long timers), at 10 000 and 1 000 000 pending.
// "Bulk" schedules them all, then fires them all; "hold" keeps that many pending while the
// clock steps on and each due timer schedules its successor. A hold step is 1/256 of the
// delay span, so that a poll fires about 1/128 of the pending timers (what a 16 ms frame fired
// with delays of up to 4 s); with ten-minute delays a 16 ms frame would fire one timer in
// twenty polls at 10 000 pending and measure the poll, not the timers.
constexpr int DELAY_SPAN = 10 * 60 * 1000; // ms
// The larger pending count: a checking build's smoke run only has to exercise the same paths,
// which a tenth of the timers does in a tenth of the time.
#ifdef NDEBUG
constexpr int MANY_PENDING = 1000000;
#else
constexpr int MANY_PENDING = 100000;
#endif
constexpr int HOLD_STEP = DELAY_SPAN / 256; // ms

// Delays shared by every timer benchmark: many distinct, some equal, none zero (a successor
// scheduled for the current millisecond would run in the same firing on the reference side).
int delayAt(size_t i)
{
    static const std::vector<int> values = [] {
        std::vector<int> out(1 << 16);
        uint32_t seed = 12345;
        for (int& delay : out) {
            seed = seed * 1664525u + 1013904223u;
            delay = 1 + static_cast<int>((uint64_t{seed} * (DELAY_SPAN - 1)) >> 32);
        }
        return out;
    }();
    return values[i % values.size()];
}

// The reference: what a competent engineer writes without a dispatcher at hand.
class PlainTimers
{
public:
    void schedule(int64_t fireTime, std::function<void()> callback) { m_timers.emplace(fireTime, std::move(callback)); }

    // Runs the due timers in fire-time order, equal times in the order they were scheduled.
    void fire(int64_t now)
    {
        while (!m_timers.empty() && m_timers.begin()->first <= now) {
            auto first = m_timers.begin();
            std::function<void()> callback = std::move(first->second);
            m_timers.erase(first);
            callback();
        }
    }

private:
    absl::btree_multimap<int64_t, std::function<void()>> m_timers;
};

// Program code that keeps no handle schedules plain callbacks; a script, or code that may
// cancel, gets an event object per timer. Both are measured.
enum class Submit
{
    Callback,
    EventObject
};

template<typename F> void submitTimer(EventDispatcher& dispatcher, Submit submit, F&& callback, int delay)
{
    if (submit == Submit::Callback)
        dispatcher.scheduleCallback(std::forward<F>(callback), delay);
    else
        benchmark::DoNotOptimize(dispatcher.scheduleEvent(std::forward<F>(callback), delay));
}

// The dispatcher's side reads g_clock, which the benchmark sets while it lives.
struct FrozenClock
{
    FrozenClock()
    {
        g_clock.freeze(true);
        g_clock.setMicros(0);
    }
    ~FrozenClock() { g_clock.freeze(false); }
    FrozenClock(const FrozenClock&) = delete;
    FrozenClock& operator=(const FrozenClock&) = delete;
};

// Each side's step returns the timers it fired. A bulk step schedules `pending` timers and
// fires them all.
struct BulkDispatcher
{
    explicit BulkDispatcher(size_t pending, Submit submit) : pending(pending), submit(submit) { step(); }
    int64_t step()
    {
        const int64_t before = counter;
        g_clock.setMicros(now * 1000);
        for (size_t i = 0; i < pending; ++i)
            submitTimer(
                dispatcher, submit, [this] { ++counter; }, delayAt(i));
        dispatcher.poll();
        now += DELAY_SPAN;
        g_clock.setMicros(now * 1000);
        dispatcher.poll();
        return counter - before;
    }
    EventDispatcher dispatcher;
    size_t pending;
    Submit submit;
    int64_t counter = 0, now = 0;
};

struct BulkPlain
{
    // The warm-up round, as on the dispatcher's side: a running program has met its peak before.
    explicit BulkPlain(size_t pending) : pending(pending) { step(); }
    int64_t step()
    {
        const int64_t before = counter;
        for (size_t i = 0; i < pending; ++i)
            timers.schedule(now + delayAt(i), [this] { ++counter; });
        now += DELAY_SPAN;
        timers.fire(now);
        return counter - before;
    }
    PlainTimers timers;
    size_t pending;
    int64_t counter = 0, now = 0;
};

// A hold step moves the clock HOLD_STEPS times by HOLD_STEP; each fired timer schedules the
// next one, so the number pending stays the same.
constexpr int HOLD_STEPS = 8;

struct HoldDispatcher
{
    HoldDispatcher(size_t pending, Submit submit) : submit(submit)
    {
        g_clock.setMicros(now * 1000);
        while (next < pending)
            submitTimer(dispatcher, submit, Fire{this}, delayAt(next++));
        dispatcher.poll();
    }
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
    int64_t step()
    {
        const int64_t before = fired;
        for (int i = 0; i < HOLD_STEPS; ++i) {
            now += HOLD_STEP;
            g_clock.setMicros(now * 1000);
            dispatcher.poll();
        }
        return fired - before;
    }
    EventDispatcher dispatcher;
    Submit submit;
    int64_t now = 0, fired = 0;
    size_t next = 0;
};

struct HoldPlain
{
    explicit HoldPlain(size_t pending)
    {
        while (next < pending)
            timers.schedule(delayAt(next++), [this] { fire(); });
    }
    void fire()
    {
        ++fired;
        timers.schedule(now + delayAt(next++), [this] { fire(); });
    }
    int64_t step()
    {
        const int64_t before = fired;
        for (int i = 0; i < HOLD_STEPS; ++i) {
            now += HOLD_STEP;
            timers.fire(now);
        }
        return fired - before;
    }
    PlainTimers timers;
    int64_t now = 0, fired = 0;
    size_t next = 0;
};

template<typename Side> void runSide(benchmark::State& state, Side& side)
{
    int64_t items = 0;
    for (auto _ : state)
        items += side.step();
    state.SetItemsProcessed(items);
}

void BM_TimersBulk_Dispatcher(benchmark::State& state, Submit submit)
{
    FrozenClock clock;
    BulkDispatcher side(static_cast<size_t>(state.range(0)), submit);
    runSide(state, side);
}

void BM_TimersBulk_Btree(benchmark::State& state)
{
    BulkPlain side(static_cast<size_t>(state.range(0)));
    runSide(state, side);
}

void BM_TimersHold_Dispatcher(benchmark::State& state, Submit submit)
{
    FrozenClock clock;
    HoldDispatcher side(static_cast<size_t>(state.range(0)), submit);
    runSide(state, side);
}

void BM_TimersHold_Btree(benchmark::State& state)
{
    HoldPlain side(static_cast<size_t>(state.range(0)));
    runSide(state, side);
}

// The goals' figures: the dispatcher's callbacks and the reference in turn on the same delays.
void BM_TimersInTurn_Bulk(benchmark::State& state)
{
    FrozenClock clock;
    BulkDispatcher ours(static_cast<size_t>(state.range(0)), Submit::Callback);
    BulkPlain reference(static_cast<size_t>(state.range(0)));
    runInTurn(
        state, [&] { return ours.step(); }, [&] { return reference.step(); });
}

void BM_TimersInTurn_Hold(benchmark::State& state)
{
    FrozenClock clock;
    HoldDispatcher ours(static_cast<size_t>(state.range(0)), Submit::Callback);
    HoldPlain reference(static_cast<size_t>(state.range(0)));
    runInTurn(
        state, [&] { return ours.step(); }, [&] { return reference.step(); });
}

BENCHMARK(BM_DispatcherOneThread);
BENCHMARK(BM_MutexQueueOneThread);
BENCHMARK(BM_DispatcherPosters)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutexQueuePosters)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TimersBulk_Dispatcher, Callback, Submit::Callback)->Arg(10000)->Arg(MANY_PENDING);
BENCHMARK_CAPTURE(BM_TimersBulk_Dispatcher, EventObject, Submit::EventObject)->Arg(10000)->Arg(MANY_PENDING);
BENCHMARK(BM_TimersBulk_Btree)->Arg(10000)->Arg(MANY_PENDING);
BENCHMARK_CAPTURE(BM_TimersHold_Dispatcher, Callback, Submit::Callback)->Arg(10000)->Arg(MANY_PENDING);
BENCHMARK_CAPTURE(BM_TimersHold_Dispatcher, EventObject, Submit::EventObject)->Arg(10000)->Arg(MANY_PENDING);
BENCHMARK(BM_TimersHold_Btree)->Arg(10000)->Arg(MANY_PENDING);
BENCHMARK(BM_TimersInTurn_Bulk)->Arg(10000)->Arg(MANY_PENDING);
BENCHMARK(BM_TimersInTurn_Hold)->Arg(10000)->Arg(MANY_PENDING);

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
            if (run.counters.contains("ratio"))
                inTurn[run.run_name.str()] = run.counters;
        }
    }
    std::map<std::string, double> rates;
    std::map<std::string, benchmark::UserCounters> inTurn;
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
    summary(reporter.rates, "immediate, 8 posting threads", "BM_DispatcherPosters/real_time",
            "BM_MutexQueuePosters/real_time", 10.0);
    for (const char* submit : {"Callback", "EventObject"}) {
        for (const char* model : {"Bulk", "Hold"}) {
            for (const std::string& pending : {std::string("10000"), std::to_string(MANY_PENDING)}) {
                const std::string label = std::string("timers, ") + (model[0] == 'B' ? "bulk" : "hold") + ", " +
                                          pending + (submit[0] == 'C' ? "" : ", objects");
                summary(reporter.rates, label.c_str(),
                        (std::string("BM_Timers") + model + "_Dispatcher/" + submit + "/" + pending).c_str(),
                        (std::string("BM_Timers") + model + "_Btree/" + pending).c_str(), 0, 0);
            }
        }
    }
    std::printf("\nTimers in turn with the reference: absl::btree_multimap<int64_t, std::function<void()>> by fire\n"
                "time, fired by taking its first entry while due; delays 1 ms to %d s, hold steps of %d ms.\n",
                DELAY_SPAN / 1000, HOLD_STEP);
    for (const char* model : {"Bulk", "Hold"}) {
        for (const std::string& pending : {std::string("10000"), std::to_string(MANY_PENDING)}) {
            const auto it = reporter.inTurn.find(std::string("BM_TimersInTurn_") + model + "/" + pending);
            if (it == reporter.inTurn.end())
                continue;
            const auto& c = it->second;
            // Rates from the medians of the steps' nanoseconds per timer; the ratio is the
            // median of the pairs' ratios (reference time over ours: above 1 is faster).
            const double ratio = c.at("ratio").value > 0 ? 1.0 / c.at("ratio").value : 0.0;
            std::printf(
                "timers in turn, %s, %-8s %8.2f M/s   reference %8.2f M/s   ratio %5.2f   target ratio >= %.2f\n",
                model[0] == 'B' ? "bulk" : "hold", pending.c_str(), 1e3 / c.at("ours_ns").value,
                1e3 / c.at("reference_ns").value, ratio, pending == "10000" ? 1.0 : 0.8);
        }
    }
    benchmark::Shutdown();
    return 0;
}
