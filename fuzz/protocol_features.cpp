// Character information, prey, imbuing, analyzer, forge, reward, tracker, bosstiary and
// highscore messages through the game protocol's parse loop, under any version and feature
// preset and the versions and features these layouts turn on: the first opcode of each body is
// one of theirs.
//
// Input: the preset (gameserver/fuzzworld.h), the settings (gameserver/featurefuzz.h, with the
// screen tables), then bodies as protocolfuzz::feedBodies reads them. qln_make_fixtures writes
// the seeds.
#include <cstdint>

#include "featurefuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    featurefuzz::run(data, size, featurefuzz::SCREEN_FAMILY, featurefuzz::SCREEN_KNOBS);
    return 0;
}
