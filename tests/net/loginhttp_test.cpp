/*
 * Tests LoginHttp::httpLogin end to end: each login posts a JSON body to a LoginServer fixture,
 * does its network work as a job of g_workerPool, and hands its result to g_dispatcher, which
 * calls the script's EnterGame.loginSuccess or loginFailed. The fixture records those calls as
 * bar-joined lines in the Lua table events, and waitEvent polls the dispatcher and reads the table
 * until the line for a request appears. Cases cover the request body, the mapping of answers to
 * events, the answer size limit, certificate checks, TLS 1.3 suites, the plain-HTTP fallback, what
 * reaches standard output, and logins that share or outlive one object.
 */
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/configmanager.h"
#include "core/eventdispatcher.h"
#include "core/logtap.h"
#include "core/workerpool.h"
#include "fixtures/net/loginserver.h"
#include "fixtures/net/rawpeer.h"
#include "fixtures/net/testcerts.h"
#include "net/loginhttp.h"
#include "net/tls.h"
#include "script/luainterface.h"
#include "support/logexpect.h"
#include "support/luatest.h"
#include "tlssuites.h"

using namespace std::chrono_literals;
using fixtures::HttpServer;
using fixtures::LoginServer;

namespace {

const std::string kNoResponse = LoginHttp::NO_RESPONSE_MESSAGE;
const std::string kUnexpected = LoginHttp::UNEXPECTED_FORMAT_MESSAGE;
// cpp-httplib's text for a request that did get a response.
const std::string kLibrarySuccess = "Success";

// The EnterGame events land in a script table as lines "loginSuccess|id|session|worlds|characters"
// and "loginFailed|id|message|status". The test CA is trusted through QUILLON_CA_FILE.
class LoginHttpTest : public LuaTest
{
protected:
    void SetUp() override
    {
        // LuaTest::SetUp comes first so the Lua state exists for the script below, and the
        // dispatcher is ready before any login posts to it.
        LuaTest::SetUp();
        g_dispatcher.init();
        // The logger drops debug lines; a login without an answer names the library's reason in
        // one, on the job's thread.
        logtap::set([this](Fw::LogLevel level, std::string_view message) {
            if (level != Fw::LogDebug)
                return;
            // The tap is called from the job's thread as well as this one, so the append is under
            // m_debugMutex.
            std::lock_guard lock(m_debugMutex);
            m_debugLines += std::string(message) + "\n";
        });
        // Overwrites any value already set, so every login trusts the test CA unless a case clears
        // it.
        setenv(tls::CA_FILE_VARIABLE, fixtures::TestCertificates::get().caFile.c_str(), 1);
        // record builds one line per call: the event name, then each argument through tostring,
        // joined by '|'; select('#', ...) counts every argument, trailing nils included.
        run(R"(
            events = {}
            local function record(name)
              return function(...)
                local parts = { name }
                for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
                events[#events + 1] = table.concat(parts, '|')
              end
            end
            EnterGame = { loginSuccess = record('loginSuccess'), loginFailed = record('loginFailed') }
        )");
    }

    void TearDown() override
    {
        // Waits for running jobs first, so none logs into the tap or posts an event after the tap
        // is cleared; the poll then runs the events already posted.
        g_workerPool.wait();
        logtap::set(nullptr);
        g_dispatcher.poll();
        // Empty config text drops settings a test read, such as allowPlainHttp.
        g_configs.readConfigIniText("", "config.ini");
        unsetenv(tls::CA_FILE_VARIABLE);
        // Lua goes last, since the events polled above call into it.
        LuaTest::TearDown();
    }

    // Polls the dispatcher until the event of the request has come; "" when it did not. The
    // bound is generous: a sanitized build on a loaded machine parses the deepest answers slowly.
    std::string waitEvent(int requestId, std::chrono::milliseconds timeout = 90s)
    {
        // Putting the id between bars keeps request 1 from matching the line of request 11 or 21.
        const std::string id = "|" + std::to_string(requestId) + "|";
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            g_dispatcher.poll();
            // Lua counts from 1, so the first unread entry is m_events.size() + 1, and only
            // entries added since the last pass are copied.
            for (int i = int(m_events.size()) + 1, count = eval<int>("#events"); i <= count; ++i)
                m_events.push_back(eval<std::string>("events[" + std::to_string(i) + "]"));
            // Every event read so far is searched, so an event that arrived while waiting for
            // another request is still found.
            for (const std::string& e : m_events)
                if (e.find(id) != std::string::npos)
                    return e;
            // The deadline is checked after a poll and a scan, so an event that lands just before
            // it still counts.
            if (std::chrono::steady_clock::now() > deadline)
                return "";
            std::this_thread::sleep_for(1ms);
        }
    }

