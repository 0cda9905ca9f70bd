#include "net/httpsession.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

#include <asio/write.hpp>

#include "core/logger.h"
#include "net/crypt.h"
#include "net/netclock.h"
#include "net/sessiontransport.h"
#include "net/tlssocket.h"

namespace {

using Tcp = SessionTransport::Tcp;

// Milliseconds on the network clock since the program started; progress pacing reads it at
// each read, so tests that move the clock move the pacing too.
const NetClock::time_point g_start = NetClock::now();
int64_t nowMs() { return std::chrono::duration_cast<std::chrono::milliseconds>(NetClock::now() - g_start).count(); }

constexpr size_t READ_SIZE = 64 * 1024;
// Reads over TLS that one turn of the loop takes while more has arrived.
constexpr int PUMP_ROUNDS = 8;

class Session final : public HttpSession
{
public:
    Session(asio::io_context& context, std::string url, Options options, HttpResultPtr result, Callback callback)
        : m_url(std::move(url)), m_options(std::move(options)), m_result(std::move(result)),
          m_callback(std::move(callback)), m_transport(context), m_nextProgressMs(nowMs())
    { }

    void start() override
    {
        m_parts = parseHttpUrl(m_url);
        m_tls = usesTls(m_parts);
        m_answer.emplace(m_tls, m_options.checkContentLength, m_options.maxBody);
        if (m_options.digest)
            m_digest.emplace();
        if (m_tls && !m_tlsSocket.emplace().create())
            return fail("HttpSession unable to handshake " + m_url + ": the TLS context could not be created");
        // A numeric host needs no resolver: the connection starts at once, and the timeout is
        // armed once it has started.
        if (const auto endpoint = SessionTransport::numericEndpoint(m_parts))
            return connect(*endpoint, true);
        arm();
        m_transport.resolver().async_resolve(
            m_parts.host, m_parts.port,
            [self = self()](const std::error_code& error, const Tcp::resolver::results_type& endpoints) {
                self->onResolve(error, endpoints);
            });
    }

    void close() override
    {
        m_result->canceled = true;
        g_logger.error("HttpSession close");
        fail("HttpSession unable to on_read " + m_url + ": " +
             std::error_code(asio::error::operation_aborted).message());
    }

private:
    std::shared_ptr<Session> self() { return std::static_pointer_cast<Session>(shared_from_this()); }

    Tcp::socket& socket() { return m_transport.socket(); }

    void arm()
    {
        m_transport.arm(std::chrono::seconds(m_options.timeout), [self = self()] { self->onTimeout(); });
    }

    void onTimeout()
    {
        if (m_done)
            return;
        g_logger.error("HttpSession timeout after {} seconds", m_options.timeout);
        fail("HttpSession timeout after " + std::to_string(m_options.timeout) + " seconds");
    }

    void onResolve(const std::error_code& error, const Tcp::resolver::results_type& endpoints)
    {
        if (m_done)
            return;
        if (error)
            return fail("HttpSession unable to resolve " + m_url + ": " + error.message());
        std::optional<Tcp::endpoint> chosen;
        for (const auto& entry : endpoints) {
            if (!chosen)
                chosen = entry.endpoint();
            if (entry.endpoint().address().is_v4()) {
                chosen = entry.endpoint();
                break;
            }
        }
        if (!chosen)
            return fail("HttpSession unable to resolve " + m_url + ": no address");
        connect(*chosen, false);
    }

    // Starts the connection. One that is made at once (as on loopback, where the handshake
    // runs within the call) goes on without a round through the loop; otherwise the socket is
    // waited for.
    void connect(const Tcp::endpoint& endpoint, bool armTimeout)
    {
        g_logger.debug("Attempting connection to: {}:{}", m_parts.host, m_parts.port);
        std::error_code error;
        socket().open(endpoint.protocol(), error);
        if (!error)
            socket().non_blocking(true, error);
        if (error)
            return onConnect(error);
        const int descriptor = socket().native_handle();
        const int connected = ::connect(descriptor, endpoint.data(), socklen_t(endpoint.size()));
        const int failure = errno;
        // The peer takes the connection meanwhile: the rest of the setup waits until here.
        if (armTimeout)
            arm();
        m_request =
            buildHttpRequest(m_parts, m_options.userAgent, m_options.customHeaders, m_result->postData, m_options.json);
        if (connected == 0)
            return onConnect({});
        if (failure != EINPROGRESS && failure != EINTR)
            return onConnect(systemError(failure));
        pollfd ready{descriptor, POLLOUT, 0};
        if (::poll(&ready, 1, 0) == 1)
            return onConnectReady();
        socket().async_wait(Tcp::socket::wait_write, [self = self()](const std::error_code& error) {
            if (self->m_done)
                return;
            if (error)
                return self->onConnect(error);
            self->onConnectReady();
        });
    }

