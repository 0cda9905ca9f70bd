// The relay proxies, each figure beside a reference in the same run:
// - 16,000 game messages of 1 KiB from a loopback peer, through a session over two links of a
//   loopback fake relay up to the session's receive callback, beside a direct loopback
//   connection that reads and splits the same messages (and, for scale, the fake relay alone
//   over one link to a plain reader). The figure is processor time from the first message
//   delivered to the last: the session's I/O thread beside the direct reader's thread (the
//   peer and the relay, test fixtures, are left out of both). Wall-clock time, printed
//   beside, mostly measures how long four threads wait for a processor on a loaded machine.
//   Counters show the I/O thread's share in the kernel (sys_ms, as getrusage samples it) and
//   its context switches: most of its time goes there, each link's 64 KiB socket buffers
//   making it take the stream a window at a time. Each pair runs twice: with every thread of
//   the round on the processor the benchmark runs on, and spread over the machine's
//   processors. On one processor the kernel's work for a transfer (the sender's segments
//   pushed when the reader opens the window, the reader's side of each segment) falls on the
//   same threads in every round; spread, it falls on the sender or on the reader depending on
//   which runs when, and the direct reader's time alone swings by a factor of two or more;
// - the session's receive path (reorder, de-duplicate, deliver) on a stream of 100,000 packet
//   numbers, each twice and shuffled within blocks of 512, beside a plain std::map insert and
//   erase of the same numbers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include "fixtures/net/fakerelay.h"
#include "fixtures/net/rawpeer.h"
#include "net/proxy.h"
#include "net/proxymanager.h"
#include "net/proxysession.h"
#include "ratio.h"

