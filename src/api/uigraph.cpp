#include "api/clientapibinder.h"

#include "map/uigraph.h"

void clientapi::registerUIGraph()
{
    // The graph widget's own names follow here as its script API is built.
    Class<UIGraph, UIWidget>()
        .staticFn("create", makeNew<UIGraph>());
}
