#include "net/websocketsession.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "net/netclock.h"
#include "net/sessiontransport.h"

namespace {

using Tcp = SessionTransport::Tcp;

constexpr size_t READ_SIZE = 256 * 1024;
// The bytes of the reports whose texts are copies.
const WebsocketBytes NO_BYTES;
// How long a closing session waits for its close frame to be written and for the TLS shutdown
// before it closes the socket anyway.
constexpr std::chrono::seconds CLOSE_GRACE{5};

// Frames waiting to be written, in blocks of 64 KiB (a longer frame gets a block of its own),
// written by gathered writes. Written blocks are kept for reuse, so a busy session neither
// moves bytes to grow a buffer nor touches fresh memory for every batch.
//
// Pongs go ahead of the frames that wait, and one write takes at most WRITE_LIMIT bytes of
// those (at least one block): an answer to a ping waits behind a bounded amount of data, not
// behind all that a session has queued, so a peer that drops a client whose pong is late
// keeps a session that sends much. Every frame lies whole in one block, so a pong never cuts
// one.
class FrameQueue
{
public:
    static constexpr size_t BLOCK = 64 * 1024;
    static constexpr size_t SPARE_BLOCKS = 16;
    static constexpr size_t WRITE_LIMIT = 16 * BLOCK;

    // Room for n more bytes at the end of the waiting frames.
    char* append(size_t n)
    {
        if (m_waiting.empty() || m_waiting.back().capacity - m_waiting.back().size < n)
            m_waiting.push_back(takeBlock(std::max(n, BLOCK)));
        Block& block = m_waiting.back();
        char* at = block.data.get() + block.size;
        block.size += n;
        m_waitingBytes += n;
        return at;
    }

    // Room for a frame of n bytes that goes out ahead of the waiting frames (a pong).
    char* appendAhead(size_t n)
    {
        const size_t at = m_ahead.size();
        m_ahead.resize(at + n);
        return m_ahead.data() + at;
    }

    bool waiting() const { return !m_waiting.empty() || !m_ahead.empty(); }
    // The bytes of the waiting frames, those that go ahead left out.
    size_t waitingBytes() const { return m_waitingBytes; }

    // Moves the frames that go ahead and the first of the waiting frames, up to WRITE_LIMIT
    // bytes, to the write in flight; the buffers to write.
    const std::vector<asio::const_buffer>& startWrite()
    {
        m_buffers.clear();
        m_aheadWriting.swap(m_ahead);
        m_ahead.clear();
        if (!m_aheadWriting.empty())
            m_buffers.emplace_back(m_aheadWriting.data(), m_aheadWriting.size());
        size_t count = 0;
        size_t bytes = 0;
        while (count < m_waiting.size() && (count == 0 || bytes + m_waiting[count].size <= WRITE_LIMIT))
            bytes += m_waiting[count++].size;
        if (count == m_waiting.size()) {
            m_writing.swap(m_waiting);
        } else {
            std::move(m_waiting.begin(), m_waiting.begin() + ptrdiff_t(count), std::back_inserter(m_writing));
            m_waiting.erase(m_waiting.begin(), m_waiting.begin() + ptrdiff_t(count));
        }
        m_waitingBytes -= bytes;
        for (const Block& block : m_writing)
            m_buffers.emplace_back(block.data.get(), block.size);
        return m_buffers;
    }

    // The buffers of the write in flight without their first n bytes (written already).
    const std::vector<asio::const_buffer>& skip(size_t n)
    {
        size_t whole = 0;
        while (whole < m_buffers.size() && m_buffers[whole].size() <= n)
            n -= m_buffers[whole++].size();
        m_buffers.erase(m_buffers.begin(), m_buffers.begin() + ptrdiff_t(whole));
        if (!m_buffers.empty())
            m_buffers.front() += n;
        return m_buffers;
    }

