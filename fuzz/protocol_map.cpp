// Map messages through the game protocol's receive path under any version and feature preset:
// descriptions, steps, floor changes, tile and thing changes, creature moves, the aware range
// and the walk control. The map store keeps what they leave between the bodies of one input.
//
// Input: the preset (gameserver/fuzzworld.h), one byte of map features (gameserver/mapfuzz.h),
// then bodies as protocolfuzz::feedBodies reads them, each body's first byte picking its
// opcode among the map messages. qln_make_fixtures writes the seeds.
#include <cstdint>

#include "gameserver/mapfuzz.h"
#include "protocolfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::shared_ptr<ProtocolGame> protocol;
    if (!protocolfuzz::begin(data, size, protocol) || size < 1)
        return 0;
    for (size_t bit = 0; bit < mapfuzz::FEATURES.size(); ++bit)
        g_game.setFeature(mapfuzz::FEATURES[bit], (data[0] >> bit) & 1);
    protocolfuzz::feedBodies(*protocol, data + 1, size - 1, mapfuzz::OPCODES);
    protocolfuzz::end();
    return 0;
}
