#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include "core/eventdispatcher.h"

#include "fixtures/net/rawpeer.h"
#include "fixtures/net/testcerts.h"
#include "fixtures/net/wsserver.h"
#include "httptest.h"
#include "net/netclock.h"
#include "net/tls.h"
#include "net/websocketsession.h"
#include "support/logexpect.h"
#include "wstest.h"

using namespace std::chrono_literals;
using fixtures::WsServer;
using wstest::CLOSED;
using wstest::Kind;
using wstest::OPENED;
using wstest::Report;
using wstest::WsRun;

namespace {

// The most a TCP socket holds of what its owner wrote and the peer has not read (Linux: the
// last figure of tcp_wmem).
size_t sendBufferLimit()
{
    std::ifstream file("/proc/sys/net/ipv4/tcp_wmem");
    size_t least = 0, initial = 0, most = 0;
    return file >> least >> initial >> most ? most : size_t(4) << 20;
}

std::string url(const WsServer& server, const std::string& host = "127.0.0.1")
{
    return "ws://" + host + ":" + std::to_string(server.port()) + "/socket";
}

class WebsocketSessionTest : public httptest::HttpTest
{
protected:
    void TearDown() override
    {
        unsetenv(tls::CA_FILE_VARIABLE);
        HttpTest::TearDown();
    }
};

} // namespace