    void finishWrite()
    {
        for (Block& block : m_writing)
            if (block.capacity == BLOCK && m_spare.size() < SPARE_BLOCKS) {
                block.size = 0;
                m_spare.push_back(std::move(block));
            }
        m_writing.clear();
        m_aheadWriting.clear();
    }

private:
    struct Block
    {
        std::unique_ptr<char[]> data;
        size_t capacity = 0;
        size_t size = 0;
    };

    Block takeBlock(size_t capacity)
    {
        if (capacity == BLOCK && !m_spare.empty()) {
            Block block = std::move(m_spare.back());
            m_spare.pop_back();
            return block;
        }
        return {std::make_unique_for_overwrite<char[]>(capacity), capacity, 0};
    }

    std::vector<Block> m_waiting;
    std::vector<Block> m_writing;
    std::vector<Block> m_spare;
    std::string m_ahead;        // the frames that go ahead of the waiting ones
    std::string m_aheadWriting; // those of the write in flight
    std::vector<asio::const_buffer> m_buffers;
    size_t m_waitingBytes = 0;
};

// The read buffers of one session. A buffer whose messages went out with it (see
// WebsocketSession::Callback) comes back here once the last of them has been raised, on the
// logic task, so a fast stream keeps reusing a few buffers instead of copying every message.
// A session has at most LIMIT buffers: when they are all out, its reading waits until one comes
// back. So a peer that sends faster than the logic task takes its messages is held back by TCP
// instead of filling memory, and the buffers, once touched, are all a stream ever uses.
class ReadBuffers : public std::enable_shared_from_this<ReadBuffers>
{
public:
    static constexpr size_t LIMIT = WebsocketSession::MAX_READ_BUFFERS;

    // onBack runs, on the thread that gives a buffer back, after a take that found none; set
    // once, before the first take.
    explicit ReadBuffers(std::function<void()> onBack) : m_onBack(std::move(onBack)) { m_free.reserve(LIMIT); }

    // A buffer; null when LIMIT are out.
    std::shared_ptr<char[]> take()
    {
        std::unique_ptr<char[]> buffer;
        {
            std::lock_guard lock(m_lock);
            if (!m_free.empty()) {
                buffer = std::move(m_free.back());
                m_free.pop_back();
            } else if (m_made == LIMIT) {
                m_waiting = true;
                return nullptr;
            } else {
                ++m_made;
            }
        }
        if (!buffer)
            buffer = std::make_unique_for_overwrite<char[]>(READ_SIZE);
        return std::shared_ptr<char[]>(buffer.release(),
                                       [self = shared_from_this()](char* bytes) { self->giveBack(bytes); });
    }

private:
    void giveBack(char* bytes)
    {
        bool waiting = false;
        {
            std::lock_guard lock(m_lock);
            m_free.emplace_back(bytes);
            waiting = std::exchange(m_waiting, false);
        }
        if (waiting)
            m_onBack();
    }

    const std::function<void()> m_onBack;
    SpinLock m_lock;
    std::vector<std::unique_ptr<char[]>> m_free; // guarded by m_lock
    size_t m_made = 0;                           // guarded by m_lock
    bool m_waiting = false;                      // a take found none; guarded by m_lock
};

class Session final : public WebsocketSession
{
public:
    Session(asio::io_context& context, std::string url, Options options, HttpResultPtr result, Callback callback,
            std::shared_ptr<WebsocketReportQueue> messages)
        : m_url(std::move(url)), m_options(std::move(options)), m_result(std::move(result)),
          m_callback(std::move(callback)), m_messages(std::move(messages)), m_transport(context),
          m_frames(m_options.maxFrame)
    { }

