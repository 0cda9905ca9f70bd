#include "api/clientapibinder.h"

#include "game/statictext.h"

void clientapi::registerStaticText()
{
    // The static text's own names follow here as its script API is built.
    Class<StaticText, LuaObject>()
        .staticFn("create", makeNew<StaticText>());
}
