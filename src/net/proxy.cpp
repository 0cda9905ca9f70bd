#include "net/proxy.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <utility>

#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "core/stdext/bytes.h"
#include "net/connection.h"
#include "net/proxysession.h"

namespace {

using namespace std::chrono_literals;

constexpr auto CHECK_INTERVAL = 2500ms;
constexpr uint32_t SLACK_MS = 50;
constexpr uint32_t CONNECT_LIMIT_MS = 12500;
constexpr uint32_t READY_PING_LIMIT_MS = 7500;
constexpr uint32_t FAILED_PING = 5000;
constexpr int SOCKET_BUFFER = 65536;
// Room for the largest frame (2 + 65535 bytes) behind the rest of the one before it, and for
// more frames read at once.
constexpr size_t RECEIVE_BUFFER = 2 * 65536;
// The most frames one gathered write takes: what asio passes to one system call.
constexpr size_t MAX_GATHER = 64;

const uint32_t g_startStamp = static_cast<uint32_t>(
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());

// Adds to a counter that only the I/O thread writes (others only read it): a plain load and
// store, not a locked read-modify-write for every frame.
void bump(std::atomic<int>& counter, int by)
{
    counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

// The pieces of one gathered write, in the link's own storage: asio copies a buffer sequence
// into the operation, and a vector would be allocated again for every write.
struct GatherBuffers
{
    using value_type = asio::const_buffer;
    using const_iterator = const asio::const_buffer*;
    const_iterator first;
    const_iterator last;
    const_iterator begin() const { return first; }
    const_iterator end() const { return last; }
};

} // namespace

namespace proxyframe {

Shared make(uint32_t session, uint32_t number, uint32_t value, const uint8_t* payload, size_t length)
{
    auto frame = std::make_shared<Bytes>(HEADER + BODY_MIN + length);
    uint8_t* at = frame->data();
    stdext::storeLE<uint16_t>(at, static_cast<uint16_t>(BODY_MIN + length));
    stdext::storeLE<uint32_t>(at + 2, session);
    stdext::storeLE<uint32_t>(at + 6, number);
    stdext::storeLE<uint32_t>(at + 10, value);
    if (length > 0)
        std::copy(payload, payload + length, at + 14);
    return frame;
}

uint32_t startStamp() { return g_startStamp; }

} // namespace proxyframe

Proxy::Proxy(asio::io_context& context, std::string host, uint16_t port, int priority)
    : m_context(context), m_host(std::move(host)), m_port(port), m_priority(priority), m_socket(context),
      m_resolver(context), m_timer(context), m_buffer(RECEIVE_BUFFER)
{
    m_gather.reserve(MAX_GATHER);
}

std::set<std::shared_ptr<Proxy>>& Proxy::registry()
{
    static std::set<std::shared_ptr<Proxy>> proxies;
    return proxies;
}

std::string Proxy::addressText() const
{
    std::lock_guard lock(m_addressMutex);
    return m_address;
}

std::string Proxy::debugInfo() const
{
    std::ostringstream line;
    line << "P: " << score() << " RP: " << ping() << " In: " << m_framesIn << " (" << m_bytesIn
         << ")  Out: " << m_framesOut << " (" << m_bytesOut << ") Conns: " << m_connects << " Sess: " << m_sessions
         << " R: " << addressText();
    return line.str();
}

void Proxy::start()
{
    asio::post(m_context, [self = shared_from_this()] {
        if (self->isTerminated())
            return;
        registry().insert(self);
        self->check({});
    });
}

void Proxy::terminate()
{
    if (m_terminated.exchange(true, std::memory_order_acq_rel))
        return;
    asio::post(m_context, [self = shared_from_this()] {
        registry().erase(self);
        std::error_code ignored;
        self->m_socket.close(ignored);
        self->m_resolver.cancel();
        self->m_state = Idle;
        self->m_ping = FAILED_PING;
        self->m_timer.cancel();
    });
}

void Proxy::setReadyForTest(uint32_t ping)
{
    m_state = Ready;
    m_ping = ping;
}

uint32_t Proxy::elapsedMillis() const
{
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(NetClock::now() - m_lastPingOrConnect).count());
}

void Proxy::check(const std::error_code& error)
{
    if (error || isTerminated())
        return;
    // Armed first, so that whatever this check sets off is seen with the next check already due.
    m_timer.expires_after(CHECK_INTERVAL);
    m_timer.async_wait([self = shared_from_this()](const std::error_code& e) { self->check(e); });
    const uint32_t elapsed = elapsedMillis();
    switch (m_state.load()) {
    case Idle: connect(); break;
    case Connecting:
        if (elapsed + SLACK_MS > CONNECT_LIMIT_MS)
            drop();
        break;
    case Connected:
    case Ready:
        if (m_pingPending) {
            if (elapsed + SLACK_MS > (m_state == Connected ? CONNECT_LIMIT_MS : READY_PING_LIMIT_MS))
                drop();
        } else if (m_state == Ready) {
            sendPing();
        }
        break;
    }
}