TEST_F(WebsocketSessionTest, TheHandshakeOpensOnlyOnACorrectAnswer)
{
    expectLog(Fw::LogError, "status 200 instead of 101");
    expectLog(Fw::LogError, "status 403 instead of 101");
    expectLog(Fw::LogError, "no Upgrade: websocket field");
    expectLog(Fw::LogError, "no Sec-WebSocket-Accept field");
    expectLog(Fw::LogError, "Sec-WebSocket-Accept does not match the key");
    struct Case
    {
        const char* name;
        WsServer::Answer answer;
        std::string reason; // "" opens
    };
    const Case cases[] = {
        {"correct", {}, ""},
        {"status 200", {.status = 200}, "status 200 instead of 101"},
        {"status 403", {.status = 403, .upgrade = false, .accept = ""}, "status 403 instead of 101"},
        {"no Upgrade", {.upgrade = false}, "no Upgrade: websocket field"},
        {"no accept", {.accept = ""}, "no Sec-WebSocket-Accept field"},
        {"the sample key's accept",
         {.accept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
         "Sec-WebSocket-Accept does not match the key"},
    };
    for (const Case& c : cases) {
        WsServer server;
        server.answer(c.answer);
        WsRun run;
        run.start(url(server));
        if (c.reason.empty()) {
            ASSERT_TRUE(run.waitReports(1)) << c.name;
            EXPECT_EQ(run.reports, std::vector<Report>{OPENED}) << c.name;
            continue;
        }
        ASSERT_TRUE(run.waitClosed()) << c.name;
        const std::string text =
            "close_code::error WebsocketSession error receiving header " + url(server) + ": " + c.reason;
        EXPECT_EQ(run.reports, (std::vector<Report>{{Kind::Error, text}, {Kind::Close, text}})) << c.name;
        EXPECT_TRUE(run.waitUntil([&] { return server.ended(); })) << c.name;
    }
}

TEST_F(WebsocketSessionTest, TheRequestCarriesAFreshKeyAndThePort)
{
    WsServer server;
    std::vector<std::string> keys;
    for (int i = 0; i < 2; ++i) {
        WsRun run;
        run.start(url(server, "localhost"));
        ASSERT_TRUE(run.waitUntil([&] { return server.accepted() == i + 1; }));
        server.answer();
        ASSERT_TRUE(run.waitReports(1));
        ASSERT_EQ(run.reports[0], OPENED);
        const std::string request = server.request();
        EXPECT_TRUE(
            request.starts_with("GET /socket HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port()) + "\r\n"))
            << request;
        const size_t at = request.find("Sec-WebSocket-Key: ");
        ASSERT_NE(at, std::string::npos);
        keys.push_back(request.substr(at + 19, 24));
    }
    EXPECT_NE(keys[0], keys[1]);
}

TEST_F(WebsocketSessionTest, AnAnswerOver64KiBFails)
{
    expectLog(Fw::LogError, "error receiving header ws://127.0.0.1:");
    fixtures::RawPeer peer;
    peer.waitForText("\r\n\r\n").send("HTTP/1.1 101 Switching Protocols\r\nX-Pad: " + std::string(70000, 'p'));
    WsRun run;
    const std::string address = "ws://127.0.0.1:" + std::to_string(peer.port()) + "/";
    run.start(address);
    ASSERT_TRUE(run.waitClosed());
    EXPECT_EQ(run.reports.front(), (Report{Kind::Error, "close_code::error WebsocketSession error receiving header " +
                                                            address + ": answer too large"}));
    EXPECT_EQ(run.reports.size(), 2u);
}

TEST_F(WebsocketSessionTest, ServerFramesInPieces)
{
    // Frames that came with the answer, then the rest cut at odd places with pauses between.
    const std::string stream =
        WsServer::frame(websocket::OP_TEXT, "first") + WsServer::frame(websocket::OP_BINARY, std::string("\0b", 2)) +
        WsServer::frame(websocket::OP_TEXT, "") + WsServer::frame(websocket::OP_TEXT, "frag", false) +
        WsServer::frame(websocket::OP_CONTINUATION, "ment") + WsServer::frame(0xA, "pong") +
        WsServer::frame(0x3, "reserved") + WsServer::frame(websocket::OP_TEXT, "masked", true, "\x0f\xf0\x55\xaa") +
        WsServer::frame(websocket::OP_TEXT, std::string(300, 'L')) +
        WsServer::frame(websocket::OP_PING, "are you there");
    WsServer server;
    server.answer({.extra = WsServer::frame(websocket::OP_TEXT, "early")});
    std::vector<size_t> cuts;
    for (size_t at = 1; at < stream.size(); at += 5)
        cuts.push_back(at);
    server.sendSplit(stream, cuts, 1ms);
    WsRun run;
    run.start(url(server));
    ASSERT_TRUE(run.waitUntil([&] { return server.frames().size() >= 1; }));
    ASSERT_TRUE(run.waitUntil([&] { return run.messages().size() >= 6; }));
    const std::vector<std::string> expected = {"early", "first",  std::string("\0b", 2), "frag",
                                               "ment",  "masked", std::string(300, 'L')};
    ASSERT_TRUE(run.waitUntil([&] { return run.messages().size() >= expected.size(); }));
    EXPECT_EQ(run.messages(), expected);
    EXPECT_EQ(run.reports.front(), OPENED);
    // The ping is answered by a masked pong with its payload.
    const auto frames = server.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, websocket::PONG);
    EXPECT_EQ(frames[0].payload, "are you there");
    EXPECT_TRUE(frames[0].masked);
}

TEST_F(WebsocketSessionTest, AHeaderInOneReadAndItsPayloadInTheNextIsReportedOnce)
{
    const std::string frame = WsServer::frame(websocket::OP_TEXT, std::string(200, 'h'));
    WsServer server;
    server.answer().send(frame.substr(0, 4)).pause(30ms).send(frame.substr(4));
    WsRun run;
    run.start(url(server));
    ASSERT_TRUE(run.waitUntil([&] { return run.messages().size() == 1; }));
    run.runFor(30ms);
    EXPECT_EQ(run.messages(), std::vector<std::string>{std::string(200, 'h')});
}

TEST_F(WebsocketSessionTest, AnAnswerCutAroundItsEmptyLineOpensOnce)
{
    // The second piece starts inside the empty line (1 to 3 bytes before the end), right
    // before it, or before the line ending of the last header line; a frame comes with it.
    for (const size_t cut : {1u, 2u, 3u, 4u, 5u}) {
        WsServer server;
        server.answer({.extra = WsServer::frame(websocket::OP_TEXT, "early"), .splitBeforeEnd = cut})
            .send(WsServer::frame(websocket::OP_TEXT, "later"));
        WsRun run;
        run.start(url(server));
        ASSERT_TRUE(run.waitUntil([&] { return run.messages().size() == 2; })) << cut;
        EXPECT_EQ(run.reports.front(), OPENED) << cut;
        EXPECT_EQ(run.count(Kind::Open), 1) << cut;
        EXPECT_EQ(run.messages(), (std::vector<std::string>{"early", "later"})) << cut;
    }
}

TEST_F(WebsocketSessionTest, KeptMessageBytesHoldBackReadingUntilLetGo)
{
    constexpr size_t COUNT = 3 * WebsocketSession::MAX_READ_BUFFERS;
    const auto frame = [](size_t i) { return WsServer::frame(websocket::OP_TEXT, "message " + std::to_string(i)); };
    WsServer server;
    server.answer();
    WsRun run;
    std::vector<std::string> messages;
    std::vector<WebsocketBytes> kept;
    bool keep = true;
    const auto buffersKept = [&] {
        std::set<const char*> buffers;
        for (const WebsocketBytes& bytes : kept)
            buffers.insert(bytes.get());
        return buffers.size();
    };
    run.session = WebsocketSession::create(run.context, url(server), {}, std::make_shared<HttpResult>(),
                                           [&](Kind kind, std::string_view text, const WebsocketBytes& bytes) {
                                               if (kind != Kind::Message)
                                                   return;
                                               messages.emplace_back(text);
                                               ASSERT_TRUE(bytes);
                                               if (keep)
                                                   kept.push_back(bytes);
                                           });
    run.session->start();
    // One frame at a time, the next sent only once the last was raised: each read takes one
    // frame, into a buffer of its own, however the threads are scheduled.
    for (size_t i = 0; i < WebsocketSession::MAX_READ_BUFFERS; ++i) {
        server.send(frame(i));
        ASSERT_TRUE(run.waitUntil([&] { return messages.size() == i + 1; })) << i;
        ASSERT_EQ(buffersKept(), i + 1);
    }
    // Every buffer is kept: the frames already waiting in the socket are not read.
    std::string rest;
    for (size_t i = WebsocketSession::MAX_READ_BUFFERS; i < COUNT; ++i)
        rest += frame(i);
    server.send(rest);
    ASSERT_TRUE(server.waitIdle());
    run.runFor(60ms);
    EXPECT_EQ(messages.size(), WebsocketSession::MAX_READ_BUFFERS);
    // Letting go of them starts reading again. What follows is no longer kept, so the reading
    // cannot be held back a second time, however many reads the rest takes.
    keep = false;
    kept.clear();
    ASSERT_TRUE(run.waitUntil([&] { return messages.size() == COUNT; }));
    for (size_t i = 0; i < COUNT; ++i)
        EXPECT_EQ(messages[i], "message " + std::to_string(i));
}

// The queue that carries a session's reports to the logic task keeps messages that follow each
// other in the same bytes as runs: whatever the layout, every report is raised once, in order,
// with its text, and the bytes are let go once raised.
TEST(WebsocketReportQueueTest, RaisesEveryReportInOrderAndLetsGoOfTheBytes)
{
    struct Push
    {
        Kind kind;
        int buffer; // 0 or 1: the text lies in that buffer; -1: a text of its own (copied)
        size_t at;  // in the buffer
        size_t size;
        bool newTask = false; // pushed by a later task of the I/O loop (another batch)
    };
    struct Case
    {
        const char* name;
        std::vector<Push> pushes;
    };
    const Case cases[] = {
        {"one run, sizes 1 to 255",
         {{Kind::Message, 0, 0, 10},
          {Kind::Message, 0, 12, 5},
          {Kind::Message, 0, 19, 1},
          {Kind::Message, 0, 22, 255}}},
        {"gaps other than two bytes",
         {{Kind::Message, 0, 0, 10},
          {Kind::Message, 0, 13, 5},
          {Kind::Message, 0, 20, 3},
          {Kind::Message, 0, 23, 4},
          {Kind::Message, 0, 30, 2}}},
        {"sizes outside runs",
         {{Kind::Message, 0, 0, 256},
          {Kind::Message, 0, 258, 10},
          {Kind::Message, 0, 270, 0},
          {Kind::Message, 0, 272, 7}}},
        {"other kinds between",
         {{Kind::Open, -1, 0, 20},
          {Kind::Message, 0, 0, 10},
          {Kind::Message, 0, 12, 10},
          {Kind::Error, -1, 0, 9},
          {Kind::Message, 0, 24, 10},
          {Kind::Close, -1, 0, 9}}},
        {"copied messages between",
         {{Kind::Message, 0, 0, 10}, {Kind::Message, -1, 0, 4}, {Kind::Message, 0, 12, 10}, {Kind::Message, 0, 24, 3}}},
        {"two buffers",
         {{Kind::Message, 0, 0, 10},
          {Kind::Message, 1, 12, 10},
          {Kind::Message, 0, 12, 10},
          {Kind::Message, 1, 24, 10}}},
        {"a run over two tasks",
         {{Kind::Message, 0, 0, 10},
          {Kind::Message, 0, 12, 10},
          {Kind::Message, 0, 24, 10, true},
          {Kind::Message, 0, 36, 10}}},
    };
    g_dispatcher.init();
    for (const Case& c : cases) {
        constexpr size_t SIZE = 1024;
        std::shared_ptr<char[]> buffers[2] = {std::make_shared_for_overwrite<char[]>(SIZE),
                                              std::make_shared_for_overwrite<char[]>(SIZE)};
        for (size_t i = 0; i < SIZE; ++i) {
            buffers[0][i] = char('a' + i % 26);
            buffers[1][i] = char('A' + i % 26);
        }
        std::vector<Report> expected;
        std::vector<Report> raised;
        asio::io_context context;
        auto queue = WebsocketReportQueue::create(context, [&raised](Kind kind, std::string_view text) {
            raised.push_back({kind, std::string(text)});
        });
        std::vector<std::vector<Push>> tasks(1);
        for (const Push& push : c.pushes) {
            if (push.newTask)
                tasks.emplace_back();
            tasks.back().push_back(push);
        }
        // Each task runs to its end, and its batch is handed over, before the next starts.
        for (const auto& task : tasks) {
            asio::post(context, [&, task] {
                for (const Push& push : task) {
                    if (push.buffer < 0) {
                        const std::string own(push.size, char('0' + expected.size() % 10));
                        expected.push_back({push.kind, own});
                        queue->push(push.kind, own);
                        continue;
                    }
                    const std::string_view text(buffers[push.buffer].get() + push.at, push.size);
                    expected.push_back({push.kind, std::string(text)});
                    queue->push(push.kind, text, buffers[push.buffer]);
                }
            });
            context.run();
            context.restart();
        }
        g_dispatcher.poll();
        EXPECT_EQ(raised, expected) << c.name;
        EXPECT_EQ(buffers[0].use_count(), 1) << c.name;
        EXPECT_EQ(buffers[1].use_count(), 1) << c.name;
    }
}

TEST_F(WebsocketSessionTest, RefusedFrameLengths)
{
    expectLog(Fw::LogError, "frame too large", 3);
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"over the limit", WsServer::frame(websocket::OP_TEXT, std::string(1025, 'x'))},
        {"the top bit of the 64-bit length", std::string("\x82\x7F\x80\x00\x00\x00\x00\x00\x00\x01", 10)},
        {"a 2^62 length", std::string("\x82\x7F\x40\x00\x00\x00\x00\x00\x00\x00", 10)},
    };
    for (const Case& c : cases) {
        WsServer server;
        server.answer().send(WsServer::frame(websocket::OP_TEXT, "fine") + c.bytes);
        WsRun run;
        WebsocketSession::Options options;
        options.maxFrame = 1024;
        run.start(url(server), options);
        ASSERT_TRUE(run.waitClosed()) << c.name;
        const std::string text =
            "close_code::error WebsocketSession unable to on_read " + url(server) + ": frame too large";
        EXPECT_EQ(run.reports,
                  (std::vector<Report>{OPENED, {Kind::Message, "fine"}, {Kind::Error, text}, {Kind::Close, text}}))
            << c.name;
    }
}

