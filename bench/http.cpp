// HTTP through g_http, each figure beside cpp-httplib's own client against the same
// cpp-httplib server (on loopback) in the same run:
// - a 64 MiB plain download (the download event with its checksums) beside Client::Get;
// - GETs of 1 KiB one after another, each on its own connection, every answer reaching a
//   script through g_dispatcher before the next GET starts, beside Client::Get with keep-alive
//   off: the GETs of the two clients alternate, and each figure is the median GET;
// - a 16 MiB download over TLS (the download event with its checksums), the peer verified
//   against the test CA, beside SSLClient::Get with server certificate verification on: the
//   downloads alternate too, and each figure is the median download. The figure is processor
//   time: that of the client's threads (g_http's I/O thread and resolver, and the logic task's
//   poll that raised the event) beside that of the thread that calls SSLClient::Get; the
//   server, which encrypts, is left out of both. g_http's download also computes the CRC-32
//   and SHA-256 its event carries (about 15 ms of the 16 MiB); a second line sets beside it the
//   reference computing the same checksums of its body. Wall-clock time, printed last, mostly
//   measures when the server's thread gets a processor on a loaded machine. The allocator
//   keeps the large bodies for these downloads (see alternatingTlsDownloads).
// Each figure is the median of interleaved repetitions, so that load that comes and goes on a
// shared machine falls on both sides of each ratio alike. Words on the command line ("plain",
// "tls", "gets") run only those figures, for profiling one of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <malloc.h>
#include <time.h>

#include <httplib.h>

#include "core/eventdispatcher.h"
#include "fixtures/net/httpserver.h"
#include "fixtures/net/testcerts.h"
#include "net/crypt.h"
#include "net/http.h"
#include "net/httpmessage.h"
#include "net/tls.h"
#include "ratio.h"
#include "script/luabinder.h"
#include "script/luainterface.h"

namespace {

using fixtures::HttpServer;

constexpr size_t PLAIN_SIZE = size_t(64) << 20;
constexpr size_t TLS_SIZE = size_t(16) << 20;
constexpr int GETS = 2000;

int g_done = 0;
std::string g_error;

HttpServer& plainServer()
{
    static HttpServer server(HttpServer::Tls::Off, std::chrono::seconds(3600));
    return server;
}

HttpServer& tlsServer()
{
    static HttpServer server(HttpServer::Tls::Server, std::chrono::seconds(3600));
    return server;
}

// The manager, with script callbacks that note the finished id and its error.
Http& manager()
{
    static Http http;
    if (!http.isRunning()) {
        g_lua.init();
        g_lua.bindGlobalFn("benchDone", [](int id, const std::string& error) {
            g_done = id;
            g_error = error;
        });
        g_lua.runBuffer("g_http = { onGet = function(id, url, err) benchDone(id, err) end,"
                        " onDownload = function(id, url, err) benchDone(id, err) end }",
                        "bench");
        http.init();
    }
    return http;
}

// The calling thread's processor time in seconds.
double ownCpu()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Polls the dispatcher, as the logic task does, until the operation's end reached the script;
// the processor time of the poll that raised it is added to busy.
bool waitFor(int id, double* busy = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_done != id) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        const double before = busy ? ownCpu() : 0;
        g_dispatcher.poll();
        if (busy && g_done == id)
            *busy += ownCpu() - before;
        // The logic task is one of many threads: it leaves the processor to the I/O thread
        // and the server while it waits.
        std::this_thread::yield();
    }
    return g_error.empty();
}

std::string plainUrl(const std::string& path) { return "http://127.0.0.1:" + std::to_string(plainServer().port()) + path; }