    void start() override
    {
        m_parts = parseHttpUrl(m_url);
        m_tls = usesTls(m_parts);
        arm(std::chrono::seconds(m_options.timeout));
        m_key = websocket::makeKey();
        if (m_key.empty())
            return fail("WebsocketSession error on sending request " + m_url + ": no random key");
        m_request = websocket::buildRequest(m_parts, m_key);
        if (m_tls && !m_transport.enableTls())
            return fail("WebsocketSession unable to handshake " + m_url + ": the TLS context could not be created");
        if (const auto endpoint = SessionTransport::numericEndpoint(m_parts)) {
            asio::post(m_transport.socket().get_executor(), [self = self(), endpoint = *endpoint] {
                if (!self->m_closed)
                    self->connect({endpoint});
            });
            return;
        }
        m_transport.resolver().async_resolve(
            m_parts.host, m_parts.port,
            [self = self()](const std::error_code& error, const Tcp::resolver::results_type& endpoints) {
                self->onResolve(error, endpoints);
            });
    }

    void send(std::string message, uint8_t firstByte) override
    {
        if (!m_open) {
            if (!m_closed)
                m_pendingMessages.emplace_back(std::move(message), firstByte);
            return;
        }
        if (m_closed)
            return;
        if (!socket().is_open())
            return fail("WebsocketSession attempted to send on closed socket " + m_url);
        uint8_t key[4];
        if (!m_masks.next(key))
            return fail("WebsocketSession unable to on_write " + m_url + ": no random masking key");
        const size_t size = websocket::frameSize(message.size());
        websocket::writeFrame(firstByte == websocket::PONG ? m_frameQueue.appendAhead(size) : m_frameQueue.append(size),
                              message, firstByte, key);
        if (m_writing)
            return;
        // A full block goes out at once; smaller amounts wait for the end of the task.
        if (m_frameQueue.waitingBytes() >= FrameQueue::BLOCK)
            startWrite();
        else
            flushSoon();
    }

    void close() override { closeWith("close_code::normal"); }

private:
    std::shared_ptr<Session> self() { return std::static_pointer_cast<Session>(shared_from_this()); }

    Tcp::socket& socket() { return m_transport.socket(); }

    template<typename F> void withStream(F&& f) { m_transport.withStream(std::forward<F>(f)); }

    void arm(NetClock::duration after)
    {
        m_transport.arm(after, [self = self()] { self->onTimeout(); });
    }

    void onTimeout()
    {
        // A closing session that could not finish in time just lets go of its socket.
        if (m_closed)
            return closeSocket();
        const std::string message = std::error_code().message();
        g_logger.error("WebsocketSession ontimeout {}", message);
        const std::string text = "close_code::ontimeout " + message;
        report(WebsocketCallbackType::Error, text);
        closeWith(text);
    }

    void onResolve(const std::error_code& error, const Tcp::resolver::results_type& endpoints)
    {
        if (m_closed)
            return;
        if (error)
            return fail("WebsocketSession unable to resolve " + m_url + ": " + error.message());
        std::vector<Tcp::endpoint> list;
        for (const auto& entry : endpoints)
            list.push_back(entry.endpoint());
        connect(std::move(list));
    }

    // Tries the endpoints in order; the first that takes the connection wins.
    void connect(std::vector<Tcp::endpoint> endpoints)
    {
        asio::async_connect(socket(), endpoints, [self = self()](const std::error_code& error, const Tcp::endpoint&) {
            self->onConnect(error);
        });
    }

    void onConnect(const std::error_code& error)
    {
        if (m_closed)
            return;
        // Every attempt failed: the text of a failed resolve, with the last attempt's reason.
        if (error)
            return fail("WebsocketSession unable to resolve " + m_url + ": " + error.message());
        std::error_code ignored;
        socket().set_option(Tcp::no_delay(true), ignored);
        arm(std::chrono::seconds(m_options.timeout));
        if (!m_tls)
            return sendRequest();
        std::string tlsError;
        if (!m_transport.prepareTls(m_parts.host, tlsError))
            return fail("WebsocketSession unable to handshake " + m_url + ": " + tlsError);
        m_transport.tlsStream().async_handshake(
            asio::ssl::stream_base::client, [self = self()](const std::error_code& error) {
                if (self->m_closed)
                    return;
                if (error)
                    return self->fail("WebsocketSession unable to handshake " + self->m_url + ": " + error.message());
                self->m_handshakeDone = true;
                self->sendRequest();
            });
    }