    // One login on a new object, its event.
    std::string login(const std::string& host, uint16_t port, const std::string& path, int requestId,
                      bool fallback = false)
    {
        // The test keeps no reference to the LoginHttp, so the event must arrive though the object
        // is let go at once; the arguments go host, path, port, email, password, request id,
        // fallback.
        std::make_shared<LoginHttp>()->httpLogin(host, path, port, "player@example.org", "hunter2", requestId,
                                                 fallback);
        return waitEvent(requestId);
    }

    bool loggedLine(Fw::LogLevel level, const std::string& part) const
    {
        // Searches the log history for the level; tests clear the history before a case so that
        // older lines do not count.
        for (const std::string& line : logged(level))
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    static uint16_t closedPort()
    {
        // Binds a port, then stops the peer, so nothing answers there.
        fixtures::RawPeer peer;
        const uint16_t port = peer.port();
        peer.stop();
        return port;
    }

    // The debug lines logged so far, for a failure's message.
    std::string debugLines()
    {
        std::lock_guard lock(m_debugMutex);
        return m_debugLines;
    }

    std::vector<std::string> m_events; // the script's events as read so far
    std::mutex m_debugMutex;
    std::string m_debugLines; // guarded by m_debugMutex
};

} // namespace

TEST_F(LoginHttpTest, TheServerReceivesTheJsonPostAsSpecified)
{
    LoginServer server;
    server.answer("/api/login.php", 200, R"({"session":"k"})");
    auto object = std::make_shared<LoginHttp>();
    // The password holds a quote, a backslash and a blank, to check the JSON escaping in the body.
    object->httpLogin("localhost", "/api/login.php", server.port(), "a@b.c", "p\"w\\ d", 7, false);
    // The session comes back as JSON text, the string with its quotes, and worlds and characters
    // are empty without playdata.
    EXPECT_EQ(waitEvent(7), "loginSuccess|7|\"k\"||");
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].path, "/api/login.php");
    // The body has exactly these four fields in this order, with stayloggedin and type fixed.
    EXPECT_EQ(received[0].body, R"({"email":"a@b.c","password":"p\"w\\ d","stayloggedin":true,"type":"login"})");
    EXPECT_EQ(received[0].userAgent, "Mozilla/5.0");
    EXPECT_EQ(received[0].contentType, "application/json");
}

TEST_F(LoginHttpTest, EachAnswerRaisesItsEvent)
{
    // Writing the characters back as text would recurse once per level.
    const std::string deep =
        R"({"session":"k","playdata":{"characters":)" + std::string(100000, '[') + std::string(100000, ']') + "}}";
    struct Case
    {
        const char* why;
        int status;
        std::string body;
        std::string expected; // after the request id
        const char* infoLine = nullptr;
    };
    // A string errorMessage fails the login even beside a session, and a non-string one is
    // ignored. A failure on status 200 reports -1; other statuses report their own number. A JSON
    // answer without a usable message gives kUnexpected, while an answer that is not JSON or fails
    // to parse gives the library's request text.
    const Case cases[] = {
        {"session with playdata", 200, R"({"session":"k","playdata":{"characters":[],"worlds":[]}})",
         "loginSuccess|\"k\"|[]|[]"},
        {"session without playdata", 200, R"({"session":"k"})", "loginSuccess|\"k\"||"},
        {"playdata a number", 200, R"({"session":{"a":1},"playdata":5})", "loginSuccess|{\"a\":1}|{}|{}"},
        {"playdata without worlds", 200, R"({"session":"s","playdata":{"characters":[{"name":"Ann"}]}})",
         "loginSuccess|\"s\"|{}|[{\"name\":\"Ann\"}]"},
        {"401 with a message", 401, R"({"errorMessage":"Wrong password."})", "loginFailed|Wrong password.|401"},
        {"200 with a message", 200, R"({"errorMessage":"Account locked.","session":"k"})",
         "loginFailed|Account locked.|-1"},
        {"200 without a session", 200, R"({"playdata":{}})", "loginFailed|" + kUnexpected + "|-1", "No session data"},
        {"200 with a JSON array", 200, "[1,2]", "loginFailed|" + kUnexpected + "|-1", "No session data"},
        {"200 not JSON", 200, "<html>hi</html>", "loginFailed|" + kLibrarySuccess + "|-1",
         "Failed to parse json response"},
        {"200 nested too deeply", 200, deep, "loginFailed|" + kLibrarySuccess + "|-1", "Failed to parse json response"},
        {"503 not JSON", 503, "Service Unavailable", "loginFailed|" + kLibrarySuccess + "|503"},
        {"500 with a number as message", 500, R"({"errorMessage":5})", "loginFailed|" + kLibrarySuccess + "|500"},
        {"404 without a message", 404, "{}", "loginFailed|" + kUnexpected + "|404"},
    };
    LoginServer server;
    int id = 0;
    // Each case gets its own path, "/1", "/2" and so on, numbered like its request id.
    for (const Case& c : cases)
        server.answer("/" + std::to_string(++id), c.status, c.body);
    id = 0;
    for (const Case& c : cases) {
        ++id;
        // Cleared for each case, so the info-line check sees only this login.
        g_logger.clearHistory();
        // Puts the id after the event's name: "loginSuccess|\"k\"||" becomes
        // "loginSuccess|2|\"k\"||" for the second case.
        const std::string expected = c.expected.substr(0, c.expected.find('|')) + "|" + std::to_string(id) +
                                     c.expected.substr(c.expected.find('|'));
        EXPECT_EQ(login("127.0.0.1", server.port(), "/" + std::to_string(id), id), expected) << c.why;
        if (c.infoLine) {
            EXPECT_TRUE(loggedLine(Fw::LogInfo, c.infoLine)) << c.why;
        }
    }
    EXPECT_EQ(server.requests(), id) << "one attempt each, no fallback";
}

