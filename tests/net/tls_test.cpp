#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/net/httpserver.h"
#include "fixtures/net/testcerts.h"
#include "httptest.h"
#include "net/tls.h"

using fixtures::HttpServer;
using httptest::SessionRun;

namespace {

// TLS runs on the test server's port; the test CA is trusted only when asked.
class TlsTest : public httptest::HttpTest
{
protected:
    void TearDown() override
    {
        unsetenv(tls::CA_FILE_VARIABLE);
        HttpTest::TearDown();
    }

    void trustTestCa()
    {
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
        return run.finals() ? run.finalReport() : HttpResult{};
    }
};

} // namespace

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

TEST_F(TlsTest, CertificatesThatDoNotProveTheirPeerFailTheHandshake)
{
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
        g_logger.clearHistory();
        const HttpResult result = fetch(server, c.host);
        const std::string url = "http://" + std::string(c.host) + ":" + std::to_string(server.port()) + "/hello";
        EXPECT_TRUE(result.error.starts_with("HttpSession unable to handshake " + url + ": ")) << c.why << ": " << result.error;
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