void BM_GHttpDownload64MiB(benchmark::State& state)
{
    Http& http = manager();
    const std::string url = plainUrl("/bytes/" + std::to_string(PLAIN_SIZE));
    for (auto _ : state)
        if (!waitFor(http.download(url, "bench.bin", 60)))
            state.SkipWithError(("download failed: " + g_error).c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PLAIN_SIZE));
}
BENCHMARK(BM_GHttpDownload64MiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HttplibDownload64MiB(benchmark::State& state)
{
    httplib::Client client("127.0.0.1", plainServer().port());
    const std::string path = "/bytes/" + std::to_string(PLAIN_SIZE);
    for (auto _ : state) {
        const auto result = client.Get(path.c_str());
        if (!result || result->body.size() != PLAIN_SIZE)
            state.SkipWithError("httplib download failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PLAIN_SIZE));
}
BENCHMARK(BM_HttplibDownload64MiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The processor time of the threads of this process that began after it was made: the client's
// threads, when it is made once the servers run and before g_http starts. Read from the
// scheduler's figures in nanoseconds (/proc/self/task/N/schedstat), between operations, when
// those threads wait.
class LaterThreads
{
public:
    LaterThreads() : m_earlier(times()) {}

    double cpu() const
    {
        double seconds = 0;
        for (const auto& [thread, nanos] : times())
            if (!m_earlier.count(thread))
                seconds += double(nanos) * 1e-9;
        return seconds;
    }

private:
    static std::map<std::string, uint64_t> times()
    {
        std::map<std::string, uint64_t> out;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream file(entry.path() / "schedstat");
            uint64_t nanos = 0;
            if (file >> nanos)
                out[entry.path().filename().string()] = nanos;
        }
        return out;
    }

    std::map<std::string, uint64_t> m_earlier;
};

const LaterThreads* g_clientThreads = nullptr;

// One operation's figures in seconds: wall-clock time, negative when it failed, and processor
// time where the benchmark measures it.
struct Figure
{
    double wall = -1;
    double cpu = 0;
    // The reference's processor time for the checksums that g_http's download event carries.
    double checksums = 0;
};

// One GET through g_http, its answer reaching the script.
Figure gHttpGet()
{
    Http& http = manager();
    static const std::string url = plainUrl("/bytes/1024");
    const auto start = std::chrono::steady_clock::now();
    if (!waitFor(http.get(url, 10))) {
        std::fprintf(stderr, "GET failed: %s\n", g_error.c_str());
        return {};
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

// The same GET through cpp-httplib's client with keep-alive off.
Figure httplibGet()
{
    static httplib::Client client = [] {
        httplib::Client made("127.0.0.1", plainServer().port());
        made.set_keep_alive(false);
        return made;
    }();
    const auto start = std::chrono::steady_clock::now();
    const auto result = client.Get("/bytes/1024");
    if (!result || result->body.size() != 1024) {
        std::fprintf(stderr, "httplib GET failed\n");
        return {};
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

// One 16 MiB download over TLS through g_http (the download event with its checksums), the
// peer verified against the test CA. Processor time: the client's threads, and the logic
// task's poll that raised the event.
Figure gHttpTlsDownload()
{
    Http& http = manager();
    setTlsPortText(std::to_string(tlsServer().port()));
    const std::string url = "https://localhost:" + std::to_string(tlsServer().port()) + "/bytes/" + std::to_string(TLS_SIZE);
    const double cpuStart = g_clientThreads->cpu();
    double logicCpu = 0;
    const auto start = std::chrono::steady_clock::now();
    if (!waitFor(http.download(url, "bench-tls.bin", 60), &logicCpu)) {
        std::fprintf(stderr, "TLS download failed: %s\n", g_error.c_str());
        return {};
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {wall, g_clientThreads->cpu() - cpuStart + logicCpu};
}

// The same through SSLClient::Get with server certificate verification on (the client is made
// before the clock starts, as the TLS context of g_http is made once). Processor time: the
// calling thread's, where the client does all its work.
Figure httplibTlsDownload()
{
    httplib::SSLClient client("localhost", tlsServer().port());
    client.set_ca_cert_path(fixtures::TestCertificates::get().caFile.c_str());
    client.enable_server_certificate_verification(true);
    const std::string path = "/bytes/" + std::to_string(TLS_SIZE);
    const double cpuStart = ownCpu();
    const auto start = std::chrono::steady_clock::now();
    const auto result = client.Get(path.c_str());
    if (!result || result->body.size() != TLS_SIZE) {
        std::fprintf(stderr, "httplib TLS download failed\n");
        return {};
    }
    const double cpu = ownCpu() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The same job as g_http's download: the body with its CRC-32 and SHA-256, timed apart.
    const double checksumStart = ownCpu();
    benchmark::DoNotOptimize(Crypt::crc32(result->body));
    benchmark::DoNotOptimize(Crypt::sha256Hex(result->body));
    return {wall, cpu, ownCpu() - checksumStart};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The medians of each client's figures.
struct Medians
{
    Figure ours, theirs;
    // The reference's processor time with its checksums.
    double theirsWithChecksums = 0;
};

// Runs the operation of each client `count` times, one by one in turn (g_http first on even
// turns, cpp-httplib first on odd ones), after a warm-up of each. A single operation meets the
// load of the moment, which the other client's operation beside it meets too, and the medians
// leave out the operations that waited for a processor. (Sums over long blocks measure the
// machine's load more than the clients.) Medians of 0 when an operation failed.
Medians alternate(int count, int warmUp, Figure (*ours)(), Figure (*theirs)())
{
    for (int i = 0; i < warmUp; ++i)
        if (ours().wall < 0 || theirs().wall < 0)
            return {};
    std::vector<double> oursWall, oursCpu, theirsWall, theirsCpu, theirsWithChecksums;
    for (int i = 0; i < count; ++i) {
        Figure g, h;
        if (i % 2 == 0) {
            g = ours();
            h = theirs();
        } else {
            h = theirs();
            g = ours();
        }
        if (g.wall < 0 || h.wall < 0)
            return {};
        oursWall.push_back(g.wall);
        oursCpu.push_back(g.cpu);
        theirsWall.push_back(h.wall);
        theirsCpu.push_back(h.cpu);
        theirsWithChecksums.push_back(h.cpu + h.checksums);
    }
    return {{median(oursWall), median(oursCpu)}, {median(theirsWall), median(theirsCpu)}, median(theirsWithChecksums)};
}

void alternatingGets()
{
    const Medians m = alternate(GETS, GETS / 10, gHttpGet, httplibGet);
    if (m.ours.wall <= 0 || m.theirs.wall <= 0)
        return;
    const double g = m.ours.wall, h = m.theirs.wall;
    std::printf("%-34s g_http %9.1f req/s   cpp-httplib %9.1f req/s   ratio %5.2f   goal >= 0.7"
                "   (median GETs, %.0f us and %.0f us)\n",
                "2,000 GETs of 1 KiB", 1 / g, 1 / h, h / g, g * 1e6, h * 1e6);
}

void alternatingTlsDownloads()
{
    constexpr int DOWNLOADS = 31;
    // Both clients' bodies come from heap memory the allocator keeps between downloads, as in
    // a program that has run a while (after the 64 MiB downloads above, say). Otherwise the
    // allocator may map each large body afresh (cpp-httplib's growing body several times), and
    // the page faults, whose cost the machine's memory state decides, swing the figure from
    // one run to the next.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const Medians m = alternate(DOWNLOADS, 2, gHttpTlsDownload, httplibTlsDownload);
    if (m.ours.cpu <= 0 || m.theirs.cpu <= 0)
        return;
    std::printf("%-34s g_http %9.1f MB/s    cpp-httplib %9.1f MB/s    ratio %5.2f   goal >= 0.8"
                "   (processor time, median of %d downloads each)\n",
                "16 MiB TLS download", TLS_SIZE / m.ours.cpu / 1e6, TLS_SIZE / m.theirs.cpu / 1e6, m.theirs.cpu / m.ours.cpu,
                DOWNLOADS);
    std::printf("%-34s g_http %9.1f ms      cpp-httplib %9.1f ms      ratio %5.2f   (processor time; the reference also"
                " computing the CRC-32 and SHA-256 that g_http's event carries)\n",
                "", m.ours.cpu * 1e3, m.theirsWithChecksums * 1e3, m.theirsWithChecksums / m.ours.cpu);
    std::printf("%-34s g_http %9.1f ms      cpp-httplib %9.1f ms      ratio %5.2f   (wall-clock, with the server's time)\n", "",
                m.ours.wall * 1e3, m.theirs.wall * 1e3, m.theirs.wall / m.ours.wall);
}

void printRatio(const char* what, double rate, double base, const char* unit, const char* goal)
{
    if (rate > 0 && base > 0)
        std::printf("%-34s g_http %9.1f %s   cpp-httplib %9.1f %s   ratio %5.2f   goal %s\n", what, rate, unit, base, unit, rate / base, goal);
}

} // namespace

int main(int argc, char** argv)
{
    // The test CA is trusted for the TLS figure, as a config.ini "[net] ca-file" would make it.
    setenv(tls::CA_FILE_VARIABLE, fixtures::TestCertificates::get().caFile.c_str(), 1);
    // Every thread of the servers runs once each has answered; the threads that begin later
    // are the client's.
    httplib::Client("127.0.0.1", plainServer().port()).Get("/hello");
    httplib::SSLClient tlsWarm("127.0.0.1", tlsServer().port());
    tlsWarm.enable_server_certificate_verification(false);
    tlsWarm.Get("/hello");
    const LaterThreads clientThreads;
    g_clientThreads = &clientThreads;
    initializeInterleaved(argc, argv, 5);
    // Words left on the command line pick figures ("plain", "tls", "gets"); none runs all.
    const auto wanted = [&](std::string_view figure) {
        if (argc < 2)
            return true;
        return std::find(argv + 1, argv + argc, figure) != argv + argc;
    };
    MedianReporter reporter;
    if (wanted("plain"))
        benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto rate = [&](const std::string& name) { return reporter.rate(name + "/iterations:1/real_time") / 1e6; };
    printRatio("64 MiB plain download", rate("BM_GHttpDownload64MiB"), rate("BM_HttplibDownload64MiB"), "MB/s", ">= 0.8");
    if (wanted("tls"))
        alternatingTlsDownloads();
    if (wanted("gets"))
        alternatingGets();
    manager().terminate();
    g_dispatcher.poll();
    g_lua.terminate();
    return 0;
}