TEST_F(WebsocketSessionTest, MessagesSentBeforeTheOpenGoOutInOrder)
{
    WsServer server;
    WsRun run;
    run.start(url(server));
    run.session->send("one");
    run.session->send("two");
    run.session->send(std::string(70000, '3'));
    ASSERT_TRUE(run.waitUntil([&] { return server.accepted() >= 1; }));
    run.settle();
    EXPECT_TRUE(run.reports.empty());
    server.answer();
    ASSERT_TRUE(run.waitUntil([&] { return server.frames().size() >= 3; }));
    const auto frames = server.frames();
    ASSERT_EQ(frames.size(), 3u);
    const std::string expected[] = {"one", "two", std::string(70000, '3')};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].first, websocket::TEXT);
        EXPECT_EQ(frames[i].payload, expected[i]);
        EXPECT_TRUE(frames[i].masked);
    }
}

TEST_F(WebsocketSessionTest, ClosingWritesTheCloseFrameBeforeTheShutdownOnlyWhenOpen)
{
    // Open: the messages, then the close frame, then the end of the stream.
    {
        WsServer server;
        server.answer();
        WsRun run;
        run.start(url(server));
        run.session->send("bye");
        ASSERT_TRUE(run.waitReports(1));
        ASSERT_TRUE(run.waitUntil([&] { return server.frames().size() >= 1; }));
        run.session->close();
        ASSERT_TRUE(run.waitUntil([&] { return server.ended(); }));
        const auto frames = server.frames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[1].first, websocket::CLOSE);
        EXPECT_TRUE(frames[1].masked);
        EXPECT_EQ(server.framesBeforeEnd(), 2u);
        EXPECT_EQ(run.reports, (std::vector<Report>{OPENED, CLOSED}));
        // A closed session sends nothing more.
        run.session->send("late");
        run.settle();
        ASSERT_TRUE(run.waitUntil([&] { return server.ended(); }));
        EXPECT_EQ(server.frames().size(), 2u);
    }
    // Closed while a message is still being written: the close frame follows it at once.
    {
        WsServer server;
        server.answer();
        WsRun run;
        run.start(url(server));
        ASSERT_TRUE(run.waitReports(1));
        run.session->send("bye");
        run.session->close();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(run.waitUntil([&] { return server.ended(); }));
        // Not the grace timer's end, which closes the socket without the frame.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
        const auto frames = server.frames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].payload, "bye");
        EXPECT_EQ(frames[1].first, websocket::CLOSE);
        EXPECT_EQ(server.framesBeforeEnd(), 2u);
    }
    // Never opened: no close frame, and the messages waiting for the open are dropped.
    {
        WsServer server;
        WsRun run;
        run.start(url(server));
        run.session->send("never");
        ASSERT_TRUE(run.waitUntil([&] { return server.accepted() >= 1; }));
        run.settle();
        run.session->close();
        ASSERT_TRUE(run.waitUntil([&] { return server.ended(); }));
        EXPECT_TRUE(server.frames().empty());
        EXPECT_EQ(run.reports, std::vector<Report>{CLOSED});
    }
}