void Proxy::drop()
{
    ++m_link;
    std::error_code ignored;
    m_socket.close(ignored);
    m_state = Idle;
    m_ping = FAILED_PING;
}

void Proxy::connect()
{
    m_queue.clear();
    m_writing = false;
    m_pingPending = false;
    m_state = Connecting;
    ++m_link;
    ++m_connects;
    m_sessions = 0;
    if (const auto answer = Connection::askResolveHook(m_host)) {
        if (answer->never)
            return;
        asio::post(m_context, [self = shared_from_this(), link = m_link, answer = *answer] {
            if (self->isTerminated() || link != self->m_link)
                return;
            std::error_code error = answer.error;
            asio::ip::address address;
            if (!error)
                address = asio::ip::make_address(answer.address, error);
            self->onResolved(error ? std::nullopt : std::optional(asio::ip::tcp::endpoint(address, 0)));
        });
        return;
    }
    m_resolver.async_resolve(m_host, "http",
                             [self = shared_from_this(), link = m_link](const std::error_code& error,
                                                                        asio::ip::tcp::resolver::results_type results) {
                                 if (self->isTerminated() || link != self->m_link)
                                     return;
                                 std::optional<asio::ip::tcp::endpoint> first;
                                 if (!error && !results.empty())
                                     first = results.begin()->endpoint();
                                 self->onResolved(first);
                             });
}

void Proxy::onResolved(std::optional<asio::ip::tcp::endpoint> endpoint)
{
    if (!endpoint) {
        // A failed resolution still connects to a host that is a dotted IPv4 address.
        std::error_code parseError;
        const auto address = asio::ip::make_address_v4(m_host, parseError);
        if (parseError) {
            m_state = Idle;
            return;
        }
        endpoint = asio::ip::tcp::endpoint(address, 0);
    }
    endpoint->port(m_port);
    std::error_code ignored;
    m_socket.close(ignored);
    m_socket = asio::ip::tcp::socket(m_context);
    m_lastPingOrConnect = NetClock::now();
    {
        std::lock_guard lock(m_addressMutex);
        m_address = endpoint->address().to_string();
    }
    m_socket.async_connect(*endpoint, [self = shared_from_this(), link = m_link](const std::error_code& connectError) {
        if (self->isTerminated() || link != self->m_link)
            return;
        if (connectError) {
            self->m_state = Idle;
            return;
        }
        std::error_code ignoredOption;
        self->m_socket.set_option(asio::ip::tcp::no_delay(true), ignoredOption);
        self->m_socket.set_option(asio::socket_base::send_buffer_size(SOCKET_BUFFER), ignoredOption);
        self->m_socket.set_option(asio::socket_base::receive_buffer_size(SOCKET_BUFFER), ignoredOption);
        self->m_state = Connected;
        self->resetReader();
        self->readSome();
        self->sendPing();
    });
}

void Proxy::sendPing()
{
    m_lastPingOrConnect = NetClock::now();
    m_pingPending = true;
    uint8_t payload[4];
    stdext::storeLE<uint32_t>(payload, ping());
    send(proxyframe::make(0, 0, proxyframe::startStamp(), payload, sizeof payload));
}

void Proxy::readSome()
{
    m_socket.async_read_some(asio::buffer(m_buffer.data() + m_held, m_buffer.size() - m_held),
                             [self = shared_from_this(), link = m_link](const std::error_code& error, size_t read) {
                                 if (self->isTerminated() || link != self->m_link)
                                     return;
                                 if (error || !self->take(read)) {
                                     self->drop();
                                     return;
                                 }
                                 self->readSome();
                             });
}

struct Proxy::Batch
{
    uint32_t sessionId = 0;
    std::shared_ptr<ProxySession> session;
    std::optional<NetClock::time_point> now;
};

bool Proxy::take(size_t count)
{
    m_held += count;
    size_t at = 0;
    Batch batch;
    for (;;) {
        if (m_bodySize == 0) {
            if (m_held - at < proxyframe::HEADER)
                break;
            m_bodySize = onHeader(m_buffer.data() + at);
            at += proxyframe::HEADER;
            if (m_bodySize == 0)
                return false;
        }
        if (m_held - at < m_bodySize)
            break;
        const size_t size = std::exchange(m_bodySize, uint16_t(0));
        if (!onBody(m_buffer.data() + at, size, batch))
            return false;
        at += size;
    }
    std::memmove(m_buffer.data(), m_buffer.data() + at, m_held - at);
    m_held -= at;
    return true;
}

