#include "core/stats.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "core/clock.h"

Stats g_stats;

namespace {

int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string_view cut(std::string_view name, size_t length) { return name.substr(0, std::min(name.size(), length)); }

// Right-aligns `value` so that it ends in column 50 after a name of up to 45 characters.
void appendNameAndColumn(std::string& out, std::string_view name, int64_t value)
{
    const std::string_view shown = cut(name, 45);
    fmt::format_to(std::back_inserter(out), "{}{:>{}}", shown, value, 50 - shown.size());
}

} // namespace

Stats::ScopedTimer::ScopedTimer(int kind, std::string name, std::string extra)
    : m_kind(kind), m_record(std::make_unique<StatRecord>(StatRecord{0, std::move(name), std::move(extra)})),
      m_startNanos(steadyNanos())
{
}

Stats::ScopedTimer::~ScopedTimer()
{
    m_record->elapsed = (steadyNanos() - m_startNanos) / 1000 - m_excluded;
    g_stats.addTiming(m_kind, std::move(m_record));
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
    std::lock_guard lock(m_mutex);
    KindRecord& kindRecord = m_kinds[kind];
    auto [it, inserted] = kindRecord.totals.try_emplace(record->name);
    if (inserted)
        it->second.extra = record->extra;
    ++it->second.calls;
    it->second.time += record->elapsed;
    if (record->elapsed > SLOW_MICROS)
        addSlow(kindRecord, std::move(record));
}

void Stats::addTimings(int kind, Batch& batch)
{
    if (validKind(kind)) {
        std::lock_guard lock(m_mutex);
        KindRecord& kindRecord = m_kinds[kind];
        for (auto& [name, total] : batch.m_totals) {
            Total& target = kindRecord.totals[name];
            target.calls += total.calls;
            target.time += total.time;
        }
        for (auto& sample : batch.m_slow)
            addSlow(kindRecord, std::move(sample));
    }
    batch.m_totals.clear();
    batch.m_slow.clear();
    batch.m_last = nullptr;
}

std::string Stats::get(int kind, int limit, bool pretty)
{
    if (!validKind(kind))
        return {};
    std::lock_guard lock(m_mutex);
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
            fmt::format_to(it, "{:>10}{:>10}{:>10}\n", total->time / 1000, total->time * 100 / sum, total->time * 100 / window);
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
    m_kinds[kind].resetTime = g_clock.micros();
    m_kinds[kind].totals.clear();
}

void Stats::clearSlow(int kind)
{
    if (!validKind(kind))
        return;
    std::lock_guard lock(m_mutex);
    m_kinds[kind].slow.clear();
}

void Stats::clearAll()
{
    std::lock_guard lock(m_mutex);
    for (KindRecord& kindRecord : m_kinds) {
        kindRecord.totals.clear();
        kindRecord.slow.clear();
    }
    m_sleepTime = 0;
}
