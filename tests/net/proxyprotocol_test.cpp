#include <chrono>
#include <string>
#include <vector>

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include "fixtures/net/fakerelay.h"
#include "fixtures/net/rawpeer.h"
#include "net/frameerror.h"
#include "net/netclock.h"
#include "net/proxy.h"
#include "net/proxymanager.h"
#include "nettest.h"
#include "support/logexpect.h"

// The protocol over the relay proxies of g_proxy: loopback fake relays in front of a raw peer.

namespace {

using namespace std::chrono_literals;
using fixtures::FakeRelay;
using fixtures::RawPeer;
using nettest::checksumFrame;
using nettest::pollFor;
using nettest::pollUntil;
using nettest::RecordingProtocol;

// Named hosts resolve to loopback without a resolver (the links ask for their numeric hosts too).
void resolveToLoopback()
{
    Connection::setResolveHook([](std::string_view) { return Connection::ResolveAnswer{.address = "127.0.0.1"}; });
}

std::string numbered(const char* side, int n) { return std::string(side) + " message " + std::to_string(n); }

class ProxyProtocolThreaded : public nettest::NetTest
{
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        ASSERT_TRUE(g_proxy.start());
    }
    void TearDown() override
    {
        g_proxy.terminate();
        NetTest::TearDown();
    }

    static std::shared_ptr<Proxy> addProxy(uint16_t port, int priority = 0)
    {
        g_proxy.addProxy("127.0.0.1", port, priority);
        return g_proxy.proxies().back();
    }

    static bool ready(const Proxy& proxy)
    {
        return pollUntil([&] { return proxy.state() == Proxy::Ready; });
    }

    std::shared_ptr<RecordingProtocol> checksumProtocol()
    {
        auto protocol = track(std::make_shared<RecordingProtocol>());
        protocol->enableChecksum();
        return protocol;
    }
};

// Messages both ways over two links of one relay, while one link is killed and a new proxy is
// added: every message arrives once and in order on both sides.
TEST_F(ProxyProtocolThreaded, MessagesArriveOnceAndInOrderWhileProxiesChange)
{
    FakeRelay relay;
    RawPeer peer;
    const auto first = addProxy(relay.port(), 0);
    const uint16_t secondPort = relay.addListener();
    const auto second = addProxy(secondPort, 5);
    ASSERT_TRUE(ready(*first) && ready(*second));

    const auto protocol = checksumProtocol();
    protocol->connect("proxy", peer.port());
    EXPECT_EQ(protocol->connects, 1); // at once, with no network activity of its own
    EXPECT_TRUE(protocol->isConnected());
    EXPECT_FALSE(protocol->isConnecting());
    EXPECT_EQ(protocol->getConnection(), nullptr);
    ASSERT_NE(protocol->getProxySessionId(), 0u);
    // The session's first selection opened the first proxy and set its next one; that opens the
    // second.
    ASSERT_TRUE(pollUntil([&] { return relay.sessionsOpened() == 1; }));
    NetClock::advance(500ms);
    ASSERT_TRUE(pollUntil([&] { return relay.sessionsOpened() == 2; }));

    // The logic side reads the script table while the I/O thread works the links.
    size_t reads = 0;
    const auto arrived = [&](size_t count) {
        return pollUntil([&] {
            reads +=
                g_proxy.getProxies().size() + g_proxy.getProxiesDebugInfo().size() + size_t(g_proxy.getPing() >= 0);
            return protocol->bodies.size() >= count;
        });
    };
    std::vector<std::string> expectedIn;
    std::string expectedOut;
    int next = 0;
    const auto exchange = [&](int count) {
        std::string fromPeer;
        for (int i = 0; i < count; ++i, ++next) {
            expectedIn.push_back(numbered("peer", next));
            fromPeer += checksumFrame(expectedIn.back());
            const std::string body = numbered("client", next);
            expectedOut += checksumFrame(body);
            protocol->send(nettest::message(body));
        }
        peer.send(fromPeer);
    };

    relay.setDuplicate(true);
    exchange(10);
    ASSERT_TRUE(arrived(expectedIn.size()));
    relay.setDuplicate(false);

    // Mid-stream: the first link dies, a third proxy comes, the traffic goes on.
    relay.closeListener(relay.port());
    exchange(10);
    const auto third = addProxy(relay.addListener(), 10);
    exchange(10);
    ASSERT_TRUE(ready(*third));
    NetClock::advance(500ms); // the session's next selection opens the new proxy
    ASSERT_TRUE(pollUntil([&] { return relay.sessionsOpened() == 3; }));
    relay.reverseNext(4);
    exchange(10);

    EXPECT_TRUE(arrived(expectedIn.size()));
    EXPECT_GT(reads, 0u);
    EXPECT_TRUE(peer.waitReceived(expectedOut.size()));
    pollFor(50ms);
    EXPECT_EQ(protocol->bodies, expectedIn);
    EXPECT_EQ(peer.received(), expectedOut);
    EXPECT_TRUE(protocol->errors.empty());
}

