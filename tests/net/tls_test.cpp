/*
 * Tests the TLS client used by HttpSession against the fixture HTTPS server and raw TCP peers.
 * setTlsPortText makes the client speak TLS on the given port even though the URLs are plain http.
 * The CA file comes from an environment variable, and tls::resetClientContext must follow each
 * change so the client context is rebuilt with it. The cases cover certificate checks, a server
 * restricted to one TLS 1.3 suite, answers cut short, and handshakes that get no answer or a
 * plain-text answer. They also check the error text of the final report and what was logged.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include <asio/error.hpp>
#include <asio/ssl/error.hpp>
#include <gtest/gtest.h>
#include <httplib.h>

#include "fixtures/net/httpserver.h"
#include "fixtures/net/rawpeer.h"
#include "fixtures/net/testcerts.h"
#include "httptest.h"
#include "net/tls.h"
#include "support/logexpect.h"
#include "tlssuites.h"

using namespace std::chrono_literals;
using fixtures::HttpServer;
using httptest::SessionRun;

namespace {

// TLS runs on the test server's port; the test CA is trusted only when asked.
class TlsTest : public httptest::HttpTest
{
protected:
    void TearDown() override
    {
        // The variable is removed so the next test starts without the test CA.
        unsetenv(tls::CA_FILE_VARIABLE);
        HttpTest::TearDown();
    }

    void trustTestCa()
    {
        // Overwrites any value already set. Without the reset, the existing client context would
        // keep its old roots.
        setenv(tls::CA_FILE_VARIABLE, fixtures::TestCertificates::get().caFile.c_str(), 1);
        tls::resetClientContext();
    }

    // Runs one GET against the server with TLS on its port.
    HttpResult fetch(const HttpServer& server, const std::string& host, const std::string& path = "/hello")
    {
        setTlsPortText(std::to_string(server.port()));
        SessionRun run;
        // Loading the roots and the handshake take a while under the sanitizers on a busy
        // machine; the default 2 s would fail a check that is not about time.
        HttpSession::Options options;
        options.timeout = 20;
        run.start("http://" + host + ":" + std::to_string(server.port()) + path, options);
        EXPECT_TRUE(run.waitFinished(std::chrono::seconds(30)));
        // With no final report, an empty result is returned, so the checks that follow fail on
        // their fields.
        return run.finals() ? run.finalReport() : HttpResult{};
    }
};

} // namespace

// One server certificate serves both the name and the address. The 300000-byte body arrives whole
// and its size is reported.
TEST_F(TlsTest, TheTestCaIsTrustedForItsNamesAndAddresses)
{
    trustTestCa();
    HttpServer server(HttpServer::Tls::Server);
    for (const char* host : {"127.0.0.1", "localhost"}) {
        const HttpResult result = fetch(server, host);
        EXPECT_EQ(result.error, "") << host;
        EXPECT_EQ(result.response, "hello world") << host;
    }
    const HttpResult large = fetch(server, "localhost", "/bytes/300000");
    EXPECT_EQ(large.error, "");
    EXPECT_EQ(large.response, HttpServer::pattern(300000));
    EXPECT_EQ(large.size, 300000);
}

TEST_F(TlsTest, EachTls13SuiteOfThePolicyReachesAServerThatAcceptsOnlyIt)
{
    trustTestCa();
    for (const Tls13SuiteCase& c : TLS13_SUITE_CASES) {
        HttpServer server(HttpServer::Tls::Server, [&c](httplib::Server& routes) {
            // An empty accepted name leaves the server on its default suites; otherwise only that
            // suite is allowed. The /tls-suite route answers with the suite that was negotiated.
            if (*c.accepted)
                HttpServer::acceptOnly(routes, c.accepted);
        });
        const HttpResult result = fetch(server, "localhost", "/tls-suite");
        EXPECT_EQ(result.error, "") << c.accepted;
        EXPECT_EQ(result.response, c.negotiated) << c.accepted;
    }
}

TEST_F(TlsTest, CertificatesThatDoNotProveTheirPeerFailTheHandshake)
{
    expectLog(Fw::LogError, "SSL handshake failed: certificate verify failed");
    expectLog(Fw::LogError, "unable to handshake http://127.0.0.1:");
    struct Case
    {
        HttpServer::Tls certificate;
        const char* host;
        bool trustCa;
        const char* why;
    };
    const Case cases[] = {
        {HttpServer::Tls::SelfSigned, "localhost", true, "self-signed"},
        {HttpServer::Tls::Expired, "localhost", true, "expired"},
        {HttpServer::Tls::OtherHost, "localhost", true, "another host name"},
        {HttpServer::Tls::OtherHost, "127.0.0.1", true, "no entry for the address"},
        {HttpServer::Tls::Server, "127.0.0.1", false, "the CA is not trusted"},
    };
    for (const Case& c : cases) {
        if (c.trustCa)
            trustTestCa();
        else {
            unsetenv(tls::CA_FILE_VARIABLE);
            tls::resetClientContext();
        }
        HttpServer server(c.certificate);
        // Clearing the history lets the log check below see only this case's messages.
        g_logger.clearHistory();
        const HttpResult result = fetch(server, c.host);
        const std::string url = "http://" + std::string(c.host) + ":" + std::to_string(server.port()) + "/hello";
        // The error names the failing step and the full URL, followed by the library's reason.
        EXPECT_TRUE(result.error.starts_with("HttpSession unable to handshake " + url + ": "))
            << c.why << ": " << result.error;
        EXPECT_NE(result.error.find("certificate verify failed"), std::string::npos) << c.why << ": " << result.error;
        EXPECT_EQ(result.response, "") << c.why;
        bool logged = false;
        for (const auto& message : g_logger.history())
            logged = logged || message.message.starts_with("ERROR: SSL handshake failed: ");
        EXPECT_TRUE(logged) << c.why;
    }
}

TEST_F(TlsTest, AnUnreadableCaFileIsLoggedAndTrustsNothingMore)
{
    // The CA file cannot be read, so the test CA is not trusted and the handshake fails on
    // verification, as it does for an untrusted CA. The log line names the file, followed by ": "
    // and the reason.
    expectLog(Fw::LogError, "Unable to load the CA file /nonexistent/ca.pem");
    expectLog(Fw::LogError, "SSL handshake failed: certificate verify failed");
    expectLog(Fw::LogError, "unable to handshake http://localhost:");
    setenv(tls::CA_FILE_VARIABLE, "/nonexistent/ca.pem", 1);
    tls::resetClientContext();
    HttpServer server(HttpServer::Tls::Server);
    const HttpResult result = fetch(server, "localhost");
    EXPECT_NE(result.error.find("certificate verify failed"), std::string::npos) << result.error;
    bool logged = false;
    for (const auto& message : g_logger.history())
        logged = logged || message.message.starts_with("ERROR: Unable to load the CA file /nonexistent/ca.pem: ");
    EXPECT_TRUE(logged);
}

TEST_F(TlsTest, AnswersThatEndWithAndWithoutTheClosingAlert)
{
    // Two of the cases end truncated.
    expectLog(Fw::LogError, ": stream truncated", 2);
    trustTestCa();
    // /cut/N/M declares N bytes, sends the first M of them and closes the connection without
    // the closing alert; /bytes/N ends with it.
    HttpServer server(HttpServer::Tls::Server, [](httplib::Server& routes) {
        routes.Get(R"(/cut/(\d+)/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            // Example: /cut/1000/0 declares 1000 bytes, writes nothing, and fails on the first
            // call.
            const size_t declared = std::stoull(request.matches[1]), sent = std::stoull(request.matches[2]);
            const auto bytes = std::make_shared<const std::string>(HttpServer::pattern(declared));
            response.set_content_provider(declared, "application/octet-stream",
                                          [bytes, sent](size_t offset, size_t length, httplib::DataSink& sink) {
                                              // Writes only the part of the requested range that
                                              // falls below sent. It returns false as soon as the
                                              // range passes sent, and otherwise keeps going only
                                              // while bytes remain before sent.
                                              const size_t end = std::min(offset + length, sent);
                                              if (end > offset)
                                                  sink.write(bytes->data() + offset, end - offset);
                                              // Failing ends the connection at once.
                                              return end < offset + length ? false : end < sent;
                                          });
        });
    });
    struct Case
    {
        std::string path;
        std::string error; // after "HttpSession unable to on_read <url>: "
        size_t body;       // on success
    };
    // The message asio gives for a TLS stream that ends without the closing alert.
    const std::string truncated = std::error_code(asio::ssl::error::stream_truncated).message();
    const Case cases[] = {
        {"/bytes/1000000", "", 1000000},
        // Every declared byte came: the missing alert is not a cut.
        {"/cut/1000000/1000000", "", 1000000},
        {"/cut/1000000/300000", truncated, 0},
        {"/cut/1000/0", truncated, 0},
    };
    for (const Case& c : cases) {
        const HttpResult result = fetch(server, "localhost", c.path);
        const std::string url = "http://localhost:" + std::to_string(server.port()) + c.path;
        if (c.error.empty()) {
            EXPECT_EQ(result.error, "") << c.path;
            EXPECT_TRUE(result.response == HttpServer::pattern(c.body))
                << c.path << ": " << result.response.size() << " bytes";
        } else {
            EXPECT_EQ(result.error, "HttpSession unable to on_read " + url + ": " + c.error) << c.path;
            EXPECT_EQ(result.response, "") << c.path;
        }
    }
}

TEST_F(TlsTest, AHandshakeWithoutAnAnswerTimesOutOrIsCancelled)
{
    expectLog(Fw::LogError, "HttpSession timeout after 3 seconds", 2);
    expectLog(Fw::LogError, "unable to on_read http://127.0.0.1:");
    trustTestCa();
    const std::string aborted = std::error_code(asio::error::operation_aborted).message();
    // The peer takes the client's greeting and answers nothing. Advancing past the 3-second
    // timeout ends the session with the timeout error. Closing it instead aborts the pending read.
    for (const bool cancel : {false, true}) {
        // A TCP peer that takes the greeting and says nothing.
        fixtures::RawPeer peer;
        setTlsPortText(std::to_string(peer.port()));
        const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/hello";
        SessionRun run;
        HttpSession::Options options;
        options.timeout = 3;
        run.start(url, options);
        ASSERT_TRUE(run.waitUntil([&] { return !peer.received().empty(); }));
        // Nothing has finished yet, so the ending that follows comes only from the timeout or the
        // close.
        run.settle();
        EXPECT_EQ(run.finals(), 0);
        if (cancel)
            run.session->close();
        else
            run.advance(4s);
        ASSERT_TRUE(run.waitFinished());
        EXPECT_EQ(run.finalReport().error, cancel ? "HttpSession unable to on_read " + url + ": " + aborted
                                                  : "HttpSession timeout after 3 seconds");
        // The peer's late answer reaches nothing.
        peer.send("HTTP/1.0 200 OK\r\n\r\n").cut();
        run.runFor(50ms);
        EXPECT_EQ(run.finals(), 1);
    }
}

TEST_F(TlsTest, APeerThatAnswersInPlainTextFailsTheHandshake)
{
    expectLog(Fw::LogError, "SSL handshake failed: wrong version number");
    expectLog(Fw::LogError, "unable to handshake http://127.0.0.1:");
    trustTestCa();
    fixtures::RawPeer peer;
    // The peer waits for the first bytes of the handshake, then answers with plain HTTP and
    // closes, which the TLS layer rejects with "wrong version number".
    peer.waitForReceived(1).send("HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n").cut();
    setTlsPortText(std::to_string(peer.port()));
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/hello";
    SessionRun run;
    run.start(url, {});
    ASSERT_TRUE(run.waitFinished());
    const std::string& error = run.finalReport().error;
    EXPECT_TRUE(error.starts_with("HttpSession unable to handshake " + url + ": ")) << error;
    // The library's reason, as the TLS stream reports it.
    EXPECT_NE(error.find("(SSL routines)"), std::string::npos) << error;
    // The ending is reported once; later work on the loop adds no second final.
    run.runFor(50ms);
    EXPECT_EQ(run.finals(), 1);
}
