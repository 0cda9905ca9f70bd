// Random server messages through the game protocol's receive path (the first-message checks
// and the parse loop) under any version and feature preset.
//
// Input: the preset (gameserver/fuzzworld.h), then one or more bodies, each a u16 length and
// its bytes; a last body without a length takes the rest. qln_make_fixtures writes the seeds.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "protocolfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::shared_ptr<ProtocolGame> protocol;
    if (!protocolfuzz::begin(data, size, protocol))
        return 0;
    while (size > 0) {
        size_t length = size;
        if (size >= 2) {
            length = std::min<size_t>(data[0] | size_t(data[1]) << 8, size - 2);
            data += 2;
            size -= 2;
        }
        protocol->onPlayerPacket(std::vector<uint8_t>(data, data + length));
        data += length;
        size -= length;
    }
    protocolfuzz::end();
    return 0;
}
