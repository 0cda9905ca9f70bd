// Random catalogue indexes through loadAppearances and loadStaticData, or random Staticdata
// messages through loadStaticData, then the race lookups.
//
// Input: one byte (even: the index JSON of a directory that holds a small catalogue and static
// data; odd: the Staticdata message a fixed index names), then the file. qln_make_fixtures
// writes the seeds.
#include <cstdint>

#include "assets/spriteappearances.h"
#include "assetsfuzz.h"
#include "game/game.h"

namespace {

const char* const Index = R"([{"type": "appearances", "file": "appearances.dat"},
 {"type": "staticdata", "file": "staticdata.dat"}])";

void readRaces()
{
    for (const RaceType& race : g_things.getRaces())
        assetsfuzz::sink = assetsfuzz::sink + race.raceId + race.name.size() + race.outfit.type + race.outfit.auxType +
                           race.outfit.headColor.rgba() + race.boss;
    assetsfuzz::sink = assetsfuzz::sink + g_things.getRaceData(1).name.size() + g_things.getRacesByName("a").size() +
                       g_things.getRacesByName("").size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    assetsfuzz::tempDir();
    if (size < 1)
        return 0;
    g_game.setClientVersion(1098);
    g_things.init();
    if (data[0] & 1) {
        assetsfuzz::writeFile("cat/catalog-content.json", Index);
        assetsfuzz::writeFile("cat/staticdata.dat", data + 1, size - 1);
        g_things.loadStaticData("/cat/");
    } else {
        // A small valid catalogue and static data for the index to name.
        static const uint8_t appearances[] = {0x0A, 0x02, 0x08, 0x64};                  // object { id: 100 }
        static const uint8_t staticData[] = {0x0A, 0x05, 0x08, 0x01, 0x12, 0x01, 0x61}; // monster 1 "a"
        assetsfuzz::writeFile("cat/appearances.dat", appearances, sizeof(appearances));
        assetsfuzz::writeFile("cat/staticdata.dat", staticData, sizeof(staticData));
        assetsfuzz::writeFile("cat/catalog-content.json", data + 1, size - 1);
        g_things.loadAppearances("/cat/");
        assetsfuzz::readAllTypes();
        for (const SpriteSheetPtr& sheet : g_spriteAppearances.getSheets())
            assetsfuzz::sink = assetsfuzz::sink + sheet->firstId + sheet->lastId + sheet->getCapacity();
        g_things.loadStaticData("/cat/");
    }
    readRaces();
    g_spriteAppearances.unload();
    g_things.terminate();
    g_logger.clearHistory();
    return 0;
}