TEST_F(ProxyProtocolThreaded, RecvDoesNothingAndDisconnectEndsTheSession)
{
    FakeRelay relay;
    RawPeer peer;
    ASSERT_TRUE(ready(*addProxy(relay.port())));
    const auto protocol = checksumProtocol();
    protocol->connect("0.0.0.0", peer.port());
    peer.send(checksumFrame("one"));
    ASSERT_TRUE(pollUntil([&] { return protocol->bodies.size() == 1; }));

    // recv() would position the input message for a new header; over the relay it leaves it.
    const uint16_t readPos = protocol->getInputMessage()->getReadPos();
    protocol->recv();
    EXPECT_EQ(protocol->getInputMessage()->getReadPos(), readPos);

    const uint32_t id = protocol->getProxySessionId();
    protocol->disconnect();
    EXPECT_FALSE(protocol->isConnected());
    EXPECT_FALSE(protocol->isConnecting());
    EXPECT_EQ(protocol->getProxySessionId(), id);
    EXPECT_TRUE(relay.waitSessionsClosed(1));
    // The session's end reaches the protocol, which has already disconnected: no onError.
    peer.send(checksumFrame("late"));
    pollFor(100ms);
    EXPECT_TRUE(protocol->errors.empty());
    EXPECT_EQ(protocol->bodies.size(), 1u);
    // Sent after the end, a message goes nowhere.
    protocol->send(nettest::message("after"));
    pollFor(50ms);
    EXPECT_EQ(peer.received(), "");
}

TEST_F(ProxyProtocolThreaded, ARelayedErrorRaisesOnErrorOnce)
{
    FakeRelay relay;
    RawPeer peer;
    ASSERT_TRUE(ready(*addProxy(relay.port())));
    ASSERT_TRUE(ready(*addProxy(relay.addListener())));
    const auto protocol = checksumProtocol();
    protocol->connect("proxy", peer.port());
    ASSERT_TRUE(peer.waitAccepted(1));
    NetClock::advance(500ms); // the session's next selection opens the second proxy
    ASSERT_TRUE(pollUntil([&] { return relay.sessionsOpened() == 2; }));
    peer.cut(); // the relay closes the session on both links
    ASSERT_TRUE(pollUntil([&] { return !protocol->errors.empty(); }));
    pollFor(100ms);
    ASSERT_EQ(protocol->errors.size(), 1u);
    EXPECT_EQ(protocol->errors[0], std::error_code(asio::error::eof));
    EXPECT_FALSE(protocol->isConnected());
}

