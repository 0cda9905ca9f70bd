#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

class UIWidget;

// One timed piece of work.
struct StatRecord
{
    int64_t elapsed = 0; // microseconds
    std::string name;
    std::string extra;
};
using LuaCallStatRecord = StatRecord;

// How the statistics see the widget tree, installed by the UI layer, which owns widgets.
struct StatsWidgetInspector
{
    std::function<UIWidget*()> root;
    std::function<std::vector<UIWidget*>(UIWidget*)> children;
    std::function<std::string(UIWidget*)> id;
    std::function<std::string(UIWidget*)> source;
    std::function<int(UIWidget*)> useCount;
};

// Timing samples per kind and name, slow samples kept one by one, and live object
// counts, rendered as text reports for scripts.
class Stats
{
public:
    static constexpr int KIND_COUNT = 7;
    // The kinds of timing samples.
    static constexpr int KIND_LOGIC_POLL = 1;
    static constexpr int KIND_DRAWING = 2;
    static constexpr int KIND_EVENT = 3;
    static constexpr int KIND_SCRIPT_CALLBACK = 4;
    static constexpr int KIND_SERVER_MESSAGE = 6;
    static constexpr int64_t SLOW_MICROS = 1000;
    static constexpr size_t MAX_SLOW = 10001;

    // Times a scope and hands the sample over when it ends, also on an exception.
    class ScopedTimer
    {
    public:
        ScopedTimer(int kind, std::string name, std::string extra = {});
        ~ScopedTimer();
        ScopedTimer(const ScopedTimer&) = delete;
        ScopedTimer& operator=(const ScopedTimer&) = delete;

        // Microseconds to leave out of the sample, such as time spent waiting.
        void setExcluded(int64_t micros) { m_excluded = micros; }

    private:
        int m_kind;
        std::string m_name;
        std::string m_extra;
        int64_t m_excluded = 0;
        int64_t m_startNanos;
    };

    // A kind and a name registered once, for work timed over and over from one place: its
    // samples go in without building or looking up the name. Lives as long as the Stats.
    class Site
    {
    public:
        int kind() const { return m_kind; }
        const std::string& name() const { return m_name; }

    private:
        friend class Stats;
        Site(int kind, size_t index, std::string name) : m_kind(kind), m_index(index), m_name(std::move(name)) { }
        int m_kind;
        size_t m_index;
        std::string m_name;
    };

    // Gathers many samples on one thread and hands them over under one lock; the
    // dispatchers time every event through one.
    class Batch
    {
    public:
        void add(std::string_view name, int64_t elapsed);
        bool empty() const { return m_totals.empty() && m_slow.empty(); }

    private:
        friend class Stats;
        struct Total
        {
            int32_t calls = 0;
            int64_t time = 0;
        };
        absl::flat_hash_map<std::string, Total> m_totals;
        std::string m_lastName;
        Total* m_last = nullptr;
        std::vector<std::unique_ptr<StatRecord>> m_slow;
    };

    Stats();
    Stats(const Stats&) = delete;
    Stats& operator=(const Stats&) = delete;

    // Samples go to a buffer of the calling thread, without a lock that another thread takes
    // except while a report or a clear merges the buffers.
    void addTiming(int kind, std::unique_ptr<StatRecord> record);
    void addTiming(int kind, std::string_view name, int64_t elapsedMicros, std::string_view extra = {});
    // The site of a kind and name (null for a kind outside 0..6); the same one on every call.
    const Site* site(int kind, std::string_view name);
    void addTiming(const Site& site, int64_t elapsedMicros);
    // Takes the batch's samples and leaves it empty.
    void addTimings(int kind, Batch& batch);

    int types() const { return KIND_COUNT; }
    std::string get(int kind, int limit, bool pretty);
    std::string getSlow(int kind, int limit, unsigned minimumMillis, bool pretty);
    void clear(int kind);
    void clearSlow(int kind);
    void clearAll();

    int64_t getSleepTime() const { return m_sleepTime; }
    void resetSleepTime() { m_sleepTime = 0; }

    // Widgets are built and destroyed on the script thread only.
    void addWidget(UIWidget* widget);
    void removeWidget(UIWidget* widget);
    void setWidgetInspector(StatsWidgetInspector inspector) { m_inspector = std::move(inspector); }
    std::string getWidgetsInfo(int limit, bool pretty);

    void textureCreated() { bump(m_texturesCreated); }
    void textureDestroyed() { bump(m_texturesDestroyed); }
    // Things come and go by the thousand as the map view moves: each thread counts its own,
    // without a locked instruction, and a reading adds the threads' counts up.
    void thingCreated();
    void thingDestroyed();
    int32_t getThingsCreated() const;
    int32_t getThingsDestroyed() const;
    void creatureCreated() { bump(m_creaturesCreated); }
    void creatureDestroyed() { bump(m_creaturesDestroyed); }
    int32_t getCreaturesCreated() const { return m_creaturesCreated.load(std::memory_order_relaxed); }
    int32_t getCreaturesDestroyed() const { return m_creaturesDestroyed.load(std::memory_order_relaxed); }

private:
    struct Total
    {
        int32_t calls = 0;
        int64_t time = 0;
        std::string extra;
    };
    struct KindRecord
    {
        absl::flat_hash_map<std::string, Total> totals;
        std::deque<std::unique_ptr<StatRecord>> slow;
        int64_t resetTime = 0;
    };

public:
    struct ThreadBuffer;

private:
    static bool validKind(int kind) { return kind >= 0 && kind < KIND_COUNT; }
    static void bump(std::atomic<int32_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }
    void addSlow(KindRecord& record, std::unique_ptr<StatRecord> sample);
    ThreadBuffer& localBuffer();
    // Finds or makes the calling thread's buffer and caches it.
    [[gnu::noinline]] ThreadBuffer& attachBuffer();
    void keepSlow(ThreadBuffer& buffer, int kind, std::unique_ptr<StatRecord> sample);
    // Moves every thread's samples into the kind records; m_mutex held.
    void mergeBuffers();

    std::atomic<int64_t> m_sleepTime{0};
    std::array<KindRecord, KIND_COUNT> m_kinds;
    absl::flat_hash_set<UIWidget*> m_widgets;
    StatsWidgetInspector m_inspector;
    std::atomic<int32_t> m_widgetsCreated{0}, m_widgetsDestroyed{0};
    std::atomic<int32_t> m_texturesCreated{0}, m_texturesDestroyed{0};
    // The things counted by threads whose buffers are gone; the live buffers hold the rest.
    std::atomic<int32_t> m_thingsCreated{0}, m_thingsDestroyed{0};
    std::atomic<int32_t> m_creaturesCreated{0}, m_creaturesDestroyed{0};
    // Guards the kind records, which only merges, reports and clears touch.
    std::mutex m_mutex;
    const uint64_t m_id;
    // The buffers of the threads that added samples; a thread that ended leaves its buffer
    // here until the next merge.
    mutable std::mutex m_buffersMutex;
    std::vector<std::shared_ptr<ThreadBuffer>> m_buffers;
    std::vector<std::unique_ptr<Site>> m_sites;
    absl::flat_hash_map<std::string, const Site*> m_siteIndex[KIND_COUNT];
    // Orders slow samples of different threads as they arrived.
    std::atomic<uint64_t> m_slowSequence{0};
};

// Never destroyed: objects of any layer released during the static teardown still report to it.
extern Stats& g_stats;
