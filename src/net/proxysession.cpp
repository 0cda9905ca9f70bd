/*
 * Carries one game connection over several relay proxies at once. Each outgoing packet gets a
 * sequence number, goes out through every proxy in use and stays in m_outgoing until an ack covers
 * it, so a newly opened proxy can replay it. Incoming frames pass through a reorder ring that
 * delivers them in order once each, whichever proxy brought them. start, terminate and send post
 * their work to the I/O context. check repeats every 500 ms, ends the session after 30 s without a
 * received frame and picks the proxies again.
 */
#include "net/proxysession.h"

#include <chrono>

#include <asio/error.hpp>
#include <asio/post.hpp>

namespace {

using namespace std::chrono_literals;

constexpr auto CHECK_INTERVAL = 500ms;
constexpr auto RECEIVE_TIMEOUT = 30000ms;

std::map<uint32_t, std::weak_ptr<ProxySession>>& sessionRegistry()
{
    // Function-local static, touched by posted work and by find.
    static std::map<uint32_t, std::weak_ptr<ProxySession>> sessions;
    return sessions;
}

uint32_t newSessionId()
{
    // The id is the low 32 bits of the steady clock in nanoseconds; 0 is turned into 1.
    const auto id = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    return id == 0 ? 1 : id;
}

} // namespace

ProxySession::ProxySession(asio::io_context& context, uint16_t port, ProxyManager::RecvCallback recv,
                           ProxyManager::DisconnectCallback disconnect)
    : m_context(context), m_id(newSessionId()), m_port(port), m_recv(std::move(recv)),
      m_disconnect(std::move(disconnect)), m_timer(context)
{ }

std::error_code ProxySession::endOfFile() { return asio::error::eof; }

std::error_code ProxySession::timedOut() { return asio::error::timed_out; }

std::shared_ptr<ProxySession> ProxySession::find(uint32_t id)
{
    auto& registry = sessionRegistry();
    const auto it = registry.find(id);
    if (it == registry.end())
        return nullptr;
    auto session = it->second.lock();
    return session && !session->isTerminated() ? session : nullptr;
}

void ProxySession::start(unsigned proxyLimit)
{
    // If terminate ran before this posted work, the session never registers or arms its timer.
    asio::post(m_context, [self = shared_from_this(), proxyLimit] {
        if (self->isTerminated())
            return;
        self->m_proxyLimit = proxyLimit;
        sessionRegistry()[self->m_id] = self;
        self->m_lastReceive = NetClock::now();
        self->check({});
    });
}

void ProxySession::terminate(std::error_code error)
{
    // Only the first terminate posts the cleanup, so the disconnect callback runs at most once.
    if (m_terminated.exchange(true, std::memory_order_acq_rel))
        return;
    asio::post(m_context, [self = shared_from_this(), error] {
        auto& registry = sessionRegistry();
        const auto it = registry.find(self->m_id);
        // Erased only when the entry is this session or expired, so a newer session that took the
        // same id keeps its entry.
        if (it != registry.end() && (it->second.expired() || it->second.lock() == self))
            registry.erase(it);
        if (self->m_disconnect)
            self->m_disconnect(error);
        for (const auto& proxy : self->m_proxies)
            proxy->sendClose(self->m_id);
        self->m_proxies.clear();
        // Cancelling hands the pending check an error, so the timer loop ends and releases its
        // reference.
        self->m_timer.cancel();
    });
}

void ProxySession::check(const std::error_code& error)
{
    if (error || isTerminated())
        return;
    // A frame last received 30.2 s ago exceeds RECEIVE_TIMEOUT and ends the session with
    // timed_out.
    if (NetClock::now() - m_lastReceive > RECEIVE_TIMEOUT) {
        terminate(timedOut());
        return;
    }
    // The next check is armed before this one's selection acts, so whoever sees a proxy opened
    // by it can count on the next check being due CHECK_INTERVAL from now.
    m_timer.expires_after(CHECK_INTERVAL);
    m_timer.async_wait([self = shared_from_this()](const std::error_code& e) { self->check(e); });
    selectProxies();
}