// A relayed frame on the logic side: its size field is stepped over unread and the rest is
// checked as a received frame is; one too large for the input buffer is refused, not thrown.
// A refused frame ends the session with its reason, and later frames are dropped.
TEST_F(ProxyProtocolThreaded, RelayedFramesAreCheckedAsReceivedOnes)
{
    const std::string good = checksumFrame("body");
    std::string lying = good, failing = good;
    lying[0] = lying[1] = '\xFF';
    failing.back() ^= 1;
    struct Case
    {
        const char* name;
        std::string frame;
        std::vector<std::string> bodies;
        const char* logged;
        std::vector<std::error_code> errors;
    };
    using enum net::FrameError;
    const Case cases[] = {
        {"whole", good, {"body", "body"}, nullptr, {}},
        {"a size field that lies", lying, {"body", "body"}, nullptr, {}},
        {"a failing checksum", failing, {}, "invalid checksum", {InvalidChecksum}},
        {"no body", good.substr(0, 2), {}, "invalid packet size = 0", {InvalidSize}},
        {"too large for the input buffer", std::string(65537, 'x'), {}, "invalid packet size = 65535", {InvalidSize}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto protocol = checksumProtocol();
        protocol->connect("proxy", 7171); // no proxy is configured: the session waits
        const auto relay = [&](const std::string& frame) {
            protocol->onProxyFrame(std::vector<uint8_t>(frame.begin(), frame.end()));
        };
        LogExpectation log;
        if (row.logged)
            log.expect(Fw::LogError, row.logged);
        // The row's frame, then a good one.
        relay(row.frame);
        relay(good);
        EXPECT_EQ(protocol->bodies, row.bodies);
        EXPECT_EQ(protocol->errors, row.errors);
        EXPECT_EQ(protocol->isConnected(), row.errors.empty());
        protocol->disconnect();
    }
    // Once disconnected, frames are dropped without a word.
    const auto protocol = checksumProtocol();
    protocol->connect("proxy", 7171);
    protocol->disconnect();
    LogExpectation log;
    protocol->onProxyFrame(std::vector<uint8_t>(good.begin(), good.end()));
    EXPECT_TRUE(protocol->bodies.empty());
}

// Which hosts travel over the relay: "127.0.0.1" only while proxies are configured.
TEST_F(ProxyProtocolThreaded, HostsThatOpenASession)
{
    resolveToLoopback();
    FakeRelay relay;
    struct Case
    {
        const char* host;
        bool withProxy;
        bool relayed;
    };
    const Case cases[] = {
        {"proxy", false, true},    {"0.0.0.0", false, true}, {"127.0.0.1", false, false},
        {"127.0.0.1", true, true}, {"proxy", true, true},    {"peer.test", true, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.host) + (row.withProxy ? " with a proxy" : " without proxies"));
        g_proxy.clear();
        if (row.withProxy)
            addProxy(relay.port());
        RawPeer peer;
        const auto protocol = track(std::make_shared<RecordingProtocol>());
        protocol->connect(row.host, peer.port());
        EXPECT_EQ(protocol->getProxySessionId() != 0, row.relayed);
        EXPECT_EQ(protocol->getConnection() == nullptr, row.relayed);
        EXPECT_EQ(protocol->connects, row.relayed ? 1 : 0);
        protocol->disconnect();
    }
}

// A second connect over the relay ends the first session; its end raises nothing.
TEST_F(ProxyProtocolThreaded, ASecondRelayConnectReplacesTheSession)
{
    FakeRelay relay;
    RawPeer first, second;
    ASSERT_TRUE(ready(*addProxy(relay.port())));
    const auto protocol = checksumProtocol();
    protocol->connect("proxy", first.port());
    ASSERT_TRUE(first.waitAccepted(1));
    const uint32_t old = protocol->getProxySessionId();
    protocol->connect("proxy", second.port());
    EXPECT_NE(protocol->getProxySessionId(), old);
    EXPECT_EQ(protocol->connects, 2);
    EXPECT_TRUE(relay.waitSessionsClosed(1));
    second.send(checksumFrame("new"));
    EXPECT_TRUE(pollUntil([&] { return protocol->bodies.size() == 1; }));
    pollFor(50ms);
    EXPECT_EQ(protocol->bodies, std::vector<std::string>{"new"});
    EXPECT_TRUE(protocol->errors.empty());
    EXPECT_TRUE(protocol->isConnected());
}

// A protocol that leaves its relay session for a TCP connection sends over the connection, and
// the old session's end raises nothing.
TEST_F(ProxyProtocolThreaded, ATcpConnectReplacesTheSession)
{
    resolveToLoopback();
    FakeRelay relay;
    RawPeer relayed, direct;
    ASSERT_TRUE(ready(*addProxy(relay.port())));
    const auto protocol = checksumProtocol();
    protocol->connect("proxy", relayed.port());
    ASSERT_TRUE(relayed.waitAccepted(1));
    protocol->connect("peer.test", direct.port());
    EXPECT_EQ(protocol->getProxySessionId(), 0u);
    ASSERT_TRUE(pollUntil([&] { return protocol->isConnected(); }));
    EXPECT_TRUE(relay.waitSessionsClosed(1));
    protocol->send(nettest::message("direct"));
    EXPECT_TRUE(pollUntil([&] { return direct.received() == checksumFrame("direct"); }));
    pollFor(50ms);
    EXPECT_TRUE(protocol->errors.empty());
    EXPECT_EQ(relayed.received(), "");
}

} // namespace
