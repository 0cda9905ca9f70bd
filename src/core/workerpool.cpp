/*
 * Runs callables on a fixed set of threads sharing one mutex-guarded queue. push appends and wakes
 * one worker; workers take tasks in queue order and count the ones in flight, and the last to
 * finish on an empty queue wakes wait() and the destructor. Destruction lets the workers drain the
 * queue and joins them, or ends the process past the shutdown limit.
 */
#include "core/workerpool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

WorkerPool g_workerPool;

unsigned WorkerPool::defaultThreadCount(unsigned hardwareThreads)
{
    // Subtracts in int so that 0 gives -1, clamped to 2, instead of wrapping; 8 gives 7 and 32
    // gives 12.
    const int wanted = static_cast<int>(hardwareThreads) - 1;
    return static_cast<unsigned>(std::clamp(wanted, 2, 12));
}

WorkerPool::WorkerPool(unsigned threads)
{
    m_threads.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { worker(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        m_taskReady.notify_all();
        if (!m_idle.wait_for(lock, m_shutdownLimit, [this] { return m_tasks.empty() && m_running == 0; })) {
            // The threads still use what the static destructors after this one tear down.
            static constexpr char message[] = "ERROR: a worker task did not end at exit: stopping at once\n";
            std::fflush(nullptr);
            // Written straight to the descriptor, after fflush has written out the stdio buffers
            // that _exit would otherwise drop along with the static destructors.
            [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof(message) - 1);
            ::_exit(EXIT_FAILURE);
        }
    }
    for (auto& thread : m_threads)
        thread.join();
}

void WorkerPool::push(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_taskReady.notify_one();
}

void WorkerPool::wait()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_tasks.empty() && m_running == 0; });
}

void WorkerPool::worker()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_taskReady.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // Queued tasks still run at shutdown, so nothing handed over is lost.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Counted under the same lock as the pop, so wait() never sees an empty queue and no
            // running task while a taken task has not yet begun.
            ++m_running;
        }
        task();
        {
            std::lock_guard lock(m_mutex);
            --m_running;
            if (m_tasks.empty() && m_running == 0)
                m_idle.notify_all();
        }
    }
}