TEST_F(WebsocketSessionTest, APongGoesAheadOfTheQueuedMessagesAndTheCloseFrameAfterThemAll)
{
    // Messages of 1 MiB sent before the open, to a server that reads nothing more after its
    // answer: when the ping that came with the answer is read, the sockets are full and the
    // rest waits in the session. The pong goes out next, behind only what the sockets took and
    // the write in flight, not behind every message, where a peer that times its pings would
    // have dropped the session. A close after them still writes every one of them first.
    const size_t held = sendBufferLimit() >> 20; // messages the client's socket can hold
    const size_t COUNT = held + 12;
    const auto message = [](size_t i) { return std::string(size_t(1) << 20, char('a' + i)); };
    const nettest::FrozenNetClock frozen;
    WsServer server;
    server.answer({.extra = WsServer::frame(websocket::OP_PING, "beat")}).holdReading();
    WsRun run;
    run.start(url(server));
    for (size_t i = 0; i < COUNT; ++i)
        run.session->send(message(i));
    ASSERT_TRUE(run.waitReports(1));
    ASSERT_EQ(run.reports, std::vector<Report>{OPENED});
    run.settle();
    server.resumeReading();
    ASSERT_TRUE(run.waitUntil([&] { return server.waitFrames(COUNT + 1, 0ms); }, 60s));
    run.session->close();
    ASSERT_TRUE(run.waitUntil([&] { return server.ended(); }, 60s));

    const auto frames = server.frames();
    ASSERT_EQ(frames.size(), COUNT + 2) << "the messages, the pong and the close frame";
    EXPECT_EQ(server.framesBeforeEnd(), COUNT + 2);
    size_t pong = 0;
    while (pong < frames.size() && frames[pong].first != websocket::PONG)
        ++pong;
    ASSERT_LT(pong, frames.size());
    EXPECT_EQ(frames[pong].payload, "beat");
    // The socket's share, one message the server's socket took, the write in flight.
    EXPECT_LE(pong, held + 2) << "the pong waited behind " << pong << " of " << COUNT << " messages";
    EXPECT_EQ(frames.back().first, websocket::CLOSE);
    size_t next = 0;
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
        if (i == pong)
            continue;
        EXPECT_EQ(frames[i].first, websocket::TEXT) << i;
        EXPECT_TRUE(frames[i].payload == message(next)) << "message " << next << " whole and in its place, frame " << i;
        ++next;
    }
}

