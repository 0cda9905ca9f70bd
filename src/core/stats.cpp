#include "core/stats.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/spinlock.h"
#include "core/stdext/neverdestroyed.h"

namespace {

// Never destroyed: widgets, things, textures and creatures report their end to it from any
// layer, also those that other globals' destructors release during the static teardown.
stdext::NeverDestroyed<Stats> s_stats;

} // namespace

constinit Stats& g_stats = s_stats.get();

// One thread's samples since the last merge. Its own thread takes the lock for samples by
// name and slow ones (a site's samples go in without it), a merge for a moment; the two meet
// only while a report is made.
struct Stats::ThreadBuffer
{
    // A site's samples: the owning thread adds without a lock (it alone writes), merges take
    // what was added since the last merge (only they touch the merged counts).
    struct SiteTotal
    {
        std::atomic<int64_t> calls{0};
        std::atomic<int64_t> time{0};
        int64_t mergedCalls = 0;
        int64_t mergedTime = 0;

        void add(int64_t elapsed)
        {
            calls.store(calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            time.store(time.load(std::memory_order_relaxed) + elapsed, std::memory_order_relaxed);
        }
    };
    struct SlowSample
    {
        uint64_t sequence;
        int kind;
        std::unique_ptr<StatRecord> record;
    };

