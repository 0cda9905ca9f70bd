/*
 * Runs jobs at fixed intervals, walks categories in bounded batches, and guards a function against
 * being run again while it is already running.
 */
#include "core/periodicjobs.h"

#include <algorithm>

void PeriodicJobs::add(std::string name, int64_t intervalMillis, Job job)
{
    m_jobs.push_back({std::move(name), intervalMillis, std::move(job)});
}

void PeriodicJobs::run()
{
    for (auto& entry : m_jobs) {
        if (entry.timer.ticksElapsed() < entry.interval)
            continue;
        // The timer restarts before the job runs, so the interval counts from the start of each
        // run.
        entry.timer.restart();
        entry.job();
    }
}

void CategorySweep::step(const std::function<size_t(int)>& count, const std::function<void(int, size_t)>& visit)
{
    // A category index past the end wraps the sweep back to the first category.
    if (m_category >= m_categories) {
        m_category = 0;
        m_position = 0;
    }
    const size_t total = count(m_category);
    const size_t end = std::min(total, m_position + m_batch);
    for (size_t i = m_position; i < end; ++i)
        visit(m_category, i);
    m_position = end;
    // For example, 1200 entries with a batch of 500 take three steps: 0–499, 500–999, then
    // 1000–1199, after which the next category begins. An empty category passes in one step.
    if (end == total) {
        m_position = 0;
        ++m_category;
    }
}

bool runGuarded(bool& guard, const std::function<void()>& fn)
{
    if (guard)
        return false;
    guard = true;
    struct Release
    {
        bool& flag;
        // The destructor clears the guard even when fn throws.
        ~Release() { flag = false; }
    } release{guard};
    fn();
    return true;
}
