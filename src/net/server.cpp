/*
 * Exposes a listening TCP acceptor on the shared connection context to scripts. create builds a
 * server and listens, returning null on failure. listen takes the address from config, checks the
 * port and runs open, set_option, bind and listen in turn, recording the step that failed for the
 * log. acceptNext arms one asynchronous accept; on completion it marks the connection connected,
 * turns on no-delay and hands it to onAccept, which raises the Lua field.
 */
#include "net/server.h"

#include <asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "core/clock.h"
#include "core/configmanager.h"
#include "core/logger.h"
#include "core/stdext/exception.h"
#include "net/connectionimpl.h"
#include "script/luavaluecasts.h"

struct Server::Impl
{
    Impl() : acceptor(net::connectionContext()) { }
    asio::ip::tcp::acceptor acceptor;
};

Server::Server() : m_impl(std::make_unique<Impl>()) { }

Server::~Server()
{
    std::error_code ignored;
    // Errors are ignored so the destructor never throws.
    m_impl->acceptor.close(ignored);
}

ServerPtr Server::create(int port)
{
    auto server = std::make_shared<Server>();
    if (!server->listen(port))
        return nullptr;
    return server;
}

bool Server::listen(int port)
{
    std::string addressText = g_configs.getIniValue(ADDRESS_SECTION, ADDRESS_KEY);
    if (addressText.empty())
        addressText = DEFAULT_ADDRESS;
    auto fail = [this](const std::string& what) {
        // Any failure marks the server closed.
        m_isOpen = false;
        g_logger.error("Failed to initialize server: {}", what);
        return false;
    };
    // Checked before the cast below, so 70000 is rejected instead of wrapping to 4464.
    if (port < 0 || port > 65535)
        return fail(fmt::format("port {} is out of range", port));
    std::error_code error;
    const asio::ip::address address = asio::ip::make_address(addressText, error);
    if (error)
        return fail(fmt::format("[{}] {} = {} is not an IP address", ADDRESS_SECTION, ADDRESS_KEY, addressText));

    asio::ip::tcp::acceptor& acceptor = m_impl->acceptor;
    const asio::ip::tcp::endpoint endpoint(address, static_cast<uint16_t>(port));
    // Names the stage for the log, as in "bind: " followed by the system's text.
    const char* step = "open";
    acceptor.open(endpoint.protocol(), error);
    if (!error) {
        step = "set_option";
        // reuse_address lets the port be bound again while earlier sockets on it linger in
        // TIME_WAIT.
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        step = "bind";
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        step = "listen";
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        std::error_code ignored;
        // Closes the half-set-up acceptor so a later listen can open it again.
        acceptor.close(ignored);
        return fail(fmt::format("{}: {}", step, error.message()));
    }
    return true;
}

void Server::close()
{
    m_isOpen = false;
    if (!m_impl->acceptor.is_open())
        return;
    std::error_code error;
    m_impl->acceptor.cancel(error);
    if (error)
        throw stdext::exception("cancel: {}", error.message());
    m_impl->acceptor.close(error);
}

int Server::getPort() const
{
    std::error_code error;
    const auto endpoint = m_impl->acceptor.local_endpoint(error);
    // Without a local endpoint, such as after close, the port reads as 0.
    return error ? 0 : endpoint.port();
}

void Server::acceptNext()
{
    auto connection = std::make_shared<Connection>();
    connection->m_connecting = true;
    m_impl->acceptor.async_accept(connection->m_impl->socket,
                                  [self = static_self_cast<Server>(), connection,
                                   operation = net::PendingOperation()](const std::error_code& error) {
                                      connection->m_connecting = false;
                                      if (!error) {
                                          connection->m_connected = true;
                                          connection->m_activityTime = g_clock.micros();
                                          std::error_code noDelay;
                                          // A failure to set no-delay is ignored; the connection
                                          // stays usable.
                                          connection->m_impl->socket.set_option(asio::ip::tcp::no_delay(true), noDelay);
                                      }
                                      // Also called on failure, such as operation_aborted after
                                      // close, with the connection left unconnected.
                                      self->onAccept(connection, error);
                                  });
}

void Server::onAccept(const ConnectionPtr& connection, const std::error_code& error)
{
    // On success the error value is 0.
    invokeLuaField("onAccept", connection, error.message(), error.value());
}
