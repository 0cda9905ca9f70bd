#pragma once

// TLS spoken straight over a connected socket: OpenSSL reads and writes the descriptor itself,
// so received records are decrypted from its own read buffer into the caller's, with no copies
// through memory pipes and as many records per call as have arrived. The caller owns the
// socket, keeps it non-blocking and waits for it to become readable or writable when a step
// asks for that. Private to the network library; one thread at a time.
//
// Errors come as the TLS streams of asio report them, so texts stay the same: the library's
// reason in asio's TLS category, asio::ssl::error::stream_truncated for a connection that ends
// without the closing alert, asio::error::eof for one that ends with it, and the system's code
// for a failed socket call.

#include <cstddef>
#include <string>
#include <system_error>

struct ssl_st;

class TlsSocket
{
public:
    TlsSocket() = default;
    ~TlsSocket();
    TlsSocket(const TlsSocket&) = delete;
    TlsSocket& operator=(const TlsSocket&) = delete;

    // Makes the connection from the shared client context; false when it could not be made.
    bool create();
    // The peer's name to verify and send (tls::prepareConnection); false with the library's text.
    bool prepare(const std::string& host, std::string& error);
    // The connected socket's descriptor, before the handshake.
    void attach(int descriptor);

    enum class Step
    {
        Done,      // the step finished (a read delivered bytes)
        WantRead,  // call again once the socket is readable
        WantWrite, // call again once the socket is writable
        Failed,    // error says why
    };

    Step handshake(std::error_code& error);
    // Writes all of data; after WantRead or WantWrite call again with the same data.
    Step write(const char* data, size_t size, std::error_code& error);
    // Reads what has arrived, up to size bytes, into data; Done with n > 0.
    Step read(char* data, size_t size, size_t& n, std::error_code& error);

private:
    Step result(int status, std::error_code& error);

    ssl_st* m_ssl = nullptr;
};