TEST_F(WebsocketSessionTest, TheServerEndingTheSession)
{
    // A close frame: answered with one, reported as a normal close; later frames are not read.
    {
        WsServer server;
        server.answer().send(WsServer::frame(websocket::OP_TEXT, "last") + WsServer::frame(websocket::OP_CLOSE, "") +
                             WsServer::frame(websocket::OP_TEXT, "after"));
        WsRun run;
        run.start(url(server));
        ASSERT_TRUE(run.waitClosed());
        EXPECT_EQ(run.reports, (std::vector<Report>{OPENED, {Kind::Message, "last"}, CLOSED}));
        ASSERT_TRUE(run.waitUntil([&] { return server.frames().size() >= 1; }));
        EXPECT_EQ(server.frames()[0].first, websocket::CLOSE);
        EXPECT_TRUE(run.waitUntil([&] { return server.ended(); }));
    }
    // The end of the stream: what came with it is reported first.
    {
        WsServer server;
        server.answer().send(WsServer::frame(websocket::OP_TEXT, "parting words")).cut();
        WsRun run;
        run.start(url(server));
        ASSERT_TRUE(run.waitClosed());
        EXPECT_EQ(run.reports, (std::vector<Report>{OPENED, {Kind::Message, "parting words"}, CLOSED}));
    }
}

