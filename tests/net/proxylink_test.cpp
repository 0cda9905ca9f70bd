#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <asio/error.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "fixtures/net/fakerelay.h"
#include "fixtures/net/rawpeer.h"
#include "net/connection.h"
#include "net/netclock.h"
#include "net/proxy.h"
#include "net/proxymanager.h"
#include "nettest.h"

namespace {

using namespace std::chrono_literals;
using fixtures::FakeRelay;
using nettest::pollFor;
using nettest::pollUntil;

std::string le32(uint32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i)));
    return bytes;
}

std::string frame(uint16_t size, uint32_t session, uint32_t number, uint32_t value, const std::string& payload = {})
{
    return std::string{static_cast<char>(size & 0xFF), static_cast<char>(size >> 8)} + le32(session) + le32(number) +
           le32(value) + payload;
}

class ProxyLinkThreaded : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(manager.start()); }
    void TearDown() override
    {
        manager.terminate();
        Connection::setResolveHook(nullptr);
    }

    std::shared_ptr<Proxy> add(uint16_t port, int priority = 0, const std::string& host = "127.0.0.1")
    {
        manager.addProxy(host, port, priority);
        return manager.proxies().back();
    }

    static bool waitState(const Proxy& proxy, int state)
    {
        return pollUntil([&] { return proxy.state() == state; });
    }

    ProxyManager manager;
};

TEST_F(ProxyLinkThreaded, ConnectsPingsAndBecomesReadyWithTheExactPingFrame)
{
    FakeRelay relay;
    const auto proxy = add(relay.port(), 10);
    ASSERT_TRUE(waitState(*proxy, Proxy::Ready));
    ASSERT_TRUE(relay.waitPings(1));
    const std::string expected = frame(16, 0, 0, proxyframe::startStamp(), le32(0));
    EXPECT_EQ(relay.lastPing().size(), 18u);
    EXPECT_EQ(relay.lastPing(), expected);

    ASSERT_TRUE(pollUntil([&] { return proxy->framesOut() == 1; }));
    EXPECT_EQ(proxy->framesIn(), 1);
    EXPECT_EQ(proxy->connects(), 1);
    EXPECT_EQ(proxy->addressText(), "127.0.0.1");
    const std::string key = "127.0.0.1:" + std::to_string(relay.port());
    const std::string line = manager.getProxiesDebugInfo().at(key);
    const std::string ping = std::to_string(proxy->ping());
    EXPECT_EQ(line, "P: " + std::to_string(10 + proxy->ping()) + " RP: " + ping +
                        " In: 1 (14)  Out: 1 (18) Conns: 1 Sess: 0 R: 127.0.0.1");

    // The next check pings again, carrying the measured ping.
    const uint32_t measured = proxy->ping();
    NetClock::advance(2500ms);
    ASSERT_TRUE(relay.waitPings(2));
    EXPECT_EQ(relay.lastPing().substr(14), le32(measured));
}

// Each row: how the link is held, how far the clock moves, and the state after the check. The
// rows past the limit stay below it by less than the 50 ms slack; the rows within leave room
// for the real time the test itself takes.
struct TimeoutCase
{
    const char* name;
    int heldState;
    std::chrono::milliseconds advance;
    int stateAfter;
    friend void PrintTo(const TimeoutCase& row, std::ostream* out) { *out << row.name; }
};

class ProxyLinkTimeoutThreaded : public ProxyLinkThreaded, public ::testing::WithParamInterface<TimeoutCase>
{ };