    void sendRequest()
    {
        withStream([this](auto& stream) {
            asio::async_write(stream, asio::buffer(m_request), [self = self()](const std::error_code& error, size_t) {
                if (self->m_closed)
                    return;
                if (error)
                    return self->fail("WebsocketSession error on sending request " + self->m_url + ": " +
                                      error.message());
                self->read(&Session::onAnswerRead);
            });
        });
        arm(std::chrono::seconds(m_options.timeout));
    }

    void read(void (Session::*handler)(const std::error_code&, size_t))
    {
        // The messages of the last read went out with its buffer: this read takes another,
        // or waits for one to come back.
        if (m_readLent || !m_readBuffer) {
            m_readLent = false;
            if (!takeReadBuffer()) {
                m_waitingRead = handler;
                return;
            }
        }
        withStream([this, handler](auto& stream) {
            stream.async_read_some(
                asio::buffer(m_readBuffer.get(), READ_SIZE),
                [self = self(), handler](const std::error_code& error, size_t n) { ((*self).*handler)(error, n); });
        });
    }

    // The upgrade answer: its header block is checked, the bytes after it are the first frames.
    void onAnswerRead(const std::error_code& error, size_t n)
    {
        if (m_closed)
            return;
        const std::string failure = "WebsocketSession error receiving header " + m_url + ": ";
        const std::string_view fresh(m_readBuffer.get(), n);
        const size_t headerEnd = answerEnd(fresh);
        if (headerEnd == std::string_view::npos) {
            m_answer.append(fresh);
            if (m_answer.size() > websocket::MAX_ANSWER)
                return fail(failure + "answer too large");
            if (error || n == 0)
                return fail(failure + (error ? error.message() : std::error_code(asio::error::eof).message()));
            return read(&Session::onAnswerRead);
        }
        if (m_answer.size() + headerEnd > websocket::MAX_ANSWER)
            return fail(failure + "answer too large");
        // Only the header block is gathered; the frames after it are read where they lie.
        m_answer.append(fresh.substr(0, headerEnd));
        if (const std::string reason = websocket::checkAnswer(m_answer, m_key); !reason.empty())
            return fail(failure + reason);
        m_answer.clear();
        m_answer.shrink_to_fit();

        m_open = true;
        m_transport.stopTimer();
        report(WebsocketCallbackType::Open, "code::websocket_open");
        while (!m_pendingMessages.empty() && !m_closed) {
            auto [message, firstByte] = std::move(m_pendingMessages.front());
            m_pendingMessages.pop_front();
            send(std::move(message), firstByte);
        }
        if (headerEnd < n && !takeFrames(m_readBuffer.get() + headerEnd, n - headerEnd))
            return;
        onReadEnd(error);
    }

    // Where the answer's header block ends in these bytes, read after m_answer (its empty line
    // may have begun there); npos when it does not end in them.
    size_t answerEnd(std::string_view fresh) const
    {
        static constexpr std::string_view END = "\r\n\r\n";
        // The earliest end first: the line's last 3, 2 or 1 bytes came before.
        for (size_t before = 3; before > 0; --before)
            if (m_answer.ends_with(END.substr(0, before)) && fresh.starts_with(END.substr(before)))
                return END.size() - before;
        const size_t at = fresh.find(END);
        return at == std::string_view::npos ? at : at + END.size();
    }

    void onRead(const std::error_code& error, size_t n)
    {
        if (m_closed)
            return;
        if (n > 0 && !takeFrames(m_readBuffer.get(), n))
            return;
        onReadEnd(error);
    }