TEST_F(WebsocketSessionTest, Timeouts)
{
    expectLog(Fw::LogError, "WebsocketSession ontimeout Success", 2);
    const std::string timedOut = "close_code::ontimeout " + std::error_code().message();
    // No answer to the upgrade request.
    {
        WsServer server;
        WsRun run;
        WebsocketSession::Options options;
        options.timeout = 3;
        run.start(url(server), options);
        ASSERT_TRUE(run.waitUntil([&] { return server.request().find("\r\n\r\n") != std::string::npos; }));
        run.settle();
        run.advance(4s);
        ASSERT_TRUE(run.waitClosed());
        EXPECT_EQ(run.reports, (std::vector<Report>{{Kind::Error, timedOut}, {Kind::Close, timedOut}}));
        EXPECT_TRUE(run.waitUntil([&] { return server.ended(); }));
        EXPECT_TRUE(server.frames().empty());
    }
    // Open and quiet after a write: only with the timeout on reads and writes does it end.
    for (const bool onReadWrite : {false, true}) {
        WsServer server;
        server.answer();
        WsRun run;
        WebsocketSession::Options options;
        options.timeout = 3;
        options.enableTimeOutOnReadWrite = onReadWrite;
        run.start(url(server), options);
        ASSERT_TRUE(run.waitReports(1));
        run.session->send("ping me");
        ASSERT_TRUE(run.waitUntil([&] { return server.frames().size() >= 1; }));
        run.settle();
        run.advance(4s);
        if (!onReadWrite) {
            EXPECT_EQ(run.reports, std::vector<Report>{OPENED});
            continue;
        }
        ASSERT_TRUE(run.waitClosed());
        EXPECT_EQ(run.reports, (std::vector<Report>{OPENED, {Kind::Error, timedOut}, {Kind::Close, timedOut}}));
        // The timeout closes like a script: with the close frame.
        ASSERT_TRUE(run.waitUntil([&] { return server.frames().size() >= 2; }));
        EXPECT_EQ(server.frames()[1].first, websocket::CLOSE);
    }
}

