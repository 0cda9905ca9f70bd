// Random dat files through the thing-type reader under any client version and feature set,
// then every getter of every loaded type; an odd first byte feeds the override markup reader
// instead, over a small dat file.
//
// Input: the reader byte, the client version (uint16; 0 or 740 to 1511, others are folded into
// that range), the feature byte (bit 0: FeatureWideSpriteIds, bit 1: FeatureAnimations, bit 2:
// FeatureFrameGroups, bit 3: FeatureSignedDisplacement), then the file.
// qln_make_fixtures writes the seeds.
#include <cstdint>

#include "assets/thingtypemanager.h"
#include "assetsfuzz.h"
#include "core/logger.h"
#include "game/game.h"

namespace {

using assetsfuzz::writeFile;

void useVersion(uint16_t version, uint8_t features)
{
    if (version != 0 && (version < 740 || version > 1511))
        version = static_cast<uint16_t>(740 + version % 772);
    g_game.setClientVersion(version);
    const Qln::GameFeature named[] = {Qln::FeatureWideSpriteIds, Qln::FeatureAnimations, Qln::FeatureFrameGroups,
                                      Qln::FeatureSignedDisplacement};
    for (int bit = 0; bit < 4; ++bit)
        g_game.setFeature(named[bit], (features >> bit) & 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    assetsfuzz::tempDir();
    if (size < 4)
        return 0;
    g_things.init();
    const bool markup = data[0] & 1;
    if (markup) {
        useVersion(1098, 0);
        assetsfuzz::loadSmallDat();
        writeFile("fuzz.wyml", data + 4, size - 4);
        g_things.loadWyml("/fuzz");
    } else {
        // Tables are sized from the header's counts before any record is read; huge counts
        // only fill more null slots, so inputs asking for more than a few thousand types
        // are left out to keep the runs fast.
        if (size >= 16) {
            int total = 0;
            for (size_t i = 8; i < 16; i += 2)
                total += data[i] | data[i + 1] << 8;
            if (total > 4000)
                return 0;
        }
        useVersion(static_cast<uint16_t>(data[1] | data[2] << 8), data[3]);
        writeFile("fuzz.dat", data + 4, size - 4);
        g_things.loadDat("/fuzz");
    }
    assetsfuzz::readAllTypes();
    g_things.terminate();
    // Error lines would pile up in the history and make every run look like a leak.
    g_logger.clearHistory();
    return 0;
}
