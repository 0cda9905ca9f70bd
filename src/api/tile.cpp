#include "api/clientapibinder.h"

#include "map/tile.h"

void clientapi::registerTile()
{
    // The tile's own names follow here as its script API is built.
    Class<Tile, AttachableObject>();
}