void ProxySession::selectProxies()
{
    const auto& registry = Proxy::registry();
    // Proxies ended by their owner are no longer in the registry: they leave like links that
    // are no longer ready, so that a ready proxy can take their place.
    std::erase_if(m_proxies, [&registry](const std::shared_ptr<Proxy>& proxy) { return registry.count(proxy) == 0; });

    // Lower scores rank better. candidate is the best ready proxy not yet in use; best and worst
    // rank the ready proxies in use.
    std::shared_ptr<Proxy> candidate, best, worst;
    for (const auto& proxy : registry) {
        const bool inUse = m_proxies.count(proxy) > 0;
        if (proxy->state() != Proxy::Ready) {
            if (inUse)
                m_proxies.erase(proxy);
            continue;
        }
        const uint32_t score = proxy->score();
        if (!inUse) {
            if (!candidate || score < candidate->score())
                candidate = proxy;
            continue;
        }
        if (!best || score < best->score())
            best = proxy;
        if (!worst || score > worst->score())
            worst = proxy;
    }
    if (!candidate)
        return;
    // Opens while the count differs from the limit, or swaps in a clearly better link. With limit
    // 2, in-use scores 50 and 90 and candidate 60: 90 > 80, so 60 opens, the count reaches 3 and
    // 90 is closed. With candidate 75, 90 > 95 fails and nothing changes. With a limit of 1, worst
    // equals best, so no swap is made.
    if (m_proxies.size() != m_proxyLimit || (worst && worst != best && worst->score() > candidate->score() + 20))
        open(candidate);
    // At most one proxy is dropped per check.
    if (m_proxies.size() > m_proxyLimit && worst) {
        worst->sendClose(m_id);
        m_proxies.erase(worst);
    }
}

void ProxySession::open(const std::shared_ptr<Proxy>& proxy)
{
    // The OPEN frame names the target port. The unacknowledged frames are then replayed in number
    // order, so the new link carries everything the peer still lacks.
    proxy->send(proxyframe::make(m_id, proxyframe::OPEN, m_port));
    proxy->addSession();
    m_proxies.insert(proxy);
    for (const auto& [number, frame] : m_outgoing)
        proxy->send(frame);
}

void ProxySession::send(const ProxyManager::Packet& packet)
{
    // Checked on the calling thread: an empty, null or oversized packet ends the session instead
    // of being sent.
    if (!packet || packet->empty() || packet->size() > proxyframe::MAX_PACKET) {
        terminate(endOfFile());
        return;
    }
    asio::post(m_context, [self = shared_from_this(), packet] {
        if (self->isTerminated())
            return;
        // Numbers start at 1. The ack sent is m_nextIn - 1, the last number delivered, so 0 means
        // nothing has been delivered yet.
        const uint32_t number = self->m_nextOut++;
        auto frame = proxyframe::make(self->m_id, number, self->m_nextIn - 1, packet->data(), packet->size());
        self->m_outgoing[number] = frame;
        for (const auto& proxy : self->m_proxies)
            proxy->send(frame);
    });
}

void ProxySession::onProxyPacket(uint32_t number, uint32_t ack, proxyframe::Shared payload, NetClock::time_point now)
{
    // An ignored frame does not reset the receive timeout.
    if (ignores(number))
        return;
    if (!m_outgoing.empty())
        m_outgoing.erase(m_outgoing.begin(), m_outgoing.upper_bound(ack));
    m_lastReceive = now;
    if (number != m_nextIn) {
        if (m_incoming.empty())
            m_incoming.resize(REORDER_SLOTS);
        // With m_nextIn 10, number 12 goes to slot 12. Accepted numbers span at most 4097 values,
        // fewer than 8192 slots, so two of them never share a slot.
        proxyframe::Shared& slot = m_incoming[number % REORDER_SLOTS];
        if (!slot) // the first copy to arrive wins
            slot = std::move(payload);
        return;
    }
    // The packet due, then every one held behind it; a moved slot is left empty. The callback
    // takes each packet over (no count to raise and drop).
    for (proxyframe::Shared next = std::move(payload); next;) {
        ++m_nextIn;
        if (m_recv)
            m_recv(std::move(next));
        // The callback may have terminated the session, so delivery stops there.
        if (isTerminated() || m_incoming.empty())
            return;
        // Moving out leaves the slot empty, which keeps the slot of the next expected number
        // empty.
        next = std::move(m_incoming[m_nextIn % REORDER_SLOTS]);
    }
}
