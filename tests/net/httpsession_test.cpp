/*
 * Drives HttpSession against fixtures::RawPeer, a local socket whose bytes each test scripts: wait
 * for the request's blank line, send, pause, cut. SessionRun runs the event loop on the test
 * thread and keeps every progress and final report, so each test can check the error, response and
 * size of the one final report. Timeouts and progress pacing run on NetClock, which the tests
 * advance instead of sleeping. Failures read "HttpSession <stage> <url>: <reason>", and each
 * expected error log is declared first with expectLog.
 */
#include <chrono>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/logger.h"
#include "fixtures/net/rawpeer.h"
#include "httptest.h"
#include "net/httpsession.h"
#include "net/netclock.h"
#include "support/logexpect.h"

using namespace std::chrono_literals;
using httptest::SessionRun;

namespace {

std::string answer(const std::string& headerLines, const std::string& body)
{
    // headerLines must end each line with \r\n; the added \r\n closes the header block, and empty
    // headerLines leaves no Content-Length.
    return "HTTP/1.0 200 OK\r\n" + headerLines + "\r\n" + body;
}

std::string url(const fixtures::RawPeer& peer, const std::string& path = "/file")
{
    return "http://127.0.0.1:" + std::to_string(peer.port()) + path;
}

// A peer that waits for the request's empty line, sends the answer and closes.
void serve(fixtures::RawPeer& peer, const std::string& text) { peer.waitForText("\r\n\r\n").send(text).cut(); }

} // namespace

using HttpSessionTest = httptest::HttpTest;

TEST_F(HttpSessionTest, AnswersFromTheRawServer)
{
    // The first declaration a message matches takes it: the particular ones come first.
    expectLog(Fw::LogError, "Content-Length not found");
    expectLog(Fw::LogError, "header too large");
    expectLog(Fw::LogError, "unable to on_read http://127.0.0.1:");
    expectLog(Fw::LogError, "error receiving header http://127.0.0.1:");
    struct Case
    {
        const char* name;
        std::string sent;
        bool checkContentLength;
        // Stage and reason, separated by '|' and split apart when the full text is built; empty
        // means the run must succeed.
        std::string error;    // after the URL's "<kind> <url>: "
        std::string response; // on success
        // The size the final report carries: the declared length when it was found, even if the
        // body was cut short, else 0.
        int32_t size;
    };
    const std::string body = "0123456789";
    // A 404 still delivers its body without error, and a body longer than declared is returned
    // whole while size stays at the declared 4. A lower-case content-length is a fault only while
    // checking; unchecked, it succeeds with size 0.
    const Case cases[] = {
        {"length", answer("Content-Length: 10\r\n", body), true, "", body, 10},
        {"lower-case length", answer("content-length: 10\r\n", body), true,
         "error receiving header|Content-Length not found", "", 0},
        {"lower-case length unchecked", answer("content-length: 10\r\n", body), false, "", body, 0},
        {"chunked", answer("Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n0\r\n\r\n"), false, "",
         "5\r\nhello\r\n0\r\n\r\n", 0},
        {"404 with a body", "HTTP/1.0 404 Not Found\r\nContent-Length: 8\r\n\r\nnot here", true, "", "not here", 8},
        {"more than declared", answer("Content-Length: 4\r\n", body), true, "", body, 4},
        {"cut before the declared length", answer("Content-Length: 1000\r\n", std::string(200, 'x')), true,
         "unable to on_read|End of file", "", 1000},
        {"cut inside the header", "HTTP/1.0 200 OK\r\nContent-Le", true, "error receiving header|End of file", "", 0},
        {"header too large", "HTTP/1.0 200 OK\r\n" + std::string(70000, 'h'), true,
         "error receiving header|header too large", "", 0},
    };
    for (const Case& c : cases) {
        fixtures::RawPeer peer;
        // The peer's script is set before the session starts, so the peer answers as soon as the
        // request arrives.
        serve(peer, c.sent);
        SessionRun run;
        HttpSession::Options options;
        options.checkContentLength = c.checkContentLength;
        run.start(url(peer), options);
        ASSERT_TRUE(run.waitFinished()) << c.name;
        const HttpResult& final = run.finalReport();
        if (c.error.empty()) {
            EXPECT_EQ(final.error, "") << c.name;
            EXPECT_EQ(final.response, c.response) << c.name;
        } else {
            const size_t bar = c.error.find('|');
            EXPECT_EQ(final.error,
                      "HttpSession " + c.error.substr(0, bar) + " " + url(peer) + ": " + c.error.substr(bar + 1))
                << c.name;
            // A failed run reports no partial body.
            EXPECT_EQ(final.response, "") << c.name;
        }
        EXPECT_EQ(final.size, c.size) << c.name;
        // One final report per run, whatever the failure.
        EXPECT_EQ(run.finals(), 1) << c.name;
    }
}

