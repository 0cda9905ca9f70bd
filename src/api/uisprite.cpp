#include "api/clientapibinder.h"

#include "ui/uisprite.h"

void clientapi::registerUISprite()
{
    // The sprite widget's own names follow here as its script API is built.
    Class<UISprite, UIWidget>()
        .staticFn("create", makeNew<UISprite>());
}
