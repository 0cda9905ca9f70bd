#include "api/clientapibinder.h"

#include "map/uiminimap.h"

void clientapi::registerUIMinimap()
{
    // The minimap widget's own names follow here as its script API is built.
    Class<UIMinimap, UIWidget>()
        .staticFn("create", makeNew<UIMinimap>());
}