TEST_F(LoginHttpTest, AnswersOverTheLimitAreNotRead)
{
    LoginServer server;
    // Both answers one byte over MAX_ANSWER_SIZE end as kNoResponse, not as an unexpected format.
    server.answerLarge("/announced", LoginHttp::MAX_ANSWER_SIZE + 1, true);
    server.answerLarge("/chunked", LoginHttp::MAX_ANSWER_SIZE + 1, false);
    server.answerLarge("/at-limit", LoginHttp::MAX_ANSWER_SIZE, false);
    EXPECT_EQ(login("localhost", server.port(), "/announced", 1), "loginFailed|1|" + kNoResponse + "|-1");
    EXPECT_EQ(login("localhost", server.port(), "/chunked", 2), "loginFailed|2|" + kNoResponse + "|-1");
    // Read whole, and no login answer.
    EXPECT_EQ(login("localhost", server.port(), "/at-limit", 3), "loginFailed|3|" + kLibrarySuccess + "|-1");
}

TEST_F(LoginHttpTest, NothingListeningGivesTheUnknownErrorText)
{
    // With no response at all, the message is a fixed help text and the status is -1.
    EXPECT_EQ(login("127.0.0.1", closedPort(), "/login", 5),
              "loginFailed|5|Unknown error.\nCheck: \n-Enable Http login\n-Check Apache\n"
              "-Check login.php\n-check port 80/8080\n-Check Cloudflare|-1");
}

TEST_F(LoginHttpTest, OnlyCertificatesThatProveTheHostAreAccepted)
{
    struct Case
    {
        HttpServer::Tls certificate;
        const char* host;
        bool trustCa;
        bool accepted;
    };
    const Case cases[] = {
        {HttpServer::Tls::Server, "localhost", true, true},     {HttpServer::Tls::Server, "127.0.0.1", true, true},
        {HttpServer::Tls::Server, "localhost", false, false},   {HttpServer::Tls::SelfSigned, "localhost", true, false},
        {HttpServer::Tls::Expired, "localhost", true, false},   {HttpServer::Tls::OtherHost, "localhost", true, false},
        {HttpServer::Tls::OtherHost, "127.0.0.1", true, false},
    };
    int id = 0;
    for (const Case& c : cases) {
        ++id;
        // The CA variable is set or cleared for each case before the server starts, so each login
        // sees its own trust setting.
        if (c.trustCa)
            setenv(tls::CA_FILE_VARIABLE, fixtures::TestCertificates::get().caFile.c_str(), 1);
        else
            unsetenv(tls::CA_FILE_VARIABLE);
        LoginServer server(c.certificate);
        server.answer("/login", 200, R"({"session":"k"})");
        // A refused certificate gives kNoResponse, and the server counts no request, since nothing
        // reaches it without a completed handshake.
        const std::string expected = c.accepted ? "loginSuccess|" + std::to_string(id) + "|\"k\"||"
                                                : "loginFailed|" + std::to_string(id) + "|" + kNoResponse + "|-1";
        EXPECT_EQ(login(c.host, server.port(), "/login", id), expected) << "case " << id;
        EXPECT_EQ(server.requests(), c.accepted ? 1 : 0) << "case " << id;
    }
}