TEST_P(ProxyLinkTimeoutThreaded, DropsOnlyPastTheLimitWithItsSlack)
{
    const TimeoutCase& row = GetParam();
    FakeRelay relay(FakeRelay::Options{.answerPings = row.heldState == Proxy::Ready});
    fixtures::RawPeer silent(fixtures::RawPeer::Options{.accepting = false});
    const auto proxy = add(row.heldState == Proxy::Connecting ? silent.port() : relay.port());
    ASSERT_TRUE(waitState(*proxy, row.heldState));
    // The connect has begun: its time is taken before the address is shown.
    ASSERT_TRUE(pollUntil([&] { return proxy->addressText() == "127.0.0.1"; }));
    // A link shows Connected just before it takes its first ping's time: the ping's arrival
    // says the time was taken before the clock moves.
    if (row.heldState == Proxy::Connected) {
        ASSERT_TRUE(relay.waitPings(1));
    }
    if (row.heldState == Proxy::Ready) {
        relay.setAnswerPings(false);
        NetClock::advance(2500ms); // the check pings, and the answer never comes
        ASSERT_TRUE(relay.waitPings(2));
    }
    NetClock::advance(row.advance);
    if (row.stateAfter == Proxy::Idle) {
        ASSERT_TRUE(waitState(*proxy, Proxy::Idle));
        EXPECT_EQ(proxy->ping(), 5000u);
        EXPECT_EQ(manager.getPing(), 5000);
        // The next check begins a new attempt.
        NetClock::advance(2500ms);
        EXPECT_TRUE(pollUntil([&] { return proxy->connects() == 2; }));
    } else {
        pollFor(100ms);
        EXPECT_EQ(proxy->state(), row.stateAfter);
        EXPECT_EQ(proxy->connects(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(States, ProxyLinkTimeoutThreaded,
                         ::testing::Values(TimeoutCase{"ConnectingWithin", Proxy::Connecting, 12300ms,
                                                       Proxy::Connecting},
                                           TimeoutCase{"ConnectingPast", Proxy::Connecting, 12460ms, Proxy::Idle},
                                           TimeoutCase{"ConnectedWithin", Proxy::Connected, 12300ms, Proxy::Connected},
                                           TimeoutCase{"ConnectedPast", Proxy::Connected, 12460ms, Proxy::Idle},
                                           TimeoutCase{"ReadyWithin", Proxy::Ready, 7300ms, Proxy::Ready},
                                           TimeoutCase{"ReadyPast", Proxy::Ready, 7460ms, Proxy::Idle}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyLinkThreaded, ConnectFailureReturnsToIdleAndRetries)
{
    uint16_t closedPort;
    {
        FakeRelay gone;
        closedPort = gone.port();
    }
    const auto proxy = add(closedPort);
    ASSERT_TRUE(pollUntil([&] { return proxy->state() == Proxy::Idle && proxy->connects() == 1; }));
    NetClock::advance(2500ms);
    EXPECT_TRUE(pollUntil([&] { return proxy->connects() == 2; }));
}

// Frames that end the link: a size below 12, and a data frame whose game message claims more
// bytes than the frame carries.
TEST_F(ProxyLinkThreaded, MalformedFramesDropTheLink)
{
    const std::string cases[] = {
        frame(11, 0, 0, 0).substr(0, 2) + std::string(11, '\0'),
        frame(0, 0, 0, 0).substr(0, 2),
        frame(16, 7, 1, 0,
              std::string("\x05\x00"
                          "ab",
                          4)),
        frame(13, 7, 1, 0, std::string("\x05", 1)),
    };
    FakeRelay relay;
    const auto proxy = add(relay.port());
    int attempt = 1;
    for (const auto& bytes : cases) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(waitState(*proxy, Proxy::Ready));
        // A well-formed frame for an unknown session is only discarded: the frame after it is
        // read on the same link.
        const int before = proxy->framesIn();
        relay.sendRaw(frame(16, 7, 1, 0,
                            std::string("\x02\x00"
                                        "ab",
                                        4)) +
                      frame(12, 0, 0, 0));
        ASSERT_TRUE(pollUntil([&] { return proxy->framesIn() == before + 2; }));
        ASSERT_EQ(proxy->state(), Proxy::Ready);
        relay.sendRaw(bytes);
        ASSERT_TRUE(waitState(*proxy, Proxy::Idle));
        EXPECT_EQ(proxy->ping(), 5000u);
        NetClock::advance(2500ms);
        ++attempt;
        ASSERT_TRUE(pollUntil([&] { return proxy->connects() == attempt; }));
    }
}

// The reader takes frames however the stream is cut: one over three reads, then three in one.
TEST_F(ProxyLinkThreaded, FramesInPiecesAndTogether)
{
    FakeRelay relay;
    const auto proxy = add(relay.port());
    ASSERT_TRUE(waitState(*proxy, Proxy::Ready));
    ASSERT_TRUE(pollUntil([&] { return proxy->framesIn() == 1; }));
    const std::string data = frame(16, 7, 1, 0,
                                   std::string("\x02\x00"
                                               "ab",
                                               4));
    const std::string answer = frame(12, 0, 0, 0);
    // A header taken from the first byte alone would count one frame too many here and below.
    relay.sendRaw(data.substr(0, 1));
    relay.sendRaw(data.substr(1, 7));
    ASSERT_TRUE(pollUntil([&] { return proxy->framesIn() >= 2; }));
    relay.sendRaw(data.substr(8) + answer + answer + data);
    // The answer after them is read once they all were.
    relay.sendRaw(answer);
    EXPECT_TRUE(pollUntil([&] { return proxy->framesIn() >= 6; }));
    EXPECT_EQ(proxy->state(), Proxy::Ready);
    const std::string line = manager.getProxiesDebugInfo().at("127.0.0.1:" + std::to_string(relay.port()));
    EXPECT_NE(line.find(" In: 6 (92)  Out: "), std::string::npos) << line;
}

TEST_F(ProxyLinkThreaded, AnAnswerWithoutAPendingPingStillMeasures)
{
    FakeRelay relay;
    const auto proxy = add(relay.port());
    ASSERT_TRUE(waitState(*proxy, Proxy::Ready));
    NetClock::advance(300ms);
    relay.sendRaw(frame(12, 0, 0, 0));
    EXPECT_TRUE(pollUntil([&] { return proxy->ping() >= 300 && proxy->ping() < 2500; }));
    EXPECT_EQ(proxy->state(), Proxy::Ready);
}

// A link whose first ping is unanswered keeps the ping 0; getPing looks past it to the
// smallest measured one, and 0 is all it has before any is measured.
TEST_F(ProxyLinkThreaded, GetPingIgnoresPingsOfZero)
{
    FakeRelay silent(FakeRelay::Options{.answerPings = false});
    FakeRelay answering(FakeRelay::Options{.answerPings = false});
    const auto unmeasured = add(silent.port());
    const auto measured = add(answering.port(), 7);
    ASSERT_TRUE(waitState(*unmeasured, Proxy::Connected) && waitState(*measured, Proxy::Connected));
    ASSERT_TRUE(silent.waitPings(1) && answering.waitPings(1));
    EXPECT_EQ(manager.getPing(), 0);

    NetClock::advance(400ms);
    answering.sendRaw(frame(12, 0, 0, 0));
    ASSERT_TRUE(waitState(*measured, Proxy::Ready));
    const uint32_t ping = measured->ping();
    EXPECT_GE(ping, 400u);
    EXPECT_EQ(unmeasured->ping(), 0u);
    EXPECT_EQ(manager.getPing(), static_cast<int>(ping));
    const auto pings = manager.getProxies();
    EXPECT_EQ(pings.at("127.0.0.1:" + std::to_string(silent.port())), 0u);
    EXPECT_EQ(pings.at("127.0.0.1:" + std::to_string(answering.port())), ping);
}

TEST_F(ProxyLinkThreaded, ADottedAddressConnectsWhenItsResolutionFails)
{
    Connection::setResolveHook([](std::string_view) {
        return Connection::ResolveAnswer{.error = std::make_error_code(std::errc::host_unreachable)};
    });
    FakeRelay relay;
    const auto dotted = add(relay.port());
    const auto named = add(relay.port(), 0, "relay.invalid");
    EXPECT_TRUE(waitState(*dotted, Proxy::Ready));
    EXPECT_TRUE(pollUntil([&] { return named->connects() == 1 && named->state() == Proxy::Idle; }));
    EXPECT_EQ(named->addressText(), "");
}

TEST_F(ProxyLinkThreaded, ScriptTableRules)
{
    FakeRelay relay;
    manager.addProxy("127.0.0.1", relay.port(), 10);
    manager.addProxy("127.0.0.1", relay.port(), 99);
    ASSERT_EQ(manager.proxies().size(), 1u);
    EXPECT_EQ(manager.proxies()[0]->priority(), 10);
    EXPECT_EQ(manager.getPing(), 0); // not measured yet, or measured as 0 on loopback

    for (const int limit : {0, -5}) {
        manager.setMaxActiveProxies(limit);
        EXPECT_EQ(manager.maxActiveProxies(), 1);
    }
    manager.setMaxActiveProxies(3);
    EXPECT_EQ(manager.maxActiveProxies(), 3);

    const auto proxies = manager.getProxies();
    ASSERT_EQ(proxies.size(), 1u);
    EXPECT_EQ(proxies.begin()->first, "127.0.0.1:" + std::to_string(relay.port()));

    manager.removeProxy("127.0.0.1", static_cast<uint16_t>(relay.port() + 1));
    EXPECT_EQ(manager.getProxies().size(), 1u);
    const auto proxy = manager.proxies()[0];
    manager.removeProxy("127.0.0.1", relay.port());
    EXPECT_TRUE(manager.getProxies().empty());
    EXPECT_FALSE(manager.isActive());
    EXPECT_TRUE(proxy->isTerminated());
    EXPECT_TRUE(pollUntil([&] { return proxy->ping() == 5000; }));
}

TEST_F(ProxyLinkThreaded, TerminateEndsTheLinksAndStartWorksAgain)
{
    FakeRelay relay;
    const auto proxy = add(relay.port());
    ASSERT_TRUE(waitState(*proxy, Proxy::Ready));
    manager.terminate();
    EXPECT_FALSE(manager.isRunning());
    EXPECT_TRUE(proxy->isTerminated());
    EXPECT_EQ(proxy->state(), Proxy::Idle);
    manager.terminate();

    ASSERT_TRUE(manager.start());
    const auto again = add(relay.port());
    EXPECT_TRUE(waitState(*again, Proxy::Ready));
}

} // namespace

namespace {

std::string gameMessage(const std::string& text) { return std::string{static_cast<char>(text.size()), '\0'} + text; }

ProxyManager::Packet packetOf(const std::string& bytes)
{
    return std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.end());
}

// A session over two listeners of one relay to a raw peer: the peer's messages come back over
// both links, duplicated and out of order, and are delivered once each and in order; the
// client's messages reach the peer once each, also across a cut link.
TEST_F(ProxyLinkThreaded, ASessionCarriesMessagesOnceAndInOrderOverTwoLinks)
{
    FakeRelay relay;
    fixtures::RawPeer target;
    const auto first = add(relay.port(), 0);
    const auto second = add(relay.addListener(), 5);
    ASSERT_TRUE(waitState(*first, Proxy::Ready) && waitState(*second, Proxy::Ready));

    std::mutex mutex;
    std::string received;
    std::vector<std::error_code> endings;
    const uint32_t id = manager.addSession(
        target.port(),
        [&](ProxyManager::Packet packet) {
            std::lock_guard lock(mutex);
            received.append(packet->begin(), packet->end());
        },
        [&](std::error_code error) {
            std::lock_guard lock(mutex);
            endings.push_back(error);
        });
    ASSERT_TRUE(pollUntil([&] { return relay.sessionsOpened() == 2; }));

    relay.reverseNext(4); // both copies of the next two messages, in reverse order
    target.send(gameMessage("one") + gameMessage("two") + gameMessage("three"));
    const std::string expected = gameMessage("one") + gameMessage("two") + gameMessage("three");
    EXPECT_TRUE(pollUntil([&] {
        std::lock_guard lock(mutex);
        return received == expected;
    }));

    manager.send(id, packetOf(gameMessage("a")));
    relay.closeListener(relay.port());
    NetClock::advance(500ms);
    manager.send(id, packetOf(gameMessage("b")));
    const std::string sent = gameMessage("a") + gameMessage("b");
    EXPECT_TRUE(target.waitReceived(sent.size()));
    pollFor(50ms);
    EXPECT_EQ(target.received(), sent);

    manager.clear();
    ASSERT_TRUE(pollUntil([&] {
        std::lock_guard lock(mutex);
        return !endings.empty();
    }));
    pollFor(50ms);
    std::lock_guard lock(mutex);
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0], std::error_code(asio::error::eof));
}

TEST_F(ProxyLinkThreaded, ACloseFromTheFarSideAndTerminateEndTheSessions)
{
    FakeRelay relay;
    fixtures::RawPeer target;
    const auto proxy = add(relay.port());
    ASSERT_TRUE(waitState(*proxy, Proxy::Ready));
    std::atomic<int> closedByPeer{0}, closedByTerminate{0};
    manager.addSession(target.port(), {}, [&](std::error_code error) {
        if (error == std::error_code(asio::error::eof))
            ++closedByPeer;
    });
    ASSERT_TRUE(target.waitAccepted(1));
    target.cut();
    EXPECT_TRUE(pollUntil([&] { return closedByPeer == 1; }));

    manager.addSession(target.port(), {}, [&](std::error_code) { ++closedByTerminate; });
    ASSERT_TRUE(target.waitAccepted(2));
    manager.terminate();
    EXPECT_EQ(closedByTerminate, 1);
    manager.terminate();
    EXPECT_EQ(closedByPeer, 1);
}

// The frames of one read share one lookup of their session: a close among them ends it for the
// frames behind it too.
TEST_F(ProxyLinkThreaded, AFrameBehindACloseInTheSameReadIsNotDelivered)
{
    FakeRelay relay;
    fixtures::RawPeer target;
    const auto proxy = add(relay.port());
    ASSERT_TRUE(waitState(*proxy, Proxy::Ready));
    std::mutex mutex;
    std::vector<std::string> delivered;
    std::atomic<int> ends{0};
    const uint32_t id = manager.addSession(
        target.port(),
        [&](ProxyManager::Packet packet) {
            std::lock_guard lock(mutex);
            delivered.emplace_back(packet->begin(), packet->end());
        },
        [&](std::error_code error) {
            EXPECT_EQ(error, std::error_code(asio::error::eof));
            ++ends;
        });
    ASSERT_TRUE(target.waitAccepted(1));
    const std::string one("\x01\x00"
                          "a",
                          3),
        two("\x01\x00"
            "b",
            3);
    relay.sendRaw(frame(15, id, 1, 0, one) + frame(12, id, 0xFFFFFFFF, 0) + frame(15, id, 2, 0, two));
    ASSERT_TRUE(pollUntil([&] { return ends == 1; }));
    // A frame after them is read once they all were.
    relay.sendRaw(frame(12, 0, 0, 0));
    ASSERT_TRUE(pollUntil([&] { return proxy->framesIn() >= 5; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(delivered, std::vector<std::string>{one});
    EXPECT_EQ(ends, 1);
}

// A link to a fake relay whose loop this thread runs by hand, so that the test decides what the
// link is given between two turns of the loop.
class ProxyLinkByHandThreaded : public ::testing::Test
{
protected:
    void SetUp() override
    {
        proxy = std::make_shared<Proxy>(context, "127.0.0.1", relay.port(), 0);
        proxy->start();
    }
    void TearDown() override
    {
        proxy->terminate();
        context.poll();
    }

    template<typename Condition> bool runUntil(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            context.run_one_for(5ms);
        }
        return true;
    }

    FakeRelay relay;
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> keep{context.get_executor()};
    std::shared_ptr<Proxy> proxy;
};

// Frames queued in one turn leave together, in gathered writes that the socket takes in pieces:
// every frame arrives once, in order, and the counters count each.
TEST_F(ProxyLinkByHandThreaded, FramesQueuedTogetherArriveOnceAndInOrder)
{
    ASSERT_TRUE(runUntil([&] { return proxy->state() == Proxy::Ready && proxy->framesOut() == 1; }));
    constexpr uint32_t COUNT = 300;
    size_t bytes = 18; // the ping
    for (uint32_t n = 1; n <= COUNT; ++n) {
        // Mostly small frames; every 50th near the largest, beyond what the socket's buffers hold.
        const std::vector<uint8_t> payload(n % 50 == 0 ? 60000 : n % 7, static_cast<uint8_t>(n));
        const auto frame = proxyframe::make(77, n, 0, payload.data(), payload.size());
        bytes += frame->size();
        proxy->send(frame);
    }
    ASSERT_TRUE(runUntil([&] { return proxy->framesOut() == int(COUNT) + 1; }));
    ASSERT_TRUE(relay.waitFrames(COUNT + 1));
    const auto frames = relay.frames();
    ASSERT_EQ(frames.size(), COUNT + 1);
    for (uint32_t n = 1; n <= COUNT; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(frames[n].session, 77u);
        ASSERT_EQ(frames[n].number, n);
        EXPECT_EQ(frames[n].payload, std::string(n % 50 == 0 ? 60000 : n % 7, static_cast<char>(n)));
    }
    EXPECT_NE(proxy->debugInfo().find("Out: " + std::to_string(COUNT + 1) + " (" + std::to_string(bytes) + ")"),
              std::string::npos)
        << proxy->debugInfo();
}

// A session may still send to a link that dropped and is connecting again: the frames are not
// kept for the new connection, where they would hold back its first ping and the link would
// stay unready until its ping limit.
TEST_F(ProxyLinkByHandThreaded, FramesSentWhileConnectingDoNotHoldBackTheFirstPing)
{
    ASSERT_TRUE(runUntil([&] { return proxy->state() == Proxy::Connecting; }));
    proxy->send(proxyframe::make(77, 1, 0));
    proxy->sendClose(77);
    EXPECT_TRUE(proxy->queued().empty());
    ASSERT_TRUE(runUntil([&] { return proxy->state() == Proxy::Ready; }));
    ASSERT_TRUE(relay.waitFrames(1));
    const auto frames = relay.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].session, 0u);
}

} // namespace
