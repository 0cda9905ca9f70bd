#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/spinlock.h"
#include "net/httpmessage.h"
#include "net/httpresult.h"

namespace asio {
class io_context;
}

// The kind of a WebSocket session's report; the HTTP manager raises onWsOpen, onWsMessage,
// onWsError and onWsClose from them.
enum class WebsocketCallbackType : int
{
    Open = 0,
    Message = 1,
    Error = 2,
    Close = 3,
};

// The text side of a client WebSocket (protocol version 13): the upgrade request, the check of
// the server's answer, the frames the client writes and the reader of the frames it receives.
// No I/O here: the session feeds what the connection delivers.
namespace websocket {

inline constexpr uint8_t TEXT = 0x81;  // FIN + text
inline constexpr uint8_t CLOSE = 0x88; // FIN + close
inline constexpr uint8_t PONG = 0x8A;  // FIN + pong

inline constexpr uint8_t OP_CONTINUATION = 0x0;
inline constexpr uint8_t OP_TEXT = 0x1;
inline constexpr uint8_t OP_BINARY = 0x2;
inline constexpr uint8_t OP_CLOSE = 0x8;
inline constexpr uint8_t OP_PING = 0x9;

// The longest header a frame can have: two bytes, an 8-byte length and a masking key.
inline constexpr size_t MAX_FRAME_HEADER = 14;
// The longest upgrade answer, header block and empty line included.
inline constexpr size_t MAX_ANSWER = 64 * 1024;

// A fresh Sec-WebSocket-Key: 16 random bytes (RAND_bytes) in base64; "" when the random source
// fails.
std::string makeKey();
// base64(SHA-1(key + the protocol's GUID)), the Sec-WebSocket-Accept value the key asks for.
std::string acceptFor(std::string_view key);

// The upgrade request, lines ending in CR LF, the Host line with the port.
std::string buildRequest(const HttpUrl& url, std::string_view key);

// Checks a complete answer header block (up to and including its empty line): status 101,
// "Upgrade: websocket" (any case) and the accept value of the key. "" when it opens the
// session, otherwise the reason.
std::string checkAnswer(std::string_view header, std::string_view key);

// Writes one frame as the client sends it into out, which holds frameSize(payload.size())
// bytes: firstByte 0 gives a text frame; the mask bit is set and the payload XORed with the key.
size_t frameSize(size_t payloadLength);
void writeFrame(char* out, std::string_view payload, uint8_t firstByte, const uint8_t key[4]);
// The same, appended to a string.
void appendFrame(std::string& out, std::string_view payload, uint8_t firstByte, const uint8_t key[4]);

// Masking keys drawn from RAND_bytes, taken from a block fetched at once: one call of the
// random source (which costs system calls of its own) serves a thousand messages.
class MaskSource
{
public:
    // False when the random source failed (the key is then left unset).
    bool next(uint8_t key[4]);

private:
    uint8_t m_block[4096];
    size_t m_used = sizeof(m_block);
};

// Splits received bytes into frames. Complete frames are taken straight from the bytes fed;
// only the start of a frame that has not fully arrived is kept, so what is held never exceeds
// one frame of the limit with its header, and nothing is ever shifted.
//
// A frame whose payload length exceeds the limit, or whose 64-bit length has its top bit set, is
// refused as soon as its length is known.
class FrameReader
{
public:
    static constexpr uint64_t DEFAULT_MAX_FRAME = uint64_t(16) << 20;

    enum class Result
    {
        Ok,       // every byte was taken
        Stopped,  // the frame handler asked to stop; the bytes after that frame were not read
        TooLarge, // a frame over the limit; nothing more is read
    };

    explicit FrameReader(uint64_t maxFrame = DEFAULT_MAX_FRAME) : m_maxFrame(maxFrame) { }