TEST_F(LoginHttpTest, EachTls13SuiteOfThePolicyReachesAServerThatAcceptsOnlyIt)
{
    int id = 0;
    for (const Tls13SuiteCase& c : TLS13_SUITE_CASES) {
        ++id;
        // Each server accepts only the suite in c.accepted, and the suite it records must be
        // c.negotiated.
        LoginServer server(HttpServer::Tls::Server, 60s, c.accepted);
        server.answer("/login", 200, R"({"session":"k"})");
        EXPECT_EQ(login("localhost", server.port(), "/login", id), "loginSuccess|" + std::to_string(id) + "|\"k\"||")
            << c.accepted;
        const auto received = server.received();
        ASSERT_EQ(received.size(), 1u) << c.accepted;
        EXPECT_EQ(received[0].suite, c.negotiated);
    }
}

TEST_F(LoginHttpTest, TheFallbackSendsNothingInPlainTextUnlessAllowed)
{
    // A plain server: the HTTPS attempt fails its handshake there, so the fallback would
    // reach it on the same port.
    LoginServer plain(HttpServer::Tls::Off);
    plain.answer("/login", 200, R"({"session":"plain"})");

    // Without the fallback flag there is no second attempt and no warning.
    EXPECT_EQ(login("127.0.0.1", plain.port(), "/login", 1, false), "loginFailed|1|" + kNoResponse + "|-1");
    EXPECT_FALSE(loggedLine(Fw::LogWarning, "plain HTTP"));

    // With the flag but without allowPlainHttp, the client only warns, and the server receives
    // nothing.
    EXPECT_EQ(login("127.0.0.1", plain.port(), "/login", 2, true), "loginFailed|2|" + kNoResponse + "|-1");
    EXPECT_TRUE(loggedLine(Fw::LogWarning, "not retrying over plain HTTP, which would send the password unencrypted"));
    EXPECT_EQ(plain.requests(), 0);

    g_logger.clearHistory();
    // The setting comes from config text; TearDown reads empty text to undo it.
    g_configs.readConfigIniText("[login]\nallowPlainHttp = true\n", "config.ini");
    testing::internal::CaptureStdout();
    // Now the failed HTTPS attempt is followed by a plain one on the same port, which succeeds.
    EXPECT_EQ(login("127.0.0.1", plain.port(), "/login", 3, true), "loginSuccess|3|\"plain\"||");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loggedLine(Fw::LogWarning,
                           "retrying over plain HTTP as allowPlainHttp allows: the password travels unencrypted"));
    EXPECT_EQ(plain.requests(), 1);
    // Standard output must show the HTTPS error line before the plain HTTP status line.
    const size_t httpsLine = out.find("HTTPS error: unknown\n");
    const size_t httpLine = out.find("HTTP status: Success\n");
    ASSERT_NE(httpsLine, std::string::npos) << out;
    EXPECT_GT(httpLine, httpsLine) << out;
    EXPECT_NE(httpLine, std::string::npos) << out;

    // Without the flag the setting makes no attempt of its own.
    EXPECT_EQ(login("127.0.0.1", plain.port(), "/login", 4, false), "loginFailed|4|" + kNoResponse + "|-1");
    EXPECT_EQ(plain.requests(), 1);
}