    // The socket of a pending connection became writable: the connection is made or failed.
    void onConnectReady()
    {
        int failure = 0;
        socklen_t length = sizeof(failure);
        if (::getsockopt(socket().native_handle(), SOL_SOCKET, SO_ERROR, &failure, &length) != 0)
            failure = errno;
        onConnect(failure ? systemError(failure) : std::error_code());
    }

    static std::error_code systemError(int code) { return std::error_code(code, asio::error::get_system_category()); }

    void onConnect(const std::error_code& error)
    {
        if (m_done)
            return;
        if (error) {
            g_logger.error("TCP connection failed: {}", error.message());
            return fail("HttpSession unable to connect " + m_url + ": " + error.message());
        }
        g_logger.debug("TCP connection established to: {}:{}", m_parts.host, m_parts.port);
        if (!m_tls) {
            g_logger.debug("HTTP connection (non-SSL), proceeding with request");
            sendRequest();
        } else {
            g_logger.debug("Starting SSL handshake...");
            // The handshake's small writes must not wait for acknowledgements; a plain request
            // leaves in one write.
            std::error_code ignored;
            socket().set_option(Tcp::no_delay(true), ignored);
            std::string tlsError;
            if (!m_tlsSocket->prepare(m_parts.host, tlsError)) {
                g_logger.error("Failed to set SNI hostname: {}", tlsError);
                return fail("HttpSession on SSL_set_tlsext_host_name unable to handshake " + m_url + ": " + tlsError);
            }
            g_logger.debug("SNI hostname set to: {}", m_parts.host);
            m_tlsSocket->attach(socket().native_handle());
            arm();
            return handshake();
        }
        arm();
    }

    // One step of the TLS handshake, again each time the socket is ready for the next one.
    void handshake()
    {
        std::error_code error;
        const TlsSocket::Step step = m_tlsSocket->handshake(error);
        finishOrWait(step, error, &Session::handshake, &Session::onHandshake);
    }

    // After a TLS step that either ends (done or failed, to `finish`) or waits for the socket
    // and then runs `again`.
    void finishOrWait(TlsSocket::Step step, const std::error_code& error, void (Session::*again)(),
                      void (Session::*finish)(const std::error_code&))
    {
        switch (step) {
        case TlsSocket::Step::Done: return (this->*finish)({});
        case TlsSocket::Step::WantRead: return waitThen(Tcp::socket::wait_read, again, finish);
        case TlsSocket::Step::WantWrite: return waitThen(Tcp::socket::wait_write, again, finish);
        case TlsSocket::Step::Failed: return (this->*finish)(error);
        }
    }

    // Waits until the socket is ready, then takes the next step; a failed wait (the socket was
    // closed) goes to onError instead.
    void waitThen(Tcp::socket::wait_type wait, void (Session::*next)(),
                  void (Session::*onError)(const std::error_code&))
    {
        socket().async_wait(wait, [self = self(), next, onError](const std::error_code& error) {
            if (self->m_done)
                return;
            if (error)
                return (self.get()->*onError)(error);
            (self.get()->*next)();
        });
    }

    // Writes the request over TLS, again each time the socket is ready for more.
    void writeTls()
    {
        std::error_code error;
        const TlsSocket::Step step = m_tlsSocket->write(m_request.data(), m_request.size(), error);
        finishOrWait(step, error, &Session::writeTls, &Session::onWrite);
    }

    void onHandshake(const std::error_code& error)
    {
        if (m_done)
            return;
        if (error) {
            g_logger.error("SSL handshake failed: {} (category: {})", error.message(), error.category().name());
            return fail("HttpSession unable to handshake " + m_url + ": " + error.message());
        }
        g_logger.debug("SSL handshake completed successfully");
        sendRequest();
    }

    void sendRequest()
    {
        g_logger.debug("Sending HTTP request to: {}:{}", m_parts.host, m_parts.port);
        g_logger.debug("Request headers: {}", std::string_view(m_request).substr(0, 200));
        arm();
        if (m_tlsSocket)
            return writeTls();
        // A request usually fits in the socket's buffer at once: then it needs no step of the
        // loop. What is left goes the usual way.
        const ssize_t sent =
            ::send(socket().native_handle(), m_request.data(), m_request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == ssize_t(m_request.size()))
            return onWrite({});
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return onWrite(systemError(errno));
        const size_t done = sent > 0 ? size_t(sent) : 0;
        asio::async_write(socket(), asio::buffer(m_request) + done,
                          [self = self()](const std::error_code& error, size_t) { self->onWrite(error); });
    }

