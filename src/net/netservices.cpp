/*
 * Runs an asio event loop on a thread of its own. start restarts the context, installs a work
 * guard so run() keeps waiting on an empty queue, and spawns a thread that clears running and
 * notifies when run() returns. stop drops the guard, waits up to the grace time for the loop to
 * drain, then stops the context and joins.
 */
#include "net/netservices.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "core/logger.h"

struct IoThread::Impl
{
    asio::io_context context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepAlive;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable ended;
    bool running = false;
};

IoThread::IoThread() : m_impl(std::make_unique<Impl>()) { }

IoThread::~IoThread() { stop(); }

asio::io_context& IoThread::context() { return m_impl->context; }

bool IoThread::isRunning() const { return m_impl->thread.joinable(); }

bool IoThread::start()
{
    if (isRunning())
        return true;
    // A context stopped by an earlier stop() returns from run() at once until restarted.
    m_impl->context.restart();
    m_impl->keepAlive.emplace(m_impl->context.get_executor());
    try {
        {
            std::lock_guard lock(m_impl->mutex);
            m_impl->running = true;
        }
        // The raw Impl pointer stays valid because the destructor calls stop, which joins the
        // thread first.
        m_impl->thread = std::thread([impl = m_impl.get()] {
            impl->context.run();
            std::lock_guard lock(impl->mutex);
            impl->running = false;
            impl->ended.notify_all();
        });
    } catch (const std::system_error& e) {
        m_impl->keepAlive.reset();
        m_impl->running = false;
        g_logger.error("unable to start an I/O thread: {}", e.what());
        return false;
    }
    return true;
}

void IoThread::stop(std::chrono::milliseconds grace)
{
    if (!isRunning())
        return;
    m_impl->keepAlive.reset();
    if (grace.count() > 0) {
        std::unique_lock lock(m_impl->mutex);
        // Returns early once run() ends because the queue drained without the guard; otherwise it
        // returns after the grace time.
        m_impl->ended.wait_for(lock, grace, [this] { return !m_impl->running; });
    }
    // Makes run() return even when work is still pending once the grace time has passed.
    m_impl->context.stop();
    m_impl->thread.join();
}