namespace {

using Clock = std::chrono::steady_clock;
using Tcp = asio::ip::tcp;

constexpr int MESSAGES = 16000;
constexpr size_t MESSAGE_SIZE = 1024; // with its uint16 length
constexpr int NUMBERS = 100000;
constexpr size_t SHUFFLE_BLOCK = 512;

// The peer's stream: game messages of MESSAGE_SIZE bytes, each its uint16 length first.
const std::string& peerBytes()
{
    static const std::string bytes = [] {
        std::string message(MESSAGE_SIZE, 'm');
        message[0] = static_cast<char>((MESSAGE_SIZE - 2) & 0xFF);
        message[1] = static_cast<char>((MESSAGE_SIZE - 2) >> 8);
        std::string out;
        for (int i = 0; i < MESSAGES; ++i)
            out += message;
        return out;
    }();
    return bytes;
}

// Holds the calling thread, and every thread it starts meanwhile, on the processor it runs on;
// nothing when `pin` is false.
class OneProcessor
{
public:
    explicit OneProcessor(bool pin)
    {
        if (!pin || sched_getaffinity(0, sizeof m_before, &m_before) != 0)
            return;
        const int current = sched_getcpu();
        if (current < 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(current, &one);
        m_pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneProcessor()
    {
        if (m_pinned)
            sched_setaffinity(0, sizeof m_before, &m_before);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    cpu_set_t m_before{};
    bool m_pinned = false;
};

// The message that starts the peer.
const std::string GO = std::string("\x02\x00go", 4);

// The calling thread's processor time in seconds.
double ownCpu()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Manual time is the processor time; the wall-clock time goes to a counter.
void record(benchmark::State& state, double cpu, Clock::time_point start)
{
    state.SetIterationTime(cpu);
    state.counters["wall_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template<typename Condition> bool waitFor(Condition condition)
{
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

// Reads the socket until MESSAGES messages have come or the stream ends, splitting what comes
// by the uint16 lengths in front; onMessage(start, length) gets each and says whether it is one
// of the messages. The number of messages that came.
template<typename OnMessage> int readMessages(Tcp::socket& socket, size_t bufferSize, OnMessage onMessage)
{
    std::vector<uint8_t> buffer(bufferSize);
    size_t held = 0;
    int received = 0;
    std::error_code error;
    while (received < MESSAGES && !error) {
        held += socket.read_some(asio::buffer(buffer.data() + held, buffer.size() - held), error);
        size_t at = 0;
        while (held - at >= 2) {
            const size_t length = size_t(buffer[at]) | size_t(buffer[at + 1]) << 8;
            if (held - at < length + 2)
                break;
            received += onMessage(buffer.data() + at, length);
            at += length + 2;
        }
        std::copy(buffer.begin() + long(at), buffer.begin() + long(held), buffer.begin());
        held -= at;
    }
    return received;
}

void BM_SessionOverTwoProxies(benchmark::State& state)
{
    for (auto _ : state) {
        const OneProcessor pinned(state.range(0) == 1);
        fixtures::FakeRelay relay;
        fixtures::RawPeer peer;
        peer.waitForText("go").send(peerBytes());
        ProxyManager manager;
        manager.start();
        manager.addProxy("127.0.0.1", relay.port(), 0);
        manager.addProxy("127.0.0.1", relay.addListener(), 0);
        const auto proxies = manager.proxies();
        if (!waitFor([&] { return proxies[0]->state() == Proxy::Ready && proxies[1]->state() == Proxy::Ready; })) {
            state.SkipWithError("the proxies did not become ready");
            return;
        }
        // The I/O thread counts the messages and wakes this one at the last.
        std::mutex mutex;
        std::condition_variable arrived;
        int received = 0;
        double firstCpu = 0, lastCpu = 0;
        rusage firstUse{}, lastUse{};
        const uint32_t id = manager.addSession(peer.port(),
                                               [&](ProxyManager::Packet packet) {
                                                   if (packet->size() != MESSAGE_SIZE)
                                                       return;
                                                   if (++received == 1) {
                                                       firstCpu = ownCpu();
                                                       getrusage(RUSAGE_THREAD, &firstUse);
                                                   }
                                                   if (received == MESSAGES) {
                                                       lastCpu = ownCpu();
                                                       getrusage(RUSAGE_THREAD, &lastUse);
                                                       std::lock_guard lock(mutex);
                                                       arrived.notify_all();
                                                   }
                                               },
                                               {});
        if (!waitFor([&] { return relay.sessionsOpened() == 2; })) {
            state.SkipWithError("the session did not open");
            return;
        }
        const auto start = Clock::now();
        manager.send(id, std::make_shared<std::vector<uint8_t>>(GO.begin(), GO.end()));
        bool all;
        {
            std::unique_lock lock(mutex);
            all = arrived.wait_for(lock, std::chrono::seconds(30), [&] { return received == MESSAGES; });
        }
        record(state, lastCpu - firstCpu, start);
        const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) * 1e-3; };
        state.counters["sys_ms"] = ms(lastUse.ru_stime) - ms(firstUse.ru_stime);
        state.counters["switches"] =
            double(lastUse.ru_nvcsw - firstUse.ru_nvcsw + lastUse.ru_nivcsw - firstUse.ru_nivcsw);
        manager.terminate();
        if (!all)
            state.SkipWithError("not every message arrived");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * MESSAGES * int64_t(MESSAGE_SIZE));
}

// For scale: the fake relay's own pace, one link to a plain reader that splits the frames.
void BM_RelayAlone(benchmark::State& state)
{
    for (auto _ : state) {
        fixtures::FakeRelay relay;
        fixtures::RawPeer peer;
        peer.waitForText("go").send(peerBytes());
        asio::io_context context;
        Tcp::socket socket(context);
        socket.connect(Tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), relay.port()));
        socket.set_option(Tcp::no_delay(true));
        auto open = proxyframe::make(77, 0, peer.port());
        asio::write(socket, asio::buffer(*open));
        if (!waitFor([&] { return relay.sessionsOpened() == 1; })) {
            state.SkipWithError("the session did not open");
            return;
        }
        const auto start = Clock::now();
        auto go = proxyframe::make(77, 1, 0, reinterpret_cast<const uint8_t*>(GO.data()), GO.size());
        asio::write(socket, asio::buffer(*go));
        const int received =
            readMessages(socket, 1 << 17, [](const uint8_t*, size_t length) { return length == MESSAGE_SIZE + 12; });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (received != MESSAGES)
            state.SkipWithError("not every message arrived");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * MESSAGES * int64_t(MESSAGE_SIZE));
}
void BM_DirectConnection(benchmark::State& state)
{
    for (auto _ : state) {
        const OneProcessor pinned(state.range(0) == 1);
        fixtures::RawPeer peer;
        peer.waitForText("go").send(peerBytes());
        asio::io_context context;
        Tcp::socket socket(context);
        socket.connect(Tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), peer.port()));
        socket.set_option(Tcp::no_delay(true));
        const auto start = Clock::now();
        asio::write(socket, asio::buffer(GO));
        // Split into game messages by their lengths, as a session's reader does.
        double firstCpu = 0;
        int copies = 0;
        const int received = readMessages(socket, 1 << 16, [&](const uint8_t* at, size_t length) {
            auto message = std::make_shared<std::vector<uint8_t>>(at, at + length + 2);
            benchmark::DoNotOptimize(message);
            if (message->size() != MESSAGE_SIZE)
                return false;
            if (++copies == 1)
                firstCpu = ownCpu();
            return true;
        });
        record(state, ownCpu() - firstCpu, start);
        if (received != MESSAGES)
            state.SkipWithError("not every message arrived");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * MESSAGES * int64_t(MESSAGE_SIZE));
}

// Every number twice (as over two links), shuffled within blocks.
const std::vector<uint32_t>& shuffledNumbers()
{
    static const std::vector<uint32_t> numbers = [] {
        std::vector<uint32_t> out;
        for (uint32_t n = 1; n <= NUMBERS; ++n) {
            out.push_back(n);
            out.push_back(n);
        }
        std::mt19937 random(30);
        for (size_t at = 0; at < out.size(); at += SHUFFLE_BLOCK)
            std::shuffle(out.begin() + long(at), out.begin() + long(std::min(out.size(), at + SHUFFLE_BLOCK)), random);
        return out;
    }();
    return numbers;
}

const proxyframe::Shared& payload()
{
    static const auto bytes = std::make_shared<proxyframe::Bytes>(16, 1);
    return bytes;
}

void BM_SessionReceivePath(benchmark::State& state)
{
    asio::io_context context;
    const auto& numbers = shuffledNumbers();
    for (auto _ : state) {
        int delivered = 0;
        auto session = std::make_shared<ProxySession>(
            context, 7171, [&delivered](ProxyManager::Packet) { ++delivered; }, ProxyManager::DisconnectCallback{});
        for (const uint32_t n : numbers)
            session->onProxyPacket(n, 0, payload());
        if (delivered != NUMBERS)
            state.SkipWithError("not every packet was delivered");
        benchmark::DoNotOptimize(delivered);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(numbers.size()) * int64_t(payload()->size()));
}

void BM_MapInsertErase(benchmark::State& state)
{
    const auto& numbers = shuffledNumbers();
    for (auto _ : state) {
        int delivered = 0;
        std::map<uint32_t, proxyframe::Shared> incoming;
        uint32_t next = 1;
        for (const uint32_t n : numbers) {
            if (n < next)
                continue;
            incoming.emplace(n, payload());
            while (!incoming.empty() && incoming.begin()->first == next) {
                ++next;
                delivered += incoming.begin()->second != nullptr;
                incoming.erase(incoming.begin());
            }
        }
        if (delivered != NUMBERS)
            state.SkipWithError("not every packet was delivered");
        benchmark::DoNotOptimize(delivered);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(numbers.size()) * int64_t(payload()->size()));
}

// Each pair's rounds once with their threads on one processor (the argument 1) and once spread
// over the machine's (0).
void onOneAndAllProcessors(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("processors")->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_SessionOverTwoProxies)->Apply(onOneAndAllProcessors);
BENCHMARK(BM_DirectConnection)->Apply(onOneAndAllProcessors);
BENCHMARK(BM_RelayAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionReceivePath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapInsertErase)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    initializeInterleaved(argc, argv, 15);
    peerBytes();
    shuffledNumbers();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto line = [&](const char* what, const std::string& measured, const std::string& reference,
                          const char* goal) {
        const double m = reporter.rate(measured);
        const double r = reporter.rate(reference);
        std::printf("%s: %.1f MB/s beside %.1f MB/s, %.2fx its speed (goal >= %s)\n", what, m / 1e6, r / 1e6,
                    r > 0 ? m / r : 0.0, goal);
        const double mWall = reporter.counters[measured]["wall_ms"], rWall = reporter.counters[reference]["wall_ms"];
        if (mWall > 0 && rWall > 0)
            std::printf("  (wall-clock %.2f ms beside %.2f ms, %.2fx)\n", mWall, rWall, rWall / mWall);
    };
    std::printf("\n");
    line("1 KiB messages through a session over two fake proxies, beside a direct connection (processor time, "
         "every thread on one processor)",
         "BM_SessionOverTwoProxies/processors:1/iterations:1/manual_time",
         "BM_DirectConnection/processors:1/iterations:1/manual_time", "0.25x");
    line("the same, the threads spread over the machine's processors",
         "BM_SessionOverTwoProxies/processors:0/iterations:1/manual_time",
         "BM_DirectConnection/processors:0/iterations:1/manual_time", "0.25x");
    std::printf("for scale, the fake relay alone over one link to a plain reader: %.1f MB/s\n",
                reporter.rate("BM_RelayAlone/iterations:1/manual_time") / 1e6);
    line("the session's receive path on a shuffled stream, beside std::map insert and erase", "BM_SessionReceivePath",
         "BM_MapInsertErase", "1.0x");
    benchmark::Shutdown();
    return 0;
}