    SpinLock lock;
    std::thread::id thread = std::this_thread::get_id();
    // Written by the owning thread alone (a plain load and store); read by the sums.
    std::atomic<int32_t> thingsCreated{0};
    std::atomic<int32_t> thingsDestroyed{0};
    std::array<absl::flat_hash_map<std::string, Total>, KIND_COUNT> totals;
    // By site index; grows (on its own thread) under the lock only, so merges read it safely.
    std::deque<SiteTotal> sites;
    // By kind, the newest MAX_SLOW only: a report keeps no more of a kind, and nothing may
    // ever ask for one, so an unbounded list would grow with every slow frame of a session.
    std::array<std::deque<SlowSample>, KIND_COUNT> slow;
};

namespace {

int64_t steadyNanos() { return stdext::stopwatchNanos(); }

std::string_view cut(std::string_view name, size_t length) { return name.substr(0, std::min(name.size(), length)); }

// Right-aligns `value` so that it ends in column 50 after a name of up to 45 characters.
void appendNameAndColumn(std::string& out, std::string_view name, int64_t value)
{
    const std::string_view shown = cut(name, 45);
    fmt::format_to(std::back_inserter(out), "{}{:>{}}", shown, value, 50 - shown.size());
}

} // namespace

Stats::ScopedTimer::ScopedTimer(int kind, std::string name, std::string extra)
    : m_kind(kind), m_name(std::move(name)), m_extra(std::move(extra)), m_startNanos(steadyNanos())
{ }

Stats::ScopedTimer::~ScopedTimer()
{
    g_stats.addTiming(m_kind, m_name, (steadyNanos() - m_startNanos) / 1000 - m_excluded, m_extra);
}

namespace {

std::atomic<uint64_t> g_nextStatsId{1};

} // namespace

Stats::Stats() : m_id(g_nextStatsId.fetch_add(1, std::memory_order_relaxed)) { }

namespace {

// One cache entry per thread: the program has one Stats, tests now and then another. The
// plain pointers need no thread-exit guard on the hot path; the buffer is held elsewhere.
thread_local uint64_t t_bufferOwner = 0;
thread_local Stats::ThreadBuffer* t_buffer = nullptr;

} // namespace

inline Stats::ThreadBuffer& Stats::localBuffer()
{
    if (t_bufferOwner == m_id) [[likely]]
        return *t_buffer;
    return attachBuffer();
}

Stats::ThreadBuffer& Stats::attachBuffer()
{
    thread_local std::shared_ptr<ThreadBuffer> held;
    std::lock_guard lock(m_buffersMutex);
    const auto self = std::this_thread::get_id();
    std::shared_ptr<ThreadBuffer> found;
    for (const auto& buffer : m_buffers) {
        if (buffer->thread == self) {
            found = buffer;
            break;
        }
    }
    if (!found) {
        found = std::make_shared<ThreadBuffer>();
        m_buffers.push_back(found);
    }
    held = std::move(found);
    t_bufferOwner = m_id;
    t_buffer = held.get();
    return *t_buffer;
}

namespace {

// Counts wrap as the shared counters did.
void countOne(std::atomic<int32_t>& counter)
{
    const auto next = static_cast<uint32_t>(counter.load(std::memory_order_relaxed)) + 1u;
    counter.store(static_cast<int32_t>(next), std::memory_order_relaxed);
}

int32_t addWrapping(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A count kept by each thread's buffer, with what the buffers of ended threads left behind.
template<typename Buffers, typename Field>
int32_t sumOverBuffers(std::mutex& mutex, const std::atomic<int32_t>& left, const Buffers& buffers, Field field)
{
    std::lock_guard lock(mutex);
    int32_t sum = left.load(std::memory_order_relaxed);
    for (const auto& buffer : buffers)
        sum = addWrapping(sum, ((*buffer).*field).load(std::memory_order_relaxed));
    return sum;
}

} // namespace

void Stats::thingCreated() { countOne(localBuffer().thingsCreated); }

void Stats::thingDestroyed() { countOne(localBuffer().thingsDestroyed); }

int32_t Stats::getThingsCreated() const
{
    return sumOverBuffers(m_buffersMutex, m_thingsCreated, m_buffers, &ThreadBuffer::thingsCreated);
}

int32_t Stats::getThingsDestroyed() const
{
    return sumOverBuffers(m_buffersMutex, m_thingsDestroyed, m_buffers, &ThreadBuffer::thingsDestroyed);
}

void Stats::keepSlow(ThreadBuffer& buffer, int kind, std::unique_ptr<StatRecord> sample)
{
    std::deque<ThreadBuffer::SlowSample>& kept = buffer.slow[kind];
    if (kept.size() >= MAX_SLOW)
        kept.pop_front();
    kept.push_back({m_slowSequence.fetch_add(1, std::memory_order_relaxed), kind, std::move(sample)});
}

const Stats::Site* Stats::site(int kind, std::string_view name)
{
    if (!validKind(kind))
        return nullptr;
    std::lock_guard lock(m_buffersMutex);
    auto& index = m_siteIndex[kind];
    const auto it = index.find(absl::string_view(name.data(), name.size()));
    if (it != index.end())
        return it->second;
    m_sites.push_back(std::unique_ptr<Site>(new Site(kind, m_sites.size(), std::string(name))));
    const Site* site = m_sites.back().get();
    index.emplace(std::string(name), site);
    return site;
}

void Stats::addTiming(const Site& site, int64_t elapsedMicros)
{
    ThreadBuffer& buffer = localBuffer();
    if (site.m_index < buffer.sites.size() && elapsedMicros <= SLOW_MICROS) {
        buffer.sites[site.m_index].add(elapsedMicros);
        return;
    }
    std::lock_guard lock(buffer.lock);
    while (buffer.sites.size() <= site.m_index)
        buffer.sites.emplace_back();
    buffer.sites[site.m_index].add(elapsedMicros);
    if (elapsedMicros > SLOW_MICROS)
        keepSlow(buffer, site.m_kind, std::make_unique<StatRecord>(StatRecord{elapsedMicros, site.m_name, {}}));
}

void Stats::addTiming(int kind, std::string_view name, int64_t elapsedMicros, std::string_view extra)
{
    if (!validKind(kind))
        return;
    ThreadBuffer& buffer = localBuffer();
    std::lock_guard lock(buffer.lock);
    auto& totals = buffer.totals[kind];
    auto it = totals.find(absl::string_view(name.data(), name.size()));
    if (it == totals.end()) {
        it = totals.emplace(std::string(name), Total{}).first;
        it->second.extra.assign(extra);
    }
    ++it->second.calls;
    it->second.time += elapsedMicros;
    if (elapsedMicros > SLOW_MICROS)
        keepSlow(buffer, kind,
                 std::make_unique<StatRecord>(StatRecord{elapsedMicros, std::string(name), std::string(extra)}));
}

void Stats::Batch::add(std::string_view name, int64_t elapsed)
{
    // Most polls run many events of a few names, often the same one in a row.
    if (!m_last || name != m_lastName) {
        auto it = m_totals.find(absl::string_view(name.data(), name.size()));
        if (it == m_totals.end())
            it = m_totals.emplace(std::string(name), Total{}).first;
        m_last = &it->second;
        m_lastName.assign(name);
    }
    ++m_last->calls;
    m_last->time += elapsed;
    if (elapsed > SLOW_MICROS)
        m_slow.push_back(std::make_unique<StatRecord>(StatRecord{elapsed, std::string(name), {}}));
}

void Stats::addSlow(KindRecord& record, std::unique_ptr<StatRecord> sample)
{
    if (record.slow.size() >= MAX_SLOW)
        record.slow.pop_front();
    record.slow.push_back(std::move(sample));
}

void Stats::addTiming(int kind, std::unique_ptr<StatRecord> record)
{
    if (!validKind(kind) || !record)
        return;
    ThreadBuffer& buffer = localBuffer();
    std::lock_guard lock(buffer.lock);
    auto [it, inserted] = buffer.totals[kind].try_emplace(record->name);
    if (inserted)
        it->second.extra = record->extra;
    ++it->second.calls;
    it->second.time += record->elapsed;
    if (record->elapsed > SLOW_MICROS)
        keepSlow(buffer, kind, std::move(record));
}

void Stats::addTimings(int kind, Batch& batch)
{
    if (validKind(kind) && !batch.empty()) {
        ThreadBuffer& buffer = localBuffer();
        std::lock_guard lock(buffer.lock);
        auto& totals = buffer.totals[kind];
        for (auto& [name, total] : batch.m_totals) {
            Total& target = totals[name];
            target.calls += total.calls;
            target.time += total.time;
        }
        for (auto& sample : batch.m_slow)
            keepSlow(buffer, kind, std::move(sample));
    }
    batch.m_totals.clear();
    batch.m_slow.clear();
    batch.m_last = nullptr;
}

void Stats::mergeBuffers()
{
    std::vector<ThreadBuffer::SlowSample> slow;
    std::lock_guard buffersLock(m_buffersMutex);
    for (auto it = m_buffers.begin(); it != m_buffers.end();) {
        ThreadBuffer& buffer = **it;
        {
            std::lock_guard lock(buffer.lock);
            for (int kind = 0; kind < KIND_COUNT; ++kind) {
                auto& target = m_kinds[kind].totals;
                for (auto& [name, total] : buffer.totals[kind]) {
                    auto [entry, inserted] = target.try_emplace(name);
                    if (inserted)
                        entry->second.extra = std::move(total.extra);
                    entry->second.calls += total.calls;
                    entry->second.time += total.time;
                }
                buffer.totals[kind].clear();
            }
            for (size_t i = 0; i < buffer.sites.size(); ++i) {
                ThreadBuffer::SiteTotal& total = buffer.sites[i];
                const int64_t calls = total.calls.load(std::memory_order_relaxed);
                const int64_t time = total.time.load(std::memory_order_relaxed);
                if (calls == total.mergedCalls && time == total.mergedTime)
                    continue;
                const Site& site = *m_sites[i];
                Total& entry = m_kinds[site.m_kind].totals[site.m_name];
                entry.calls += static_cast<int32_t>(calls - total.mergedCalls);
                entry.time += time - total.mergedTime;
                total.mergedCalls = calls;
                total.mergedTime = time;
            }
            for (auto& kept : buffer.slow) {
                for (auto& sample : kept)
                    slow.push_back(std::move(sample));
                kept.clear();
            }
        }
        // The buffer of a thread that has ended is only held here: it is empty now but for
        // its thing counts, which the totals take over.
        if (it->use_count() == 1) {
            m_thingsCreated.fetch_add(buffer.thingsCreated.load(std::memory_order_relaxed), std::memory_order_relaxed);
            m_thingsDestroyed.fetch_add(buffer.thingsDestroyed.load(std::memory_order_relaxed),
                                        std::memory_order_relaxed);
            it = m_buffers.erase(it);
        } else {
            ++it;
        }
    }
    std::sort(slow.begin(), slow.end(), [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
    for (auto& sample : slow)
        addSlow(m_kinds[sample.kind], std::move(sample.record));
}

std::string Stats::get(int kind, int limit, bool pretty)
{
    if (!validKind(kind))
        return {};
    std::lock_guard lock(m_mutex);
    mergeBuffers();
    const KindRecord& kindRecord = m_kinds[kind];

    std::vector<std::pair<std::string_view, const Total*>> sorted;
    sorted.reserve(kindRecord.totals.size());
    int64_t sum = 0;
    for (const auto& [name, total] : kindRecord.totals) {
        sorted.emplace_back(name, &total);
        sum += total.time;
    }
    const int64_t now = g_clock.micros();
    const int64_t window = now - kindRecord.resetTime;
    if (sorted.empty() || sum == 0 || window == 0)
        return {};
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.second->time != b.second->time ? a.second->time > b.second->time : a.first < b.first;
    });

    std::string out;
    auto it = std::back_inserter(out);
    if (pretty)
        fmt::format_to(it, "Function{:>42}{:>10}{:>10}{:>10}\n", "Calls", "Time (ms)", "Time (%)", "Cpu (%)");
    else
        fmt::format_to(it, "Stats|{}|{}|{}|{}|{}\n", kind, limit, now, sum, window);

    int row = 0;
    for (const auto& [name, total] : sorted) {
        if (row++ > limit)
            break;
        if (pretty) {
            appendNameAndColumn(out, name, total->calls);
            fmt::format_to(it, "{:>10}{:>10}{:>10}\n", total->time / 1000, total->time * 100 / sum,
                           total->time * 100 / window);
        } else {
            fmt::format_to(it, "{}|{}|{}\n", name, total->calls, total->time);
        }
    }
    return out;
}

std::string Stats::getSlow(int kind, int limit, unsigned minimumMillis, bool pretty)
{
    if (!validKind(kind))
        return {};
    std::lock_guard lock(m_mutex);
    mergeBuffers();
    std::string out;
    auto it = std::back_inserter(out);
    if (pretty)
        fmt::format_to(it, "Function{:>42}{:>20}\n", "Time (ms)", "Extra description");
    else
        fmt::format_to(it, "Slow|{}|{}|{}|{}\n", kind, limit, minimumMillis, g_clock.micros());

    const int64_t minimum = static_cast<int64_t>(minimumMillis) * 1000;
    int row = 0;
    for (const auto& sample : m_kinds[kind].slow) {
        if (sample->elapsed < minimum)
            continue;
        if (row++ > limit)
            break;
        if (pretty) {
            appendNameAndColumn(out, sample->name, sample->elapsed / 1000);
            fmt::format_to(it, "{:>20}\n", sample->extra);
        } else {
            fmt::format_to(it, "{}|{}|{}\n", sample->name, sample->elapsed, sample->extra);
        }
    }
    return out;
}

void Stats::clear(int kind)
{
    if (!validKind(kind))
        return;
    std::lock_guard lock(m_mutex);
    mergeBuffers();
    m_kinds[kind].resetTime = g_clock.micros();
    m_kinds[kind].totals.clear();
}

void Stats::clearSlow(int kind)
{
    if (!validKind(kind))
        return;
    std::lock_guard lock(m_mutex);
    mergeBuffers();
    m_kinds[kind].slow.clear();
}

void Stats::clearAll()
{
    std::lock_guard lock(m_mutex);
    mergeBuffers();
    for (KindRecord& kindRecord : m_kinds) {
        kindRecord.totals.clear();
        kindRecord.slow.clear();
    }
    m_sleepTime = 0;
}