    // After the bytes of a read are parsed: the next read, or the end its error means.
    void onReadEnd(const std::error_code& error)
    {
        if (m_closed)
            return;
        if (!error)
            return read(&Session::onRead);
        // The server ended the stream: what came with it has been parsed.
        if (error == asio::error::eof)
            return closeWith("close_code::normal", false);
        if (error == asio::error::operation_aborted || error == asio::error::not_connected)
            return;
        fail("WebsocketSession unable to on_read " + m_url + ": " + error.message());
    }

    // Parses received bytes into frames; false once the session has ended.
    bool takeFrames(const char* data, size_t size)
    {
        const auto result = m_frames.feed(data, size, [this](uint8_t opcode, std::string_view payload) {
            // A message: reported as report() would, here where the reader's loop keeps it.
            if (opcode <= websocket::OP_BINARY && !payload.empty() && !m_closeReported) [[likely]] {
                const WebsocketBytes& bytes = inReadBuffer(payload) ? m_readBytes : NO_BYTES;
                m_readLent = m_readLent || bytes != nullptr;
                if (m_messages)
                    m_messages->push(WebsocketCallbackType::Message, payload, bytes);
                else
                    m_callback(WebsocketCallbackType::Message, payload, bytes);
                return !m_closed;
            }
            return takeOtherFrame(opcode, payload);
        });
        if (result == websocket::FrameReader::Result::TooLarge) {
            fail("WebsocketSession unable to on_read " + m_url + ": frame too large");
            return false;
        }
        return result == websocket::FrameReader::Result::Ok && !m_closed;
    }

    // The frames other than messages, and messages that report nothing; false to stop reading.
    [[gnu::noinline]] bool takeOtherFrame(uint8_t opcode, std::string_view payload)
    {
        switch (opcode) {
        case websocket::OP_CLOSE: close(); return false;
        case websocket::OP_PING: send(std::string(payload), websocket::PONG); break;
        case websocket::OP_CONTINUATION:
        case websocket::OP_TEXT:
        case websocket::OP_BINARY:
            if (!payload.empty())
                report(WebsocketCallbackType::Message, payload, inReadBuffer(payload) ? m_readBytes : NO_BYTES);
            break;
        default: // pong and the reserved opcodes
            break;
        }
        return !m_closed;
    }

    // The frames sent by the task that runs now leave together once it has returned, in one
    // write, unless a write in flight takes them first.
    void flushSoon()
    {
        if (m_flushQueued)
            return;
        m_flushQueued = true;
        asio::post(socket().get_executor(), [self = self()] {
            self->m_flushQueued = false;
            // A close writes what waits itself.
            if (!self->m_closed && !self->m_writing && self->m_frameQueue.waiting())
                self->startWrite();
        });
    }

    void startWrite()
    {
        m_writing = true;
        const auto& buffers = m_frameQueue.startWrite();
        // The close frame is the last one queued: in flight once nothing waits behind this write.
        m_closeInFlight = m_closeQueued && !m_frameQueue.waiting();
        m_closeQueued = m_closeQueued && !m_closeInFlight;
        const size_t total = asio::buffer_size(buffers);
        // Over plain TCP what the socket takes at once is written now, without a wait on the
        // loop: a session that sends fast reuses its written blocks at once instead of touching
        // fresh memory while its frames wait for the write's completion. The rest (or, over
        // TLS, everything) is written asynchronously.
        const size_t written = m_tls ? 0 : writeNow(buffers);
        if (written == total)
            return onWrite({});
        withStream([this, written](auto& stream) {
            asio::async_write(stream, m_frameQueue.skip(written),
                              [self = self()](const std::error_code& error, size_t) { self->onWrite(error); });
        });
    }

