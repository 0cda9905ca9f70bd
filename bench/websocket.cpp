// WebSocket frames over loopback, each figure beside a plain asio reference in the same run.
// Each figure is processor time: that of the client's threads (the session's I/O thread and
// the logic task's polls that raised reports) beside that of the reference's one thread; the
// loopback server is left out of both. Wall-clock time, printed beside, mostly measures how
// long three threads wait for a processor on a loaded machine, the reference's one thread
// less so.
// - 100,000 server frames of 100 bytes received by a session up to their reports as
//   g_dispatcher events (no Lua), beside a plain asio read loop of the same bytes that splits
//   them with a minimal frame parser;
// - 100,000 messages of 100 bytes handed to a session on its I/O thread, 100 to a task, until
//   the server has them all, beside a plain asio write of the same framed bytes.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <time.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "core/eventdispatcher.h"
#include "net/netservices.h"
#include "net/websocketsession.h"
#include "ratio.h"

namespace {

using Tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int FRAMES = 100000;
constexpr size_t PAYLOAD = 100;
constexpr int BATCH = 100;

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The calling thread's processor time.
double ownCpu() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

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
    OneShotServer(bool handshake, bool sendFrames, size_t expected)
        : m_acceptor(m_context, Tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0))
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
                const std::string answer =
                    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: " +
                    websocket::acceptFor(key) + "\r\n\r\n";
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

    ~OneShotServer() { m_thread.join(); }

    uint16_t port() const { return m_acceptor.local_endpoint().port(); }
    bool done() const { return m_done.load(std::memory_order_acquire); }

private:
    asio::io_context m_context;
    Tcp::acceptor m_acceptor;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
};

// The client's event loop: an I/O thread as the HTTP manager's.
struct IoLoop
{
    IoThread thread;
    asio::io_context& context = thread.context();

    IoLoop() { thread.start(); }
    ~IoLoop() { thread.stop(); }

