#include "api/clientapibinder.h"

#include "map/uimap.h"

void clientapi::registerUIMap()
{
    // The map widget's own names follow here as its script API is built.
    Class<UIMap, UIWidget>()
        .staticFn("create", makeNew<UIMap>());
}
