/*
 * Exercises the Http manager end to end against local fixture servers and raw peers. Each test
 * starts requests, downloads or WebSockets, then polls the global dispatcher until the script
 * table g_http has recorded the matching events, and compares those lines with exact expected
 * text. The expected lines follow one layout, the event name, the id, the URL, the error text
 * (empty on success) and the payload, so a successful get reads "onGet 1 <url>  hello world" with
 * two spaces around the empty error. Ids come from one counter shared by gets, posts, downloads
 * and WebSockets. Downloads go into a store keyed by normalised path that g_resources also reads.
 */
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "fixtures/net/httpserver.h"
#include "fixtures/net/rawpeer.h"
#include "fixtures/net/testcerts.h"
#include "fixtures/net/wsserver.h"
#include "httptest.h"
#include "net/crypt.h"
#include "net/http.h"
#include "net/httpmessage.h"
#include "net/netclock.h"
#include "net/tls.h"
#include "net/websocketsession.h"
#include "script/luainterface.h"
#include "support/logexpect.h"
#include "support/luatest.h"
#include "support/tempdir.h"

using namespace std::chrono_literals;
using fixtures::HttpServer;

namespace {

// A manager of its own per test, its events raised into a script table g_http that records
// them as text lines ("onGet 1 <url> <error> <response>").
class HttpManagerTest : public LuaTest
{
protected:
    // The steps run in order: the Lua state comes first, the dispatcher is initialised before the
    // manager, and g_http is defined before m_http.init() so the recording functions exist before
    // any event can arrive.
    void SetUp() override
    {
        LuaTest::SetUp();
        allowLog(Fw::LogError, httptest::CLOSE_TRACE);
        g_dispatcher.init();
        // record turns every argument into text with tostring and joins the parts with single
        // spaces, so an empty-string argument leaves a double space in the line.
        run(R"(
            events = {}
            local function record(name)
              return function(...)
                local parts = { name }
                for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
                events[#events + 1] = table.concat(parts, ' ')
              end
            end
            g_http = {}
            for _, name in ipairs({ 'onGet', 'onGetProgress', 'onPost', 'onPostProgress', 'onDownload', 'onDownloadProgress',
                                  'onWsOpen', 'onWsMessage', 'onWsError', 'onWsClose' }) do
              g_http[name] = record(name)
            end
        )");
        ASSERT_TRUE(m_http.init());
    }

    // Terminating first and then polling delivers the final events of operations still open while
    // the script state is alive. The download store pointer in g_resources is cleared before
    // m_http is destroyed.
    void TearDown() override
    {
        m_http.terminate();
        g_dispatcher.poll();
        g_resources.setDownloadStore(nullptr);
        LuaTest::TearDown();
    }

    // Lua arrays start at 1, so event(1) is the first recorded line and event(eventCount()) is the
    // last.
    int eventCount() { return eval<int>("#events"); }
    std::string event(int index) { return eval<std::string>("events[" + std::to_string(index) + "]"); }
    std::string lastEvent() { return event(eventCount()); }

    // Polls the dispatcher until the script has seen this many events.
    bool waitEvents(int count, std::chrono::milliseconds timeout = 10s)
    {
        // Every recorded line counts, progress events included, so a caller waiting for final
        // events must allow for them.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (eventCount() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            g_dispatcher.poll();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Polls until an event starting with the text has come; returns it ("" when none came).
    std::string waitFor(const std::string& prefix, std::chrono::milliseconds timeout = 10s)
    {
        // Each pass rescans from the first event, so the earliest matching line is returned. The
        // dispatcher is polled before the deadline is checked, so even a zero timeout drains
        // pending events once. Tests put a trailing space after ids, as in "onGet 1 ", so that
        // "onGet 10" cannot match.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            g_dispatcher.poll();
            for (int i = 1; i <= eventCount(); ++i)
                if (const std::string e = event(i); e.starts_with(prefix))
                    return e;
            if (std::chrono::steady_clock::now() > deadline)
                return "";
            std::this_thread::sleep_for(1ms);
        }
    }

    static std::string base(const HttpServer& server) { return "http://127.0.0.1:" + std::to_string(server.port()); }

    Http m_http;
};

// TLS on a test server's port with the test CA trusted, for the guard's life.
struct TlsOnPort
{
    // The CA variable is set before the client context is rebuilt so the new context trusts the
    // test CA. The port text then marks this server's port for TLS.
    explicit TlsOnPort(uint16_t port)
    {
        setenv(tls::CA_FILE_VARIABLE, fixtures::TestCertificates::get().caFile.c_str(), 1);
        tls::resetClientContext();
        setTlsPortText(std::to_string(port));
    }
    ~TlsOnPort()
    {
        // The port text goes back to "443", and the variable is removed before the context is
        // rebuilt so the restored context no longer trusts the test CA.
        setTlsPortText("443");
        unsetenv(tls::CA_FILE_VARIABLE);
        tls::resetClientContext();
    }
    TlsOnPort(const TlsOnPort&) = delete;
    TlsOnPort& operator=(const TlsOnPort&) = delete;
};

} // namespace

// The refused empty post returns -1 and takes no id: the get after it receives 4, not 5. Four
// final events are expected, one each for ids 1 to 4.
TEST_F(HttpManagerTest, IdsAreSharedAndAnEmptyPostIsRefused)
{
    HttpServer server;
    EXPECT_EQ(m_http.get(base(server) + "/hello", 0), 1);
    EXPECT_EQ(m_http.download(base(server) + "/hello", "/h.txt", 0), 2);
    // With the fourth argument false the body goes out form-encoded; /echo answers "<content
    // type>|<body>".
    EXPECT_EQ(m_http.post(base(server) + "/echo", "a=1", 0, false, true), 3);
    EXPECT_EQ(m_http.post(base(server) + "/echo", "", 0, false, true), -1);
    EXPECT_EQ(logged(Fw::LogError), std::vector<std::string>{"ERROR: Invalid post request for " + base(server) +
                                                             "/echo, empty data, use get instead"});
    EXPECT_EQ(m_http.get(base(server) + "/hello", 0), 4);
    ASSERT_TRUE(waitEvents(4));
    EXPECT_EQ(waitFor("onGet 1 "), "onGet 1 " + base(server) + "/hello  hello world");
    EXPECT_EQ(waitFor("onPost 3 "), "onPost 3 " + base(server) + "/echo  application/x-www-form-urlencoded|a=1");
    EXPECT_EQ(waitFor("onGet 4 "), "onGet 4 " + base(server) + "/hello  hello world");
}

// A second header under the same name replaces the first: "second" must be sent and "first" must
// not appear anywhere in the echoed headers.
TEST_F(HttpManagerTest, PostsJsonAndSendsTheSettings)
{
    HttpServer server;
    m_http.setUserAgent("quillon-test/1");
    m_http.addCustomHeader("X-Token: ", "first");
    m_http.addCustomHeader("X-Token: ", "second");
    // With the fourth argument true the same echo reports application/json instead of form
    // encoding.
    m_http.post(base(server) + "/echo", "{\"a\":1}", 5, true, true);
    m_http.get(base(server) + "/headers", 5);
    EXPECT_EQ(waitFor("onPost 1 "), "onPost 1 " + base(server) + "/echo  application/json|{\"a\":1}");
    const std::string headers = waitFor("onGet 2 ");
    EXPECT_NE(headers.find("User-Agent: quillon-test/1\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("X-Token: second\n"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("first"), std::string::npos) << headers;
}

// A timeout of 0 is reported as 2 seconds, while -1 is reported unchanged. Each message is
// expected twice, once logged and once as the event's error text.
TEST_F(HttpManagerTest, TimeoutZeroBecomesTwoAndMinusOneStays)
{
    expectLog(Fw::LogError, "HttpSession timeout after 2 seconds", 2);
    expectLog(Fw::LogError, "HttpSession timeout after -1 seconds", 2);
    fixtures::RawPeer silent;
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/x";
    m_http.get(url, 0);
    // The clock moves only once the peer has received bytes, so the request is already in flight
    // when 3 seconds pass against the 2-second limit.
    ASSERT_TRUE(silent.waitReceived(10));
    NetClock::advance(3s);
    EXPECT_EQ(waitFor("onGet 1 "), "onGet 1 " + url + " HttpSession timeout after 2 seconds ");
    m_http.get(url, -1);
    EXPECT_EQ(waitFor("onGet 2 "), "onGet 2 " + url + " HttpSession timeout after -1 seconds ");
}

// A download event reads "onDownload <id> <url> <error> <path> <crc32> <sha256>". "/a" and "a"
// name one key, while "//a" is a key of its own.
TEST_F(HttpManagerTest, DownloadsAreStoredByKeyWithTheirChecksums)
{
    expectLog(Fw::LogError, "unable to on_read http://127.0.0.1:");
    HttpServer server;
    const std::string body = HttpServer::pattern(5000);
    m_http.download(base(server) + "/bytes/5000", "/a", 5);
    EXPECT_EQ(waitFor("onDownload 1 "),
              "onDownload 1 " + base(server) + "/bytes/5000  /a " + Crypt::crc32(body) + " " + Crypt::sha256Hex(body));
    for (const char* path : {"/a", "a"}) {
        ASSERT_TRUE(m_http.getFile(path)) << path;
        EXPECT_EQ(m_http.getFile(path)->response, body) << path;
    }
    // "a" replaces "/a"; "//a" keeps one slash in its key.
    m_http.download(base(server) + "/hello", "a", 5);
    ASSERT_NE(waitFor("onDownload 2 "), "");
    EXPECT_EQ(m_http.getFile("/a")->response, "hello world");
    m_http.download(base(server) + "/bytes/3", "//a", 5);
    ASSERT_NE(waitFor("onDownload 3 "), "");
    ASSERT_TRUE(m_http.getFile("//a"));
    EXPECT_EQ(m_http.getFile("//a")->response, "abc");
    EXPECT_EQ(m_http.getFile("/a")->response, "hello world");

    // A failed download leaves the stored one in place, and still reports its checksums.
    fixtures::RawPeer cutting;
    // The peer promises 100 body bytes, sends 4 and closes, so the read ends with End of file
    // before the body is complete.
    cutting.waitForText("\r\n\r\n").send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart").cut();
    const std::string cutUrl = "http://127.0.0.1:" + std::to_string(cutting.port()) + "/a";
    m_http.download(cutUrl, "/a", 5);
    // The failed download still reports checksums, those of the empty string, and the file stored
    // earlier under the same key stays.
    EXPECT_EQ(waitFor("onDownload 4 "), "onDownload 4 " + cutUrl + " HttpSession unable to on_read " + cutUrl +
                                            ": End of file /a " + Crypt::crc32("") + " " + Crypt::sha256Hex(""));
    EXPECT_EQ(m_http.getFile("a")->response, "hello world");
}

// The checksums are taken piece by piece as the body arrives: those of a body that came in
// many reads (cut inside the header, at its end and all through the body, and over TLS in
// records) are those of the whole body, and the stored file is the whole body.
TEST_F(HttpManagerTest, ChecksumsOfABodyInManyPiecesAreThoseOfTheWhole)
{
    // Bytes that repeat with no short period, so a piece digested twice or left out shows.
    std::string body;
    // Each byte is the top byte of a linear congruential sequence, giving 300000 bytes without a
    // short repeat.
    for (uint32_t i = 0, x = 12345; i < 300000; ++i) {
        x = x * 1103515245u + 12345u;
        body += char(x >> 24);
    }
    const std::string header = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    // With H the header size, the stream is cut inside the status line at 5, inside the closing
    // CRLFCRLF at H-2, exactly at H, one byte into the body at H+1, and then at H+7, H+7+6997 and
    // every further 6997 bytes.
    std::vector<size_t> cuts = {5, header.size() - 2, header.size(), header.size() + 1};
    for (size_t at = header.size() + 7; at < header.size() + body.size(); at += 6997)
        cuts.push_back(at);
    fixtures::RawPeer peer;
    peer.waitForText("\r\n\r\n").sendSplit(header + body, cuts, 1ms).cut();
    const std::string plainUrl = "http://127.0.0.1:" + std::to_string(peer.port()) + "/split";
    m_http.download(plainUrl, "split", 10);
    EXPECT_EQ(waitFor("onDownload 1 "),
              "onDownload 1 " + plainUrl + "  split " + Crypt::crc32(body) + " " + Crypt::sha256Hex(body));
    ASSERT_TRUE(m_http.getFile("split"));
    // EXPECT_TRUE with == is used instead of EXPECT_EQ, so a mismatch does not print 300000 bytes.
    EXPECT_TRUE(m_http.getFile("split")->response == body);

    // Over TLS, the peer verified against the test CA.
    HttpServer server(HttpServer::Tls::Server);
    const TlsOnPort tls(server.port());
    // Large enough for the buffer that takes the body to be backed by huge pages.
    const size_t size = 5 << 20;
    const std::string tlsUrl = "https://localhost:" + std::to_string(server.port()) + "/bytes/" + std::to_string(size);
    m_http.download(tlsUrl, "tls", 20);
    // The larger transfer over TLS gets 30 seconds instead of the default 10.
    const std::string event = waitFor("onDownload 2 ", 30s);
    const std::string expected = HttpServer::pattern(size);
    EXPECT_EQ(event, "onDownload 2 " + tlsUrl + "  tls " + Crypt::crc32(expected) + " " + Crypt::sha256Hex(expected));
    ASSERT_TRUE(m_http.getFile("tls"));
    EXPECT_TRUE(m_http.getFile("tls")->response == expected);
}

// A download cancelled after part of its body was digested ends with the cancellation's error
// and the checksums of no bytes (never those of the part, as if it were the file), and leaves
// the file stored before under its path.
TEST_F(HttpManagerTest, ACancelledDownloadReportsNoChecksumsOfItsPart)
{
    expectLog(Fw::LogError, ": Operation aborted.");
    HttpServer server;
    // A first download stores "hello world" under "kept" so the test can check that the cancelled
    // one leaves it.
    m_http.download(base(server) + "/hello", "kept", 5);
    ASSERT_NE(waitFor("onDownload 1 "), "");

    // 48 KiB of the 1000000 promised bytes are sent in 4096-byte pieces 10 ms apart, so the body
    // never completes and only a cancel can end it.
    const std::string part(48 * 1024, 'p');
    const std::string sent = "HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n" + part;
    std::vector<size_t> cuts;
    for (size_t at = 100; at < sent.size(); at += 4096)
        cuts.push_back(at);
    fixtures::RawPeer peer;
    peer.waitForText("\r\n\r\n").sendSplit(sent, cuts, 10ms);
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/big";
    m_http.download(url, "kept", 30);
    // A progress event comes after body bytes were taken in, and digested.
    ASSERT_NE(waitFor("onDownloadProgress 2 "), "");
    // The peer has sent every piece before the cancel, so the cancelled download has already taken
    // in part of the body.
    ASSERT_TRUE(peer.waitIdle());
    m_http.cancel(2);
    const std::string aborted = std::error_code(asio::error::operation_aborted).message();
    EXPECT_EQ(waitFor("onDownload 2 "), "onDownload 2 " + url + " HttpSession unable to on_read " + url + ": " +
                                            aborted + " kept " + Crypt::crc32("") + " " + Crypt::sha256Hex(""));
    ASSERT_TRUE(m_http.getFile("kept"));
    EXPECT_EQ(m_http.getFile("kept")->response, "hello world");
    // The peer is cut only after the checks, so the download ends by the cancel rather than by the
    // connection closing.
    peer.cut();
}

// The store is visible to g_resources under the /downloads prefix, with the download's path
// appended.
TEST_F(HttpManagerTest, TheResourceManagerReadsTheStore)
{
    HttpServer server;
    m_http.download(base(server) + "/hello", "/news/today.txt", 5);
    m_http.download(base(server) + "/hello", "/mods/run.lua", 5);
    // The two downloads run side by side and may end in either order.
    ASSERT_NE(waitFor("onDownload 1 "), "");
    ASSERT_NE(waitFor("onDownload 2 "), "");
    EXPECT_TRUE(g_resources.fileExists("/downloads/news/today.txt"));
    EXPECT_EQ(g_resources.readFileContents("/downloads/news/today.txt"), "hello world");
    EXPECT_FALSE(g_resources.fileExists("/downloads/news/none.txt"));
    // Downloaded bytes are never run as code.
    EXPECT_FALSE(g_lua.runScriptFile("/downloads/mods/run.lua"));
    // The refusal is checked by searching the logged error lines for its text, not by an exact
    // match.
    bool refused = false;
    for (const std::string& line : logged(Fw::LogError))
        refused = refused || line.find("downloaded files cannot be run") != std::string::npos;
    EXPECT_TRUE(refused);
}

// The work directory holds the entry file that findWorkDirIn looks for. After updateFiles the
// resource manager reads the downloaded bytes, while the real file on disk keeps its original
// content.
TEST_F(HttpManagerTest, TheUpdaterInstallsFromTheStore)
{
    TempDir work;
    work.write("init.lua", "-- entry");
    work.write("things/items.dat", "original items");
    ASSERT_TRUE(g_resources.findWorkDirIn({work.str() + "/"}, "init.lua"));
    HttpServer server;
    m_http.download(base(server) + "/hello", "/things/items.dat", 5);
    ASSERT_NE(waitFor("onDownload 1 "), "");
    g_resources.updateFiles({"/things/items.dat"});
    EXPECT_EQ(g_resources.readFileContents("/things/items.dat"), "hello world");
    EXPECT_EQ(readRealFile(work.path() / "things" / "items.dat"), "original items");
    // Both search paths are removed so the next test does not read through this test's temporary
    // directory.
    g_resources.removeSearchPath(work.str() + "/upd");
    g_resources.removeSearchPath(work.str() + "/");
}

TEST_F(HttpManagerTest, ProgressEventsComeBeforeTheFinalOne)
{
    // 64 KiB in 4096-byte pieces 15 ms apart gives the manager time to report progress between
    // reads.
    const std::string body(64 * 1024, 'p');
    const std::string sent = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::vector<size_t> cuts;
    for (size_t at = 100; at < sent.size(); at += 4096)
        cuts.push_back(at);
    fixtures::RawPeer peer;
    peer.waitForText("\r\n\r\n").sendSplit(sent, cuts, 15ms).cut();
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/big";
    m_http.download(url, "big", 10);
    ASSERT_NE(waitFor("onDownload 1 "), "");
    const int count = eventCount();
    // At least two events are required, so at least one progress event came before the final one.
    ASSERT_GE(count, 2);
    int last = -1;
    for (int i = 1; i < count; ++i) {
        const std::string e = event(i);
        ASSERT_TRUE(e.starts_with("onDownloadProgress 1 " + url + " ")) << e;
        // stoi reads the leading number after the prefix, the percentage, and percentages must
        // never fall and never pass 100.
        const int percent = std::stoi(e.substr(("onDownloadProgress 1 " + url + " ").size()));
        EXPECT_GE(percent, last) << e;
        EXPECT_LE(percent, 100) << e;
        last = percent;
    }
    EXPECT_TRUE(event(count).starts_with("onDownload 1 " + url + "  big ")) << event(count);
}

TEST_F(HttpManagerTest, CancelAndTerminate)
{
    allowLog(Fw::LogError, ": Operation aborted.");
    const std::string aborted = std::error_code(asio::error::operation_aborted).message();
    fixtures::RawPeer silent;
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/x";
    // The silent peer accepts and never answers, so both operations stay open until they are
    // cancelled or terminated.
    m_http.get(url, 30);
    m_http.download(url, "kept", 30);
    ASSERT_TRUE(silent.waitAccepted(2));
    m_http.cancel(1);
    m_http.cancel(77); // unknown: nothing
    EXPECT_EQ(waitFor("onGet 1 "), "onGet 1 " + url + " HttpSession unable to on_read " + url + ": " + aborted + " ");
    // Terminate closes the download still open; its end is reported, never stored.
    m_http.terminate();
    EXPECT_FALSE(m_http.isRunning());
    EXPECT_TRUE(
        waitFor("onDownload 2 ")
            .starts_with("onDownload 2 " + url + " HttpSession unable to on_read " + url + ": " + aborted + " kept "));
    EXPECT_FALSE(m_http.getFile("kept"));
    // The manager is no longer running at this point, so this cancel has nothing to end.
    m_http.cancel(2); // after terminate: nothing runs
}

// Scripts start and cancel operations while the I/O thread serves them; under ThreadSanitizer
// with scripts/tsan.sh.
TEST_F(HttpManagerTest, ThreadedStartAndCancel)
{
    allowLog(Fw::LogError, ": Operation aborted.");
    HttpServer server;
    constexpr int COUNT = 40;
    // Odd i starts a get and even i a download keyed "f0" or "f2" (i % 4 of an even i), and every
    // third id is cancelled at once, so cancels interleave with I/O-thread work.
    for (int i = 0; i < COUNT; ++i) {
        const int id = i % 2 ? m_http.get(base(server) + "/bytes/20000", 5)
                             : m_http.download(base(server) + "/bytes/20000", "f" + std::to_string(i % 4), 5);
        if (i % 3 == 0)
            m_http.cancel(id);
        g_dispatcher.poll();
    }
    int finals = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (finals < COUNT && std::chrono::steady_clock::now() < deadline) {
        g_dispatcher.poll();
        // The patterns end in a space, so progress events are not counted; every operation,
        // cancelled or not, has to produce exactly one final event.
        finals = eval<int>("(function() local n = 0 for _, e in ipairs(events) do if e:match('^onGet ') or "
                           "e:match('^onDownload ') then n = n + 1 end end return n end)()");
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(finals, COUNT);
    // A key may hold no file if every download under it was cancelled, but any stored file must be
    // the whole body.
    for (const char* key : {"f0", "f2"}) {
        if (const auto file = m_http.getFile(key)) {
            EXPECT_EQ(file->response, HttpServer::pattern(20000)) << key;
        }
    }
}

TEST_F(HttpManagerTest, IdsAreSharedWithWebsockets)
{
    HttpServer server;
    fixtures::WsServer ws;
    ws.answer();
    const std::string wsUrl = "ws://127.0.0.1:" + std::to_string(ws.port()) + "/";
    EXPECT_EQ(m_http.get(base(server) + "/hello", 0), 1);
    // The WebSocket takes id 2 from the same counter as the HTTP requests on either side of it.
    EXPECT_EQ(m_http.ws(wsUrl, 0), 2);
    EXPECT_EQ(m_http.post(base(server) + "/echo", "a", 0, false, true), 3);
    EXPECT_EQ(waitFor("onWsOpen 2"), "onWsOpen 2 code::websocket_open");
    EXPECT_NE(waitFor("onGet 1 "), "");
    EXPECT_NE(waitFor("onPost 3 "), "");
}

TEST_F(HttpManagerTest, AWebsocketFromOpenToCloseLeavesTheTables)
{
    fixtures::WsServer server;
    // The server answers the upgrade, waits for two frames and only then sends its text frame, so
    // the message can arrive only after both queued sends.
    server.answer().waitForFrames(2).send(fixtures::WsServer::frame(websocket::OP_TEXT, "hi there"));
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/live";
    const int id = m_http.ws(url, 5);
    // Sent before the open: they wait for it.
    EXPECT_TRUE(m_http.wsSend(id, "first"));
    EXPECT_TRUE(m_http.wsSend(id, "second"));
    m_http.wsSend(99, "nobody"); // an unknown id does nothing
    EXPECT_EQ(waitFor("onWsMessage 1 "), "onWsMessage 1 hi there");
    // While the socket is open the manager holds one entry in each of its two tables.
    EXPECT_EQ(m_http.tableSizes(), (std::pair<size_t, size_t>{1, 1}));
    const auto frames = server.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload, "first");
    EXPECT_EQ(frames[1].payload, "second");

    // cancel returns true for a known WebSocket id and closes the socket normally.
    EXPECT_TRUE(m_http.cancel(id)); // as wsClose
    EXPECT_EQ(waitFor("onWsClose 1"), "onWsClose 1 close_code::normal");
    EXPECT_EQ(m_http.tableSizes(), (std::pair<size_t, size_t>{0, 0}));
    EXPECT_TRUE(server.waitEnded());
    // The last frame the server saw is a close frame, so the close came from the client side.
    EXPECT_EQ(server.frames().back().first, websocket::CLOSE);
    g_dispatcher.poll();
    const std::vector<std::string> expected = {"onWsOpen 1 code::websocket_open", "onWsMessage 1 hi there",
                                               "onWsClose 1 close_code::normal"};
    // Exactly three events are expected in order, with no error event in a normal close.
    ASSERT_EQ(eventCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(event(i + 1), expected[size_t(i)]);
}

TEST_F(HttpManagerTest, AWebsocketErrorThenItsClose)
{
    expectLog(Fw::LogError, "status 200 instead of 101");
    fixtures::WsServer server;
    // Answering the upgrade with status 200 instead of 101 makes the client reject the handshake.
    server.answer({.status = 200});
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/";
    m_http.ws(url, 5);
    const std::string text =
        "close_code::error WebsocketSession error receiving header " + url + ": status 200 instead of 101";
    EXPECT_EQ(waitFor("onWsClose 1"), "onWsClose 1 " + text);
    g_dispatcher.poll();
    // An error event and then a close event carry the same text, and the tables are empty
    // afterwards.
    EXPECT_EQ(eventCount(), 2);
    EXPECT_EQ(event(1), "onWsError 1 " + text);
    EXPECT_EQ(m_http.tableSizes(), (std::pair<size_t, size_t>{0, 0}));
}

TEST_F(HttpManagerTest, WebsocketsThatCannotConnectDoNotDelayRequests)
{
    expectLog(Fw::LogError, "unable to resolve ws://127.0.0.1:");
    std::string refused;
    {
        // The peer is destroyed at the end of this block, so its port no longer accepts
        // connections.
        fixtures::RawPeer gone;
        refused = "ws://127.0.0.1:" + std::to_string(gone.port()) + "/";
    }
    // This peer does not accept, so the connection to it stays pending.
    fixtures::RawPeer silent(fixtures::RawPeer::Options{.accepting = false});
    const std::string never = "ws://127.0.0.1:" + std::to_string(silent.port()) + "/";
    HttpServer server;
    m_http.ws(never, 30);
    m_http.ws(refused, 30);
    m_http.get(base(server) + "/hello", 30);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(waitFor("onGet 3 "), "onGet 3 " + base(server) + "/hello  hello world");
    // The get finishes in under 5 seconds although both WebSockets were started first with
    // 30-second timeouts.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(waitFor("onWsClose 2")
                    .starts_with("onWsClose 2 close_code::error WebsocketSession unable to resolve " + refused + ": "));
    // The one that never connects is still waiting, and terminate ends it.
    EXPECT_EQ(waitFor("onWsError 1", 50ms), "");
    m_http.terminate();
    // terminate closes the pending socket with a normal close code, not an error.
    EXPECT_EQ(waitFor("onWsClose 1"), "onWsClose 1 close_code::normal");
}

// Scripts open, use and close WebSockets while the I/O thread serves them; under
// ThreadSanitizer with scripts/tsan.sh.
TEST_F(HttpManagerTest, ThreadedWebsockets)
{
    constexpr int COUNT = 8;
    std::vector<std::unique_ptr<fixtures::WsServer>> servers;
    for (int i = 0; i < COUNT; ++i) {
        servers.push_back(std::make_unique<fixtures::WsServer>());
        // Each server waits for the three messages of its client and then answers "done".
        servers.back()->answer().waitForFrames(3).send(fixtures::WsServer::frame(websocket::OP_TEXT, "done"));
    }
    for (int i = 0; i < COUNT; ++i) {
        // Ids run from 1 to COUNT in order, which the loops below rely on.
        const int id = m_http.ws("ws://127.0.0.1:" + std::to_string(servers[size_t(i)]->port()) + "/", 5);
        for (int m = 0; m < 3; ++m)
            m_http.wsSend(id, "m" + std::to_string(m));
        g_dispatcher.poll();
    }
    for (int i = 1; i <= COUNT; ++i)
        EXPECT_EQ(waitFor("onWsMessage " + std::to_string(i) + " "), "onWsMessage " + std::to_string(i) + " done");
    for (int i = 1; i <= COUNT; ++i)
        m_http.cancel(i);
    for (int i = 1; i <= COUNT; ++i)
        EXPECT_EQ(waitFor("onWsClose " + std::to_string(i)), "onWsClose " + std::to_string(i) + " close_code::normal");
    // After every socket has closed, both tables are empty.
    EXPECT_EQ(m_http.tableSizes(), (std::pair<size_t, size_t>{0, 0}));
}
