#include "api/clientapibinder.h"

#include "map/uicreature.h"

void clientapi::registerUICreature()
{
    // The creature widget's own names follow here as its script API is built.
    Class<UICreature, UIWidget>()
        .staticFn("create", makeNew<UICreature>());
}
