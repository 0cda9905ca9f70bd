/*
 * Keeps weak references to the relay proxies and proxy sessions it creates, so a proxy or session
 * that nothing else holds drops out of the lists and is never kept alive by the manager. Each
 * proxy and session is built on the IoThread's context and started at once. Proxies are matched by
 * host and port, sessions by id. clear ends sessions before proxies, and terminate calls clear
 * before it stops the loop so that the close work is already queued. Every query goes through
 * proxies(), which locks each weak pointer and skips the expired ones.
 */
#include "net/proxymanager.h"

#include <algorithm>
#include <chrono>

#include <asio/post.hpp>

#include "net/proxy.h"
#include "net/proxysession.h"

ProxyManager g_proxy;

namespace {

// How long terminate lets the close frames of the ended sessions leave before it stops the loop.
constexpr std::chrono::milliseconds THREAD_STOP_GRACE{100};

// Key of the result maps: host "relay" with port 7171 gives "relay:7171".
std::string proxyKey(const Proxy& proxy) { return proxy.host() + ":" + std::to_string(proxy.port()); }

} // namespace

ProxyManager::ProxyManager() = default;

ProxyManager::~ProxyManager() { terminate(); }

bool ProxyManager::start() { return m_thread.start(); }

void ProxyManager::terminate()
{
    // With no loop running there is nothing to stop; only the lists are emptied.
    if (!m_thread.isRunning()) {
        clear();
        return;
    }
    clear();
    m_thread.stop(THREAD_STOP_GRACE);
    // Work the stopped loop never ran still holds proxies and sessions: release it.
    m_thread.context().restart();
    m_thread.context().poll();
}

void ProxyManager::addProxy(const std::string& host, uint16_t port, int priority)
{
    // The duplicate check skips terminated proxies, so re-adding a host and port that is still
    // closing creates a fresh proxy.
    for (const auto& weak : m_proxies) {
        const auto proxy = weak.lock();
        if (proxy && !proxy->isTerminated() && proxy->host() == host && proxy->port() == port)
            return;
    }
    auto proxy = std::make_shared<Proxy>(m_thread.context(), host, port, priority);
    proxy->start();
    m_proxies.push_back(proxy);
}

void ProxyManager::removeProxy(const std::string& host, uint16_t port)
{
    // Expired entries are pruned on the way, and every live entry with this host and port is
    // terminated and removed.
    std::erase_if(m_proxies, [&](const std::weak_ptr<Proxy>& weak) {
        const auto proxy = weak.lock();
        if (!proxy)
            return true;
        if (proxy->host() != host || proxy->port() != port)
            return false;
        proxy->terminate();
        return true;
    });
}

void ProxyManager::clear()
{
    for (const auto& weak : m_sessions)
        if (const auto session = weak.lock())
            session->terminate(ProxySession::endOfFile());
    m_sessions.clear();
    for (const auto& weak : m_proxies)
        if (const auto proxy = weak.lock())
            proxy->terminate();
    m_proxies.clear();
}

// Clamped to at least 1: 0 or -3 become 1. Only sessions added later get the new limit, because
// addSession passes it at start.
void ProxyManager::setMaxActiveProxies(int count) { m_maxActiveProxies = std::max(count, 1); }

std::vector<std::shared_ptr<Proxy>> ProxyManager::proxies()
{
    std::vector<std::shared_ptr<Proxy>> live;
    for (const auto& weak : m_proxies)
        if (auto proxy = weak.lock())
            live.push_back(std::move(proxy));
    return live;
}

std::map<std::string, uint32_t> ProxyManager::getProxies()
{
    std::map<std::string, uint32_t> result;
    for (const auto& proxy : proxies())
        result[proxyKey(*proxy)] = proxy->ping();
    return result;
}

std::map<std::string, std::string> ProxyManager::getProxiesDebugInfo()
{
    std::map<std::string, std::string> result;
    for (const auto& proxy : proxies())
        result[proxyKey(*proxy)] = proxy->debugInfo();
    return result;
}

int ProxyManager::getPing()
{
    uint32_t best = 0;
    for (const auto& proxy : proxies()) {
        const uint32_t ping = proxy->ping();
        // A ping of 0 means no measurement yet and is skipped: pings 0, 80 and 45 give 45.
        if (ping != 0 && (best == 0 || ping < best))
            best = ping;
    }
    return static_cast<int>(best);
}

uint32_t ProxyManager::addSession(uint16_t port, RecvCallback recv, DisconnectCallback disconnect)
{
    auto session = std::make_shared<ProxySession>(m_thread.context(), port, std::move(recv), std::move(disconnect));
    session->start(static_cast<unsigned>(m_maxActiveProxies));
    m_sessions.push_back(session);
    return session->id();
}

void ProxyManager::removeSession(uint32_t id)
{
    std::erase_if(m_sessions, [id](const std::weak_ptr<ProxySession>& weak) {
        const auto session = weak.lock();
        if (!session)
            return true;
        if (session->id() != id)
            return false;
        session->terminate(ProxySession::endOfFile());
        return true;
    });
}

// When no live session has this id, the packet is dropped without any report.
void ProxyManager::send(uint32_t id, Packet packet)
{
    for (const auto& weak : m_sessions) {
        const auto session = weak.lock();
        if (session && session->id() == id) {
            session->send(packet);
            return;
        }
    }
}
