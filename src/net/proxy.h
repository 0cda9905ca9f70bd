#pragma once

// One relay proxy link and the frames spoken on it. Private to the networking layer: it
// carries asio.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "net/netclock.h"

namespace proxyframe {

using Bytes = std::vector<uint8_t>;
using Shared = std::shared_ptr<Bytes>;

constexpr size_t HEADER = 2;    // the uint16 size
constexpr size_t BODY_MIN = 12; // session id, packet number, value
constexpr uint32_t OPEN = 0;
constexpr uint32_t CLOSE = 0xFFFFFFFF;
// The longest game message a session sends: the frame's size field must hold it plus 12.
constexpr size_t MAX_PACKET = 65535 - 14;

// A complete frame: size, session id, packet number, value, then the payload.
Shared make(uint32_t session, uint32_t number, uint32_t value, const uint8_t* payload = nullptr, size_t length = 0);

// The low 32 bits of the steady clock in nanoseconds when the process started.
uint32_t startStamp();

} // namespace proxyframe

class ProxySession;

class Proxy : public std::enable_shared_from_this<Proxy>
{
public:
    enum State
    {
        Idle = 0,
        Connecting = 1,
        Connected = 2,
        Ready = 3
    };

    Proxy(asio::io_context& context, std::string host, uint16_t port, int priority);

    const std::string& host() const { return m_host; }
    uint16_t port() const { return m_port; }
    int priority() const { return m_priority; }
    bool isTerminated() const { return m_terminated.load(std::memory_order_acquire); }

    // Read from any thread.
    int state() const { return m_state.load(std::memory_order_acquire); }
    uint32_t ping() const { return m_ping.load(std::memory_order_acquire); }
    // The rank: priority plus ping; lower is better.
    uint32_t score() const { return static_cast<uint32_t>(m_priority) + ping(); }
    std::string addressText() const;
    // "P: … RP: … In: … (…)  Out: … (…) Conns: … Sess: … R: …"
    std::string debugInfo() const;
    int framesIn() const { return m_framesIn; }
    int framesOut() const { return m_framesOut; }
    int connects() const { return m_connects; }
    int sessions() const { return m_sessions; }

    // Logic thread: posts the start or the end of the link.
    void start();
    void terminate();

    // I/O thread.
    void send(const proxyframe::Shared& frame);
    void sendClose(uint32_t session);
    void addSession() { ++m_sessions; }

    // The started proxies, ordered by identity (I/O thread only).
    static std::set<std::shared_ptr<Proxy>>& registry();

    // Tests on the I/O thread: pose as a ready link with this ping, without a socket.
    void setReadyForTest(uint32_t ping);
    // Fuzzing, on the I/O thread: the bytes go to the link's reader as if they had arrived on
    // the socket; false when they end the link (the reader then starts afresh).
    bool receiveForTest(std::span<const uint8_t> bytes);
    // Tests on the I/O thread: the frames waiting to be written.
    std::vector<proxyframe::Shared> queued() const { return {m_queue.begin(), m_queue.end()}; }

private:
    void check(const std::error_code& error);
    void connect();
    void onResolved(std::optional<asio::ip::tcp::endpoint> endpoint);
    void drop();
    void sendPing();
    // Reads what the socket has, as many frames at once as have come.
    void readSome();
    // What the frames of one read share: the session of the data frame before, looked up again
    // only for another id, and the time the frames arrived, read once.
    struct Batch;
    // Takes the frames completed by `count` more bytes in the receive buffer; false when one of
    // them ends the link.
    bool take(size_t count);
    void resetReader();
    // A frame's header: the body's size, 0 when it ends the link.
    uint16_t onHeader(const uint8_t* header);
    // A frame's body; false when it ends the link.
    bool onBody(const uint8_t* body, size_t size, Batch& batch);
    // Writes the frames at the front of the queue, as many as one gathered write takes.
    void writeQueued();
    // Writes the pieces of m_gather from `first` on, and what a partial write left.
    void writeGathered(size_t first);
    uint32_t elapsedMillis() const;

    asio::io_context& m_context;
    const std::string m_host;
    const uint16_t m_port;
    const int m_priority;
    std::atomic<bool> m_terminated{false};

    // I/O thread.
    asio::ip::tcp::socket m_socket;
    asio::ip::tcp::resolver m_resolver;
    NetTimer m_timer;
    // Received bytes not yet taken as frames: m_held of them, the front one's header already
    // taken when m_bodySize is not 0.
    std::vector<uint8_t> m_buffer;
    size_t m_held = 0;
    uint16_t m_bodySize = 0;
    std::deque<proxyframe::Shared> m_queue;
    // A write of the queue's front frames is in flight (on the current connection).
    bool m_writing = false;
    std::vector<asio::const_buffer> m_gather;
    bool m_pingPending = false;
    // Counts connection attempts and drops, so that the completions of a dropped link are
    // told apart from the current one's.
    uint32_t m_link = 0;
    NetClock::time_point m_lastPingOrConnect{};

    // Written on the I/O thread, read from the logic thread.
    std::atomic<int> m_state{Idle};
    std::atomic<uint32_t> m_ping{0};
    std::atomic<int> m_framesIn{0};
    std::atomic<int> m_framesOut{0};
    std::atomic<int> m_bytesIn{0};
    std::atomic<int> m_bytesOut{0};
    std::atomic<int> m_connects{0};
    std::atomic<int> m_sessions{0};
    mutable std::mutex m_addressMutex;
    std::string m_address;
};
