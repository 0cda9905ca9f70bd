/*
 * Gives scripts a game protocol constructor and its extended-opcode sender, on Protocol.
 */
#include "api/clientapibinder.h"

#include "protocol/protocolgame.h"

void clientapi::registerProtocolGame()
{
    Class<ProtocolGame, Protocol>()
        .staticFn("create", makeNew<ProtocolGame>())
        .member("sendExtendedOpcode", &ProtocolGame::sendExtendedOpcode);
}
