/*
 * Queues work for the main thread: posting from the main thread runs the task at once, and posting
 * from any other thread appends it under the mutex. Polling swaps the queue out under the lock and
 * runs the tasks outside it, so a task posted while a poll is running waits for the next poll.
 */
#include "graphics/mainthread.h"

#include <deque>
#include <mutex>

#include "core/clock.h"

namespace gfx {

namespace {
std::mutex s_mutex;
std::deque<std::function<void()>> s_tasks;
} // namespace

bool isMainThread() { return stdext::currentThreadId() == g_mainThreadId; }

void runOnMainThread(std::function<void()> task)
{
    if (isMainThread()) {
        task();
        return;
    }
    std::lock_guard lock(s_mutex);
    s_tasks.push_back(std::move(task));
}

void pollMainThreadTasks()
{
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(s_mutex);
        tasks.swap(s_tasks);
    }
    for (auto& task : tasks)
        task();
}

} // namespace gfx
