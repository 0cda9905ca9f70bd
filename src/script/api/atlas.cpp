#include "graphics/drawpoolmanager.h"
#include "script/api/apibinder.h"

// Scripts know the draw-pool manager by its atlases: the table holds only their statistics.
void fwapi::registerAtlas()
{
    Singleton("g_atlas").fn("getStats", &DrawPoolManager::getStats, &g_drawPool);
}
