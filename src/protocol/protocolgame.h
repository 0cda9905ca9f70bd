#pragma once

#include <cstdint>

// Stand-in for the game protocol until it is built: it only remembers the protocol version the
// message-mode table was last built for.
class ProtocolGame
{
public:
    // Rebuilds the table that translates the client's message modes for that protocol version.
    static void buildMessageModesMap(uint16_t protocolVersion);
    static uint16_t getMessageModesVersion();
};
