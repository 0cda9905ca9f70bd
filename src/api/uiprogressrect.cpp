#include "api/clientapibinder.h"

#include "map/uiprogressrect.h"

void clientapi::registerUIProgressRect()
{
    // The progress widget's own names follow here as its script API is built.
    Class<UIProgressRect, UIWidget>()
        .staticFn("create", makeNew<UIProgressRect>());
}