TEST_F(LoginHttpTest, StandardOutputCarriesNoSecrets)
{
    // The second login asks for the fallback, so its failure logs the not-retrying warning
    // declared here.
    expectLog(Fw::LogWarning, "not retrying over plain HTTP");
    LoginServer server;
    server.answer("/login", 200, R"({"session":"session-key-8c1f","playdata":{"characters":[],"worlds":[]}})");
    server.answer("/refused", 401, R"({"errorMessage":"Wrong password."})");
    testing::internal::CaptureStdout();
    auto object = std::make_shared<LoginHttp>();
    object->httpLogin("localhost", "/login", server.port(), "player@example.org", "pass-word-77", 1, false);
    const std::string success = waitEvent(1);
    object->httpLogin("localhost", "/refused", server.port(), "player@example.org", "pass-word-77", 2, true);
    const std::string failure = waitEvent(2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(success, "loginSuccess|1|\"session-key-8c1f\"|[]|[]");
    EXPECT_EQ(failure, "loginFailed|2|Wrong password.|401");
    // Neither the password nor the session key may appear on standard output.
    EXPECT_EQ(out.find("pass-word-77"), std::string::npos) << out;
    EXPECT_EQ(out.find("session-key-8c1f"), std::string::npos) << out;
    EXPECT_EQ(out.find("login-cookie"), std::string::npos) << out;
    EXPECT_NE(out.find("HTTPS status: Success\n"), std::string::npos) << out;
    EXPECT_NE(out.find("HTTPS error: Success\n"), std::string::npos) << out;
    // The request is logged by method, path and size only: the JSON body built from these
    // credentials is 91 bytes.
    EXPECT_NE(out.find("======= LOG ======= \n-- REQUEST --\nPOST\n/login\n[91 bytes]\n"), std::string::npos) << out;
    // The Set-Cookie value is masked as ***.
    EXPECT_NE(out.find("Set-Cookie\t***\n"), std::string::npos) << out;
    EXPECT_NE(out.find("========= \n"), std::string::npos) << out;
}

TEST_F(LoginHttpTest, WithoutPlaydataTheObjectKeepsItsLists)
{
    LoginServer server;
    server.answer("/full", 200, R"({"session":"one","playdata":{"characters":["c"],"worlds":["w"]}})");
    server.answer("/bare", 200, R"({"session":"two"})");
    auto object = std::make_shared<LoginHttp>();
    object->httpLogin("localhost", "/full", server.port(), "e", "p", 1, false);
    // In the event, worlds come before characters.
    EXPECT_EQ(waitEvent(1), "loginSuccess|1|\"one\"|[\"w\"]|[\"c\"]");
    object->httpLogin("localhost", "/bare", server.port(), "e", "p", 2, false);
    // The second answer has no playdata, so the event repeats the lists kept from the first while
    // the session changes.
    EXPECT_EQ(waitEvent(2), "loginSuccess|2|\"two\"|[\"w\"]|[\"c\"]");
    // getSession returns the latest session as JSON text.
    EXPECT_EQ(object->getSession(), "\"two\"");
}

TEST_F(LoginHttpTest, ThreadedTwoLoginsOnOneObjectEachGetTheirOwnAnswer)
{
    LoginServer server;
    server.answer("/a", 200, R"({"session":"a","playdata":{"characters":["ca"],"worlds":["wa"]}})");
    server.answer("/b", 200, R"({"session":"b","playdata":{"characters":["cb"],"worlds":["wb"]}})");
    auto object = std::make_shared<LoginHttp>();
    for (int round = 0; round < 3; ++round) {
        // Ids 1 and 2, then 11 and 12, then 21 and 22 keep the rounds apart.
        const int a = 10 * round + 1, b = 10 * round + 2;
        object->httpLogin("localhost", "/a", server.port(), "e", "p", a, false);
        object->httpLogin("localhost", "/b", server.port(), "e", "p", b, false);
        // Both answers are in before either event runs.
        g_workerPool.wait();
        // Each event carries its own request's session and lists, though both answers reached the
        // one object before either event ran; the debug lines go into the failure message.
        EXPECT_EQ(waitEvent(a), "loginSuccess|" + std::to_string(a) + "|\"a\"|[\"wa\"]|[\"ca\"]") << debugLines();
        EXPECT_EQ(waitEvent(b), "loginSuccess|" + std::to_string(b) + "|\"b\"|[\"wb\"]|[\"cb\"]") << debugLines();
    }
}

TEST_F(LoginHttpTest, ThreadedAnObjectDroppedAtOnceStillDelivers)
{
    LoginServer server;
    server.answer("/login", 200, R"({"session":"k"})");
    std::weak_ptr<LoginHttp> dropped;
    {
        auto object = std::make_shared<LoginHttp>();
        // Only a weak reference is kept, so the object's lifetime is left to the login itself.
        dropped = object;
        object->httpLogin("localhost", "/login", server.port(), "e", "p", 9, false);
    }
    EXPECT_EQ(waitEvent(9), "loginSuccess|9|\"k\"||");
    EXPECT_TRUE(dropped.expired()) << "released once its event has run";
}
