// WebSocket frames over loopback, each figure beside a plain asio reference in the same run:
// - 100,000 server frames of 100 bytes received by a session up to their reports as
//   g_dispatcher events (no Lua), beside a plain asio read loop of the same bytes that splits
//   them with a minimal frame parser;
// - 100,000 messages of 100 bytes handed to a session on its I/O thread, 100 to a task, until
//   the server has them all, beside a plain asio write of the same framed bytes.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "core/eventdispatcher.h"
#include "net/websocketsession.h"
#include "ratio.h"

namespace {

using Tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int FRAMES = 100000;
constexpr size_t PAYLOAD = 100;
constexpr int BATCH = 100;

const std::string& payload()
{
    static const std::string text(PAYLOAD, 'w');
    return text;
}

// The server's frames: unmasked text frames with a 7-bit length.
const std::string& serverBytes()
{
    static const std::string bytes = [] {
        std::string out;
        for (int i = 0; i < FRAMES; ++i) {
            out += char(0x81);
            out += char(PAYLOAD);
            out += payload();
        }
        return out;
    }();
    return bytes;
}

// What a client writes for the messages: masked text frames.
const std::string& clientBytes()
{
    static const std::string bytes = [] {
        std::string out;
        websocket::MaskSource masks;
        for (int i = 0; i < FRAMES; ++i) {
            uint8_t key[4];
            masks.next(key);
            websocket::appendFrame(out, payload(), 0, key);
        }
        return out;
    }();
    return bytes;
}

// One connection on 127.0.0.1, served by a thread with blocking calls: an optional upgrade
// answer, then either the server's frames or reading until `expected` bytes have come.
class OneShotServer
{
public:
    OneShotServer(bool handshake, bool sendFrames, size_t expected) : m_acceptor(m_context, Tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0))
    {
        m_thread = std::thread([this, handshake, sendFrames, expected] {
            Tcp::socket socket(m_context);
            m_acceptor.accept(socket);
            socket.set_option(Tcp::no_delay(true));
            std::error_code error;
            if (handshake) {
                std::string request;
                char buffer[4096];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const size_t n = socket.read_some(asio::buffer(buffer), error);
                    if (error)
                        return;
                    request.append(buffer, n);
                }
                const size_t at = request.find("Sec-WebSocket-Key: ") + 19;
                const std::string key = request.substr(at, request.find("\r\n", at) - at);
                const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                           "Sec-WebSocket-Accept: " + websocket::acceptFor(key) + "\r\n\r\n";
                asio::write(socket, asio::buffer(answer), error);
            }
            if (sendFrames) {
                asio::write(socket, asio::buffer(serverBytes()), error);
                char ignored[4096];
                while (!error)
                    socket.read_some(asio::buffer(ignored), error);
                return;
            }
            std::unique_ptr<char[]> buffer(new char[1 << 16]);
            size_t received = 0;
            while (received < expected && !error)
                received += socket.read_some(asio::buffer(buffer.get(), 1 << 16), error);
            m_done.store(true, std::memory_order_release);
        });
    }

    ~OneShotServer()
    {
        m_thread.join();
    }

    uint16_t port() const { return m_acceptor.local_endpoint().port(); }
    bool done() const { return m_done.load(std::memory_order_acquire); }

private:
    asio::io_context m_context;
    Tcp::acceptor m_acceptor;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
};

// The client's event loop on a thread of its own, as the HTTP manager's.
struct IoLoop
{
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
    std::thread thread{[this] { context.run(); }};

    ~IoLoop()
    {
        guard.reset();
        context.stop();
        thread.join();
    }
};

// Polls the dispatcher as the logic task does until the condition holds.
template<typename Condition>
void pollUntil(Condition condition)
{
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!condition() && Clock::now() < deadline) {
        g_dispatcher.poll();
        std::this_thread::yield();
    }
}

std::string urlOf(uint16_t port) { return "ws://127.0.0.1:" + std::to_string(port) + "/bench"; }

void BM_SessionReceive(benchmark::State& state)
{
    for (auto _ : state) {
        OneShotServer server(true, true, 0);
        IoLoop loop;
        int reports = 0;
        WebsocketSessionPtr session;
        const auto start = Clock::now();
        asio::post(loop.context, [&] {
            // The reports reach the logic task as g_http's do, raising a counter for a script.
            auto queue = WebsocketReportQueue::create(loop.context, [&reports](WebsocketCallbackType kind, std::string_view message) {
                reports += kind == WebsocketCallbackType::Message && message.size() == PAYLOAD;
            });
            session = WebsocketSession::create(loop.context, urlOf(server.port()), {}, std::make_shared<HttpResult>(),
                                               [queue](WebsocketCallbackType kind, std::string_view message) { queue->push(kind, message); });
            session->start();
        });
        pollUntil([&] { return reports == FRAMES; });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (reports != FRAMES)
            state.SkipWithError("not every frame was reported");
        asio::post(loop.context, [&] { session->close(); });
    }
}

