// Random server messages through the game protocol's receive path (the first-message checks
// and the parse loop) under any version and feature preset; the first opcode of a body may be
// any byte.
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
    protocolfuzz::feedBodies(*protocol, data, size);
    protocolfuzz::end();
    return 0;
}