    // A direct, non-blocking write of what the socket takes; 0 when it takes nothing or fails
    // (the asynchronous write then finds the fault).
    size_t writeNow(const std::vector<asio::const_buffer>& buffers)
    {
        std::error_code error;
        if (!m_nonBlocking) {
            socket().non_blocking(true, error);
            if (error)
                return 0;
            m_nonBlocking = true;
        }
        const size_t written = socket().write_some(buffers, error);
        return error ? 0 : written;
    }

    void onWrite(const std::error_code& error)
    {
        m_writing = false;
        m_frameQueue.finishWrite();
        if (error) {
            if (m_closed)
                return closeTransport();
            return fail("WebsocketSession unable to on_write " + m_url + ": " + error.message());
        }
        // The close frame has gone out: the connection can be shut down.
        if (m_closeInFlight)
            return closeTransport();
        // The close frame was queued behind this write: it goes out now.
        if (m_closeQueued)
            return startWrite();
        if (m_closed)
            return;
        if (m_options.enableTimeOutOnReadWrite)
            arm(std::chrono::seconds(m_options.timeout));
        else
            m_transport.disarm();
        if (m_frameQueue.waiting())
            startWrite();
    }

    // False when the session has all its buffers out: then the read that waits starts once
    // one comes back.
    bool takeReadBuffer()
    {
        if (!m_readBuffers) {
            m_readBuffers = std::make_shared<ReadBuffers>(
                [weak = std::weak_ptr<Session>(self()), executor = socket().get_executor()] {
                    asio::post(executor, [weak] {
                        if (const auto session = weak.lock())
                            session->resumeRead();
                    });
                });
        }
        m_readBuffer = m_readBuffers->take();
        m_readBytes = m_readBuffer;
        return m_readBuffer != nullptr;
    }

    void resumeRead()
    {
        const auto handler = std::exchange(m_waitingRead, nullptr);
        if (handler && !m_closed && !m_transportClosing)
            read(handler);
    }

    bool inReadBuffer(std::string_view text) const
    {
        const std::less<const char*> before;
        return m_readBuffer && !before(text.data(), m_readBuffer.get()) &&
               before(text.data(), m_readBuffer.get() + READ_SIZE);
    }

    // bytes: the read buffer the text lies in, handed out with it (Message reports only).
    void report(WebsocketCallbackType kind, std::string_view text, const WebsocketBytes& bytes = NO_BYTES)
    {
        if (m_closeReported)
            return;
        if (kind == WebsocketCallbackType::Message) {
            m_readLent = m_readLent || bytes != nullptr;
            if (m_messages)
                return m_messages->push(kind, text, bytes);
            return m_callback(kind, text, bytes);
        }
        // The manager may drop its reference in the callback of the last reports.
        const auto keep = self();
        m_callback(kind, text, NO_BYTES);
    }

    // An error: reported once, then the session closes at once with the same text.
    void fail(const std::string& text)
    {
        if (m_closed)
            return;
        g_logger.error("WebsocketSession error {}", text);
        const std::string reported = "close_code::error " + text;
        report(WebsocketCallbackType::Error, reported);
        closeWith(reported, false);
    }

    // Ends the session with its last report. An open session with a usable connection writes
    // its close frame first, unless the connection is known to be unusable.
    void closeWith(const std::string& closeText, bool writeCloseFrame = true)
    {
        if (m_closed)
            return;
        m_closed = true;
        m_pendingMessages.clear();
        m_transport.resolver().cancel();
        report(WebsocketCallbackType::Close, closeText);
        m_closeReported = true;
        if (!writeCloseFrame || !m_open || !socket().is_open())
            return closeTransport();
        uint8_t key[4];
        if (!m_masks.next(key))
            return closeTransport();
        websocket::writeFrame(m_frameQueue.append(websocket::frameSize(0)), {}, websocket::CLOSE, key);
        m_closeQueued = true;
        arm(CLOSE_GRACE);
        if (!m_writing)
            startWrite();
    }

