#include "api/clientapibinder.h"

#include "assets/thingtype.h"

void clientapi::registerThingType()
{
    // The thing type's own names follow here as its script API is built.
    Class<ThingType, LuaObject>()
        .staticFn("create", makeNew<ThingType>());
}
