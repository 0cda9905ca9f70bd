#include "api/clientapibinder.h"

#include "map/uieffect.h"

void clientapi::registerUIEffect()
{
    // The effect widget's own names follow here as its script API is built.
    Class<UIEffect, UIWidget>()
        .staticFn("create", makeNew<UIEffect>());
}