    // Calls onFrame(opcode, payload) for every complete frame, the payload (a string_view)
    // unmasked when the frame has a key; onFrame returns false to stop. The payload stays valid
    // during the call only: an unmasked frame that lies whole in the bytes fed is handed out
    // where it lies, without a copy.
    template<typename OnFrame> Result feed(const char* data, size_t size, OnFrame&& onFrame)
    {
        if (m_tooLarge)
            return Result::TooLarge;
        for (;;) {
            if (!m_partial.empty()) {
                // Completes the frame kept from before, taking only its own bytes.
                const Need need = needed(m_partial.data(), m_partial.size());
                if (need.tooLarge)
                    return refuse();
                if (need.more > 0) {
                    if (size == 0)
                        return Result::Ok;
                    const size_t take = size_t(std::min<uint64_t>(need.more, size));
                    m_partial.append(data, take);
                    data += take;
                    size -= take;
                    continue;
                }
                const uint8_t opcode = extract(m_partial.data(), m_partial.size(), m_payload);
                m_partial.clear();
                if (!onFrame(opcode, std::string_view(m_payload)))
                    return Result::Stopped;
                continue;
            }
            if (size == 0)
                return Result::Ok;
            // The usual frame from a server: unmasked, a 7-bit length, all of it here.
            if (size >= 2 && (uint8_t(data[1]) & 0x80) == 0 && (uint8_t(data[1]) & 0x7F) < 126) {
                const size_t length = uint8_t(data[1]) & 0x7F;
                if (length <= m_maxFrame && 2 + length <= size) {
                    const uint8_t opcode = uint8_t(data[0]) & 0x0F;
                    const std::string_view payload(data + 2, length);
                    data += 2 + length;
                    size -= 2 + length;
                    if (!onFrame(opcode, payload))
                        return Result::Stopped;
                    continue;
                }
            }
            const Need need = needed(data, size);
            if (need.tooLarge)
                return refuse();
            if (need.more > 0) {
                m_partial.assign(data, size);
                return Result::Ok;
            }
            const size_t length = frameLength(data);
            std::string_view payload;
            const uint8_t opcode = view(data, length, m_payload, payload);
            data += length;
            size -= length;
            if (!onFrame(opcode, payload))
                return Result::Stopped;
        }
    }

    uint64_t maxFrame() const { return m_maxFrame; }
    // Bytes of an incomplete frame held for the next feed.
    size_t held() const { return m_partial.size(); }

private:
    struct Need
    {
        uint64_t more = 0; // bytes missing to the end of the header or, once it is known, the frame
        bool tooLarge = false;
    };

    // What the frame starting at data still lacks, given size bytes of it.
    Need needed(const char* data, size_t size) const;
    // The whole length of the complete frame at data.
    static size_t frameLength(const char* data);
    // The opcode and the unmasked payload of the complete frame at data.
    static uint8_t extract(const char* data, size_t length, std::string& payload);
    // The same, the payload left where it lies unless it must be unmasked into scratch.
    static uint8_t view(const char* data, size_t length, std::string& scratch, std::string_view& payload);

    Result refuse()
    {
        m_tooLarge = true;
        m_partial.clear();
        m_partial.shrink_to_fit();
        return Result::TooLarge;
    }

    uint64_t m_maxFrame;
    std::string m_partial;
    std::string m_payload; // the frame being handed out, when it had to be copied
    bool m_tooLarge = false;
};

} // namespace websocket

// One client WebSocket connection for the HTTP manager: resolves and connects (endpoints in
// order), adds TLS when the port is the TLS port text (verified under the program's TLS
// policy), sends the upgrade request with a fresh key, checks the answer, then exchanges frames:
// masked text frames out, frames of any kind in, pings answered. Everything runs on the I/O
// context's thread, asynchronously: start, send, close and every completion.
//
// Reports: kind Open once with "code::websocket_open"; kind Message for each non-empty data
// frame with its payload; at most one kind Error ("close_code::error " or
// "close_code::ontimeout " and the text); and, as the very last report, kind Close once:
// "close_code::normal" when the server or close() ended the session, otherwise the text of its
// Error report. Nothing is reported after it.
// The bytes a report's text lies in: holding them keeps the text valid after the report's call.
using WebsocketBytes = std::shared_ptr<const char[]>;

