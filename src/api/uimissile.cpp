#include "api/clientapibinder.h"

#include "map/uimissile.h"

void clientapi::registerUIMissile()
{
    // The missile widget's own names follow here as its script API is built.
    Class<UIMissile, UIWidget>()
        .staticFn("create", makeNew<UIMissile>());
}
