/*
 * Tests ProxySession on a loop that is polled by hand. They cover four things: the order and
 * duplicate handling of numbered incoming packets, the pruning of outgoing frames by
 * acknowledgement, picking proxies by score under a limit, and the single disconnect callback on
 * each ending. Proxies come from the shared Proxy registry, so the fixture clears it before and
 * after each test. Each helper polls the context after acting, so the session's queued handlers
 * have run before a test checks anything. What a proxy was sent is read back from its queued
 * frames.
 */
#include <chrono>
#include <string>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "net/netclock.h"
#include "net/proxy.h"
#include "net/proxysession.h"

namespace {

using namespace std::chrono_literals;

// Builds a packet with a two-byte size prefix: the size goes in the first byte and the second byte
// stays 0, so the prefix is right only for texts under 256 bytes, as all texts here are. Example:
// "ab" becomes {2, 0, 'a', 'b'}.
proxyframe::Shared message(const std::string& text)
{
    auto bytes = std::make_shared<proxyframe::Bytes>();
    bytes->push_back(static_cast<uint8_t>(text.size()));
    bytes->push_back(0);
    bytes->insert(bytes->end(), text.begin(), text.end());
    return bytes;
}

// A session driven on this thread: its loop is polled by hand and the proxies are ready links
// without sockets, whose queued frames show what the session sent.
class ProxySessionTest : public ::testing::Test
{
protected:
    void SetUp() override { Proxy::registry().clear(); }
    // Terminating a session that is still alive, then polling, lets its pending handlers and
    // disconnect callback run while the fixture members they capture still exist.
    void TearDown() override
    {
        if (session)
            session->terminate(ProxySession::endOfFile());
        context.poll();
        Proxy::registry().clear();
    }

    void startSession(unsigned limit)
    {
        // The delivery callback skips the two prefix bytes that message() wrote, so delivered
        // holds only the texts. The 7171 comes back as the last field of the first frame an opened
        // proxy receives.
        session = std::make_shared<ProxySession>(
            context, 7171,
            [this](proxyframe::Shared payload) { delivered.emplace_back(payload->begin() + 2, payload->end()); },
            [this](std::error_code error) { endings.push_back(error); });
        // The limit caps how many proxies are in use at once. Polling here lets proxies that are
        // already ready in the registry be taken up at start.
        session->start(limit);
        context.poll();
    }

    std::shared_ptr<Proxy> readyProxy(int priority, uint32_t ping = 0)
    {
        // The address and port are never dialled; setReadyForTest makes the proxy usable without a
        // socket. Priority is the score that selection compares, and lower scores win in the tests
        // below.
        auto proxy = std::make_shared<Proxy>(context, "127.0.0.1", 1, priority);
        proxy->setReadyForTest(ping);
        Proxy::registry().insert(proxy);
        return proxy;
    }

    void sendText(const std::string& text)
    {
        session->send(message(text));
        context.poll();
    }

