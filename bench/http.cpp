// HTTP through g_http, each figure beside cpp-httplib's own client against the same
// cpp-httplib server (on loopback) in the same run:
// - a 64 MiB plain download (the download event with its checksums) beside Client::Get;
// - GETs of 1 KiB one after another, each on its own connection, every answer reaching a
//   script through g_dispatcher before the next GET starts, beside Client::Get with keep-alive
//   off: the GETs of the two clients alternate, and each figure is the median GET;
// - a 16 MiB download over TLS, the peer verified against the test CA, beside SSLClient::Get
//   with server certificate verification on: the downloads alternate too, 15 of each, and
//   each figure is the median download.
// Each figure is the median of interleaved repetitions, so that load that comes and goes on a
// shared machine falls on both sides of each ratio alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "core/eventdispatcher.h"
#include "fixtures/net/httpserver.h"
#include "fixtures/net/testcerts.h"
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

// Polls the dispatcher, as the logic task does, until the operation's end reached the script.
bool waitFor(int id)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_done != id) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        g_dispatcher.poll();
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

// One block of GETs through g_http, each answer reaching the script before the next GET starts;
// the seconds it took, or a negative number when a GET failed.
double gHttpGets(int count)
{
    Http& http = manager();
    const std::string url = plainUrl("/bytes/1024");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        if (!waitFor(http.get(url, 10))) {
            std::fprintf(stderr, "GET failed: %s\n", g_error.c_str());
            return -1;
        }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same block through cpp-httplib's client with keep-alive off.
double httplibGets(int count)
{
    static httplib::Client client = [] {
        httplib::Client made("127.0.0.1", plainServer().port());
        made.set_keep_alive(false);
        return made;
    }();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const auto result = client.Get("/bytes/1024");
        if (!result || result->body.size() != 1024) {
            std::fprintf(stderr, "httplib GET failed\n");
            return -1;
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The GETs alternate one by one between the two clients, each timed on its own, and each
// figure is the median GET: a single GET meets the load of the moment, which the GET of the
// other client beside it meets too, and the median leaves out the GETs that waited for the
// processor. (Sums over long blocks measure the machine's load more than the clients.)
void alternatingGets()
{
    gHttpGets(GETS / 10); // warm up both
    httplibGets(GETS / 10);
    std::vector<double> ours, theirs;
    for (int i = 0; i < GETS; ++i) {
        double g = 0, h = 0;
        if (i % 2 == 0) {
            g = gHttpGets(1);
            h = httplibGets(1);
        } else {
            h = httplibGets(1);
            g = gHttpGets(1);
        }
        if (g <= 0 || h <= 0)
            return;
        ours.push_back(g);
        theirs.push_back(h);
    }
    const double g = median(ours), h = median(theirs);
    std::printf("%-34s g_http %9.1f req/s   cpp-httplib %9.1f req/s   ratio %5.2f   goal >= 0.7"
                "   (median GETs, %.0f us and %.0f us)\n",
                "2,000 GETs of 1 KiB", 1 / g, 1 / h, h / g, g * 1e6, h * 1e6);
}

// One 16 MiB download over TLS through g_http (the download event with its checksums), the
// peer verified against the test CA; the seconds it took, or a negative number on failure.
double gHttpTlsDownload()
{
    Http& http = manager();
    setTlsPortText(std::to_string(tlsServer().port()));
    const std::string url = "https://localhost:" + std::to_string(tlsServer().port()) + "/bytes/" + std::to_string(TLS_SIZE);
    const auto start = std::chrono::steady_clock::now();
    if (!waitFor(http.download(url, "bench-tls.bin", 60))) {
        std::fprintf(stderr, "TLS download failed: %s\n", g_error.c_str());
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same through SSLClient::Get with server certificate verification on (the client is made
// before the clock starts, as the TLS context of g_http is made once).
double httplibTlsDownload()
{
    httplib::SSLClient client("localhost", tlsServer().port());
    client.set_ca_cert_path(fixtures::TestCertificates::get().caFile.c_str());
    client.enable_server_certificate_verification(true);
    const std::string path = "/bytes/" + std::to_string(TLS_SIZE);
    const auto start = std::chrono::steady_clock::now();
    const auto result = client.Get(path.c_str());
    if (!result || result->body.size() != TLS_SIZE) {
        std::fprintf(stderr, "httplib TLS download failed\n");
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The TLS downloads alternate between the two clients, 15 of each, and each figure is the
// median download, as the GETs below.
void alternatingTlsDownloads()
{
    constexpr int DOWNLOADS = 15;
    gHttpTlsDownload(); // warm up both
    httplibTlsDownload();
    std::vector<double> ours, theirs;
    for (int i = 0; i < DOWNLOADS; ++i) {
        double g = 0, h = 0;
        if (i % 2 == 0) {
            g = gHttpTlsDownload();
            h = httplibTlsDownload();
        } else {
            h = httplibTlsDownload();
            g = gHttpTlsDownload();
        }
        if (g <= 0 || h <= 0)
            return;
        ours.push_back(g);
        theirs.push_back(h);
    }
    const double g = median(ours), h = median(theirs);
    std::printf("%-34s g_http %9.1f MB/s    cpp-httplib %9.1f MB/s    ratio %5.2f   goal >= 0.8"
                "   (median of %d downloads each)\n",
                "16 MiB TLS download", TLS_SIZE / g / 1e6, TLS_SIZE / h / 1e6, h / g, DOWNLOADS);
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
    initializeInterleaved(argc, argv, 5);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto rate = [&](const std::string& name) { return reporter.rate(name + "/iterations:1/real_time") / 1e6; };
    printRatio("64 MiB plain download", rate("BM_GHttpDownload64MiB"), rate("BM_HttplibDownload64MiB"), "MB/s", ">= 0.8");
    alternatingTlsDownloads();
    alternatingGets();
    manager().terminate();
    g_dispatcher.poll();
    g_lua.terminate();
    return 0;
}
