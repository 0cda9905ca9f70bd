/*
 * Tests Server over real loopback sockets. It checks that each acceptNext lets exactly one
 * connection through to onAccept, and that close aborts a pending accept. It also checks that the
 * bind address comes from the "[net] server-address" setting, with loopback when it is unset, and
 * that each failed creation logs the step that failed. pollUntil drives the network loop until a
 * condition holds. The fixture clears the config text afterwards so a test's address setting does
 * not carry over.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <asio/error.hpp>

#include "core/configmanager.h"
#include "fixtures/net/rawpeer.h"
#include "net/server.h"
#include "nettest.h"
#include "support/logexpect.h"

using namespace nettest;
using namespace std::chrono_literals;

namespace {

// Keeps every onAccept call with its connection and error, for the tests to inspect.
class CountingServer : public Server
{
public:
    std::vector<std::pair<ConnectionPtr, std::error_code>> accepts;

protected:
    void onAccept(const ConnectionPtr& connection, const std::error_code& error) override
    {
        accepts.emplace_back(connection, error);
    }
};

// Port 0 lets the system pick a free port, read back through getPort(). The result is null when
// listen fails.
std::shared_ptr<CountingServer> listening(int port = 0)
{
    auto server = std::make_shared<CountingServer>();
    return server->listen(port) ? server : nullptr;
}

// A client connection whose outcome is kept.
struct Client
{
    ConnectionPtr connection = std::make_shared<Connection>();
    bool connected = false;
    std::error_code error;

    Client(const std::string& host, int port)
    {
        connection->setErrorCallback([this](const std::error_code& e) { error = e; });
        connection->connect(host, uint16_t(port), [this] { connected = true; });
    }
    ~Client() { connection->close(); }
    // Settled once the connect callback or the error callback has run, whichever comes first.
    bool settled() const { return connected || error; }
};

class ServerThreaded : public NetTest
{
protected:
    void TearDown() override
    {
        // An empty config text drops any server-address a test set.
        g_configs.readConfigIniText("", "config.ini");
        NetTest::TearDown();
    }
};

} // namespace

TEST_F(ServerThreaded, APortInUseGivesNothingAndNamesTheFailingStep)
{
    LogExpectation log;
    log.expect(Fw::LogError, "Failed to initialize server: bind: Address already in use");
    log.expect(Fw::LogError, "Failed to initialize server: port 70000 is out of range");
    // The raw peer holds its port, so binding there fails. 70000 is above the largest TCP port,
    // 65535.
    fixtures::RawPeer peer;
    EXPECT_EQ(Server::create(peer.port()), nullptr);
    EXPECT_EQ(Server::create(70000), nullptr);
}

TEST_F(ServerThreaded, EachAcceptNextAcceptsOneConnection)
{
    auto server = listening();
    ASSERT_TRUE(server);
    EXPECT_TRUE(server->isOpen());
    server->acceptNext();
    // Both clients can complete their TCP connects, but the single acceptNext means only one
    // reaches onAccept; settle() then confirms that no second accept follows.
    Client first("127.0.0.1", server->getPort());
    Client second("127.0.0.1", server->getPort());
    ASSERT_TRUE(pollUntil([&] { return first.settled() && second.settled() && !server->accepts.empty(); }));
    settle();
    ASSERT_EQ(server->accepts.size(), 1u);
    const auto [connection, error] = server->accepts[0];
    EXPECT_EQ(error.value(), 0);
    EXPECT_TRUE(connection->isConnected());
    EXPECT_FALSE(connection->isConnecting());
    EXPECT_EQ(connection->getIp(), 16777343);

    // A second acceptNext takes the client that was left waiting.
    server->acceptNext();
    ASSERT_TRUE(pollUntil([&] { return server->accepts.size() == 2; }));
    EXPECT_TRUE(server->accepts[1].first->isConnected());

    // The accepted connection carries bytes both ways.
    std::string received;
    connection->read(4, [&](const uint8_t* bytes, uint16_t size) { received = bytesOf(bytes, size); });
    first.connection->write(reinterpret_cast<const uint8_t*>("ping"), 4);
    ASSERT_TRUE(pollUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, "ping");
    server->close();
}

TEST_F(ServerThreaded, ClosingEndsAPendingAccept)
{
    auto server = listening();
    ASSERT_TRUE(server);
    server->acceptNext();
    // A second close does nothing further. The pending accept then completes with
    // operation_aborted and a connection that is neither connected nor connecting.
    server->close();
    server->close();
    EXPECT_FALSE(server->isOpen());
    ASSERT_TRUE(pollUntil([&] { return !server->accepts.empty(); }));
    EXPECT_EQ(server->accepts[0].second, asio::error::operation_aborted);
    EXPECT_FALSE(server->accepts[0].first->isConnected());
    EXPECT_FALSE(server->accepts[0].first->isConnecting());
}

TEST_F(ServerThreaded, ListensOnLoopbackUnlessConfiguredOtherwise)
{
    struct Case
    {
        const char* config;
        const char* reached;
        const char* refused;
    };
    const Case cases[] = {
        {"", "127.0.0.1", "127.0.0.2"},
        {"[net]\nserver-address = 127.0.0.2\n", "127.0.0.2", "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reached);
        g_configs.readConfigIniText(c.config, "config.ini");
        auto server = listening();
        ASSERT_TRUE(server);
        server->acceptNext();
        Client reached(c.reached, server->getPort());
        Client refused(c.refused, server->getPort());
        ASSERT_TRUE(pollUntil([&] { return reached.settled() && refused.settled(); }));
        EXPECT_TRUE(reached.connected);
        EXPECT_EQ(refused.error, asio::error::connection_refused);
        server->close();
    }
}

TEST_F(ServerThreaded, AnAddressSettingThatIsNoAddressIsRefused)
{
    LogExpectation log;
    log.expect(Fw::LogError, "Failed to initialize server: [net] server-address = localhost is not an IP address");
    // Only an IP literal is accepted; a host name fails creation and logs the setting's value.
    g_configs.readConfigIniText("[net]\nserver-address = localhost\n", "config.ini");
    EXPECT_EQ(Server::create(0), nullptr);
}