    // Runs `f` on the loop thread and waits for it.
    template<typename F> void run(F f)
    {
        std::promise<void> done;
        asio::post(context, [&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    }

    // The loop thread's processor time so far, read on that thread.
    double cpu()
    {
        std::promise<double> seconds;
        asio::post(context, [&seconds] { seconds.set_value(ownCpu()); });
        return seconds.get_future().get();
    }
};

// Polls the dispatcher as the logic task does until the condition holds. The processor time
// of the polls after which `progress` changed is added to busy: the logic task's work, not
// its waiting.
template<typename Condition, typename Progress> void pollUntil(Condition condition, Progress progress, double& busy)
{
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!condition() && Clock::now() < deadline) {
        const auto before = progress();
        const double start = ownCpu();
        g_dispatcher.poll();
        if (progress() != before)
            busy += ownCpu() - start;
        std::this_thread::yield();
    }
}

template<typename Condition> void pollUntil(Condition condition)
{
    double ignored = 0;
    pollUntil(
        condition, [] { return 0; }, ignored);
}

// Manual time is the processor time; the wall-clock time goes to a counter.
void record(benchmark::State& state, double cpu, Clock::time_point start)
{
    state.SetIterationTime(cpu);
    state.counters["wall_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string urlOf(uint16_t port) { return "ws://127.0.0.1:" + std::to_string(port) + "/bench"; }

void BM_SessionReceive(benchmark::State& state)
{
    for (auto _ : state) {
        OneShotServer server(true, true, 0);
        // Shared with the queue: the session's closing report can reach the logic task after
        // this iteration's locals are gone.
        auto reports = std::make_shared<int>(0);
        IoLoop loop;
        WebsocketSessionPtr session;
        const auto start = Clock::now();
        asio::post(loop.context, [&] {
            // The reports reach the logic task as g_http's do, raising a counter for a script.
            auto queue = WebsocketReportQueue::create(
                loop.context, [reports](WebsocketCallbackType kind, std::string_view message) {
                    *reports += kind == WebsocketCallbackType::Message && message.size() == PAYLOAD;
                });
            // As g_http's: the messages go straight into the queue, the other reports through the callback.
            session = WebsocketSession::create(
                loop.context, urlOf(server.port()), {}, std::make_shared<HttpResult>(),
                [queue](WebsocketCallbackType kind, std::string_view message, const WebsocketBytes& bytes) {
                    queue->push(kind, message, bytes);
                },
                queue);
            session->start();
        });
        double logicCpu = 0;
        pollUntil([&] { return *reports == FRAMES; }, [&] { return *reports; }, logicCpu);
        const double ioCpu = loop.cpu();
        record(state, ioCpu + logicCpu, start);
        state.counters["io_ms"] = ioCpu * 1e3;
        state.counters["logic_ms"] = logicCpu * 1e3;
        if (*reports != FRAMES)
            state.SkipWithError("not every frame was reported");
        // Closed and let go on the loop thread before this iteration's locals end: a task
        // posted to close it later could outlive them.
        loop.run([&] {
            session->close();
            session.reset();
        });
    }
}

void BM_AsioReadLoop(benchmark::State& state)
{
    for (auto _ : state) {
        OneShotServer server(false, true, 0);
        asio::io_context context;
        Tcp::socket socket(context);
        const auto start = Clock::now();
        const double cpuStart = ownCpu();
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
        record(state, ownCpu() - cpuStart, start);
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
        std::atomic<bool> open{false}; // outlives the loop thread, which sets it
        IoLoop loop;
        WebsocketSessionPtr session;
        asio::post(loop.context, [&] {
            session =
                WebsocketSession::create(loop.context, urlOf(server.port()), {}, std::make_shared<HttpResult>(),
                                         [&open](WebsocketCallbackType kind, std::string_view, const WebsocketBytes&) {
                                             if (kind == WebsocketCallbackType::Open)
                                                 open.store(true, std::memory_order_release);
                                         });
            session->start();
        });
        pollUntil([&] { return open.load(std::memory_order_acquire); });
        const auto start = Clock::now();
        const double loopStart = loop.cpu();
        const double postStart = ownCpu();
        // Tasks of 100 messages each, so writes go out between them.
        for (int i = 0; i < FRAMES; i += BATCH)
            asio::post(loop.context, [&session] {
                for (int m = 0; m < BATCH; ++m)
                    session->send(payload());
            });
        const double posting = ownCpu() - postStart;
        pollUntil([&] { return server.done(); });
        record(state, loop.cpu() - loopStart + posting, start);
        if (!server.done())
            state.SkipWithError("the server did not get every frame");
        // Closed and let go on the loop thread before this iteration's locals end: a task
        // posted to close it later could outlive them.
        loop.run([&] {
            session->close();
            session.reset();
        });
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
        const double cpuStart = ownCpu();
        asio::write(socket, asio::buffer(bytes));
        const double writing = ownCpu() - cpuStart;
        pollUntil([&] { return server.done(); });
        record(state, writing, start);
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
    initializeInterleaved(argc, argv, 15);
    g_dispatcher.init();
    serverBytes();
    clientBytes();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto line = [&](const char* what, const char* measured, const char* reference) {
        const std::string m = measured + std::string("/iterations:1/manual_time");
        const std::string r = reference + std::string("/iterations:1/manual_time");
        const double mCpu = reporter.millis[m], rCpu = reporter.millis[r];
        const double mWall = reporter.counters[m]["wall_ms"], rWall = reporter.counters[r]["wall_ms"];
        std::printf("%s: processor time session %.2f ms, plain asio %.2f ms, %.2fx its speed (goal >= 0.5x); "
                    "wall-clock %.2f ms and %.2f ms, %.2fx\n",
                    what, mCpu, rCpu, mCpu > 0 ? rCpu / mCpu : 0.0, mWall, rWall, mWall > 0 ? rWall / mWall : 0.0);
    };
    std::printf("\n");
    line("100,000 server frames of 100 bytes received up to their g_dispatcher events", "BM_SessionReceive",
         "BM_AsioReadLoop");
    line("100,000 messages of 100 bytes sent", "BM_SessionSend", "BM_AsioWrite");
    benchmark::Shutdown();
    g_dispatcher.shutdown();
    return 0;
}