    // Shuts the connection down: TLS sends its closing alert first (bounded by the grace timer).
    void closeTransport()
    {
        if (m_transportClosing)
            return;
        m_transportClosing = true;
        if (!m_tls || !m_handshakeDone || !socket().is_open())
            return closeSocket();
        std::error_code ignored;
        // The read still pending ends (silently) first, so the shutdown reads alone.
        socket().cancel(ignored);
        arm(CLOSE_GRACE);
        m_transport.tlsStream().async_shutdown([self = self()](const std::error_code&) { self->closeSocket(); });
    }

    void closeSocket()
    {
        m_transport.stopTimer();
        m_transport.close();
    }

    std::string m_url;
    Options m_options;
    HttpResultPtr m_result;
    Callback m_callback;
    std::shared_ptr<WebsocketReportQueue> m_messages; // where Message reports go, when set
    HttpUrl m_parts;
    bool m_tls = false;
    SessionTransport m_transport;
    std::string m_key;
    std::string m_request;
    std::string m_answer;                       // the upgrade answer until its empty line
    std::shared_ptr<ReadBuffers> m_readBuffers; // made by the first read
    std::shared_ptr<char[]> m_readBuffer;
    WebsocketBytes m_readBytes; // the same buffer, as the reports hand it out
    bool m_readLent = false;    // messages went out with the read buffer
    // The read that waits for a buffer to come back, if any.
    void (Session::*m_waitingRead)(const std::error_code&, size_t) = nullptr;
    websocket::FrameReader m_frames;
    websocket::MaskSource m_masks;
    std::deque<std::pair<std::string, uint8_t>> m_pendingMessages; // sent before the open
    // Frames queued while a write is in flight all go out in the next write.
    FrameQueue m_frameQueue;
    bool m_writing = false;
    bool m_flushQueued = false;   // a task that starts the write of the waiting frames is pending
    bool m_nonBlocking = false;   // the socket is in non-blocking mode for the direct writes
    bool m_closeQueued = false;   // the waiting frames end with the close frame
    bool m_closeInFlight = false; // the frames being written end with it
    bool m_handshakeDone = false; // TLS
    bool m_open = false;
    bool m_closed = false;
    bool m_closeReported = false;
    bool m_transportClosing = false;
};

} // namespace

std::shared_ptr<WebsocketSession> WebsocketSession::create(asio::io_context& context, std::string url, Options options,
                                                           HttpResultPtr result, Callback callback)
{
    return create(context, std::move(url), std::move(options), std::move(result), std::move(callback), nullptr);
}

std::shared_ptr<WebsocketSession> WebsocketSession::create(asio::io_context& context, std::string url, Options options,
                                                           HttpResultPtr result, Callback callback,
                                                           std::shared_ptr<WebsocketReportQueue> messages)
{
    return std::make_shared<Session>(context, std::move(url), std::move(options), std::move(result),
                                     std::move(callback), std::move(messages));
}

std::shared_ptr<WebsocketReportQueue> WebsocketReportQueue::create(asio::io_context& context, Raise raise)
{
    return std::shared_ptr<WebsocketReportQueue>(new WebsocketReportQueue(context, std::move(raise)));
}

void WebsocketReportQueue::Batch::add(WebsocketCallbackType kind, std::string_view text, const WebsocketBytes& bytes)
{
    if (bytes && !text.empty()) {
        if (held.empty() || held.back() != bytes)
            held.push_back(bytes);
        reports.emplace_back(kind, text.data(), text.size());
        // The next reports' place was last read on the logic task: ask for it ahead, so the
        // stores do not wait for it one by one.
        __builtin_prefetch(reports.data() + reports.size() + 8, 1);
        return;
    }
    const char* at = nullptr;
    if (!text.empty()) {
        while (filling < blocks.size() && blocks[filling].capacity - blocks[filling].size < text.size())
            ++filling;
        if (filling == blocks.size()) {
            const size_t capacity = std::max(text.size(), BLOCK);
            blocks.push_back({std::make_unique_for_overwrite<char[]>(capacity), capacity, 0});
        }
        Block& block = blocks[filling];
        std::memcpy(block.data.get() + block.size, text.data(), text.size());
        at = block.data.get() + block.size;
        block.size += text.size();
    }
    reports.emplace_back(kind, at, text.size());
}

