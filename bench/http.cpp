// HTTP through g_http, each figure beside cpp-httplib's own client against the same
// cpp-httplib server (on loopback) in the same run:
// - a 64 MiB plain download (the download event with its checksums) beside Client::Get;
// - 2,000 GETs of 1 KiB one after another, each on its own connection, every answer reaching
//   a script through g_dispatcher before the next GET starts, beside Client::Get with
//   keep-alive off;
// - a 16 MiB download over TLS, the peer verified against the test CA, beside SSLClient::Get
//   with server certificate verification on.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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
BENCHMARK(BM_GHttpDownload64MiB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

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
BENCHMARK(BM_HttplibDownload64MiB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GHttpGets(benchmark::State& state)
{
    Http& http = manager();
    const std::string url = plainUrl("/bytes/1024");
    for (auto _ : state)
        for (int i = 0; i < GETS; ++i)
            if (!waitFor(http.get(url, 10)))
                state.SkipWithError(("GET failed: " + g_error).c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * GETS);
}
BENCHMARK(BM_GHttpGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HttplibGets(benchmark::State& state)
{
    httplib::Client client("127.0.0.1", plainServer().port());
    client.set_keep_alive(false);
    for (auto _ : state)
        for (int i = 0; i < GETS; ++i) {
            const auto result = client.Get("/bytes/1024");
            if (!result || result->body.size() != 1024)
                state.SkipWithError("httplib GET failed");
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * GETS);
}
BENCHMARK(BM_HttplibGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GHttpTlsDownload16MiB(benchmark::State& state)
{
    Http& http = manager();
    setTlsPortText(std::to_string(tlsServer().port()));
    const std::string url = "https://localhost:" + std::to_string(tlsServer().port()) + "/bytes/" + std::to_string(TLS_SIZE);
    for (auto _ : state)
        if (!waitFor(http.download(url, "bench-tls.bin", 60)))
            state.SkipWithError(("TLS download failed: " + g_error).c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TLS_SIZE));
}
BENCHMARK(BM_GHttpTlsDownload16MiB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HttplibTlsDownload16MiB(benchmark::State& state)
{
    httplib::SSLClient client("localhost", tlsServer().port());
    client.set_ca_cert_path(fixtures::TestCertificates::get().caFile.c_str());
    client.enable_server_certificate_verification(true);
    const std::string path = "/bytes/" + std::to_string(TLS_SIZE);
    for (auto _ : state) {
        const auto result = client.Get(path.c_str());
        if (!result || result->body.size() != TLS_SIZE)
            state.SkipWithError("httplib TLS download failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TLS_SIZE));
}
BENCHMARK(BM_HttplibTlsDownload16MiB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Requests per second, kept beside the bytes per second of the ratio reporter.
class HttpReporter : public RatioReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        RatioReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (const auto it = run.counters.find("items_per_second"); it != run.counters.end())
                m_itemsPerSecond[run.benchmark_name()] = it->second.value;
    }
    double itemsPerSecond(const std::string& name) const
    {
        const auto it = m_itemsPerSecond.find(name);
        return it == m_itemsPerSecond.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> m_itemsPerSecond;
};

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
    benchmark::Initialize(&argc, argv);
    HttpReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio("64 MiB plain download", reporter.bytesPerSecond("BM_GHttpDownload64MiB/iterations:3/real_time") / 1e6,
               reporter.bytesPerSecond("BM_HttplibDownload64MiB/iterations:3/real_time") / 1e6, "MB/s", ">= 0.8");
    printRatio("2,000 GETs of 1 KiB", reporter.itemsPerSecond("BM_GHttpGets/iterations:1/real_time"),
               reporter.itemsPerSecond("BM_HttplibGets/iterations:1/real_time"), "req/s", ">= 0.7");
    printRatio("16 MiB TLS download", reporter.bytesPerSecond("BM_GHttpTlsDownload16MiB/iterations:3/real_time") / 1e6,
               reporter.bytesPerSecond("BM_HttplibTlsDownload16MiB/iterations:3/real_time") / 1e6, "MB/s", ">= 0.8");
    manager().terminate();
    g_dispatcher.poll();
    g_lua.terminate();
    return 0;
}