    void onWrite(const std::error_code& error)
    {
        if (m_done)
            return;
        if (error) {
            g_logger.error("Failed to send HTTP request: {}", error.message());
            return fail("HttpSession error on sending request " + m_url + ": " + error.message());
        }
        g_logger.debug("HTTP request sent successfully, waiting for response...");
        arm();
        m_readBuffer = std::make_unique_for_overwrite<char[]>(READ_SIZE);
        read();
    }

    void read()
    {
        if (m_tlsSocket)
            return readTls();
        socket().async_read_some(asio::buffer(m_readBuffer.get(), READ_SIZE),
                                 [self = self()](const std::error_code& error, size_t n) { self->onRead(error, n); });
    }

    // The next read over TLS: at once when the last one stopped with data left (in the socket
    // or in the connection's buffer) or with an error still to report, otherwise once the
    // socket has more.
    void readTls()
    {
        switch (m_tlsNext) {
        case TlsSocket::Step::WantRead:
            return waitThen(Tcp::socket::wait_read, &Session::pumpTls, &Session::onReadFailed);
        case TlsSocket::Step::WantWrite:
            return waitThen(Tcp::socket::wait_write, &Session::pumpTls, &Session::onReadFailed);
        case TlsSocket::Step::Done:
        case TlsSocket::Step::Failed:
            // Within pumpTls: it goes on by itself.
            if (m_pumping) {
                m_pumpAgain = true;
                return;
            }
            asio::post(socket().get_executor(), [self = self()] {
                if (!self->m_done)
                    self->pumpTls();
            });
            return;
        }
    }

    // Fills the read buffer with what has arrived and hands it on as one read, a few times
    // over while more is there, before it leaves the loop to other work. An error after some
    // bytes is kept for the next read, as a stream reports it.
    void pumpTls()
    {
        for (int round = 0; round < PUMP_ROUNDS; ++round) {
            m_pumpAgain = false;
            m_pumping = true;
            takeTlsRead();
            m_pumping = false;
            if (m_done || !m_pumpAgain)
                return;
        }
        readTls();
    }

    // One read: the records that have arrived, or the error that ended them, or a wait.
    void takeTlsRead()
    {
        if (m_tlsNext == TlsSocket::Step::Failed)
            return onRead(m_tlsError, 0);
        size_t filled = 0;
        m_tlsNext = TlsSocket::Step::Done;
        while (filled < READ_SIZE && m_tlsNext == TlsSocket::Step::Done) {
            size_t n = 0;
            m_tlsNext = m_tlsSocket->read(m_readBuffer.get() + filled, READ_SIZE - filled, n, m_tlsError);
            filled += n;
        }
        if (filled > 0)
            return onRead({}, filled);
        if (m_tlsNext == TlsSocket::Step::Failed)
            return onRead(m_tlsError, 0);
        readTls();
    }

    void onReadFailed(const std::error_code& error) { onRead(error, 0); }

    void onRead(const std::error_code& error, size_t n)
    {
        if (m_done)
            return;
        if (!m_answer->headerDone())
            return onHeaderRead(error, n);
        if (n == 0)
            return onBodyEnd(error);
        if (error && error != asio::error::eof)
            return fail("HttpSession unable to on_read " + m_url + ": " + error.message());
        if (!take(n))
            return;
        digestBody();
        m_bytesReceived += n;
        m_bytesSinceProgress += n;
        reportProgress();
        if (m_options.enableTimeOutOnReadWrite)
            arm();
        else
            m_transport.disarm();
        read();
    }

    void onHeaderRead(const std::error_code& error, size_t n)
    {
        if (n == 0) {
            const std::string message = error ? error.message() : "End of file";
            if (m_tls)
                g_logger.error("Failed to read HTTP headers: {}", message);
            return fail("HttpSession error receiving header " + m_url + ": " + message);
        }
        if (!take(n))
            return;
        if (!m_answer->headerDone())
            return read();
        digestBody();
        const size_t headerLength = m_answer->header().size();
        if (m_tls)
            g_logger.debug("HTTP headers received ({} bytes)", headerLength);
        m_result->size = m_answer->size();
        if (m_answer->hasContentLength()) {
            if (m_tls)
                g_logger.debug("Content-Length: {}", m_answer->contentLength());
        } else if (m_tls) {
            if (m_answer->isChunked())
                g_logger.debug("Server using chunked transfer encoding");
            else
                g_logger.warning("No Content-Length or Transfer-Encoding found in headers");
        }
        // Body bytes that came with the header count as received.
        m_bytesReceived += m_answer->bodyBytes();
        m_bytesSinceProgress += m_answer->bodyBytes();
        read();
    }

