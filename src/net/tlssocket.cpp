/*
 * Drives one OpenSSL client connection over a socket descriptor that the caller owns. The calls go
 * in order: create takes the shared client context, prepare sets the peer name, attach hands over
 * the descriptor, then handshake, and after it reads and writes. Each step clears the library's
 * error queue and errno first, then passes OpenSSL's return value through result, which maps it to
 * a Step and, on failure, to an asio-style error code.
 */
#include "net/tlssocket.h"

#include <cerrno>

#include <asio/error.hpp>
#include <asio/ssl/error.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "net/tls.h"

namespace {

// The read-ahead buffer: one receive takes up to this much of what has arrived, several
// records at a time.
constexpr size_t READ_AHEAD = 128 * 1024;

} // namespace

TlsSocket::~TlsSocket()
{
    // The socket stays open: it belongs to the caller.
    SSL_free(m_ssl);
}

bool TlsSocket::create()
{
    SSL_CTX* context = tls::acquireClientContext();
    if (!context)
        return false;
    // SSL_new takes its own reference to the context, so the one acquired above is dropped right
    // after. The connection alone keeps the context alive.
    m_ssl = SSL_new(context);
    SSL_CTX_free(context);
    if (!m_ssl) {
        ERR_clear_error();
        return false;
    }
    SSL_set_connect_state(m_ssl);
    // With read-ahead on, one receive pulls as many records as fit in the READ_AHEAD buffer, not
    // one record at a time.
    SSL_set_read_ahead(m_ssl, 1);
    SSL_set_default_read_buffer_len(m_ssl, READ_AHEAD);
    return true;
}

bool TlsSocket::prepare(const std::string& host, std::string& error)
{
    return tls::prepareConnection(m_ssl, host, error);
}

void TlsSocket::attach(int descriptor) { SSL_set_fd(m_ssl, descriptor); }

TlsSocket::Step TlsSocket::handshake(std::error_code& error)
{
    // Stale queue entries or an old errno would otherwise be blamed on this call by result().
    ERR_clear_error();
    errno = 0;
    return result(SSL_do_handshake(m_ssl), error);
}

TlsSocket::Step TlsSocket::write(const char* data, size_t size, std::error_code& error)
{
    // An empty write finishes at once without calling into the library.
    if (size == 0)
        return Step::Done;
    ERR_clear_error();
    errno = 0;
    size_t written = 0;
    // Partial-write mode is not enabled, so success means all size bytes went out, and written is
    // not needed.
    return result(SSL_write_ex(m_ssl, data, size, &written), error);
}

TlsSocket::Step TlsSocket::read(char* data, size_t size, size_t& n, std::error_code& error)
{
    n = 0;
    ERR_clear_error();
    errno = 0;
    const int status = SSL_read_ex(m_ssl, data, size, &n);
    return result(status, error);
}

TlsSocket::Step TlsSocket::result(int status, std::error_code& error)
{
    // errno is saved before SSL_get_error and the ERR calls can change it.
    const int saved = errno;
    const int reason = SSL_get_error(m_ssl, status);
    switch (reason) {
    case SSL_ERROR_NONE: return Step::Done;
    case SSL_ERROR_WANT_READ: return Step::WantRead;
    case SSL_ERROR_WANT_WRITE: return Step::WantWrite;
    case SSL_ERROR_ZERO_RETURN:
        // The peer's closing alert: a clean end of the stream.
        error = asio::error::eof;
        return Step::Failed;
    default: break;
    }
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    // A peer that drops TCP without the closing alert shows up here as this reason, and it maps to
    // the same truncation code as the SYSCALL case below.
    if (reason == SSL_ERROR_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
        error = asio::ssl::error::stream_truncated;
    else if (code != 0)
        error = std::error_code(static_cast<int>(code), asio::error::get_ssl_category());
    else if (reason == SSL_ERROR_SYSCALL && saved != 0)
        error = std::error_code(saved, asio::error::get_system_category());
    else if (reason == SSL_ERROR_SYSCALL)
        // The socket ended without the closing alert.
        error = asio::ssl::error::stream_truncated;
    else
        error = asio::ssl::error::unexpected_result;
    return Step::Failed;
}