void Proxy::resetReader()
{
    m_held = 0;
    m_bodySize = 0;
}

bool Proxy::receiveForTest(std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        const size_t count = std::min(bytes.size(), m_buffer.size() - m_held);
        std::copy_n(bytes.data(), count, m_buffer.data() + m_held);
        bytes = bytes.subspan(count);
        if (!take(count)) {
            resetReader();
            return false;
        }
    }
    return true;
}

uint16_t Proxy::onHeader(const uint8_t* header)
{
    bump(m_framesIn, 1);
    bump(m_bytesIn, 2);
    const uint16_t size = stdext::loadLE<uint16_t>(header);
    return size < proxyframe::BODY_MIN ? 0 : size;
}

bool Proxy::onBody(const uint8_t* body, size_t size, Batch& batch)
{
    bump(m_bytesIn, static_cast<int>(size));
    const uint32_t sessionId = stdext::loadLE<uint32_t>(body);
    const uint32_t number = stdext::loadLE<uint32_t>(body + 4);
    if (sessionId == 0) {
        m_pingPending = false;
        m_ping = elapsedMillis();
        if (m_state == Connected)
            m_state = Ready;
        return true;
    }
    if (number == proxyframe::CLOSE) {
        if (auto session = ProxySession::find(sessionId))
            session->terminate(ProxySession::endOfFile());
        return true;
    }
    // The game message must lie within the body: its length field and the bytes it claims.
    if (size < proxyframe::BODY_MIN + 2 || proxyframe::BODY_MIN + 2 + stdext::loadLE<uint16_t>(body + 12) > size)
        return false;
    // The registry changes only in posted work, never during one read; a session ended since
    // the lookup (by a close frame of this read, say) shows its flag.
    if (!batch.session || batch.sessionId != sessionId) {
        batch.session = ProxySession::find(sessionId);
        batch.sessionId = sessionId;
    }
    // The copy a session would ignore (one delivered already over another link, say) is not made.
    const auto& session = batch.session;
    if (!session || session->isTerminated() || session->ignores(number))
        return true;
    if (!batch.now)
        batch.now = NetClock::now();
    const size_t length = stdext::loadLE<uint16_t>(body + 12) + 2u;
    session->onProxyPacket(number, stdext::loadLE<uint32_t>(body + 8),
                           std::make_shared<proxyframe::Bytes>(body + 12, body + 12 + length), *batch.now);
    return true;
}

void Proxy::send(const proxyframe::Shared& frame)
{
    // A link without a connection takes no frames: they were meant for the connection before
    // (a session opens a link, and resends what is unacknowledged, only once it is ready), and
    // frames left queued would hold back the first ping of the next connection.
    if (m_state == Idle || m_state == Connecting)
        return;
    m_queue.push_back(frame);
    if (!m_writing)
        writeQueued();
}

void Proxy::sendClose(uint32_t session)
{
    send(proxyframe::make(session, proxyframe::CLOSE, 0));
    --m_sessions;
}

void Proxy::writeQueued()
{
    if (m_state == Idle || m_state == Connecting || !m_socket.is_open() || m_queue.empty())
        return;
    // Every frame queued so far (up to what one system call takes) leaves in one gathered
    // write; frames sent meanwhile wait for the next.
    const size_t count = std::min(m_queue.size(), MAX_GATHER);
    m_gather.clear();
    for (size_t i = 0; i < count; ++i)
        m_gather.push_back(asio::buffer(*m_queue[i]));
    m_writing = true;
    writeGathered(0);
}

void Proxy::writeGathered(size_t first)
{
    m_socket.async_write_some(
        GatherBuffers{m_gather.data() + first, m_gather.data() + m_gather.size()},
        [self = shared_from_this(), link = m_link, first](const std::error_code& error, size_t written) {
            if (self->isTerminated() || link != self->m_link)
                return;
            if (error) {
                self->m_writing = false;
                self->drop();
                return;
            }
            bump(self->m_bytesOut, static_cast<int>(written));
            // The frames written in full leave the queue, whose front is always the piece at
            // `at`; a piece written in part keeps its rest.
            auto& gather = self->m_gather;
            size_t at = first;
            while (at < gather.size() && written >= gather[at].size()) {
                written -= gather[at].size();
                ++at;
                self->m_queue.pop_front();
            }
            bump(self->m_framesOut, static_cast<int>(at - first));
            if (at < gather.size()) {
                gather[at] += written;
                self->writeGathered(at);
                return;
            }
            self->m_writing = false;
            self->writeQueued();
        });
}
