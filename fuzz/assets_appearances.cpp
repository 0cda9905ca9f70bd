// Random Appearances messages through the appearance reader: as the catalogue of a directory whose
// index registers sheets of several sprite types, or with FeatureOldAssetFiles as flags laid over a
// small dat file; then every getter of every loaded type.
//
// Input: one byte (bit 0: FeatureOldAssetFiles; bit 1: sprite size 64, else 32), then the message.
// qln_make_fixtures writes the seeds.
#include <cstdint>

#include "assetsfuzz.h"
#include "game/game.h"

namespace {

const char* const Index = R"([{"type": "appearances", "file": "appearances.dat"},
 {"type": "sprite", "file": "a", "spritetype": 3, "firstspriteid": 1, "lastspriteid": 36},
 {"type": "sprite", "file": "b", "spritetype": 0, "firstspriteid": 37, "lastspriteid": 180},
 {"type": "sprite", "file": "c", "spritetype": 35, "firstspriteid": 181, "lastspriteid": 181},
 {"type": "sprite", "file": "d", "spritetype": 9, "firstspriteid": 1000, "lastspriteid": 1017}])";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    assetsfuzz::tempDir();
    if (size < 1)
        return 0;
    const bool overlay = data[0] & 1;
    assetsfuzz::useSpriteSize(data[0] & 2 ? 64 : 32);
    g_game.setClientVersion(1098);
    g_things.init();
    assetsfuzz::writeFile("cat/appearances.dat", data + 1, size - 1);
    if (overlay) {
        assetsfuzz::loadSmallDat();
        g_game.enableFeature(Qln::FeatureOldAssetFiles);
        g_things.loadAppearances("/cat/appearances");
    } else {
        assetsfuzz::writeFile("cat/catalog-content.json", Index);
        g_things.loadAppearances("/cat/");
    }
    assetsfuzz::readAllTypes();
    g_things.terminate();
    g_logger.clearHistory();
    return 0;
}