class WebsocketReportQueue;

class WebsocketSession : public std::enable_shared_from_this<WebsocketSession>
{
public:
    // The report's text stays valid during the call only, unless the call keeps the bytes it
    // lies in: a message that came whole in one read is handed out where it was read, with
    // that read's bytes (null for the other reports, whose texts are copies). Kept bytes hold
    // back the reading: a session reads into at most MAX_READ_BUFFERS buffers, and once they
    // are all kept it reads on only when one is let go.
    static constexpr size_t MAX_READ_BUFFERS = 8;
    using Callback = std::function<void(WebsocketCallbackType, std::string_view, const WebsocketBytes&)>;

    struct Options
    {
        std::string userAgent;                 // kept, not sent
        bool enableTimeOutOnReadWrite = false; // keep the timeout running after the open, renewed by each write
        int timeout = 2;                       // seconds
        uint64_t maxFrame = websocket::FrameReader::DEFAULT_MAX_FRAME;
    };

    static std::shared_ptr<WebsocketSession> create(asio::io_context& context, std::string url, Options options,
                                                    HttpResultPtr result, Callback callback);
    // The same with the Message reports pushed straight into the queue (on the I/O thread, in
    // order with the reports the callback pushes there): the callback gets the other kinds.
    static std::shared_ptr<WebsocketSession> create(asio::io_context& context, std::string url, Options options,
                                                    HttpResultPtr result, Callback callback,
                                                    std::shared_ptr<WebsocketReportQueue> messages);
    virtual ~WebsocketSession() = default;

    // Begins the connection; called once, right after create.
    virtual void start() = 0;
    // Sends a message: firstByte 0 is a text frame. Before the open it waits in order for the
    // open; a closed session drops it.
    virtual void send(std::string message, uint8_t firstByte = 0) = 0;
    // Ends the session: an open one writes its close frame, then shuts the connection down.
    virtual void close() = 0;
};

using WebsocketSessionPtr = std::shared_ptr<WebsocketSession>;

// Carries one session's reports from the I/O thread to the logic task, in the order they came.
// The messages pushed by one task of the I/O loop (the frames of one read) travel together as
// one batch, handed over once that task has returned; the other kinds go at once, with
// everything before them. Batches gather while one g_dispatcher event is pending, and that
// event raises them all. A fast stream of frames then costs one handover and at most one event
// per read, and no allocation or copy per report: a text pushed with the bytes it lies in
// stays where it is (the batch holds those bytes until it has been raised); other texts lie
// end to end in blocks that are never moved; emptied batches go back to the I/O thread with
// their blocks. Messages that follow each other in the same bytes, each two bytes (a short
// frame's header) after the last, are kept as one run: one entry, then a byte per message
// for its size. Those bytes are all that crosses to the logic task per message of a fast
// stream of short frames.
class WebsocketReportQueue : public std::enable_shared_from_this<WebsocketReportQueue>
{
public:
    // Runs on the logic task for each report; the text stays valid during the call only.
    using Raise = std::function<void(WebsocketCallbackType, std::string_view)>;

    // The context is the I/O loop of the session whose reports the queue carries.
    static std::shared_ptr<WebsocketReportQueue> create(asio::io_context& context, Raise raise);