    asio::io_context context;
    // Keeps the loop from stopping when a test leaves it without work.
    asio::executor_work_guard<asio::io_context::executor_type> keep{context.get_executor()};
    std::shared_ptr<ProxySession> session;
    std::vector<std::string> delivered;
    std::vector<std::error_code> endings;
};

// Numbering starts at 1. Packets 3 and 2 are held until 1 fills the gap, and a number that has
// already been stored or delivered is dropped, so "B" and the second "a" never appear.
TEST_F(ProxySessionTest, DeliversOnceAndInOrder)
{
    startSession(1);
    session->onProxyPacket(3, 0, message("c"));
    session->onProxyPacket(2, 0, message("b"));
    EXPECT_TRUE(delivered.empty());
    session->onProxyPacket(2, 0, message("B")); // the first copy wins
    session->onProxyPacket(1, 0, message("a"));
    session->onProxyPacket(1, 0, message("a"));
    EXPECT_EQ(delivered, (std::vector<std::string>{"a", "b", "c"}));
}

// The reorder store is a ring: a packet at the far edge of the window must not meet the one due,
// and the store comes round many times over a long stream held back in blocks.
TEST_F(ProxySessionTest, ReordersAcrossTheWholeWindowAndRoundTheStore)
{
    startSession(1);
    std::vector<std::string> expected;
    // With 1 as the next number due, 1 + REORDER_WINDOW is the farthest number still accepted, as
    // the window test below also shows.
    const uint32_t last = 1 + ProxySession::REORDER_WINDOW;
    session->onProxyPacket(last, 0, message("edge"));
    for (uint32_t n = last - 1; n >= 2; --n)
        session->onProxyPacket(n, 0, message(std::to_string(n)));
    EXPECT_TRUE(delivered.empty());
    session->onProxyPacket(1, 0, message("1"));
    for (uint32_t n = 1; n < last; ++n)
        expected.push_back(std::to_string(n));
    expected.push_back("edge");
    ASSERT_EQ(delivered, expected);

    // Blocks of 1000 sent backwards, each packet twice, over five turns of the store.
    uint32_t next = last + 1;
    for (int block = 0; block < 40; ++block, next += 1000)
        for (uint32_t n = next + 999; n >= next; --n)
            for (int copy = 0; copy < 2; ++copy) {
                session->onProxyPacket(n, 0, message(std::to_string(n)));
                // The first copy of a block's lowest number releases the whole block in order.
                // Every second copy is a number already delivered and adds nothing.
                if (n == next && copy == 0)
                    for (uint32_t m = next; m < next + 1000; ++m)
                        expected.push_back(std::to_string(m));
            }
    EXPECT_EQ(delivered, expected);
}

TEST_F(ProxySessionTest, AcknowledgementsPruneOutgoingButNotFromStaleOrFarFrames)
{
    // The second argument of onProxyPacket acknowledges outgoing frames up to that number. Trace:
    // with 3 sent, ack 0 prunes none, ack 2 leaves 1, and the in-window frame with ack 3 leaves 0.
    // "z" is stored but not delivered, because 3 has not arrived.
    startSession(1);
    for (const char* text : {"1", "2", "3"})
        sendText(text);
    ASSERT_EQ(session->unacknowledged(), 3u);
    session->onProxyPacket(1, 0, message("a"));
    EXPECT_EQ(session->unacknowledged(), 3u);
    session->onProxyPacket(2, 2, message("b"));
    EXPECT_EQ(session->unacknowledged(), 1u);
    // Stale: below the next number to deliver, its newer acknowledgement is ignored too.
    session->onProxyPacket(1, 3, message("x"));
    EXPECT_EQ(session->unacknowledged(), 1u);
    // Too far ahead of the next number: dropped the same way.
    session->onProxyPacket(3 + ProxySession::REORDER_WINDOW + 1, 3, message("y"));
    EXPECT_EQ(session->unacknowledged(), 1u);
    session->onProxyPacket(3 + ProxySession::REORDER_WINDOW, 3, message("z"));
    EXPECT_EQ(session->unacknowledged(), 0u);
    EXPECT_EQ(delivered, (std::vector<std::string>{"a", "b"}));
}

// Limit 2 with proxies in use scoring 10 and 45: a candidate of 20 replaces 45, one of 25 does not.
TEST_F(ProxySessionTest, SelectionKeepsTheBestRankedProxies)
{
    for (const int candidateScore : {20, 25}) {
        SCOPED_TRACE(candidateScore);
        // Proxies from the previous round would otherwise stay in the registry as candidates.
        Proxy::registry().clear();
        const auto p10 = readyProxy(10), p45 = readyProxy(45);
        startSession(2);
        session->selectProxies();
        ASSERT_TRUE(session->uses(p10) && session->uses(p45));
        const auto candidate = readyProxy(candidateScore);
        session->selectProxies();
        EXPECT_EQ(session->uses(candidate), candidateScore == 20);
        EXPECT_EQ(session->uses(p45), candidateScore == 25);
        EXPECT_TRUE(session->uses(p10));
        EXPECT_EQ(session->proxiesInUse(), 2u);
        // The round's session is ended and dropped so that TearDown does not terminate it a second
        // time.
        session->terminate(ProxySession::endOfFile());
        context.poll();
        session.reset();
    }
}

// With one proxy in use under a limit of 2, a slot is free, so even a score of 500 is opened.
TEST_F(ProxySessionTest, OneProxyInUseOpensTheBestCandidateWhateverItsScore)
{
    const auto p10 = readyProxy(10);
    startSession(2);
    ASSERT_TRUE(session->uses(p10));
    const auto far = readyProxy(500);
    session->selectProxies();
    EXPECT_TRUE(session->uses(far));
}

// The first queued frame opens the session on the proxy. Each data frame carries its number,
// acknowledgement 0, and the whole packet including the size prefix.
TEST_F(ProxySessionTest, AnOpenedProxyGetsTheUnacknowledgedFramesInOrder)
{
    startSession(1);
    for (const char* text : {"1", "2", "3"})
        sendText(text);
    const auto proxy = readyProxy(0);
    session->selectProxies();
    const auto frames = proxy->queued();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(*frames[0], *proxyframe::make(session->id(), 0, 7171));
    for (uint32_t n = 1; n <= 3; ++n) {
        const auto text = std::to_string(n);
        const auto packet = message(text);
        EXPECT_EQ(*frames[n], *proxyframe::make(session->id(), n, 0, packet->data(), packet->size()));
    }
}

// The ended proxy is dropped at the next selection, which frees the single slot for the second
// one.
TEST_F(ProxySessionTest, AnEndedProxyLeavesAndAReadyOneTakesItsPlace)
{
    const auto first = readyProxy(0);
    startSession(1);
    ASSERT_TRUE(session->uses(first));
    first->terminate();
    context.poll();
    const auto second = readyProxy(50);
    session->selectProxies();
    EXPECT_FALSE(session->uses(first));
    EXPECT_TRUE(session->uses(second));
}

// The disconnect callback runs exactly once per session and the session can no longer be found by
// its id. With two terminations, the first error wins. An empty packet and an oversized packet
// both end the session with endOfFile.
TEST_F(ProxySessionTest, EveryEndingCallsTheDisconnectOnce)
{
    struct Case
    {
        const char* name;
        std::function<void(ProxySession&)> end;
        std::error_code expected;
    };
    const Case cases[] = {
        {"terminate twice",
         [](ProxySession& s) {
             s.terminate(ProxySession::endOfFile());
             s.terminate(ProxySession::timedOut());
         },
         ProxySession::endOfFile()},
        {"empty packet", [](ProxySession& s) { s.send(std::make_shared<proxyframe::Bytes>()); },
         ProxySession::endOfFile()},
        {"too long",
         [](ProxySession& s) { s.send(std::make_shared<proxyframe::Bytes>(proxyframe::MAX_PACKET + 1, 1)); },
         ProxySession::endOfFile()},
        {"timeout", [](ProxySession&) { NetClock::advance(30100ms); }, ProxySession::timedOut()},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        endings.clear();
        startSession(1);
        row.end(*session);
        // A timeout fires from a timer rather than from posted work, so the loop runs in 10 ms
        // slices, up to 20 of them, until an ending arrives.
        for (int i = 0; i < 20 && endings.empty(); ++i)
            context.run_for(10ms);
        context.poll();
        ASSERT_EQ(endings.size(), 1u);
        EXPECT_EQ(endings[0], row.expected);
        EXPECT_EQ(ProxySession::find(session->id()), nullptr);
        session.reset();
    }
}

TEST_F(ProxySessionTest, ALongestPacketIsSent)
{
    const auto proxy = readyProxy(0);
    startSession(1);
    // MAX_PACKET bytes is the largest packet accepted; one byte more ends the session in the test
    // above. The proxy then holds the open frame and this data frame.
    session->send(std::make_shared<proxyframe::Bytes>(proxyframe::MAX_PACKET, 1));
    context.poll();
    EXPECT_TRUE(endings.empty());
    ASSERT_EQ(proxy->queued().size(), 2u);
    EXPECT_EQ(proxy->queued()[1]->size(), 65535u); // size field 65533
}

} // namespace
