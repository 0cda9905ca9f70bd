/*
 * Holds the out-of-line parts of the transport: TLS setup on the shared client context, the peer
 * name, turning a numeric URL into an endpoint without a resolver, and stopping the timer and the
 * socket.
 */
#include "net/sessiontransport.h"

#include "net/tls.h"

bool SessionTransport::enableTls()
{
    SSL_CTX* shared = tls::acquireClientContext();
    if (!shared)
        return false;
    m_tlsContext.emplace(shared);
    // The TLS stream wraps a socket of its own on the same executor, which is why socket() returns
    // its next layer.
    m_tlsStream.emplace(m_socket.get_executor(), *m_tlsContext);
    return true;
}

bool SessionTransport::prepareTls(const std::string& host, std::string& error)
{
    // Requires that enableTls succeeded, since it reads the TLS stream.
    return tls::prepareConnection(m_tlsStream->native_handle(), host, error);
}

std::optional<SessionTransport::Tcp::endpoint> SessionTransport::numericEndpoint(const HttpUrl& url)
{
    std::error_code notAddress;
    const asio::ip::address address = asio::ip::make_address(url.host, notAddress);
    // The port is at most five digits: "8080" gives 8080, while "99999" passes this test and fails
    // the range check, and "+80" fails the digit check.
    if (notAddress || url.port.empty() || url.port.size() > 5)
        return std::nullopt;
    unsigned port = 0;
    for (const char c : url.port) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + unsigned(c - '0');
    }
    if (port > 65535)
        return std::nullopt;
    return Tcp::endpoint(address, uint16_t(port));
}

void SessionTransport::stopTimer()
{
    m_due = DISARMED;
    if (!m_waiting)
        return;
    m_waiting = false;
    // Bumping the generation makes the cancelled wait's handler return without touching any state.
    ++m_generation;
    m_timer.cancel();
}

void SessionTransport::close()
{
    m_resolver.cancel();
    Tcp::socket& s = socket();
    if (s.is_open()) {
        std::error_code ignored;
        // Shutdown and close errors are ignored; the socket is closed either way.
        s.shutdown(Tcp::socket::shutdown_both, ignored);
        s.close(ignored);
    }
}
