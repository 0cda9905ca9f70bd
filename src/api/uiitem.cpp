#include "api/clientapibinder.h"

#include "map/uiitem.h"

void clientapi::registerUIItem()
{
    // The item widget's own names follow here as its script API is built.
    Class<UIItem, UIWidget>()
        .staticFn("create", makeNew<UIItem>());
}
