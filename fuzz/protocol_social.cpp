// Outfit window, quest, tracker, VIP, automap mark, item information, dialog and bestiary
// messages through the game protocol's parse loop, under any version and feature preset: the
// first opcode of each body is one of theirs.
//
// Input: the preset (gameserver/fuzzworld.h), the settings (gameserver/featurefuzz.h), then
// bodies as protocolfuzz::feedBodies reads them. qln_make_fixtures writes the seeds.
#include <cstdint>

#include "featurefuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    featurefuzz::run(data, size, featurefuzz::SOCIAL_FAMILY);
    return 0;
}