void WebsocketReportQueue::Batch::startRun(std::string_view text, const WebsocketBytes& bytes)
{
    if (held.empty() || held.back() != bytes)
        held.push_back(bytes);
    reports.emplace_back(text.data(), 1);
    runSizes.push_back(uint8_t(text.size()));
}

void WebsocketReportQueue::Batch::clear()
{
    reports.clear();
    runSizes.clear();
    held.clear();
    std::erase_if(blocks, [](const Block& block) { return block.capacity != BLOCK; });
    if (blocks.size() > KEPT_BLOCKS)
        blocks.resize(KEPT_BLOCKS);
    for (Block& block : blocks)
        block.size = 0;
    filling = 0;
}

void WebsocketReportQueue::pushFirst(WebsocketCallbackType kind, std::string_view text, const WebsocketBytes& bytes)
{
    if (kind == WebsocketCallbackType::Message && bytes && !text.empty() && text.size() <= Batch::RUN_MAX_SIZE) {
        m_filling.startRun(text, bytes);
        m_runNext = reinterpret_cast<uintptr_t>(text.data()) + text.size() + Batch::RUN_GAP;
        m_runBytes = bytes.get();
    } else {
        m_filling.add(kind, text, bytes);
        m_runNext = 0;
        m_runBytes = nullptr;
    }
    if (kind != WebsocketCallbackType::Message)
        return publish();
    if (!m_publishQueued) {
        m_publishQueued = true;
        asio::post(m_context, [self = shared_from_this()] { self->publish(); });
    }
}

void WebsocketReportQueue::publish()
{
    m_publishQueued = false;
    // The batch leaves with its run.
    m_runNext = 0;
    m_runBytes = nullptr;
    if (m_filling.reports.empty())
        return;
    bool post = false;
    const size_t published = m_filling.reports.size();
    const size_t publishedSizes = m_filling.runSizes.size();
    {
        std::lock_guard lock(m_lock);
        m_ready.push_back(std::move(m_filling));
        m_filling = {};
        if (!m_spare.empty()) {
            m_filling = std::move(m_spare.back());
            m_spare.pop_back();
        }
        post = !m_posted;
        m_posted = true;
    }
    // A batch as large as the last one, in one allocation, not grown report by report.
    m_filling.reports.reserve(published);
    m_filling.runSizes.reserve(publishedSizes);
    if (post)
        g_dispatcher.addEvent([self = shared_from_this()] { self->deliver(); });
}

void WebsocketReportQueue::deliver()
{
    m_raising.clear(); // what a raise that threw left
    {
        std::lock_guard lock(m_lock);
        m_raising.swap(m_ready);
        m_posted = false;
    }
    for (const Batch& batch : m_raising) {
        const uint8_t* size = batch.runSizes.data();
        for (const Batch::Report& report : batch.reports) {
            if (!report.isRun()) {
                m_raise(report.kind(), std::string_view(report.text, report.size()));
                continue;
            }
            const char* at = report.text;
            for (size_t n = report.size(); n > 0; --n) {
                m_raise(WebsocketCallbackType::Message, std::string_view(at, *size));
                at += *size + Batch::RUN_GAP;
                ++size;
            }
        }
    }
    for (Batch& batch : m_raising)
        batch.clear();
    {
        std::lock_guard lock(m_lock);
        for (Batch& batch : m_raising)
            if (m_spare.size() < KEPT_BATCHES)
                m_spare.push_back(std::move(batch));
    }
    m_raising.clear();
}
