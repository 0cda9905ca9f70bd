#include "fwapi/apibinder.h"
#include "graphics/drawpoolmanager.h"

// Scripts know the draw-pool manager by its atlases: the table holds only their statistics.
void fwapi::registerAtlas() { Singleton("g_atlas").fn("getStats", &DrawPoolManager::getStats, &g_drawPool); }
