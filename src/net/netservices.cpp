#include "net/netservices.h"

#include <optional>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "core/logger.h"

ProxyManager g_proxy;

struct IoThread::Impl
{
    asio::io_context context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepAlive;
    std::thread thread;
};

IoThread::IoThread() : m_impl(std::make_unique<Impl>()) {}

IoThread::~IoThread() { stop(); }

asio::io_context& IoThread::context() { return m_impl->context; }

bool IoThread::isRunning() const { return m_impl->thread.joinable(); }

bool IoThread::start()
{
    if (isRunning())
        return true;
    m_impl->context.restart();
    m_impl->keepAlive.emplace(m_impl->context.get_executor());
    try {
        m_impl->thread = std::thread([impl = m_impl.get()] { impl->context.run(); });
    } catch (const std::system_error& e) {
        m_impl->keepAlive.reset();
        g_logger.error("unable to start an I/O thread: {}", e.what());
        return false;
    }
    return true;
}

void IoThread::stop()
{
    if (!isRunning())
        return;
    m_impl->keepAlive.reset();
    m_impl->context.stop();
    m_impl->thread.join();
}
