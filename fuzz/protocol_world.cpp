// Random world messages (creature updates, effects and light, containers, inventory and trade,
// player state, statistics, chat) through the game protocol's receive path under any version
// and feature preset: the first opcode of each body is drawn from those messages, the rest of
// the body may hold anything.
//
// Input: the preset (gameserver/fuzzworld.h), a u64 word of the world features
// (gameserver/worldopcodes.h), then bodies as protocolfuzz::feedBodies reads
// them, their first bytes picking from gameserver/worldopcodes.h. qln_make_fixtures writes
// the seeds.
#include <cstdint>

#include "gameserver/worldopcodes.h"
#include "protocolfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::shared_ptr<ProtocolGame> protocol;
    if (!protocolfuzz::begin(data, size, protocol))
        return 0;
    if (size >= gameserver::WORLD_FEATURES_SIZE) {
        gameserver::applyWorldFeatures(data);
        // Message modes and the newer layouts follow the protocol version.
        g_game.setProtocolVersion(g_game.getClientVersion());
        data += gameserver::WORLD_FEATURES_SIZE;
        size -= gameserver::WORLD_FEATURES_SIZE;
        protocolfuzz::feedBodies(*protocol, data, size, gameserver::WORLD_OPCODES);
    }
    protocolfuzz::end();
    return 0;
}
