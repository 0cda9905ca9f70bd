// HTTP through g_http, each figure beside cpp-httplib's own client against the same
// cpp-httplib server (on loopback) in the same run:
// - a 64 MiB plain download (the download event with its checksums) beside Client::Get, the
//   median of interleaved repetitions of one download each;
// - GETs of 1 KiB one after another, each on its own connection, every answer reaching a
//   script through g_dispatcher before the next GET starts, beside Client::Get with keep-alive
//   off: the GETs of the two clients alternate, and each figure is the median GET;
// - a 16 MiB download over TLS (the download event with its checksums), the peer verified
//   against the test CA, beside SSLClient::Get with server certificate verification on: the
//   downloads alternate too, and each figure is the median download. The figure is processor
//   time: that of the client's threads (g_http's I/O thread and resolver, and the logic task's
//   poll that raised the event) beside that of the thread that calls SSLClient::Get; the
//   server, which encrypts, is left out of both. g_http's download also computes the CRC-32
//   and SHA-256 its event carries as the body arrives: the first line sets beside it the
//   reference doing the same job (a content receiver that keeps the body and feeds zlib's
//   CRC-32 and OpenSSL's SHA-256 with each piece), the second the plain SSLClient::Get.
//   Wall-clock time, printed last, mostly measures when the server's thread gets a processor
//   on a loaded machine. The allocator keeps the large bodies for these downloads (see
//   alternatingTlsDownloads).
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
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <malloc.h>
#include <time.h>

#include <httplib.h>
#include <openssl/evp.h>
#include <zlib.h>

#include "core/eventdispatcher.h"
#include "fixtures/net/httpserver.h"
#include "fixtures/net/testcerts.h"
#include "net/crypt.h"
#include "net/http.h"
#include "net/httpmessage.h"
#include "net/tls.h"
#include "script/luabinder.h"
#include "script/luainterface.h"