TEST_F(HttpSessionTest, BodyLimit)
{
    expectLog(Fw::LogError, "body too large");
    fixtures::RawPeer peer;
    // No Content-Length and 5000 bytes against a 4096-byte limit, so the read stage ends with
    // "body too large".
    serve(peer, answer("", std::string(5000, 'x')));
    SessionRun run;
    HttpSession::Options options;
    options.checkContentLength = false;
    options.maxBody = 4096;
    run.start(url(peer), options);
    ASSERT_TRUE(run.waitFinished());
    EXPECT_EQ(run.finalReport().error, "HttpSession unable to on_read " + url(peer) + ": body too large");
}

TEST_F(HttpSessionTest, RequestReachesTheServer)
{
    fixtures::RawPeer peer;
    serve(peer, answer("Content-Length: 2\r\n", "ok"));
    SessionRun run;
    HttpSession::Options options;
    options.userAgent = "agent/2";
    options.customHeaders = {{"X-A: ", "1"}};
    options.json = true;
    run.start(url(peer, "/submit?x=1"), options, "{}");
    ASSERT_TRUE(run.waitFinished());
    EXPECT_EQ(run.finalReport().response, "ok");
    // The bytes the peer got must equal the builder's output for the same URL, agent, headers and
    // body, so the session sends nothing else.
    EXPECT_EQ(peer.received(),
              buildHttpRequest(parseHttpUrl(url(peer, "/submit?x=1")), "agent/2", options.customHeaders, "{}", true));
}

TEST_F(HttpSessionTest, SplitAnswersAndProgress)
{
    // The header and the body arrive in pieces; progress without a length counts KiB.
    const std::string body(40 * 1024, 'k');
    const std::string sent = answer("", body);
    std::vector<size_t> cuts;
    // Cuts every 997 bytes from byte 7 on, so the first cut lands inside the status line and the
    // rest spread through the 40 KiB body.
    for (size_t at = 7; at < sent.size(); at += 997)
        cuts.push_back(at);
    fixtures::RawPeer peer;
    peer.waitForText("\r\n\r\n").sendSplit(sent, cuts, 3ms).cut();
    SessionRun run;
    HttpSession::Options options;
    options.checkContentLength = false;
    run.start(url(peer), options);
    ASSERT_TRUE(run.waitFinished(10s));
    EXPECT_EQ(run.finalReport().response, body);
    ASSERT_FALSE(run.progress.empty());
    for (size_t i = 0; i < run.progress.size(); ++i) {
        // No length was declared, so progress counts KiB, and a 40 KiB body never reports more
        // than 40.
        EXPECT_LE(run.progress[i].progress, 40);
        if (i > 0) {
            EXPECT_GE(run.progress[i].progress, run.progress[i - 1].progress);
            // At most one report per 100 ms of the network clock.
            EXPECT_GE(run.progress[i].at - run.progress[i - 1].at, 100ms);
        }
    }
}

TEST_F(HttpSessionTest, ProgressAboveOneHundredForMoreBodyThanDeclared)
{
    fixtures::RawPeer peer;
    // Half of the declared 100 bytes, then a pause that leaves the connection open.
    peer.waitForText("\r\n\r\n").send(answer("Content-Length: 100\r\n", std::string(50, 'a'))).pause(20ms);
    SessionRun run;
    run.start(url(peer), {});
    // Runs the loop until the peer is idle, so the first 50 bytes are out before the clock moves.
    ASSERT_TRUE(run.waitUntil([&] { return peer.waitIdle(0ms); }));
    // Past the pacing interval: the next piece reports.
    NetClock::advance(200ms);
    peer.send(std::string(250, 'b')).cut();
    ASSERT_TRUE(run.waitFinished());
    ASSERT_FALSE(run.progress.empty());
    // 50 + 250 = 300 bytes of 100 declared reports 300 percent, uncapped.
    EXPECT_EQ(run.progress.back().progress, 300);
    EXPECT_EQ(run.finalReport().response.size(), 300u);
}

TEST_F(HttpSessionTest, Timeouts)
{
    expectLog(Fw::LogError, "HttpSession timeout after 3 seconds", 4);
    // Nothing answers: the timeout ends the operation once, and the connection is closed.
    {
        fixtures::RawPeer peer;
        SessionRun run;
        HttpSession::Options options;
        options.timeout = 3;
        run.start(url(peer), options);
        // The whole request has arrived, so the session is waiting for the header when the clock
        // jumps 4 s, past the 3 s timeout.
        ASSERT_TRUE(run.waitUntil([&] { return peer.received().find("\r\n\r\n") != std::string::npos; }));
        run.advance(4s);
        ASSERT_TRUE(run.waitFinished());
        EXPECT_EQ(run.finalReport().error, "HttpSession timeout after 3 seconds");
        // Cutting the connection after the timeout must not raise a second final report.
        peer.cut();
        ASSERT_TRUE(peer.waitIdle());
        run.settle();
        EXPECT_EQ(run.finals(), 1);
    }
    // A pause in the body longer than the timeout: ignored once the body has begun, unless
    // the timeout runs while reading.
    for (const bool onReadWrite : {false, true}) {
        fixtures::RawPeer peer;
        peer.waitForText("\r\n\r\n").send(answer("Content-Length: 6\r\n", "abc"));
        SessionRun run;
        HttpSession::Options options;
        options.timeout = 3;
        options.enableTimeOutOnReadWrite = onReadWrite;
        run.start(url(peer), options);
        // Each wait-and-settle lets the session take in the bytes sent so far before the next
        // step.
        ASSERT_TRUE(run.waitUntil([&] { return peer.waitIdle(0ms); }));
        run.settle();
        // One more body byte, so the session is past its first body read.
        peer.send("d");
        ASSERT_TRUE(run.waitUntil([&] { return peer.waitIdle(0ms); }));
        run.settle();
        // The last two bytes arrive only after the clock jump, so the outcome shows whether the
        // timer was still armed.
        run.advance(4s);
        peer.send("ef").cut();
        ASSERT_TRUE(run.waitFinished());
        if (onReadWrite) {
            EXPECT_EQ(run.finalReport().error, "HttpSession timeout after 3 seconds");
        } else {
            EXPECT_EQ(run.finalReport().error, "");
            EXPECT_EQ(run.finalReport().response, "abcdef");
        }
        EXPECT_EQ(run.finals(), 1);
    }
}