void BM_AsioReadLoop(benchmark::State& state)
{
    for (auto _ : state) {
        OneShotServer server(false, true, 0);
        asio::io_context context;
        Tcp::socket socket(context);
        const auto start = Clock::now();
        socket.connect(Tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), server.port()));
        std::unique_ptr<char[]> buffer(new char[1 << 16]);
        // The minimal parser: a 2-byte header and a 7-bit length, a frame split anywhere.
        int frames = 0;
        size_t headerSeen = 0, payloadLeft = 0;
        uint8_t length = 0;
        std::error_code error;
        while (frames < FRAMES && !error) {
            const size_t n = socket.read_some(asio::buffer(buffer.get(), 1 << 16), error);
            for (size_t i = 0; i < n;) {
                if (payloadLeft > 0) {
                    const size_t take = std::min(payloadLeft, n - i);
                    i += take;
                    if ((payloadLeft -= take) == 0)
                        ++frames;
                } else if (headerSeen == 0) {
                    headerSeen = 1;
                    ++i;
                } else {
                    length = uint8_t(buffer[i++]) & 0x7F;
                    headerSeen = 0;
                    payloadLeft = length;
                    if (length == 0)
                        ++frames;
                }
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (frames != FRAMES)
            state.SkipWithError("not every frame was read");
        socket.close();
    }
}

void BM_SessionSend(benchmark::State& state)
{
    const size_t expected = clientBytes().size();
    for (auto _ : state) {
        OneShotServer server(true, false, expected);
        IoLoop loop;
        std::atomic<bool> open{false};
        WebsocketSessionPtr session;
        asio::post(loop.context, [&] {
            session = WebsocketSession::create(loop.context, urlOf(server.port()), {}, std::make_shared<HttpResult>(),
                                               [&open](WebsocketCallbackType kind, std::string_view) {
                                                   if (kind == WebsocketCallbackType::Open)
                                                       open.store(true, std::memory_order_release);
                                               });
            session->start();
        });
        pollUntil([&] { return open.load(std::memory_order_acquire); });
        const auto start = Clock::now();
        // Tasks of 100 messages each, so writes go out between them.
        for (int i = 0; i < FRAMES; i += BATCH)
            asio::post(loop.context, [&session] {
                for (int m = 0; m < BATCH; ++m)
                    session->send(payload());
            });
        pollUntil([&] { return server.done(); });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!server.done())
            state.SkipWithError("the server did not get every frame");
        asio::post(loop.context, [&] { session->close(); });
    }
}

void BM_AsioWrite(benchmark::State& state)
{
    const std::string& bytes = clientBytes();
    for (auto _ : state) {
        OneShotServer server(false, false, bytes.size());
        asio::io_context context;
        Tcp::socket socket(context);
        socket.connect(Tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), server.port()));
        socket.set_option(Tcp::no_delay(true));
        const auto start = Clock::now();
        asio::write(socket, asio::buffer(bytes));
        pollUntil([&] { return server.done(); });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        socket.close();
    }
}

BENCHMARK(BM_SessionReceive)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsioReadLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionSend)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsioWrite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    initializeInterleaved(argc, argv, 7);
    g_dispatcher.init();
    serverBytes();
    clientBytes();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto line = [&](const char* what, const char* measured, const char* reference) {
        const double m = reporter.millis[measured + std::string("/iterations:1/manual_time")];
        const double r = reporter.millis[reference + std::string("/iterations:1/manual_time")];
        std::printf("%s: session %.2f ms, plain asio %.2f ms, %.2fx its speed (goal >= 0.5x)\n", what, m, r, m > 0 ? r / m : 0.0);
    };
    std::printf("\n");
    line("100,000 server frames of 100 bytes received up to their g_dispatcher events", "BM_SessionReceive", "BM_AsioReadLoop");
    line("100,000 messages of 100 bytes sent", "BM_SessionSend", "BM_AsioWrite");
    benchmark::Shutdown();
    g_dispatcher.shutdown();
    return 0;
}
