#pragma once

// The connection under one session of the HTTP manager (an HTTP request or a WebSocket): the
// TCP socket, TLS over it when the session asks for it, the resolver, and the session's
// timeout on the network clock. Everything runs on the I/O context's thread. Private to the
// network library (it brings in asio and its TLS).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>

#include "net/httpmessage.h"
#include "net/netclock.h"

class SessionTransport
{
public:
    using Tcp = asio::ip::tcp;
    using TlsStream = asio::ssl::stream<Tcp::socket>;

    explicit SessionTransport(asio::io_context& context) : m_resolver(context), m_socket(context), m_timer(context) { }

    // Puts TLS over the connection, under the program's TLS policy; before connecting. False
    // when the TLS context could not be created.
    bool enableTls();
    bool isTls() const { return m_tlsStream.has_value(); }
    // Sets the host the peer's certificate must name, and the server name; false with the
    // library's text when the connection refuses the name.
    bool prepareTls(const std::string& host, std::string& error);

    Tcp::socket& socket() { return m_tlsStream ? m_tlsStream->next_layer() : m_socket; }
    TlsStream& tlsStream() { return *m_tlsStream; }
    Tcp::resolver& resolver() { return m_resolver; }
    // Calls f with the stream the session reads and writes: the TLS stream or the socket.
    template<typename F> void withStream(F&& f)
    {
        if (m_tlsStream)
            f(*m_tlsStream);
        else
            f(m_socket);
    }

    // The endpoint of a numeric host and a valid port, which need no resolver (whose lookups
    // run on a thread of their own); none otherwise.
    static std::optional<Tcp::endpoint> numericEndpoint(const HttpUrl& url);

    // The timeout. arm() (re)starts it; onTimeout runs once it passes while armed, unless the
    // session armed it again meanwhile. Arming again only moves the due time: a wait already
    // pending that ends no later goes on and then waits for the rest, so a session that arms
    // at every step costs no timer operation per step. onTimeout holds the session.
    template<typename OnTimeout> void arm(NetClock::duration after, OnTimeout onTimeout)
    {
        m_due = NetClock::now() + after;
        if (m_waiting && m_waitEnd <= m_due)
            return;
        wait(std::move(onTimeout));
    }
    // The pending wait lapses without a report.
    void disarm() { m_due = DISARMED; }
    // Disarms and ends the pending wait at once (the session is done, or closing).
    void stopTimer();

    // Cancels a pending resolution, shuts the socket down and closes it.
    void close();

private:
    static constexpr NetClock::time_point DISARMED = NetClock::time_point::max();

    template<typename OnTimeout> void wait(OnTimeout onTimeout)
    {
        m_waiting = true;
        m_waitEnd = m_due;
        const uint64_t generation = ++m_generation;
        m_timer.expires_at(m_due);
        m_timer.async_wait([this, generation, onTimeout = std::move(onTimeout)](const std::error_code& error) mutable {
            // A later wait replaced this one.
            if (generation != m_generation)
                return;
            m_waiting = false;
            if (error || m_due == DISARMED)
                return;
            if (m_due > NetClock::now())
                return wait(std::move(onTimeout));
            m_due = DISARMED;
            onTimeout();
        });
    }

    Tcp::resolver m_resolver;
    Tcp::socket m_socket;
    std::optional<asio::ssl::context> m_tlsContext;
    std::optional<TlsStream> m_tlsStream; // over a socket of its own
    NetTimer m_timer;
    NetClock::time_point m_due = DISARMED;
    NetClock::time_point m_waitEnd{};
    bool m_waiting = false; // a wait is pending, ending at m_waitEnd
    uint64_t m_generation = 0;
};