    // On the I/O loop's thread. With bytes, the text lies in them and is not copied.
    [[gnu::always_inline]] void push(WebsocketCallbackType kind, std::string_view text,
                                     const WebsocketBytes& bytes = nullptr)
    {
        // The next message of the open run: its size byte is all it costs.
        if (kind == WebsocketCallbackType::Message && reinterpret_cast<uintptr_t>(text.data()) == m_runNext &&
            text.size() - 1 < Batch::RUN_MAX_SIZE && bytes.get() == m_runBytes) {
            m_filling.extendRun(text.size());
            m_runNext += text.size() + Batch::RUN_GAP;
            return;
        }
        pushFirst(kind, text, bytes);
    }

private:
    struct Batch
    {
        static constexpr size_t BLOCK = 64 * 1024;
        static constexpr size_t KEPT_BLOCKS = 2;
        // A run: messages each RUN_GAP bytes after the last, of 1 to RUN_MAX_SIZE bytes.
        static constexpr size_t RUN_GAP = 2;
        static constexpr size_t RUN_MAX_SIZE = 255;
        // The kind of a report that stands for a run: its text is the first message, its size
        // the number of messages, whose sizes are the next bytes of runSizes.
        static constexpr uint64_t RUN = 0xFF;

        struct Block
        {
            std::unique_ptr<char[]> data;
            size_t capacity = 0;
            size_t size = 0;
        };
        // 16 bytes: the kind in the top byte of the size word (no text comes near 2^56 bytes).
        struct Report
        {
            Report(WebsocketCallbackType kind, const char* text, size_t size)
                : text(text), sizeAndKind(uint64_t(size) | uint64_t(kind) << 56)
            { }
            Report(const char* text, size_t count) : text(text), sizeAndKind(uint64_t(count) | RUN << 56) { }
            WebsocketCallbackType kind() const { return WebsocketCallbackType(sizeAndKind >> 56); }
            bool isRun() const { return sizeAndKind >> 56 == RUN; }
            size_t size() const { return size_t(sizeAndKind & ((uint64_t(1) << 56) - 1)); }

            const char* text;
            uint64_t sizeAndKind;
        };

        void add(WebsocketCallbackType kind, std::string_view text, const WebsocketBytes& bytes);
        // Starts a run with a message that lies in the bytes.
        void startRun(std::string_view text, const WebsocketBytes& bytes);
        // One more message for the run the last report stands for.
        void extendRun(size_t size)
        {
            runSizes.push_back(uint8_t(size));
            ++reports.back().sizeAndKind;
        }
        // Empties the batch, keeping up to KEPT_BLOCKS blocks of the usual size.
        void clear();

        std::vector<Report> reports;
        std::vector<uint8_t> runSizes;    // the sizes of the runs' messages, in order
        std::vector<WebsocketBytes> held; // the bytes that texts of the batch lie in
        std::vector<Block> blocks;
        size_t filling = 0; // the block texts go to; the ones after it are empty
    };
    static constexpr size_t KEPT_BATCHES = 8;

    WebsocketReportQueue(asio::io_context& context, Raise raise) : m_context(context), m_raise(std::move(raise)) { }
    // push for a message that opens a run, and for the other reports.
    void pushFirst(WebsocketCallbackType kind, std::string_view text, const WebsocketBytes& bytes);
    // I/O thread: hands the batch being filled over to the logic task.
    void publish();
    void deliver();

    asio::io_context& m_context;
    Raise m_raise;
    Batch m_filling;              // I/O thread only
    bool m_publishQueued = false; // I/O thread only: a task that publishes is pending
    // I/O thread only: where the next message of the run the batch ends with would start
    // (0 when it ends with no run), and the bytes the run lies in.
    uintptr_t m_runNext = 0;
    const char* m_runBytes = nullptr;
    // Held for a few moves of a list: a sleeping lock would cost its wake-ups more.
    SpinLock m_lock;
    std::vector<Batch> m_ready;   // guarded by m_lock
    std::vector<Batch> m_spare;   // emptied batches; guarded by m_lock
    bool m_posted = false;        // an event that delivers the ready batches is pending; guarded by m_lock
    std::vector<Batch> m_raising; // logic task only
};