TEST_F(HttpSessionTest, CancelWhileResolvingConnectingAndReading)
{
    expectLog(Fw::LogError, ": Operation aborted.", 3);
    // The reason text comes from asio's own error code, so the expectation matches the platform's
    // wording.
    const std::string aborted = std::error_code(asio::error::operation_aborted).message();
    // Resolving: cancelled before the loop ran the resolve's completion.
    {
        fixtures::RawPeer peer;
        SessionRun run;
        run.start(url(peer), {});
        // Closing before the loop has run once cancels the pending resolve; the error still names
        // the on_read stage, and the report is marked canceled.
        run.session->close();
        ASSERT_TRUE(run.waitFinished());
        EXPECT_EQ(run.finalReport().error, "HttpSession unable to on_read " + url(peer) + ": " + aborted);
        EXPECT_TRUE(run.finalReport().canceled);
    }
    // Connecting: the peer never accepts.
    {
        fixtures::RawPeer peer(fixtures::RawPeer::Options{.accepting = false});
        SessionRun run;
        HttpSession::Options options;
        // A 30 s timeout cannot fire in the 50 ms the loop runs, so only the close can end the
        // connect.
        options.timeout = 30;
        run.start(url(peer), options);
        run.runFor(50ms);
        EXPECT_EQ(run.finals(), 0);
        run.session->close();
        ASSERT_TRUE(run.waitFinished());
        EXPECT_EQ(run.finalReport().error, "HttpSession unable to on_read " + url(peer) + ": " + aborted);
    }
    // Reading: part of the body has come.
    {
        fixtures::RawPeer peer;
        peer.waitForText("\r\n\r\n").send(answer("Content-Length: 100\r\n", "part"));
        SessionRun run;
        run.start(url(peer), {});
        ASSERT_TRUE(run.waitUntil([&] { return peer.waitIdle(0ms); }));
        run.runFor(30ms);
        run.session->close();
        ASSERT_TRUE(run.waitFinished());
        EXPECT_EQ(run.finalReport().error, "HttpSession unable to on_read " + url(peer) + ": " + aborted);
        // The four body bytes already read are not passed on after a cancel.
        EXPECT_EQ(run.finalReport().response, "");
        // Data arriving after the close adds no second final report.
        peer.send("more").cut();
        run.runFor(50ms);
        EXPECT_EQ(run.finals(), 1);
    }
}

TEST_F(HttpSessionTest, UrlsThatDoNotMatchFailToResolve)
{
    expectLog(Fw::LogError, "HttpSession unable to resolve https://example.com: Host not found");
    SessionRun run;
    // There is no slash after the host, so the splitter finds no match and the resolve fails; only
    // the start of the message is checked.
    run.start("https://example.com", {});
    ASSERT_TRUE(run.waitFinished());
    EXPECT_TRUE(run.finalReport().error.starts_with("HttpSession unable to resolve https://example.com: "))
        << run.finalReport().error;
}

TEST_F(HttpSessionTest, AClosedPortRefusesTheConnectionOnce)
{
    expectLog(Fw::LogError, "TCP connection failed: Connection refused", 2);
    expectLog(Fw::LogError, "HttpSession unable to connect", 2);
    // A port that was just given up: nothing listens there.
    uint16_t port = 0;
    {
        // The peer is destroyed at the end of the block, which frees the port it held.
        fixtures::RawPeer peer;
        port = peer.port();
    }
    const std::string refused = std::error_code(asio::error::connection_refused).message();
    // A numeric host connects at once; a name goes through the resolver first.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        const std::string url = "http://" + std::string(host) + ":" + std::to_string(port) + "/file";
        SessionRun run;
        run.start(url, {});
        ASSERT_TRUE(run.waitFinished()) << host;
        EXPECT_EQ(run.finalReport().error, "HttpSession unable to connect " + url + ": " + refused) << host;
        // Settling the loop after the failure must bring neither a retry nor a second report.
        run.settle();
        EXPECT_EQ(run.finals(), 1) << host;
    }
}
