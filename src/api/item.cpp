#include "api/clientapibinder.h"

#include "game/item.h"

void clientapi::registerItem()
{
    // The item's own names follow here as its script API is built.
    Class<Item, Thing>()
        .staticFn("create", &Item::create);
}