    // Feeds the read bytes to the answer; false (after the report) on a fault.
    bool take(size_t n)
    {
        switch (m_answer->feed(m_readBuffer.get(), n)) {
        case HttpAnswerReader::Fault::None: return true;
        case HttpAnswerReader::Fault::HeaderTooLarge:
            fail("HttpSession error receiving header " + m_url + ": header too large");
            return false;
        case HttpAnswerReader::Fault::NoContentLength:
            fail("HttpSession error receiving header " + m_url + ": Content-Length not found");
            return false;
        case HttpAnswerReader::Fault::BodyTooLarge:
            fail("HttpSession unable to on_read " + m_url + ": body too large");
            return false;
        }
        return false;
    }

    // Digests the body bytes that came since the last call, while the next ones are on their way.
    void digestBody()
    {
        if (!m_digest)
            return;
        const std::string& body = m_answer->body();
        m_digest->update(std::string_view(body).substr(m_digested));
        m_digested = body.size();
    }

    void reportProgress()
    {
        const int64_t now = nowMs();
        if (now <= m_nextProgressMs)
            return;
        m_result->speed = int32_t(int64_t(m_bytesSinceProgress) / (now - m_nextProgressMs + 100));
        m_result->progress = httpProgress(m_bytesReceived, m_result->size);
        m_nextProgressMs = now + 100;
        m_bytesSinceProgress = 0;
        m_callback(m_result);
    }

    // A read ended without data: the server closed the connection, or the read failed.
    void onBodyEnd(const std::error_code& error)
    {
        // A TLS peer that closes without the closing alert is accepted once the declared body
        // is complete; without a declared length such a cut could not be told from the end.
        const bool cleanEnd =
            !error || error == asio::error::eof ||
            (error == asio::ssl::error::stream_truncated && m_answer->contentLength() > 0 && !m_answer->endsEarly());
        if (!cleanEnd)
            return fail("HttpSession unable to on_read " + m_url + ": " + error.message());
        if (m_answer->endsEarly())
            return fail("HttpSession unable to on_read " + m_url + ": " + std::error_code(asio::error::eof).message());
        m_done = true;
        m_transport.stopTimer();
        if (m_digest) {
            m_result->responseCrc32 = m_digest->crc32();
            m_result->responseSha256 = m_digest->sha256Hex();
        }
        m_result->response = std::move(m_answer->body());
        g_logger.debug("HTTP response received ({} bytes): {}", m_result->response.size(), m_result->response);
        m_result->finished = true;
        // The report first: the logic task can take it (and start the next request) while
        // the connection closes.
        m_callback(m_result);
        closeTransport();
    }

    // The one final report of a failure; closes the connection so pending steps end.
    void fail(const std::string& error)
    {
        if (m_done)
            return;
        m_done = true;
        m_transport.stopTimer();
        g_logger.error(error);
        m_result->error = error;
        m_result->finished = true;
        closeTransport();
        m_callback(m_result);
    }

    void closeTransport()
    {
        // Nothing reads the descriptor after it is closed.
        m_tlsSocket.reset();
        m_transport.close();
    }

    std::string m_url;
    Options m_options;
    HttpResultPtr m_result;
    Callback m_callback;
    HttpUrl m_parts;
    bool m_tls = false;
    SessionTransport m_transport;
    std::optional<TlsSocket> m_tlsSocket; // TLS over the transport's socket
    // How the last TLS read ended; the first one tries at once, as the handshake may have
    // taken in more than it needed.
    TlsSocket::Step m_tlsNext = TlsSocket::Step::Done;
    std::error_code m_tlsError; // the error that ended it
    bool m_pumping = false;     // within pumpTls
    bool m_pumpAgain = false;   // the read handed on there asked for the next one
    std::string m_request;
    std::optional<HttpAnswerReader> m_answer;
    std::optional<Crypt::Digest> m_digest;
    size_t m_digested = 0; // body bytes digested so far
    std::unique_ptr<char[]> m_readBuffer;
    uint64_t m_bytesReceived = 0;
    uint64_t m_bytesSinceProgress = 0;
    int64_t m_nextProgressMs;
    bool m_done = false; // the final report has been made
};

} // namespace

std::shared_ptr<HttpSession> HttpSession::create(asio::io_context& context, std::string url, Options options,
                                                 HttpResultPtr result, Callback callback)
{
    return std::make_shared<Session>(context, std::move(url), std::move(options), std::move(result),
                                     std::move(callback));
}
