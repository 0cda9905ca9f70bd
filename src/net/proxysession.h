#pragma once

// One game connection carried over relay proxies. Private to the networking layer.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "net/netclock.h"
#include "net/proxy.h"
#include "net/proxymanager.h"

class ProxySession : public std::enable_shared_from_this<ProxySession>
{
public:
    // How far past the next packet to deliver a received number may lie; frames further ahead
    // are dropped, so a peer cannot grow the reorder store without bound.
    static constexpr uint32_t REORDER_WINDOW = 4096;
    // Slots of the reorder ring, a power of two above the window: the numbers a session
    // accepts at one time never share a slot.
    static constexpr uint32_t REORDER_SLOTS = 8192;

    ProxySession(asio::io_context& context, uint16_t port, ProxyManager::RecvCallback recv,
                 ProxyManager::DisconnectCallback disconnect);

    uint32_t id() const { return m_id; }
    bool isTerminated() const { return m_terminated.load(std::memory_order_acquire); }

    // Any thread: posts the work to the I/O thread.
    void start(unsigned proxyLimit);
    void terminate(std::error_code error);
    void send(const ProxyManager::Packet& packet);

    // I/O thread.
    // Whether a data frame with this number is ignored entirely, its acknowledgement too: it
    // was delivered already, or lies beyond the window.
    bool ignores(uint32_t number) const { return number < m_nextIn || number - m_nextIn > REORDER_WINDOW; }
    void onProxyPacket(uint32_t number, uint32_t ack, proxyframe::Shared payload)
    {
        onProxyPacket(number, ack, std::move(payload), NetClock::now());
    }
    // The same for a frame that arrived at `now`: a link reads the clock once for all the
    // frames that one read brought.
    void onProxyPacket(uint32_t number, uint32_t ack, proxyframe::Shared payload, NetClock::time_point now);
    void selectProxies();
    size_t proxiesInUse() const { return m_proxies.size(); }
    bool uses(const std::shared_ptr<Proxy>& proxy) const { return m_proxies.count(proxy) > 0; }
    size_t unacknowledged() const { return m_outgoing.size(); }

    // The live session with this id (I/O thread).
    static std::shared_ptr<ProxySession> find(uint32_t id);
    static std::error_code endOfFile();
    static std::error_code timedOut();

private:
    void check(const std::error_code& error);
    void open(const std::shared_ptr<Proxy>& proxy);

    asio::io_context& m_context;
    const uint32_t m_id;
    const uint16_t m_port;
    const ProxyManager::RecvCallback m_recv;
    const ProxyManager::DisconnectCallback m_disconnect;
    std::atomic<bool> m_terminated{false};

    // I/O thread.
    NetTimer m_timer;
    std::set<std::shared_ptr<Proxy>> m_proxies;
    unsigned m_proxyLimit = 1;
    // Packets received ahead of their turn, at their number modulo REORDER_SLOTS; allocated
    // when the first one arrives. The slot of "next in" is always empty.
    std::vector<proxyframe::Shared> m_incoming;
    std::map<uint32_t, proxyframe::Shared> m_outgoing;
    uint32_t m_nextIn = 1;
    uint32_t m_nextOut = 1;
    NetClock::time_point m_lastReceive{};
};
