/*
 * Exposes sockets to scripts. A Server accepts connections, a Connection reports its peer address,
 * and a Protocol holds a connection and sends and receives through it. XTEA encryption, sequenced
 * packets and checksums can each be turned on for a Protocol.
 */
#include <memory>

#include "fwapi/apibinder.h"
#include "net/connection.h"
#include "net/protocol.h"
#include "net/server.h"

void fwapi::registerNetworkClasses()
{
    // Server's create is its own static factory rather than a lambda, so the arguments it takes
    // come straight from the script.
    Class<Server>()
        .staticFn("create", &Server::create)
        .member("close", &Server::close)
        .member("isOpen", &Server::isOpen)
        .member("acceptNext", &Server::acceptNext);

    // Connection exposes only getIp; scripts reach the rest of a connection through a Protocol.
    Class<Connection>().member("getIp", &Connection::getIp);

    // send and recv reach the object's own class: a game protocol frames and reads its way.
    Class<Protocol>()
        .staticFn("create", [] { return std::make_shared<Protocol>(); })
        .member("connect", &Protocol::connect)
        .member("disconnect", &Protocol::disconnect)
        .member("isConnected", &Protocol::isConnected)
        .member("isConnecting", &Protocol::isConnecting)
        .member("getConnection", &Protocol::getConnection)
        .member("setConnection", &Protocol::setConnection)
        .member("send", &Protocol::send)
        .member("recv", &Protocol::recv)
        .member("setXteaKey", &Protocol::setXteaKey)
        .member("getXteaKey", &Protocol::getXteaKey)
        .member("generateXteaKey", &Protocol::generateXteaKey)
        .member("enableXteaEncryption", &Protocol::enableXteaEncryption)
        .member("enabledSequencedPackets", &Protocol::enabledSequencedPackets)
        .member("enableChecksum", &Protocol::enableChecksum);
}
