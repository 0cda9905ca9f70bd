#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

// The program's one pool of worker threads: the logic task, draw preparation, screenshot
// encoding, path searches and sound decoding all run here.
class WorkerPool
{
public:
    WorkerPool() : WorkerPool(defaultThreadCount(std::thread::hardware_concurrency())) { }
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // clamp(hardware threads - 1, 2, 12); a reported count of 0 gives 2.
    static unsigned defaultThreadCount(unsigned hardwareThreads);

    unsigned get_thread_count() const { return static_cast<unsigned>(m_threads.size()); }

    // How long destruction waits for the tasks still queued or running. A task that never ends
    // (the logic loop, when the process ends from inside a library while it runs) would hold
    // the exit forever: past the limit the process ends at once with a failure status.
    static constexpr std::chrono::milliseconds DEFAULT_SHUTDOWN_LIMIT{2000};
    void setShutdownLimit(std::chrono::milliseconds limit) { m_shutdownLimit = limit; }

    // Runs the callable on a pool thread; the future carries its result or its exception.
    template<typename F, typename R = std::invoke_result_t<std::decay_t<F>>> std::future<R> submit_task(F&& task)
    {
        auto packaged = std::make_shared<std::packaged_task<R()>>(std::forward<F>(task));
        std::future<R> future = packaged->get_future();
        push([packaged] { (*packaged)(); });
        return future;
    }

    // Runs the callable on a pool thread without a completion handle.
    void detach_task(std::function<void()> task) { push(std::move(task)); }

    // Blocks until every queued and running task has finished.
    void wait();

private:
    void push(std::function<void()> task);
    void worker();

    std::mutex m_mutex;
    std::condition_variable m_taskReady;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::thread> m_threads;
    unsigned m_running = 0;
    bool m_stopping = false;
    std::chrono::milliseconds m_shutdownLimit = DEFAULT_SHUTDOWN_LIMIT;
};

extern WorkerPool g_workerPool;
