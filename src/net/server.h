#pragma once

#include <memory>

#include "net/connection.h"
#include "script/luaobject.h"

class Server;
using ServerPtr = std::shared_ptr<Server>;

// A listening TCP socket for scripts on the network event loop: each acceptNext accepts one
// connection and raises the script field "onAccept" with it (connection, error text, error
// value), on the logic task during Connection::poll.
//
// It listens on 127.0.0.1 unless config.ini names another address ("[net] server-address",
// such as 0.0.0.0 to take connections from other machines).
class Server : public LuaObject
{
public:
    static constexpr const char* ADDRESS_SECTION = "net";
    static constexpr const char* ADDRESS_KEY = "server-address";
    static constexpr const char* DEFAULT_ADDRESS = "127.0.0.1";

    // A server listening on the port, or null after logging "Failed to initialize server: {}".
    static ServerPtr create(int port);

    Server();
    ~Server() override;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens, binds and listens; false after logging the failure.
    bool listen(int port);

    // Stops listening; a pending accept ends with operation_aborted. A failure to cancel it is
    // thrown as "cancel: {}".
    void close();
    bool isOpen() const { return m_isOpen; }
    void acceptNext();
    // The port listened on (the one the system chose for port 0); 0 when closed.
    int getPort() const;

protected:
    // Raises the script field "onAccept" with the connection, the error's text and value.
    virtual void onAccept(const ConnectionPtr& connection, const std::error_code& error);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    bool m_isOpen = true;
};
