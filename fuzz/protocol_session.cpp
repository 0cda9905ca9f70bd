// Random session messages (the login answers, GM actions, pings, the challenge, death, the
// session end, server errors and extended opcodes) through the game protocol's receive path
// under any version and feature preset: the first byte of each body picks its first opcode
// from fuzzworld::SESSION_OPCODES, the rest may be any bytes.
//
// Input: the preset (gameserver/fuzzworld.h), then bodies as protocolfuzz::feedBodies reads
// them. qln_make_fixtures writes the seeds.
#include <cstdint>

#include "protocolfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::shared_ptr<ProtocolGame> protocol;
    if (!protocolfuzz::begin(data, size, protocol))
        return 0;
    protocolfuzz::feedBodies(*protocol, data, size, fuzzworld::SESSION_OPCODES);
    protocolfuzz::end();
    return 0;
}