namespace {

using fixtures::HttpServer;

constexpr size_t PLAIN_SIZE = size_t(64) << 20;
constexpr size_t TLS_SIZE = size_t(16) << 20;
// How many of each the figures are the medians of; a checking build's smoke run only has to
// keep every path working.
#ifdef NDEBUG
constexpr int GETS = 2000;
constexpr int PLAIN_REPETITIONS = 7;
constexpr int TLS_DOWNLOADS = 31;
#else
constexpr int GETS = 200;
constexpr int PLAIN_REPETITIONS = 1;
constexpr int TLS_DOWNLOADS = 3;
#endif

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

std::string plainUrl(const std::string& path)
{
    return "http://127.0.0.1:" + std::to_string(plainServer().port()) + path;
}

// The processor time of the threads of this process that began after it was made: the client's
// threads, when it is made once the servers run and before g_http starts. Read from the
// scheduler's figures in nanoseconds (/proc/self/task/N/schedstat), between operations, when
// those threads wait.
class LaterThreads
{
public:
    LaterThreads() : m_earlier(times()) { }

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
    const std::string url =
        "https://localhost:" + std::to_string(tlsServer().port()) + "/bytes/" + std::to_string(TLS_SIZE);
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
// calling thread's, where the client does all its work. With `checksums`, a content receiver
// keeps the body and computes its CRC-32 (zlib) and SHA-256 (OpenSSL) piece by piece as it
// arrives, the job g_http's download does.
Figure httplibTlsDownload(bool checksums)
{
    httplib::SSLClient client("localhost", tlsServer().port());
    client.set_ca_cert_path(fixtures::TestCertificates::get().caFile.c_str());
    client.enable_server_certificate_verification(true);
    const std::string path = "/bytes/" + std::to_string(TLS_SIZE);
    const double cpuStart = ownCpu();
    const auto start = std::chrono::steady_clock::now();
    size_t received = 0;
    if (checksums) {
        std::string body;
        uLong crc = crc32(0L, Z_NULL, 0);
        const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> sha(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1)
            return {};
        const auto result = client.Get(path.c_str(), [&](const char* data, size_t length) {
            body.append(data, length);
            crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(length));
            return EVP_DigestUpdate(sha.get(), data, length) == 1;
        });
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestLength = 0;
        if (!result || result->status != 200 || EVP_DigestFinal_ex(sha.get(), digest, &digestLength) != 1) {
            std::fprintf(stderr, "httplib TLS download with checksums failed\n");
            return {};
        }
        benchmark::DoNotOptimize(crc);
        benchmark::DoNotOptimize(digest);
        received = body.size();
    } else {
        const auto result = client.Get(path.c_str());
        if (result)
            received = result->body.size();
    }
    if (received != TLS_SIZE) {
        std::fprintf(stderr, "httplib TLS download failed\n");
        return {};
    }
    const double cpu = ownCpu() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {wall, cpu};
}

// One 64 MiB plain download through g_http, the download event (with its checksums) reaching
// the script; wall-clock time.
Figure gHttpPlainDownload()
{
    Http& http = manager();
    static const std::string url = plainUrl("/bytes/" + std::to_string(PLAIN_SIZE));
    const auto start = std::chrono::steady_clock::now();
    if (!waitFor(http.download(url, "bench.bin", 60))) {
        std::fprintf(stderr, "download failed: %s\n", g_error.c_str());
        return {};
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

// The same through cpp-httplib's Client::Get.
Figure httplibPlainDownload()
{
    httplib::Client client("127.0.0.1", plainServer().port());
    static const std::string path = "/bytes/" + std::to_string(PLAIN_SIZE);
    const auto start = std::chrono::steady_clock::now();
    const auto result = client.Get(path.c_str());
    if (!result || result->body.size() != PLAIN_SIZE) {
        std::fprintf(stderr, "httplib download failed\n");
        return {};
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

Figure httplibTlsPlain() { return httplibTlsDownload(false); }
Figure httplibTlsChecksums() { return httplibTlsDownload(true); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The medians of each operation's figures, in the order given.
using Medians = std::vector<Figure>;

// Runs each operation `count` times, one by one in turn, the first of each turn rotating
// through them, after a warm-up of each. A single operation meets the load of the moment,
// which the others beside it meet too, and the medians leave out the operations that waited
// for a processor. (Sums over long blocks measure the machine's load more than the clients.)
// Empty when an operation failed.
Medians alternate(int count, int warmUp, const std::vector<Figure (*)()>& operations)
{
    const size_t n = operations.size();
    for (int i = 0; i < warmUp; ++i)
        for (const auto operation : operations)
            if (operation().wall < 0)
                return {};
    std::vector<std::vector<double>> walls(n), cpus(n);
    for (int i = 0; i < count; ++i) {
        for (size_t k = 0; k < n; ++k) {
            const size_t which = (k + static_cast<size_t>(i)) % n;
            const Figure figure = operations[which]();
            if (figure.wall < 0)
                return {};
            walls[which].push_back(figure.wall);
            cpus[which].push_back(figure.cpu);
        }
    }
    Medians medians(n);
    for (size_t k = 0; k < n; ++k)
        medians[k] = {median(walls[k]), median(cpus[k])};
    return medians;
}

void alternatingPlainDownloads(int repetitions)
{
    const Medians m = alternate(repetitions, 1, {gHttpPlainDownload, httplibPlainDownload});
    if (m.empty() || m[0].wall <= 0 || m[1].wall <= 0)
        return;
    const double g = PLAIN_SIZE / m[0].wall / 1e6, h = PLAIN_SIZE / m[1].wall / 1e6;
    std::printf("%-34s g_http %9.1f MB/s    cpp-httplib %9.1f MB/s    ratio %5.2f   goal >= 0.8"
                "   (wall-clock, median of %d interleaved downloads each)\n",
                "64 MiB plain download", g, h, g / h, repetitions);
}

void alternatingGets()
{
    const Medians m = alternate(GETS, GETS / 10, {gHttpGet, httplibGet});
    if (m.empty() || m[0].wall <= 0 || m[1].wall <= 0)
        return;
    const double g = m[0].wall, h = m[1].wall;
    std::printf("%-34s g_http %9.1f req/s   cpp-httplib %9.1f req/s   ratio %5.2f   goal >= 0.7"
                "   (median GETs, %.0f us and %.0f us)\n",
                (std::to_string(GETS) + " GETs of 1 KiB").c_str(), 1 / g, 1 / h, h / g, g * 1e6, h * 1e6);
}

void alternatingTlsDownloads()
{
    // Both clients' bodies come from heap memory the allocator keeps between downloads, as in
    // a program that has run a while (after the 64 MiB downloads above, say). Otherwise the
    // allocator may map each large body afresh (cpp-httplib's growing body several times), and
    // the page faults, whose cost the machine's memory state decides, swing the figure from
    // one run to the next.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const Medians m = alternate(TLS_DOWNLOADS, 2, {gHttpTlsDownload, httplibTlsChecksums, httplibTlsPlain});
    if (m.empty() || m[0].cpu <= 0 || m[1].cpu <= 0 || m[2].cpu <= 0)
        return;
    const Figure& ours = m[0];
    const Figure& same = m[1];
    const Figure& plain = m[2];
    std::printf("%-34s g_http %9.1f MB/s    cpp-httplib %9.1f MB/s    ratio %5.2f   goal >= 1.0"
                "   (processor time, median of %d downloads each; both compute the CRC-32 and SHA-256 as"
                " the body arrives)\n",
                "16 MiB TLS download", TLS_SIZE / ours.cpu / 1e6, TLS_SIZE / same.cpu / 1e6, same.cpu / ours.cpu,
                TLS_DOWNLOADS);
    std::printf("%-34s g_http %9.1f ms      cpp-httplib %9.1f ms      ratio %5.2f   (processor time; the plain"
                " SSLClient::Get, without checksums)\n",
                "", ours.cpu * 1e3, plain.cpu * 1e3, plain.cpu / ours.cpu);
    std::printf("%-34s g_http %9.1f ms      cpp-httplib %9.1f ms      ratio %5.2f   (wall-clock, with the server's"
                " time; the reference with checksums)\n",
                "", ours.wall * 1e3, same.wall * 1e3, same.wall / ours.wall);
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
    // Google Benchmark's options (the smoke runs pass some) are taken off the command line; the
    // figures are the medians of this program's own interleaved repetitions.
    benchmark::Initialize(&argc, argv);
    // Words left on the command line pick figures ("plain", "tls", "gets"); none runs all.
    const auto wanted = [&](std::string_view figure) {
        if (argc < 2)
            return true;
        return std::find(argv + 1, argv + argc, figure) != argv + argc;
    };
    if (wanted("plain"))
        alternatingPlainDownloads(PLAIN_REPETITIONS);
    if (wanted("tls"))
        alternatingTlsDownloads();
    if (wanted("gets"))
        alternatingGets();
    manager().terminate();
    g_dispatcher.poll();
    g_lua.terminate();
    return 0;
}
