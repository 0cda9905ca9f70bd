#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/timer.h"

// Housekeeping run at the start of every logic pass: each job runs when its interval has
// passed since it last ran. The timers count from the program's start, so a job first runs
// one interval after start-up.
class PeriodicJobs
{
public:
    using Job = std::function<void()>;

    // Standard intervals, in clock milliseconds.
    static constexpr int64_t THING_TEXTURE_PURGE_INTERVAL = 2000;
    static constexpr int64_t TEXTURE_CACHE_PURGE_INTERVAL = 1800000;
    static constexpr int64_t GARBAGE_COLLECT_INTERVAL = 900000;

    void add(std::string name, int64_t intervalMillis, Job job);
    // Runs the jobs that are due, in the order they were added; called on the logic thread.
    void run();
    void clear() { m_jobs.clear(); }

private:
    struct Entry
    {
        std::string name;
        int64_t interval;
        Job job;
        Timer timer{0};
    };
    std::vector<Entry> m_jobs;
};

// Walks a number of categories in turn, a bounded batch of entries per step, so that a large
// catalogue never stalls one pass. Used to release the textures of long unused thing types.
class CategorySweep
{
public:
    static constexpr int THING_CATEGORIES = 4;
    static constexpr size_t THING_BATCH = 500;

    CategorySweep(int categories = THING_CATEGORIES, size_t batch = THING_BATCH)
        : m_categories(categories), m_batch(batch)
    { }

    // count(category) gives the entries of a category; visit(category, index) is called for
    // each entry of this step.
    void step(const std::function<size_t(int)>& count, const std::function<void(int, size_t)>& visit);

    int category() const { return m_category; }
    size_t position() const { return m_position; }

private:
    int m_categories;
    size_t m_batch;
    int m_category = 0;
    size_t m_position = 0;
};

// Idle texture limits, in milliseconds since last use.
constexpr int64_t THING_TEXTURE_IDLE_MILLIS = 60000;
constexpr int64_t CACHED_TEXTURE_IDLE_MILLIS = 1500000;

inline bool isIdleLongerThan(int64_t now, int64_t lastUse, int64_t idleMillis) { return now - lastUse > idleMillis; }

// Runs fn while holding the guard; does nothing when the guard is already held (a guarded
// garbage collection is running). Returns whether fn ran.
bool runGuarded(bool& guard, const std::function<void()>& fn);