TEST_F(WebsocketSessionTest, ConnectionFailures)
{
    expectLog(Fw::LogError, "unable to resolve ws://127.0.0.1:");
    expectLog(Fw::LogError, "unable to resolve ws://example.org: Host not found");
    // A port that refuses.
    std::string refusedUrl;
    {
        fixtures::RawPeer closed;
        refusedUrl = "ws://127.0.0.1:" + std::to_string(closed.port()) + "/";
    }
    WsRun run;
    run.start(refusedUrl);
    ASSERT_TRUE(run.waitClosed());
    ASSERT_EQ(run.reports.size(), 2u);
    EXPECT_EQ(run.reports[0].kind, Kind::Error);
    EXPECT_TRUE(
        run.reports[0].text.starts_with("close_code::error WebsocketSession unable to resolve " + refusedUrl + ": "))
        << run.reports[0].text;
    EXPECT_EQ(run.reports[1].text, run.reports[0].text);

    // A URL that does not match fails to resolve.
    WsRun bad;
    bad.start("ws://example.org");
    ASSERT_TRUE(bad.waitClosed());
    EXPECT_TRUE(
        bad.reports[0].text.starts_with("close_code::error WebsocketSession unable to resolve ws://example.org: "))
        << bad.reports[0].text;
}

TEST_F(WebsocketSessionTest, TlsWithTheTestCaAndWithAnUntrustedCertificate)
{
    expectLog(Fw::LogError, "certificate verify failed");
    setenv(tls::CA_FILE_VARIABLE, fixtures::TestCertificates::get().caFile.c_str(), 1);
    tls::resetClientContext();
    for (const char* host : {"localhost", "127.0.0.1"}) {
        WsServer server({.tls = WsServer::Tls::Server});
        server.answer().waitForFrames(1).send(WsServer::frame(websocket::OP_TEXT, "over tls"));
        setTlsPortText(std::to_string(server.port()));
        WsRun run;
        // The handshake is slow under the sanitizers on a busy machine; this is not about time.
        WebsocketSession::Options options;
        options.timeout = 20;
        run.start(url(server, host), options);
        run.session->send("hello");
        ASSERT_TRUE(run.waitUntil([&] { return run.messages().size() == 1; })) << host;
        EXPECT_EQ(run.messages()[0], "over tls");
        EXPECT_EQ(server.frames()[0].payload, "hello");
        run.session->close();
        ASSERT_TRUE(run.waitClosed());
        ASSERT_TRUE(run.waitUntil([&] { return server.frames().size() >= 2; }));
        EXPECT_EQ(server.frames()[1].first, websocket::CLOSE);
        EXPECT_TRUE(run.waitUntil([&] { return server.ended(); }));
    }
    WsServer untrusted({.tls = WsServer::Tls::SelfSigned});
    setTlsPortText(std::to_string(untrusted.port()));
    WsRun run;
    run.start(url(untrusted, "localhost"));
    ASSERT_TRUE(run.waitClosed());
    ASSERT_EQ(run.reports.size(), 2u);
    EXPECT_TRUE(run.reports[0].text.starts_with("close_code::error WebsocketSession unable to handshake " +
                                                url(untrusted, "localhost") + ": "))
        << run.reports[0].text;
    EXPECT_EQ(untrusted.accepted(), 0);
}

TEST_F(WebsocketSessionTest, TlsReachesAServerThatAcceptsOnlyAnotherSuiteOfThePolicy)
{
    setenv(tls::CA_FILE_VARIABLE, fixtures::TestCertificates::get().caFile.c_str(), 1);
    tls::resetClientContext();
    for (const char* suite : {"TLS_AES_256_GCM_SHA384", "TLS_CHACHA20_POLY1305_SHA256"}) {
        WsServer server({.tls = WsServer::Tls::Server, .tls13Suites = suite});
        server.answer().send(WsServer::frame(websocket::OP_TEXT, "over tls"));
        setTlsPortText(std::to_string(server.port()));
        WsRun run;
        WebsocketSession::Options options;
        options.timeout = 20;
        run.start(url(server, "localhost"), options);
        ASSERT_TRUE(run.waitUntil([&] { return run.messages().size() == 1; })) << suite;
        EXPECT_EQ(run.messages()[0], "over tls") << suite;
        run.session->close();
        ASSERT_TRUE(run.waitClosed()) << suite;
    }
}
